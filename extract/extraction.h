// One run of the extraction over every disk of an image, and the pieces it
// is made of, wired once: the image it reads, the report, the diagnostics,
// the output and the per-disk extractor.
#ifndef D88EXTRACT_EXTRACT_EXTRACTION_H_
#define D88EXTRACT_EXTRACT_EXTRACTION_H_

#include <cstdio>
#include <memory>
#include <string>

#include "extract/diagnostics.h"
#include "extract/disk_extractor.h"
#include "extract/extraction_observer.h"
#include "extract/host_backend.h"
#include "extract/host_output.h"
#include "extract/report_stream.h"
#include "image/d88_image.h"

namespace d88 {

// Why an opened image is no D88 image at all (shorter than a disk header, or
// a first disk smaller than one), or empty when it holds a disk.
std::string WhyNotAnImage(const D88Image& image);

// Exit statuses.
inline constexpr int kStatusDone = 0;
inline constexpr int kStatusCannotStart = 1;  // no image named, or it cannot be opened
inline constexpr int kStatusIncomplete = 2;   // something could not be read or written

class Extraction {
 public:
  // Reads the disks of `image`, which is open; writes files through
  // `backend`, the report to `reportStream` and messages to `messageStream`.
  // `reportDisplay` and `messageDisplay` show the streams on a terminal,
  // where they are one (null: the bytes go as they are).
  // `observer`, when given, is told what each disk holds.
  Extraction(D88Image& image, std::unique_ptr<HostBackend> backend, std::FILE* reportStream,
             std::FILE* messageStream, TextDisplay* reportDisplay = nullptr,
             TextDisplay* messageDisplay = nullptr, ExtractionObserver* observer = nullptr)
      : image(image),
        report(reportStream, reportDisplay),
        diagnostics(messageStream, messageDisplay),
        output(diagnostics, std::move(backend)),
        observer(observer != nullptr ? *observer : noObserver),
        extractor(image, output, report, diagnostics, this->observer) {}

  // Extracts every disk into numbered directories (`makeDirs`) or the
  // output's base directory, and returns the exit status: 0, or 2 when some
  // of the image could not be read or some of the output, the report
  // included, could not be written, or when the image holds more disks than
  // the 64 that are read.
  int ExtractAllDisks(bool makeDirs);

  HostOutput& Output() { return output; }

 private:
  // Reports a read error of the image against `disk`, the one being
  // handled.
  void CheckReads(int32_t disk);
  // After disk `disk` is selected: what of its header could not be read.
  void CheckHeader(int32_t disk);
  // After disk `disk`: whether the image held all of it, and read errors.
  void CheckDisk(int32_t disk);

  D88Image& image;
  ReportStream report;
  Diagnostics diagnostics;
  HostOutput output;
  NoObserver noObserver;
  ExtractionObserver& observer;
  DiskExtractor extractor;
};

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_EXTRACTION_H_
