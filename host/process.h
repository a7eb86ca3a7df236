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

// Why no file can be written into the output directory `path` (UTF-8 on
// Windows), or empty when one can. Checked before anything is read, so that
// a directory the user cannot write into ends the run at once. A missing
// `path` is judged by the directory it would be made in (one level, as the
// run makes it). The test is the one that counts: a file is created there,
// one no one sees (Linux's O_TMPFILE, Windows' delete-on-close), or else
// a d88extract-PID-probe.tmp removed at once; permission bits alone would
// pass a read-only mount, and everything for root. A probe that could be
// made but not removed (a directory that takes new files and lets none go)
// is given in `unremovedProbe`, with why in `unremovedReason`.
std::string WhyCannotWriteInto(const std::string& path, std::string* unremovedProbe,
                               std::string* unremovedReason);

// Whether anything (a file, a directory, a link, whatever it leads to)
// stands at the output file `fileName` (as FileSystemBackend::FileName gave
// it: code page 932 on Windows) in `directory` (a path ending in '/', or
// empty for the current directory; UTF-8 on Windows): what a listing with
// -k asks.
bool SomethingStandsAt(const std::string& directory, const std::string& fileName);

// A path that leads to the file standard input reads, where the host has
// one (/dev/stdin), so that an extraction never replaces it; empty where
// there is none.
std::string StandardInputPath();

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
