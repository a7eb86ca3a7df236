// The build without libarchive (Windows, or -DD88_ARCHIVES=OFF): no archive
// is read, and one given is named for what it is, so that a zip is not read
// as a disk image cut short.
#include <string>

#include "host/archive_kind.h"
#include "host/archive_reader.h"

namespace d88 {

bool ArchivesSupported() { return false; }

std::unique_ptr<ArchiveReader> OpenArchiveReader(ImageSource& input, ArchiveInput /*as*/,
                                                 std::string* why) {
  // The browser's page reads the same archives, on any system.
  *why = std::string(ArchiveKindWords(ArchiveKindOfSource(input))) +
         ": unpack it first, or open it with the page";
  return nullptr;
}

}  // namespace d88
