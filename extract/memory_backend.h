// Output kept in memory instead of the host's file system, for tests and
// fuzzing: the same names and the same rules for what stands at a name,
// without a system call.
#ifndef D88EXTRACT_EXTRACT_MEMORY_BACKEND_H_
#define D88EXTRACT_EXTRACT_MEMORY_BACKEND_H_

#include <map>
#include <set>
#include <string>
#include <vector>

#include "extract/host_backend.h"

namespace d88 {

class MemoryBackend final : public HostBackend {
 public:
  // Names follow the POSIX rules.
  std::string FileName(const std::string& name) const override;
  std::string NameKey(const std::string& fileName) const override { return fileName; }
  DirectoryResult EnterDirectory(const std::string& name, std::string* reason) override;
  void LeaveDirectory() override { directory.clear(); }
  using HostBackend::WriteFile;
  WriteResult WriteFile(const std::string& fileName, const uint8_t* data, size_t length,
                        WriteMode mode, WriteDetail* detail) override;

  // Every file by its path ("000/NAME", or "NAME" in the base directory).
  const std::map<std::string, std::vector<uint8_t>>& Files() const { return files; }
  const std::set<std::string>& Directories() const { return directories; }
  // Every content a later write replaced, by path, oldest first: a disk may
  // list one name twice, and the later entry's file takes the earlier one's
  // place.
  const std::map<std::string, std::vector<std::vector<uint8_t>>>& Replaced() const {
    return replaced;
  }

 private:
  std::map<std::string, std::vector<uint8_t>> files;
  std::map<std::string, std::vector<std::vector<uint8_t>>> replaced;
  std::set<std::string> directories;
  std::string directory;  // "000/" once a disk directory is entered
};

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_MEMORY_BACKEND_H_
