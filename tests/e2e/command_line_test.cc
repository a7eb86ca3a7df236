// End-to-end runs of the built binary on its command line: help and version,
// options before or after the image, listing and the output directory, what
// is not a D88 image, and what a terminal shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "d88_builder.h"
#include "host/terminal.h"
#include "sample_image.h"
#include "test_support.h"

namespace d88test {
namespace {

// The one-line usage that follows an argument error on standard error; the help text begins with a
// longer usage line, so the two are checked separately.
const char kUsageLine[] = "Usage: d88extract [d88file] [-d]\n";
const char kOpenFailure[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB"
    "\x82\xDC\x82\xB9\x82\xF1";
// The same line as a UTF-8 terminal shows it.
const char kOpenFailureShown[] =
    u8"\u30D5\u30A1\u30A4\u30EB\u3092\u30AA\u30FC\u30D7\u30F3\u3067\u304D\u307E\u305B\u3093\n";

// Help must win even when it follows an image name and -d: the run only prints, exits 0, and the
// final Tree check proves it neither read the image nor created anything in the working directory.
TEST(CommandLineTest, HelpAndVersionGoToStandardOutput) {
  TempDir work;
  for (const char* option : {"--help", "-h"}) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"d88extract", option},
          std::vector<std::string>{"d88extract", "image.d88", "-d", option}}) {
      const RunResult run = RunBinary(arguments, work.Path());
      EXPECT_EQ(run.status, 0);
      // rfind with a start position of 0 only matches at offset 0, so this checks that the help
      // text begins with the full usage line.
      EXPECT_EQ(run.out.rfind("Usage: d88extract [-d] [-l] [-k] [-C DIR] IMAGE\n", 0), 0u)
          << run.out;
      // Each option's line is found by its leading newline and indent, so a match inside another
      // line's description does not count.
      for (const char* part : {"\n  -d ", "\n  -l, --list ", "\n  -k, --keep-old-files\n",
                               "\n  -C DIR ", "Exit status: 0", "See man d88extract.\n"}) {
        EXPECT_NE(run.out.find(part), std::string::npos) << part;
      }
      EXPECT_EQ(run.err, "");
    }
  }
  for (const char* option : {"--version", "-V"}) {
    const RunResult run = RunBinary({"d88extract", option}, work.Path());
    EXPECT_EQ(run.status, 0);
    // D88_VERSION is a string literal joined to its neighbours at compile time, so the expected
    // text follows the build's version.
    EXPECT_EQ(run.out, "d88extract " D88_VERSION "\n");
    EXPECT_EQ(run.err, "");
  }
  EXPECT_TRUE(Tree(work.Path()).empty());
}

// "-" alone names standard input, and "./-" reaches a file literally called "-"; both forms are
// run against different disks so the output shows which source was read.
TEST(CommandLineTest, ADashIsStandardInputAndDotSlashDashAFile) {
  const DiskBuilder fedImage = OneFileDisk("FED", "F", 1);
  const DiskBuilder named = OneFileDisk("NAMED", "F", 2);
  // The helpers feed standard input where the host has pipes for it.
  const bool fed = HostHasPosixDevices();
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"d88extract", "-"},
        std::vector<std::string>{"d88extract", "--", "-"},
        std::vector<std::string>{"d88extract", "-d", "-", "./-"},
        std::vector<std::string>{"d88extract", "./-"}}) {
    SCOPED_TRACE(arguments.back());
    const bool standardInput = arguments.back() == "-";
    if (standardInput && !fed) continue;
    TempDir work;
    // A file named "-" sits in every working directory, so reading it by mistake instead of
    // standard input would print [NAMED] rather than [FED].
    WriteBytes(work / "-", named.Build());
    RunOptions options;
    if (fed) options.input = fedImage.Build();
    const RunResult run = RunBinary(arguments, work.Path(), options);
    // Only the "-d - ./-" case has four arguments: it names two images, which is refused before
    // either is read.
    if (arguments.size() == 4) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err,
                "d88extract: one image at a time: \"./-\" is a second one (see "
                "d88extract --help)\n" +
                    std::string(kUsageLine));
      continue;
    }
    const DiskBuilder& read = standardInput ? fedImage : named;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, (standardInput ? "\n[FED] -> 000\n" : "\n[NAMED] -> 000\n") +
                           std::string(kGeometry) + EntryLine("F"));
    EXPECT_EQ(run.err, "");
    // The extracted F must match the disk actually read: fedImage for "-", named for "./-".
    EXPECT_EQ(ReadBytes(work / "000/F"), read.Collect(2, 1, 300));
    // Reading "./-" as an image must leave that file's bytes unchanged.
    EXPECT_EQ(ReadBytes(work / "-"), named.Build());
  }
  // What is not an image names it as typed (on Windows, an empty standard
  // input).
  TempDir work;
  RunOptions options;
  // One hundred bytes of 7 are shorter than a 688-byte header, so the input is refused with the
  // name "-" just as the user typed it.
  if (fed) options.input = Bytes(100, 7);
  const RunResult run = RunBinary({"d88extract", "-"}, work.Path(), options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "d88extract: -: not a D88 disk image (it is shorter than a disk header, 688 bytes)\n");
  EXPECT_TRUE(Tree(work.Path()).empty());
}

// The -d option and "--" may come before or after the image path, and repeated or bundled letters
// such as "-dl" are accepted.
TEST(CommandLineTest, OptionsStandBeforeOrAfterTheImage) {
  const DiskBuilder disk = OneFileDisk("D", "F");
  const std::string report = kGeometry + EntryLine("F");
  // One argument layout, with whether the result is written into a numbered directory (000) or
  // flat into the working directory.
  struct Case {
    std::vector<std::string> arguments;  // IMAGE stands for the image's path
    bool directories;
  } cases[] = {
      {{"IMAGE"}, true},       {{"IMAGE", "-d"}, false},       {{"-d", "IMAGE"}, false},
      {{"--", "IMAGE"}, true}, {{"-d", "--", "IMAGE"}, false}, {{"-dl", "IMAGE", "-l"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.size());
    TempDir work;
    WriteBytes(work / "image.d88", disk.Build());
    // A file named "-d" exists so that an option read as a second image would be refused with an
    // error instead of passing unnoticed.
    WriteBytes(work / "-d", disk.Build());
    std::vector<std::string> arguments = {"d88extract"};
    for (const std::string& argument : c.arguments) {
      arguments.push_back(argument == "IMAGE" ? "image.d88" : argument);
    }
    // Only the "-dl IMAGE -l" case ends in -l; listing keeps the same report but writes no file,
    // which is why the expected count drops to 0.
    const bool listed = c.arguments.back() == "-l";
    const RunResult run = RunBinary(arguments, work.Path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, (c.directories ? "\n[D] -> 000\n" : "\n[D]\n") + report);
    EXPECT_EQ(Tree(work.Path()).count(c.directories ? "000/F" : "F"), listed ? 0u : 1u);
  }
  // A file named "-d", after "--".
  TempDir work;
  WriteBytes(work / "-d", disk.Build());
  // After "--", "-d" is taken as the image's name, so extraction goes into 000 as it does when no
  // -d option is given.
  const RunResult run = RunBinary({"d88extract", "--", "-d"}, work.Path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadBytes(work / "000/F"), disk.Collect(2, 1, 300));
}

// Each bad command line exits 1 with an empty standard output; its error is followed by the help
// hint and the short usage line.
TEST(CommandLineTest, WhatIsNotUnderstoodIsAnErrorAndNothingIsRead) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"IMAGE", "-x"}, "unknown option \"-x\""},
      {{"IMAGE", "-q"}, "unknown option \"-q\""},
      {{"IMAGE", "--dry-run"}, "unknown option \"--dry-run\""},
      {{"IMAGE", "-o", "out"}, "unknown option \"-o\""},
      {{"IMAGE", "out"}, "one image at a time: \"out\" is a second one"},
      {{"IMAGE", "IMAGE"}, "one image at a time: \"image.d88\" is a second one"},
      {{"-d"}, "no image named"},
      {{"IMAGE", "-C"}, "option -C needs a directory"},
      // A letter of more than one byte is named whole.
      {{"IMAGE", "-d\xC3\xBC"}, "unknown option \"-\xC3\xBC\""},
  };
  for (const auto& [given, error] : cases) {
    SCOPED_TRACE(error);
    TempDir work;
    WriteBytes(work / "image.d88", OneFileDisk("D", "F").Build());
    std::vector<std::string> arguments = {"d88extract"};
    for (const std::string& argument : given) {
      arguments.push_back(argument == "IMAGE" ? "image.d88" : argument);
    }
    const RunResult run = RunBinary(arguments, work.Path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "d88extract: " + error + " (see d88extract --help)\n" + kUsageLine);
    // The image written before the run is the only entry, so no output directory or extracted file
    // was created.
    EXPECT_EQ(Tree(work.Path()).size(), 1u);  // the image alone
  }
}

// Listing prints exactly what extraction prints on standard output, and turns each extraction
// message into its "would be" form.
TEST(CommandLineTest, ListPrintsTheReportAndWritesNothing) {
  DiskBuilder disk = DiskBuilder::Standard("D", 4);
  // The "/" in "A/B" cannot stand in a file name, so extraction writes the entry as "A_B" and says
  // so.
  disk.SetEntry(0, {"A/B", 2, 1, 2, 2, 300});
  disk.SetEntry(1, {"OK", 2, 1, 2, 2, 300});
  TempDir extracted;
  const RunResult extraction = RunOnImage(disk.Build(), extracted.Path());
  EXPECT_EQ(extraction.err, "d88extract: 000: entry 0 \"A/B\" written as \"A_B\"\n");
  const struct {
    std::vector<std::string> options;
    std::string messages;  // of what an extraction would do
  } cases[] = {
      {{"-l"}, "d88extract: 000: entry 0 \"A/B\" would be written as \"A_B\"\n"},
      {{"--list"}, "d88extract: 000: entry 0 \"A/B\" would be written as \"A_B\"\n"},
      {{"-l", "-C", "elsewhere"},
       "d88extract: elsewhere/000: entry 0 \"A/B\" would be written as \"A_B\"\n"},
  };
  // With -C the message names elsewhere/000, yet Tree stays empty, so listing does not create the
  // -C directory either.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.back());
    TempDir work;
    const RunResult run = RunOnImage(disk.Build(), work.Path(), c.options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, extraction.out);
    EXPECT_EQ(run.err, c.messages);
    EXPECT_TRUE(Tree(work.Path()).empty());
  }
}

// The sample image with -d extracts into the working directory itself, so its message paths start
// with "./".
TEST(CommandLineTest, ListNamesTheFixedAreasAndReplacementsAnExtractionWouldWrite) {
  TempDir work;
  const RunResult extraction = RunBinary({"d88extract", "-d", D88_SAMPLE_IMAGE}, work.Path());
  // A real extraction reports only the replacement; listing also reports each fixed system area it
  // would write, with its size.
  EXPECT_EQ(extraction.err,
            "d88extract: ./BIOS: disk 001's entry 0 replaces disk 000's fixed area\n");
  TempDir empty;
  // The same options plus -l, run in a fresh empty directory; Tree must stay empty at the end.
  const RunResult run = RunBinary({"d88extract", "-l", "-d", D88_SAMPLE_IMAGE}, empty.Path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, extraction.out);
  EXPECT_EQ(run.err,
            "d88extract: ./BIOS: the disk's fixed system area would be written (8192 bytes)\n"
            "d88extract: ./SEDAT: the disk's fixed system area would be written (4096 bytes)\n"
            "d88extract: ./SS000: the disk's fixed system area would be written (1280 bytes)\n"
            "d88extract: ./SS039: the disk's fixed system area would be written (1072 bytes)\n"
            "d88extract: ./BIOS: disk 001's entry 0 would replace disk 000's fixed area\n");
  EXPECT_TRUE(Tree(empty.Path()).empty());
}

// tar's -k: a second extraction over files the user edited or removed
// keeps every file already there, byte for byte, and writes the rest.
TEST(CommandLineTest, KeepOldFilesKeepsEveryFileAlreadyThere) {
  DiskBuilder disk = DiskBuilder::Standard("D", 4);
  disk.SetEntry(0, {"A", 2, 1, 2, 1, 100});
  disk.SetEntry(1, {"B", 2, 2, 2, 2, 200});
  disk.SetEntry(2, {"C", 2, 3, 2, 3, 50});
  for (const char* keep : {"-k", "--keep-old-files"}) {
    SCOPED_TRACE(keep);
    TempDir work;
    WriteBytes(work / "image.d88", disk.Build());
    const RunResult first = RunBinary({"d88extract", "-C", "out", "image.d88"}, work.Path());
    ASSERT_EQ(first.status, 0);
    // The user's edit to A and removal of B stand for later changes that -k must respect.
    WriteBytes(work / "out/000/A", Bytes{'m', 'i', 'n', 'e'});
    std::filesystem::remove(work / "out/000/B");
    // Snapshot taken after the user's changes; neither the listing nor the -k run may alter any
    // file already in it.
    std::map<std::string, std::string> expected = Tree(work / "out");

    // A listing says what would be kept, and writes nothing.
    const RunResult listing =
        RunBinary({"d88extract", "-l", keep, "-C", "out", "image.d88"}, work.Path());
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(listing.out, first.out);
    // B is missing from the messages because no file stands there; only A and C, which exist, are
    // reported as kept.
    EXPECT_EQ(listing.err,
              "d88extract: out/000/A: the file already there would be kept\n"
              "d88extract: out/000/C: the file already there would be kept\n");
    EXPECT_EQ(Tree(work / "out"), expected);

    const RunResult again = RunBinary({"d88extract", keep, "-C", "out", "image.d88"}, work.Path());
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, first.out);
    EXPECT_EQ(again.err,
              "d88extract: out/000/A: the file already there was kept\n"
              "d88extract: out/000/C: the file already there was kept\n");
    // The -k run writes back only the removed B, with the disk's 200 bytes, while A keeps the
    // user's four bytes.
    expected["000/B"] = AsString(disk.Collect(2, 2, 200));
    EXPECT_EQ(Tree(work / "out"), expected);
    EXPECT_EQ(expected["000/A"], "mine");
  }
}

TEST(CommandLineTest, DashCExtractsIntoADirectoryMadeIfMissing) {
  const Bytes image = BuildSampleImage();
  TempDir here;
  // A run without -C gives the reference tree that -C out must reproduce under out.
  const RunResult reference = RunOnImage(image, here.Path());
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-C", "out"}, std::vector<std::string>{"-Cout"}}) {
    TempDir work;
    const RunResult run = RunOnImage(image, work.Path(), options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, reference.out);
    EXPECT_EQ(Tree(work / "out"), Tree(here.Path()));
  }
  // Made one level only, and never where a file stands; checked before the
  // image is opened, so a missing image is not what is reported.
  TempDir work;
  WriteBytes(work / "file", Text("a file"));
  // Refused cases: a missing parent (only one level is made), an existing file, and a path that
  // runs through a file.
  const std::pair<std::string, Failure> refused[] = {{"missing/out", Failure::kNoSuchDirectory},
                                                     {"file", Failure::kNotADirectory},
                                                     {"file/out", Failure::kNotADirectory}};
  for (const auto& [directory, failure] : refused) {
    // Both image names give the same error, so the directory check is reported before any attempt
    // to open an image.
    for (const char* imageName : {"missing.d88", "image.d88"}) {
      const RunResult run = RunBinary({"d88extract", "-C", directory, imageName}, work.Path());
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "d88extract: " + directory + ": cannot write into the output directory: " +
                             FailureText(failure) + "\n");
    }
  }
  // Only "file" remains: no refused directory was created.
  EXPECT_EQ(Tree(work.Path()).size(), 1u);
}

TEST(CommandLineTest, AnOutputDirectoryNoFileCanBeMadeInStopsTheRunAtOnce) {
  // A read-only file system refuses everyone, root too: the FUSE mount
  // that serves one image and takes no new file.
  const std::string unavailable = FaultyMount::Unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  TempDir backing;
  WriteBytes(backing / "image.d88", BuildSampleImage());
  const FaultyMount mount(backing / "image.d88", 0, 0, false);
  // The mount's directory is the part of the image path before its last "/", and the image is the
  // only entry in it.
  const std::string mounted = mount.ImagePath().substr(0, mount.ImagePath().rfind('/'));
  TempDir work;
  // directory is where the process starts; named is the path the error names: the -C argument, or
  // "." when the output directory is the current one.
  struct Case {
    std::vector<std::string> arguments;
    std::string directory;  // the output directory, where the run starts
    std::string named;      // as the message names it
  } cases[] = {
      {{"-C", mounted, mount.ImagePath()}, work.Path(), mounted},
      {{"-d", "-C", mounted + "/new", mount.ImagePath()}, work.Path(), mounted + "/new"},
      {{"image.d88"}, mounted, "."},
      {{"-d", "image.d88"}, mounted, "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    std::vector<std::string> arguments = {"d88extract"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RunResult run = RunBinary(arguments, c.directory);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string prefix =
        "d88extract: " + c.named + ": cannot write into the output directory: ";
    EXPECT_EQ(run.err.substr(0, prefix.size()), prefix) << run.err;
    // Exactly one line on standard error: the run stops at the first directory failure and does
    // not go on to report each entry.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_TRUE(Tree(work.Path()).empty());
  // The mount still holds only the served image.
  EXPECT_EQ(Tree(mounted).size(), 1u);
  // Listing writes nothing, so nothing is checked.
  const RunResult listed = RunBinary({"d88extract", "-l", "image.d88"}, mounted);
  EXPECT_EQ(listed.status, 0);
}

// A header-only disk whose size field is overridden, to build first disks or later disks with an
// impossible size.
Bytes Header(uint32_t size) {
  DiskBuilder disk("H");
  disk.diskSizeField = size;
  return disk.Build();
}

TEST(NotAnImageTest, IsSaidSoAndNothingIsWritten) {
  // Too short to hold a header (0 or 687 bytes), or a header whose size field of 0 or 687 is below
  // the 688-byte header.
  const std::pair<Bytes, std::string> cases[] = {
      {Bytes(), "it is shorter than a disk header, 688 bytes"},
      {Bytes(687, 0x41), "it is shorter than a disk header, 688 bytes"},
      {Header(0), "its first disk's size field is 0, less than the 688 bytes of a disk header"},
      {Header(687), "its first disk's size field is 687, less than the 688 bytes of a disk header"},
  };
  for (const auto& [image, reason] : cases) {
    SCOPED_TRACE(reason);
    TempDir work;
    const RunResult run = RunOnImage(image, work.Path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // Comparison starts at ": not a D88" so that the image path before it, chosen by RunOnImage,
    // does not matter.
    EXPECT_EQ(run.err.substr(run.err.find(": not a D88")),
              ": not a D88 disk image (" + reason + ")\n");
    EXPECT_TRUE(Tree(work.Path()).empty());
  }
}

// A zero-sized second header ends the image there: the first disk is extracted, the third is never
// read, and the run still exits 0.
TEST(NotAnImageTest, ALaterHeaderOfSizeZeroEndsTheImageThere) {
  const DiskBuilder disk = OneFileDisk("D", "F");
  TempDir work;
  const RunResult run =
      RunOnImage(Concat({disk.Build(), Header(0), disk.Build()}), work.Path(), {"-d"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "\n[D]\n" + std::string(kGeometry) + EntryLine("F"));
  // The warning names disk 001, the zero-sized header, counting the first disk as 000.
  EXPECT_EQ(run.err,
            "d88extract: 001: the disk's size field is 0, less than its own 688-byte header; "
            "the image is taken to end there\n");
}

TEST(NotAnImageTest, ARandomFileIsATruncatedImageAtMost) {
  // A zip's first bytes: its size field is 0x04034B50's neighbour bytes, far
  // past the file's end.
  Bytes zip = Text("PK\x03\x04\x14\x00\x00\x00\x08\x00");
  // Padding to 1,000 bytes makes the file longer than a 688-byte header, so it is read as a
  // damaged disk instead of being refused.
  zip.resize(1000, 0x5A);
  TempDir work;
  const RunResult run = RunOnImage(zip, work.Path());
  // Status 2, not the 1 of a refused file: the data is read as a disk and its damage is reported
  // line by line.
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("d88extract: 000: the image ends "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("d88extract: 000: track 1 holds no sector"), std::string::npos);
}

TEST(NotAnImageTest, ImagesWithRealWritersQuirksReadAsBefore) {
  // Each case below is read without error and exits 0; only the unformatted and short-tail cases
  // print a note.
  DiskBuilder unformatted("BLANK");                           // 688 bytes, every track absent
  DiskBuilder twoHd = DiskBuilder::Standard("2HD", 6, 8, 3);  // 8 sectors of 1,024
  // ENTRYSIZE and SIZE print in hex, so the entry's 2048 bytes appear below as 800.
  twoHd.SetEntry(0, {"F", 2, 1, 2, 2, 2048}, 8);
  DiskBuilder table160 = OneFileDisk("160", "F");
  // 0x2A0 is 672, the offset named in the case description.
  table160.firstTrackAt = 0x2A0;
  DiskBuilder pastTheDisk = OneFileDisk("PAST", "F");
  // Track-table entries 100 through 163 point far past the image's end and must be ignored without
  // failing the disk.
  for (int t = 100; t < 164; ++t) pastTheDisk.trackOffsetOverrides[t] = 0x7FFFFFF0;
  struct Case {
    const char* what;
    Bytes image;
    std::string out;
    std::string err;
  } cases[] = {
      {"an unformatted disk", unformatted.Build(),
       "\n[BLANK]\nN=0, Sec/Trk = 0, secsize = 0x0080, trksize = 0x0000\n",
       "d88extract: 000: track 1 holds no sector: the disk has no directory\n"},
      {"2HD geometry under media byte 0", twoHd.Build(),
       "\n[2HD]\nN=3, Sec/Trk = 8, secsize = 0x0400, trksize = 0x2000\n"
       "F        START:02 01    END:02 02   ENTRYSIZE: 800   SIZE: 800\n",
       ""},
      {"a first track at 672", table160.Build(),
       "\n[160]\n" + std::string(kGeometry) + EntryLine("F"), ""},
      {"table entries past the disk", pastTheDisk.Build(),
       "\n[PAST]\n" + std::string(kGeometry) + EntryLine("F"), ""},
      {"trailing bytes shorter than a header",
       Concat({OneFileDisk("T", "F").Build(), Bytes(500, 0)}),
       "\n[T]\n" + std::string(kGeometry) + EntryLine("F"),
       "d88extract: the last 500 bytes of the image, fewer than a disk header, were not read\n"},
  };
  // Every case uses -d, so output goes flat into the working directory, and all of them must exit
  // 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    const RunResult run = RunOnImage(c.image, work.Path(), {"-d"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

// TerminalTextUtf8 is checked directly, with no terminal: Shift-JIS becomes characters and each
// control byte becomes a visible \xNN escape.
TEST(TerminalTest, ShiftJisIsShownAsCharactersAndControlsAsEscapes) {
  // What the terminal is given, on every host: in a UTF-8 locale, and as a
  // Windows console's wide characters.
  EXPECT_EQ(d88::TerminalTextUtf8("[\x83\x54\x83\x93\x83\x76\x83\x8B] -> 000"),
            u8"[\u30B5\u30F3\u30D7\u30EB] -> 000");
  // Every control character, the line ends too: a name never splits a line.
  EXPECT_EQ(d88::TerminalTextUtf8("\x1b[2J\x1b]0;title\x07\t\x7F\n\r\x01\x1F"),
            "\\x1b[2J\\x1b]0;title\\x07\\x09\\x7f\\x0a\\x0d\\x01\\x1f");
  // Single bytes in the half-width range become one character each, while a lone 0x83 with no byte
  // after it cannot form a character and is escaped.
  EXPECT_EQ(d88::TerminalTextUtf8("\xB1\xDD \x83"), u8"\uFF71\uFF9D \\x83");
  // Links the two constants above, so later comparisons with kOpenFailureShown check the
  // conversion of kOpenFailure.
  EXPECT_EQ(d88::TerminalTextUtf8(kOpenFailure) + "\n", kOpenFailureShown);
}

// A terminal sees decoded Shift-JIS and escaped control bytes, while output to a pipe keeps every
// byte of the disk unchanged.
TEST(TerminalTest, ATerminalIsNeverTakenOverAndFilesKeepTheirBytes) {
  const std::string unavailable = TerminalUnavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  // The disk name holds the standard escape sequences to clear the screen and to set a window
  // title; on a terminal they must show as text.
  DiskBuilder hostile = OneFileDisk("\x1b[2J\x1b]0;pwned\x07", "F");
  DiskBuilder named = OneFileDisk("\x83\x54\x83\x93\x83\x76\x83\x8B", "\x83\x74\x83\x40");
  const Bytes image = Concat({named.Build(), hostile.Build()});
  TempDir imageDir;
  WriteBytes(imageDir / "image.d88", image);
  TempDir work;
  const std::string shown =
      RunInTerminal({"d88extract", imageDir / "image.d88", "-d"}, work.Path());
  // EntryLine's first four bytes are the two Shift-JIS characters of the entry name; on the
  // terminal they are replaced by their two decoded characters.
  EXPECT_EQ(shown, u8"\n[\u30B5\u30F3\u30D7\u30EB]\n" + std::string(kGeometry) + u8"\u30D5\u30A1" +
                       EntryLine("\x83\x74\x83\x40").substr(4) +
                       "\n[\\x1b[2J\\x1b]0;pwned\\x07]\n" + kGeometry + EntryLine("F"));
  // A missing image shows the terminal form of kOpenFailure, then the system's reason after the
  // path.
  const std::string missing = RunInTerminal({"d88extract", "missing.d88"}, work.Path());
  EXPECT_EQ(missing, std::string(kOpenFailureShown) +
                         "d88extract: missing.d88: No such file or directory\n");
  // The same run into a file keeps the disks' bytes.
  TempDir again;
  // RunBinary captures the output as bytes rather than through a terminal, so disk names and entry
  // names come out exactly as stored, escapes included.
  const RunResult run = RunBinary({"d88extract", imageDir / "image.d88", "-d"}, again.Path());
  EXPECT_EQ(run.out, "\n[\x83\x54\x83\x93\x83\x76\x83\x8B]\n" + std::string(kGeometry) +
                         EntryLine("\x83\x74\x83\x40") + "\n[\x1b[2J\x1b]0;pwned\x07]\n" +
                         kGeometry + EntryLine("F"));
}

// Arguments are shown as the user typed them when they are valid UTF-8; any other byte, and every
// control character, becomes an escape, and only names stored on the disk are decoded as
// Shift-JIS.
TEST(TerminalTest, WhatTheUserTypedIsShownAsTypedAndOnlyDiskBytesAreDecoded) {
  const std::string unavailable = TerminalUnavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  TempDir work;
  WriteBytes(work / "file", Text("a file"));
  WriteBytes(work / "image.d88", OneFileDisk("D", "F").Build());
  // The same text as kUsageLine; got is normalised to it because the program name in a real
  // terminal run can differ.
  const std::string usage = "Usage: d88extract [d88file] [-d]\n";
  // Paths in UTF-8, in Shift-JIS bytes and in Latin-1, shown on a terminal
  // in a UTF-8 locale: whole characters as they are, and what is no
  // character there, or a control character, as an escape.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{u8"\u5B58\u5728\u3057\u306A\u3044.d88"},
       kOpenFailureShown + std::string(u8"d88extract: \u5B58\u5728\u3057\u306A\u3044.d88: ") +
           "No such file or directory\n"},
      {{"\x83\x54\x83\x76.d88"},
       kOpenFailureShown +
           std::string("d88extract: \\x83T\\x83v.d88: No such file or directory\n")},
      {{"caf\xE9.d88"},
       kOpenFailureShown + std::string("d88extract: caf\\xe9.d88: No such file or directory\n")},
      {{"\x1b]0;title\x07\xC2\x85.d88"},
       kOpenFailureShown +
           std::string("d88extract: \\x1b]0;title\\x07\\x85.d88: No such file or directory\n")},
      {{"-C", u8"caf\u00E9/x", "image.d88"},
       u8"d88extract: caf\u00E9/x: cannot write into the output directory: No such file or "
       u8"directory\n"},
      {{"-C", "caf\xE9/x", "image.d88"},
       "d88extract: caf\\xe9/x: cannot write into the output directory: No such file or "
       "directory\n"},
      {{"-C", u8"\u51FA\u529B/x/y", "image.d88"},
       u8"d88extract: \u51FA\u529B/x/y: cannot write into the output directory: No such file or "
       u8"directory\n"},
      {{"image.d88", u8"\u30B2\u30FC\u30E0.d88"},
       u8"d88extract: one image at a time: \"\u30B2\u30FC\u30E0.d88\" is a second one (see "
       u8"d88extract --help)\n" +
           usage},
      {{u8"-\u00FC"}, u8"d88extract: unknown option \"-\u00FC\" (see d88extract --help)\n" + usage},
  };
  for (const auto& [given, shown] : cases) {
    SCOPED_TRACE(given.back());
    std::vector<std::string> arguments = {"d88extract"};
    arguments.insert(arguments.end(), given.begin(), given.end());
    std::string got = RunInTerminal(arguments, work.Path());
    // The usage line names the program as it was started.
    const size_t usageAt = got.find("Usage: ");
    if (usageAt != std::string::npos) got = got.substr(0, usageAt) + usage;
    EXPECT_EQ(got, shown);
  }
  // Only "file" and "image.d88" remain, so no run created an output directory.
  EXPECT_EQ(Tree(work.Path()).size(), 2u);
}

TEST(TerminalTest, ADiskNameNeverSplitsALineAndTheUsersPathStaysAsTyped) {
  const std::string unavailable = TerminalUnavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  // A disk name and entry names that hold line ends, a tab and Shift-JIS,
  // one of which is renamed, extracted into a directory of a UTF-8 name.
  DiskBuilder disk = DiskBuilder::Standard("A\nB\rC", 4);
  // Only "/" becomes "_"; the second byte 0x5C, which is a backslash when read as ASCII, stays in
  // the name and is not treated as a separator.
  disk.SetEntry(0, {"\x83\x5C/\n", 2, 1, 2, 2, 300});
  disk.SetEntry(1, {"X\tY\n", 2, 1, 2, 2, 300});
  TempDir work;
  WriteBytes(work / "image.d88", disk.Build());
  const std::string output = u8"\u51FA\u529B";
  const std::string shown = RunInTerminal({"d88extract", "-C", output, "image.d88"}, work.Path());
  // 12c is 300 in hex, the size given to both entries.
  const std::string tail = "   START:02 01    END:02 02   ENTRYSIZE: 12c   SIZE: 12c\n";
  // Line ends and the tab inside names appear as \x0a, \x0d and \x09, so each disk or entry name
  // stays on one line of the report.
  EXPECT_EQ(shown, "\n[A\\x0aB\\x0dC] -> 000\n" + std::string(kGeometry) + u8"\u30BD/\\x0a  " +
                       tail +
                       u8"d88extract: \u51FA\u529B/000: entry 0 \"\u30BD/\\x0a\" written as "
                       u8"\"\u30BD_\\x0a\"\n" +
                       "X\\x09Y\\x0a  " + tail);
  // Into files, every byte as the disk holds it.
  TempDir again;
  WriteBytes(again / "image.d88", disk.Build());
  const RunResult run = RunBinary({"d88extract", "-C", output, "image.d88"}, again.Path());
  EXPECT_EQ(run.status, 0);
  // Written to a pipe, the same report keeps the raw newline, carriage return and tab bytes, and
  // the -C path appears in its UTF-8 bytes.
  EXPECT_EQ(run.out, "\n[A\nB\rC] -> 000\n" + std::string(kGeometry) + "\x83\x5C/\n  " + tail +
                         "X\tY\n  " + tail);
  EXPECT_EQ(run.err,
            "d88extract: " + output + "/000: entry 0 \"\x83\x5C/\n\" written as \"\x83\x5C_\n\"\n");
  // The second entry's file is named with its raw tab and newline bytes under the UTF-8 output
  // directory.
  EXPECT_EQ(Tree(again / output).count("000/X\tY\n"), 1u);
}

}  // namespace
}  // namespace d88test
