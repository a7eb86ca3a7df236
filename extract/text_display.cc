#include "extract/text_display.h"

namespace d88 {

void AppendShownByte(unsigned char byte, std::u32string* shown) {
  static constexpr char kDigits[] = "0123456789abcdef";
  shown->append(U"\\x");
  shown->push_back(static_cast<char32_t>(kDigits[byte >> 4]));
  shown->push_back(static_cast<char32_t>(kDigits[byte & 0xF]));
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
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

void AppendShownCharacter(char32_t character, std::u32string* shown) {
  const bool control = character < 0x20 || (character >= 0x7F && character <= 0x9F);
  if (control && character != U'\n') {
    AppendShownByte(static_cast<unsigned char>(character), shown);
  } else {
    shown->push_back(character);
  }
}

}  // namespace d88
