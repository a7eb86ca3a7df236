#include "extract/disk_extractor.h"

#include <algorithm>
#include <cstring>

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

}  // namespace

void DiskExtractor::ExtractDisk(int index) {
  diskIndex = index;
  ProbeGeometry();
  ReadDirectory();
  ExtractSystemAreas();
  ExtractDirectoryFiles();
}

void DiskExtractor::ProbeGeometry() {
  const int32_t listed = image.ReadTrackIds(disk::kDirectoryTrack, idBuffer, kIdBufferSize) / 4;
  sectorsPerTrack = listed;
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
  if (listed == 0)
    diagnostics.Note("%03d: track 1 holds no sector: the disk has no directory", diskIndex);
}

void DiskExtractor::ReadDirectory() {
  // What the read does not cover reads as the end of the directory.
  std::memset(directoryArea, disk::kEndOfDirectory, sizeof directoryArea);
  // A track of larger sectors can hold more than the directory area; only
  // the area's 5,120 bytes are ever examined, so only those are read.
  const int32_t length = std::min<int32_t>(trackSize, disk::kDirectoryAreaSize);
  image.TakeUnreadableBytes();
  image.ReadSectors(SectorAddress::OnTrack(disk::kDirectoryTrack, 1, sizeCode), directoryArea,
                    length);
  if (const uint64_t unreadable = image.TakeUnreadableBytes()) {
    diagnostics.Failure("%03d: %llu bytes of the directory could not be read", diskIndex,
                        static_cast<unsigned long long>(unreadable));
  }
}

void DiskExtractor::ExtractSystemArea(const disk::SystemArea& area) {
  if (ExtractArea(area.name, area.start, area.length)) {
    observer.OnSystemArea(area.name, area.start.track, area.start.r, area.length);
  }
}

void DiskExtractor::ExtractSystemAreas() {
  if (std::memcmp(directoryArea, "     ", 5) == 0) {
    for (const disk::SystemArea& area : disk::kBootAreas) ExtractSystemArea(area);
  }
  const uint8_t* entries = directoryArea;
  if (image.MediaType() == layout::kMediaType2DD && std::memcmp(entries, "BIOS", 4) == 0 &&
      std::memcmp(entries + disk::kDirectoryEntrySize, "BIOS2", 5) == 0 &&
      std::memcmp(entries + 2 * disk::kDirectoryEntrySize, "BIOS3", 5) == 0) {
    ExtractSystemArea(disk::kBios2ddArea);
  }
}

void DiskExtractor::ExtractDirectoryFiles() {
  for (int j = 0; j < disk::kDirectoryEntryCount; ++j) {
    const uint8_t* entry = directoryArea + j * disk::kDirectoryEntrySize;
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
    const int32_t span = WrapTo32(
        (int64_t{sectorsPerTrack} * (endTrack - startTrack) + (endSector - startSector) + 1) *
        sectorSize);
    const int32_t size = entrySize <= span ? entrySize : span;

    report.PrintEntry(name, static_cast<unsigned>(startTrack), static_cast<unsigned>(startSector),
                      static_cast<unsigned>(endTrack), static_cast<unsigned>(endSector),
                      static_cast<uint32_t>(entrySize), static_cast<uint32_t>(size));
    observer.OnEntry(j, name, startTrack, startSector, endTrack, endSector, entrySize, size);
    currentEntry = j;
    ExtractArea(name, SectorAddress::OnTrack(startTrack, startSector, sizeCode), size);
    currentEntry = -1;
  }
}

bool DiskExtractor::ExtractArea(const char* name, const SectorAddress& start, int32_t length) {
  if (length <= 0 || length > disk::kLargestFileSize) return false;
  // Cleared first, so that a run that breaks early, or a sector whose data
  // runs past the end of the image, leaves zeros in the file and never the
  // bytes of an earlier file.
  std::memset(transferBuffer, 0, static_cast<size_t>(length));
  image.TakeUnreadableBytes();
  const int32_t read = image.ReadSectors(start, transferBuffer, length);
  if (read == 0) return false;
  const uint64_t unreadable = image.TakeUnreadableBytes();
  const std::optional<std::string> written =
      output.WriteFile(name, currentEntry, transferBuffer, static_cast<size_t>(length));
  if (!written) return true;
  if (unreadable != 0) {
    output.FailureAboutFile(*written, "%llu bytes could not be read; zeros stand in for them",
                            static_cast<unsigned long long>(unreadable));
  }
  if (read < length) {
    output.NoteAboutFile(*written, "run of sectors broke after %d bytes; %d bytes written", read,
                         length);
  }
  return true;
}

}  // namespace d88
