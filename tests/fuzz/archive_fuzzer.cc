// Fuzz target: arbitrary bytes taken as an archive of images and run as the
// command runs one, read from memory and written into memory. Besides the
// sanitizers, it checks what would have reached the host: every folder made
// is the archive's own folder and one host name for each further component
// (never empty, ".", ".." nor holding a '/'), at most 32 levels below it,
// and every file written lies in such a folder, in a disk directory or
// straight in it (-d), under one file name.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "extract/memory_backend.h"
#include "extract/name_policy.h"
#include "host/archive_reader.h"
#include "host/archive_run.h"

namespace {

constexpr char kArchiveFolder[] = "fuzz";

void Fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "archive_fuzzer: %s: %s\n", what, path.c_str());
  std::abort();
}

bool IsOneName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Every file written, by its whole path below the output directory.
std::map<std::string, size_t> written;

// An image's output in memory, kept below its folder once the image is done.
class FolderBackend final : public d88::HostBackend {
 public:
  explicit FolderBackend(std::string folder) : folder(std::move(folder)) {}
  ~FolderBackend() override {
    for (const std::string& directory : memory.Directories()) {
      if (!IsOneName(directory)) Fail("not one directory name", folder + "/" + directory);
    }
    for (const auto& [path, bytes] : memory.Files()) {
      const size_t slash = path.find('/');
      const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
      if (slash != std::string::npos && memory.Directories().count(path.substr(0, slash)) == 0) {
        Fail("a file outside the image's directories", folder + "/" + path);
      }
      if (!IsOneName(name)) Fail("not one file name", folder + "/" + path);
      written[folder + "/" + path] = bytes.size();
    }
  }
  FolderBackend(const FolderBackend&) = delete;
  FolderBackend& operator=(const FolderBackend&) = delete;

  std::string FileName(const std::string& name) const override { return memory.FileName(name); }
  std::string NameKey(const std::string& fileName) const override {
    return memory.NameKey(fileName);
  }
  DirectoryResult EnterDirectory(const std::string& name, std::string* reason) override {
    return memory.EnterDirectory(name, reason);
  }
  void LeaveDirectory() override { memory.LeaveDirectory(); }
  using HostBackend::WriteFile;
  WriteResult WriteFile(const std::string& fileName, const uint8_t* data, size_t length,
                        WriteMode mode, WriteDetail* detail) override {
    return memory.WriteFile(fileName, data, length, mode, detail);
  }

 private:
  std::string folder;
  d88::MemoryBackend memory;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The report and the messages, for all inputs: only their bytes are lost.
  static std::FILE* sink = std::tmpfile();
  if (sink == nullptr) std::abort();
  std::rewind(sink);
  written.clear();
  d88::MemorySource input(std::vector<uint8_t>(data, data + size));
  std::string why;
  std::unique_ptr<d88::ArchiveReader> reader =
      d88::OpenArchiveReader(input, d88::ArchiveInput::kArchive, &why);
  if (reader == nullptr) return 0;

  d88::ArchiveRun run;
  run.shownName = "fuzz.zip";
  run.folder = kArchiveFolder;
  // Odd-sized inputs run with -d, so both ways of writing are explored.
  run.makeDirs = size % 2 == 0;
  run.folderName = d88::PosixFileName;
  run.openFolder = [](const std::vector<std::string>& components, std::string* shownFolder,
                      std::string*) -> std::unique_ptr<d88::HostBackend> {
    if (components.empty() || components.front() != kArchiveFolder) {
      Fail("a folder outside the archive's", components.empty() ? "" : components.front());
    }
    if (components.size() > 1 + d88::kArchiveMaxFolderDepth) Fail("too deep", components.back());
    std::string folder;
    for (const std::string& component : components) {
      if (!IsOneName(component)) Fail("not one folder name", folder + "/" + component);
      folder += (folder.empty() ? "" : "/") + component;
    }
    *shownFolder = folder;
    return std::make_unique<FolderBackend>(folder);
  };
  // Folders in memory are their names: one folder has one name here.
  run.folderIdentity = [](const std::vector<std::string>& components, bool, std::string* identity,
                          std::string* shownFolder, std::string*) {
    shownFolder->clear();
    for (const std::string& component : components) {
      *shownFolder += (shownFolder->empty() ? "" : "/") + component;
    }
    *identity = "memory:" + *shownFolder;
    return true;
  };
  run.reportStream = sink;
  run.messageStream = sink;
  const int status = d88::ExtractArchive(*reader, run);
  if (status != 0 && status != 1 && status != 2) std::abort();
  if (status == 1 && !written.empty()) Fail("files written from an archive without an image", "");
  for (const auto& [path, length] : written) {
    if (path.compare(0, sizeof kArchiveFolder, std::string(kArchiveFolder) + "/") != 0) {
      Fail("a file outside the archive's folder", path);
    }
    if (length > 65536) Fail("a file too large", path);
  }
  return 0;
}
