// The build without libarchive (Windows, or -DD88_ARCHIVES=OFF): no archive
// is read, and one given is named for what it is (host/archive_kind.h), with
// what to do instead, so that a zip is never read as a disk image cut short.
#include <string>

#include "host/archive_kind.h"
#include "host/archive_reader.h"

namespace d88 {

bool ArchivesSupported() { return false; }

std::unique_ptr<ArchiveReader> OpenArchiveReader(ImageSource& input, ArchiveInput /*as*/,
                                                 std::string* why) {
  // The browser's page, d88extract.html, which the packages carry, opens
  // zip and gzip files itself; the other kinds need an unpacker.
  const ArchiveKind kind = ArchiveKindOfSource(input);
  *why = kind == ArchiveKind::kZip || kind == ArchiveKind::kGzip
             ? "unpack it first, or open it with the page (d88extract.html)"
             : "unpack it first";
  return nullptr;
}

}  // namespace d88
