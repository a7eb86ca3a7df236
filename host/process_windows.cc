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

namespace {

// The directory `path` names a file in: "." for a bare name. Either slash
// separates, and a drive's root ("C:\\", "C:") stays itself.
std::wstring ParentOf(std::wstring path) {
  while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/') &&
         !(path.size() == 3 && path[1] == L':')) {
    path.pop_back();
  }
  const size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) {
    return path.size() >= 2 && path[1] == L':' ? path.substr(0, 2) : L".";
  }
  if (slash == 0 || (slash == 2 && path[1] == L':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

}  // namespace

std::string WhyCannotWriteInto(const std::string& path, std::string*, std::string*) {
  std::wstring directory = windows::FromUtf8(path);
  DWORD attributes = GetFileAttributesW(directory.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // "file\\out" is a path not found, as "missing\\out" is: the parent tells
    // which, as the directory is made there.
    const auto missing = [](DWORD error) {
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    };
    const DWORD error = GetLastError();
    if (!missing(error)) return windows::ErrorText(error);
    directory = ParentOf(directory);
    attributes = GetFileAttributesW(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD parentError = GetLastError();
      return windows::ErrorText(missing(parentError) ? ERROR_PATH_NOT_FOUND : parentError);
    }
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return windows::ErrorText(ERROR_DIRECTORY);
  // Windows removes the probe when its handle closes, or the process ends
  // however it ends.
  const std::wstring probe =
      directory + L"\\d88extract-" + std::to_wstring(GetCurrentProcessId()) + L"-probe.tmp";
  const HANDLE created = CreateFileW(probe.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (created == INVALID_HANDLE_VALUE) return windows::ErrorText(GetLastError());
  CloseHandle(created);
  return "";
}

bool SomethingStandsAt(const std::string& directory, const std::string& fileName) {
  const std::u16string name = windows::DecodeDiskName(fileName);
  const std::wstring path = windows::FromUtf8(directory) + std::wstring(name.begin(), name.end());
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string StandardInputPath() { return ""; }

}  // namespace d88
