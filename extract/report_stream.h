// The report on standard output, checked: a report that did not reach its
// stream (a full disk, /dev/full) must not pass for a complete one.
#ifndef D88EXTRACT_EXTRACT_REPORT_STREAM_H_
#define D88EXTRACT_EXTRACT_REPORT_STREAM_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "extract/printf_check.h"
#include "extract/text_display.h"

namespace d88 {

class ReportStream {
 public:
  // The report goes to `stream`, or when `display` is given (a terminal),
  // through it to the same place.
  explicit ReportStream(std::FILE* stream, TextDisplay* display = nullptr)
      : stream(stream), display(display) {}

  void Print(const char* format, ...) D88_PRINTF_CHECK(2, 3);
  // A disk's bytes (its name) for a line given to Print: as they are, or as
  // the terminal shows them (text_display.h).
  std::string DiskText(const std::string& bytes) const { return d88::DiskText(display, bytes); }
  // The same as Print with "%-6s   START:%02x %02x    END:%02x %02x
  // ENTRYSIZE:%4x   SIZE:%4x\n" (three spaces before ENTRYSIZE), formatted
  // by hand: a disk lists hundreds of entries, and parsing that format for
  // each took a tenth of the program's own time.
  void PrintEntry(const char* name, unsigned startTrack, unsigned startSector, unsigned endTrack,
                  unsigned endSector, uint32_t entrySize, uint32_t size);
  // Writes out what is still waiting and returns the host's error number for
  // the first write of the report that failed, or 0 when all of it arrived.
  int Finish();

 private:
  void Write(const char* text, size_t length);

  std::FILE* stream;
  TextDisplay* display;
  int error = 0;
};

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_REPORT_STREAM_H_
