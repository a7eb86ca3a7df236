#include "extract/report_stream.h"

#include <cerrno>
#include <cstdarg>

namespace d88 {

void ReportStream::Print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int printed = std::vfprintf(stream, format, arguments);
  va_end(arguments);
  if (printed < 0 && error == 0) error = errno != 0 ? errno : EIO;
}

int ReportStream::Finish() {
  if (std::fflush(stream) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  // A flush made elsewhere (before an error message) may have failed: the
  // stream remembers that, though not why.
  if (std::ferror(stream) && error == 0) error = EIO;
  return error;
}

}  // namespace d88
