#include "host/archive_kind.h"

#include <cstring>

#include "image/d88_layout.h"

namespace d88 {

namespace {

bool BeginsWith(const uint8_t* head, size_t length, const char* signature, size_t size) {
  return length >= size && std::memcmp(head, signature, size) == 0;
}

// LHA's header: its size and checksum, then the method, "-lh5-", "-lzs-"
// and the like, in bytes 2 to 6.
bool IsLzhMethod(const uint8_t* head, size_t length) {
  if (length < 7) return false;
  const uint8_t letter = head[5];
  const bool methodLetter = (letter >= '0' && letter <= '9') || (letter >= 'a' && letter <= 'z');
  return head[2] == '-' && head[3] == 'l' && (head[4] == 'h' || head[4] == 'z') && methodLetter &&
         head[6] == '-';
}

// A table of 160 tracks, the shortest that D88 writers make, ends here: the
// first track of a real image starts no earlier.
constexpr uint32_t kShortestTableEnd = layout::kTrackTableOffset + 160 * 4;

// No disk of real media comes near this: the largest, 1.44 MB disks, make
// disks of about 1.5 MB, and a stream is read no further than this. A
// larger size field is judged by the track table alone, so that a stream
// is never read that far only to tell what it is.
constexpr uint32_t kLargestDisk = uint32_t{256} << 20;

}  // namespace

ArchiveKind SignatureKind(const uint8_t* head, size_t length) {
  struct Signature {
    const char* bytes;
    size_t size;
    ArchiveKind kind;
  };
  static const Signature kSignatures[] = {
      {"PK\x03\x04", 4, ArchiveKind::kZip},  // a member's local header
      {"PK\x05\x06", 4, ArchiveKind::kZip},  // the end record of an empty archive
      {"PK\x07\x08", 4, ArchiveKind::kZip},  // the first part of a split archive
      {"7z\xBC\xAF\x27\x1C", 6, ArchiveKind::k7z},
      {"Rar!\x1A\x07", 6, ArchiveKind::kRar},  // RAR 4 and RAR 5
      {"MSCF\0\0\0\0", 8, ArchiveKind::kCab},  // its first reserved field is zero
      {"\x1F\x8B", 2, ArchiveKind::kGzip},
      {"\xFD\x37\x7A\x58\x5A\x00", 6, ArchiveKind::kXz},
      {"\x28\xB5\x2F\xFD", 4, ArchiveKind::kZstd},
  };
  for (const Signature& signature : kSignatures) {
    if (BeginsWith(head, length, signature.bytes, signature.size)) return signature.kind;
  }
  // "BZh" and the block size, 1 to 9 hundred kilobytes.
  if (length >= 4 && std::memcmp(head, "BZh", 3) == 0 && head[3] >= '1' && head[3] <= '9') {
    return ArchiveKind::kBzip2;
  }
  if (IsLzhMethod(head, length)) return ArchiveKind::kLzh;
  // POSIX's "ustar\0" and GNU's "ustar  \0" at byte 257 of the first header.
  if (length >= 262 && std::memcmp(head + 257, "ustar", 5) == 0) return ArchiveKind::kTar;
  return ArchiveKind::kNone;
}

bool CouldBeD88Header(const uint8_t* head, size_t length, uint64_t fileLength) {
  // A file without a whole header is no image: the reader refuses it too.
  if (fileLength < layout::kDiskHeaderSize) return false;
  // Too little was read to judge: it is left to the reader.
  if (length < layout::kDiskHeaderSize) return true;
  const uint32_t diskSize = ReadLe32(head + layout::kDiskSizeOffset);
  if (diskSize < layout::kDiskHeaderSize) return false;
  if (diskSize <= fileLength && diskSize <= kLargestDisk) return true;
  // An image cut short, as a download that broke off: the size field points
  // past the end (or past any real disk), but writers lay out the track
  // table in order, each track
  // absent (0) or after the table and after the tracks before it. (Offsets
  // past the disk's size occur in real images, so they are allowed.) The
  // table ends where the first track begins: the last four entries of a
  // 164-track table are the first record of a 160-track image's first track.
  uint32_t previous = kShortestTableEnd;
  uint32_t firstTrack = 0;
  for (int track = 0; track < layout::kTrackCount; ++track) {
    const size_t at = layout::kTrackTableOffset + 4 * static_cast<size_t>(track);
    if (firstTrack != 0 && at >= firstTrack) break;
    const uint32_t offset = ReadLe32(head + at);
    if (offset == 0) continue;
    if (offset < previous) return false;
    if (firstTrack == 0) firstTrack = offset;
    previous = offset;
  }
  return true;
}

ArchiveKind ArchiveKindOf(const uint8_t* head, size_t length, uint64_t fileLength) {
  const ArchiveKind kind = SignatureKind(head, length);
  if (kind == ArchiveKind::kNone || CouldBeD88Header(head, length, fileLength)) {
    return ArchiveKind::kNone;
  }
  return kind;
}

ArchiveKind ArchiveKindOfSource(ImageSource& source) {
  uint8_t head[layout::kDiskHeaderSize];
  const size_t length = source.ReadAt(0, head, sizeof head);
  if (source.TakeError() != 0) return ArchiveKind::kNone;
  if (SignatureKind(head, length) == ArchiveKind::kNone) return ArchiveKind::kNone;
  // Fewer bytes than asked for, without an error: the file ends there.
  uint64_t fileLength = length;
  if (length == sizeof head) {
    // Whether the first disk fits is all that matters, so a stream is read
    // no further than the size field points, and not at all past the
    // largest disk, where the length does not count.
    const uint32_t diskSize = ReadLe32(head + layout::kDiskSizeOffset);
    if (diskSize <= kLargestDisk) fileLength = source.EndBefore(diskSize).value_or(UINT64_MAX);
  }
  return ArchiveKindOf(head, length, fileLength);
}

const char* ArchiveKindWords(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::kZip:
      return "a zip archive";
    case ArchiveKind::kLzh:
      return "an lzh archive";
    case ArchiveKind::k7z:
      return "a 7z archive";
    case ArchiveKind::kRar:
      return "a rar archive";
    case ArchiveKind::kCab:
      return "a cab archive";
    case ArchiveKind::kTar:
      return "a tar archive";
    case ArchiveKind::kGzip:
      return "a gzip file";
    case ArchiveKind::kBzip2:
      return "a bzip2 file";
    case ArchiveKind::kXz:
      return "an xz file";
    case ArchiveKind::kZstd:
      return "a zstd file";
    case ArchiveKind::kNone:
      break;
  }
  return "not an archive";
}

}  // namespace d88
