// End-to-end runs of the built d88extract in fresh directories: the command
// line, the disk loop, exit statuses, and what the program does when the
// image or the host stands in its way.
#include <gtest/gtest.h>

#include "d88_builder.h"
#include "test_support.h"

namespace d88test {
namespace {

// The bytes that precede the plain open-failure message on standard error; they are 22 + 6 bytes
// plus the "\n", 29 in all, which the last check of TheReportAndMessagesAreTextStreamsOfTheHost
// counts (30 on Windows, where the "\n" becomes CR LF).
const char kOpenFailure[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB"
    "\x82\xDC\x82\xB9\x82\xF1\n";

// The usage line echoes argv[0] exactly as given, space included, while the help hint always names
// d88extract; nothing reaches standard output and the status is 1.
TEST(CommandTest, WithoutAnImagePathPrintsUsage) {
  TempDir work;
  const RunResult run = RunBinary({"./my extractor"}, work.Path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "Usage: ./my extractor [d88file] [-d]\n"
            "Try 'd88extract --help' for more information.\n");
}

TEST(CommandTest, AnImageThatCannotBeOpenedIsReportedInShiftJisAndPlainly) {
  TempDir work;
  TempDir directory;
  // Two ways to fail at opening: a path that does not exist, and a directory given as the image,
  // whose reason text varies by host and so comes from FailureText.
  const std::pair<std::string, std::string> cases[] = {
      {"missing.d88", "No such file or directory"},
      {directory.Path(), FailureText(Failure::kDirectoryAsImage)},
  };
  for (const auto& [image, reason] : cases) {
    const RunResult run = RunBinary({"d88extract", image}, work.Path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string(kOpenFailure) + "d88extract: " + image + ": " + reason + "\n");
  }
  // A failed open must leave the working directory untouched: no disk directory such as 000 is
  // made before the image is read.
  EXPECT_TRUE(Tree(work.Path()).empty());
}

// The 5000-byte F is longer than the disk's 300-byte file, so the test would see a leftover tail
// if F were overwritten in place rather than replaced; OTHER, which no entry names, must survive.
TEST(CommandTest, ExistingDiskDirectoriesAreReusedAndFilesReplaced) {
  TempDir work;
  MakeDirectory(work / "000");
  WriteBytes(work / "000/F", Bytes(5000, 1));
  WriteBytes(work / "000/OTHER", Text("untouched"));
  const DiskBuilder disk = OneFileDisk("D", "F");
  const RunResult run = RunOnImage(disk.Build(), work.Path());
  EXPECT_EQ(run.status, 0);
  const std::map<std::string, std::string> expected = {
      {"000", "<dir>"}, {"000/F", AsString(disk.Collect(2, 1, 300))}, {"000/OTHER", "untouched"}};
  EXPECT_EQ(Tree(work.Path()), expected);
}

// With -d the files land directly in the working directory, so both disks write the same path SAME
// and the later disk decides what it holds.
TEST(CommandTest, WithDashDALaterDiskReplacesFilesOnlyWhenItCanReadThem) {
  const DiskBuilder first = OneFileDisk("ONE", "SAME", 1);
  const DiskBuilder second = OneFileDisk("TWO", "SAME", 2);
  DiskBuilder unreadable = OneFileDisk("THREE", "SAME", 3);
  // Changing the r field of track 2, sector 1 leaves the third disk's SAME unreadable, so the
  // first disk's copy must stay and the status still be 0.
  unreadable.Sector(2, 1).r = 77;
  {
    TempDir work;
    EXPECT_EQ(RunOnImage(Concat({first.Build(), second.Build()}), work.Path(), {"-d"}).status, 0);
    EXPECT_EQ(ReadBytes(work / "SAME"), second.Collect(2, 1, 300));
  }
  {
    TempDir work;
    EXPECT_EQ(RunOnImage(Concat({first.Build(), unreadable.Build()}), work.Path(), {"-d"}).status,
              0);
    EXPECT_EQ(ReadBytes(work / "SAME"), first.Collect(2, 1, 300));
  }
}

TEST(CommandTest, DiskNamesArePrintedByteForByte) {
  TempDir work;
  const std::string shiftJisName = "\x83\x54\x83\x93\x83\x76\x83\x8B";
  const RunResult run = RunOnImage(OneFileDisk(shiftJisName, "F").Build(), work.Path());
  // The prefix length is 1 for "\n" plus 2 for "[" and "]", plus the 8 name bytes, plus 8 for " ->
  // 000\n", 19 in all, which covers the whole heading line.
  EXPECT_EQ(run.out.substr(0, 1 + 2 + shiftJisName.size() + 8),
            "\n[" + shiftJisName + "] -> 000\n");
}

// Entry 3 "/" maps to "_", which entry 2 already took, so it gets the "~2" suffix; entry 6 begins
// with a NUL, counts as empty and is listed but not written. The warnings make the status 2.
TEST(CommandTest, HostileNamesStayInsideTheDiskDirectory) {
  DiskBuilder disk = DiskBuilder::Standard("EVIL", 4);
  const std::string names[] = {"../x", "..", ".", "/", "a/b/c", "../../", std::string("\0AB", 3),
                               "OK"};
  for (int j = 0; j < 8; ++j) disk.SetEntry(j, {names[j], 2, 1, 2, 2, 300});
  TempDir work;
  const RunResult run = RunOnImage(disk.Build(), work.Path());
  EXPECT_EQ(run.status, 2);
  std::string out = "\n[EVIL] -> 000\n" + std::string(kGeometry);
  // c_str() stops at the NUL, so entry 6 appears in the report with an empty name.
  for (const std::string& name : names) out += EntryLine(name.c_str());
  EXPECT_EQ(run.out, out);
  EXPECT_EQ(run.err,
            "d88extract: 000: entry 0 \"../x\" written as \".._x\"\n"
            "d88extract: 000: entry 1 \"..\" written as \"__\"\n"
            "d88extract: 000: entry 2 \".\" written as \"_\"\n"
            "d88extract: 000: entry 3 \"/\" written as \"_~2\" (\"_\" is entry 2's)\n"
            "d88extract: 000: entry 4 \"a/b/c\" written as \"a_b_c\"\n"
            "d88extract: 000: entry 5 \"../../\" written as \".._.._\"\n"
            "d88extract: 000: entry 6 has an empty name; not written\n");
  const std::string content = AsString(disk.Collect(2, 1, 300));
  const std::map<std::string, std::string> expected = {
      {"000", "<dir>"},     {"000/.._x", content},  {"000/__", content},     {"000/_", content},
      {"000/_~2", content}, {"000/a_b_c", content}, {"000/.._.._", content}, {"000/OK", content}};
  // Seven files for eight entries: every written name stays directly under 000, and the
  // empty-named entry has none.
  EXPECT_EQ(Tree(work.Path()), expected);
}

TEST(CommandTest, MessagesFollowTheReportLinesTheyAreAbout) {
  DiskBuilder disk = DiskBuilder::Standard("D", 4);
  disk.SetEntry(0, {"A/B", 2, 1, 2, 2, 300});
  disk.SetEntry(1, {"OK", 2, 1, 2, 2, 300});
  TempDir work;
  TempDir imageDir;
  WriteBytes(imageDir / "image.d88", disk.Build());
  RunOptions oneStream;
  // With standard output and standard error sharing one stream, the renaming message must come
  // right after its own entry line and before the next one.
  oneStream.oneStream = true;
  const RunResult run = RunBinary({"d88extract", imageDir / "image.d88"}, work.Path(), oneStream);
  EXPECT_EQ(run.out, "\n[D] -> 000\n" + std::string(kGeometry) + EntryLine("A/B") +
                         "d88extract: 000: entry 0 \"A/B\" written as \"A_B\"\n" + EntryLine("OK"));
}

TEST(CommandTest, ADiskDirectoryThatCannotBeEnteredSkipsOnlyThatDisk) {
  TempDir work;
  // A plain file named 001 blocks the second disk's directory.
  WriteBytes(work / "001", Text("in the way"));
  const Bytes image = Concat({OneFileDisk("A", "F", 1).Build(), OneFileDisk("B", "F", 2).Build(),
                              OneFileDisk("C", "F", 3).Build()});
  const RunResult run = RunOnImage(image, work.Path());
  EXPECT_EQ(run.status, 2);
  // Disk B prints no heading, yet disk C still goes to 002: numbering counts the skipped disk.
  EXPECT_EQ(run.out, "\n[A] -> 000\n" + std::string(kGeometry) + EntryLine("F") + "\n[C] -> 002\n" +
                         kGeometry + EntryLine("F"));
  EXPECT_EQ(run.err, "d88extract: 001: cannot enter directory: " +
                         FailureText(Failure::kNotADirectory) + "; disk skipped\n");
  const std::map<std::string, std::string> tree = Tree(work.Path());
  // The five paths are 000, 000/F, the blocking file 001, 002 and 002/F.
  EXPECT_EQ(tree.size(), 5u);
  EXPECT_EQ(tree.at("001"), "in the way");
  EXPECT_EQ(tree.at("002/F"), AsString(OneFileDisk("C", "F", 3).Collect(2, 1, 300)));
}

TEST(CommandTest, ALinkedDiskDirectoryIsUsedAndTheRunReturnsToItsStart) {
  TempDir work;
  TempDir elsewhere;
  MakeDirectory(elsewhere / "real");
  // 000 is a link to a directory elsewhere; disk A's F must land in the link target.
  if (!TryMakeSymlink(elsewhere / "real", work / "000")) {
    GTEST_SKIP() << "this host makes no symbolic links";
  }
  const Bytes image = Concat({OneFileDisk("A", "F", 1).Build(), OneFileDisk("B", "F", 2).Build()});
  const RunResult run = RunOnImage(image, work.Path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadBytes(elsewhere / "real/F"), OneFileDisk("A", "F", 1).Collect(2, 1, 300));
  EXPECT_EQ(ReadBytes(work / "001/F"), OneFileDisk("B", "F", 2).Collect(2, 1, 300));
  // 001 appears in the working directory and not beside the link target, so the run returned to
  // where it started rather than moving relative to the linked directory.
  EXPECT_FALSE(ReadBytes(elsewhere / "001/F").has_value());
}

TEST(CommandTest, ALinkAtAnOutputNameIsReplacedNotFollowed) {
  TempDir work;
  TempDir elsewhere;
  WriteBytes(elsewhere / "precious", Text("keep me"));
  MakeDirectory(work / "000");
  // The output name F already exists as a link to a file outside the working directory.
  if (!TryMakeSymlink(elsewhere / "precious", work / "000/F")) {
    GTEST_SKIP() << "this host makes no symbolic links";
  }
  const DiskBuilder disk = OneFileDisk("A", "F");
  EXPECT_EQ(RunOnImage(disk.Build(), work.Path()).status, 0);
  // The link target keeps its text, and 000/F now holds the disk's bytes, so the link was replaced
  // and not followed.
  EXPECT_EQ(ReadText(elsewhere / "precious"), "keep me");
  EXPECT_EQ(Tree(work.Path()).at("000/F"), AsString(disk.Collect(2, 1, 300)));
}

TEST(CommandTest, FilesThatCannotBeWrittenAreReportedAndTheRunGoesOn) {
  DiskBuilder disk = DiskBuilder::Standard("D", 4);
  disk.SetEntry(0, {"BLOCK", 2, 1, 2, 2, 300});
  disk.SetEntry(1, {"BIG", 2, 1, 3, 16, 8192});
  disk.SetEntry(2, {"SMALL", 2, 1, 2, 1, 100});
  if (!HostHasPosixDevices()) GTEST_SKIP() << "this host has no file-size limit";
  TempDir work;
  MakeDirectory(work / "000");
  // A directory standing at BLOCK's output name makes that one write fail.
  MakeDirectory(work / "000/BLOCK");
  // Files may not grow past 4,096 bytes: BIG fails part way through.
  RunOptions limited;
  limited.fileSizeLimit = 4096;
  const RunResult run = RunOnImage(disk.Build(), work.Path(), {}, limited);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "d88extract: 000/BLOCK: cannot write: " + FailureText(Failure::kIsADirectory) +
                         "\n"
                         "d88extract: 000/BIG: cannot write: File too large\n");
  const std::map<std::string, std::string> expected = {
      {"000", "<dir>"}, {"000/BLOCK", "<dir>"}, {"000/SMALL", AsString(disk.Collect(2, 1, 100))}};
  // BIG appears nowhere in the tree, so a write that fails part way leaves no partial file; SMALL,
  // the entry after both failures, is still written.
  EXPECT_EQ(Tree(work.Path()), expected);
}

TEST(CommandTest, AShortFileIsNotedButIsNoFailure) {
  DiskBuilder disk = DiskBuilder::Standard("D", 4);
  disk.SetEntry(0, {"SHORT", 2, 1, 2, 4, 1024});
  // Changing the r field of track 2, sector 2 breaks BIG's sector run after its first 256-byte
  // sector.
  disk.Sector(2, 2).r = 99;
  TempDir work;
  const RunResult run = RunOnImage(disk.Build(), work.Path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "d88extract: 000/SHORT: run of sectors broke after 256 bytes; 1024 bytes written\n");
  Bytes expected = disk.Collect(2, 1, 256);
  // The file keeps its listed length: 256 read bytes followed by 768 zero bytes, 1024 in all; a
  // short file leaves the status at 0.
  expected.resize(1024, 0);
  EXPECT_EQ(ReadBytes(work / "000/SHORT"), expected);
}

// A disk of `entries` files, all the same 300 bytes: a report of any length.
DiskBuilder ManyFilesDisk(int entries) {
  DiskBuilder disk = DiskBuilder::Standard("D", 4);
  for (int j = 0; j < entries; ++j) disk.SetEntry(j, {"F" + std::to_string(j), 2, 1, 2, 2, 300});
  return disk;
}

TEST(CommandTest, AReportThatCannotBeWrittenIsAFailure) {
  if (!HostHasPosixDevices()) GTEST_SKIP() << "this host has no /dev/full";
  // 3 entries fit the stream's buffer and fail at the end; 200 fail on the way.
  for (int entries : {3, 200}) {
    SCOPED_TRACE(entries);
    TempDir work;
    RunOptions full;
    // Standard output goes to a device on which every write fails with "No space left on device".
    full.outputPath = "/dev/full";
    const DiskBuilder disk = ManyFilesDisk(entries);
    const RunResult run = RunOnImage(disk.Build(), work.Path(), {"-d"}, full);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "d88extract: cannot write the report: No space left on device\n");
    // The files are extracted all the same.
    EXPECT_EQ(Tree(work.Path()).size(), static_cast<size_t>(entries));
    EXPECT_EQ(ReadBytes(work / ("F" + std::to_string(entries - 1))), disk.Collect(2, 1, 300));
  }
}

TEST(CommandTest, AStreamThatNeverEndsIsReadOnlyUpToItsLimit) {
  // Empty disk headers without end: 64 disks, and no track. The run ends:
  // the disks after the 64th are counted only up to the stream's limit.
  if (!HostHasPosixDevices()) GTEST_SKIP() << "this host has no /dev/stdin";
  DiskBuilder empty("");
  TempDir work;
  RunOptions headers;
  // The input is one empty disk header, fed again and again through standard input.
  headers.input = empty.Build();
  headers.repeatInput = true;
  const RunResult run = RunBinary({"d88extract", "/dev/stdin", "-d"}, work.Path(), headers);
  EXPECT_EQ(run.status, 2);
  std::string out;
  std::string err;
  for (int i = 0; i < 64; ++i) {
    out += "\n[]\nN=0, Sec/Trk = 0, secsize = 0x0080, trksize = 0x0000\n";
    // 80 bytes hold the message: its fixed text and three digits come to well under 80.
    char line[80];
    std::snprintf(line, sizeof line,
                  "d88extract: %03d: track 1 holds no sector: the disk has no directory\n", i);
    err += line;
  }
  // Disks are numbered 000 to 063, and reading stops after the 64th; the stream's own cap is
  // reported separately.
  err +=
      "d88extract: the image goes on after disk 063; only 64 disks are read\n"
      "d88extract: /dev/stdin: a stream is read up to 256 MiB only; the rest was not read\n";
  EXPECT_EQ(run.out, out);
  EXPECT_EQ(run.err, err);
}

// Where the image stands, and the name under which the run would replace it.
struct ImagePlace {
  const char* testName;
  const char* what;
  const char* imageName;  // where the image file stands
  const char* alias;      // another name for it, in the output directory
  bool hardLink;
};

// gtest calls this to print the parameter in failure output, giving the description rather than
// raw bytes.
void PrintTo(const ImagePlace& place, std::ostream* out) { *out << place.what; }

class ImageProtectionTest : public ::testing::TestWithParam<ImagePlace> {};

TEST_P(ImageProtectionTest, TheImageIsNeverReplacedByItsOwnFiles) {
  const ImagePlace& place = GetParam();
  // A boot disk: its BIOS area is written as well as the listed files.
  DiskBuilder disk = DiskBuilder::Standard("D", 4);
  disk.SetEntryBytes(0, Text("     \0\0\0\0\0\0\0\0\0\0\0"));
  disk.SetEntry(1, {"GAME", 2, 1, 2, 2, 300});
  disk.SetEntry(2, {"OTHER", 2, 1, 2, 2, 300});
  const Bytes image = disk.Build();
  TempDir work;
  MakeDirectory(work / "keep");
  // The image is written under the name that the run would otherwise replace, or into keep/ when
  // an alias is made below.
  WriteBytes(work / place.imageName, image);
  if (place.alias != nullptr) {
    const std::string target = work / place.imageName;
    const std::string alias = work / place.alias;
    if (!(place.hardLink ? TryMakeHardLink(target, alias) : TryMakeSymlink(target, alias))) {
      GTEST_SKIP() << "this host cannot make " << place.what;
    }
  }
  // The message names the path the run tried to write, which is the alias when there is one.
  const std::string refused = place.alias != nullptr ? place.alias : place.imageName;
  const RunResult run = RunBinary({"d88extract", place.imageName, "-d"}, work.Path());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "d88extract: ./" + refused + ": cannot write: it is the image being read\n");
  // The image stays byte for byte the same, and the other outputs, OTHER and SEDAT, are still
  // written, so only the clashing file is refused and the status is 2.
  EXPECT_EQ(ReadBytes(work / place.imageName), image);
  EXPECT_EQ(ReadBytes(work / "OTHER"), disk.Collect(2, 1, 300));
  EXPECT_EQ(ReadBytes(work / "SEDAT"), disk.Collect(3, 1, 4096));
}

INSTANTIATE_TEST_SUITE_P(
    Places, ImageProtectionTest,
    ::testing::Values(ImagePlace{"OwnName", "the image's own name", "GAME", nullptr, false},
                      ImagePlace{"FixedAreaName", "a fixed area's name", "BIOS", nullptr, false},
                      ImagePlace{"HardLink", "a hard link", "keep/game.d88", "GAME", true},
                      ImagePlace{"SymbolicLink", "a symbolic link", "keep/game.d88", "GAME",
                                 false}),
    [](const ::testing::TestParamInfo<ImagePlace>& info) { return info.param.testName; });

TEST(CommandTest, TheReportAndMessagesAreTextStreamsOfTheHost) {
  // Every "\n" reaches the stream as the host's line end (CR LF on Windows);
  // every other byte, Shift-JIS included, as it is.
  DiskBuilder disk = DiskBuilder::Standard("\x83\x54\x83\x93", 4);
  disk.SetEntry(0, {"A/B", 2, 1, 2, 2, 300});
  TempDir work;
  const RunResult run = RunOnImage(disk.Build(), work.Path());
  // rawOut and rawErr are the bytes before any line-end translation; HostText turns each "\n" into
  // the host's line end, and the Shift-JIS disk name must pass through unchanged.
  EXPECT_EQ(run.rawOut,
            HostText("\n[\x83\x54\x83\x93] -> 000\n" + std::string(kGeometry) + EntryLine("A/B")));
  EXPECT_EQ(run.rawErr, HostText("d88extract: 000: entry 0 \"A/B\" written as \"A_B\"\n"));
  const RunResult missing = RunBinary({"d88extract", "missing.d88"}, work.Path());
  const std::string plain = "d88extract: missing.d88: No such file or directory\n";
  EXPECT_EQ(missing.rawErr, HostText(kOpenFailure + plain));
  // The prefix is 29 bytes, or 30 where its one "\n" becomes CR LF.
  EXPECT_EQ(missing.rawErr.size(), (HostIsWindows() ? 30u : 29u) + HostText(plain).size());
}

TEST(CommandTest, AnImagePathInJapaneseOpens) {
  TempDir work;
  // The image path is passed as UTF-8 bytes and must open with no message; with -d, F lands in the
  // working directory.
  const std::string name = u8"\u30B5\u30F3\u30D7\u30EB.d88";  // サンプル.d88
  const DiskBuilder disk = OneFileDisk("D", "F");
  WriteBytes(work / name, disk.Build());
  const RunResult run = RunBinary({"d88extract", name, "-d"}, work.Path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadBytes(work / "F"), disk.Collect(2, 1, 300));
}

TEST(CommandTest, WindowsDecodesShiftJisNamesAndMakesThemSafe) {
  if (!HostIsWindows()) GTEST_SKIP() << "Windows' own name rules";
  struct Case {
    std::string entry;     // the disk's bytes
    std::string fileName;  // UTF-8, as Windows stores it
    // With -d the disk directory is ".", which is why each message names "." and not 000.
    std::string shownAs;   // in the message, as code page 932 bytes; empty: no renaming
  } cases[] = {
      {"\x83\x74\x83\x40", u8"\u30D5\u30A1", ""},  // ファ
      {"\x83\x5C\x95\x5C", u8"\u30BD\u8868", ""},  // ソ表: 0x5C is no separator here
      {"A\\B", "A_B", "A_B"},
      {"C:D", "C_D", "C_D"},
      {"E*?<", "E___", "E___"},
      {"F\x01\x1F", "F__", "F__"},
      {"G. .", "G", "G"},
      {"con", "_con", "_con"},
      {"Nul.tx", "_Nul.tx", "_Nul.tx"},
      {"COM1 .", "_COM1", "_COM1"},
      {"H\x83", "H_", "H_"},  // a lead byte without its second byte
      {"..", "__", "__"},
  };
  DiskBuilder disk = DiskBuilder::Standard("D", 4);
  for (size_t j = 0; j < std::size(cases); ++j) {
    disk.SetEntry(static_cast<int>(j), {cases[j].entry, 2, 1, 2, 2, 300});
  }
  TempDir work;
  // The status stays 0 even though eight of the twelve names are changed, so these renamings do
  // not count as failures.
  const RunResult run = RunOnImage(disk.Build(), work.Path(), {"-d"});
  EXPECT_EQ(run.status, 0);
  std::string messages;
  std::map<std::string, std::string> expected;
  for (size_t j = 0; j < std::size(cases); ++j) {
    if (!cases[j].shownAs.empty()) {
      messages += "d88extract: .: entry " + std::to_string(j) + " \"" + cases[j].entry +
                  "\" written as \"" + cases[j].shownAs + "\"\n";
    }
    // Each case is keyed by the name Windows stores; two entries that need no change write only
    // their decoded names, and the others write only their made-safe names.
    expected[cases[j].fileName] = AsString(disk.Collect(2, 1, 300));
  }
  EXPECT_EQ(run.err, messages);
  EXPECT_EQ(Tree(work.Path()), expected);
}

}  // namespace
}  // namespace d88test
