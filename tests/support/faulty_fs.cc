// A small FUSE file system for the tests: it shows one file, image.d88, whose
// bytes are another file's, except that reads of a given byte range fail
// with EIO, as on a disk with bad sectors. Two shapes of failure, as failing
// disks show them:
//   whole    a read that touches the bad range fails entirely;
//   partial  a read that starts before the bad range returns the bytes
//            before it first; a read that starts inside it fails.
// Reads go straight to the file system (direct_io), so the reader's own
// request sizes reach it, not the page cache's.
//
//   faulty_fs BACKING_FILE BAD_OFFSET BAD_LENGTH whole|partial MOUNTPOINT
//
// Or it shows a directory whose files go to another directory, for tests of
// runs that write there, with failures a test switches on by files in a
// control directory:
//   writes   every write of a process started with D88_FAULTY_WRITES=1 in
//            its environment fails with EIO, as on a failing disk;
//   hold     while this file exists and "go" does not, the close of a file
//            whose write failed so waits, and says so by creating "held": a test
//            lets another run go on meanwhile, then creates "go". (A write
//            that waited would keep the file locked in the kernel.)
//   frozen   while this file exists nothing can be removed or renamed (as in
//            an append-only directory): EPERM.
//
//   faulty_fs dir BACKING_DIRECTORY CONTROL_DIRECTORY MOUNTPOINT
// Both stay in the foreground until unmounted (fusermount3 -u MOUNTPOINT).
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>

namespace {

constexpr char kFileName[] = "image.d88";

struct Settings {
  int backing = -1;
  off_t size = 0;
  off_t badStart = 0;
  off_t badEnd = 0;
  bool partial = false;
} settings;

int GetAttributes(const char* path, struct stat* status, fuse_file_info*) {
  std::memset(status, 0, sizeof *status);
  if (std::strcmp(path, "/") == 0) {
    status->st_mode = S_IFDIR | 0755;
    status->st_nlink = 2;
    return 0;
  }
  if (path[0] == '/' && std::strcmp(path + 1, kFileName) == 0) {
    status->st_mode = S_IFREG | 0444;
    status->st_nlink = 1;
    status->st_size = settings.size;
    return 0;
  }
  return -ENOENT;
}

int ReadDirectory(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                  fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, kFileName, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

int Open(const char* path, fuse_file_info* info) {
  if (path[0] != '/' || std::strcmp(path + 1, kFileName) != 0) return -ENOENT;
  if ((info->flags & O_ACCMODE) != O_RDONLY) return -EACCES;
  info->direct_io = 1;
  return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info*) {
  if (offset >= settings.size) return 0;
  const off_t end = offset + static_cast<off_t>(size);
  if (end > settings.badStart && offset < settings.badEnd) {
    if (!settings.partial || offset >= settings.badStart) return -EIO;
    size = static_cast<size_t>(settings.badStart - offset);
  }
  const ssize_t got = pread(settings.backing, buffer, size, offset);
  return got < 0 ? -errno : static_cast<int>(got);
}

// The directory mode: every call goes to the same path below `backing`.
namespace directory {

std::string backing;
std::string control;

std::string Real(const char* path) { return backing + path; }
bool Exists(const char* name) { return access((control + "/" + name).c_str(), F_OK) == 0; }

bool WritesFail() {
  const fuse_context* context = fuse_get_context();
  std::ifstream environment("/proc/" + std::to_string(context->pid) + "/environ", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(environment)),
                         std::istreambuf_iterator<char>());
  return text.find(std::string("D88_FAULTY_WRITES=1\0", 20)) != std::string::npos;
}

int Result(int value) { return value < 0 ? -errno : value; }

int GetAttributes(const char* path, struct stat* status, fuse_file_info* info) {
  if (info != nullptr) return Result(fstat(static_cast<int>(info->fh), status));
  return Result(lstat(Real(path).c_str(), status));
}

int OpenDirectory(const char* path, fuse_file_info* info) {
  DIR* listing = opendir(Real(path).c_str());
  if (listing == nullptr) return -errno;
  info->fh = reinterpret_cast<uint64_t>(listing);
  return 0;
}

int ReadDirectory(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* info,
                  fuse_readdir_flags) {
  DIR* listing = reinterpret_cast<DIR*>(info->fh);
  rewinddir(listing);
  while (const dirent* entry = readdir(listing)) {
    fill(buffer, entry->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  }
  return 0;
}

int ReleaseDirectory(const char*, fuse_file_info* info) {
  return Result(closedir(reinterpret_cast<DIR*>(info->fh)));
}

int MakeDirectory(const char* path, mode_t mode) { return Result(mkdir(Real(path).c_str(), mode)); }
int RemoveDirectory(const char* path) { return Result(rmdir(Real(path).c_str())); }

int Unlink(const char* path) {
  if (Exists("frozen")) return -EPERM;
  return Result(unlink(Real(path).c_str()));
}

int Rename(const char* from, const char* to, unsigned int flags) {
  if (flags != 0) return -EINVAL;
  if (Exists("frozen")) return -EPERM;
  return Result(rename(Real(from).c_str(), Real(to).c_str()));
}

int Create(const char* path, mode_t mode, fuse_file_info* info) {
  const int fd = open(Real(path).c_str(), info->flags, mode);
  if (fd < 0) return -errno;
  info->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Open(const char* path, fuse_file_info* info) {
  const int fd = open(Real(path).c_str(), info->flags);
  if (fd < 0) return -errno;
  info->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* info) {
  return Result(static_cast<int>(pread(static_cast<int>(info->fh), buffer, size, offset)));
}

std::mutex failedLock;
std::set<uint64_t> failed;  // the open files whose writes failed

int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* info) {
  if (WritesFail()) {
    const std::lock_guard<std::mutex> lock(failedLock);
    failed.insert(info->fh);
    return -EIO;
  }
  return Result(static_cast<int>(pwrite(static_cast<int>(info->fh), buffer, size, offset)));
}

int Flush(const char*, fuse_file_info* info) {
  bool writeFailed;
  {
    const std::lock_guard<std::mutex> lock(failedLock);
    writeFailed = failed.erase(info->fh) != 0;
  }
  if (writeFailed && Exists("hold") && !Exists("go")) {
    std::ofstream(control + "/held").put('\n');
    while (!Exists("go")) usleep(10000);
  }
  return 0;
}

int Truncate(const char* path, off_t size, fuse_file_info* info) {
  if (info != nullptr) return Result(ftruncate(static_cast<int>(info->fh), size));
  return Result(truncate(Real(path).c_str(), size));
}

int Release(const char*, fuse_file_info* info) { return Result(close(static_cast<int>(info->fh))); }

int Mount(const char* backingPath, const char* controlPath, const char* mountpoint,
          const char* program) {
  backing = backingPath;
  control = controlPath;
  fuse_operations operations = {};
  operations.getattr = GetAttributes;
  operations.opendir = OpenDirectory;
  operations.readdir = ReadDirectory;
  operations.releasedir = ReleaseDirectory;
  operations.mkdir = MakeDirectory;
  operations.rmdir = RemoveDirectory;
  operations.unlink = Unlink;
  operations.rename = Rename;
  operations.create = Create;
  operations.open = Open;
  operations.read = Read;
  operations.write = Write;
  operations.flush = Flush;
  operations.truncate = Truncate;
  operations.release = Release;
  operations.init = [](fuse_conn_info*, fuse_config* config) -> void* {
    // The files' own inode numbers; a file removed while open goes at once
    // rather than to a hidden name; and the calls on an open file get no
    // path, so that a close held back does not lock its name against a
    // rename by another run.
    config->use_ino = 1;
    config->hard_remove = 1;
    config->nullpath_ok = 1;
    return nullptr;
  };
  // With threads, so that another run goes on while a write is held.
  std::string arguments[] = {program, "-f", mountpoint};
  char* fuseArguments[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(), nullptr};
  return fuse_main(3, fuseArguments, &operations, nullptr);
}

}  // namespace directory

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 5 && std::strcmp(argv[1], "dir") == 0) {
    return directory::Mount(argv[2], argv[3], argv[4], argv[0]);
  }
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: %s BACKING_FILE BAD_OFFSET BAD_LENGTH whole|partial MOUNTPOINT\n"
                 "       %s dir BACKING_DIRECTORY CONTROL_DIRECTORY MOUNTPOINT\n",
                 argv[0], argv[0]);
    return 2;
  }
  settings.backing = open(argv[1], O_RDONLY);
  struct stat status;
  if (settings.backing < 0 || fstat(settings.backing, &status) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  settings.size = status.st_size;
  settings.badStart = std::strtoll(argv[2], nullptr, 10);
  settings.badEnd = settings.badStart + std::strtoll(argv[3], nullptr, 10);
  settings.partial = std::strcmp(argv[4], "partial") == 0;

  fuse_operations operations = {};
  operations.getattr = GetAttributes;
  operations.readdir = ReadDirectory;
  operations.open = Open;
  operations.read = Read;
  std::string program = argv[0];
  std::string foreground = "-f";
  std::string singleThreaded = "-s";
  std::string mountpoint = argv[5];
  char* fuseArguments[] = {program.data(), foreground.data(), singleThreaded.data(),
                           mountpoint.data(), nullptr};
  return fuse_main(4, fuseArguments, &operations, nullptr);
}
