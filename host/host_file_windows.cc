#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "host/host_file.h"
#include "host/text_windows.h"

namespace d88::hostfile {

// The path arrives in UTF-8 from the wide command line: a narrow fopen would
// take it in the ANSI code page, where Japanese names are lost.
std::FILE* OpenForReading(const char* path) {
  return _wfopen(windows::FromUtf8(path).c_str(), L"rb");
}

std::FILE* OpenStandardInput() {
  const int copy = _dup(_fileno(stdin));
  if (copy < 0) return nullptr;
  // An image is bytes: no CR LF turned into LF, no Ctrl-Z taken for its end.
  _setmode(copy, _O_BINARY);
  std::FILE* file = _fdopen(copy, "rb");
  if (file == nullptr) _close(copy);
  return file;
}

// fseeko takes a 32-bit off_t with MinGW: positions past 4 GiB would wrap.
bool SeekTo(std::FILE* file, uint64_t offset) {
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

std::optional<uint64_t> LengthOf(std::FILE* file) {
  if (_fseeki64(file, 0, SEEK_END) != 0) return std::nullopt;
  const __int64 length = _ftelli64(file);
  if (length < 0) return std::nullopt;
  return static_cast<uint64_t>(length);
}

// tmpfile() makes its file in the root of the current drive, where a user
// may not write: the user's temporary directory instead, deleted by Windows
// when the handle closes.
std::FILE* OpenScratchFile() {
  wchar_t directory[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, directory) == 0 ||
      GetTempFileNameW(directory, L"d88", 0, name) == 0) {
    errno = EACCES;
    return nullptr;
  }
  const HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DeleteFileW(name);
    errno = EACCES;
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "w+b");
  if (file == nullptr) _close(fd);
  return file;
}

}  // namespace d88::hostfile
