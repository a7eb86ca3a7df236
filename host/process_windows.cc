#include <windows.h>
// shellapi.h needs windows.h before it.
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "host/process.h"
#include "host/text_windows.h"

namespace d88 {

void PrepareProcess() {
  // A drive that is not ready fails the call, as any other error, instead of
  // stopping the run with a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // A report going to a file or a pipe is written in large pieces; on a
  // console it stays line by line, for a person watching it.
  if (!_isatty(_fileno(stdout))) std::setvbuf(stdout, nullptr, _IOFBF, 64 * 1024);
}

std::vector<std::string> CommandLineArguments(int argc, char* argv[]) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    for (int i = 0; i < argc && argv[i] != nullptr; ++i) arguments.emplace_back(argv[i]);
    return arguments;
  }
  for (int i = 0; i < count; ++i) arguments.push_back(windows::ToUtf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace d88
