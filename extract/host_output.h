// The one module that writes to the host file system.
//
// Everything the extractor creates, the numbered disk directories and every
// output file, is created here, and the rules that keep a damaged or hostile
// image from hurting the user's file system live here too:
//  - a name from a disk's directory becomes one file name inside the output
//    directory, never a path nor a name the host takes for something else
//    (name_policy.h), and an empty name is not written;
//  - whatever already stands at an output name (a file, a symbolic link, a
//    FIFO) is removed and a new file is created in its place, so nothing is
//    ever written through a link; the image being read is never replaced,
//    under whatever name or link it stands there;
//  - one that stands at the name is replaced only by a whole new copy, and
//    never by a copy some of whose bytes could not be read from the image:
//    that one is written only where nothing stands, and otherwise the file
//    there is kept and named;
//  - a new file that cannot be written completely is removed again, but
//    only while its name still leads to it, never another run's copy put
//    there meanwhile; a temporary or a file cut short that cannot be
//    removed is named;
//  - within one run and one directory, an entry replaces an earlier file
//    only when the two names are the same bytes on the disk: names that
//    meet only on the host (by its renaming rules, its case-insensitivity,
//    its second names for files) get the first free name NAME~2, NAME~3...
//    Where the host's rules are known (Windows) they are applied here;
//    elsewhere the backend finds out from the file system itself that a
//    name is taken by a file this run wrote under another name (FAT or
//    exFAT through FUSE, macOS's default file system);
//  - with -k, whatever stands at an output name before the run stays, and
//    only a file this run wrote gives way to a later one;
//  - a file this run wrote that a later entry of the same name replaces
//    (with -d, one disk's over another's) is named, both writers with it;
//  - every disk starts from the same base directory.
// A listing (-l) goes through the same rules with nothing written, and its
// messages say what an extraction would do.
// Each refusal is a failure of the run's Diagnostics, which turns into exit
// status 2. The calls on the host itself are the backend's (host_backend.h):
// the platform's file system (host/), or memory.
#ifndef D88EXTRACT_EXTRACT_HOST_OUTPUT_H_
#define D88EXTRACT_EXTRACT_HOST_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "extract/diagnostics.h"
#include "extract/host_backend.h"
#include "extract/printf_check.h"

namespace d88 {

class HostOutput {
 public:
  // Output goes to `backend`; messages and failures to `diagnostics`.
  HostOutput(Diagnostics& diagnostics, std::unique_ptr<HostBackend> backend)
      : diagnostics(diagnostics), backend(std::move(backend)) {}

  // How the command runs, set before the first disk. A listing writes
  // nothing: its messages say what would happen, and each fixed area an
  // extraction would save is noted.
  void SetListing(bool on) { listing = on; }
  bool Listing() const { return listing; }
  // -k: whatever stands at an output name before the run is kept.
  void SetKeepOldFiles(bool on) { keepOldFiles = on; }
  // Messages name output paths as the user finds them: below `directory`
  // as the user typed it (-C), or, when it is empty, below the current
  // directory as "000/F" and "./F".
  void SetShownBaseDirectory(const std::string& directory) { shownBase = directory; }
  // Whether each disk has a directory of its own (not -d), for ShownDisk.
  void SetDiskDirectories(bool on) { diskDirectories = on; }
  // Disk `index` as messages about the whole disk name it: "000" below the
  // current directory; below a shown base directory, its directory
  // ("out/000"), or with -d, where it has none, its number after the base
  // ("out: 000"), so that every message of a run names the same place.
  std::string ShownDisk(int index) const;
  // How a message about the whole image begins: "" below the current
  // directory, else its shown base directory and ": " ("out: "), which in a
  // run over an archive's images tells whose image it is.
  std::string ShownImage() const { return shownBase.empty() ? std::string() : shownBase + ": "; }

  // Creates the directory `name` below the base directory unless it exists
  // (an existing one, or a link to one, is used again) and sends the files
  // that follow there. False, with a message, when it cannot be created or
  // entered.
  bool EnterDiskDirectory(const char* name);
  // Sends the files that follow to the base directory itself.
  void UseBaseDirectory();
  // The files that follow are disk `index`'s, for messages.
  void BeginDisk(int index) { disk = index; }

  // Writes `length` bytes of `data` as the file `name` (the disk's bytes).
  // `entryIndex` is the directory entry the name comes from, for messages
  // (-1 for the fixed system areas). `lostBytes` says how many of them
  // could not be read from the image (zeros stand in for them). The file
  // name written, as messages show it; nothing, with a message, when
  // nothing was written.
  std::optional<std::string> WriteFile(const char* name, int entryIndex, const uint8_t* data,
                                       size_t length, uint64_t lostBytes = 0);

  // A note, or a failure of the run, about file `fileName` (as WriteFile
  // gave it) in the current directory.
  void NoteAboutFile(const std::string& fileName, const char* format, ...) D88_PRINTF_CHECK(3, 4);
  void FailureAboutFile(const std::string& fileName, const char* format, ...)
      D88_PRINTF_CHECK(3, 4);

 private:
  // Who wrote a file in this run: the name's bytes on the disk, the disk,
  // and the entry (-1: a fixed area).
  struct Writer {
    std::string name;
    int disk;
    int entry;
  };

  // The current output directory as messages name it: "000" or "." below
  // the current directory, "out/000" or "out" below -C out.
  std::string Location() const;
  // `name` (a directory of this run, or a file as WriteFile gave it, in
  // the bytes messages print) below the base directory as messages show it.
  std::string ShownPath(const std::string& name) const;
  // "entry 2's", "disk 001's entry 2", "a fixed area's": whose file it is.
  std::string Whose(const Writer& writer) const;
  // "entry 2", "disk 001's entry 2", "the fixed area", "disk 000's fixed
  // area": who wrote a file, with the disk when it is not the current one
  // or `withDisk`.
  std::string Who(const Writer& writer, bool withDisk) const;

  Diagnostics& diagnostics;
  std::unique_ptr<HostBackend> backend;
  std::string location = ".";
  std::string shownBase;
  bool listing = false;
  bool keepOldFiles = false;
  bool diskDirectories = true;
  int disk = 0;
  // The files written in this run, by directory and name key.
  std::map<std::string, std::map<std::string, Writer>> written;
};

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_HOST_OUTPUT_H_
