// The run's messages on the error stream, and the one failure state that
// makes the exit status 2.
//
// Every message is one line, "d88extract: " and the text. Notes tell the
// user something worth knowing (a name written otherwise, a run of sectors
// that broke); failures are things the run could not do (a file that could
// not be written, bytes of the image that could not be read), and any one of
// them makes the run incomplete.
#ifndef D88EXTRACT_EXTRACT_DIAGNOSTICS_H_
#define D88EXTRACT_EXTRACT_DIAGNOSTICS_H_

#include <cstdarg>
#include <cstdio>
#include <string>

#include "extract/printf_check.h"
#include "extract/text_display.h"

namespace d88 {

class Diagnostics {
 public:
  // Messages go to `stream`, or when `display` is given (a terminal),
  // through it to the same place.
  explicit Diagnostics(std::FILE* stream, TextDisplay* display = nullptr)
      : stream(stream), display(display) {}

  // A line about something the run did, which it did completely.
  void Note(const char* format, ...) D88_PRINTF_CHECK(2, 3);
  // A line about something the run could not do; the run is incomplete.
  void Failure(const char* format, ...) D88_PRINTF_CHECK(2, 3);

  bool Failed() const { return failed; }

  // A disk's bytes (a name, a file name made of one) for a message: as they
  // are, or as the terminal shows them (text_display.h).
  std::string DiskText(const std::string& bytes) const { return d88::DiskText(display, bytes); }

 private:
  void Write(const char* format, va_list arguments);

  std::FILE* stream;
  TextDisplay* display;
  bool failed = false;
};

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_DIAGNOSTICS_H_
