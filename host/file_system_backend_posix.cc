// The output on POSIX: directories reached through descriptors, files
// created with O_EXCL | O_NOFOLLOW.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "extract/name_policy.h"
#include "host/file_system_backend.h"

namespace d88 {

namespace {

// Writes all of `data` or reports why not (errno is then set).
bool WriteAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

struct FileSystemBackend::State {
  int baseDirectory = AT_FDCWD;
  int directory = AT_FDCWD;  // where files go now: the base or an opened disk directory
  bool protecting = false;
  dev_t protectedDevice = 0;
  ino_t protectedInode = 0;

  // Whether `name` in the current directory is, or leads to, the image.
  bool IsProtected(const std::string& name) const {
    if (!protecting) return false;
    struct stat status;
    for (int flags : {AT_SYMLINK_NOFOLLOW, 0}) {
      if (fstatat(directory, name.c_str(), &status, flags) == 0 &&
          status.st_dev == protectedDevice && status.st_ino == protectedInode) {
        return true;
      }
    }
    return false;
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

FileSystemBackend::~FileSystemBackend() {
  LeaveDirectory();
  if (state->baseDirectory >= 0) close(state->baseDirectory);
}

std::string FileSystemBackend::FileName(const std::string& name) const {
  return PosixFileName(name);
}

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
  // Creating exclusively never opens what stands at the name: a link, FIFO
  // or device found there is removed and the creation made again. Something
  // that reappears in between is someone else's doing: the second attempt
  // then fails and is reported.
  int fd = -1;
  for (int attempt = 0; attempt < 2; ++attempt) {
    fd = openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST || attempt == 1) break;
    if (state->IsProtected(fileName)) return WriteResult::kIsTheImage;
    // A directory refuses to be unlinked: it stays, and the file is refused.
    if (unlinkat(directory, name, 0) != 0) break;
  }
  if (fd < 0) {
    *reason = std::strerror(errno);
    return WriteResult::kFailed;
  }
  bool complete = WriteAll(fd, data, length);
  int error = errno;
  if (close(fd) != 0 && complete) {
    complete = false;
    error = errno;
  }
  if (!complete) {
    // A file cut short would pass for the real thing: take it away.
    unlinkat(directory, name, 0);
    *reason = std::strerror(error);
    return WriteResult::kFailed;
  }
  return WriteResult::kWritten;
}

}  // namespace d88
