// The output in the host's own file system. Its calls are the platform's:
// file_system_backend_posix.cc or file_system_backend_windows.cc, chosen by
// the build.
#ifndef D88EXTRACT_HOST_FILE_SYSTEM_BACKEND_H_
#define D88EXTRACT_HOST_FILE_SYSTEM_BACKEND_H_

#include <memory>
#include <string>

#include "extract/host_backend.h"

namespace d88 {

// Writes below `baseDirectory` (UTF-8; empty: the current directory).
class FileSystemBackend final : public HostBackend {
 public:
  explicit FileSystemBackend(const std::string& baseDirectory = "");
  // Makes `path` as a base directory, one level, unless it is one already
  // (a link to one will do). False, with the reason, when it cannot be used.
  static bool MakeBaseDirectory(const std::string& path, std::string* reason);
  ~FileSystemBackend() override;
  FileSystemBackend(const FileSystemBackend&) = delete;
  FileSystemBackend& operator=(const FileSystemBackend&) = delete;

  std::string FileName(const std::string& name) const override;
  std::string NameKey(const std::string& fileName) const override;
  DirectoryResult EnterDirectory(const std::string& name, std::string* reason) override;
  void LeaveDirectory() override;
  // Refuses every output that would replace the file at `path` (the image
  // being read), whether the output name is that file, another hard link to
  // it, or a symbolic link that leads to it.
  void NeverReplace(const std::string& path);
  using HostBackend::WriteFile;
  WriteResult WriteFile(const std::string& fileName, const uint8_t* data, size_t length,
                        WriteMode mode, WriteDetail* detail) override;

 private:
  struct State;  // the platform's handles on the output directories
  std::unique_ptr<State> state;
};

}  // namespace d88

#endif  // D88EXTRACT_HOST_FILE_SYSTEM_BACKEND_H_
