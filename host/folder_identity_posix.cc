/*
 * Identifies a folder from stat, which follows links, as its device and inode numbers joined by a
 * colon.
 */
#include <sys/stat.h>

#include "host/folder_identity.h"

namespace d88 {

std::string FolderIdentity(const std::string& path) {
  struct stat status {};
  // An empty path stands for the current directory.
  if (stat(path.empty() ? "." : path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return "";
  return std::to_string(static_cast<unsigned long long>(status.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(status.st_ino));
}

}  // namespace d88
