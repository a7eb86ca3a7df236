// The per-disk steps of an extraction: probe the sector geometry of track 1,
// read the directory, save the fixed system areas, and write every file the
// directory lists.
//
// The working buffers are fixed in size and owned here. One extractor serves
// all disks of a run in turn, and some of what a disk leaves behind is seen
// by the next, as the format's readers have always done: the identifiers of
// an earlier disk's track 1 stand in for those a later disk's track 1 lacks.
//
// Nothing is decided from bytes that could not be read (a read error): a
// disk whose track 1 records are lost has no known geometry and none of its
// files are written; a directory entry in lost bytes is not used; and a file
// is written with zeros for its lost bytes only as far as HostOutput allows,
// never over a whole copy.
//
// Every entry the report lists and that is not written is named once on the
// error stream, with why: by the read or the output when they failed, and
// here when the disk does not hold the file (its first sector is not there,
// or its sectors come to no size). A disk most of whose listed entries are
// not on it is said to be so: that is how a disk of another file system,
// whose track 1 is no directory of this one, shows itself.
#ifndef D88EXTRACT_EXTRACT_DISK_EXTRACTOR_H_
#define D88EXTRACT_EXTRACT_DISK_EXTRACTOR_H_

#include <cstdint>
#include <string>
#include <vector>

#include "extract/disk_layout.h"
#include "extract/extraction_observer.h"
#include "extract/host_output.h"
#include "extract/report_stream.h"
#include "image/d88_image.h"

namespace d88 {

class DiskExtractor {
 public:
  // Reads from `image`, writes files through `output`, prints on `report`,
  // and tells `diagnostics` what could not be read.
  DiskExtractor(D88Image& image, HostOutput& output, ReportStream& report, Diagnostics& diagnostics,
                ExtractionObserver& observer)
      : image(image),
        output(output),
        report(report),
        diagnostics(diagnostics),
        observer(observer) {}
  DiskExtractor(const DiskExtractor&) = delete;
  DiskExtractor& operator=(const DiskExtractor&) = delete;

  // The steps of the image's current disk, disk `index`, in their order:
  // ProbeGeometry, ReadDirectory, ExtractSystemAreas, ExtractDirectoryFiles.
  void ExtractDisk(int index);

  // Sets the current disk's geometry from track 1, prints it and sets the
  // image's sector range. When the records it lists could not be read, the
  // geometry is unknown and the steps that follow read nothing.
  void ProbeGeometry();
  // Fills the directory area from track 1, noting which bytes were lost.
  void ReadDirectory();
  // Saves the fixed areas of disks recognised by their directory.
  void ExtractSystemAreas();
  // Prints a line for every listed entry and writes its file.
  void ExtractDirectoryFiles();

  enum class AreaResult {
    kWritten,
    kNotWritten,  // read, but the output did not write it, and said why
    kLost,        // its first sector could not be read (a read error), which was said
    kNotOnDisk,   // no file of that length starts there on the disk; nothing was said
  };
  // Reads `length` bytes of the sector run from `start` and, if anything was
  // read, writes them as the file `name`. Bytes that could not be read are
  // zeros in the file, and a failure; a file none of whose bytes could be
  // read is a failure too.
  AreaResult ExtractArea(const char* name, const SectorAddress& start, int32_t length);

  // The directory as the last ReadDirectory left it.
  const uint8_t* DirectoryArea() const { return directoryArea; }

 private:
  void ExtractSystemArea(const disk::SystemArea& area);
  // Whether bytes [offset, offset + length) of the directory area equal
  // `text` wherever they were read; `*unknown` is set when some were lost.
  bool DirectoryReads(size_t offset, const char* text, size_t length, bool* unknown) const;
  // Whether the byte at `offset` of the directory area was lost.
  bool DirectoryByteLost(size_t offset) const { return DirectoryLost(offset, offset + 1); }
  bool DirectoryLost(size_t begin, size_t end) const;
  // Why the disk holds no file for an entry whose run of `sectorCount`
  // sectors from (track, sector) is `size` bytes long, or empty when it may.
  std::string WhyNotOnDisk(int startTrack, int startSector, int endTrack, int endSector,
                           int64_t sectorCount, int32_t size);
  // The note for listed entry `entry`, `name`, that the disk does not hold.
  void NoteNotOnDisk(int entry, const char* name, const std::string& why);

  // The current disk as its messages name it (HostOutput::ShownDisk).
  std::string Disk() const { return output.ShownDisk(diskIndex); }

  static constexpr size_t kIdBufferSize = 64;  // 16 identifiers
  static constexpr size_t kNameBufferSize = disk::kEntryNameLength + 1;

  D88Image& image;
  HostOutput& output;
  ReportStream& report;
  Diagnostics& diagnostics;
  ExtractionObserver& observer;
  int diskIndex = 0;

  // Not cleared between disks: a disk whose probe lists fewer identifiers
  // sees what an earlier disk left in the later slots.
  uint8_t idBuffer[kIdBufferSize] = {};
  int32_t sectorsPerTrack = 0;
  int32_t sizeCode = 0;
  int32_t sectorSize = 0;
  int32_t trackSize = 0;
  // False when track 1's records could not be read: nothing of the disk is
  // then read or written.
  bool geometryKnown = true;
  // Filled for every disk before it is read, with the ranges of it that
  // could not be read.
  uint8_t directoryArea[disk::kDirectoryAreaSize];
  std::vector<ByteRange> directoryLost;
  int currentEntry = -1;  // the directory entry being written, for messages
  // Not initialised here: every read clears the part it uses first.
  uint8_t transferBuffer[disk::kLargestFileSize];
};

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_DISK_EXTRACTOR_H_
