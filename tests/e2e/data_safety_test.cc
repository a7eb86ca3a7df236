// End-to-end runs of the built binary where data could be lost: a file that
// cannot be replaced, a run that is stopped, names that meet on the host, an
// image cut short, a stream without end, and bytes of the image that cannot
// be read (through a real FUSE file system).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "d88_builder.h"
#include "realistic_image.h"
#include "sample_image.h"
#include "test_support.h"

namespace d88test {
namespace {

// The files a run left under names of its own: the temporaries of copies
// that were never finished.
std::vector<std::string> Temporaries(const std::map<std::string, std::string>& tree) {
  std::vector<std::string> found;
  for (const auto& [path, content] : tree) {
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.rfind("d88extract-", 0) == 0) found.push_back(path);
  }
  return found;
}

// A clean extraction of `image` in a fresh directory, as the tree it makes.
std::map<std::string, std::string> CleanTree(const Bytes& image,
                                             const std::vector<std::string>& extra = {}) {
  TempDir work;
  const RunResult run = RunOnImage(image, work.Path(), extra);
  EXPECT_EQ(run.status, 0) << run.err;
  return Tree(work.Path());
}

TEST(ReplacementTest, AFileThatCannotBeWrittenLeavesTheEarlierCopy) {
  if (!HostHasPosixDevices()) GTEST_SKIP() << "this host has no file-size limit";
  const Bytes image = BuildSampleImage();
  TempDir work;
  ASSERT_EQ(RunOnImage(image, work.Path()).status, 0);
  const std::map<std::string, std::string> earlier = Tree(work.Path());
  // Files may not grow past 4,096 bytes: both BIOS files (8,192) fail.
  RunOptions limited;
  limited.fileSizeLimit = 4096;
  const RunResult run = RunOnImage(image, work.Path(), {}, limited);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "d88extract: 000/BIOS: cannot write: File too large\n"
            "d88extract: 001/BIOS: cannot write: File too large\n");
  EXPECT_EQ(Tree(work.Path()), earlier);
}

TEST(ReplacementTest, AFileHeldOpenElsewhereIsReplacedWholeOrKeptWhole) {
  const DiskBuilder first = OneFileDisk("D", "F", 1);
  const DiskBuilder second = OneFileDisk("D", "F", 2);
  TempDir work;
  ASSERT_EQ(RunOnImage(first.Build(), work.Path(), {"-d"}).status, 0);
  RunResult run;
  {
    HeldOpen held(work / "F");
    run = RunOnImage(second.Build(), work.Path(), {"-d"});
  }
  const std::string now = ReadText(work / "F");
  std::printf("the file held open was %s\n", run.status == 0 ? "replaced" : "kept");
  if (run.status == 0) {
    EXPECT_EQ(now, AsString(second.Collect(2, 1, 300)));
    EXPECT_EQ(run.err, "");
  } else {
    // The host refused to replace a file in use: the earlier copy stays.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(now, AsString(first.Collect(2, 1, 300)));
    EXPECT_EQ(run.err.rfind("d88extract: ./F: cannot write: ", 0), 0u) << run.err;
  }
  EXPECT_EQ(Tree(work.Path()).size(), 1u);
}

TEST(ReplacementTest, RunsIntoOneDirectoryAtOnceBothSucceed) {
  if (!HostHasPosixDevices()) GTEST_SKIP() << "this host's helpers start one process at a time";
  Bytes image;
  for (int i = 0; i < 4; ++i) image = Concat({image, RealisticDisk(i).Build()});
  const std::map<std::string, std::string> expected = CleanTree(image);
  TempDir imageDir;
  WriteBytes(imageDir / "image.d88", image);
  TempDir work;
  for (int round = 0; round < 2; ++round) {  // into an empty directory, then over it
    RunningBinary one({"d88extract", imageDir / "image.d88"}, work.Path());
    RunningBinary two({"d88extract", imageDir / "image.d88"}, work.Path());
    const RunResult first = one.Wait();
    const RunResult second = two.Wait();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(Tree(work.Path()), expected);
  }
}

// Entries whose names differ on the disk and may meet on the host. Each has
// a sector of its own, so every file shows which entry wrote it.
struct Clash {
  std::string entry;         // the disk's bytes
  std::string posixName;     // the file on POSIX hosts, UTF-8
  std::string posixMessage;  // the line about it on POSIX hosts, or empty
  std::string windowsName;   // the file on Windows, UTF-8
  std::string windowsShown;  // in Windows' line, code page 932, or empty for no line
  std::string whose;         // Windows: the earlier name it met, and whose it is
};

TEST(NameClashTest, NoEntrySilentlyReplacesAnother) {
  const Clash clashes[] = {
      {"A:B", "A:B", "", "A_B", "A_B", ""},
      {"A*B", "A*B", "", "A_B~2", "A_B~2", " (\"A_B\" is entry 0's)"},
      {"XY", "XY", "", "XY", "", ""},
      {"XY ", "XY ", "", "XY~2", "XY~2", " (\"XY\" is entry 2's)"},
      {"XY.", "XY.", "", "XY~3", "XY~3", " (\"XY\" is entry 2's)"},
      {"CON", "CON", "", "_CON", "_CON", ""},
      {"_CON", "_CON", "", "_CON~2", "_CON~2", " (\"_CON\" is entry 5's)"},
      {"abc", "abc", "", "abc", "", ""},
      {"ABC", "ABC", "", "ABC~2", "ABC~2", " (\"ABC\" is entry 7's)"},
      // Full-width A and a.
      {"\x82\x60", "\x82\x60", "", u8"\uFF21", "", ""},
      {"\x82\x81", "\x82\x81", "", u8"\uFF41~2", "\x82\x81~2", " (\"\x82\x81\" is entry 9's)"},
      // Code page 932's three codes of one character, the not sign.
      {"\x81\xCA", "\x81\xCA", "", u8"\uFFE2", "", ""},
      {"\xEE\xF9", "\xEE\xF9", "", u8"\uFFE2~2", "\x81\xCA~2", " (\"\x81\xCA\" is entry 11's)"},
      {"\xFA\x54", "\xFA\x54", "", u8"\uFFE2~3", "\x81\xCA~3", " (\"\x81\xCA\" is entry 11's)"},
      {"a/b", "a_b", "written as \"a_b\"", "a_b~3", "a_b~3", " (\"a_b\" is entry 0's)"},
      {"a_b", "a_b~2", "written as \"a_b~2\" (\"a_b\" is entry 14's)", "a_b~4", "a_b~4",
       " (\"a_b\" is entry 0's)"},
  };
  DiskBuilder disk = DiskBuilder::Standard("D", 4);
  const int count = static_cast<int>(std::size(clashes));
  for (int j = 0; j < count; ++j) disk.SetEntry(j, {clashes[j].entry, 2, j + 1, 2, j + 1, 100});
  // The same bytes as entry 2: that file is this entry's now, as two entries
  // of one name always were.
  disk.SetEntry(count, {"XY", 3, 1, 3, 1, 100});
  TempDir work;
  const RunResult run = RunOnImage(disk.Build(), work.Path(), {"-d"});
  std::string messages;
  std::map<std::string, std::string> expected;
  for (int j = 0; j < count; ++j) {
    const Clash& clash = clashes[j];
    const std::string prefix =
        "d88extract: .: entry " + std::to_string(j) + " \"" + clash.entry + "\" ";
    if (HostIsWindows()) {
      if (!clash.windowsShown.empty()) {
        messages += prefix + "written as \"" + clash.windowsShown + "\"" + clash.whose + "\n";
      }
      expected[clash.windowsName] = AsString(disk.Collect(2, j + 1, 100));
    } else {
      if (!clash.posixMessage.empty()) messages += prefix + clash.posixMessage + "\n";
      expected[clash.posixName] = AsString(disk.Collect(2, j + 1, 100));
    }
  }
  expected["XY"] = AsString(disk.Collect(3, 1, 100));
  messages += "d88extract: ./XY: entry " + std::to_string(count) + " replaces entry 2\n";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, messages);
  EXPECT_EQ(Tree(work.Path()), expected);
}

TEST(TruncatedImageTest, ADiskThatReachesPastTheEndIsReported) {
  const Bytes whole = BuildSampleImage();
  const Bytes cut(whole.begin(), whole.begin() + 80000);
  const std::map<std::string, std::string> clean = CleanTree(whole);
  std::vector<RunOptions> ways(1);
  if (HostHasPosixDevices()) {
    RunOptions piped;
    piped.input = cut;
    ways.push_back(piped);
  }
  for (const RunOptions& way : ways) {
    SCOPED_TRACE(way.input ? "a stream" : "a file");
    TempDir work;
    const RunResult run = way.input ? RunBinary({"d88extract", "/dev/stdin"}, work.Path(), way)
                                    : RunOnImage(cut, work.Path());
    EXPECT_EQ(run.status, 2);
    // The disk's size field says it holds what the image lacks: what lies
    // past the image's end is lost, not absent.
    EXPECT_EQ(run.err,
              "d88extract: 001: area \"SS039\": its first sector could not be read; not "
              "written\n"
              "d88extract: 001: entry 3 \"NOTES\": its first sector could not be read; not "
              "written\n"
              "d88extract: 001: the image ends " +
                  std::to_string(whole.size() - cut.size()) + " bytes before this disk does\n");
    // The first disk is whole; the second is cut after its track 5.
    std::map<std::string, std::string> expected = clean;
    expected.erase("001/SS039");
    expected.erase("001/NOTES");
    EXPECT_EQ(Tree(work.Path()), expected);
  }
}

TEST(TruncatedImageTest, AFileTheImageCutsShortNeverReplacesAWholeCopy) {
  // The file's run is cut 100 bytes into its third sector's data: the disk's
  // size field says it holds the rest, so the rest is lost, not absent.
  DiskBuilder disk = DiskBuilder::Standard("CUT", 4);
  disk.SetEntry(0, {"F", 2, 1, 2, 4, 1024});
  disk.SetEntry(1, {"G", 3, 1, 3, 1, 256});
  const Bytes whole = disk.Build();
  const size_t cutAt = 688 + (2 * 16 + 2) * 272 + 16 + 100;
  const Bytes cut(whole.begin(), whole.begin() + cutAt);
  const std::map<std::string, std::string> clean = CleanTree(whole);
  const std::string imageEnds = "d88extract: 000: the image ends " +
                                std::to_string(whole.size() - cutAt) +
                                " bytes before this disk does\n";
  const std::string gLost =
      "d88extract: 000: entry 1 \"G\": its first sector could not be read; not written\n";
  {
    SCOPED_TRACE("over an earlier extraction");
    TempDir work;
    ASSERT_EQ(RunOnImage(whole, work.Path()).status, 0);
    const RunResult run = RunOnImage(cut, work.Path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "d88extract: 000/F: 412 bytes could not be read; the file already there "
              "was kept\n" +
                  gLost + imageEnds);
    EXPECT_EQ(Tree(work.Path()), clean);
  }
  {
    SCOPED_TRACE("in an empty directory");
    TempDir work;
    const RunResult run = RunOnImage(cut, work.Path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "d88extract: 000/F: 412 bytes could not be read; zeros stand in for them\n" +
                           gLost + imageEnds);
    Bytes written = disk.Collect(2, 1, 612);
    written.resize(1024, 0);
    std::map<std::string, std::string> expected = clean;
    expected["000/F"] = AsString(written);
    expected.erase("000/G");
    EXPECT_EQ(Tree(work.Path()), expected);
  }
}

TEST(TruncatedImageTest, AnImageThatEndsInsideAHeaderIsToldFromATail) {
  const Bytes whole = BuildSampleImage();
  const std::map<std::string, std::string> clean = CleanTree(whole);
  const Bytes header = SampleDisks()[0].Build();  // a third disk's header, cut short
  const std::string size = std::to_string(header.size());
  struct Case {
    const char* what;
    size_t kept;  // bytes of the header after the two disks, or
    Bytes tail;   // when none, this tail
    int status;
    std::string err;
  } cases[] = {
      {"a header cut after its size field",
       32,
       {},
       2,
       "d88extract: 002: the image ends 32 bytes into this disk's header, whose size field is " +
           size + ": the image is cut short and the disk is not read\n"},
      {"a header cut after its track table",
       687,
       {},
       2,
       "d88extract: 002: the image ends 687 bytes into this disk's header, whose size field is " +
           size + ": the image is cut short and the disk is not read\n"},
      {"a header cut before its size field",
       31,
       {},
       0,
       "d88extract: the last 31 bytes of the image, fewer than a disk header, were not read\n"},
      {"a writer's tail of zeros", 0, Bytes(256, 0), 0,
       "d88extract: the last 256 bytes of the image, fewer than a disk header, were not read\n"},
  };
  for (const Case& c : cases) {
    const Bytes tail = c.kept != 0 ? Bytes(header.begin(), header.begin() + c.kept) : c.tail;
    const Bytes image = Concat({whole, tail});
    std::vector<RunOptions> ways(1);
    if (HostHasPosixDevices()) {
      RunOptions piped;
      piped.input = image;
      ways.push_back(piped);
    }
    for (const RunOptions& way : ways) {
      SCOPED_TRACE(std::string(c.what) + (way.input ? ", a stream" : ", a file"));
      TempDir work;
      const RunResult run = way.input ? RunBinary({"d88extract", "/dev/stdin"}, work.Path(), way)
                                      : RunOnImage(image, work.Path());
      EXPECT_EQ(run.status, c.status);
      EXPECT_EQ(run.err, c.err);
      EXPECT_EQ(Tree(work.Path()), clean);
    }
  }
}

TEST(TruncatedImageTest, BytesAfterTheSixtyFourthDiskAreToldAsAfterAnyDisk) {
  // 64 disks of a header alone, then the start of a 65th, cut short: the
  // same message as after any other disk, not that of a 65th disk.
  std::vector<Bytes> disks(64, DiskBuilder("H").Build());
  disks.push_back(Bytes(100, 0xAA));
  TempDir work;
  const RunResult run = RunOnImage(Concat(disks), work.Path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("d88extract: 064: the image ends 100 bytes into this disk's header"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("after disk 063"), std::string::npos) << run.err;
}

TEST(TruncatedImageTest, AStreamIsSpooledUpToItsLimitOnly) {
  if (!HostHasPosixDevices()) GTEST_SKIP() << "this host has no /dev/stdin";
  // The output of `yes`: disk sizes of 175 MB, the third disk past 256 MiB.
  TempDir work;
  RunOptions endless;
  std::string lines;
  for (int i = 0; i < 2048; ++i) lines += "y\n";
  endless.input = Text(lines);
  endless.repeatInput = true;
  const RunResult run = RunBinary({"d88extract", "/dev/stdin", "-d"}, work.Path(), endless);
  EXPECT_EQ(run.status, 2);
  const std::string last =
      "d88extract: /dev/stdin: a stream is read up to 256 MiB only; the "
      "rest was not read\n";
  ASSERT_GE(run.err.size(), last.size());
  EXPECT_EQ(run.err.substr(run.err.size() - last.size()), last);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

TEST(OutOfMemoryTest, IsAMessageAndAStatusNotAnAbort) {
  if (kSanitized) GTEST_SKIP() << "AddressSanitizer's shadow memory passes any memory limit";
  if (!HostHasPosixDevices()) GTEST_SKIP() << "this host's helpers set no memory limit";
  // 24 tracks of 65,535 records without data, each a sector of the track's
  // own: an index of 1.5 million entries, some 40 MB, from a 25 MB image.
  DiskBuilder disk = DiskBuilder::Standard("BIG", 26);
  for (int t = 2; t < 26; ++t) {
    Bytes records;
    for (int i = 0; i < 65535; ++i) {
      const Bytes record =
          RecordBytes(static_cast<uint8_t>(t / 2), static_cast<uint8_t>(t % 2),
                      static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i & 0xFF), 65535, 0);
      records.insert(records.end(), record.begin(), record.end());
    }
    disk.trackPrefixes[t] = records;
  }
  disk.SetEntry(0, {"F", 2, 1, 2, 1, 10});
  TempDir work;
  RunOptions limited;
  limited.memoryLimit = uint64_t{24} << 20;
  const RunResult run = RunOnImage(disk.Build(), work.Path(), {}, limited);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "d88extract: out of memory\n");
}

// Where the realistic image's bytes lie: every disk is the same size, and
// sector r of track t of disk k is a 16-byte record followed by 256 bytes.
struct RealisticLayout {
  static constexpr uint64_t kSectorSpan = 16 + 256;
  static constexpr uint64_t kTrackSpan = 16 * kSectorSpan;
  static constexpr uint64_t kDiskSpan = 688 + 164 * kTrackSpan;
  static uint64_t TrackStart(int disk, int track) {
    return disk * kDiskSpan + 688 + track * kTrackSpan;
  }
  // Whether reading sector r of track t needs bytes in `range`: the records
  // the track's walk reads up to the sector's own, or the sector's data.
  static bool RecordsNeed(int disk, int track, int r, std::pair<uint64_t, uint64_t> range) {
    for (int i = 0; i < r; ++i) {
      const uint64_t record = TrackStart(disk, track) + i * kSectorSpan;
      if (Overlaps({record, record + 16}, range)) return true;
    }
    return false;
  }
  static bool DataNeeds(int disk, int track, int r, std::pair<uint64_t, uint64_t> range) {
    const uint64_t data = TrackStart(disk, track) + (r - 1) * kSectorSpan + 16;
    return Overlaps({data, data + 256}, range);
  }
  static bool Overlaps(std::pair<uint64_t, uint64_t> a, std::pair<uint64_t, uint64_t> b) {
    return a.first < b.second && b.first < a.second;
  }
};

struct BadBytes {
  const char* what;
  uint64_t offset;
  uint64_t length;
};

// The realistic image, its clean extraction's report and tree.
struct CleanRealistic {
  Bytes image = BuildRealisticImage();
  std::string report;
  std::map<std::string, std::string> tree;
  static const CleanRealistic& Get() {
    static const CleanRealistic clean = [] {
      CleanRealistic made;
      TempDir work;
      const RunResult run = RunOnImage(made.image, work.Path());
      EXPECT_EQ(run.status, 0) << run.err;
      made.report = run.out;
      made.tree = Tree(work.Path());
      return made;
    }();
    return clean;
  }
};

class ReadErrorTest : public ::testing::TestWithParam<std::tuple<BadBytes, bool>> {};

void PrintTo(const BadBytes& bad, std::ostream* out) { *out << bad.what; }

TEST_P(ReadErrorTest, EveryFileOutsideTheBadBytesIsWhole) {
  const std::string unavailable = FaultyMount::Unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  const auto [bad, partial] = GetParam();
  const CleanRealistic& clean = CleanRealistic::Get();
  TempDir imageDir;
  WriteBytes(imageDir / "image.d88", clean.image);
  FaultyMount mount(imageDir / "image.d88", bad.offset, bad.length, partial);
  TempDir work;
  const RunResult run = RunBinary({"d88extract", mount.ImagePath()}, work.Path());
  EXPECT_EQ(run.status, 2);
  const std::map<std::string, std::string> tree = Tree(work.Path());

  // A failed read is read again in pieces, and a piece that fails in
  // halves, down to single bytes: only the bad bytes themselves are lost.
  const std::pair<uint64_t, uint64_t> lost = {bad.offset, bad.offset + bad.length};
  int outside = 0;
  int outsideWhole = 0;
  for (int disk = 0; disk < kRealisticDisks; ++disk) {
    char directory[8];
    std::snprintf(directory, sizeof directory, "%03d", disk);
    // Every file needs its disk's header, the 16 records of track 1 that
    // give the geometry, and its entry in the directory, none of whose
    // earlier entries may have lost a first byte (which could have been the
    // end); and then its sectors.
    const uint64_t header = disk * RealisticLayout::kDiskSpan;
    const bool diskLost = RealisticLayout::Overlaps({header, header + 688}, lost) ||
                          RealisticLayout::RecordsNeed(disk, 1, 17, lost);
    bool directoryCut = false;
    for (int j = 0; j < kRealisticEntries; ++j) {
      const std::string path = std::string(directory) + "/" + RealisticEntryName(j);
      const int entrySector = j / 16 + 1;
      const uint64_t entry = RealisticLayout::TrackStart(disk, 1) +
                             (entrySector - 1) * RealisticLayout::kSectorSpan + 16 + j % 16 * 16;
      directoryCut = directoryCut || RealisticLayout::Overlaps({entry, entry + 1}, lost);
      bool dataOnly = true;
      bool needsLost = false;
      if (diskLost || directoryCut || RealisticLayout::Overlaps({entry, entry + 16}, lost)) {
        needsLost = true;
        dataOnly = false;
      }
      for (int s = RealisticFirstSector(j); s < RealisticFirstSector(j) + 10; ++s) {
        if (RealisticLayout::RecordsNeed(disk, s / 16, s % 16 + 1, lost)) {
          needsLost = true;
          dataOnly = false;
        } else if (RealisticLayout::DataNeeds(disk, s / 16, s % 16 + 1, lost)) {
          needsLost = true;
        }
      }
      if (!needsLost) {
        ++outside;
        if (tree.count(path) != 0 && tree.at(path) == clean.tree.at(path)) ++outsideWhole;
        EXPECT_EQ(run.err.find(path), std::string::npos) << path;
      } else if (dataOnly) {
        // Written, zeros where bytes were lost, and said so.
        EXPECT_NE(run.err.find("d88extract: " + path + ": "), std::string::npos) << path;
        ASSERT_EQ(tree.count(path), 1u) << path;
        EXPECT_EQ(tree.at(path).size(), clean.tree.at(path).size()) << path;
      }
    }
  }
  std::printf("%d of %d files outside the bad bytes are whole\n", outsideWhole, outside);
  EXPECT_EQ(outsideWhole, outside);
  EXPECT_NE(run.err.find("cannot read the image: Input/output error"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ReadErrorTest,
    ::testing::Combine(::testing::Values(BadBytes{"512 bytes in the data of disk 0", 66536, 512},
                                         BadBytes{"16 bytes in a directory sector of disk 1",
                                                  RealisticLayout::TrackStart(1, 1) + 16 + 32, 16}),
                       ::testing::Values(false, true)),
    [](const ::testing::TestParamInfo<std::tuple<BadBytes, bool>>& info) {
      return std::string(std::get<0>(info.param).offset == 66536 ? "Data" : "Directory") +
             (std::get<1>(info.param) ? "PartialReads" : "WholeReadsFail");
    });

// Bad bytes in and around disk 0's track 1, which gives the geometry and
// holds the directory: a run in an empty directory writes only what it read
// and names the rest; a run over an earlier good extraction changes nothing.
struct TrackOneCase {
  BadBytes bad;
  std::string err;
  std::vector<std::string> notWritten;       // files of the clean run
  std::string (*report)(std::string clean);  // the report, from the clean one
};

void PrintTo(const TrackOneCase& c, std::ostream* out) { *out << c.bad.what; }

class TrackOneReadErrorTest : public ::testing::TestWithParam<TrackOneCase> {};

TEST_P(TrackOneReadErrorTest, NamesWhatItCannotWriteAndDamagesNoCopy) {
  const std::string unavailable = FaultyMount::Unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  const TrackOneCase& c = GetParam();
  const CleanRealistic& clean = CleanRealistic::Get();
  TempDir imageDir;
  WriteBytes(imageDir / "image.d88", clean.image);
  FaultyMount mount(imageDir / "image.d88", c.bad.offset, c.bad.length, false);
  std::map<std::string, std::string> fresh = clean.tree;
  for (const std::string& path : c.notWritten) fresh.erase(path);
  TempDir empty;
  TempDir earlier;
  ASSERT_EQ(RunOnImage(clean.image, earlier.Path()).status, 0);
  for (const TempDir* work : {&empty, &earlier}) {
    SCOPED_TRACE(work == &empty ? "in an empty directory" : "over an earlier extraction");
    const RunResult run = RunBinary({"d88extract", mount.ImagePath()}, work->Path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, c.report(clean.report));
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(Tree(work->Path()), work == &empty ? fresh : clean.tree);
  }
}

std::vector<std::string> DiskZeroFiles() {
  std::vector<std::string> files;
  for (int j = 0; j < kRealisticEntries; ++j) files.push_back("000/" + RealisticEntryName(j));
  return files;
}

INSTANTIATE_TEST_SUITE_P(
    DiskZero, TrackOneReadErrorTest,
    ::testing::Values(
        // Records 4 and 5 of track 1's first 16: no geometry.
        TrackOneCase{{"RecordsOfTrackOne", 6000, 512},
                     "d88extract: 000: the sector records of track 1 could not be read: the "
                     "disk's files are not written\n"
                     "d88extract: 000: cannot read the image: Input/output error\n",
                     DiskZeroFiles(),
                     [](std::string report) {
                       const size_t first = report.find('\n', report.find("[REAL 0]")) + 1;
                       const size_t end = report.find("\n[REAL 1]");
                       return report.replace(first, end - first,
                                             "N=0, Sec/Trk = 0, secsize = 0x0080, trksize = "
                                             "0x0000\n");
                     }},
        // The last byte of entry 208, in the data of track 1's sector 14.
        TrackOneCase{{"DirectoryEntry", 8607, 1},
                     "d88extract: 000: directory entry 208 could not be read: its file is not "
                     "written\n"
                     "d88extract: 000: cannot read the image: Input/output error\n",
                     {"000/F208"},
                     [](std::string report) {
                       const size_t line = report.find("\nF208 ") + 1;
                       return report.erase(line, report.find('\n', line) + 1 - line);
                     }},
        // Track 0's first record: near the header, which is still read.
        TrackOneCase{{"NearTheHeader", 700, 1},
                     "d88extract: 000: cannot read the image: Input/output error\n",
                     {},
                     [](std::string report) { return report; }}),
    [](const ::testing::TestParamInfo<TrackOneCase>& info) { return info.param.bad.what; });

// One unreadable byte in a disk header loses only what it touches: the
// chain of disks goes on while the size field is read, and each lost field
// is named with what follows from it.
struct HeaderCase {
  BadBytes bad;
  std::string err;
  std::vector<std::string> notWritten;       // files of the clean run
  std::string (*report)(std::string clean);  // the report, from the clean one
};

void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.bad.what; }

class HeaderReadErrorTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderReadErrorTest, LosesOnlyWhatTheByteTouches) {
  const std::string unavailable = FaultyMount::Unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  const HeaderCase& c = GetParam();
  const CleanRealistic& clean = CleanRealistic::Get();
  TempDir imageDir;
  WriteBytes(imageDir / "image.d88", clean.image);
  FaultyMount mount(imageDir / "image.d88", c.bad.offset, c.bad.length, true);
  TempDir work;
  const RunResult run = RunBinary({"d88extract", mount.ImagePath()}, work.Path());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.out, c.report(clean.report));
  std::map<std::string, std::string> expected = clean.tree;
  for (const std::string& path : c.notWritten) expected.erase(path);
  EXPECT_EQ(Tree(work.Path()), expected);
}

std::vector<std::string> FilesFrom(int firstDisk) {
  std::vector<std::string> files;
  for (int disk = firstDisk; disk < kRealisticDisks; ++disk) {
    char directory[8];
    std::snprintf(directory, sizeof directory, "%03d", disk);
    files.push_back(directory);
    for (int j = 0; j < kRealisticEntries; ++j) {
      files.push_back(std::string(directory) + "/" + RealisticEntryName(j));
    }
  }
  return files;
}

constexpr uint64_t kDiskOne = RealisticLayout::kDiskSpan;
const char kHeaderLost[] = "d88extract: 001: the disk's header could not be read whole; unknown: ";
const char kDiskOneError[] = "d88extract: 001: cannot read the image: Input/output error\n";

INSTANTIATE_TEST_SUITE_P(
    RealisticImage, HeaderReadErrorTest,
    ::testing::Values(
        HeaderCase{{"NameOfDiskOne", kDiskOne + 5, 1},
                   kHeaderLost + std::string("the name after its first 5 bytes\n") + kDiskOneError,
                   {},
                   [](std::string report) {
                     return report.replace(report.find("[REAL 1]"), 8, "[REAL ]");
                   }},
        HeaderCase{{"UnusedTrackEntryOfDiskOne", kDiskOne + 0x20 + 4 * 163, 1},
                   kHeaderLost + std::string("the offset of track 163\n") + kDiskOneError,
                   {},
                   [](std::string report) { return report; }},
        HeaderCase{{"TrackOneEntryOfDiskOne", kDiskOne + 0x20 + 4 + 2, 1},
                   kHeaderLost + std::string("the offset of track 1\n") +
                       "d88extract: 001: the sector records of track 1 could not be read: the "
                       "disk's files are not written\n" +
                       kDiskOneError,
                   [] {
                     std::vector<std::string> files = FilesFrom(1);
                     files.erase(files.begin() + kRealisticEntries + 1, files.end());
                     files.erase(files.begin());  // the directory stays
                     return files;
                   }(),
                   [](std::string report) {
                     const size_t first = report.find('\n', report.find("[REAL 1]")) + 1;
                     const size_t end = report.find("\n[REAL 2]");
                     return report.replace(first, end - first,
                                           "N=1, Sec/Trk = 0, secsize = 0x0100, trksize = "
                                           "0x0000\n");
                   }},
        HeaderCase{{"SizeFieldOfDiskOne", kDiskOne + 0x1C + 1, 1},
                   "d88extract: 001: the size field of the disk's header could not be read "
                   "(Input/output error): the " +
                       std::to_string((kRealisticDisks - 1) * kDiskOne) +
                       " bytes of the image from there on are not read\n",
                   FilesFrom(1),
                   [](std::string report) { return report.substr(0, report.find("\n[REAL 1]")); }},
        // At disk 0 as at any other: the image opened, and is read.
        HeaderCase{{"TrackEntryOfDiskZero", 400, 1},
                   "d88extract: 000: the disk's header could not be read whole; unknown: the "
                   "offset of track 92\n"
                   "d88extract: 000: entry 144 \"F144\": its first sector could not be read; "
                   "not written\n"
                   "d88extract: 000: entry 145 \"F145\": its first sector could not be read; "
                   "not written\n"
                   "d88extract: 000: cannot read the image: Input/output error\n",
                   {"000/F144", "000/F145"},
                   [](std::string report) { return report; }}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return info.param.bad.what; });

// Runs stopped at random moments, over a good earlier extraction and in an
// empty directory. D88_STOP_ROUNDS sets the rounds for each signal and
// place (scripts/stop-soak.sh runs many); a few run in every build.
TEST(StoppedRunTest, LeavesNoHalfFileAndLosesNoEarlierCopy) {
  if (!HostHasPosixDevices()) GTEST_SKIP() << "this host's helpers cannot signal the binary";
  const char* roundsSetting = std::getenv("D88_STOP_ROUNDS");
  const int rounds = roundsSetting != nullptr ? std::atoi(roundsSetting) : 2;
  const bool large = roundsSetting != nullptr;
  Bytes image;
  for (int i = 0; i < (large ? kRealisticDisks : 4); ++i) {
    image = Concat({image, RealisticDisk(i).Build()});
  }
  const std::map<std::string, std::string> expected = CleanTree(image);
  TempDir imageDir;
  WriteBytes(imageDir / "image.d88", image);
  const std::vector<std::string> arguments = {"d88extract", imageDir / "image.d88"};

  // How long a whole run takes, in each place: stops fall anywhere in it.
  auto timeRun = [&](const std::string& directory) {
    const auto start = std::chrono::steady_clock::now();
    RunningBinary(arguments, directory).Wait();
    return std::chrono::steady_clock::now() - start;
  };
  TempDir timing;
  const auto freshTime = timeRun(timing.Path());
  const auto overTime = timeRun(timing.Path());

  std::mt19937 random(std::random_device{}());
  struct Counts {
    int runs = 0, missing = 0, empty = 0, damaged = 0, temporaries = 0;
  };
  for (const StopSignal& signal : HostStopSignals()) {
    for (bool over : {false, true}) {
      Counts counts;
      for (int round = 0; round < rounds; ++round) {
        TempDir work;
        if (over) RunningBinary(arguments, work.Path()).Wait();
        const auto span = over ? overTime : freshTime;
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(span) *
                           std::uniform_real_distribution<double>(0, 1)(random);
        RunningBinary running(arguments, work.Path());
        std::this_thread::sleep_for(delay);
        running.Signal(signal.number);
        const RunResult run = running.Wait();
        EXPECT_TRUE(run.signal == signal.number || run.status == 0)
            << "status " << run.status << ", signal " << run.signal;
        const std::map<std::string, std::string> tree = Tree(work.Path());
        ++counts.runs;
        counts.temporaries += static_cast<int>(Temporaries(tree).size());
        for (const auto& [path, content] : expected) {
          const auto found = tree.find(path);
          if (found == tree.end()) {
            counts.missing += over ? 1 : 0;  // not yet written, in an empty directory
          } else if (found->second.empty() && !content.empty()) {
            ++counts.empty;
          } else if (found->second != content) {
            ++counts.damaged;
          }
        }
      }
      std::printf("%-7s %-6s runs %3d: missing %d, empty %d, damaged %d, temporaries %d\n",
                  signal.name, over ? "over" : "fresh", counts.runs, counts.missing, counts.empty,
                  counts.damaged, counts.temporaries);
      EXPECT_EQ(counts.missing, 0);
      if (signal.outright) {
        // Killed outright, a run may leave the one file it was writing: cut
        // short in an empty directory, or as a temporary over an earlier one.
        EXPECT_LE(counts.empty + counts.damaged + counts.temporaries, counts.runs);
        if (over) {
          EXPECT_EQ(counts.empty + counts.damaged, 0);
        }
      } else {
        EXPECT_EQ(counts.empty + counts.damaged + counts.temporaries, 0);
      }
    }
  }
}

}  // namespace
}  // namespace d88test
