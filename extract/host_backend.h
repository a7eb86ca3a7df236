// The calls on the host that differ between platforms: the file system calls
// of HostOutput, and the process's start. One implementation per platform
// (host_backend_posix.cc, host_backend_windows.cc), chosen by the build.
#ifndef D88EXTRACT_EXTRACT_HOST_BACKEND_H_
#define D88EXTRACT_EXTRACT_HOST_BACKEND_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace d88 {

// Where the output goes: the host's own file system (one implementation per
// platform), or memory (tests and fuzzing).
class HostBackend {
 public:
  virtual ~HostBackend() = default;

  // The file name under which a directory entry's name (the disk's bytes) is
  // written on this host, in the bytes that messages print.
  virtual std::string FileName(const std::string& name) const = 0;

  enum class DirectoryResult { kEntered, kCannotCreate, kCannotEnter };
  // Creates the directory `name` below the base directory unless it is there
  // (a link to a directory is used too) and sends the files that follow into
  // it. On failure `reason` says why, and files go to the base directory.
  virtual DirectoryResult EnterDirectory(const std::string& name, std::string* reason) = 0;
  virtual void LeaveDirectory() = 0;

  // Remembers the file at `path` (the image), which no output may replace.
  virtual void NeverReplace(const std::string& path) = 0;

  enum class WriteResult { kWritten, kIsTheImage, kFailed };
  // Writes the file `fileName` (as FileName gave it) in the current
  // directory. It is created exclusively; whatever stands at the name is
  // removed first (a link itself, never its target), except the image and a
  // directory. A file that cannot be written completely is removed again.
  // On failure `reason` says why.
  virtual WriteResult WriteFile(const std::string& fileName, const uint8_t* data, size_t length,
                                std::string* reason) = 0;
};

// The host's own file system, below `baseDirectory` (empty: the current
// directory). Its calls are the platform's: host_backend_posix.cc or
// host_backend_windows.cc.
class FileSystemBackend final : public HostBackend {
 public:
  explicit FileSystemBackend(const std::string& baseDirectory);
  ~FileSystemBackend() override;
  FileSystemBackend(const FileSystemBackend&) = delete;
  FileSystemBackend& operator=(const FileSystemBackend&) = delete;

  std::string FileName(const std::string& name) const override;
  DirectoryResult EnterDirectory(const std::string& name, std::string* reason) override;
  void LeaveDirectory() override;
  void NeverReplace(const std::string& path) override;
  WriteResult WriteFile(const std::string& fileName, const uint8_t* data, size_t length,
                        std::string* reason) override;

 private:
  struct State;  // the platform's handles on the output directories
  std::unique_ptr<State> state;
};

// Made once at the start of the process: what the host needs so that every
// failure is reported rather than fatal.
void PrepareProcess();
// The command line's arguments as the program reads them: as the host gives
// them on POSIX; on Windows from the wide command line, in UTF-8, so that a
// path in any script opens.
std::vector<std::string> CommandLineArguments(int argc, char* argv[]);

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_HOST_BACKEND_H_
