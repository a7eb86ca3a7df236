// The members of an archive (zip, lzh, 7z, rar, cab, tar, each maybe
// compressed) or of one compressed file (gzip, bzip2, xz), read once, in
// order. Built on libarchive (archive_reader_libarchive.cc), which is loaded
// only when an archive is met, so that a run on a plain image loads nothing
// more; or, in a build without it (-DD88_ARCHIVES=OFF, Windows),
// archive_reader_none.cc, which reads no archive and says so.
#ifndef D88EXTRACT_HOST_ARCHIVE_READER_H_
#define D88EXTRACT_HOST_ARCHIVE_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "image/image_source.h"

namespace d88 {

// Whether this build reads archives at all.
bool ArchivesSupported();

struct ArchiveMember {
  enum class Kind { kFile, kDirectory, kLink, kOther };
  // The member's path as the archive stores it, byte for byte: Shift-JIS in
  // many old zip and lzh archives, never converted. A compressed file's one
  // member has an empty path.
  std::string path;
  Kind kind = Kind::kFile;
};

class ArchiveReader {
 public:
  virtual ~ArchiveReader() = default;

  enum class Step {
    kMember,   // `member` is the next one
    kEnd,      // the archive ended where it should
    kDamaged,  // the archive cannot be read further; `why` says what failed
  };
  virtual Step Next(ArchiveMember* member, std::string* why) = 0;

  enum class Read {
    kRead,      // every byte went to the sink
    kTooLarge,  // the member holds more than `limit` bytes: reading stopped there
    kStopped,   // the sink refused a piece
    kDamaged,   // the bytes could not all be read; `why` says what failed
  };
  // Hands the current member's bytes, in order, to `sink`, which returns
  // false to stop. A member is read at most once.
  virtual Read ReadMember(const std::function<bool(const uint8_t*, size_t)>& sink, uint64_t limit,
                          std::string* why) = 0;
};

// How OpenArchiveReader takes its input.
enum class ArchiveInput {
  kArchive,         // an archive of many members (each maybe compressed as a whole)
  kCompressedFile,  // one compressed file (X.d88.gz): one member, its bytes
};

// Reads `input` (from its first byte, once and in order; it must outlive the
// reader). Null, with `why`, when it cannot be read as `as` asks: a build
// without archives, libarchive missing on the host, or bytes no format
// takes.
std::unique_ptr<ArchiveReader> OpenArchiveReader(ImageSource& input, ArchiveInput as,
                                                 std::string* why);

}  // namespace d88

#endif  // D88EXTRACT_HOST_ARCHIVE_READER_H_
