// The terminal's side of TextDisplay (extract/text_display.h): one
// implementation per platform, terminal_posix.cc (the locale's character
// set) and terminal_windows.cc (the console's wide characters).
#ifndef D88EXTRACT_HOST_TERMINAL_H_
#define D88EXTRACT_HOST_TERMINAL_H_

#include <cstdio>
#include <memory>
#include <string>

#include "extract/text_display.h"

namespace d88 {

// A display for `stream` when it is a terminal; null when it is a file or a
// pipe, whose bytes stay as they are.
std::unique_ptr<TextDisplay> TerminalDisplayFor(std::FILE* stream);

// What a terminal shows for a disk's `text` (Shift-JIS, control characters
// escaped), in UTF-8: the characters a terminal in a UTF-8 locale, or a
// Windows console, is given.
std::string TerminalTextUtf8(const std::string& text);

}  // namespace d88

#endif  // D88EXTRACT_HOST_TERMINAL_H_
