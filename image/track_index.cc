#include "image/track_index.h"

#include <algorithm>
#include <limits>
#include <queue>

namespace d88 {

void TrackIndex::Clear() {
  built = false;
  for (int t = 0; t < kTrackCount; ++t) {
    entries[t].clear();
    compacted[t] = 0;
    cut[t] = false;
  }
}

void TrackIndex::Compact(int track) {
  std::vector<Entry>& index = entries[track];
  std::stable_sort(index.begin(), index.end(),
                   [](const Entry& a, const Entry& b) { return a.key < b.key; });
  index.erase(std::unique(index.begin(), index.end(),
                          [](const Entry& a, const Entry& b) { return a.key == b.key; }),
              index.end());
  compacted[track] = index.size();
}

// A track may hold any number of records before the sector asked for: a
// hostile image can put tens of thousands of empty ones in front, and a run
// of sectors searches its tracks again for every sector. So the walks are
// made once, and what each can find is kept. They read records through the
// reader rather than the image into memory, so memory stays small whatever
// the image's size.
//
// Tracks share records, too: a table entry may point into another track, and
// when sector counts disagree a walk runs on into the following tracks. So
// the walks of all tracks of a disk are made together, in one sweep along the
// file: walks that reach the same record go on as one, each keeping its own
// position so that it still stops where it would alone (TrackWalk's rules).
// Every record is then read once per disk, however many tracks reach it.
//
// A record names one cylinder and head, so it is kept for one track at most.
// A track's entries are compacted to one per key whenever they have doubled
// since the last time, so a track holds at most 131,072 entries however many
// records its walk passes.
void TrackIndex::Build(const std::optional<uint64_t> (&starts)[kTrackCount],
                       RecordReader& records) {
  Clear();
  built = true;
  struct Walk {
    int64_t start;  // the sweep's record count where this walk began
    int32_t track;
    static bool StartBefore(const Walk& a, const Walk& b) { return a.start < b.start; }
  };
  struct Sweep {
    uint64_t position;        // file offset of the next record
    int64_t index;            // records passed so far
    std::vector<Walk> walks;  // sorted by start
  };
  std::vector<Sweep> sweeps;
  int sweepOfTrack[kTrackCount];  // -1: no walk going on
  // Tracks that start at the same record begin as one sweep: group them by
  // their start.
  int order[kTrackCount];
  int readable = 0;
  for (int32_t t = 0; t < kTrackCount; ++t) {
    sweepOfTrack[t] = -1;
    if (starts[t]) order[readable++] = t;
  }
  std::stable_sort(order, order + readable, [&](int a, int b) { return *starts[a] < *starts[b]; });
  for (int i = 0; i < readable; ++i) {
    const int t = order[i];
    if (sweeps.empty() || sweeps.back().position != *starts[t]) {
      sweeps.push_back(Sweep{*starts[t], 0, {}});
    }
    sweeps.back().walks.push_back({0, t});
    sweepOfTrack[t] = static_cast<int>(sweeps.size()) - 1;
  }

  auto isLater = [&](int a, int b) { return sweeps[a].position > sweeps[b].position; };
  std::priority_queue<int, std::vector<int>, decltype(isLater)> queue(isLater);
  for (int id = 0; id < static_cast<int>(sweeps.size()); ++id) queue.push(id);
  auto endWalks = [&](Sweep& sweep, std::vector<Walk>::iterator first,
                      std::vector<Walk>::iterator last) {
    for (auto walk = first; walk != last; ++walk) sweepOfTrack[walk->track] = -1;
    sweep.walks.erase(first, last);
  };

  while (!queue.empty()) {
    const int id = queue.top();
    queue.pop();
    Sweep& sweep = sweeps[id];
    while (!queue.empty() && sweeps[queue.top()].position == sweep.position) {
      Sweep& other = sweeps[queue.top()];
      queue.pop();
      const size_t middle = sweep.walks.size();
      for (Walk walk : other.walks) {
        walk.start += sweep.index - other.index;
        sweepOfTrack[walk.track] = id;
        sweep.walks.push_back(walk);
      }
      other.walks.clear();
      std::inplace_merge(sweep.walks.begin(), sweep.walks.begin() + middle, sweep.walks.end(),
                         Walk::StartBefore);
    }

    // Alone until it reaches the next sweep's record, the sweep needs no
    // queue: real tracks lie one after another, so this is most records.
    const uint64_t next =
        queue.empty() ? std::numeric_limits<uint64_t>::max() : sweeps[queue.top()].position;
    while (!sweep.walks.empty() && sweep.position < next) {
      SectorRecord record;
      const RecordRead read = records.ReadRecord(sweep.position, &record);
      if (read != RecordRead::kRead || TrackWalk::EndsBefore(record)) {
        if (read == RecordRead::kLost) {
          for (const Walk& walk : sweep.walks) cut[walk.track] = true;
        }
        endWalks(sweep, sweep.walks.begin(), sweep.walks.end());
        break;
      }
      const int ownTrack = 2 * record.c + record.h;
      if (record.h <= 1 && ownTrack < kTrackCount && sweepOfTrack[ownTrack] == id) {
        std::vector<Entry>& index = entries[ownTrack];
        index.push_back({static_cast<uint16_t>(record.r << 8 | record.n),
                         {record.DataOffset(), record.dataSize}});
        if (index.size() >= std::max<size_t>(1024, 2 * compacted[ownTrack])) Compact(ownTrack);
      }
      // The walks for which this record is their last: those that began
      // sectorCount - 1 records ago.
      const int64_t endingStart = sweep.index - (int64_t{record.sectorCount} - 1);
      const auto ending = std::equal_range(sweep.walks.begin(), sweep.walks.end(),
                                           Walk{endingStart, 0}, Walk::StartBefore);
      endWalks(sweep, ending.first, ending.second);
      sweep.position = record.NextOffset();
      ++sweep.index;
    }
    if (!sweep.walks.empty()) queue.push(id);
  }
  for (int t = 0; t < kTrackCount; ++t) {
    if (entries[t].size() > compacted[t]) Compact(t);
  }
}

std::optional<SectorData> TrackIndex::Find(int track, int r, int n) const {
  if (track < 0 || track >= kTrackCount || r < 0 || r > 255 || n < 0 || n > 255) {
    return std::nullopt;
  }
  const std::vector<Entry>& index = entries[track];
  const uint16_t key = static_cast<uint16_t>(r << 8 | n);
  const auto found = std::lower_bound(index.begin(), index.end(), key,
                                      [](const Entry& entry, uint16_t k) { return entry.key < k; });
  if (found == index.end() || found->key != key) return std::nullopt;
  return found->data;
}

}  // namespace d88
