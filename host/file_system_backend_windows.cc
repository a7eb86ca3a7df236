// The output on Windows: wide-character Win32 calls on paths built from the
// base directory, names decoded from code page 932.
#include <windows.h>

#include <algorithm>

#include "extract/name_policy.h"
#include "host/file_system_backend.h"
#include "host/text_windows.h"

namespace d88 {

namespace {

std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

struct FileIdentity {
  DWORD volume = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  bool operator==(const FileIdentity& other) const {
    return volume == other.volume && indexHigh == other.indexHigh && indexLow == other.indexLow;
  }
};

// The identity of the file at `path`, of a link itself or of what it leads
// to; false when there is none.
bool IdentityOf(const std::wstring& path, bool followLinks, FileIdentity* identity) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = GetFileInformationByHandle(handle, &information) != 0;
  CloseHandle(handle);
  if (!known) return false;
  *identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh,
               information.nFileIndexLow};
  return true;
}

bool WriteAll(HANDLE file, const uint8_t* data, size_t length) {
  while (length > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(length, 1 << 20));
    DWORD written = 0;
    if (!::WriteFile(file, data, chunk, &written, nullptr)) return false;
    data += written;
    length -= written;
  }
  return true;
}

}  // namespace

struct FileSystemBackend::State {
  std::wstring base;       // the base directory with a separator, or empty
  std::wstring directory;  // where files go now, with a separator, or empty
  bool protecting = false;
  FileIdentity image;

  bool IsProtected(const std::wstring& path) const {
    if (!protecting) return false;
    FileIdentity identity;
    for (bool follow : {false, true}) {
      if (IdentityOf(path, follow, &identity) && identity == image) return true;
    }
    return false;
  }

  // Takes away what stands at `path` so that a file can be created there: a
  // file (a read-only one too, as replacing it with "wb" would), or a link
  // or junction itself, never its target. A real directory stays.
  DWORD Remove(const std::wstring& path) const {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return ERROR_ALREADY_EXISTS;
      return RemoveDirectoryW(path.c_str()) ? ERROR_SUCCESS : GetLastError();
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    return DeleteFileW(path.c_str()) ? ERROR_SUCCESS : GetLastError();
  }
};

FileSystemBackend::FileSystemBackend(const std::string& baseDirectory)
    : state(std::make_unique<State>()) {
  if (!baseDirectory.empty()) state->base = windows::FromUtf8(baseDirectory) + L"\\";
  state->directory = state->base;
}

FileSystemBackend::~FileSystemBackend() = default;

std::string FileSystemBackend::FileName(const std::string& name) const {
  // Messages show names in the disk's own code page, as the report does.
  return windows::Encode(Wide(WindowsFileName(windows::DecodeDiskName(name))),
                         windows::kDiskCodePage);
}

HostBackend::DirectoryResult FileSystemBackend::EnterDirectory(const std::string& name,
                                                               std::string* reason) {
  LeaveDirectory();
  const std::wstring path = state->base + windows::FromUtf8(name);
  if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    *reason = windows::ErrorText(GetLastError());
    return DirectoryResult::kCannotCreate;
  }
  // What stands there must lead to a directory: a link or junction to one is
  // used, as the user made it.
  const HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *reason = windows::ErrorText(GetLastError());
    return DirectoryResult::kCannotEnter;
  }
  BY_HANDLE_FILE_INFORMATION information;
  const bool isDirectory = GetFileInformationByHandle(handle, &information) &&
                           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(handle);
  if (!isDirectory) {
    *reason = windows::ErrorText(ERROR_DIRECTORY);
    return DirectoryResult::kCannotEnter;
  }
  state->directory = path + L"\\";
  return DirectoryResult::kEntered;
}

void FileSystemBackend::LeaveDirectory() { state->directory = state->base; }

void FileSystemBackend::NeverReplace(const std::string& path) {
  state->protecting = IdentityOf(windows::FromUtf8(path), true, &state->image);
}

HostBackend::WriteResult FileSystemBackend::WriteFile(const std::string& fileName,
                                                      const uint8_t* data, size_t length,
                                                      std::string* reason) {
  const std::wstring path = state->directory + Wide(windows::DecodeDiskName(fileName));
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 2; ++attempt) {
    file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (file != INVALID_HANDLE_VALUE) break;
    error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 1) break;
    if (state->IsProtected(path)) return WriteResult::kIsTheImage;
    const DWORD removal = state->Remove(path);
    if (removal != ERROR_SUCCESS) {
      error = removal;
      break;
    }
  }
  if (file == INVALID_HANDLE_VALUE) {
    *reason = windows::ErrorText(error);
    return WriteResult::kFailed;
  }
  bool complete = WriteAll(file, data, length);
  error = GetLastError();
  if (!CloseHandle(file) && complete) {
    complete = false;
    error = GetLastError();
  }
  if (!complete) {
    // A file cut short would pass for the real thing: take it away.
    DeleteFileW(path.c_str());
    *reason = windows::ErrorText(error);
    return WriteResult::kFailed;
  }
  return WriteResult::kWritten;
}

}  // namespace d88
