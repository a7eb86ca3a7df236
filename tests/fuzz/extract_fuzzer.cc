// Fuzz target: arbitrary bytes taken as a D88 image and run through the whole
// extraction (every disk, geometry probe, directory, system areas, every
// listed file), read from memory and written into memory, so that nothing
// but the extractor's own work is timed. Besides the sanitizers, it checks
// what would have reached the host: numbered directories "000" to "063", and
// files of at most 65,536 bytes whose names are one file name each (never
// empty, ".", ".." or a path).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "extract/extraction.h"
#include "extract/memory_backend.h"

namespace {

// The largest file an image can produce: a directory entry of 65,536 bytes.
constexpr size_t kLargestOutputFile = 65536;

void Fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "extract_fuzzer: %s: %s\n", what, path.c_str());
  std::abort();
}

bool IsDiskDirectory(const std::string& name) {
  return name.size() == 3 && name[0] == '0' && name[1] >= '0' && name[1] <= '6' && name[2] >= '0' &&
         name[2] <= '9' && name < "064";
}

void CheckOutput(const d88::MemoryBackend& backend) {
  for (const std::string& directory : backend.Directories()) {
    if (!IsDiskDirectory(directory)) Fail("not a disk directory", directory);
  }
  for (const auto& [path, bytes] : backend.Files()) {
    const size_t slash = path.find('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (slash != std::string::npos && !IsDiskDirectory(path.substr(0, slash))) {
      Fail("a file outside the disk directories", path);
    }
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
      Fail("not one file name", path);
    }
    if (bytes.size() > kLargestOutputFile) Fail("a file too large", path);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The report and the messages, for all inputs: only their bytes are lost.
  static std::FILE* sink = std::tmpfile();
  if (sink == nullptr) std::abort();
  std::rewind(sink);
  // A fresh reader, output and buffers, so that every input runs alone.
  d88::D88Image image;
  if (!image.Open(std::make_unique<d88::MemorySource>(std::vector<uint8_t>(data, data + size)))) {
    std::abort();  // memory is always readable
  }
  auto memory = std::make_unique<d88::MemoryBackend>();
  const d88::MemoryBackend& backend = *memory;
  d88::Extraction extraction(image, std::move(memory), sink, sink);
  // Odd-sized inputs run with -d, so both ways of writing are explored.
  const int status = extraction.ExtractAllDisks(size % 2 == 0);
  if (status != 0 && status != 2) std::abort();
  CheckOutput(backend);
  return 0;
}
