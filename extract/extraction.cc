#include "extract/extraction.h"

#include <cstring>

namespace d88 {

void Extraction::CheckReads(int32_t disk) {
  if (const int error = image.TakeReadError()) {
    diagnostics.Failure("%03d: cannot read the image: %s", static_cast<int>(disk),
                        std::strerror(error));
  }
}

int Extraction::ExtractAllDisks(bool makeDirs) {
  const int32_t diskCount = image.DiskCount();
  CheckReads(diskCount);
  for (int32_t i = 0; i < diskCount; ++i) {
    image.SelectDisk(i);
    char directoryName[12];
    std::snprintf(directoryName, sizeof directoryName, "%03d", static_cast<int>(i));
    if (!makeDirs) {
      report.Print("\n[%s]\n", image.DiskName());
    } else if (output.EnterDiskDirectory(directoryName)) {
      report.Print("\n[%s] -> %s\n", image.DiskName(), directoryName);
    } else {
      CheckReads(i);
      continue;
    }
    extractor.ExtractDisk();
    output.UseBaseDirectory();
    CheckReads(i);
  }

  // Checked last, so the report's final lines count too. A reader that goes
  // away (`| head`) ends the run by SIGPIPE before this, as for any filter.
  if (const int reportError = report.Finish()) {
    diagnostics.Failure("cannot write the report: %s", std::strerror(reportError));
  }
  return diagnostics.Failed() ? kStatusIncomplete : kStatusDone;
}

}  // namespace d88
