// A run over the images inside an archive: every member whose name ends in
// .d88 or .d77 (any case; also compressed, X.d88.gz, and inside one archive
// held in the archive, a .zip in a .zip) is extracted as an image of its
// own, in the archive's order, into a folder named after the archive and the
// member's path:
//
//   collection.zip holding GAME/DISK A.D88  ->  collection/GAME/DISK A/000/...
//
// A member's path is hostile input: it is cut into folders at '/', and at a
// '\' that is a character of its own (MemberPathComponents), its empty and "."
// components dropped (an absolute path is taken from below the archive's
// folder), and each component made a file name by the host's rules for
// entries (name_policy.h: ".." becomes "__"), with a note when that changes
// it. So no folder is ever made outside the archive's folder, and links in
// the archive are never followed nor made.
//
// Nor does an image's folder ever meet another image's of the run: no
// image's files go into a folder that holds another image (its folder, or
// a disk folder 000, 001, ... in it), and no image's folder is made inside
// one. Folders are told apart as the file system tells them, since it may
// take two names for one (GAME and game on FAT); a part of the path that
// meets one is made as NAME~2 (~3, ...), with a note. Folders that images
// only pass through (GAME of GAME/DISK A.D88 and GAME/DISK B.D88) are
// shared.
#ifndef D88EXTRACT_HOST_ARCHIVE_RUN_H_
#define D88EXTRACT_HOST_ARCHIVE_RUN_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "extract/host_backend.h"
#include "extract/host_output.h"
#include "extract/text_display.h"
#include "host/archive_reader.h"
#include "image/image_source.h"

namespace d88 {

// An image member is refused past this many bytes, nothing of it written:
// a zip bomb (a run of one byte deflates about 1000:1, and so does a blank
// formatted disk, so no ratio tells them apart) never fills memory or the
// disk. 256 MiB is the most read from a stream: 64 disks of the largest
// real media with room to spare.
inline constexpr uint64_t kArchiveMemberLimit = uint64_t{256} << 20;
// And an archive is read no further once its members read reach this
// many bytes in all: 16 such images.
inline constexpr uint64_t kArchiveTotalLimit = uint64_t{4} << 30;
// Folders made from a member's path, at most: deeper paths are refused,
// since their paths pass what a host can open (names of thousands of
// levels).
inline constexpr size_t kArchiveMaxFolderDepth = 32;

struct ArchiveRun {
  std::string shownName;  // the archive as typed, for the report and messages
  std::string folder;     // the archive's own folder, the first component of every image's
                          // (empty: none, for a compressed image given alone)
  bool makeDirs = true;   // each image's disks into 000, 001, ... of its folder
  bool list = false;      // -l: nothing is made; skipped members are listed
  // Set for a compressed file that holds no archive, to what the file is
  // ("a gzip file"): its one member is the image, whatever it is named, and
  // bytes that are no D88 image either end the run with status 1.
  const char* oneImageKind = nullptr;

  // The host's name for a folder component (the member path's bytes).
  std::function<std::string(const std::string& name)> folderName;
  // Makes the folder `components` (already host names) below the output
  // directory and returns the output that writes into it, with `shownFolder`
  // set to the folder as messages name it; null with `reason` when it cannot
  // be made.
  std::function<std::unique_ptr<HostBackend>(const std::vector<std::string>& components,
                                             std::string* shownFolder, std::string* reason)>
      openFolder;
  // The folder `components` below the output directory, made first when
  // `make` is set (never when listing), as the file system tells it apart
  // from others: `identity` is empty when no folder stands there. False,
  // with `reason`, when it cannot be made; `shownFolder` as for openFolder.
  std::function<bool(const std::vector<std::string>& components, bool make, std::string* identity,
                     std::string* shownFolder, std::string* reason)>
      folderIdentity;
  // Sets each image's output as the command asks (-k), once it is made.
  std::function<void(HostOutput& output)> configure;

  std::FILE* reportStream = stdout;
  std::FILE* messageStream = stderr;
  TextDisplay* reportDisplay = nullptr;
  TextDisplay* messageDisplay = nullptr;
};

// The parts of a member's path, each a folder's name but the last. A '/'
// separates them, and so does a '\' that is a character of its own, as zip
// tools on Windows meant it: every one in a name that is UTF-8 (valid UTF-8
// with a byte past ASCII), and in any other name, read as Shift-JIS, one
// that is not the second byte of a double-byte character (0x83 0x5C is
// one character, not a folder). Empty and "." parts mean nothing, so "/abs"
// and "./x" are taken from below the archive's folder.
std::vector<std::string> MemberPathComponents(const std::string& path);

// A member's name, or a folder made of one, as `display` shows it: decoded
// as UTF-8 when it is UTF-8 (zip tools on Linux and macOS store UTF-8 names
// without saying so; libarchive gives 7z and flagged zip names in UTF-8),
// otherwise as Shift-JIS, as disk names are. Without a display (a file or a
// pipe), the bytes as they are.
std::string MemberNameText(TextDisplay* display, const std::string& name);

// The archive's folder name for the archive at `path` (as typed): its file
// name without the extension (".tar.gz" and the like count as one);
// "stdin" for standard input, "-".
std::string ArchiveFolderName(const std::string& path);

// For a compressed image given alone ("GAME.d88.gz", any case), the
// image's name within it ("GAME.d88"); empty for any other name.
std::string CompressedImageName(const std::string& path);
// `reader` of one compressed file (ArchiveInput::kCompressedFile) as an
// archive of one member called `name`, so that the image goes to the folder
// of that name (with ArchiveRun::folder empty): GAME.d88.gz to GAME/000.
std::unique_ptr<ArchiveReader> OneMemberNamed(std::unique_ptr<ArchiveReader> reader,
                                              const std::string& name);

// Extracts every image in `reader`'s archive as `run` says and returns the
// exit status: the worst of the images' (0, 2) and of reading the archive (2
// when it is damaged: what could be read is extracted); 1 when it holds no
// image at all.
int ExtractArchive(ArchiveReader& reader, const ArchiveRun& run);

}  // namespace d88

#endif  // D88EXTRACT_HOST_ARCHIVE_RUN_H_
