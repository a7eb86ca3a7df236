// The host-dependent test helpers on Windows: the binary is started with
// CreateProcessW, its streams going to files.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "host/text_windows.h"
#include "test_support.h"

namespace d88test {

namespace {

// One argument quoted as CommandLineToArgvW reads it back.
std::wstring Quote(const std::wstring& argument) {
  // An argument with no space, tab or quote needs no quoting. An empty one still gets quotes, as
  // "" is the only way to pass it.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  // Backslashes are only counted here and written once the next character is known, since their
  // meaning depends on it.
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, each backslash is doubled and one more escapes the quote, so a\"b (one
    // backslash) becomes a\\\"b (three). Before any other character they are kept as they are.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

HANDLE Inheritable(const std::string& path, DWORD access, DWORD disposition) {
  // bInheritHandle TRUE lets CreateProcessW, called with inheritance on, pass the handle to the
  // child as a standard stream.
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, TRUE};
  const HANDLE handle =
      CreateFileW(d88::windows::FromUtf8(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &attributes, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  return handle;
}

// Text read back from a text stream: CR LF becomes "\n". The program never
// writes a CR of its own right before a line end, so nothing else changes.
std::string LinesOf(const std::string& raw) {
  std::string text;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text.push_back(raw[i]);
  }
  return text;
}

}  // namespace

bool HostIsWindows() { return true; }

RunningBinary::RunningBinary(const std::vector<std::string>&, const std::string&,
                             const std::vector<std::string>&) {
  // Construction always throws, so the stubs below never act on a live object.
  throw std::runtime_error("not on Windows: check HostHasPosixDevices() first");
}
RunningBinary::~RunningBinary() = default;
void RunningBinary::Signal(int) {}
RunResult RunningBinary::Wait() { return {}; }

std::vector<StopSignal> HostStopSignals() { return {}; }

std::string TerminalUnavailable() {
  return "Wine gives its tests no console; the console's text is tested as a unit";
}
std::string RunInTerminal(const std::vector<std::string>&, const std::string&) { return ""; }

std::string ShortNameOf(const std::string& path) {
  const std::wstring wide = d88::windows::FromUtf8(path);
  wchar_t shortPath[MAX_PATH + 1];
  // A buffer of MAX_PATH + 1 holds any short path. A return of 0 is failure, and one above
  // MAX_PATH is the size needed; both give empty.
  const DWORD length = GetShortPathNameW(wide.c_str(), shortPath, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return "";
  const std::wstring full(shortPath, length);
  // Keeps the part after the last separator: C:\LONGFO~1\FILENA~1.TXT gives FILENA~1.TXT. With no
  // separator, npos + 1 is 0 and the whole name is kept.
  return d88::windows::ToUtf8(full.substr(full.find_last_of(L"\\/") + 1));
}

// Sharing read, write and delete lets the binary open, overwrite, rename or remove the file while
// this holds it.
HeldOpen::HeldOpen(const std::string& path)
    : handle(reinterpret_cast<intptr_t>(
          CreateFileW(d88::windows::FromUtf8(path).c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))) {}
HeldOpen::~HeldOpen() { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

std::string FaultyMount::Unavailable() { return "Windows has no FUSE"; }
FaultyMount::FaultyMount(const std::string&, uint64_t, uint64_t, bool) {
  throw std::runtime_error("no FUSE on Windows: check FaultyMount::Unavailable() first");
}
FaultyMount::~FaultyMount() = default;

FaultyDirectory::FaultyDirectory() {
  throw std::runtime_error("no FUSE on Windows: check FaultyDirectory::Unavailable() first");
}
FaultyDirectory::~FaultyDirectory() = default;
void FaultyDirectory::Switch(const std::string&) {}
bool FaultyDirectory::WaitFor(const std::string&, int) const { return false; }

std::string FatMount::Unavailable() { return "Windows has no FUSE"; }
FatMount::FatMount(Numbering) {
  throw std::runtime_error("no FUSE on Windows: check FatMount::Unavailable() first");
}
FatMount::~FatMount() = default;

bool HostHasPosixDevices() { return false; }

// Each "\n" gets a "\r" before it, so "a\nb\n" becomes "a\r\nb\r\n".
std::string HostText(const std::string& text) {
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf.push_back('\r');
    crlf.push_back(c);
  }
  return crlf;
}

void TruncateStream(std::FILE* stream) {
  // _chsize_s sets the length to 0, as ftruncate does on POSIX. DrainStream has already rewound
  // the stream.
  if (_chsize_s(_fileno(stream), 0) != 0) throw std::runtime_error("cannot empty a stream");
}

bool MakeFifo(const std::string&) { return false; }

std::string FailureText(Failure failure) {
  switch (failure) {
    case Failure::kIsADirectory:
      // The first three texts are the system's messages for Windows error codes. The last is the C
      // library's.
      return d88::windows::ErrorText(ERROR_ALREADY_EXISTS);
    case Failure::kNotADirectory:
      return d88::windows::ErrorText(ERROR_DIRECTORY);
    case Failure::kNoSuchDirectory:
      return d88::windows::ErrorText(ERROR_PATH_NOT_FOUND);
    case Failure::kDirectoryAsImage:
      return std::strerror(EACCES);  // _wfopen refuses a directory
  }
  return "";
}

void WriteSparse(const std::string& path, const std::map<uint64_t, Bytes>& parts) {
  const HANDLE file = Inheritable(path, GENERIC_WRITE, CREATE_ALWAYS);
  // Each part is written after a seek to its offset, in ascending order.
  for (const auto& [offset, bytes] : parts) {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    DWORD written = 0;
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN) ||
        !WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
      CloseHandle(file);
      throw std::runtime_error("cannot write " + path);
    }
  }
  CloseHandle(file);
}

RunResult RunBinary(const std::vector<std::string>& arguments, const std::string& directory,
                    const RunOptions& options) {
  // Only oneStream is supported here. Input, limits and another output path need POSIX.
  if (options.input || options.fileSizeLimit || options.memoryLimit ||
      !options.outputPath.empty()) {
    throw std::runtime_error("not on Windows: check HostHasPosixDevices() first");
  }
  TempDir capture;
  const std::string outPath = capture / "out";
  const std::string errPath = capture / "err";
  const HANDLE out = Inheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS);
  // With oneStream, both standard streams share the out handle, and err is never opened.
  const HANDLE err = options.oneStream ? out : Inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
  // Standard input is NUL, so a read sees end of file at once.
  const HANDLE in = Inheritable("NUL", GENERIC_READ, OPEN_EXISTING);

  std::wstring commandLine;
  for (const std::string& argument : arguments) {
    if (!commandLine.empty()) commandLine += L" ";
    commandLine += Quote(d88::windows::FromUtf8(argument));
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  const std::wstring binary = d88::windows::FromUtf8(BinaryUnderTest());
  const std::wstring workingDirectory = d88::windows::FromUtf8(directory);
  // The fifth argument TRUE makes the child inherit the three handles. The command line is passed
  // as a writable buffer, as CreateProcessW may change it.
  const BOOL started = CreateProcessW(binary.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, workingDirectory.c_str(), &startup, &process);
  // The parent closes its copies at once. The child keeps its own, and the files are read only
  // after it exits.
  CloseHandle(in);
  CloseHandle(out);
  if (err != out) CloseHandle(err);
  if (!started) throw std::runtime_error("CreateProcessW failed");
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  RunResult result;
  // Windows has no signals here, so signal stays 0 and status is the exit code.
  result.status = static_cast<int>(code);
  result.rawOut = ReadText(outPath);
  // With one stream, everything is in rawOut and err stays empty.
  result.rawErr = options.oneStream ? "" : ReadText(errPath);
  result.out = LinesOf(result.rawOut);
  result.err = LinesOf(result.rawErr);
  return result;
}

}  // namespace d88test
