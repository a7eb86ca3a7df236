// End-to-end runs of the built binary on file systems that behave as users'
// do: FAT through FUSE, where names that differ in case are one name; a
// directory whose writes fail for one run while another writes there; and
// one where files can be created but neither removed nor renamed. Also a copy
// that lost bytes of the image over a good earlier one.
#include <gtest/gtest.h>

#include <set>

#include "d88_builder.h"
#include "realistic_image.h"
#include "sample_image.h"
#include "test_support.h"

namespace d88test {
namespace {

// The files of `tree` that are a run's temporaries.
std::set<std::string> Temporaries(const std::map<std::string, std::string>& tree) {
  std::set<std::string> found;
  for (const auto& [path, content] : tree) {
    if (path.find("d88extract-") != std::string::npos) found.insert(path);
  }
  return found;
}

std::map<std::string, std::string> CleanTree(const Bytes& image) {
  TempDir work;
  const RunResult run = RunOnImage(image, work.Path());
  EXPECT_EQ(run.status, 0) << run.err;
  return Tree(work.Path());
}

TEST(CaseInsensitiveOutputTest, NamesThatDifferInCaseAllStayOnFat) {
  const std::string unavailable = FatMount::Unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  const char* const names[] = {"abc", "ABC", "Abc", "GAME", "game"};
  DiskBuilder disk = DiskBuilder::Standard("D", 4);
  for (int j = 0; j < 5; ++j) {
    disk.SetEntry(j, {names[j], 2, j + 1, 2, j + 1, static_cast<uint32_t>(100 + j)});
  }
  std::map<std::string, std::string> expected;
  const char* const files[] = {"abc", "ABC~2", "Abc~3", "GAME", "game~2"};
  for (int j = 0; j < 5; ++j) {
    expected[std::string("000/") + files[j]] = AsString(disk.Collect(2, j + 1, 100 + j));
  }
  expected["000"] = "<dir>";
  const std::string messages =
      "d88extract: 000: entry 1 \"ABC\" written as \"ABC~2\" (\"abc\" is entry 0's)\n"
      "d88extract: 000: entry 2 \"Abc\" written as \"Abc~3\" (\"abc\" is entry 0's)\n"
      "d88extract: 000: entry 4 \"game\" written as \"game~2\" (\"GAME\" is entry 3's)\n";
  FatMount fat;
  // Into the empty file system, then over what the first run wrote: the
  // same files are replaced, and no other name is made.
  for (const char* round : {"an empty directory", "over the first run"}) {
    SCOPED_TRACE(round);
    const RunResult run = RunOnImage(disk.Build(), fat.Path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, messages);
    EXPECT_EQ(Tree(fat.Path()), expected);
  }
}

TEST(FailedWriteTest, RemovesOnlyItsOwnFileNeverAnotherRunsCopy) {
  const std::string unavailable = FaultyDirectory::Unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  const Bytes image = BuildSampleImage();
  TempDir imageDir;
  WriteBytes(imageDir / "image.d88", image);
  FaultyDirectory output;
  // The failing run creates its first file, its write fails, and its close
  // waits; another run puts its whole copy there and writes the rest; then
  // the failing run goes on.
  output.Switch("hold");
  RunningBinary failing({"d88extract", imageDir / "image.d88"}, output.Path(),
                        {"D88_FAULTY_WRITES=1"});
  ASSERT_TRUE(output.WaitFor("held"));
  const RunResult good = RunBinary({"d88extract", imageDir / "image.d88"}, output.Path());
  EXPECT_EQ(good.status, 0) << good.err;
  output.Switch("go");
  const RunResult failed = failing.Wait();
  EXPECT_EQ(failed.status, 2);
  EXPECT_EQ(failed.err.rfind("d88extract: 000/BIOS: cannot write: Input/output error\n", 0), 0u)
      << failed.err;
  EXPECT_EQ(Tree(output.Path()), CleanTree(image));
}

TEST(FailedWriteTest, WhatCannotBeRemovedIsNamed) {
  const std::string unavailable = FaultyDirectory::Unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  const DiskBuilder disk = OneFileDisk("D", "F", 1);
  const Bytes first = OneFileDisk("D", "F", 2).Build();
  struct Case {
    const char* what;
    bool earlier;  // a good earlier copy stands there
    std::vector<std::string> environment;
    const char* failure;   // why F was not written
    const char* leftover;  // the file that stays, or empty for the temporary
    const char* why;       // what the message says of it
  };
  const Case cases[] = {
      // The copy is written whole; the rename onto F and the removal of the
      // temporary are refused.
      {"a temporary",
       true,
       {},
       "Operation not permitted",
       "",
       "unfinished copy of \"F\", cannot be removed"},
      // The new file's write fails, and it cannot be removed.
      {"a new file cut short",
       false,
       {"D88_FAULTY_WRITES=1"},
       "Input/output error",
       "F",
       "cut short, and cannot be removed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyDirectory output;
    if (c.earlier) {
      ASSERT_EQ(RunOnImage(first, output.Path()).status, 0);
    }
    const std::map<std::string, std::string> before = Tree(output.Path());
    output.Switch("frozen");
    TempDir imageDir;
    WriteBytes(imageDir / "image.d88", disk.Build());
    RunningBinary run({"d88extract", imageDir / "image.d88"}, output.Path(), c.environment);
    const std::string pid = std::to_string(run.Pid());
    const RunResult result = run.Wait();
    const std::string leftover =
        c.leftover[0] != '\0' ? c.leftover : "d88extract-" + pid + "-1.tmp";
    EXPECT_EQ(result.status, 2);
    // The check that the output directory takes files leaves its probe
    // here too: a directory that lets nothing go.
    const std::string probe = "d88extract-" + pid + "-probe.tmp";
    EXPECT_EQ(result.err, "d88extract: ./" + probe +
                              ": made to test the output directory, cannot be removed: "
                              "Operation not permitted\n"
                              "d88extract: 000/F: cannot write: " +
                              c.failure + "\nd88extract: 000/" + leftover + ": " + c.why +
                              ": Operation not permitted\n");
    // What stays is what was there and the files named.
    std::map<std::string, std::string> after = Tree(output.Path());
    EXPECT_EQ(after.count("000/" + leftover), 1u);
    after.erase("000/" + leftover);
    if (!c.earlier) after.erase("000");
    EXPECT_EQ(after.erase(probe), 1u);
    EXPECT_EQ(after, before);
  }
}

TEST(LostBytesTest, ACopyThatLostBytesNeverReplacesAWholeOne) {
  const std::string unavailable = FaultyMount::Unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  static const Bytes image = BuildRealisticImage();
  TempDir imageDir;
  WriteBytes(imageDir / "image.d88", image);
  // 512 bytes in the data of disk 0's files.
  FaultyMount mount(imageDir / "image.d88", 66536, 512, false);
  // Into an empty directory the copies are written, zeros standing in for
  // the lost bytes, and each is named.
  TempDir fresh;
  const RunResult first = RunBinary({"d88extract", mount.ImagePath()}, fresh.Path());
  EXPECT_EQ(first.status, 2);
  // Lines "d88extract: 000/NAME: N bytes could not be read; zeros stand in
  // for them" become "...; the file already there was kept".
  const std::string lost = " bytes could not be read; zeros stand in for them\n";
  std::string kept;
  std::set<std::string> damaged;
  for (size_t end = 0; (end = first.err.find(lost, end)) != std::string::npos; end += lost.size()) {
    const size_t start = first.err.rfind("d88extract: 000/", end);
    ASSERT_NE(start, std::string::npos);
    const std::string line = first.err.substr(start, end - start);  // up to the count
    damaged.insert(line.substr(12, line.rfind(": ") - 12));
    kept += line + " bytes could not be read; the file already there was kept\n";
  }
  ASSERT_FALSE(damaged.empty()) << first.err;
  const std::map<std::string, std::string> clean = CleanTree(image);
  for (const std::string& path : damaged) {
    ASSERT_EQ(Tree(fresh.Path()).count(path), 1u);
    EXPECT_NE(Tree(fresh.Path()).at(path), clean.at(path));
  }
  // Over a good extraction, each of them keeps the whole file there.
  TempDir work;
  ASSERT_EQ(RunOnImage(image, work.Path()).status, 0);
  const RunResult over = RunBinary({"d88extract", mount.ImagePath()}, work.Path());
  EXPECT_EQ(over.status, 2);
  EXPECT_NE(over.err.find(kept), std::string::npos) << over.err;
  EXPECT_EQ(Tree(work.Path()), clean);
  EXPECT_TRUE(Temporaries(Tree(work.Path())).empty());
}

}  // namespace
}  // namespace d88test
