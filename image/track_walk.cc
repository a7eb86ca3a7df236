/*
 * Decodes sector records and runs the direct walk for one sector identifier, the search that the
 * track index must match.
 */
#include "image/track_walk.h"

namespace d88 {

// Reads each field at the layout's fixed offset, the two counts as little-endian; `bytes` must
// hold a whole record.
SectorRecord DecodeSectorRecord(const uint8_t* bytes, uint64_t offset) {
  SectorRecord record;
  record.c = bytes[layout::kRecordCOffset];
  record.h = bytes[layout::kRecordHOffset];
  record.r = bytes[layout::kRecordROffset];
  record.n = bytes[layout::kRecordNOffset];
  record.sectorCount = ReadLe16(bytes + layout::kRecordSectorCountOffset);
  record.dataSize = ReadLe16(bytes + layout::kRecordDataSizeOffset);
  record.offset = offset;
  return record;
}

std::optional<SectorData> WalkForSector(RecordReader& records, uint64_t trackStart, int c, int h,
                                        int r, int n, bool* cut) {
  std::optional<SectorData> found;
  // Returning false stops the walk at the first match, so a later record with the same identifier
  // is never the one returned.
  const bool walkCut = WalkTrack(records, trackStart, [&](const SectorRecord& record) {
    if (record.c == c && record.h == h && record.r == r && record.n == n) {
      found = SectorData{record.DataOffset(), record.dataSize};
      return false;
    }
    return true;
  });
  // A match ends the walk before any lost record, so this is false whenever a sector was found.
  if (cut != nullptr) *cut = walkCut;
  return found;
}

}  // namespace d88
