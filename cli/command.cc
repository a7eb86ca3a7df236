#include "cli/command.h"

#include <cstdio>
#include <new>

#include "extract/extraction.h"
#include "host/file_system_backend.h"
#include "host/image_file.h"

namespace d88 {

namespace {

// "Cannot open the file" in Shift-JIS, as users of these disks read it.
constexpr char kOpenFailure[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB"
    "\x82\xDC\x82\xB9\x82\xF1\n";

// The command; `started` is set once the image is open and the extraction
// begins.
int Run(const std::vector<std::string>& arguments, bool* started) {
  if (arguments.size() < 2) {
    // A program started with an empty argument list has no name to show.
    const char* invokedAs = arguments.empty() ? "d88extract" : arguments[0].c_str();
    std::fprintf(stderr, "Usage: %s [d88file] [-d]\n", invokedAs);
    return kStatusCannotStart;
  }
  const std::string& imagePath = arguments[1];
  const bool makeDirs = !(arguments.size() >= 3 && arguments[2] == "-d");
  D88Image image;
  std::unique_ptr<ImageFile> file = OpenImageFile(imagePath.c_str());
  const ImageFile* opened = file.get();
  if (!image.Open(std::move(file))) {
    std::fputs(kOpenFailure, stderr);
    return kStatusCannotStart;
  }
  auto backend = std::make_unique<FileSystemBackend>();
  // With -d, a disk listing a file of the image's own name would otherwise
  // replace the image while it is being read.
  backend->NeverReplace(imagePath);
  Extraction extraction(image, std::move(backend), stdout, stderr);
  *started = true;
  const int status = extraction.ExtractAllDisks(makeDirs);
  if (opened->PassedStreamLimit()) {
    std::fprintf(stderr,
                 "d88extract: %s: a stream is read up to %llu MiB only; the rest was not read\n",
                 imagePath.c_str(), static_cast<unsigned long long>(ImageFile::kStreamLimit >> 20));
    return kStatusIncomplete;
  }
  return status;
}

}  // namespace

int RunCommand(const std::vector<std::string>& arguments) {
  bool started = false;
  try {
    return Run(arguments, &started);
  } catch (const std::bad_alloc&) {
    // An image can ask for more memory than the host has (an index of
    // millions of records): a message and a status, not an abort.
    std::fflush(stdout);
    std::fputs("d88extract: out of memory\n", stderr);
    return started ? kStatusIncomplete : kStatusCannotStart;
  }
}

}  // namespace d88
