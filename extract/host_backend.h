// The seam between the extraction and where its output goes: the host's own
// file system (one backend per platform, in host/), or memory (tests,
// fuzzing, the browser).
#ifndef D88EXTRACT_EXTRACT_HOST_BACKEND_H_
#define D88EXTRACT_EXTRACT_HOST_BACKEND_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace d88 {

class HostBackend {
 public:
  virtual ~HostBackend() = default;

  // The file name under which a directory entry's name (the disk's bytes) is
  // written on this host, in the bytes that messages print.
  virtual std::string FileName(const std::string& name) const = 0;
  // What the host takes a file name (as FileName gave it) for: two names
  // with the same key are one file there (on Windows, names that differ in
  // case only).
  virtual std::string NameKey(const std::string& fileName) const = 0;

  enum class DirectoryResult { kEntered, kCannotCreate, kCannotEnter };
  // Creates the directory `name` below the base directory unless it is there
  // (a link to a directory is used too) and sends the files that follow into
  // it. On failure `reason` says why, and files go to the base directory.
  virtual DirectoryResult EnterDirectory(const std::string& name, std::string* reason) = 0;
  virtual void LeaveDirectory() = 0;

  enum class WriteMode {
    kReplace,  // a file already at the name gives way to a whole new copy
    kKeep,     // whatever stands at the name stays: the file is written only where nothing does
  };
  enum class WriteResult {
    kWritten,
    kKept,        // kKeep: something stands at the name, and it was left as it was
    kIsTheImage,  // the name leads to the image being read
    kNameTaken,   // the name is another file's: a Windows 8.3 alias, or on a file system
                  // that takes two names for one, a file this run wrote under another name
    kFailed,
  };
  struct WriteDetail {
    std::string reason;   // kFailed: why
    std::string metName;  // kNameTaken: the name this run wrote that the name met, if known
    // A file of this run's that stays because it could not be removed: a
    // temporary, or the new file itself cut short (`fileName`); and why.
    std::string leftover;
    std::string leftoverReason;
  };
  // Writes the file `fileName` (as FileName gave it) in the current
  // directory. A new file is created exclusively. With kReplace, whatever
  // else stands at the name (a file, a link itself, never its target) is
  // replaced only by a whole new copy, and stays as it was when none can be
  // written; with kKeep it always stays. The image and a directory are never
  // replaced. A new file that cannot be written completely is removed again,
  // and only while its name still leads to it.
  virtual WriteResult WriteFile(const std::string& fileName, const uint8_t* data, size_t length,
                                WriteMode mode, WriteDetail* detail) = 0;

  // WriteFile with kReplace, for callers that only need to know why it failed.
  WriteResult WriteFile(const std::string& fileName, const uint8_t* data, size_t length,
                        std::string* reason) {
    WriteDetail detail;
    const WriteResult result = WriteFile(fileName, data, length, WriteMode::kReplace, &detail);
    *reason = detail.reason;
    return result;
  }
};

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_HOST_BACKEND_H_
