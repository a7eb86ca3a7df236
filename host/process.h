// The process around the run: what the host needs at the start, and the
// command line as the program reads it. One implementation per platform
// (process_posix.cc, process_windows.cc).
#ifndef D88EXTRACT_HOST_PROCESS_H_
#define D88EXTRACT_HOST_PROCESS_H_

#include <string>
#include <vector>

namespace d88 {

// Made once at the start of the process: what the host needs so that every
// failure is reported rather than fatal, and the report's buffering.
void PrepareProcess();
// The command line's arguments as the program reads them: as the host gives
// them on POSIX; on Windows from the wide command line, in UTF-8, so that a
// path in any script opens.
std::vector<std::string> CommandLineArguments(int argc, char* argv[]);

// Holds back what stops a run (SIGINT, SIGTERM and SIGHUP; on Windows
// Ctrl-C, Ctrl-Break and the console's closing) while it lives, so that a
// run that is stopped ends between two files, never half-way through one:
// a file takes a few milliseconds at most (65,536 bytes). When it goes, a
// stop that came meanwhile ends the run with the status that stop gives.
class StopHold {
 public:
  StopHold();
  ~StopHold();
  StopHold(const StopHold&) = delete;
  StopHold& operator=(const StopHold&) = delete;
};

}  // namespace d88

#endif  // D88EXTRACT_HOST_PROCESS_H_
