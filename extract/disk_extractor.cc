#include "extract/disk_extractor.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "extract/printf_check.h"

namespace d88 {

namespace {

// The geometry and span arithmetic is 32-bit and wraps as 32-bit
// two's-complement registers do. Computing in 64 bits and then wrapping
// keeps every size code defined: a sector of size code 24 is 0x80000000
// bytes, one of 25 or more wraps to 0.
int32_t WrapTo32(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

int32_t NominalSectorSize(int32_t sizeCode) {
  return sizeCode <= 24 ? WrapTo32(int64_t{128} << sizeCode) : 0;
}

std::string Printed(const char* format, ...) D88_PRINTF_CHECK(1, 2);
std::string Printed(const char* format, ...) {
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

}  // namespace

void DiskExtractor::ExtractDisk(int index) {
  diskIndex = index;
  ProbeGeometry();
  ReadDirectory();
  ExtractSystemAreas();
  ExtractDirectoryFiles();
}

void DiskExtractor::ProbeGeometry() {
  // Listed apart first: a listing that a read error cut short is not the
  // track's, and must not reach the buffer that later disks see.
  uint8_t listing[kIdBufferSize];
  bool cut = false;
  const int32_t listed =
      image.ReadTrackIds(disk::kDirectoryTrack, listing, kIdBufferSize, &cut) / 4;
  geometryKnown = !cut;
  // An unreadable track prints the line of a track that lists no sector.
  sectorsPerTrack = geometryKnown ? listed : 0;
  if (geometryKnown) std::memcpy(idBuffer, listing, static_cast<size_t>(4 * listed));
  // The ID buffer is tested whatever the count was: an earlier disk's first
  // identifier still counts when this disk's track 1 listed none.
  if (idBuffer[2] == disk::kIndexRecordSector && idBuffer[3] == 0) --sectorsPerTrack;
  // The second identifier gives the size code, so an index record in front
  // of the data sectors does not hide it.
  sizeCode = idBuffer[7];
  sectorSize = NominalSectorSize(sizeCode);
  trackSize = WrapTo32(int64_t{sectorsPerTrack} * sectorSize);
  report.Print("N=%d, Sec/Trk = %d, secsize = 0x%04x, trksize = 0x%04x\n", sizeCode,
               sectorsPerTrack, static_cast<unsigned>(sectorSize),
               static_cast<unsigned>(trackSize));
  image.SetSectorRange(1, sectorsPerTrack);
  observer.OnGeometry(sizeCode, sectorsPerTrack, sectorSize, trackSize);
  if (!geometryKnown) {
    diagnostics.Failure(
        "%s: the sector records of track 1 could not be read: the disk's files are not written",
        Disk().c_str());
  } else if (listed == 0) {
    diagnostics.Note("%s: track 1 holds no sector: the disk has no directory", Disk().c_str());
  }
}

void DiskExtractor::ReadDirectory() {
  // What the read does not cover reads as the end of the directory.
  std::memset(directoryArea, disk::kEndOfDirectory, sizeof directoryArea);
  directoryLost.clear();
  if (!geometryKnown) return;
  // A track of larger sectors can hold more than the directory area; only
  // the area's 5,120 bytes are ever examined, so only those are read.
  const int32_t length = std::min<int32_t>(trackSize, disk::kDirectoryAreaSize);
  image.ReadSectors(SectorAddress::OnTrack(disk::kDirectoryTrack, 1, sizeCode), directoryArea,
                    length);
  directoryLost = image.LastLoss().ranges;
}

bool DiskExtractor::DirectoryLost(size_t begin, size_t end) const {
  for (const ByteRange& range : directoryLost) {
    if (range.begin < end && begin < range.end) return true;
  }
  return false;
}

bool DiskExtractor::DirectoryReads(size_t offset, const char* text, size_t length,
                                   bool* unknown) const {
  for (size_t i = 0; i < length; ++i) {
    if (DirectoryByteLost(offset + i)) {
      *unknown = true;
    } else if (directoryArea[offset + i] != static_cast<uint8_t>(text[i])) {
      return false;
    }
  }
  return true;
}

void DiskExtractor::ExtractSystemArea(const disk::SystemArea& area) {
  // A fixed area that the disk does not hold is not listed, and needs no word.
  const AreaResult result = ExtractArea(area.name, area.start, area.length);
  if (result == AreaResult::kWritten || result == AreaResult::kNotWritten) {
    observer.OnSystemArea(area.name, area.start.track, area.start.r, area.length);
  }
}

void DiskExtractor::ExtractSystemAreas() {
  // Where the bytes that tell were lost but those read agree, whether the
  // disk has the areas is unknown: they are not written, and that is said.
  bool bootUnknown = false;
  const bool boot = DirectoryReads(0, "     ", 5, &bootUnknown);
  if (boot && !bootUnknown) {
    for (const disk::SystemArea& area : disk::kBootAreas) ExtractSystemArea(area);
  }
  bool unknown = boot && bootUnknown;
  // A media type that could not be read may have been 2DD's.
  const bool mediaTypeLost = image.LostFromHeader().mediaType;
  if (image.MediaType() == layout::kMediaType2DD || mediaTypeLost) {
    bool biosUnknown = false;
    const size_t entry = disk::kDirectoryEntrySize;
    if (DirectoryReads(0, "BIOS", 4, &biosUnknown) &&
        DirectoryReads(entry, "BIOS2", 5, &biosUnknown) &&
        DirectoryReads(2 * entry, "BIOS3", 5, &biosUnknown)) {
      if (biosUnknown) {
        unknown = true;
      } else if (mediaTypeLost) {
        diagnostics.Failure(
            "%s: the disk's media type could not be read: the disk's system areas, if any, "
            "are not written",
            Disk().c_str());
      } else {
        ExtractSystemArea(disk::kBios2ddArea);
      }
    }
  }
  if (unknown) {
    diagnostics.Failure(
        "%s: the start of the directory could not be read: the disk's system areas, if any, "
        "are not written",
        Disk().c_str());
  }
}

void DiskExtractor::ExtractDirectoryFiles() {
  int listed = 0;
  int written = 0;
  int notOnDisk = 0;  // listed entries the disk holds no file for
  for (int j = 0; j < disk::kDirectoryEntryCount; ++j) {
    const size_t at = static_cast<size_t>(j) * disk::kDirectoryEntrySize;
    const uint8_t* entry = directoryArea + at;
    if (DirectoryLost(at, at + disk::kDirectoryEntrySize)) {
      // What the bytes that were read still tell: a vacant or passed-over
      // entry, or the end, is what it would have been. Otherwise the entry
      // is not used; and when it may have been the end, nothing after it is.
      const bool nameKnown = !DirectoryByteLost(at + disk::kEntryNameOffset);
      const bool markKnown = !DirectoryByteLost(at + disk::kEntryMarkOffset);
      const uint8_t first = entry[disk::kEntryNameOffset];
      if (nameKnown && first == disk::kVacantEntry) continue;
      if (markKnown && entry[disk::kEntryMarkOffset] == disk::kPassedOverMark) continue;
      if (nameKnown && first == disk::kEndOfDirectory && markKnown) break;
      if (!nameKnown || first == disk::kEndOfDirectory) {
        diagnostics.Failure(
            "%s: the directory could not be read from entry %d on: the files it lists there "
            "are not written",
            Disk().c_str(), j);
        break;
      }
      diagnostics.Failure("%s: directory entry %d could not be read: its file is not written",
                          Disk().c_str(), j);
      continue;
    }
    // The mark is tested before the end marker: an entry starting 0xFF with
    // the K mark is passed over, not taken as the end.
    if (entry[disk::kEntryNameOffset] == disk::kVacantEntry) continue;
    if (entry[disk::kEntryMarkOffset] == disk::kPassedOverMark) continue;
    if (entry[disk::kEntryNameOffset] == disk::kEndOfDirectory) break;
    char name[kNameBufferSize] = {};
    for (size_t k = 0; k < disk::kEntryNameLength && entry[disk::kEntryNameOffset + k] != 0; ++k) {
      name[k] = static_cast<char>(entry[disk::kEntryNameOffset + k]);
    }
    const int startTrack = entry[disk::kEntryStartTrackOffset];
    const int startSector = entry[disk::kEntryStartSectorOffset];
    const int endTrack = entry[disk::kEntryEndTrackOffset];
    const int endSector = entry[disk::kEntryEndSectorOffset];
    const int32_t entrySize = ReadLe16(entry + disk::kEntryLengthOffset) + 1;
    // Sectors from start to end inclusive, times the sector size. An end
    // before the start makes this 0 or negative, and nothing is written.
    const int64_t sectorCount =
        int64_t{sectorsPerTrack} * (endTrack - startTrack) + (endSector - startSector) + 1;
    const int32_t span = WrapTo32(sectorCount * sectorSize);
    const int32_t size = entrySize <= span ? entrySize : span;

    report.PrintEntry(name, static_cast<unsigned>(startTrack), static_cast<unsigned>(startSector),
                      static_cast<unsigned>(endTrack), static_cast<unsigned>(endSector),
                      static_cast<uint32_t>(entrySize), static_cast<uint32_t>(size));
    observer.OnEntry(j, name, startTrack, startSector, endTrack, endSector, entrySize, size);
    ++listed;
    currentEntry = j;
    const AreaResult result =
        ExtractArea(name, SectorAddress::OnTrack(startTrack, startSector, sizeCode), size);
    currentEntry = -1;
    if (result == AreaResult::kWritten) ++written;
    if (result == AreaResult::kNotOnDisk) {
      ++notOnDisk;
      NoteNotOnDisk(j, name,
                    WhyNotOnDisk(startTrack, startSector, endTrack, endSector, sectorCount, size));
    }
  }
  // Only what the disk lacks counts here: files the output could not write
  // or kept, and bytes a read error took, say nothing of the disk's format;
  // nor do sectors that an image cut short lacks, which the run says next.
  if (2 * notOnDisk > listed && image.BytesMissingFromDisk() == 0) {
    diagnostics.Note(
        "%s: %d of %d listed entries %s, %d not on the disk: the disk may hold another "
        "file system",
        Disk().c_str(), written, listed, output.Listing() ? "would be written" : "written",
        notOnDisk);
  }
}

std::string DiskExtractor::WhyNotOnDisk(int startTrack, int startSector, int endTrack,
                                        int endSector, int64_t sectorCount, int32_t size) {
  // The causes in the order the size and the read meet them.
  if (sectorCount <= 0) {
    return Printed("its last sector %02x %02x comes before its first %02x %02x", endTrack,
                   endSector, startTrack, startSector);
  }
  if (size <= 0 || size > disk::kLargestFileSize) {
    // Sectors of size code 24 and up overflow the 32-bit size arithmetic.
    return Printed("its sectors (%lld of size code %d) give it no size a file can have",
                   static_cast<long long>(sectorCount), static_cast<int>(sizeCode));
  }
  const std::optional<SectorData> first =
      image.IndexOfTracks().Find(startTrack, startSector, sizeCode);
  if (!first) {
    return Printed("its first sector %02x %02x is not on the disk", startTrack, startSector);
  }
  // A sector whose record holds less data than a sector of its size code
  // (or than the whole file) ends the run before its first byte.
  return Printed("its first sector %02x %02x holds only %u byte%s", startTrack, startSector,
                 static_cast<unsigned>(first->size), first->size == 1 ? "" : "s");
}

void DiskExtractor::NoteNotOnDisk(int entry, const char* name, const std::string& why) {
  diagnostics.Note("%s: entry %d \"%s\": %s; not written", Disk().c_str(), entry,
                   diagnostics.DiskText(name).c_str(), why.c_str());
}

DiskExtractor::AreaResult DiskExtractor::ExtractArea(const char* name, const SectorAddress& start,
                                                     int32_t length) {
  if (length <= 0 || length > disk::kLargestFileSize) return AreaResult::kNotOnDisk;
  // Cleared first, so that a run that breaks early, or a sector whose data
  // runs past the end of the image, leaves zeros in the file and never the
  // bytes of an earlier file.
  std::memset(transferBuffer, 0, static_cast<size_t>(length));
  const int32_t read = image.ReadSectors(start, transferBuffer, length);
  const D88Image::Loss& loss = image.LastLoss();
  if (read == 0) {
    // Not there is not written, as always; lost is a file the run failed.
    if (loss.cutShort) {
      const std::string what = currentEntry < 0 ? "area" : "entry " + std::to_string(currentEntry);
      diagnostics.Failure("%s: %s \"%s\": its first sector could not be read; not written",
                          Disk().c_str(), what.c_str(), diagnostics.DiskText(name).c_str());
      return AreaResult::kLost;
    }
    return AreaResult::kNotOnDisk;
  }
  const uint64_t lost = loss.bytes;
  const bool cutShort = loss.cutShort;
  const std::optional<std::string> written =
      output.WriteFile(name, currentEntry, transferBuffer, static_cast<size_t>(length), lost);
  if (!written) return AreaResult::kNotWritten;
  if (lost != 0) {
    output.FailureAboutFile(*written, "%llu %s could not be read; zeros %s in for %s",
                            static_cast<unsigned long long>(lost), lost == 1 ? "byte" : "bytes",
                            output.Listing() ? "would stand" : "stand", lost == 1 ? "it" : "them");
  }
  if (read < length && !cutShort) {
    output.NoteAboutFile(*written, "run of sectors broke after %d bytes; %d bytes %s", read, length,
                         output.Listing() ? "would be written" : "written");
  }
  return AreaResult::kWritten;
}

}  // namespace d88
