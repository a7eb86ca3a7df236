#include "host/image_file.h"

#include <cerrno>
#include <cstdio>

#include "host/host_file.h"

namespace d88 {

namespace {

// An image file read in place, or a stream that cannot seek, copied as it is
// read. Only the bytes that reads reach are ever copied: the index of disks
// reads header after header to the end of a well-formed image, but a stream
// that never ends (or whose disk sizes lead nowhere) is read no further than
// the headers point. The copy goes to an unlinked temporary file rather than
// to memory, so memory stays a few megabytes however large the image is.
class FileSource final : public ImageSource {
 public:
  FileSource(std::FILE* file, std::FILE* spool) : file(file), spool(spool) {}
  ~FileSource() override {
    std::fclose(file);
    if (spool != nullptr) std::fclose(spool);
  }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  size_t ReadAt(uint64_t offset, uint8_t* dest, size_t count) override {
    if (spool != nullptr) {
      CopyStreamUpTo(offset + count);
      // Bytes the stream failed to give are an error every time they are
      // asked for, as on a file.
      if (streamError != 0 && offset + count > copied) NoteError(streamError);
    }
    std::FILE* from = spool != nullptr ? spool : file;
    if (!hostfile::SeekTo(from, offset)) {
      NoteError(errno);
      return 0;
    }
    const size_t got = std::fread(dest, 1, count, from);
    if (got < count && std::ferror(from)) {
      NoteError(errno);
      std::clearerr(from);
    }
    return got;
  }

 private:
  // Appends the stream to the spool until it holds `end` bytes or the stream
  // has ended. A stream that failed is not asked again.
  void CopyStreamUpTo(uint64_t end) {
    uint8_t buffer[64 * 1024];
    while (copied < end && !streamEnded) {
      const size_t got = std::fread(buffer, 1, sizeof buffer, file);
      if (got == 0) {
        if (std::ferror(file)) streamError = errno != 0 ? errno : EIO;
        streamEnded = true;
      } else if (!hostfile::SeekTo(spool, copied) || std::fwrite(buffer, 1, got, spool) != got) {
        streamError = errno != 0 ? errno : EIO;
        streamEnded = true;
      } else {
        copied += got;
      }
    }
  }

  std::FILE* file;
  std::FILE* spool;  // null for a file that can seek
  uint64_t copied = 0;
  bool streamEnded = false;
  int streamError = 0;
};

}  // namespace

std::unique_ptr<ImageSource> OpenImageFile(const char* path) {
  std::FILE* file = hostfile::OpenForReading(path);
  if (file == nullptr) return nullptr;
  std::FILE* spool = nullptr;
  if (!hostfile::SeekTo(file, 0)) {
    spool = hostfile::OpenScratchFile();
    if (spool == nullptr) {
      std::fclose(file);
      return nullptr;
    }
  }
  return std::make_unique<FileSource>(file, spool);
}

}  // namespace d88
