// Read errors in process: an image in memory some of whose byte ranges
// cannot be read, as on a disk with bad sectors, and a whole extraction of
// such an image into memory, over an earlier one's files if need be. The
// tests of read errors and the read-error fuzz target compare such runs
// with a run that read everything.
#ifndef D88EXTRACT_TESTS_FAILING_SOURCE_H_
#define D88EXTRACT_TESTS_FAILING_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "image/image_source.h"

namespace d88test {

// `length` bytes from absolute `offset` in the image.
struct ByteRange {
  uint64_t offset = 0;
  uint64_t length = 0;
};

enum class FailureShape {
  // A read that touches a bad range fails entirely and returns nothing.
  kWhole,
  // A read returns the bytes before the first bad range it meets, then
  // fails; a read that starts inside a bad range returns nothing.
  kPartial,
};

// The `size` bytes at `data`, which must outlive the source (a run reads
// the same image thousands of times, and is not slowed by copying it),
// except the `unreadable` ranges: a read that meets one fails with EIO and
// adds one to `*failedReads` (when given), which outlives the source too,
// since the reader owns the source and may drop it.
class FailingRangesSource final : public d88::ImageSource {
 public:
  FailingRangesSource(const uint8_t* data, size_t size, std::vector<ByteRange> unreadable,
                      FailureShape shape, uint64_t* failedReads = nullptr)
      : data(data),
        size(size),
        unreadable(std::move(unreadable)),
        shape(shape),
        failedReads(failedReads) {}

  size_t ReadAt(uint64_t offset, uint8_t* dest, size_t count) override;
  std::optional<uint64_t> EndBefore(uint64_t offset) override {
    if (offset <= size) return std::nullopt;
    return size;
  }

 private:
  const uint8_t* data;
  size_t size;
  std::vector<ByteRange> unreadable;
  FailureShape shape;
  uint64_t* failedReads;
};

// What one extraction into memory left: its exit status (1 when the image
// could not be opened at all), its report and messages, and the output.
struct MemoryRun {
  int status = 0;
  std::string report;
  std::string messages;
  std::map<std::string, std::vector<uint8_t>> files;  // "000/NAME", or "NAME" with -d
  std::set<std::string> directories;
  // What this run wrote at a path and then replaced there (a later entry of
  // the same name), oldest first.
  std::map<std::string, std::vector<std::vector<uint8_t>>> replaced;
  // How many reads failed: none means the run was given the image exactly
  // as a good disk would have given it.
  uint64_t failedReads = 0;
};

// Extracts the image at `data` with the `unreadable` ranges failing, into
// numbered directories (`makeDirs`) or not, into memory that already holds
// the files and directories of `over` when it is given.
MemoryRun ExtractInMemory(const uint8_t* data, size_t size,
                          const std::vector<ByteRange>& unreadable, FailureShape shape,
                          bool makeDirs, const MemoryRun* over = nullptr);

// Whether one of the run's `messages` is about the file at `path` of the
// output ("000/NAME", or "NAME" in the base directory): it starts with the
// path and a colon, as every message about one file does, or it is about
// the file's directory and quotes the name as an entry's (`entry 4 "NAME"`)
// or as the name an entry was written under (`written as "NAME"`).
bool MessagesName(const std::string& messages, const std::string& path);

}  // namespace d88test

#endif  // D88EXTRACT_TESTS_FAILING_SOURCE_H_
