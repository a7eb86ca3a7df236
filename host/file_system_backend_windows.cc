// The output on Windows: wide-character Win32 calls on paths built from the
// base directory, names decoded from code page 932.
#include <windows.h>

#include <algorithm>

#include "extract/name_policy.h"
#include "host/file_system_backend.h"
#include "host/process.h"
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

// Creates `path`, which must not exist, and writes all of `data` into it.
// ERROR_SUCCESS, or the error of the step that failed. A file that could not
// be written whole is deleted through the handle that created it, so that
// whatever another program has put at the name since stays; when it cannot
// be, `*leftover` says why.
DWORD WriteNewFile(const std::wstring& path, const uint8_t* data, size_t length, DWORD* leftover) {
  *leftover = ERROR_SUCCESS;
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD error = ERROR_SUCCESS;
  if (!WriteAll(file, data, length)) error = GetLastError();
  if (error != ERROR_SUCCESS) {
    // A file cut short would pass for the real thing: take it away.
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) {
      *leftover = GetLastError();
    }
  }
  if (!CloseHandle(file) && error == ERROR_SUCCESS) {
    // The data did not all reach the file, and the handle is gone: the
    // name may no longer lead to this file, so it is not deleted by name.
    error = GetLastError();
    *leftover = error;
  }
  return error;
}

// Whether `path`, which exists, is a second name of a file whose own name is
// not `leaf`: an 8.3 alias such as AB~1 of "a b". Writing there would replace
// that other file.
bool IsSecondName(const std::wstring& path, const std::wstring& leaf) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return CompareStringOrdinal(found.cFileName, -1, leaf.c_str(), static_cast<int>(leaf.size()),
                              TRUE) != CSTR_EQUAL;
}

// A name in the output directory that no entry can take (entry names are at
// most six bytes, and a suffix such as ~2 makes them nine at most), which
// says whose it is: the manual page names it, for a run that was killed.
std::wstring TemporaryName() {
  static unsigned serial = 0;
  return L"d88extract-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(++serial) + L".tmp";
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
};

FileSystemBackend::FileSystemBackend(const std::string& baseDirectory)
    : state(std::make_unique<State>()) {
  if (!baseDirectory.empty()) state->base = windows::FromUtf8(baseDirectory) + L"\\";
  state->directory = state->base;
}

FileSystemBackend::~FileSystemBackend() = default;

bool FileSystemBackend::MakeBaseDirectory(const std::string& path, std::string* reason) {
  const std::wstring wide = windows::FromUtf8(path);
  if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    *reason = windows::ErrorText(GetLastError());
    return false;
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *reason = windows::ErrorText(attributes == INVALID_FILE_ATTRIBUTES ? GetLastError()
                                                                       : ERROR_DIRECTORY);
    return false;
  }
  return true;
}

std::string FileSystemBackend::FileName(const std::string& name) const {
  // Messages show names in the disk's own code page, as the report does.
  return windows::Encode(Wide(WindowsFileName(windows::DecodeDiskName(name))),
                         windows::kDiskCodePage);
}

std::string FileSystemBackend::NameKey(const std::string& fileName) const {
  // Windows compares names in upper case, by its own table: code page 932's
  // two or three codes of one character decode alike already, and the case
  // of Latin, Greek, Cyrillic and full-width letters is folded here.
  const std::wstring wide = Wide(windows::DecodeDiskName(fileName));
  std::wstring upper(wide.size(), L'\0');
  if (!wide.empty() && LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                                     static_cast<int>(wide.size()), upper.data(),
                                     static_cast<int>(upper.size()), nullptr, nullptr, 0) == 0) {
    upper = wide;
  }
  return windows::ToUtf8(upper);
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
                                                      WriteMode mode, WriteDetail* detail) {
  const std::wstring leaf = Wide(windows::DecodeDiskName(fileName));
  const std::wstring path = state->directory + leaf;
  const StopHold hold;
  // Creating exclusively never opens what stands at the name; on a fresh
  // extraction it is all there is to do.
  DWORD leftover = ERROR_SUCCESS;
  DWORD error = WriteNewFile(path, data, length, &leftover);
  if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
    if (error == ERROR_SUCCESS) return WriteResult::kWritten;
    detail->reason = windows::ErrorText(error);
    if (leftover != ERROR_SUCCESS) {
      detail->leftover = fileName;
      detail->leftoverReason = windows::ErrorText(leftover);
    }
    return WriteResult::kFailed;
  }
  if (state->IsProtected(path)) return WriteResult::kIsTheImage;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // A link or junction to a directory goes (its target stays) and the file
    // is made in its place; a real directory stays, and the file is refused.
    error = ERROR_ALREADY_EXISTS;
    if (mode == WriteMode::kKeep && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return WriteResult::kKept;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && RemoveDirectoryW(path.c_str())) {
      error = WriteNewFile(path, data, length, &leftover);
    }
    if (error == ERROR_SUCCESS) return WriteResult::kWritten;
    detail->reason = windows::ErrorText(error);
    if (leftover != ERROR_SUCCESS) {
      detail->leftover = fileName;
      detail->leftoverReason = windows::ErrorText(leftover);
    }
    return WriteResult::kFailed;
  }
  if (IsSecondName(path, leaf)) return WriteResult::kNameTaken;
  if (mode == WriteMode::kKeep) return WriteResult::kKept;
  // The new copy is written whole under a temporary name and only then moved
  // over what stands there, which replaces a link itself, never its target.
  // Until then the earlier copy stays as it was, read-only flag included.
  std::wstring temporary;
  std::wstring temporaryLeaf;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporaryLeaf = TemporaryName();
    temporary = state->directory + temporaryLeaf;
    error = WriteNewFile(temporary, data, length, &leftover);
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  if (error == ERROR_SUCCESS) {
    const bool readOnly =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (readOnly) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      error = GetLastError();
      if (readOnly) SetFileAttributesW(path.c_str(), attributes);
      // The temporary's name is this process's own: no other program puts a
      // file there.
      if (!DeleteFileW(temporary.c_str())) leftover = GetLastError();
    }
  }
  if (error == ERROR_SUCCESS) return WriteResult::kWritten;
  detail->reason = windows::ErrorText(error);
  if (leftover != ERROR_SUCCESS) {
    detail->leftover = windows::Encode(temporaryLeaf, windows::kDiskCodePage);
    detail->leftoverReason = windows::ErrorText(leftover);
  }
  return WriteResult::kFailed;
}

}  // namespace d88
