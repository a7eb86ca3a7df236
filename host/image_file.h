// The image as the host holds it: a file, or a stream that cannot seek.
#ifndef D88EXTRACT_HOST_IMAGE_FILE_H_
#define D88EXTRACT_HOST_IMAGE_FILE_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "image/image_source.h"

namespace d88 {

// An image file read in place, or a stream that cannot seek (a pipe, a FIFO,
// a process substitution), copied as it is read into an unlinked temporary
// file, so that it can be read out of order exactly as a file.
//
// Only the bytes that reads reach are ever copied: the index of disks reads
// header after header to the end of a well-formed image, but a stream that
// never ends (or whose disk sizes lead nowhere) is read no further than the
// headers point, and never past kStreamLimit: 64 disks of the largest real
// media (1.44 MB 2HD disks, about 1.5 MB as D88 images) with room to spare.
// Bytes past the limit cannot be read. The copy goes to a file rather than
// to memory, so memory stays a few megabytes however large the image is.
class ImageFile final : public ImageSource {
 public:
  static constexpr uint64_t kStreamLimit = uint64_t{256} << 20;

  ImageFile(std::FILE* file, std::FILE* spool) : file(file), spool(spool) {}
  ~ImageFile() override;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  size_t ReadAt(uint64_t offset, uint8_t* dest, size_t count) override;
  std::optional<uint64_t> EndBefore(uint64_t offset) override;

  // Whether the image is a stream that went on past kStreamLimit.
  bool PassedStreamLimit() const { return passedLimit; }

 private:
  // Appends the stream to the spool until it holds `end` bytes, the stream
  // has ended, or the limit is reached. A stream that failed is not asked
  // again.
  void CopyStreamUpTo(uint64_t end);

  std::FILE* file;
  std::FILE* spool;  // null for a file that can seek
  uint64_t copied = 0;
  bool streamEnded = false;
  bool passedLimit = false;
  int streamError = 0;
};

// Opens the image at `path` (UTF-8 on Windows) for reading. Null when the
// path cannot be opened, or a stream's temporary file cannot be made.
std::unique_ptr<ImageFile> OpenImageFile(const char* path);
// The same for the image on standard input ("-" on the command line).
std::unique_ptr<ImageFile> OpenStandardInputImage();

}  // namespace d88

#endif  // D88EXTRACT_HOST_IMAGE_FILE_H_
