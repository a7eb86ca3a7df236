// The one module that writes to the host file system.
//
// Everything the extractor creates, the numbered disk directories and every
// output file, is created here, and the rules that keep a damaged or hostile
// image from hurting the user's file system live here too:
//  - a name from a disk's directory becomes one file name inside the output
//    directory, never a path nor a name the host takes for something else
//    (name_policy.h), and an empty name is not written;
//  - whatever already stands at an output name (a file, a symbolic link, a
//    FIFO) is removed and a new file is created in its place, so nothing is
//    ever written through a link; the image being read is never replaced,
//    under whatever name or link it stands there;
//  - a file that cannot be written completely is removed again;
//  - every disk starts from the same base directory.
// Each refusal is a failure of the run's Diagnostics, which turns into exit
// status 2. The calls on the host itself are the backend's (host_backend.h):
// the platform's file system (host/), or memory.
#ifndef D88EXTRACT_EXTRACT_HOST_OUTPUT_H_
#define D88EXTRACT_EXTRACT_HOST_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "extract/diagnostics.h"
#include "extract/host_backend.h"
#include "extract/printf_check.h"

namespace d88 {

class HostOutput {
 public:
  // Output goes to `backend`; messages and failures to `diagnostics`.
  HostOutput(Diagnostics& diagnostics, std::unique_ptr<HostBackend> backend)
      : diagnostics(diagnostics), backend(std::move(backend)) {}

  // Creates the directory `name` below the base directory unless it exists
  // (an existing one, or a link to one, is used again) and sends the files
  // that follow there. False, with a message, when it cannot be created or
  // entered.
  bool EnterDiskDirectory(const char* name);
  // Sends the files that follow to the base directory itself.
  void UseBaseDirectory();

  // The name under which a directory entry's name is written, as messages
  // show it.
  std::string FileName(const char* name) const { return backend->FileName(name); }

  // Writes `length` bytes of `data` as the file `name`. `entryIndex` is the
  // directory entry the name comes from, for messages (-1 for the fixed
  // system areas). False, with a message, when nothing was written.
  bool WriteFile(const char* name, int entryIndex, const uint8_t* data, size_t length);

  // A note about file `name` (as FileName gave it) in the current
  // directory.
  void NoteAboutFile(const std::string& name, const char* format, ...) D88_PRINTF_CHECK(3, 4);

 private:
  // The current output directory as messages name it: "000" or ".".
  const char* Location() const { return location.c_str(); }

  Diagnostics& diagnostics;
  std::unique_ptr<HostBackend> backend;
  std::string location = ".";
};

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_HOST_OUTPUT_H_
