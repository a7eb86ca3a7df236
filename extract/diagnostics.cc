#include "extract/diagnostics.h"

namespace d88 {

void Diagnostics::Write(const char* format, va_list arguments) {
  // The report waiting on standard output goes first, so that a log taking
  // both streams shows each message after the lines it is about.
  std::fflush(nullptr);
  std::fputs("d88extract: ", stream);
  std::vfprintf(stream, format, arguments);
  std::fputc('\n', stream);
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
