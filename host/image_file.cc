#include "host/image_file.h"

#include <algorithm>
#include <cerrno>

#include "host/host_file.h"

namespace d88 {

ImageFile::~ImageFile() {
  std::fclose(file);
  if (spool != nullptr) std::fclose(spool);
}

size_t ImageFile::ReadAt(uint64_t offset, uint8_t* dest, size_t count) {
  if (spool != nullptr) {
    CopyStreamUpTo(offset + count);
    // Bytes the stream failed to give are an error every time they are
    // asked for, as on a file; so are bytes past the limit.
    if (offset + count > copied) {
      if (streamError != 0) NoteError(streamError);
      if (passedLimit) NoteError(EFBIG);
    }
  }
  std::FILE* from = spool != nullptr ? spool : file;
  if (!hostfile::SeekTo(from, offset)) {
    NoteError(errno);
    return 0;
  }
  const size_t got = std::fread(dest, 1, count, from);
  if (got < count && std::ferror(from)) {
    NoteError(errno != 0 ? errno : EIO);
    std::clearerr(from);
  }
  return got;
}

std::optional<uint64_t> ImageFile::EndBefore(uint64_t offset) {
  std::optional<uint64_t> length;
  if (spool == nullptr) {
    length = hostfile::LengthOf(file);
  } else {
    CopyStreamUpTo(offset);
    // A stream that failed or passed the limit has no known end.
    if (streamEnded && streamError == 0 && !passedLimit) length = copied;
  }
  if (length && *length < offset) return length;
  return std::nullopt;
}

void ImageFile::CopyStreamUpTo(uint64_t end) {
  uint8_t buffer[64 * 1024];
  while (copied < end && !streamEnded) {
    if (copied >= kStreamLimit) {
      // A stream of exactly the limit has ended; one byte more has not.
      const int next = std::fgetc(file);
      if (next != EOF) passedLimit = true;
      if (next == EOF && std::ferror(file)) streamError = errno != 0 ? errno : EIO;
      streamEnded = true;
      break;
    }
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(sizeof buffer, kStreamLimit - copied));
    const size_t got = std::fread(buffer, 1, want, file);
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

namespace {

// The image read from `file`, null or open.
std::unique_ptr<ImageFile> ImageFrom(std::FILE* file) {
  if (file == nullptr) return nullptr;
  std::FILE* spool = nullptr;
  if (hostfile::SeekTo(file, 0)) {
    // Unbuffered: the reader asks for whole blocks, and after a failed block
    // for pieces of 512 bytes, which must reach the host as asked, not as a
    // buffer's worth around them.
    std::setvbuf(file, nullptr, _IONBF, 0);
  } else {
    spool = hostfile::OpenScratchFile();
    if (spool == nullptr) {
      std::fclose(file);
      return nullptr;
    }
  }
  return std::make_unique<ImageFile>(file, spool);
}

}  // namespace

std::unique_ptr<ImageFile> OpenImageFile(const char* path) {
  return ImageFrom(hostfile::OpenForReading(path));
}

std::unique_ptr<ImageFile> OpenStandardInputImage() {
  return ImageFrom(hostfile::OpenStandardInput());
}

}  // namespace d88
