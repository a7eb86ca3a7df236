// The command line: d88extract IMAGE [-d].
#ifndef D88EXTRACT_CLI_COMMAND_H_
#define D88EXTRACT_CLI_COMMAND_H_

#include <string>
#include <vector>

namespace d88 {

// Runs the command with `arguments` (argument 0 included), writing files
// into the current directory, and returns the exit status.
int RunCommand(const std::vector<std::string>& arguments);

}  // namespace d88

#endif  // D88EXTRACT_CLI_COMMAND_H_
