#include <io.h>
#include <windows.h>

#include "host/terminal.h"
#include "host/text_windows.h"

namespace d88 {

namespace {

// A disk's text as a console shows it, decoded from code page 932 one
// character at a time.
std::u32string Shown(const std::string& text) {
  std::u32string shown;
  for (size_t i = 0; i < text.size();) {
    const BYTE lead = static_cast<BYTE>(text[i]);
    const int length =
        IsDBCSLeadByteEx(windows::kDiskCodePage, lead) && i + 1 < text.size() ? 2 : 1;
    wchar_t character[2];
    if (MultiByteToWideChar(windows::kDiskCodePage, MB_ERR_INVALID_CHARS, text.data() + i, length,
                            character, 2) == 1) {
      AppendShownCharacter(static_cast<char32_t>(character[0]), &shown);
      i += static_cast<size_t>(length);
    } else {
      AppendShownByte(lead, &shown);
      ++i;
    }
  }
  return shown;
}

// A console is given wide characters, whatever its code page. The program
// holds the user's text in UTF-8, read from the wide command line, and a
// disk's text is given to it in UTF-8 too.
class ConsoleDisplay final : public TextDisplay {
 public:
  explicit ConsoleDisplay(HANDLE console) : console(console) {}
  bool Show(const std::string& text) override {
    std::u32string shown;
    for (size_t i = 0; i < text.size();) {
      char32_t c;
      const size_t length = DecodeUtf8(text, i, &c);
      if (length == 0) {
        AppendShownByte(static_cast<unsigned char>(text[i]), &shown);
        ++i;
        continue;
      }
      // A console moves to the next line's start on "\n" alone.
      if (c == U'\n') {
        shown.push_back(c);
      } else {
        AppendShownCharacter(c, &shown);
      }
      i += length;
    }
    const std::u16string wide = ToUtf16(shown);
    DWORD written = 0;
    return WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written,
                         nullptr) &&
           written == wide.size();
  }
  std::string DiskText(const std::string& bytes) override { return TerminalTextUtf8(bytes); }

 private:
  HANDLE console;
};

}  // namespace

std::unique_ptr<TextDisplay> TerminalDisplayFor(std::FILE* stream) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return nullptr;
  return std::make_unique<ConsoleDisplay>(handle);
}

std::string TerminalTextUtf8(const std::string& text) {
  std::string out;
  for (char32_t c : Shown(text)) AppendUtf8(c, &out);
  return out;
}

}  // namespace d88
