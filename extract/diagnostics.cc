#include "extract/diagnostics.h"

#include <string>

namespace d88 {

void Diagnostics::Write(const char* format, va_list arguments) {
  // The report waiting on standard output goes first, so that a log taking
  // both streams shows each message after the lines it is about.
  std::fflush(nullptr);
  char text[1024];
  std::vsnprintf(text, sizeof text, format, arguments);
  const std::string line = "d88extract: " + std::string(text) + "\n";
  if (display != nullptr) {
    display->Show(line);
  } else {
    // Out at once, even where the C library buffers a redirected stderr.
    std::fputs(line.c_str(), stream);
    std::fflush(stream);
  }
}

void Diagnostics::Note(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Write(format, arguments);
  va_end(arguments);
}

void Diagnostics::Failure(const char* format, ...) {
  failed = true;
  va_list arguments;
  va_start(arguments, format);
  Write(format, arguments);
  va_end(arguments);
}

}  // namespace d88
