#include "extract/command.h"

#include <cstdio>
#include <cstring>

namespace d88 {

namespace {

// "Cannot open the file" in Shift-JIS, as users of these disks read it.
constexpr char kOpenFailure[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB"
    "\x82\xDC\x82\xB9\x82\xF1\n";

}  // namespace

int RunCommand(int argc, char* argv[], DiskExtractor& extractor) {
  HostOutput& output = extractor.Output();
  if (argc < 2) {
    // A program started with an empty argument list has no name to show.
    const char* invokedAs = argc > 0 && argv[0] != nullptr ? argv[0] : "d88extract";
    std::fprintf(output.Errors(), "Usage: %s [d88file] [-d]\n", invokedAs);
    return kStatusCannotStart;
  }
  const bool makeDirs = !(argc >= 3 && std::strcmp(argv[2], "-d") == 0);
  if (!extractor.Image().Open(argv[1])) {
    std::fputs(kOpenFailure, output.Errors());
    return kStatusCannotStart;
  }
  // With -d, a disk listing a file of the image's own name would otherwise
  // replace the image while it is being read.
  output.NeverReplace(argv[1]);
  return ExtractAllDisks(extractor, makeDirs);
}

int ExtractAllDisks(DiskExtractor& extractor, bool makeDirs) {
  D88Image& image = extractor.Image();
  HostOutput& output = extractor.Output();
  ReportStream& report = extractor.Report();
  bool readFailed = false;
  // The disk a read error is reported against: the one being handled, or
  // while indexing, the one whose header could not be read.
  auto checkReads = [&](int32_t disk) {
    if (const int error = image.TakeReadError()) {
      output.Message("%03d: cannot read the image: %s", static_cast<int>(disk),
                     std::strerror(error));
      readFailed = true;
    }
  };

  const int32_t diskCount = image.DiskCount();
  checkReads(diskCount);
  for (int32_t i = 0; i < diskCount; ++i) {
    image.SelectDisk(i);
    char directoryName[12];
    std::snprintf(directoryName, sizeof directoryName, "%03d", static_cast<int>(i));
    if (!makeDirs) {
      report.Print("\n[%s]\n", image.DiskName());
    } else if (output.EnterDiskDirectory(directoryName)) {
      report.Print("\n[%s] -> %s\n", image.DiskName(), directoryName);
    } else {
      checkReads(i);
      continue;
    }
    extractor.ProbeGeometry();
    extractor.ReadDirectory();
    extractor.ExtractSystemAreas();
    extractor.ExtractDirectoryFiles();
    output.UseBaseDirectory();
    checkReads(i);
  }

  // Checked last, so the report's final lines count too. A reader that goes
  // away (`| head`) ends the run by SIGPIPE before this, as for any filter.
  const int reportError = report.Finish();
  if (reportError != 0) {
    output.Message("cannot write the report: %s", std::strerror(reportError));
  }
  const bool complete = !readFailed && !output.HadFailure() && reportError == 0;
  return complete ? kStatusDone : kStatusIncomplete;
}

}  // namespace d88
