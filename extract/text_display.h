// Text meant for a person at a terminal.
//
// The report and the messages carry the disks' own bytes: names in
// Shift-JIS, and whatever control characters a damaged or hostile image
// holds. A file or a pipe gets those bytes as they are, for scripts and
// logs. A terminal gets a display instead (host/terminal.h), which shows the
// Shift-JIS in the terminal's own characters and every control character as
// an escape such as \x1b, so that an image can neither garble the screen nor
// take it over.
#ifndef D88EXTRACT_EXTRACT_TEXT_DISPLAY_H_
#define D88EXTRACT_EXTRACT_TEXT_DISPLAY_H_

#include <string>

namespace d88 {

// Where text goes instead of its stream: a terminal here, or memory in the
// browser's build, which hands the bytes to the page.
class TextDisplay {
 public:
  virtual ~TextDisplay() = default;
  // Shows `text`, the bytes a file would get; false when it could not be
  // written.
  virtual bool Show(const std::string& text) = 0;
};

// How a terminal shows one character of such text, decoded: printable
// characters as they are, line ends as line ends, and control characters
// (U+0000 to U+001F, U+007F to U+009F) as \xNN. Appended to `shown`.
void AppendShownCharacter(char32_t character, std::u32string* shown);
// A byte that is no Shift-JIS character, shown as \xNN.
void AppendShownByte(unsigned char byte, std::u32string* shown);

// Characters in UTF-8 and in UTF-16.
void AppendUtf8(char32_t character, std::string* out);
std::u16string ToUtf16(const std::u32string& text);

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_TEXT_DISPLAY_H_
