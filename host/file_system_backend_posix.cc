// The output on POSIX: directories reached through descriptors, files
// created with O_EXCL | O_NOFOLLOW.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "extract/name_policy.h"
#include "host/file_system_backend.h"
#include "host/process.h"

namespace d88 {

namespace {

// Writes all of `data` to `fd`; 0, or the error number.
int WriteAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, data, length);
    if (written < 0) {
      if (errno != EINTR) return errno;
      continue;
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
  return 0;
}

// A name in the output directory that no entry can take (entry names are at
// most six bytes, and a suffix such as ~2 makes them nine at most), which
// says whose it is: the manual page names it, for a run that was killed.
std::string TemporaryName() {
  static const std::string prefix = "d88extract-" + std::to_string(getpid()) + "-";
  static unsigned serial = 0;
  return prefix + std::to_string(++serial) + ".tmp";
}

using Identity = std::pair<dev_t, ino_t>;

Identity IdentityOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

// A digest of the regular file `name` in `directory` (FNV-1a); false when
// it cannot be read.
bool DigestOf(int directory, const char* name, uint64_t* digest) {
  const int fd = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  uint64_t hash = 14695981039346656037u;
  uint8_t buffer[16384];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return false;
    }
    for (ssize_t i = 0; i < got; ++i) hash = (hash ^ buffer[i]) * 1099511628211u;
  }
  close(fd);
  *digest = hash;
  return true;
}

}  // namespace

// What this run knows of one output directory, to tell a name that stands
// there from the file system's other name for a file this run wrote. A file
// system may take two names for one file (one that ignores case, such as
// FAT, exFAT and macOS's; one that normalises Unicode): an exclusive
// creation then fails at a name that is not in the directory at all. Which
// names meet is the file system's own business, so it is asked, not
// guessed: the directory's listing says whether the exact name is there,
// and the device and inode, or failing those the bytes, whether what stands
// there is one of this run's files. Through FUSE (fusefat, exfat-fuse) one
// file seen under two names has two inode numbers.
struct DirectoryMemory {
  // The names this run wrote here, with their lengths. Kept for every file:
  // a map insertion is nothing beside creating a file.
  std::unordered_map<std::string, size_t> written;
  uint64_t writes = 0;  // this run's writes here so far

  // Read on the first name that is found taken, and again only when this
  // run wrote since and a name is not in it, so a re-extraction lists each
  // directory once.
  bool listed = false;
  bool listable = true;
  bool stale = false;
  uint64_t listedAtWrite = 0;
  std::unordered_set<std::string> listing;
  // Once listed: this run's files by identity, and the reverse.
  std::map<Identity, std::string> byIdentity;
  std::unordered_map<std::string, Identity> identityOf;
  // Digests of this run's files, read when a comparison first needs them.
  std::unordered_map<std::string, uint64_t> digests;

  void Wrote(const std::string& name, size_t length, const struct stat* status) {
    ++writes;
    written[name] = length;
    digests.erase(name);
    if (!listed || status == nullptr) return;
    const auto old = identityOf.find(name);
    if (old != identityOf.end()) byIdentity.erase(old->second);
    identityOf[name] = IdentityOf(*status);
    byIdentity[IdentityOf(*status)] = name;
  }

  void List(int directory) {
    listing.clear();
    listed = true;
    stale = false;
    listedAtWrite = writes;
    const int fd = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const stream = fd >= 0 ? fdopendir(fd) : nullptr;
    if (stream == nullptr) {
      if (fd >= 0) close(fd);
      listable = false;
    } else {
      listable = true;
      while (const dirent* entry = readdir(stream)) listing.insert(entry->d_name);
      closedir(stream);
    }
    if (!byIdentity.empty()) return;
    for (const auto& [name, length] : written) {
      struct stat status;
      if (fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        identityOf[name] = IdentityOf(status);
        byIdentity[IdentityOf(status)] = name;
      }
    }
  }

  // The name of this run's file that `name`, taken by `standing`, leads to;
  // empty when what stands there is not one of this run's files.
  std::string FileMet(int directory, const std::string& name, const struct stat& standing) {
    if (written.count(name) != 0) return "";  // the same name: this entry's file again
    if (!listed || stale) List(directory);
    // One of this run's files, if its own name still leads to it: another
    // run may have replaced it since, and its inode number gone to a new file.
    const auto same = byIdentity.find(IdentityOf(standing));
    struct stat now;
    if (same != byIdentity.end() && same->second != name &&
        fstatat(directory, same->second.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        IdentityOf(now) == same->first) {
      return same->second;
    }
    if (listing.count(name) != 0) return "";
    if (listable && writes != listedAtWrite) {
      List(directory);  // this run wrote since: the name may be new there
      if (listing.count(name) != 0) return "";
    }
    if (!S_ISREG(standing.st_mode)) return "";
    // The name is not in the listing: the file system took it for another.
    // Is that one of this run's files of the same length? The bytes tell
    // where inodes do not; a file of the same bytes that was there before
    // is taken for this run's, which only costs a name.
    uint64_t digest = 0;
    bool digested = false;
    for (const auto& [other, length] : written) {
      if (length != static_cast<uint64_t>(standing.st_size) || other == name) continue;
      if (!digested && !DigestOf(directory, name.c_str(), &digest)) return "";
      digested = true;
      auto known = digests.find(other);
      if (known == digests.end()) {
        uint64_t otherDigest;
        if (!DigestOf(directory, other.c_str(), &otherDigest)) continue;
        known = digests.emplace(other, otherDigest).first;
      }
      if (known->second == digest) return other;
    }
    return "";
  }

  // What stood at `name` was replaced although the listing did not hold the
  // name: the listing no longer says which names are there.
  void ReplacedAnotherName() { stale = true; }
};

struct FileSystemBackend::State {
  int baseDirectory = AT_FDCWD;
  int directory = AT_FDCWD;  // where files go now: the base or an opened disk directory
  bool protecting = false;
  dev_t protectedDevice = 0;
  ino_t protectedInode = 0;
  std::map<std::string, DirectoryMemory> memories;  // by directory ("" for the base)
  DirectoryMemory* memory = nullptr;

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
  // Removes `name`, a file this run created and could not write whole, if
  // the name still leads to it (another run may have put a whole copy
  // there since). False, with the error, when it stays.
  bool RemoveOwn(const char* name, const struct stat& own, int* error) const {
    struct stat now;
    if (fstatat(directory, name, &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        IdentityOf(now) != IdentityOf(own)) {
      return true;
    }
    if (unlinkat(directory, name, 0) == 0 || errno == ENOENT) return true;
    *error = errno;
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
  state->memory = &state->memories[""];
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
  state->memory = &state->memories[name];
  return DirectoryResult::kEntered;
}

void FileSystemBackend::LeaveDirectory() {
  if (state->directory != state->baseDirectory) close(state->directory);
  state->directory = state->baseDirectory;
  state->memory = &state->memories[""];
}

void FileSystemBackend::NeverReplace(const std::string& path) {
  struct stat status;
  state->protecting = stat(path.c_str(), &status) == 0;
  state->protectedDevice = status.st_dev;
  state->protectedInode = status.st_ino;
}

HostBackend::WriteResult FileSystemBackend::WriteFile(const std::string& fileName,
                                                      const uint8_t* data, size_t length,
                                                      WriteMode mode, WriteDetail* detail) {
  const int directory = state->directory;
  DirectoryMemory& memory = *state->memory;
  const char* name = fileName.c_str();
  const StopHold hold;
  // Creating exclusively never opens what stands at the name; on a fresh
  // extraction it is all there is to do.
  const int fd =
      openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) {
    int error = WriteAll(fd, data, length);
    // Its identity comes from the descriptor, so that a file cut short is
    // removed only while its name still leads to it; and once the directory
    // was listed for a clash, this run's files are told by it. Otherwise it
    // is not asked for: a call per file costs a re-extraction of thousands.
    struct stat own;
    bool known = (error != 0 || memory.listed) && fstat(fd, &own) == 0;
    if (close(fd) != 0 && error == 0) {
      error = errno;
      // Only a close that fails (a network file system's late write error)
      // leaves the identity to the name, a moment after the file was ours.
      known = fstatat(directory, name, &own, AT_SYMLINK_NOFOLLOW) == 0;
    }
    if (error == 0) {
      memory.Wrote(fileName, length, known ? &own : nullptr);
      return WriteResult::kWritten;
    }
    // A file cut short would pass for the real thing: take it away.
    detail->reason = std::strerror(error);
    int removeError = EIO;
    if (!known || !state->RemoveOwn(name, own, &removeError)) {
      detail->leftover = fileName;
      detail->leftoverReason = std::strerror(removeError);
    }
    return WriteResult::kFailed;
  }
  if (errno != EEXIST) {
    detail->reason = std::strerror(errno);
    return WriteResult::kFailed;
  }
  struct stat standing;
  const bool stands = fstatat(directory, name, &standing, AT_SYMLINK_NOFOLLOW) == 0;
  if (stands) {
    if (state->IsProtected(name, standing)) return WriteResult::kIsTheImage;
    if (S_ISDIR(standing.st_mode)) {
      detail->reason = std::strerror(EISDIR);  // a directory stays, and the file is refused
      return WriteResult::kFailed;
    }
    detail->metName = memory.FileMet(directory, fileName, standing);
    if (!detail->metName.empty()) return WriteResult::kNameTaken;
  }
  if (mode == WriteMode::kKeep) return WriteResult::kKept;
  const bool anotherName = stands && memory.listed && memory.listing.count(fileName) == 0 &&
                           memory.written.count(fileName) == 0;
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
    detail->reason = std::strerror(errno);
    return WriteResult::kFailed;
  }
  struct stat own;
  const bool known = memory.listed && fstat(copy, &own) == 0;
  int error = WriteAll(copy, data, length);
  if (close(copy) != 0 && error == 0) error = errno;
  if (error == 0 && renameat(directory, temporary.c_str(), directory, name) != 0) error = errno;
  if (error != 0) {
    detail->reason = std::strerror(error);
    if (unlinkat(directory, temporary.c_str(), 0) != 0 && errno != ENOENT) {
      detail->leftover = temporary;
      detail->leftoverReason = std::strerror(errno);
    }
    return WriteResult::kFailed;
  }
  memory.Wrote(fileName, length, known ? &own : nullptr);
  if (anotherName) memory.ReplacedAnotherName();
  return WriteResult::kWritten;
}

}  // namespace d88
