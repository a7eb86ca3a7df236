#include <windows.h>
// shellapi.h needs windows.h before it.
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "host/process.h"
#include "host/text_windows.h"

namespace d88 {

namespace {

// Taken while a file is written. The console's control handler runs on a
// thread of its own: it takes the lock, so it waits for the file being
// written, and ends the process with it held, so no other file begins.
SRWLOCK writing = SRWLOCK_INIT;

BOOL WINAPI StopBetweenFiles(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      AcquireSRWLockExclusive(&writing);
      // As the default handler ends a program on Ctrl-C; nothing else is
      // run, so no lock another thread held can stop the exit.
      TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

StopHold::StopHold() { AcquireSRWLockExclusive(&writing); }

StopHold::~StopHold() { ReleaseSRWLockExclusive(&writing); }

void PrepareProcess() {
  // A drive that is not ready fails the call, as any other error, instead of
  // stopping the run with a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  SetConsoleCtrlHandler(StopBetweenFiles, TRUE);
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
