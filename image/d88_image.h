// Reader for D88 floppy-disk images.
//
// A D88 file is a sequence of disks. Each disk starts with a 688-byte header
// (name, media type, total size, and a table of 164 track offsets); each track
// is a run of 16-byte sector records, every record followed by that sector's
// data. The layout is named once, in d88_layout.h. Every byte taken from the
// image goes through the BlockCache (block_cache.h), the one path to the
// image source; sectors are found through the TrackIndex (track_index.h),
// which stands for the format's walk (track_walk.h).
//
// Nothing here throws or prints: failures come back as false or as a count
// of zero, and the extraction simply produces less output. What could not
// be read through a read error (a failing disk, a share that went away) is
// told apart from what the image does not hold: a walk of a track's records
// that a read error cut short finds nothing past the cut, and a read of
// sectors says which of its bytes were lost (LastLoss). Bytes that a disk's
// size field promises and that an image cut short does not hold are lost
// in the same way: the disk has them, the image does not. A disk header is
// read byte by byte where it must be, and what it lost is said
// (HeaderLoss).
#ifndef D88EXTRACT_IMAGE_D88_IMAGE_H_
#define D88EXTRACT_IMAGE_D88_IMAGE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "image/block_cache.h"
#include "image/d88_layout.h"
#include "image/image_source.h"
#include "image/track_index.h"
#include "image/track_walk.h"

namespace d88 {

// A sector as a read asks for it: the track index, and the identifier that
// the sector's record must carry (cylinder, head, sector number, size code).
struct SectorAddress {
  int32_t track = 0;
  int32_t c = 0;
  int32_t h = 0;
  int32_t r = 0;
  int32_t n = 0;

  // Sector `r` of size code `n` on `track`, named as the interleaved layout
  // numbers it: track t is cylinder t / 2, head t mod 2.
  static SectorAddress OnTrack(int32_t track, int32_t r, int32_t n) {
    return {track, track >> 1, track & 1, r, n};
  }
};

class D88Image {
 public:
  D88Image() = default;
  D88Image(const D88Image&) = delete;
  D88Image& operator=(const D88Image&) = delete;

  // Reads the image from `opened` and indexes the disks in it. False when it
  // cannot be read at all (a directory opened as a file, a read error on the
  // first header's size field); an image without a single complete header
  // opens with no disks.
  bool Open(std::unique_ptr<ImageSource> opened);
  int32_t DiskCount() const { return diskCount; }
  // The host's error number for an image that could not be read at all.
  int OpenError() const { return openError; }

  // What ended the index of disks: the image's end, a 65th disk (a whole
  // header after the 64th disk, whose size field makes it a disk: the index
  // holds 64), a header whose size field is smaller than a header, which is
  // no disk (the image is taken to end there), or a header whose size field
  // could not be read (a read error), so that where the next disk lies is
  // unknown.
  struct IndexEnd {
    enum Reason { kEndOfImage, kFull, kSizeBelowHeader, kReadError } reason = kEndOfImage;
    // Where the index stopped: the end of its last disk, as its size field
    // gives it.
    uint64_t offset = 0;
    // For kEndOfImage: the bytes after the last disk, fewer than a header
    // (the start of a header cut short, or a tail a writer left).
    uint64_t trailingBytes = 0;
    // For kSizeBelowHeader, and for kEndOfImage when the trailing bytes
    // reach past it: the size field of the header they begin.
    std::optional<uint32_t> sizeField;
    // The host's error number when the header there lost bytes to a read
    // error (for kReadError, its size field), or 0.
    int readError = 0;
    // For kReadError: the bytes of the image from the header on, none of
    // which are read (nothing when the image's length cannot be known).
    std::optional<uint64_t> bytesNotRead;
  };
  const IndexEnd& EndOfIndex() const { return indexEnd; }
  // For kFull: how many bytes of the image follow the 64th disk, none of
  // which are read; nothing when the image goes on but its length cannot be
  // known (a stream that failed, or went on past what is kept of it).
  std::optional<uint64_t> BytesAfterIndex();

  // Makes disk `index` current. A refused index leaves no disk current, so
  // every sector read fails until a good index is selected.
  bool SelectDisk(int32_t index);
  // The name up to its first zero, or its first byte that could not be read.
  const char* DiskName() const { return diskName; }
  // -1 when no disk is current or the byte could not be read.
  int32_t MediaType() const { return mediaType; }

  // What of the current disk's header could not be read (a read error).
  // A track whose table entry was lost is unreadable, as if its walk were
  // cut before its first record: its sectors are lost, never absent.
  struct HeaderLoss {
    uint64_t bytes = 0;              // all the header's bytes that were lost
    std::optional<size_t> nameFrom;  // the name's first lost byte
    bool mediaType = false;
    std::vector<int32_t> tracks;  // tracks whose table entries were lost, in order
    uint64_t unusedBytes = 0;     // lost bytes the reader never looks at
  };
  const HeaderLoss& LostFromHeader() const { return headerLoss; }

  // After sector `last` a run of sectors continues at sector `first` of the
  // next track index.
  void SetSectorRange(int32_t first, int32_t last);

  // Copies the data of the sector at `address`, at most `capacity` bytes, and
  // returns the number of bytes asked of the image; 0 when the sector is not
  // found. Data bytes that cannot be read become zeros, and LastLoss() says
  // where; a sector not found on a track whose walk was cut is lost whole.
  int32_t ReadSector(const SectorAddress& address, uint8_t* dest, int32_t capacity);

  // Reads `length` bytes of the run of sectors that starts at `start`, one
  // nominal sector (128 << n bytes) at a time, stepping through the sector
  // range and on to the next track. Returns the bytes read in whole pieces;
  // stops at the first piece that cannot be read. When that piece's sector
  // is not found on a track whose walk was cut, the rest of the run, from
  // the returned count to `length`, is lost rather than absent.
  int32_t ReadSectors(SectorAddress start, uint8_t* dest, int32_t length);

  // What the last ReadSector or ReadSectors could not read through a read
  // error: the ranges of its `dest`, in order (data bytes that are zeros,
  // and the rest of a run after a lost sector), and their total.
  struct Loss {
    uint64_t bytes = 0;
    std::vector<ByteRange> ranges;
    // The run stopped at a sector that was lost: its last range is the rest
    // of the run.
    bool cutShort = false;
    // Whether any of bytes [begin, end) of `dest` were lost.
    bool Touches(size_t begin, size_t end) const;
  };
  const Loss& LastLoss() const { return loss; }

  // Lists the identifiers of the track's records in recorded order, 4 bytes
  // each, as many as fit in `capacity`; returns 4 times the number listed.
  // `cut`, when given, is set to whether a record that was lost ended the
  // listing short.
  int32_t ReadTrackIds(int32_t track, uint8_t* dest, int32_t capacity, bool* cut = nullptr);

  // The host's error number for the first read of the image that came up
  // short through a read error since the last call, or 0.
  int TakeReadError() { return cache.TakeError(); }

  // How many bytes the image ends before the current disk's stated end (its
  // offset plus its size field), or 0 when it holds the whole disk.
  uint64_t BytesMissingFromDisk();

  // For checks of the index against the walk it stands for: where a track's
  // records start (false when the track is not readable), the records, and
  // the current disk's index.
  bool TrackStart(int32_t track, uint64_t* start) const;
  RecordReader& Records() { return records; }
  const TrackIndex& IndexOfTracks();

 private:
  // The image's sector records, read through the cache, for the walks.
  class ImageRecords final : public RecordReader {
   public:
    explicit ImageRecords(BlockCache& cache) : cache(cache) {}
    RecordRead ReadRecord(uint64_t offset, SectorRecord* record) override;
    // The current disk's end as its size field states it: a record that the
    // image's end cuts before there is lost, not absent.
    uint64_t promisedEnd = 0;

   private:
    BlockCache& cache;
  };

  void ClearCurrentDisk();
  // Adds to the loss the bytes [got, size) of a sector's data at `offset`,
  // placed `runOffset` into the read, that the image's end cut off before
  // the disk's stated end.
  void AddLossAtTheEnd(uint64_t offset, size_t got, size_t size, size_t runOffset);
  // Copies the sector at `address` as ReadSector does, noting lost data
  // bytes `runOffset` bytes into the read; `cut` says whether a sector not
  // found lies past a cut in its track's walk.
  int32_t CopySector(const SectorAddress& address, uint8_t* dest, int32_t capacity,
                     size_t runOffset, bool* cut);
  void ForgetLoss() {
    loss.bytes = 0;
    loss.ranges.clear();
    loss.cutShort = false;
  }
  void AddLoss(size_t begin, size_t end) {
    AddRange(loss.ranges, begin, end);
    loss.bytes += end - begin;
  }

  BlockCache cache;
  ImageRecords records{cache};
  int32_t diskCount = 0;
  int openError = 0;
  IndexEnd indexEnd;
  int32_t firstSector = 1;
  int32_t lastSector = 16;
  // Offsets and sizes are the image's unsigned 32-bit fields, added up in 64
  // bits: a corrupt size of 2^31 or more then points past the end of the
  // file (where nothing can be read) instead of wrapping around to a
  // negative or earlier offset.
  uint64_t diskOffsets[layout::kMaxDisks] = {};
  uint32_t diskSizes[layout::kMaxDisks] = {};
  uint32_t diskSize = 0;
  int64_t diskOffset = 0;  // -1 after a refused SelectDisk
  uint32_t trackOffsets[layout::kTrackCount] = {};
  bool trackEntryLost[layout::kTrackCount] = {};
  HeaderLoss headerLoss;
  int32_t mediaType = -1;
  char diskName[layout::kDiskNameLength + 1] = {};
  Loss loss;
  std::vector<ByteRange> sectorLoss;  // scratch for one sector's read
  // What each track of the current disk can find, built for all tracks
  // together the first time any track is searched.
  TrackIndex trackIndex;
};

}  // namespace d88

#endif  // D88EXTRACT_IMAGE_D88_IMAGE_H_
