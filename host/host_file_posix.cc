#include <sys/types.h>
#include <unistd.h>

#include <cstdio>

#include "host/host_file.h"

namespace d88::hostfile {

std::FILE* OpenForReading(const char* path) { return std::fopen(path, "rb"); }

std::FILE* OpenStandardInput() {
  const int copy = dup(STDIN_FILENO);
  if (copy < 0) return nullptr;
  std::FILE* file = fdopen(copy, "rb");
  if (file == nullptr) close(copy);
  return file;
}

bool SeekTo(std::FILE* file, uint64_t offset) {
  // Offsets are sums of at most 65 unsigned 32-bit fields, far inside a
  // 64-bit off_t.
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::optional<uint64_t> LengthOf(std::FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0) return std::nullopt;
  const off_t length = ftello(file);
  if (length < 0) return std::nullopt;
  return static_cast<uint64_t>(length);
}

// tmpfile() unlinks the file as it creates it: nothing is left behind even
// when the process is killed.
std::FILE* OpenScratchFile() { return std::tmpfile(); }

}  // namespace d88::hostfile
