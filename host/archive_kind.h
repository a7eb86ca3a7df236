// Which archive or compressed file a file is, told from its first bytes:
// the command reads it as an archive, or, in a build without libarchive,
// names it, instead of reading a zip as a disk image cut short. Pure
// functions, so they are tested on every host.
//
// A D88 image begins with a 16-byte disk name that may hold any bytes,
// an archive's signature included, so a signature alone never makes a file
// an archive: its first 688 bytes must also be no D88 disk header.
#ifndef D88EXTRACT_HOST_ARCHIVE_KIND_H_
#define D88EXTRACT_HOST_ARCHIVE_KIND_H_

#include <cstddef>
#include <cstdint>

#include "image/image_source.h"

namespace d88 {

enum class ArchiveKind { kNone, kZip, kLzh, k7z, kRar, kCab, kTar, kGzip, kBzip2, kXz, kZstd };

// The archive whose signature `head` (a file's first `length` bytes) begins
// with, whatever follows it. Tar's lies at byte 257.
ArchiveKind SignatureKind(const uint8_t* head, size_t length);

// Whether `head`, the first `length` bytes of a file `fileLength` bytes long,
// can be the header of a D88 image's first disk: the file holds a whole
// header whose size field (bytes 0x1C to 0x1F, little-endian) is at least a
// header and either fits in the file (and in 256 MiB, far more than any
// real disk) or, for an image cut short, comes with a track table as D88
// writers lay it out (each offset absent or past the table, in ascending
// order). An archive's bytes there are names, lengths and compressed data,
// which make neither.
bool CouldBeD88Header(const uint8_t* head, size_t length, uint64_t fileLength);

// The archive a file is: its signature, when its header is no D88 disk's.
// kNone for anything the D88 reader is to read, every D88 image included.
ArchiveKind ArchiveKindOf(const uint8_t* head, size_t length, uint64_t fileLength);

// The same for the image `source` holds, read from its start: a file's
// length, or as much of a stream as tells whether the first disk fits. A
// source that cannot be read there is left to the D88 reader, whose
// messages say what failed; the error is taken from `source`, so the reader
// meets it afresh.
ArchiveKind ArchiveKindOfSource(ImageSource& source);

// The kind in words, after an article: "a zip archive", "an xz file".
// Archives hold many files; compressed files (gzip, bzip2, xz, zstd) hold
// one.
const char* ArchiveKindWords(ArchiveKind kind);

}  // namespace d88

#endif  // D88EXTRACT_HOST_ARCHIVE_KIND_H_
