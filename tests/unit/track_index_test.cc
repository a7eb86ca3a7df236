// The walk that finds a sector on a track, and the index that stands for it:
// records laid out in memory, read through a RecordReader of the test's own.
#include "image/track_index.h"

#include <gtest/gtest.h>

#include "d88_builder.h"

namespace d88test {
namespace {

using d88::SectorData;
using d88::TrackIndex;

// Sector records one after another in memory, as a track holds them.
class MemoryRecords final : public d88::RecordReader {
 public:
  // Appends a record with `dataSize` bytes of data and returns its offset.
  uint64_t Add(uint8_t c, uint8_t h, uint8_t r, uint8_t n, uint16_t sectorCount,
               uint16_t dataSize = 16) {
    const uint64_t offset = bytes.size();
    const Bytes record = RecordBytes(c, h, r, n, sectorCount, dataSize);
    bytes.insert(bytes.end(), record.begin(), record.end());
    bytes.resize(bytes.size() + dataSize, 0);
    return offset;
  }
  d88::RecordRead ReadRecord(uint64_t offset, d88::SectorRecord* record) override {
    if (offset < lostEnd && lostBegin < offset + 16) return d88::RecordRead::kLost;
    if (offset + 16 > bytes.size()) return d88::RecordRead::kEnd;
    *record = d88::DecodeSectorRecord(bytes.data() + offset, offset);
    return d88::RecordRead::kRead;
  }
  // Bytes [begin, end) cannot be read, as through a read error.
  void Lose(uint64_t begin, uint64_t end) {
    lostBegin = begin;
    lostEnd = end;
  }

 private:
  Bytes bytes;
  uint64_t lostBegin = 0;
  uint64_t lostEnd = 0;
};

SectorData DataOf(uint64_t recordOffset, uint16_t size = 16) { return {recordOffset + 16, size}; }

TEST(TrackIndexTest, TheWalkStopsAsTheFormatSays) {
  MemoryRecords records;
  // Track 2 (cylinder 1, head 0): R1, R2 twice, then R3 as the last record
  // its count of 4 allows, then R4 past the walk's end.
  const uint64_t start = records.Add(1, 0, 1, 1, 9);
  const uint64_t firstR2 = records.Add(1, 0, 2, 1, 9);
  records.Add(1, 0, 2, 1, 9, 32);
  const uint64_t r3 = records.Add(1, 0, 3, 1, 4);
  records.Add(1, 0, 4, 1, 9);
  // Track 3 (cylinder 1, head 1): R1, then R2 with a count of 0, which ends
  // the walk before it is compared, then R3.
  const uint64_t track3 = records.Add(1, 1, 1, 1, 3);
  records.Add(1, 1, 2, 1, 0);
  records.Add(1, 1, 3, 1, 3);

  EXPECT_EQ(d88::WalkForSector(records, start, 1, 0, 2, 1), DataOf(firstR2));
  EXPECT_EQ(d88::WalkForSector(records, start, 1, 0, 3, 1), DataOf(r3));
  EXPECT_FALSE(d88::WalkForSector(records, start, 1, 0, 4, 1));
  EXPECT_FALSE(d88::WalkForSector(records, start, 1, 0, 1, 2));  // another size code
  EXPECT_EQ(d88::WalkForSector(records, track3, 1, 1, 1, 1), DataOf(track3));
  EXPECT_FALSE(d88::WalkForSector(records, track3, 1, 1, 2, 1));
  EXPECT_FALSE(d88::WalkForSector(records, track3, 1, 1, 3, 1));

  std::optional<uint64_t> starts[TrackIndex::kTrackCount];
  starts[2] = start;
  starts[3] = track3;
  TrackIndex index;
  index.Build(starts, records);
  for (int track : {2, 3}) {
    for (int r = 0; r < 256; ++r) {
      for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(index.Find(track, r, n),
                  d88::WalkForSector(records, *starts[track], track / 2, track % 2, r, n))
            << "track " << track << " R" << r << " N" << n;
      }
    }
  }
  EXPECT_EQ(index.Entries(2).size(), 3u);
  EXPECT_EQ(index.Entries(3).size(), 1u);
}

TEST(TrackIndexTest, WalksThatMeetGoOnAsOneAndStopWhereEachWould) {
  // Track 4 starts at the first record and track 5 at the third, so the two
  // walks share every record from there; the records name both tracks'
  // cylinder and head in turn. The fifth record, with a count of 5, is the
  // last of track 4's walk (its position 4) but not of track 5's (position
  // 2), which ends at the sixth, whose count is 4.
  MemoryRecords records;
  const uint64_t start4 = records.Add(2, 0, 1, 1, 9);
  records.Add(2, 1, 1, 1, 9);
  const uint64_t start5 = records.Add(2, 0, 2, 1, 9);
  const uint64_t fourth = records.Add(2, 1, 2, 1, 9);
  const uint64_t fifth = records.Add(2, 0, 3, 1, 5);
  const uint64_t sixth = records.Add(2, 1, 3, 1, 4);
  records.Add(2, 0, 4, 1, 9);
  records.Add(2, 1, 4, 1, 9);
  std::optional<uint64_t> starts[TrackIndex::kTrackCount];
  starts[4] = start4;
  starts[5] = start5;
  TrackIndex index;
  index.Build(starts, records);
  EXPECT_EQ(index.Find(4, 1, 1), DataOf(start4));
  EXPECT_EQ(index.Find(4, 2, 1), DataOf(start5));
  EXPECT_EQ(index.Find(4, 3, 1), DataOf(fifth));
  EXPECT_FALSE(index.Find(4, 4, 1));  // past track 4's last record
  EXPECT_FALSE(index.Find(5, 1, 1));  // before track 5's start
  EXPECT_EQ(index.Find(5, 2, 1), DataOf(fourth));
  EXPECT_EQ(index.Find(5, 3, 1), DataOf(sixth));  // past track 4's end, not past its own
  EXPECT_FALSE(index.Find(5, 4, 1));
  for (int r = 1; r <= 4; ++r) {
    EXPECT_EQ(index.Find(4, r, 1), d88::WalkForSector(records, start4, 2, 0, r, 1)) << r;
    EXPECT_EQ(index.Find(5, r, 1), d88::WalkForSector(records, start5, 2, 1, r, 1)) << r;
  }
}

TEST(TrackIndexTest, AWalkCutByALostRecordIsToldFromOneThatEnded) {
  // Track 2 (cylinder 1, head 0): R1, R2, R3 and R4, whose third record is
  // lost. Track 3 ends by its count before the lost bytes that follow it,
  // and track 4 runs into the image's end.
  MemoryRecords records;
  const uint64_t start2 = records.Add(1, 0, 1, 1, 4);
  const uint64_t r2 = records.Add(1, 0, 2, 1, 4);
  const uint64_t lost = records.Add(1, 0, 3, 1, 4);
  records.Add(1, 0, 4, 1, 4);
  const uint64_t start3 = records.Add(1, 1, 1, 1, 1);
  const uint64_t afterTrack3 = records.Add(1, 1, 2, 1, 1);
  const uint64_t start4 = records.Add(2, 0, 1, 1, 9);
  records.Lose(lost + 3, lost + 4);
  std::optional<uint64_t> starts[TrackIndex::kTrackCount];
  starts[2] = start2;
  starts[3] = start3;
  starts[4] = start4;
  TrackIndex index;
  index.Build(starts, records);
  EXPECT_TRUE(index.Cut(2));
  EXPECT_FALSE(index.Cut(3));
  EXPECT_FALSE(index.Cut(4));
  EXPECT_EQ(index.Find(2, 2, 1), DataOf(r2));
  EXPECT_FALSE(index.Find(2, 4, 1));

  struct Case {
    uint64_t start;
    int c, h, r;
    bool found, cut;
  } cases[] = {
      {start2, 1, 0, 2, true, false},  // found before the cut
      {start2, 1, 0, 3, false, true},  // the lost record itself
      {start2, 1, 0, 4, false, true},  // past it
      {start3, 1, 1, 2, false, false}, {start4, 2, 0, 5, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << " R" << c.r);
    bool cut = !c.cut;
    EXPECT_EQ(d88::WalkForSector(records, c.start, c.c, c.h, c.r, 1, &cut).has_value(), c.found);
    EXPECT_EQ(cut, c.cut);
  }
  // Lost bytes past a walk's last record do not cut it; a new build forgets
  // the cuts of the last.
  records.Lose(afterTrack3, afterTrack3 + 16);
  index.Build(starts, records);
  EXPECT_FALSE(index.Cut(3));
  EXPECT_FALSE(index.Cut(2));
  EXPECT_FALSE(index.Cut(4));
}

TEST(TrackIndexTest, ALongWalkKeepsTheFirstRecordOfEachKey) {
  // 5,000 records over 40 keys, more than the index holds before it first
  // compacts itself.
  MemoryRecords records;
  std::map<int, uint64_t> first;
  uint64_t start = 0;
  for (int i = 0; i < 5000; ++i) {
    const uint8_t r = static_cast<uint8_t>(i * 7 % 40);
    const uint64_t offset = records.Add(0, 1, r, 1, 65535);
    if (i == 0) start = offset;
    first.emplace(r, offset);
  }
  std::optional<uint64_t> starts[TrackIndex::kTrackCount];
  starts[1] = start;
  TrackIndex index;
  index.Build(starts, records);
  ASSERT_EQ(index.Entries(1).size(), 40u);
  for (const auto& [r, offset] : first) EXPECT_EQ(index.Find(1, r, 1), DataOf(offset)) << r;
  index.Clear();
  EXPECT_FALSE(index.Built());
  EXPECT_FALSE(index.Find(1, 0, 1));
}

}  // namespace
}  // namespace d88test
