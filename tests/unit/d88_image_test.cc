// The D88 reader on images built in code: the disk index, disk selection,
// sector search, runs across tracks and track identifier listings.
#include "image/d88_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>

#include "d88_builder.h"
#include "host/image_file.h"
#include "test_support.h"

namespace d88test {
namespace {

using d88::D88Image;
using d88::SectorAddress;
namespace layout = d88::layout;

class ReaderTest : public ::testing::Test {
 protected:
  // Opens `bytes` as an image file.
  D88Image& Open(const Bytes& bytes) {
    WriteBytes(scratch / "image.d88", bytes);
    EXPECT_TRUE(image.Open(d88::OpenImageFile((scratch / "image.d88").c_str())));
    return image;
  }
  D88Image& OpenDisk(const DiskBuilder& disk) {
    Open(disk.Build());
    EXPECT_TRUE(image.SelectDisk(0));
    return image;
  }

  TempDir scratch;
  D88Image image;
};

TEST(LayoutTest, DecodesLittleEndianByteByByte) {
  const uint8_t bytes[] = {0x78, 0x56, 0x34, 0xF2};
  EXPECT_EQ(d88::ReadLe32(bytes), 0xF2345678u);
  EXPECT_EQ(d88::ReadLe16(bytes + 2), 0xF234u);
}

TEST_F(ReaderTest, OpenFailsOnlyWhenTheFileCannotBeOpened) {
  EXPECT_FALSE(image.Open(d88::OpenImageFile((scratch / "missing.d88").c_str())));
  EXPECT_EQ(image.DiskCount(), 0);
  EXPECT_FALSE(image.SelectDisk(0));
}

TEST_F(ReaderTest, AnImageThatCannotBeReadAtAllCannotBeOpened) {
  EXPECT_FALSE(image.Open(d88::OpenImageFile(scratch.Path().c_str())));  // a directory
  const Bytes disk = DiskBuilder::Standard("D", 2).Build();
  // Not even the first disk's size field can be read: where it starts, in
  // its first byte, or in its last.
  EXPECT_FALSE(image.Open(std::make_unique<FailingSource>(disk, 0)));
  EXPECT_FALSE(image.Open(std::make_unique<FailingSource>(disk, 28, 1, false)));
  EXPECT_FALSE(image.Open(std::make_unique<FailingSource>(disk, 31, 1)));
  EXPECT_EQ(image.DiskCount(), 0);
  // Any other byte of the header lost still opens the disk.
  EXPECT_TRUE(image.Open(std::make_unique<FailingSource>(disk, 32)));
  EXPECT_EQ(image.DiskCount(), 1);
  // An image that ends without an error opens, however short.
  EXPECT_TRUE(image.Open(std::make_unique<d88::MemorySource>(Bytes(100, 0))));
  EXPECT_EQ(image.TakeReadError(), 0);
}

TEST_F(ReaderTest, ReadErrorsAreKeptForTheCallerOnlyWhenTheyCostBytes) {
  // Two disks of 20 tracks, the second starting past the first 64 KiB block.
  const DiskBuilder first = DiskBuilder::Standard("FIRST", 20);
  const Bytes firstBytes = first.Build();
  const Bytes file = Concat({firstBytes, DiskBuilder::Standard("SECOND", 20).Build()});
  // The bad bytes lie in track 10 of the first disk: the header is read from
  // the same block, but the error does not touch it.
  const uint64_t trackTen = 688 + 10 * 16 * (16 + 256);
  image.Open(std::make_unique<FailingSource>(file, trackTen + 300));
  // The second header lies past the bad bytes: the index ends there, with
  // the error, which is not left for the first disk's reads.
  EXPECT_EQ(image.DiskCount(), 1);
  EXPECT_EQ(image.EndOfIndex().reason, D88Image::IndexEnd::kReadError);
  EXPECT_EQ(image.EndOfIndex().readError, EIO);
  EXPECT_EQ(image.TakeReadError(), 0);
  ASSERT_TRUE(image.SelectDisk(0));
  EXPECT_EQ(image.TakeReadError(), 0);
  // The first search indexes every track and meets the bad bytes in track 10.
  uint8_t data[256];
  EXPECT_EQ(image.ReadSector({9, 4, 1, 16, 1}, data, sizeof data), 256);
  EXPECT_EQ(Bytes(data, data + 256), first.Collect(9, 16, 256));
  EXPECT_EQ(image.TakeReadError(), EIO);
  EXPECT_EQ(image.TakeReadError(), 0);
  // Sector 2 of track 10 holds the first bad byte: its data comes back short,
  // as at the end of the file, and the error is kept again. Sector 3's record
  // lies past it and is not found.
  EXPECT_EQ(image.ReadSector({10, 5, 0, 2, 1}, data, sizeof data), 256);
  EXPECT_EQ(image.TakeReadError(), EIO);
  EXPECT_EQ(image.ReadSector({10, 5, 0, 3, 1}, data, sizeof data), 0);
  EXPECT_EQ(image.ReadSector({9, 4, 1, 1, 1}, data, sizeof data), 256);
  EXPECT_EQ(image.TakeReadError(), 0);
}

// Where a standard disk's bytes lie: 16 sectors of 256 bytes a track, each
// a 16-byte record and its data.
uint64_t RecordAt(int track, int r) { return 688 + (track * 16 + r - 1) * uint64_t{16 + 256}; }
uint64_t DataAt(int track, int r) { return RecordAt(track, r) + 16; }

TEST_F(ReaderTest, OnlyTheBytesThatCannotBeReadAreLost) {
  // 40 tracks: a run over tracks 4 to 19 covers the block boundary at
  // 65,536, which lies in the data of track 14's sector 13.
  const DiskBuilder disk = DiskBuilder::Standard("D", 40);
  const Bytes file = disk.Build();
  const int32_t length = 16 * 16 * 256;
  // Where an image byte lies in the run's buffer.
  auto inRun = [&](uint64_t offset) {
    const uint64_t sector = (offset - 688) / 272 - 4 * 16;
    return static_cast<size_t>(sector * 256 + (offset - 688) % 272 - 16);
  };
  struct Case {
    const char* what;
    uint64_t bad, length;
  } cases[] = {
      {"one byte inside a 512-byte piece", DataAt(5, 3) + 100, 1},
      {"the last byte of a piece", 20479, 1},
      {"the first byte of a piece", 20480, 1},
      {"three bytes across two pieces", 20991, 3},
      {"a whole sector's data", DataAt(6, 2), 256},
      {"bytes on both sides of a block boundary", 65530, 12},
  };
  for (const Case& c : cases) {
    for (bool partial : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (partial ? ", partial reads" : ""));
      image.Open(std::make_unique<FailingSource>(file, c.bad, c.length, partial));
      ASSERT_TRUE(image.SelectDisk(0));
      image.SetSectorRange(1, 16);
      Bytes buffer(length, 0xEE);
      EXPECT_EQ(image.ReadSectors({4, 2, 0, 1, 1}, buffer.data(), length), length);
      const d88::D88Image::Loss& loss = image.LastLoss();
      const size_t first = inRun(c.bad);
      EXPECT_EQ(loss.bytes, c.length);
      EXPECT_FALSE(loss.cutShort);
      ASSERT_EQ(loss.ranges.size(), 1u);
      EXPECT_EQ(loss.ranges[0], (d88::ByteRange{first, first + c.length}));
      Bytes expected = disk.Collect(4, 1, length);
      std::fill(expected.begin() + first, expected.begin() + first + c.length, 0);
      EXPECT_EQ(buffer, expected);
      EXPECT_EQ(image.TakeReadError(), EIO);
      // The next run starts afresh.
      EXPECT_EQ(image.ReadSectors({4, 2, 0, 1, 1}, buffer.data(), 256), 256);
      EXPECT_EQ(image.LastLoss().bytes, 0u);
      EXPECT_TRUE(image.LastLoss().ranges.empty());
    }
  }
}

// Counts the reads it passes on to a FailingSource.
class CountingSource final : public d88::ImageSource {
 public:
  CountingSource(const Bytes& bytes, uint64_t failAt, uint64_t badLength, size_t* reads)
      : inner(bytes, failAt, badLength, false), reads(reads) {}
  size_t ReadAt(uint64_t offset, uint8_t* dest, size_t count) override {
    ++*reads;
    const size_t got = inner.ReadAt(offset, dest, count);
    if (const int error = inner.TakeError()) NoteError(error);
    return got;
  }
  std::optional<uint64_t> EndBefore(uint64_t offset) override { return inner.EndBefore(offset); }

 private:
  FailingSource inner;
  size_t* reads;
};

TEST_F(ReaderTest, ADeadRegionCostsABoundedNumberOfReads) {
  // The whole second 64 KiB block is bad, as a region of a failing disk is:
  // proving each byte bad would take some 130,000 reads.
  const DiskBuilder disk = DiskBuilder::Standard("D", 40);
  size_t reads = 0;
  image.Open(std::make_unique<CountingSource>(disk.Build(), 65536, 65536, &reads));
  ASSERT_TRUE(image.SelectDisk(0));
  image.SetSectorRange(1, 16);
  const int32_t length = 2 * 16 * 256;
  Bytes buffer(length);
  // It starts 96 bytes into the data of track 14's sector 15, so sector
  // 16's record is lost, and with it the rest of the run.
  EXPECT_EQ(image.ReadSectors({14, 7, 0, 1, 1}, buffer.data(), length), 15 * 256);
  EXPECT_TRUE(image.LastLoss().cutShort);
  EXPECT_EQ(image.LastLoss().ranges,
            (std::vector<d88::ByteRange>{{14 * 256 + 96, static_cast<size_t>(length)}}));
  EXPECT_LT(reads, 2 * (1 + 65536 / 512 + d88::BlockCache::kHalvingBudget));
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 14 * 256 + 96),
            disk.Collect(14, 1, 14 * 256 + 96));
}

TEST_F(ReaderTest, ARecordThatCannotBeReadCutsItsTracksWalk) {
  // Sector 5's record of track 3 cannot be read; track 5 lacks sector 5.
  DiskBuilder disk = DiskBuilder::Standard("D", 8);
  disk.Sector(5, 5).r = 99;
  const Bytes file = disk.Build();
  struct Case {
    const char* what;
    int track;
    int32_t read;
    bool cutShort;
  } cases[] = {
      {"a run that meets the lost record", 3, 4 * 256, true},
      {"a run that meets an absent sector", 5, 4 * 256, false},
      {"a run on a track before the lost record", 2, 8 * 256, false},
  };
  for (bool partial : {false, true}) {
    image.Open(std::make_unique<FailingSource>(file, RecordAt(3, 5) + 7, 1, partial));
    ASSERT_TRUE(image.SelectDisk(0));
    image.SetSectorRange(1, 16);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (partial ? ", partial reads" : ""));
      Bytes buffer(8 * 256, 0);
      EXPECT_EQ(
          image.ReadSectors({c.track, c.track / 2, c.track % 2, 1, 1}, buffer.data(), 8 * 256),
          c.read);
      const d88::D88Image::Loss& loss = image.LastLoss();
      EXPECT_EQ(loss.cutShort, c.cutShort);
      if (c.cutShort) {
        EXPECT_EQ(loss.bytes, 4u * 256);
        EXPECT_EQ(loss.ranges, (std::vector<d88::ByteRange>{{4 * 256, 8 * 256}}));
      } else {
        EXPECT_EQ(loss.bytes, 0u);
      }
    }
    // A single sector past the cut is lost whole; one before it is read.
    uint8_t sector[256];
    EXPECT_EQ(image.ReadSector({3, 1, 1, 6, 1}, sector, 256), 0);
    EXPECT_TRUE(image.LastLoss().cutShort);
    EXPECT_EQ(image.LastLoss().bytes, 256u);
    EXPECT_EQ(image.ReadSector({3, 1, 1, 4, 1}, sector, 256), 256);
    EXPECT_FALSE(image.LastLoss().cutShort);
    // The listing of track 3 is cut where it reaches the record, not when
    // its capacity ends it first; other tracks' are whole.
    uint8_t ids[64];
    bool cut = false;
    EXPECT_EQ(image.ReadTrackIds(3, ids, 64, &cut), 16);
    EXPECT_TRUE(cut);
    EXPECT_EQ(image.ReadTrackIds(3, ids, 16, &cut), 16);
    EXPECT_FALSE(cut);
    EXPECT_EQ(image.ReadTrackIds(2, ids, 64, &cut), 64);
    EXPECT_FALSE(cut);
  }
  // A track whose records run into the image's end is cut when the disk's
  // size field says the disk goes on (an image cut short), and not when the
  // image holds the whole disk (the records simply end).
  for (const bool wholeDisk : {false, true}) {
    SCOPED_TRACE(wholeDisk ? "the image holds the whole disk" : "an image cut short");
    const uint64_t end = RecordAt(7, 3) + 8;
    DiskBuilder stated = disk;
    if (wholeDisk) stated.diskSizeField = static_cast<uint32_t>(end);
    Bytes shortFile = stated.Build();
    shortFile.resize(end);
    Open(shortFile);
    ASSERT_TRUE(image.SelectDisk(0));
    uint8_t ids[64];
    bool cut = !wholeDisk;
    EXPECT_EQ(image.ReadTrackIds(7, ids, 64, &cut), 8);
    EXPECT_EQ(cut, !wholeDisk);
    Bytes buffer(4 * 256);
    EXPECT_EQ(image.ReadSectors({7, 3, 1, 1, 1}, buffer.data(), 4 * 256), 2 * 256);
    EXPECT_EQ(image.LastLoss().cutShort, !wholeDisk);
    EXPECT_EQ(image.LastLoss().bytes, wholeDisk ? 0u : 2u * 256);
  }
}

Bytes Header(uint32_t size) {
  DiskBuilder disk("H");
  disk.diskSizeField = size;
  return disk.Build();
}

TEST_F(ReaderTest, IndexesDisksBySizeFields) {
  const Bytes one = DiskBuilder::Standard("ONE", 2).Build();
  const Bytes two = DiskBuilder::Standard("TWO", 2).Build();
  std::vector<Bytes> sixtyFour(64, Header(0x2B0));
  std::vector<Bytes> sixtyFive(65, Header(0x2B0));
  Bytes cutHeader = two;
  cutHeader.resize(32);
  using End = D88Image::IndexEnd;
  const std::optional<uint32_t> none;
  struct Case {
    const char* what;
    Bytes file;
    int disks;
    End::Reason end;
    uint64_t trailing;  // bytes after the last disk
    std::optional<uint32_t> sizeField;
  } cases[] = {
      {"shorter than a header", Bytes(687, 0), 0, End::kEndOfImage, 687, 0},
      {"one disk", one, 1, End::kEndOfImage, 0, none},
      {"two disks", Concat({one, two}), 2, End::kEndOfImage, 0, none},
      {"687 trailing bytes ignored", Concat({one, Bytes(687, 0xAA)}), 1, End::kEndOfImage, 687,
       0xAAAAAAAAu},
      {"31 trailing bytes hold no size field", Concat({one, Bytes(31, 0xAA)}), 1, End::kEndOfImage,
       31, none},
      {"a header cut after its size field", Concat({one, cutHeader}), 1, End::kEndOfImage, 32,
       static_cast<uint32_t>(two.size())},
      {"688 trailing bytes are a disk", Concat({one, Bytes(688, 0xAA)}), 2, End::kEndOfImage, 0,
       none},
      {"size 0 is no disk", Header(0), 0, End::kSizeBelowHeader, 0, 0},
      {"size 687 is no disk", Header(687), 0, End::kSizeBelowHeader, 0, 687},
      {"a later size 0 ends the image", Concat({one, Header(0), two}), 1, End::kSizeBelowHeader, 0,
       0},
      {"more than 64 disks", Concat(sixtyFive), 64, End::kFull, 0, none},
      {"64 disks", Concat(sixtyFour), 64, End::kEndOfImage, 0, none},
      // After the 64th disk as after any other: a tail, or a header cut
      // short, or no disk, is not a 65th disk.
      {"64 disks and a tail", Concat({Concat(sixtyFour), Bytes(31, 0)}), 64, End::kEndOfImage, 31,
       none},
      {"64 disks and a header cut short", Concat({Concat(sixtyFour), cutHeader}), 64,
       End::kEndOfImage, 32, static_cast<uint32_t>(two.size())},
      {"64 disks and a size 0", Concat({Concat(sixtyFour), Header(0)}), 64, End::kSizeBelowHeader,
       0, 0},
      {"size 2^31 points past the file", Concat({Header(0x80000000u), one}), 1, End::kEndOfImage, 0,
       none},
      {"size 2^32 - 1 points past the file", Concat({Header(0xFFFFFFFFu), one}), 1,
       End::kEndOfImage, 0, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    D88Image fresh;
    WriteBytes(scratch / "image.d88", c.file);
    ASSERT_TRUE(fresh.Open(d88::OpenImageFile((scratch / "image.d88").c_str())));
    EXPECT_EQ(fresh.DiskCount(), c.disks);
    EXPECT_EQ(fresh.EndOfIndex().reason, c.end);
    EXPECT_EQ(fresh.EndOfIndex().trailingBytes, c.trailing);
    EXPECT_EQ(fresh.EndOfIndex().sizeField, c.sizeField);
  }
  // What follows the 64th disk is counted, not read, in a file and in
  // memory alike; a 65th disk whose size runs past the image is counted to
  // the image's end.
  const Bytes eighty = Concat({Concat(sixtyFive), Bytes(15 * 0x2B0 + 7, 0)});
  const Bytes pastTheEnd = Concat({Concat(sixtyFour), Header(0x10000)});
  for (const Bytes* file : {&eighty, &pastTheEnd}) {
    const uint64_t after = file->size() - 64 * 0x2B0;
    WriteBytes(scratch / "full.d88", *file);
    D88Image fromFile;
    ASSERT_TRUE(fromFile.Open(d88::OpenImageFile((scratch / "full.d88").c_str())));
    EXPECT_EQ(fromFile.EndOfIndex().reason, End::kFull);
    EXPECT_EQ(fromFile.BytesAfterIndex(), after);
    D88Image fromMemory;
    ASSERT_TRUE(fromMemory.Open(std::make_unique<d88::MemorySource>(*file)));
    EXPECT_EQ(fromMemory.BytesAfterIndex(), after);
  }
  D88Image notFull;
  ASSERT_TRUE(notFull.Open(std::make_unique<d88::MemorySource>(Concat(sixtyFour))));
  EXPECT_EQ(notFull.BytesAfterIndex(), 0u);

  // A later header whose size field cannot be read ends the index as no end
  // does, and what was not read is counted; a header that lost other bytes
  // is a disk.
  for (const bool partial : {false, true}) {
    D88Image failing;
    ASSERT_TRUE(failing.Open(
        std::make_unique<FailingSource>(Concat({one, two}), one.size() + 29, 1, partial)));
    EXPECT_EQ(failing.DiskCount(), 1);
    EXPECT_EQ(failing.EndOfIndex().reason, D88Image::IndexEnd::kReadError);
    EXPECT_EQ(failing.EndOfIndex().readError, EIO);
    EXPECT_EQ(failing.EndOfIndex().bytesNotRead, two.size());
    EXPECT_EQ(failing.EndOfIndex().trailingBytes, 0u);
    ASSERT_TRUE(failing.Open(
        std::make_unique<FailingSource>(Concat({one, two}), one.size() + 40, 1, partial)));
    EXPECT_EQ(failing.DiskCount(), 2);
    EXPECT_EQ(failing.EndOfIndex().reason, D88Image::IndexEnd::kEndOfImage);
  }
}

TEST_F(ReaderTest, AHeaderKeepsEveryByteThatCanBeRead) {
  // The second disk's header loses one byte, or a few, and says which of
  // its fields they were; what it still holds is used.
  const Bytes one = DiskBuilder::Standard("ONE", 4).Build();
  DiskBuilder second = DiskBuilder::Standard("SECONDDISK", 4);
  second.mediaType = layout::kMediaType2DD;
  const Bytes two = second.Build();
  const Bytes file = Concat({one, two});
  struct Case {
    const char* what;
    size_t bad, length;  // in the second header
    const char* name;
    std::optional<size_t> nameFrom;
    int32_t mediaType;
    std::vector<int32_t> tracks;
    uint64_t unused;
  } cases[] = {
      {"a name byte", 6, 1, "SECOND", 6, 0x10, {}, 0},
      {"the name's first byte", 0, 1, "", 0, 0x10, {}, 0},
      {"the media type", 0x1B, 1, "SECONDDISK", std::nullopt, -1, {}, 0},
      {"the write-protect flag", 0x1A, 1, "SECONDDISK", std::nullopt, 0x10, {}, 1},
      {"track 1's entry", 0x24 + 3, 1, "SECONDDISK", std::nullopt, 0x10, {1}, 0},
      {"entries of tracks 2 to 4", 0x28 + 2, 9, "SECONDDISK", std::nullopt, 0x10, {2, 3, 4}, 0},
      {"an entry of no track", 0x2A0, 1, "SECONDDISK", std::nullopt, 0x10, {160}, 0},
  };
  for (const Case& c : cases) {
    for (const bool partial : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (partial ? ", partial reads" : ""));
      ASSERT_TRUE(
          image.Open(std::make_unique<FailingSource>(file, one.size() + c.bad, c.length, partial)));
      ASSERT_EQ(image.DiskCount(), 2);
      EXPECT_EQ(image.TakeReadError(), 0);
      ASSERT_TRUE(image.SelectDisk(1));
      EXPECT_EQ(image.TakeReadError(), EIO);
      const D88Image::HeaderLoss& lost = image.LostFromHeader();
      EXPECT_EQ(lost.bytes, c.length);
      EXPECT_STREQ(image.DiskName(), c.name);
      EXPECT_EQ(lost.nameFrom, c.nameFrom);
      EXPECT_EQ(image.MediaType(), c.mediaType);
      EXPECT_EQ(lost.mediaType, c.mediaType < 0);
      EXPECT_EQ(lost.tracks, c.tracks);
      EXPECT_EQ(lost.unusedBytes, c.unused);
      // A track whose entry was lost is cut before its first record: its
      // sectors are lost, not absent. The others read as ever.
      image.SetSectorRange(1, 16);
      for (int32_t track = 0; track < 4; ++track) {
        const bool entryLost = std::find(c.tracks.begin(), c.tracks.end(), track) != c.tracks.end();
        uint8_t ids[64];
        bool cut = !entryLost;
        EXPECT_EQ(image.ReadTrackIds(track, ids, sizeof ids, &cut), entryLost ? 0 : 64) << track;
        EXPECT_EQ(cut, entryLost) << track;
        uint8_t sector[256];
        EXPECT_EQ(image.ReadSector(SectorAddress::OnTrack(track, 2, 1), sector, 256),
                  entryLost ? 0 : 256)
            << track;
        EXPECT_EQ(image.LastLoss().cutShort, entryLost) << track;
        if (!entryLost) {
          EXPECT_EQ(Bytes(sector, sector + 256), second.Collect(track, 2, 256));
        }
      }
      // The first disk's header lost nothing.
      ASSERT_TRUE(image.SelectDisk(0));
      EXPECT_EQ(image.LostFromHeader().bytes, 0u);
      EXPECT_STREQ(image.DiskName(), "ONE");
    }
  }
}

TEST_F(ReaderTest, FilePositionsPastFourGigabytesDoNotWrap) {
  // Disks of 2 GiB each: the third starts at 2^32, where a 32-bit file
  // position would be 0 again and the first disk would be read once more.
  DiskBuilder first("A");
  first.diskSizeField = 0x80000000u;
  DiskBuilder second("B");
  second.diskSizeField = 0x80000000u;
  const DiskBuilder third = DiskBuilder::Standard("C", 2);
  const std::string path = scratch / "huge.d88";
  WriteSparse(path,
              {{0, first.Build()}, {0x80000000u, second.Build()}, {0x100000000u, third.Build()}});
  ASSERT_TRUE(image.Open(d88::OpenImageFile(path.c_str())));
  ASSERT_EQ(image.DiskCount(), 3);
  ASSERT_TRUE(image.SelectDisk(2));
  EXPECT_STREQ(image.DiskName(), "C");
  uint8_t data[256];
  EXPECT_EQ(image.ReadSector({1, 0, 1, 3, 1}, data, sizeof data), 256);
  EXPECT_EQ(Bytes(data, data + 256), third.Collect(1, 3, 256));
}

TEST_F(ReaderTest, SelectsDisksInFileOrder) {
  DiskBuilder first = DiskBuilder::Standard("FIRST", 2);
  DiskBuilder second = DiskBuilder::Standard("SECOND", 2);
  second.mediaType = 0x20;
  Open(Concat({first.Build(), second.Build()}));
  EXPECT_STREQ(image.DiskName(), "");
  EXPECT_EQ(image.MediaType(), -1);

  ASSERT_TRUE(image.SelectDisk(1));
  EXPECT_STREQ(image.DiskName(), "SECOND");
  EXPECT_EQ(image.MediaType(), 32);
  ASSERT_TRUE(image.SelectDisk(0));
  EXPECT_STREQ(image.DiskName(), "FIRST");
  EXPECT_EQ(image.MediaType(), 0);

  for (int bad : {2, -1, 64}) {
    EXPECT_FALSE(image.SelectDisk(bad));
    EXPECT_STREQ(image.DiskName(), "");
    EXPECT_EQ(image.MediaType(), -1);
    uint8_t ids[64];
    EXPECT_EQ(image.ReadTrackIds(0, ids, sizeof ids), 0);
  }
}

TEST_F(ReaderTest, AHeaderThatNoLongerReadsWholeLeavesNoDiskCurrent) {
  const Bytes first = DiskBuilder::Standard("FIRST", 20).Build();  // past the first 64 KiB
  Open(Concat({first, DiskBuilder::Standard("SECOND", 2).Build()}));
  ASSERT_EQ(image.DiskCount(), 2);
  ASSERT_TRUE(image.SelectDisk(0));
  // The file shrinks during the run, cutting the second disk's header.
  std::filesystem::resize_file(scratch / "image.d88", first.size() + 100);
  EXPECT_FALSE(image.SelectDisk(1));
  EXPECT_STREQ(image.DiskName(), "");
  EXPECT_EQ(image.MediaType(), -1);
  uint8_t ids[64];
  EXPECT_EQ(image.ReadTrackIds(1, ids, sizeof ids), 0);
  EXPECT_TRUE(image.SelectDisk(0));
  EXPECT_STREQ(image.DiskName(), "FIRST");
}

TEST_F(ReaderTest, DiskNamesStopAtZeroAndAtSixteenBytes) {
  DiskBuilder full("");
  full.nameBytes = Text("ABCDEFGHIJKLMNOPQ");  // 17 bytes: the 17th is never read
  DiskBuilder shortName("");
  shortName.nameBytes = {'A', 'B', 'C', 'D', 'E', 0, 'X', 'Y'};
  Open(Concat({full.Build(), shortName.Build()}));
  ASSERT_TRUE(image.SelectDisk(0));
  EXPECT_STREQ(image.DiskName(), "ABCDEFGHIJKLMNOP");
  ASSERT_TRUE(image.SelectDisk(1));
  EXPECT_STREQ(image.DiskName(), "ABCDE");
}

TEST_F(ReaderTest, TracksOutsideTheDiskAreNotReadable) {
  DiskBuilder disk = DiskBuilder::Standard("D", 4);
  disk.trackOffsetOverrides[2] = 0;           // absent
  disk.trackOffsetOverrides[3] = 0x7FFFFFF0;  // past the disk size
  OpenDisk(disk);
  uint8_t buffer[256];
  for (int track : {2, 3, 164, -1, 1000}) {
    SCOPED_TRACE(track);
    EXPECT_EQ(image.ReadSector({track, track / 2, track % 2, 1, 1}, buffer, 256), 0);
    EXPECT_EQ(image.ReadSectors({track, track / 2, track % 2, 1, 1}, buffer, 256), 0);
    EXPECT_EQ(image.ReadTrackIds(track, buffer, 64), 0);
  }
  EXPECT_EQ(image.ReadSector({0, 0, 0, 1, 1}, buffer, 256), 256);
}

TEST_F(ReaderTest, OffsetsOfTwoToTheThirtyFirstAndMorePointPastTheFile) {
  DiskBuilder disk = DiskBuilder::Standard("D", 4);
  disk.diskSizeField = 0xFFFFFFFFu;
  disk.trackOffsetOverrides[2] = 0x80000000u;
  disk.trackOffsetOverrides[3] = 0xFFFFFFFFu;
  OpenDisk(disk);
  uint8_t buffer[256];
  for (int track : {2, 3}) {
    SCOPED_TRACE(track);
    EXPECT_EQ(image.ReadSector({track, track / 2, track % 2, 1, 1}, buffer, 256), 0);
    EXPECT_EQ(image.ReadTrackIds(track, buffer, 64), 0);
  }
  EXPECT_EQ(image.ReadSector({0, 0, 0, 1, 1}, buffer, 256), 256);
}

TEST_F(ReaderTest, TrackAtExactlyTheDiskSizeIsReadable) {
  DiskBuilder disk("D");
  disk.FormatTrack(0, 1);
  disk.diskSizeField = 0x2B0;  // the track's own offset
  OpenDisk(disk);
  uint8_t buffer[256];
  EXPECT_EQ(image.ReadSector({0, 0, 0, 1, 1}, buffer, 256), 256);
  EXPECT_EQ(Bytes(buffer, buffer + 256), Pattern(0, 0, 1, 256));
}

TEST_F(ReaderTest, SectorSearchFollowsTheRecordsRules) {
  DiskBuilder disk("D");
  std::vector<SectorRecord>& track = disk.Track(0);
  auto record = [](uint8_t r, uint8_t n, uint8_t fill, size_t size) {
    SectorRecord s;
    s.r = r;
    s.n = n;
    s.data = Bytes(size, fill);
    return s;
  };
  track = {record(1, 1, 0x11, 256), record(2, 2, 0x22, 512), record(3, 1, 0x33, 256),
           record(3, 1, 0x34, 256), record(4, 1, 0x44, 128)};
  OpenDisk(disk);
  uint8_t buffer[600];
  struct Case {
    const char* what;
    int r, n, capacity, expected;
    uint8_t fill;
  } cases[] = {
      {"first sector", 1, 1, 256, 256, 0x11},
      {"size code must match too", 2, 1, 256, 0, 0},
      {"whole larger sector", 2, 2, 600, 512, 0x22},
      {"first of two equal identifiers wins", 3, 1, 256, 256, 0x33},
      {"capacity lowers the count", 1, 1, 100, 100, 0x11},
      {"short record gives what it holds", 4, 1, 256, 128, 0x44},
      {"absent sector", 9, 1, 256, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(image.ReadSector({0, 0, 0, c.r, c.n}, buffer, c.capacity), c.expected);
    for (int i = 0; i < c.expected; ++i) ASSERT_EQ(buffer[i], c.fill);
    EXPECT_EQ(buffer[c.expected], 0xEE);
  }
}

TEST_F(ReaderTest, SectorSearchStopsAtCountZeroAndAtItsOwnCount) {
  DiskBuilder disk = DiskBuilder::Standard("D", 3, 4);
  disk.Sector(0, 2).sectorCount = 0;  // the walk ends here, before comparing
  disk.Sector(2, 2).sectorCount = 2;  // position 1 with a count of 2: the last one examined
  OpenDisk(disk);
  uint8_t buffer[256];
  EXPECT_EQ(image.ReadSector({0, 0, 0, 1, 1}, buffer, 256), 256);
  EXPECT_EQ(image.ReadSector({0, 0, 0, 2, 1}, buffer, 256), 0);
  EXPECT_EQ(image.ReadSector({0, 0, 0, 3, 1}, buffer, 256), 0);
  EXPECT_EQ(image.ReadSector({2, 1, 0, 2, 1}, buffer, 256), 256);
  EXPECT_EQ(image.ReadSector({2, 1, 0, 3, 1}, buffer, 256), 0);
  EXPECT_EQ(image.ReadSector({1, 0, 1, 4, 1}, buffer, 256), 256);
}

TEST_F(ReaderTest, DataMissingAtTheEndOfTheFileLeavesTheBufferAsItWas) {
  Bytes file = DiskBuilder::Standard("D", 1, 1).Build();
  file.resize(file.size() - 56);  // the sector keeps 200 of its 256 bytes
  Open(file);
  ASSERT_TRUE(image.SelectDisk(0));
  uint8_t buffer[256];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(image.ReadSector({0, 0, 0, 1, 1}, buffer, 256), 256);
  EXPECT_EQ(Bytes(buffer, buffer + 200), Bytes(Pattern(0, 0, 1, 200)));
  EXPECT_EQ(Bytes(buffer + 200, buffer + 256), Bytes(56, 0xEE));
}

TEST_F(ReaderTest, RunsContinueAcrossTracksWithinTheSectorRange) {
  DiskBuilder disk = DiskBuilder::Standard("D", 5);
  OpenDisk(disk);
  image.SetSectorRange(1, 16);
  Bytes buffer(17 * 256);
  // Track 1 (C 0, H 1) sectors 1 to 16, then track 2 (C 1, H 0) sector 1.
  EXPECT_EQ(image.ReadSectors({1, 0, 1, 1, 1}, buffer.data(), 17 * 256), 17 * 256);
  EXPECT_EQ(buffer, disk.Collect(1, 1, 17 * 256));
  // Track 2 sector 16 continues at track 3 (C 1, H 1) sector 1.
  EXPECT_EQ(image.ReadSectors({2, 1, 0, 16, 1}, buffer.data(), 512), 512);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 512), disk.Collect(2, 16, 512));
  // 600 bytes: two whole sectors and the front of a third.
  EXPECT_EQ(image.ReadSectors({3, 1, 1, 1, 1}, buffer.data(), 600), 600);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 600), disk.Collect(3, 1, 600));
  EXPECT_EQ(image.ReadSectors({3, 1, 1, 1, 1}, buffer.data(), 0), 0);
  EXPECT_EQ(image.ReadSectors({3, 1, 1, 1, 1}, buffer.data(), -5), 0);
}

TEST_F(ReaderTest, ReadsAreWholeAcrossTheFilesBlocks) {
  // 40 tracks of 4,352 bytes: sectors straddle every 64 KiB boundary of the
  // file, and the image ends part way through the last sector's data.
  DiskBuilder disk = DiskBuilder::Standard("D", 40);
  Bytes file = disk.Build();
  file.resize(file.size() - 100);
  Open(file);
  ASSERT_TRUE(image.SelectDisk(0));
  image.SetSectorRange(1, 16);
  const int32_t length = 40 * 16 * 256;
  Bytes buffer(length, 0);
  EXPECT_EQ(image.ReadSectors({0, 0, 0, 1, 1}, buffer.data(), length), length);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.end() - 100), disk.Collect(0, 1, length - 100));
  EXPECT_EQ(Bytes(buffer.end() - 100, buffer.end()), Bytes(100, 0));
}

TEST_F(ReaderTest, RunsFollowTheSectorRangeThatWasSet) {
  DiskBuilder disk = DiskBuilder::Standard("D", 4, 8);
  OpenDisk(disk);
  image.SetSectorRange(1, 8);
  Bytes buffer(10 * 256);
  EXPECT_EQ(image.ReadSectors({2, 1, 0, 7, 1}, buffer.data(), 4 * 256), 4 * 256);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 1024), disk.Collect(2, 7, 1024, 8));
  // A run starting past the last sector never reaches the step to the next
  // track: it asks for sectors 9, 10, ... and ends at the first missing one.
  disk.FormatTrack(2, 10);
  OpenDisk(disk);
  image.SetSectorRange(1, 8);
  EXPECT_EQ(image.ReadSectors({2, 1, 0, 9, 1}, buffer.data(), 10 * 256), 2 * 256);
}

TEST_F(ReaderTest, RunsStopAtTheFirstPieceThatCannotBeRead) {
  DiskBuilder disk = DiskBuilder::Standard("D", 3);
  disk.Sector(2, 3).data.resize(128);
  OpenDisk(disk);
  image.SetSectorRange(1, 16);
  Bytes buffer(1024, 0xEE);
  EXPECT_EQ(image.ReadSectors({2, 1, 0, 1, 1}, buffer.data(), 1024), 512);
  // The sector that ended the run has still copied its 128 bytes.
  EXPECT_EQ(Bytes(buffer.begin() + 512, buffer.begin() + 640), Pattern(0, 2, 3, 128));
  EXPECT_EQ(buffer[640], 0xEE);
}

TEST_F(ReaderTest, LargeSizeCodesReadOnlyRequestsShorterThanTheRecord) {
  DiskBuilder disk("D");
  for (uint8_t n : {9, 23, 24, 31, 200, 255}) {
    SectorRecord record;
    record.r = 1;
    record.n = n;
    record.data = Bytes(300, n);
    disk.Track(0).push_back(record);
  }
  OpenDisk(disk);
  image.SetSectorRange(1, 16);
  for (int n : {9, 23, 24, 31, 200, 255}) {
    SCOPED_TRACE(n);
    Bytes buffer(400, 0xEE);
    EXPECT_EQ(image.ReadSectors({0, 0, 0, 1, n}, buffer.data(), 300), 300);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 300), Bytes(300, n));
    EXPECT_EQ(buffer[300], 0xEE);
    EXPECT_EQ(image.ReadSectors({0, 0, 0, 1, n}, buffer.data(), 301), 0);
  }
}

// Sector searches are answered from an index built by one walk of the
// track; these pin that the answers are the walk's, in whatever order the
// sectors are asked for.
TEST_F(ReaderTest, IndexedSearchesGiveTheWalksAnswers) {
  DiskBuilder disk("D");
  Bytes fillers;
  for (int i = 0; i < 3000; ++i) {
    const Bytes filler = RecordBytes(0xEE, 0xEE, 0xEE, 0xEE, 65535, 0);
    fillers.insert(fillers.end(), filler.begin(), filler.end());
  }
  auto sector = [](int t, uint8_t r, uint8_t fill, std::optional<uint16_t> count) {
    SectorRecord s;
    s.c = static_cast<uint8_t>(t / 2);
    s.h = static_cast<uint8_t>(t % 2);
    s.r = r;
    s.data = Bytes(256, fill);
    s.sectorCount = count;
    return s;
  };
  // Track 4: 3,000 fillers, then R1, R2 twice, R3 (the last record the walk
  // examines: position 3,003 with a count of 3,004), and R4 past the walk.
  disk.trackPrefixes[4] = fillers;
  disk.Track(4) = {sector(4, 1, 0x11, 9999), sector(4, 2, 0x21, 9999), sector(4, 2, 0x22, 9999),
                   sector(4, 3, 0x31, 3004), sector(4, 4, 0x41, 9999)};
  // Track 5: R1, then R2 with a count of 0, which ends the search, then R3.
  disk.Track(5) = {sector(5, 1, 0x51, 3), sector(5, 2, 0x52, 0), sector(5, 3, 0x53, 3)};
  OpenDisk(disk);

  struct Case {
    int track, r;
    int expected;
    uint8_t fill;
  } cases[] = {{4, 3, 256, 0x31}, {4, 4, 0, 0}, {4, 2, 256, 0x21}, {4, 1, 256, 0x11}, {4, 0, 0, 0},
               {4, 256, 0, 0},    {5, 3, 0, 0}, {5, 2, 0, 0},      {5, 1, 256, 0x51}};
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "track " << c.track << " R" << c.r << " pass " << pass);
      uint8_t buffer[256] = {};
      EXPECT_EQ(image.ReadSector({c.track, c.track / 2, c.track % 2, c.r, 1}, buffer, 256),
                c.expected);
      if (c.expected > 0) {
        EXPECT_EQ(buffer[255], c.fill);
      }
    }
  }
}

// The search as the format defines it, over the image's bytes in memory:
// the count it returns, and where the data it copies starts.
int32_t ReferenceSearch(const Bytes& file, uint64_t position, int c, int h, int r, int n,
                        int32_t capacity, uint64_t* data) {
  auto le16 = [&](uint64_t at) { return file[at] | file[at + 1] << 8; };
  for (int64_t i = 0;; ++i) {
    if (position + 16 > file.size()) return 0;
    const int count = le16(position + 4);
    if (count == 0) return 0;
    const int size = le16(position + 14);
    if (file[position] == c && file[position + 1] == h && file[position + 2] == r &&
        file[position + 3] == n) {
      *data = position + 16;
      return std::min(size, capacity);
    }
    position += 16 + size;
    if (i == count - 1) return 0;
  }
}

TEST_F(ReaderTest, SearchesAgreeWithTheDefinedWalkOnRandomTracks) {
  std::mt19937 random(20261211);
  auto pick = [&](int below) { return static_cast<int>(random() % below); };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    DiskBuilder disk("R");
    for (int t = 0; t < 6; ++t) {
      const int records = pick(12);
      for (int k = 0; k < records; ++k) {
        SectorRecord record;
        // Few distinct values, so that identifiers repeat and often name the
        // track's own cylinder and head.
        record.c = static_cast<uint8_t>(pick(3) == 0 ? pick(4) : t / 2);
        record.h = static_cast<uint8_t>(pick(3) == 0 ? pick(3) : t % 2);
        record.r = static_cast<uint8_t>(1 + pick(5));
        record.n = static_cast<uint8_t>(pick(3));
        record.data = Bytes(static_cast<size_t>(pick(3) == 0 ? pick(300) : 128 << record.n),
                            static_cast<uint8_t>(k));
        const int countKind = pick(6);
        if (countKind == 0) record.sectorCount = 0;
        if (countKind == 1) record.sectorCount = static_cast<uint16_t>(1 + pick(records + 2));
        disk.Track(t).push_back(record);
      }
    }
    // Some tracks start inside others: at one of their records, or a few
    // bytes off one, so that walks cross, merge and run side by side.
    Bytes file = disk.Build();
    for (int overlap = pick(4); overlap > 0; --overlap) {
      uint64_t start = d88::ReadLe32(file.data() + 0x20 + 4 * pick(6));
      if (start == 0) continue;
      for (int skip = pick(6); skip > 0 && start + 16 <= file.size(); --skip) {
        start += 16 + d88::ReadLe16(file.data() + start + 14);
      }
      if (pick(3) == 0) start += pick(20);
      if (start < file.size()) disk.trackOffsetOverrides[pick(6)] = static_cast<uint32_t>(start);
    }
    file = disk.Build();
    Open(file);
    ASSERT_TRUE(image.SelectDisk(0));
    for (int query = 0; query < 200; ++query) {
      const int t = pick(6);
      const int c = pick(4) == 0 ? pick(4) : t / 2;
      const int h = pick(4) == 0 ? pick(2) : t % 2;
      const int r = pick(7);
      const int n = pick(3);
      const int32_t capacity = 1 + pick(600);
      const uint64_t start = d88::ReadLe32(file.data() + 0x20 + 4 * t);
      uint64_t data = 0;
      const int32_t expected =
          start == 0 ? 0 : ReferenceSearch(file, start, c, h, r, n, capacity, &data);
      Bytes buffer(600, 0);
      ASSERT_EQ(image.ReadSector({t, c, h, r, n}, buffer.data(), capacity), expected)
          << "track " << t << " C" << c << " H" << h << " R" << r << " N" << n;
      for (int32_t i = 0; i < expected; ++i) {
        ASSERT_EQ(buffer[i], data + i < file.size() ? file[data + i] : 0) << "byte " << i;
      }
    }
  }
}

TEST_F(ReaderTest, RecordsNamingAnotherCylinderAreFoundByTheirOwnIdentifier) {
  // Copy-protected disks record sectors whose identifier names a cylinder
  // other than the track's.
  DiskBuilder disk("D");
  SectorRecord odd;
  odd.c = 0x50;
  odd.r = 1;
  odd.data = Bytes(256, 0x50);
  SectorRecord normal = odd;
  normal.c = 3;
  normal.data = Bytes(256, 0x03);
  disk.Track(6) = {odd, normal};
  OpenDisk(disk);
  uint8_t buffer[256];
  EXPECT_EQ(image.ReadSector({6, 3, 0, 1, 1}, buffer, 256), 256);
  EXPECT_EQ(buffer[0], 0x03);
  EXPECT_EQ(image.ReadSector({6, 0x50, 0, 1, 1}, buffer, 256), 256);
  EXPECT_EQ(buffer[0], 0x50);
  EXPECT_EQ(image.ReadSector({6, 0x51, 0, 1, 1}, buffer, 256), 0);
}

TEST_F(ReaderTest, SearchesNeverAnswerFromAnotherDisk) {
  DiskBuilder first = DiskBuilder::Standard("A", 3, 16, 1, 1);
  DiskBuilder second = DiskBuilder::Standard("B", 3, 16, 1, 2);
  second.Track(2).erase(second.Track(2).begin());  // no sector 1 on track 2
  Open(Concat({first.Build(), second.Build()}));
  uint8_t buffer[256];
  for (int disk : {0, 1, 0}) {
    SCOPED_TRACE(disk);
    ASSERT_TRUE(image.SelectDisk(disk));
    EXPECT_EQ(image.ReadSector({2, 1, 0, 1, 1}, buffer, 256), disk == 0 ? 256 : 0);
    EXPECT_EQ(image.ReadSector({2, 1, 0, 2, 1}, buffer, 256), 256);
    EXPECT_EQ(Bytes(buffer, buffer + 256), (disk == 0 ? first : second).Collect(2, 2, 256));
  }
}

TEST_F(ReaderTest, TrackIdsListRecordsInOrderUpToTheCapacity) {
  DiskBuilder disk("D");
  disk.FormatTrack(0, 26);
  disk.FormatTrack(1, 4);
  disk.Sector(1, 2).sectorCount = 0;  // does not end this walk
  disk.FormatTrack(2, 5);
  disk.Sector(2, 3).sectorCount = 3;  // position 2 with a count of 3 ends it
  OpenDisk(disk);
  uint8_t ids[64];
  EXPECT_EQ(image.ReadTrackIds(0, ids, 64), 64);
  EXPECT_EQ(ids[60 + 2], 16);
  EXPECT_EQ(image.ReadTrackIds(1, ids, 64), 16);
  const uint8_t expected[] = {0, 1, 1, 1, 0, 1, 2, 1, 0, 1, 3, 1, 0, 1, 4, 1};
  EXPECT_EQ(std::memcmp(ids, expected, 16), 0);
  EXPECT_EQ(image.ReadTrackIds(2, ids, 64), 12);
  uint8_t small[8];
  std::memset(small, 0xEE, sizeof small);
  EXPECT_EQ(image.ReadTrackIds(0, small, 6), 4);  // never a partial identifier
  EXPECT_EQ(small[4], 0xEE);
}

}  // namespace
}  // namespace d88test
