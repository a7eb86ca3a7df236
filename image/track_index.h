// The index of a disk's tracks: for every sector a read of this program can
// ask for, the record that the track's walk (track_walk.h) would reach
// first, found without walking.
#ifndef D88EXTRACT_IMAGE_TRACK_INDEX_H_
#define D88EXTRACT_IMAGE_TRACK_INDEX_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "image/d88_layout.h"
#include "image/track_walk.h"

namespace d88 {

// For every track of one disk, the sectors its walk can find that name the
// track's own cylinder and head (track t is cylinder t / 2, head t mod 2):
// those are all that this program's reads ask for, since a run of sectors
// steps cylinder and head together with the track.
class TrackIndex {
 public:
  static constexpr int kTrackCount = layout::kTrackCount;

  struct Entry {
    uint16_t key;  // r << 8 | n
    SectorData data;
  };

  // Indexes the tracks that start at `starts[t]`; a track without a start
  // is not readable and finds nothing.
  void Build(const std::optional<uint64_t> (&starts)[kTrackCount], RecordReader& records);
  void Clear();
  bool Built() const { return built; }

  // The data of the first record (r, n) of the track's own cylinder and head
  // that the track's walk reaches.
  std::optional<SectorData> Find(int track, int r, int n) const;
  // The track's entries, sorted by key: one for each (r, n) its walk finds.
  const std::vector<Entry>& Entries(int track) const { return entries[track]; }
  // Whether the track's walk was cut short by a record that was lost (a
  // read error): a sector it does not find may lie past the cut.
  bool Cut(int track) const { return track >= 0 && track < kTrackCount && cut[track]; }

 private:
  // Sorts a track's entries by key and keeps the first of each key, which
  // is the one the walk reached first: entries are appended in walk order,
  // and the sort is stable.
  void Compact(int track);

  bool built = false;
  std::vector<Entry> entries[kTrackCount];
  // The size of each track's entries after its last compaction.
  size_t compacted[kTrackCount] = {};
  bool cut[kTrackCount] = {};
};

}  // namespace d88

#endif  // D88EXTRACT_IMAGE_TRACK_INDEX_H_
