// End-to-end runs of the built d88extract on images that list more than they
// hold: every listed entry that is not written is named once on standard
// error, a disk of another file system says so, and disks after the 64th
// are never dropped without a word.
#include <gtest/gtest.h>

#include <cstdio>

#include "d88_builder.h"
#include "test_support.h"

namespace d88test {
namespace {

std::string DiskNumber(int disk) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", disk);
  return text;
}

TEST(AccountingTest, AHostileDirectoryNamesEachEntryItDoesNotHold) {
  // Four tracks; GONE starts on track 6, BACK ends before it starts, SHORT
  // starts at a sector whose record holds 100 of its 256 bytes. The report
  // lists them all, as it always has.
  DiskBuilder disk = DiskBuilder::Standard("HOSTILE", 4);
  disk.Sector(3, 1).data.resize(100);
  disk.SetEntry(0, {"A", 2, 1, 2, 2, 300});
  disk.SetEntry(1, {"GONE", 6, 1, 6, 2, 0x200});
  disk.SetEntry(2, {"BACK", 2, 5, 2, 4, 10});
  disk.SetEntry(3, {"B", 2, 3, 2, 3, 200});
  disk.SetEntry(4, {"SHORT", 3, 1, 3, 2, 0x200});
  disk.SetEntry(5, {"C", 2, 4, 2, 4, 10});
  TempDir work;
  const RunResult run = RunOnImage(disk.Build(), work.Path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "\n[HOSTILE] -> 000\n" + std::string(kGeometry) + EntryLine("A") +
                         "GONE     START:06 01    END:06 02   ENTRYSIZE: 200   SIZE: 200\n"
                         "BACK     START:02 05    END:02 04   ENTRYSIZE:   a   SIZE:   0\n"
                         "B        START:02 03    END:02 03   ENTRYSIZE:  c8   SIZE:  c8\n"
                         "SHORT    START:03 01    END:03 02   ENTRYSIZE: 200   SIZE: 200\n"
                         "C        START:02 04    END:02 04   ENTRYSIZE:   a   SIZE:   a\n");
  EXPECT_EQ(run.err,
            "d88extract: 000: entry 1 \"GONE\": its first sector 06 01 is not on the disk; not "
            "written\n"
            "d88extract: 000: entry 2 \"BACK\": its last sector 02 04 comes before its first 02 "
            "05; not written\n"
            "d88extract: 000: entry 4 \"SHORT\": its first sector 03 01 holds only 100 bytes; "
            "not written\n");
  EXPECT_EQ(Tree(work.Path()), (std::map<std::string, std::string>{
                                   {"000", "<dir>"},
                                   {"000/A", AsString(disk.Collect(2, 1, 300))},
                                   {"000/B", AsString(disk.Collect(2, 3, 200))},
                                   {"000/C", AsString(disk.Collect(2, 4, 10))},
                               }));
}

TEST(AccountingTest, AMessageAboutADiskNamesItWhereTheMessagesAboutItsFilesDo) {
  // A file renamed (a message about a file in the disk's directory), an
  // entry the disk does not hold (a message about the disk) and a tail
  // after the disk (a message about the whole image).
  DiskBuilder disk = DiskBuilder::Standard("D", 4);
  disk.SetEntry(0, {"a/b", 2, 1, 2, 1, 200});
  disk.SetEntry(1, {"GONE", 6, 1, 6, 1, 200});
  const Bytes image = Concat({disk.Build(), Bytes(5, 0)});
  struct Case {
    std::vector<std::string> extra;
    std::string files;  // where the messages about files say they are
    std::string disk;   // how the messages about the disk name it
    std::string image;  // how a message about the image begins
  };
  const Case cases[] = {
      {{}, "000", "000", ""},
      {{"-C", "out"}, "out/000", "out/000", "out: "},
      // With -d the disk has no directory: its number, after the base.
      {{"-d"}, ".", "000", ""},
      {{"-d", "-C", "out"}, "out", "out: 000", "out: "},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::PrintToString(test.extra));
    TempDir work;
    const RunResult run = RunOnImage(image, work.Path(), test.extra);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "d88extract: " + test.files + ": entry 0 \"a/b\" written as \"a_b\"\n" +
                  "d88extract: " + test.disk +
                  ": entry 1 \"GONE\": its first sector 06 01 is not on the disk; not "
                  "written\n" +
                  "d88extract: " + test.image +
                  "the last 5 bytes of the image, fewer than a disk header, were not read\n");
  }
}

TEST(AccountingTest, ADiskOfAnotherFileSystemShowsItselfByTheWrittenCount) {
  // Disk 0 was formatted by another system: its track 1 holds the filler
  // byte 0xE5 but for one entry of this directory, and each 16 bytes of
  // filler read as an entry whose first sector, e5 e5, the disk lacks: 255
  // of them in the track's 4,096 bytes. Disk 1 is an ordinary disk and gets
  // no such note.
  DiskBuilder blank = DiskBuilder::Standard("BLANK", 4);
  for (int r = 1; r <= 16; ++r) blank.Sector(1, r).data.assign(256, 0xE5);
  blank.SetEntry(0, {"IPL", 2, 1, 2, 1, 0x100});
  const DiskBuilder other = OneFileDisk("OTHER", "F");
  TempDir work;
  const RunResult run = RunOnImage(Concat({blank.Build(), other.Build()}), work.Path());
  EXPECT_EQ(run.status, 0);
  const std::string filler(6, '\xE5');
  std::string out = "\n[BLANK] -> 000\n" + std::string(kGeometry) +
                    "IPL      START:02 01    END:02 01   ENTRYSIZE: 100   SIZE: 100\n";
  std::string err;
  for (int j = 1; j < 256; ++j) {
    out += filler + "   START:e5 e5    END:e5 e5   ENTRYSIZE:e5e6   SIZE: 100\n";
    err += "d88extract: 000: entry " + std::to_string(j) + " \"" + filler +
           "\": its first sector e5 e5 is not on the disk; not written\n";
  }
  out += "\n[OTHER] -> 001\n" + std::string(kGeometry) + EntryLine("F");
  err +=
      "d88extract: 000: 1 of 256 listed entries written, 255 not on the disk: the disk may hold "
      "another file system\n";
  EXPECT_EQ(run.out, out);
  EXPECT_EQ(run.err, err);
  EXPECT_EQ(Tree(work.Path()), (std::map<std::string, std::string>{
                                   {"000", "<dir>"},
                                   {"000/IPL", AsString(blank.Collect(2, 1, 0x100))},
                                   {"001", "<dir>"},
                                   {"001/F", AsString(other.Collect(2, 1, 300))},
                               }));
}

TEST(AccountingTest, DisksAfterTheSixtyFourthAreCountedNotDropped) {
  // Disks of two tracks and an empty directory; with -d, all go to the
  // directory of the run, which they leave empty.
  struct Case {
    const char* what;
    int disks;
    int status;
    std::string err;
  } cases[] = {
      {"80 disks", 80, 2,
       "d88extract: the image goes on " + std::to_string(16 * 9392) +
           " bytes after disk 063; only 64 disks are read\n"},
      {"65 disks", 65, 2,
       "d88extract: the image goes on 9392 bytes after disk 063; only 64 disks are read\n"},
      {"64 disks", 64, 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<Bytes> disks;
    for (int i = 0; i < c.disks; ++i) {
      disks.push_back(DiskBuilder::Standard("D" + DiskNumber(i), 2).Build());
    }
    const Bytes image = Concat(disks);
    ASSERT_EQ(disks[0].size(), 9392u);
    std::string out;
    for (int i = 0; i < 64; ++i) out += "\n[D" + DiskNumber(i) + "]\n" + kGeometry;
    // From a file, and through a pipe as standard input.
    for (const bool piped : {false, true}) {
      if (piped && !HostHasPosixDevices()) continue;
      SCOPED_TRACE(std::string(c.what) + (piped ? ", a stream" : ", a file"));
      TempDir work;
      RunOptions options;
      if (piped) options.input = image;
      const RunResult run = piped ? RunBinary({"d88extract", "-", "-d"}, work.Path(), options)
                                  : RunOnImage(image, work.Path(), {"-d"});
      EXPECT_EQ(run.status, c.status);
      EXPECT_EQ(run.out, out);
      EXPECT_EQ(run.err, c.err);
      EXPECT_TRUE(Tree(work.Path()).empty());
    }
  }
}

}  // namespace
}  // namespace d88test
