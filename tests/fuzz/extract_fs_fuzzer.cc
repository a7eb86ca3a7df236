// Fuzz target over the real file system: arbitrary bytes written as an image
// file and run through the whole extraction as the command runs it (the
// image file opened by the host, every disk, geometry probe, directory,
// system areas, every listed file) with output going into a scratch
// directory that is emptied for each input. It is slow, system calls and
// all; extract_fuzzer runs the same job in memory, fast, and this one is for
// the rules of the host writer. Besides the sanitizers, it checks what
// reached the host: inside the scratch directory, only numbered directories
// and regular files of at most 65,536 bytes, never a link, and nothing at
// all outside it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "extract/extraction.h"
#include "host/file_system_backend.h"
#include "host/image_file.h"

namespace {

namespace fs = std::filesystem;

// The largest file an image can produce: a directory entry of 65,536 bytes.
constexpr uintmax_t kLargestOutputFile = 65536;

struct Scratch {
  Scratch() {
    const fs::path made =
        fs::temp_directory_path() / ("d88fuzz-" + std::to_string(std::random_device{}()));
    if (!fs::create_directory(made)) std::abort();
    root = made.generic_string();
    image = root + "/image.d88";
    out = root + "/out";
    sinkPath = root + "/sink";
    sink = std::fopen(sinkPath.c_str(), "wb");
    if (sink == nullptr) std::abort();
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  std::string root;
  std::string image;
  std::string out;
  std::string sinkPath;  // the report and messages, emptied for every input
  std::FILE* sink;
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

void Fail(const char* what, const fs::path& path) {
  std::fprintf(stderr, "extract_fuzzer: %s: %s\n", what, path.generic_string().c_str());
  std::abort();
}

void CheckOutput(const Scratch& scratch) {
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch.root)) {
    const fs::path name = entry.path().filename();
    if (name != "image.d88" && name != "out" && name != "sink")
      Fail("written outside the output directory", name);
  }
  for (auto it = fs::recursive_directory_iterator(scratch.out);
       it != fs::recursive_directory_iterator(); ++it) {
    const fs::file_status status = it->symlink_status();
    if (fs::is_directory(status)) {
      if (it.depth() != 0) Fail("a directory below a disk directory", it->path());
    } else if (fs::is_regular_file(status)) {
      if (it.depth() > 1) Fail("a file too deep", it->path());
      if (fs::file_size(it->path()) > kLargestOutputFile) Fail("a file too large", it->path());
    } else {
      Fail("neither a file nor a directory", it->path());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch& scratch = TheScratch();
  std::FILE* image = std::fopen(scratch.image.c_str(), "wb");
  if (image == nullptr || std::fwrite(data, 1, size, image) != size || std::fclose(image) != 0) {
    std::abort();
  }
  if (!fs::create_directory(scratch.out)) std::abort();
  if (std::freopen(scratch.sinkPath.c_str(), "wb", scratch.sink) == nullptr) std::abort();

  {
    // A fresh reader and fresh buffers, so that every input runs alone.
    d88::D88Image image;
    if (!image.Open(d88::OpenImageFile(scratch.image.c_str()))) std::abort();
    auto backend = std::make_unique<d88::FileSystemBackend>(scratch.out);
    backend->NeverReplace(scratch.image);
    d88::Extraction extraction(image, std::move(backend), scratch.sink, scratch.sink);
    // Odd-sized inputs run with -d, so both ways of writing are explored.
    const int status = extraction.ExtractAllDisks(size % 2 == 0);
    if (status != 0 && status != 2) std::abort();
  }
  CheckOutput(scratch);
  std::error_code ignored;
  fs::remove_all(scratch.out, ignored);
  return 0;
}
