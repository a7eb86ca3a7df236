/*
 * Renders text for display: bytes and control characters become \xNN escapes with lowercase hex
 * digits, UTF-8 is decoded strictly and encoded, and UTF-32 is split into UTF-16. DecodeUtf8
 * returns 0 for any malformed sequence, so a caller can escape that one byte with AppendShownByte
 * and go on.
 */
#include "extract/text_display.h"

namespace d88 {

namespace {

// Indexed by a nibble, 0 to 15.
constexpr char kDigits[] = "0123456789abcdef";

}  // namespace

void AppendShownByte(unsigned char byte, std::u32string* shown) {
  shown->append(U"\\x");
  // Example: 0x1b gives kDigits[1] and kDigits[11], so "\x1b".
  shown->push_back(static_cast<char32_t>(kDigits[byte >> 4]));
  shown->push_back(static_cast<char32_t>(kDigits[byte & 0xF]));
}

void AppendShownByte(unsigned char byte, std::string* shown) {
  shown->append("\\x");
  shown->push_back(kDigits[byte >> 4]);
  shown->push_back(kDigits[byte & 0xF]);
}

void AppendShownCharacter(char32_t character, std::u32string* shown) {
  if (IsControlCharacter(character)) {
    // Every control character is below 0xA0, so the cast keeps its value.
    AppendShownByte(static_cast<unsigned char>(character), shown);
  } else {
    shown->push_back(character);
  }
}

size_t DecodeUtf8(const std::string& text, size_t at, char32_t* character) {
  // `at` must be below text.size(); bytes after the lead are read only after the length check
  // below.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  size_t length;
  char32_t c;
  if (lead < 0x80) {
    *character = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    c = c << 6 | (byte(i) & 0x3F);
  }
  // The shortest form only, and no surrogate nor code past U+10FFFF.
  const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *character = c;
  return length;
}

void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | c >> 6));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | c >> 12));
    out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | c >> 18));
    out->push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::u16string ToUtf16(const std::u32string& text) {
  std::u16string out;
  for (char32_t c : text) {
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      // Example: U+1F600 gives 0xF600, so the pair is 0xD83D then 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

}  // namespace d88
