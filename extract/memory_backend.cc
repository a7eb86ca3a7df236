#include "extract/memory_backend.h"

#include "extract/name_policy.h"

namespace d88 {

std::string MemoryBackend::FileName(const std::string& name) const { return PosixFileName(name); }

HostBackend::DirectoryResult MemoryBackend::EnterDirectory(const std::string& name,
                                                           std::string* reason) {
  directory.clear();
  if (files.count(name) != 0) {
    *reason = "Not a directory";
    return DirectoryResult::kCannotEnter;
  }
  directories.insert(name);
  directory = name + "/";
  return DirectoryResult::kEntered;
}

HostBackend::WriteResult MemoryBackend::WriteFile(const std::string& fileName, const uint8_t* data,
                                                  size_t length, std::string* reason) {
  const std::string path = directory + fileName;
  if (directories.count(path) != 0) {
    *reason = "Is a directory";
    return WriteResult::kFailed;
  }
  files[path].assign(data, data + length);
  return WriteResult::kWritten;
}

}  // namespace d88
