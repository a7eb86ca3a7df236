// Which folder a path leads to, as the file system tells it: two names that
// a file system takes for one folder (a case-insensitive FAT, a Unicode
// normalisation) give one identity, which no comparison of the names can
// promise. The call is the platform's: folder_identity_posix.cc or
// folder_identity_windows.cc, chosen by the build.
#ifndef D88EXTRACT_HOST_FOLDER_IDENTITY_H_
#define D88EXTRACT_HOST_FOLDER_IDENTITY_H_

#include <string>

namespace d88 {

// The identity of the folder at `path` (UTF-8; a link to a folder leads to
// it): its device and file number, as text, equal for every name of one
// folder and different for two folders. Empty when nothing, or no folder,
// stands there.
std::string FolderIdentity(const std::string& path);

}  // namespace d88

#endif  // D88EXTRACT_HOST_FOLDER_IDENTITY_H_
