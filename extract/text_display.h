// Text meant for a person at a terminal.
//
// The report and the messages carry two kinds of text. The program's own
// words and what the user typed (paths, option names, every argument) are
// in the user's own character set already. Names from the disks are the
// disks' bytes: Shift-JIS, with whatever control characters a damaged or
// hostile image holds. A file or a pipe gets both as they are, for scripts
// and logs. A terminal gets a display instead (host/terminal.h): the
// composer of a line passes each part that comes from a disk through
// DiskText, which the display turns into the terminal's own characters with
// every control character as an escape such as \x1b (a line end too, so a
// name never splits a line); Show then sends the line, with the control
// characters and undecodable bytes of the user's text escaped the same way,
// so that neither an image nor a file name can take the screen over.
#ifndef D88EXTRACT_EXTRACT_TEXT_DISPLAY_H_
#define D88EXTRACT_EXTRACT_TEXT_DISPLAY_H_

#include <string>

namespace d88 {

// Where text goes instead of its stream: a terminal here, or memory in the
// browser's build, which hands the bytes to the page.
class TextDisplay {
 public:
  virtual ~TextDisplay() = default;
  // Shows `text`: the program's and the user's words as they are, and parts
  // from a disk as DiskText gave them. False when it could not be written.
  virtual bool Show(const std::string& text) = 0;
  // Bytes in the disks' Shift-JIS as this display shows them inside the text
  // given to Show. Unless a display says otherwise, the bytes themselves.
  virtual std::string DiskText(const std::string& bytes) { return bytes; }
  // Text from outside the program that is UTF-8 (an archive member's name
  // stored so), shown the same way: its characters, with control characters
  // and bytes that are no UTF-8 as escapes. Unless a display says
  // otherwise, the bytes themselves.
  virtual std::string Utf8Text(const std::string& bytes) { return bytes; }
};

// Bytes in the disks' Shift-JIS, for a line that goes to `display`, or as
// they are when there is none (a file or a pipe).
inline std::string DiskText(TextDisplay* display, const std::string& bytes) {
  return display != nullptr ? display->DiskText(bytes) : bytes;
}

// Whether a decoded character is a control character a terminal acts on:
// U+0000 to U+001F, U+007F, and U+0080 to U+009F (C1, which some terminals
// take as escapes of their own).
inline bool IsControlCharacter(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// How a terminal shows one decoded character of a disk's text: printable
// characters as they are, control characters (line ends included) as \xNN.
// Appended to `shown`.
void AppendShownCharacter(char32_t character, std::u32string* shown);
// A byte that is no character, shown as \xNN.
void AppendShownByte(unsigned char byte, std::u32string* shown);
void AppendShownByte(unsigned char byte, std::string* shown);

// The length of the UTF-8 character at `text[at]` and its code in
// `character`, or 0 when the bytes there are not one (a stray byte, an
// overlong or cut-short sequence, a surrogate).
size_t DecodeUtf8(const std::string& text, size_t at, char32_t* character);

// Characters in UTF-8 and in UTF-16.
void AppendUtf8(char32_t character, std::string* out);
std::u16string ToUtf16(const std::u32string& text);

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_TEXT_DISPLAY_H_
