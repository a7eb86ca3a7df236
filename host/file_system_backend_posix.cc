// The output on POSIX: directories reached through descriptors, files
// created with O_EXCL | O_NOFOLLOW.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "extract/name_policy.h"
#include "host/file_system_backend.h"
#include "host/process.h"

namespace d88 {

namespace {

// Writes all of `data` and closes `fd`; 0, or the error number of the first
// step that failed.
int WriteAndClose(int fd, const uint8_t* data, size_t length) {
  int error = 0;
  while (length > 0 && error == 0) {
    const ssize_t written = write(fd, data, length);
    if (written < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
  if (close(fd) != 0 && error == 0) error = errno;
  return error;
}

// A name in the output directory that no entry can take (entry names are at
// most six bytes, and a suffix such as ~2 makes them nine at most), which
// says whose it is: the manual page names it, for a run that was killed.
std::string TemporaryName() {
  static const std::string prefix = "d88extract-" + std::to_string(getpid()) + "-";
  static unsigned serial = 0;
  return prefix + std::to_string(++serial) + ".tmp";
}

}  // namespace

struct FileSystemBackend::State {
  int baseDirectory = AT_FDCWD;
  int directory = AT_FDCWD;  // where files go now: the base or an opened disk directory
  bool protecting = false;
  dev_t protectedDevice = 0;
  ino_t protectedInode = 0;

  bool IsImage(const struct stat& status) const {
    return protecting && status.st_dev == protectedDevice && status.st_ino == protectedInode;
  }
  // Whether `name` in the current directory, which is `standing` itself,
  // is or leads to the image.
  bool IsProtected(const char* name, const struct stat& standing) const {
    if (IsImage(standing)) return true;
    struct stat target;
    return protecting && S_ISLNK(standing.st_mode) && fstatat(directory, name, &target, 0) == 0 &&
           IsImage(target);
  }
};

FileSystemBackend::FileSystemBackend(const std::string& baseDirectory)
    : state(std::make_unique<State>()) {
  // The current directory is used by AT_FDCWD rather than opened: a
  // directory one may write in but not read opens for nobody.
  if (!baseDirectory.empty()) {
    state->baseDirectory = open(baseDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    state->directory = state->baseDirectory;
  }
}

bool FileSystemBackend::MakeBaseDirectory(const std::string& path, std::string* reason) {
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    *reason = std::strerror(errno);
    return false;
  }
  const int opened = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  close(opened);
  return true;
}

FileSystemBackend::~FileSystemBackend() {
  LeaveDirectory();
  if (state->baseDirectory >= 0) close(state->baseDirectory);
}

std::string FileSystemBackend::FileName(const std::string& name) const {
  return PosixFileName(name);
}

std::string FileSystemBackend::NameKey(const std::string& fileName) const { return fileName; }

HostBackend::DirectoryResult FileSystemBackend::EnterDirectory(const std::string& name,
                                                               std::string* reason) {
  LeaveDirectory();
  if (mkdirat(state->baseDirectory, name.c_str(), 0777) != 0 && errno != EEXIST) {
    *reason = std::strerror(errno);
    return DirectoryResult::kCannotCreate;
  }
  // The numbered directories are the program's own names, not the image's:
  // a user who made one a link to a directory elsewhere is followed there.
  const int opened = openat(state->baseDirectory, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) {
    *reason = std::strerror(errno);
    return DirectoryResult::kCannotEnter;
  }
  state->directory = opened;
  return DirectoryResult::kEntered;
}

void FileSystemBackend::LeaveDirectory() {
  if (state->directory != state->baseDirectory) close(state->directory);
  state->directory = state->baseDirectory;
}

void FileSystemBackend::NeverReplace(const std::string& path) {
  struct stat status;
  state->protecting = stat(path.c_str(), &status) == 0;
  state->protectedDevice = status.st_dev;
  state->protectedInode = status.st_ino;
}

HostBackend::WriteResult FileSystemBackend::WriteFile(const std::string& fileName,
                                                      const uint8_t* data, size_t length,
                                                      std::string* reason) {
  const int directory = state->directory;
  const char* name = fileName.c_str();
  const StopHold hold;
  // Creating exclusively never opens what stands at the name; on a fresh
  // extraction it is all there is to do.
  const int fd =
      openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) {
    if (const int error = WriteAndClose(fd, data, length)) {
      // A file cut short would pass for the real thing: take it away.
      unlinkat(directory, name, 0);
      *reason = std::strerror(error);
      return WriteResult::kFailed;
    }
    return WriteResult::kWritten;
  }
  if (errno != EEXIST) {
    *reason = std::strerror(errno);
    return WriteResult::kFailed;
  }
  struct stat standing;
  if (fstatat(directory, name, &standing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (state->IsProtected(name, standing)) return WriteResult::kIsTheImage;
    if (S_ISDIR(standing.st_mode)) {
      *reason = std::strerror(EISDIR);  // a directory stays, and the file is refused
      return WriteResult::kFailed;
    }
  }
  // Something stands there: a file, a link, a FIFO. The new copy is written
  // whole under a temporary name and only then renamed over it, which
  // replaces the link itself, never its target. Until then the earlier copy
  // stays as it was, whatever happens to this one. There is no fsync: it
  // made re-extracting ten times slower, and file systems such as ext4 and
  // btrfs commit a rename that replaces a file only after the new file's
  // data, so the earlier copy survives a power cut as well.
  std::string temporary;
  int copy = -1;
  for (int attempt = 0; copy < 0 && attempt < 100; ++attempt) {
    temporary = TemporaryName();
    copy = openat(directory, temporary.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (copy < 0 && errno != EEXIST) break;
  }
  if (copy < 0) {
    *reason = std::strerror(errno);
    return WriteResult::kFailed;
  }
  int error = WriteAndClose(copy, data, length);
  if (error == 0 && renameat(directory, temporary.c_str(), directory, name) != 0) error = errno;
  if (error != 0) {
    unlinkat(directory, temporary.c_str(), 0);
    *reason = std::strerror(error);
    return WriteResult::kFailed;
  }
  return WriteResult::kWritten;
}

}  // namespace d88
