// The command line, read into what it asks for. A pure function, so its
// rules are tested on every host.
//
//   d88extract [-d] [-l] [-k] [-C DIR] [--] IMAGE
//
// Options may stand before or after the image; "--" ends them, so that an
// image whose name starts with '-' can be named. Short options may be
// grouped (-dl), and -C takes its directory joined (-Cout) or as the next
// argument. The image "-" is standard input, as for tar; "./-" names a file
// called "-".
#ifndef D88EXTRACT_CLI_COMMAND_LINE_H_
#define D88EXTRACT_CLI_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <vector>

namespace d88 {

struct CommandLine {
  enum class Action {
    kExtract,
    kHelp,     // --help, -h
    kVersion,  // --version, -V
    kUsage,    // no argument at all
    kError,    // see `error`
  };
  Action action = Action::kExtract;
  std::string image;                           // as typed, "-" included
  bool standardInput = false;                  // the image is "-"
  bool makeDirs = true;                        // without -d
  bool list = false;                           // -l, --list: the report only
  std::optional<std::string> outputDirectory;  // -C DIR
  bool keepOldFiles = false;  // -k, --keep-old-files: keep every file already there
  std::string error;          // what is wrong, for kError
};

// Reads `arguments` (argument 0, the program's name, included).
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace d88

#endif  // D88EXTRACT_CLI_COMMAND_LINE_H_
