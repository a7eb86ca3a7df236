// Fuzz target: an image and a choice of its byte ranges that cannot be read
// (read_error_input.h), as on a disk with bad sectors. The image is
// extracted into memory three times: with every read good; with the chosen
// reads failing into an empty output; and with them failing over the good
// run's files, as when a damaged copy of an image is extracted again where
// a good copy was. A read error must never cost a good file silently:
//  - a file the failing run writes is the good run's file, byte for byte,
//    or a message names it;
//  - over the good run's files, none is replaced by other bytes, or gone,
//    without a message naming it, and no file appears that the good run did
//    not write without one;
//  - except: where the disk lists a name twice and the later entry cannot
//    be read, or lies where the directory could not be read at all, the
//    earlier entry's file stays at the name, whole, as the good run wrote
//    it before the later one replaced it. Those bytes are the disk's own
//    under that name, and the message on the directory says its later
//    entries are not written;
//  - a run whose reads all succeeded is the good run (over the good run's
//    files, bar the messages: a file of an image cut short keeps the copy
//    already there, and says so), and a run with exit status 0 wrote
//    exactly the good run's files and report.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "failing_source.h"
#include "read_error_input.h"

namespace {

using d88test::MemoryRun;

[[noreturn]] void Fail(const char* run, const char* what, const std::string& path,
                       const MemoryRun& failing) {
  std::fprintf(stderr, "read_error_fuzzer: %s: %s: %s\nits messages:\n%s", run, what, path.c_str(),
               failing.messages.c_str());
  std::abort();
}

// Whether the good run wrote `bytes` at `path` before a later entry of the
// same name replaced them.
bool GoodRunReplaced(const MemoryRun& good, const std::string& path,
                     const std::vector<uint8_t>& bytes) {
  const auto versions = good.replaced.find(path);
  if (versions == good.replaced.end()) return false;
  for (const std::vector<uint8_t>& version : versions->second) {
    if (version == bytes) return true;
  }
  return false;
}

void CheckRun(const char* run, const MemoryRun& good, const MemoryRun& failing, bool overGood) {
  if (failing.status != 0 && failing.status != 1 && failing.status != 2) {
    Fail(run, "an exit status other than 0, 1 or 2", std::to_string(failing.status), failing);
  }
  if (failing.failedReads == 0 || failing.status == 0) {
    if (failing.status != good.status) Fail(run, "another exit status", "", failing);
    if (failing.report != good.report) Fail(run, "another report", "", failing);
    if (failing.files != good.files) Fail(run, "other files", "", failing);
  }
  if (failing.failedReads == 0 && !overGood && failing.messages != good.messages) {
    Fail(run, "other messages with every read good", "", failing);
  }
  for (const auto& [path, bytes] : failing.files) {
    const auto goodFile = good.files.find(path);
    if (goodFile == good.files.end()) {
      if (!d88test::MessagesName(failing.messages, path)) {
        Fail(run, "a file the good run did not write, and no message names it", path, failing);
      }
    } else if (goodFile->second != bytes && !GoodRunReplaced(good, path, bytes) &&
               !d88test::MessagesName(failing.messages, path)) {
      Fail(run,
           overGood ? "a good file replaced by other bytes, and no message names it"
                    : "a file unlike the good run's, and no message names it",
           path, failing);
    }
  }
  if (overGood) {
    for (const auto& [path, bytes] : good.files) {
      if (failing.files.count(path) == 0 && !d88test::MessagesName(failing.messages, path)) {
        Fail(run, "a good file gone, and no message names it", path, failing);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const d88test::ReadErrorInput input = d88test::DecodeReadErrorInput(data, size);
  const MemoryRun good =
      d88test::ExtractInMemory(input.image, input.imageSize, {}, input.shape, input.makeDirs);
  if (good.failedReads != 0) std::abort();  // memory is always readable
  const MemoryRun fresh = d88test::ExtractInMemory(input.image, input.imageSize, input.unreadable,
                                                   input.shape, input.makeDirs);
  CheckRun("into an empty output", good, fresh, false);
  const MemoryRun over = d88test::ExtractInMemory(input.image, input.imageSize, input.unreadable,
                                                  input.shape, input.makeDirs, &good);
  CheckRun("over the good run's files", good, over, true);
  return 0;
}
