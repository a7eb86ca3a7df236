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
// It stays in the foreground until unmounted (fusermount3 -u MOUNTPOINT).
#define FUSE_USE_VERSION 31
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s BACKING_FILE BAD_OFFSET BAD_LENGTH whole|partial MOUNTPOINT\n",
                 argv[0]);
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
