/*
 * Keeps output in maps instead of on the host. EnterDirectory records a directory and the prefix
 * that WriteFile puts before each name, so paths read "000/NAME" or "NAME". Under kKeep, a path
 * already written is kept; otherwise its old bytes move to the replaced history.
 */
#include "extract/memory_backend.h"

#include "extract/name_policy.h"

namespace d88 {

std::string MemoryBackend::FileName(const std::string& name) const { return PosixFileName(name); }

HostBackend::DirectoryResult MemoryBackend::EnterDirectory(const std::string& name,
                                                           std::string* reason) {
  // Cleared first, so a refused directory sends later files to the base directory.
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
                                                  size_t length, WriteMode mode,
                                                  WriteDetail* detail) {
  const std::string path = directory + fileName;
  if (directories.count(path) != 0) {
    detail->reason = "Is a directory";
    return WriteResult::kFailed;
  }
  const auto [file, isNew] = files.try_emplace(path);
  if (!isNew && mode == WriteMode::kKeep) return WriteResult::kKept;
  if (!isNew) replaced[path].push_back(std::move(file->second));
  file->second.assign(data, data + length);
  return WriteResult::kWritten;
}

}  // namespace d88
