// Reader for D88 floppy-disk images.
//
// A D88 file is a sequence of disks. Each disk starts with a 688-byte header
// (name, media type, total size, and a table of 164 track offsets); each track
// is a run of 16-byte sector records, every record followed by that sector's
// data. The layout is named once, in d88_layout.h; every byte taken from the
// image goes through D88Image::ReadAt, which is the only place that asks the
// image source.
//
// Nothing here throws or prints: failures come back as false or as a count
// of zero, and the extraction simply produces less output.
#ifndef D88EXTRACT_IMAGE_D88_IMAGE_H_
#define D88EXTRACT_IMAGE_D88_IMAGE_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "image/d88_layout.h"
#include "image/image_source.h"
#include "image/track_index.h"

namespace d88 {

// The four identifier bytes of a sector as recorded in the image.
struct SectorId {
  uint8_t c;  // cylinder
  uint8_t h;  // head
  uint8_t r;  // sector number
  uint8_t n;  // size code: the sector nominally holds 128 << n bytes
};

class D88Image {
 public:
  D88Image() = default;
  ~D88Image();
  D88Image(const D88Image&) = delete;
  D88Image& operator=(const D88Image&) = delete;

  // Opens the file and indexes the disks in it. False when the file cannot
  // be opened, or opens but cannot be read at all (a directory, a read error
  // on the first header); a file without a single complete header opens with
  // no disks.
  bool Open(const char* path);
  // The same on an image from any source.
  bool Open(std::unique_ptr<ImageSource> opened);
  int32_t DiskCount() const { return diskCount; }

  // Makes disk `index` current. A refused index leaves no disk current, so
  // every sector read fails until a good index is selected.
  bool SelectDisk(int32_t index);
  const char* DiskName() const { return diskName; }
  int32_t MediaType() const { return mediaType; }

  // After sector `last` a run of sectors continues at sector `first` of the
  // next track index.
  void SetSectorRange(int32_t first, int32_t last);

  // Copies the data of sector (c, h, r, n) of `track`, at most `capacity`
  // bytes, and returns the number of bytes asked of the file; 0 when the
  // sector is not found.
  int32_t ReadSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, uint8_t* dest,
                     int32_t capacity);

  // Reads `length` bytes of the run of sectors that starts at (track; c, h,
  // r, n), one nominal sector (128 << n bytes) at a time, stepping through
  // the sector range and on to the next track. Returns the bytes read in
  // whole pieces; stops at the first piece that cannot be read.
  int32_t ReadSectors(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, uint8_t* dest,
                      int32_t length);

  // Lists the identifiers of the track's records in recorded order, 4 bytes
  // each, as many as fit in `capacity`; returns 4 times the number listed.
  int32_t ReadTrackIds(int32_t track, uint8_t* dest, int32_t capacity);

  // The host's error number for the first read of the image that came up
  // short through a read error (a failing disk, a share that went away)
  // since the last call, or 0. Such a read is treated like one past the end
  // of the image.
  int TakeReadError() {
    const int taken = readError;
    readError = 0;
    return taken;
  }

  // The pieces of the search, for checks of the index against the walk it
  // stands for: where a track's records start (false when the track is not
  // readable), the records, and the current disk's index.
  bool TrackStart(int32_t track, uint64_t* start) const;
  RecordReader& Records() { return records; }
  const TrackIndex& IndexOfTracks();

  static uint32_t ReadLe32(const uint8_t* bytes);
  static uint16_t ReadLe16(const uint8_t* bytes);

 private:
  // The sector records of the image, for the searches.
  class ImageRecords final : public RecordReader {
   public:
    explicit ImageRecords(D88Image& image) : image(image) {}
    bool ReadRecord(uint64_t offset, SectorRecord* record) override;

   private:
    D88Image& image;
  };

  // Builds the index of every readable track of the current disk.
  void IndexTracks();
  // The one path by which bytes leave the file: reads up to `count` bytes at
  // absolute `offset` and returns how many the file supplied. Offsets past the
  // end of the file simply supply nothing.
  size_t ReadAt(uint64_t offset, uint8_t* dest, size_t count);
  // Makes `block` hold the aligned block of the file around `offset`; false
  // when the file has nothing there.
  struct Block;
  bool LoadBlockAround(Block& block, uint64_t offset);
  // Reads past the blocks: the disk headers, while disks are counted, which
  // lie a disk apart and would each take a block of their own.
  size_t ReadUncached(uint64_t offset, uint8_t* dest, size_t count);
  // Takes the source's error from the read just made, and keeps the first
  // one for TakeReadError when that read lost bytes the reader wanted.
  void KeepSourceError(bool bytesLost);
  void ForgetBlocks(uint64_t base);
  // Where `offset` lies among the blocks: which block from the base, and how
  // far into it. Reads before the base (only headers, while disks are
  // counted) are placed from offset 0.
  uint64_t BlockIndex(uint64_t offset) const {
    return (offset >= blockBase ? offset - blockBase : offset) / kBlockSize;
  }
  size_t BlockOffset(uint64_t offset) const {
    return static_cast<size_t>((offset >= blockBase ? offset - blockBase : offset) % kBlockSize);
  }
  void ClearCurrentDisk();

  std::unique_ptr<ImageSource> source;
  int32_t diskCount = 0;
  int32_t firstSector = 1;
  int32_t lastSector = 16;
  // Offsets and sizes are the image's unsigned 32-bit fields, added up in 64
  // bits: a corrupt size of 2^31 or more then points past the end of the
  // file (where nothing can be read) instead of wrapping around to a
  // negative or earlier offset.
  uint64_t diskOffsets[layout::kMaxDisks] = {};
  uint32_t diskSize = 0;
  int64_t diskOffset = 0;  // -1 after a refused SelectDisk
  uint32_t trackOffsets[layout::kTrackCount] = {};
  int32_t mediaType = -1;
  char diskName[layout::kDiskNameLength + 1] = {};
  // The block of the image last read. Walking a track reads 16-byte records
  // a few bytes apart, and asking a file for each one costs a seek.
  static constexpr size_t kBlockSize = 64 * 1024;
  // Blocks of the file last read, each in the slot its position from the
  // current disk's start gives. They hold a whole disk of 2 MiB or less, so
  // that the sweep that indexes a disk's tracks and the reads of its files
  // that follow read the disk from the file once; and a disk of 700 KiB
  // uses the same 11 slots as the one before it, so the memory of the
  // others is never touched. Forgotten when a disk is selected.
  static constexpr size_t kBlockSlots = 32;
  struct Block {
    uint64_t start = 0;
    size_t length = 0;  // 0: nothing held
    std::vector<uint8_t> bytes;
  };
  Block blocks[kBlockSlots];
  const Block* lastBlock = nullptr;  // the block the last read ended in
  uint64_t blockBase = 0;            // blocks start at this offset plus multiples of kBlockSize
  int readError = 0;
  ImageRecords records{*this};
  // What each track of the current disk can find, built for all tracks
  // together the first time any track is searched.
  TrackIndex trackIndex;
};

}  // namespace d88

#endif  // D88EXTRACT_IMAGE_D88_IMAGE_H_
