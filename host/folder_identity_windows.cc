#include <windows.h>

#include "host/folder_identity.h"
#include "host/text_windows.h"

namespace d88 {

std::string FolderIdentity(const std::string& path) {
  const std::wstring wide = windows::FromUtf8(path.empty() ? "." : path);
  // A folder is opened only with backup semantics; no access is asked for,
  // so a folder others hold open is told as well.
  const HANDLE folder =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return "";
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = GetFileInformationByHandle(folder, &information) != 0;
  CloseHandle(folder);
  if (!known || !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return "";
  // The volume's serial number and the file index: NTFS's file number, or
  // what FAT's driver makes of the entry's place.
  return std::to_string(information.dwVolumeSerialNumber) + ":" +
         std::to_string((static_cast<unsigned long long>(information.nFileIndexHigh) << 32) |
                        information.nFileIndexLow);
}

}  // namespace d88
