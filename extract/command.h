// The command line and the loop over the disks of an image.
#ifndef D88EXTRACT_EXTRACT_COMMAND_H_
#define D88EXTRACT_EXTRACT_COMMAND_H_

#include "extract/disk_extractor.h"

namespace d88 {

// Exit statuses.
inline constexpr int kStatusDone = 0;
inline constexpr int kStatusCannotStart = 1;  // no image named, or it cannot be opened
inline constexpr int kStatusIncomplete = 2;   // something could not be read or written

// Runs `d88extract IMAGE [-d]` with the extractor's image, output and report
// and returns the exit status.
int RunCommand(int argc, char* argv[], DiskExtractor& extractor);

// Extracts every disk of the extractor's image, which is open, into numbered
// directories (`makeDirs`) or the output's base directory, and returns the
// exit status: 0, or 2 when some of the image could not be read or some of
// the output, the report included, could not be written.
int ExtractAllDisks(DiskExtractor& extractor, bool makeDirs);

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_COMMAND_H_
