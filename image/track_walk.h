// Finding a sector on a track, as the D88 format defines it.
//
// A track's sectors are stored one after another from the track's offset,
// each as a 16-byte record followed by its data. A sector is found by walking
// the records from the track's first one; TrackWalk holds the format's stop
// rules. This walk is the reference: the index that answers the same
// question without walking (track_index.h) is tested and fuzzed against it.
#ifndef D88EXTRACT_IMAGE_TRACK_WALK_H_
#define D88EXTRACT_IMAGE_TRACK_WALK_H_

#include <cstdint>
#include <optional>

#include "image/d88_layout.h"

namespace d88 {

// The fields of a sector record that a search looks at, and where it lies.
struct SectorRecord {
  uint8_t c = 0;  // identifier: cylinder, head, sector number, size code
  uint8_t h = 0;
  uint8_t r = 0;
  uint8_t n = 0;
  uint16_t sectorCount = 0;  // the number of sectors recorded for the track
  uint16_t dataSize = 0;     // data bytes after the record
  uint64_t offset = 0;       // file offset of the record

  uint64_t DataOffset() const { return offset + layout::kSectorRecordSize; }
  uint64_t NextOffset() const { return DataOffset() + dataSize; }
};

// Decodes the layout::kSectorRecordSize bytes of the record found at file
// offset `offset`.
SectorRecord DecodeSectorRecord(const uint8_t* bytes, uint64_t offset);

// What became of a record's read: read whole; not there, as the image ends
// first; or lost, as some of its bytes could not be read (a read error), so
// that what the walk would have found from there on is unknown.
enum class RecordRead { kRead, kEnd, kLost };

// Reads the record at a file offset.
class RecordReader {
 public:
  virtual RecordRead ReadRecord(uint64_t offset, SectorRecord* record) = 0;

 protected:
  ~RecordReader() = default;
};

// The stop rules of a track's walk. The bound is each record's own sector
// count, not a count taken from the first record: D88 writers disagree about
// that field, and this is the rule images have been read by.
struct TrackWalk {
  // A record whose sector count is 0 ends the walk before it is compared.
  static bool EndsBefore(const SectorRecord& record) { return record.sectorCount == 0; }
  // The record at `position` (counting from 0) is the walk's last when that
  // is its sector count minus 1.
  static bool EndsAfter(int64_t position, const SectorRecord& record) {
    return position == int64_t{record.sectorCount} - 1;
  }
};

// Where a sector's data lies.
struct SectorData {
  uint64_t offset = 0;
  uint16_t size = 0;
  bool operator==(const SectorData& other) const {
    return offset == other.offset && size == other.size;
  }
  bool operator!=(const SectorData& other) const { return !(*this == other); }
};

// Calls `visit` with every record the walk from `trackStart` compares, in
// order, until the walk ends or `visit` returns false. True when a record
// that was lost cut the walk short.
template <typename Visit>
bool WalkTrack(RecordReader& records, uint64_t trackStart, Visit visit) {
  SectorRecord record;
  uint64_t offset = trackStart;
  for (int64_t position = 0;; ++position) {
    const RecordRead read = records.ReadRecord(offset, &record);
    if (read != RecordRead::kRead) return read == RecordRead::kLost;
    if (TrackWalk::EndsBefore(record)) return false;
    if (!visit(record)) return false;
    if (TrackWalk::EndsAfter(position, record)) return false;
    offset = record.NextOffset();
  }
}

// The direct search: walks the track that starts at `trackStart` and returns
// the data of the first record whose identifier is (c, h, r, n). `cut`, when
// given, is set to whether a lost record ended the walk before it found one.
std::optional<SectorData> WalkForSector(RecordReader& records, uint64_t trackStart, int c, int h,
                                        int r, int n, bool* cut = nullptr);

}  // namespace d88

#endif  // D88EXTRACT_IMAGE_TRACK_WALK_H_
