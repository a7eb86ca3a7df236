// Where the reader's bytes come from: bytes already in memory (tests,
// fuzzing, the browser), or an image file or stream on the host
// (host/image_file.h).
#ifndef D88EXTRACT_IMAGE_IMAGE_SOURCE_H_
#define D88EXTRACT_IMAGE_IMAGE_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace d88 {

class ImageSource {
 public:
  virtual ~ImageSource() = default;
  // Copies up to `count` bytes from absolute `offset` into `dest` and returns
  // how many there were: fewer at the end of the image, and fewer when the
  // host could not read them (see TakeError).
  virtual size_t ReadAt(uint64_t offset, uint8_t* dest, size_t count) = 0;
  // The image's length when it ends before `offset`, or nothing when it
  // reaches that far. A stream is read that far to know.
  virtual std::optional<uint64_t> EndBefore(uint64_t offset) = 0;
  // The host's error number for the first read that failed since the last
  // call, or 0 when every read since then succeeded or merely met the end.
  int TakeError() {
    const int taken = error;
    error = 0;
    return taken;
  }

 protected:
  void NoteError(int number) {
    if (error == 0) error = number;
  }

 private:
  int error = 0;
};

// An image held in memory.
class MemorySource final : public ImageSource {
 public:
  explicit MemorySource(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}
  size_t ReadAt(uint64_t offset, uint8_t* dest, size_t count) override;
  std::optional<uint64_t> EndBefore(uint64_t offset) override {
    if (offset <= bytes.size()) return std::nullopt;
    return bytes.size();
  }

 private:
  std::vector<uint8_t> bytes;
};

}  // namespace d88

#endif  // D88EXTRACT_IMAGE_IMAGE_SOURCE_H_
