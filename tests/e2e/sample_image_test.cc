// The bundled sample image, extracted by the real binary: the exact report
// and every byte of every file, into numbered directories and with -d.
#include "sample_image.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace d88test {
namespace {

const char kSystemLines[] =
    "N=1, Sec/Trk = 16, secsize = 0x0100, trksize = 0x1000\n"
    "HELLO    START:06 01    END:06 01   ENTRYSIZE:  18   SIZE:  18\n"
    "GAME     START:04 0a    END:05 07   ENTRYSIZE: bb8   SIZE: bb8\n"
    "DATA     START:07 01    END:07 04   ENTRYSIZE: 3e8   SIZE: 3e8\n";
const char k2ddLines[] =
    "N=1, Sec/Trk = 16, secsize = 0x0100, trksize = 0x1000\n"
    "BIOS     START:02 01    END:03 10   ENTRYSIZE:2000   SIZE:2000\n"
    "BIOS2    START:04 01    END:04 10   ENTRYSIZE:1000   SIZE:1000\n"
    "BIOS3    START:05 01    END:05 08   ENTRYSIZE: 800   SIZE: 800\n"
    "NOTES    START:08 01    END:08 01   ENTRYSIZE:  c8   SIZE:  c8\n";

std::map<std::string, std::string> SystemFiles(const DiskBuilder& disk) {
  return {
      {"BIOS", AsString(disk.Collect(2, 1, 8192))},  {"SEDAT", AsString(disk.Collect(3, 1, 4096))},
      {"SS000", AsString(disk.Collect(3, 9, 1280))}, {"HELLO", "Hello from a D88 disk.\r\n"},
      {"GAME", AsString(disk.Collect(4, 10, 3000))}, {"DATA", AsString(disk.Collect(7, 1, 1000))},
  };
}

std::map<std::string, std::string> TwoDDFiles(const DiskBuilder& disk) {
  return {
      {"SS039", AsString(disk.Collect(10, 9, 1072))}, {"BIOS", AsString(disk.Collect(2, 1, 8192))},
      {"BIOS2", AsString(disk.Collect(4, 1, 4096))},  {"BIOS3", AsString(disk.Collect(5, 1, 2048))},
      {"NOTES", AsString(disk.Collect(8, 1, 200))},
  };
}

TEST(SampleImageTest, CheckedInImageIsWhatTheGeneratorBuilds) {
  EXPECT_EQ(ReadBytes(D88_SAMPLE_IMAGE), BuildSampleImage())
      << "regenerate with: build/tests/make_sample_image samples/sample.d88";
}

TEST(SampleImageTest, ExtractsIntoNumberedDirectories) {
  TempDir work;
  // Runs the real binary with the work directory as its current directory; with no option each
  // disk gets a numbered directory of its own.
  const RunResult run = RunBinary({"d88extract", D88_SAMPLE_IMAGE}, work.Path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, std::string("\n[SAMPLE SYSTEM] -> 000\n") + kSystemLines +
                         "\n[SAMPLE 2DD] -> 001\n" + k2ddLines);
  // Files are expected to hold exactly the sectors the builder laid down for each disk, so any
  // byte lost or shifted in extraction shows as a mismatch.
  const std::vector<DiskBuilder> disks = SampleDisks();
  // Tree marks directories with the value "<dir>"; the two disk directories must appear as well as
  // their files.
  std::map<std::string, std::string> expected = {{"000", "<dir>"}, {"001", "<dir>"}};
  for (const auto& [name, bytes] : SystemFiles(disks[0])) expected["000/" + name] = bytes;
  for (const auto& [name, bytes] : TwoDDFiles(disks[1])) expected["001/" + name] = bytes;
  EXPECT_EQ(Tree(work.Path()), expected);
}

TEST(SampleImageTest, ExtractsIntoTheCurrentDirectoryWithDashD) {
  TempDir work;
  // With -d, both disks write into the same directory, so names shared by the two disks collide.
  const RunResult run = RunBinary({"d88extract", D88_SAMPLE_IMAGE, "-d"}, work.Path());
  EXPECT_EQ(run.status, 0);
  // The second disk's BIOS entry takes the place of the first disk's area.
  EXPECT_EQ(run.err, "d88extract: ./BIOS: disk 001's entry 0 replaces disk 000's fixed area\n");
  // Headers lose their " -> 000" and " -> 001" suffix because no disk directory is made.
  EXPECT_EQ(run.out,
            std::string("\n[SAMPLE SYSTEM]\n") + kSystemLines + "\n[SAMPLE 2DD]\n" + k2ddLines);
  const std::vector<DiskBuilder> disks = SampleDisks();
  // Starting from disk 0's files and then assigning disk 1's lets the shared name BIOS take disk
  // 1's bytes: 6 + 5 names, with one overlap, leave 10 files.
  std::map<std::string, std::string> expected = SystemFiles(disks[0]);
  // The second disk's BIOS entry replaces the first disk's BIOS area.
  for (const auto& [name, bytes] : TwoDDFiles(disks[1])) expected[name] = bytes;
  EXPECT_EQ(Tree(work.Path()), expected);
}

TEST(SampleImageTest, ExtractsFromAPipeAsFromAFile) {
  // As `zcat sample.d88.gz | d88extract /dev/stdin`: the image cannot seek.
  if (!HostHasPosixDevices()) GTEST_SKIP() << "this host has no /dev/stdin";
  TempDir fromFile;
  TempDir fromPipe;
  const RunResult fileRun = RunBinary({"d88extract", D88_SAMPLE_IMAGE}, fromFile.Path());
  // The same generated bytes are fed on standard input, so the run reads a pipe instead of a
  // seekable file.
  RunOptions piped;
  piped.input = BuildSampleImage();
  const RunResult pipeRun = RunBinary({"d88extract", "/dev/stdin"}, fromPipe.Path(), piped);
  EXPECT_EQ(pipeRun.status, 0);
  EXPECT_EQ(pipeRun.err, "");
  // The report, and below the tree, must match the file run's exactly; reading without seeking
  // must change nothing.
  EXPECT_EQ(pipeRun.out, fileRun.out);
  EXPECT_EQ(Tree(fromPipe.Path()), Tree(fromFile.Path()));
  // 13 is 2 disk directories, plus 6 files of disk 0 and 5 of disk 1.
  EXPECT_EQ(Tree(fromPipe.Path()).size(), 13u);
}

}  // namespace
}  // namespace d88test
