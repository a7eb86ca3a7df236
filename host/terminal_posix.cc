#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <cwchar>

#include "host/terminal.h"

namespace d88 {

namespace {

// Converts with `converter`; false when the input is no whole character of
// its character set, or has none in the output's.
bool Convert(iconv_t converter, const char* in, size_t inLength, std::string* out) {
  char buffer[16];
  char* input = const_cast<char*>(in);
  char* output = buffer;
  size_t outLeft = sizeof buffer;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter, &input, &inLength, &output, &outLeft) == static_cast<size_t>(-1) ||
      inLength != 0) {
    return false;
  }
  out->append(buffer, static_cast<size_t>(output - buffer));
  return true;
}

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// A disk's text as a terminal shows it, decoded from code page 932
// (Shift-JIS as the disks' machines wrote it) one character at a time.
std::u32string Shown(const std::string& text) {
  static const iconv_t decoder = iconv_open("UTF-32LE", "CP932");
  std::u32string shown;
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      AppendShownCharacter(lead, &shown);
      ++i;
      continue;
    }
    const bool twoBytes =
        ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) && i + 1 < text.size();
    const size_t length = twoBytes ? 2 : 1;
    std::string decoded;
    if (decoder != kNoConverter && Convert(decoder, text.data() + i, length, &decoded) &&
        decoded.size() == 4) {
      const auto* b = reinterpret_cast<const unsigned char*>(decoded.data());
      AppendShownCharacter(static_cast<char32_t>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24),
                           &shown);
      i += length;
    } else {
      AppendShownByte(lead, &shown);
      ++i;
    }
  }
  return shown;
}

class TerminalDisplay final : public TextDisplay {
 public:
  TerminalDisplay(std::FILE* stream, const char* codeset)
      : stream(stream),
        utf8(std::strcmp(codeset, "UTF-8") == 0),
        encoder(utf8 ? kNoConverter : iconv_open(codeset, "UTF-32LE")) {}
  ~TerminalDisplay() override {
    if (encoder != kNoConverter) iconv_close(encoder);
  }
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  // The user's text is in the locale's character set already: each whole
  // character goes as it is, and only control characters and bytes that
  // are no character there are escaped. A line end is the line's own.
  bool Show(const std::string& text) override {
    std::string out;
    std::mbstate_t state{};
    for (size_t i = 0; i < text.size();) {
      wchar_t c;
      const size_t length = std::mbrtowc(&c, text.data() + i, text.size() - i, &state);
      if (length == 0 || length > text.size() - i) {
        // A NUL, a byte that is no character, or one cut short.
        state = std::mbstate_t{};
        AppendShownByte(static_cast<unsigned char>(text[i]), &out);
        ++i;
        continue;
      }
      // glibc's wide characters are Unicode in every locale.
      if (c != L'\n' && IsControlCharacter(static_cast<char32_t>(c))) {
        AppendShownByte(static_cast<unsigned char>(c), &out);
      } else {
        out.append(text, i, length);
      }
      i += length;
    }
    return std::fwrite(out.data(), 1, out.size(), stream) == out.size();
  }

  std::string DiskText(const std::string& bytes) override { return Encoded(Shown(bytes)); }

  std::string Utf8Text(const std::string& bytes) override {
    std::u32string shown;
    for (size_t i = 0; i < bytes.size();) {
      char32_t c;
      if (const size_t length = DecodeUtf8(bytes, i, &c)) {
        AppendShownCharacter(c, &shown);
        i += length;
      } else {
        AppendShownByte(static_cast<unsigned char>(bytes[i]), &shown);
        ++i;
      }
    }
    return Encoded(shown);
  }

 private:
  // Characters in the terminal's character set.
  std::string Encoded(const std::u32string& shown) {
    std::string out;
    for (char32_t c : shown) {
      if (utf8 || c < 0x80) {
        AppendUtf8(c, &out);
        continue;
      }
      // A character the terminal's character set lacks is named by its code.
      const char32_t in[1] = {c};
      if (encoder == kNoConverter ||
          !Convert(encoder, reinterpret_cast<const char*>(in), sizeof in, &out)) {
        char code[16];
        std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
        out += code;
      }
    }
    return out;
  }

  std::FILE* stream;
  bool utf8;
  iconv_t encoder;
};

}  // namespace

std::unique_ptr<TextDisplay> TerminalDisplayFor(std::FILE* stream) {
  if (!isatty(fileno(stream))) return nullptr;
  // The terminal's character set is the locale's; only the character type
  // is taken, so nothing else the program prints changes.
  std::setlocale(LC_CTYPE, "");
  return std::make_unique<TerminalDisplay>(stream, nl_langinfo(CODESET));
}

std::string TerminalTextUtf8(const std::string& text) {
  std::string out;
  for (char32_t c : Shown(text)) AppendUtf8(c, &out);
  return out;
}

}  // namespace d88
