// The module that writes to the host: name rules, what it does with whatever
// already stands at an output name, and directories it cannot use.
#include "extract/host_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

#include "extract/listing_backend.h"
#include "extract/memory_backend.h"
#include "extract/name_policy.h"
#include "host/file_system_backend.h"
#include "test_support.h"

namespace d88test {
namespace {

using d88::HostOutput;
namespace fs = std::filesystem;

// On POSIX only '/' is replaced, and so is a name made wholly of "." or "..", which becomes
// underscores one for one. Everything else passes through unchanged, including leading dots,
// trailing spaces, backslashes and high bytes. In "//.." the two slashes become "__", so the ".."
// left behind is no longer a whole name and stays.
TEST(NamePolicyTest, PosixNamesNeverLeaveTheOutputDirectory) {
  const std::pair<std::string, std::string> cases[] = {
      {"AB", "AB"},
      {"a/b", "a_b"},
      {"/", "_"},
      {"//..", "__.."},
      {".", "_"},
      {"..", "__"},
      {"...", "..."},
      {"../x", ".._x"},
      {".A", ".A"},
      {"A B  ", "A B  "},
      {"\x83\x74", "\x83\x74"},
      {"\\x", "\\x"},
  };
  // The streamed name shows which case failed.
  for (const auto& [name, safe] : cases) EXPECT_EQ(d88::PosixFileName(name), safe) << name;
}

// Windows names lose separators, the colon, the characters *?"<>| and control characters to '_',
// and lose their trailing dots and spaces. A device name gets a leading '_' when it stands alone,
// takes an extension, or is followed by trailing dots or spaces; names that only begin with one,
// such as "CONS", "COM10" or "COM", stay as they are. For example, "Aux." first loses its dot to
// become "Aux", which then becomes "_Aux".
TEST(NamePolicyTest, WindowsNamesAreSafeAndMeanWhatTheySay) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"AB", u"AB"},
      {u"\u30BD\u8868", u"\u30BD\u8868"},  // ソ表: their second bytes 0x5C are no separators
      {u"a\\b", u"a_b"},
      {u"a/b", u"a_b"},
      {u"a:b", u"a_b"},  // not an NTFS stream
      {u"*?\"<>|", u"______"},
      {u"A\u0001\u001F", u"A__"},
      {u".", u"_"},
      {u"..", u"__"},
      {u"...", u"_"},
      {u"A. .", u"A"},
      {u"AB  ", u"AB"},
      {u".A", u".A"},
      {u"CON", u"_CON"},
      {u"nul.txt", u"_nul.txt"},
      {u"Aux.", u"_Aux"},
      {u"PRN  ", u"_PRN"},
      {u"COM0", u"_COM0"},
      {u"lpt9.a", u"_lpt9.a"},
      {u"COM\u00B9", u"_COM\u00B9"},
      {u"LPT\u00B3", u"_LPT\u00B3"},
      {u"CON .X", u"_CON .X"},
      {u"CONS", u"CONS"},
      {u"COM10", u"COM10"},
      {u"ACON", u"ACON"},
      {u"COM", u"COM"},
      {u"CONIN$", u"_CONIN$"},
      {u"conout$.x", u"_conout$.x"},
      {u"CONIN", u"CONIN"},
  };
  for (const auto& [name, safe] : cases) {
    EXPECT_EQ(d88::WindowsFileName(name), safe)
        << std::string(name.begin(), name.end());  // ASCII cases print readably
  }
}

// Writes to the real host file system below `root`; `elsewhere` is a second directory outside the
// output, for link targets that must be left untouched. Members are built in declaration order,
// not in the order of the initializer list, so `root` exists and `errorFile` is open before
// `diagnostics` and `output` take them.
class HostOutputTest : public ::testing::Test {
 protected:
  HostOutputTest()
      : errorFile(std::tmpfile()),
        diagnostics(errorFile),
        output(diagnostics, std::make_unique<d88::FileSystemBackend>(root.Path())) {}
  // Errors() reads the temporary stream, so it stays open for the whole test.
  ~HostOutputTest() override { std::fclose(errorFile); }
  std::string Errors() { return DrainStream(errorFile); }
  // Entry 7 and no lost bytes unless a test says otherwise; true when WriteFile returned a name,
  // false when it returned none.
  bool Write(const char* name, const std::string& content, int entry = 7, uint64_t lost = 0) {
    return output
        .WriteFile(name, entry, reinterpret_cast<const uint8_t*>(content.data()), content.size(),
                   lost)
        .has_value();
  }

  TempDir root;
  // Holds link targets; a write that followed a link would change them here.
  TempDir elsewhere;
  std::FILE* errorFile;
  // Shares errorFile; Failed() tells whether any message counted as a failure.
  d88::Diagnostics diagnostics;
  HostOutput output;
};

// Each rename is reported against the disk directory with its entry number, and "OK" needs no
// message. Renaming alone does not count as a failure.
TEST_F(HostOutputTest, RenamedNamesAreReportedAndWrittenInside) {
  ASSERT_TRUE(output.EnterDiskDirectory("000"));
  EXPECT_TRUE(Write("a/b", "1"));
  EXPECT_TRUE(Write("..", "2"));
  EXPECT_TRUE(Write(".", "3"));
  EXPECT_TRUE(Write("OK", "4"));
  const std::map<std::string, std::string> expected = {
      {"000", "<dir>"}, {"000/a_b", "1"}, {"000/__", "2"}, {"000/_", "3"}, {"000/OK", "4"}};
  EXPECT_EQ(Tree(root.Path()), expected);
  EXPECT_EQ(Errors(),
            "d88extract: 000: entry 7 \"a/b\" written as \"a_b\"\n"
            "d88extract: 000: entry 7 \"..\" written as \"__\"\n"
            "d88extract: 000: entry 7 \".\" written as \"_\"\n");
  EXPECT_FALSE(diagnostics.Failed());
}

// With no disk directory entered, the message names the base as "."; refusing the entry counts as
// a failure.
TEST_F(HostOutputTest, AnEmptyNameIsNotWritten) {
  EXPECT_FALSE(Write("", "data", 12));
  EXPECT_EQ(Errors(), "d88extract: .: entry 12 has an empty name; not written\n");
  EXPECT_TRUE(diagnostics.Failed());
  EXPECT_TRUE(Tree(root.Path()).empty());
}

// An existing file is replaced whole: "new" leaves nothing of the longer old contents. A file with
// no write permission is replaced without any message.
TEST_F(HostOutputTest, FilesAtTheNameAreReplacedReadOnlyOnesToo) {
  WriteBytes(root / "FILE", Text("old contents that are longer"));
  WriteBytes(root / "LOCKED", Text("read-only"));
  fs::permissions(root / "LOCKED", fs::perms::owner_read | fs::perms::group_read);
  EXPECT_TRUE(Write("FILE", "new"));
  EXPECT_TRUE(Write("LOCKED", "new too"));
  const std::map<std::string, std::string> expected = {{"FILE", "new"}, {"LOCKED", "new too"}};
  EXPECT_EQ(Tree(root.Path()), expected);
  EXPECT_EQ(Errors(), "");
}

// A symbolic link, a dangling link and a FIFO at the name each become a regular file. The target
// keeps its text and the dangling target is never created. The FIFO case runs only on hosts with
// POSIX devices.
TEST_F(HostOutputTest, LinksAndFifosAtTheNameAreReplacedNeverFollowed) {
  WriteBytes(elsewhere / "target", Text("must stay"));
  if (!TryMakeSymlink(elsewhere / "target", root / "LINK")) {
    GTEST_SKIP() << "this host makes no symbolic links";
  }
  ASSERT_TRUE(TryMakeSymlink(elsewhere / "nothing", root / "DANGLE"));
  std::vector<const char*> names = {"LINK", "DANGLE"};
  std::map<std::string, std::string> expected = {{"LINK", "new"}, {"DANGLE", "new"}};
  if (HostHasPosixDevices()) {
    ASSERT_TRUE(MakeFifo(root / "FIFO"));
    names.push_back("FIFO");
    expected["FIFO"] = "new";
  }
  for (const char* name : names) EXPECT_TRUE(Write(name, "new"));
  EXPECT_EQ(Tree(root.Path()), expected);
  EXPECT_EQ(ReadText(elsewhere / "target"), "must stay");
  EXPECT_FALSE(ReadBytes(elsewhere / "nothing").has_value());
  EXPECT_EQ(Errors(), "");
}

// The alias is looked up on the host after the file is made, and the test is skipped where the
// host gives none or gives back the long name.
TEST_F(HostOutputTest, AShortNameOfAnotherFileIsNeverWrittenThrough) {
  // A name with a space has a short name on Windows (AB~1, or under Wine
  // A_B~~GOE): writing under that name would replace this file.
  WriteBytes(root / "a b", Text("another program's file"));
  const std::string alias = ShortNameOf(root / "a b");
  if (alias.empty() || alias == "a b") GTEST_SKIP() << "this host gives files no short names";
  // Instead of replacing "a b" through its alias, the output writes the entry under the alias with
  // "~2" appended and returns that name.
  EXPECT_EQ(output.WriteFile(alias.c_str(), 3, reinterpret_cast<const uint8_t*>("new"), 3),
            alias + "~2");
  EXPECT_EQ(Errors(), "d88extract: .: entry 3 \"" + alias + "\" written as \"" + alias +
                          "~2\" (\"" + alias + "\" is another file's second name)\n");
  EXPECT_EQ(ReadText(root / "a b"), "another program's file");
  EXPECT_EQ(ReadText(root / (alias + "~2")), "new");
}

// A copy with lost bytes is written only where no file stands. That holds for a file from an
// earlier run, for one this run wrote itself, and for a link, which stays a link (Tree shows
// "<link>"). Each refusal returns false and counts as a failure.
TEST_F(HostOutputTest, ACopyThatLostBytesIsWrittenOnlyWhereNothingStands) {
  WriteBytes(root / "OLD", Text("an earlier whole copy"));
  WriteBytes(elsewhere / "target", Text("must stay"));
  const std::string zeros("zeros\0\0", 7);
  const bool links = TryMakeSymlink(elsewhere / "target", root / "LINK");
  EXPECT_TRUE(Write("SAME", "whole"));
  // With 2 lost bytes and nothing at "NEW", the seven bytes, zeros included, are written as given.
  EXPECT_TRUE(Write("NEW", zeros, 7, 2));
  EXPECT_FALSE(Write("OLD", zeros, 7, 2));
  EXPECT_FALSE(Write("SAME", zeros, 8, 2));  // this run's own whole copy stays too
  std::string expectedErrors =
      "d88extract: ./OLD: 2 bytes could not be read; the file already there was kept\n"
      "d88extract: ./SAME: 2 bytes could not be read; the file already there was kept\n";
  std::map<std::string, std::string> expected = {
      {"OLD", "an earlier whole copy"}, {"SAME", "whole"}, {"NEW", zeros}};
  if (links) {
    EXPECT_FALSE(Write("LINK", zeros, 7, 2));
    expectedErrors +=
        "d88extract: ./LINK: 2 bytes could not be read; the file already there was kept\n";
    expected["LINK"] = "<link>";
  }
  EXPECT_EQ(Errors(), expectedErrors);
  EXPECT_TRUE(diagnostics.Failed());
  EXPECT_EQ(Tree(root.Path()), expected);
  EXPECT_EQ(ReadText(elsewhere / "target"), "must stay");
}

// The directory and its contents are left alone, and the refusal does not stop later writes.
TEST_F(HostOutputTest, ADirectoryInTheWayRefusesTheFile) {
  MakeDirectory(root / "NAME");
  WriteBytes(root / "NAME/inside", Text("kept"));
  EXPECT_FALSE(Write("NAME", "data"));
  EXPECT_EQ(Errors(),
            "d88extract: ./NAME: cannot write: " + FailureText(Failure::kIsADirectory) + "\n");
  EXPECT_TRUE(diagnostics.Failed());
  EXPECT_EQ(ReadText(root / "NAME/inside"), "kept");
  EXPECT_TRUE(Write("OTHER", "fine"));
}

// "000" is created, "001" already exists and is reused with KEEP left in it, and "002" is a file,
// so that disk is refused.
TEST_F(HostOutputTest, DiskDirectoriesAreCreatedReusedOrRefused) {
  MakeDirectory(root / "001");
  WriteBytes(root / "001/KEEP", Text("kept"));
  WriteBytes(root / "002", Text("a file in the way"));

  ASSERT_TRUE(output.EnterDiskDirectory("000"));
  EXPECT_TRUE(Write("A", "0"));
  ASSERT_TRUE(output.EnterDiskDirectory("001"));
  EXPECT_TRUE(Write("A", "1"));
  EXPECT_FALSE(output.EnterDiskDirectory("002"));
  // After the refused disk, UseBaseDirectory sends the next write to the root itself.
  output.UseBaseDirectory();
  EXPECT_TRUE(Write("A", "base"));

  EXPECT_EQ(Errors(), "d88extract: 002: cannot enter directory: " +
                          FailureText(Failure::kNotADirectory) + "; disk skipped\n");
  EXPECT_TRUE(diagnostics.Failed());
  EXPECT_EQ(ReadText(root / "000/A"), "0");
  EXPECT_EQ(ReadText(root / "001/A"), "1");
  EXPECT_EQ(ReadText(root / "001/KEEP"), "kept");
  EXPECT_EQ(ReadText(root / "002"), "a file in the way");
  EXPECT_EQ(ReadText(root / "A"), "base");
}

// A link standing at a disk directory's name is used only when it leads to a directory. A dangling
// link reports no such directory and its target is not created; a link to a file reports not a
// directory.
TEST_F(HostOutputTest, LinkedDiskDirectoriesAreUsedWhenTheyLeadToADirectory) {
  MakeDirectory(elsewhere / "real");
  WriteBytes(elsewhere / "file", Text("a file"));
  if (!TryMakeSymlink(elsewhere / "real", root / "000")) {
    GTEST_SKIP() << "this host makes no symbolic links";
  }
  ASSERT_TRUE(TryMakeSymlink(elsewhere / "gone", root / "001"));
  ASSERT_TRUE(TryMakeSymlink(elsewhere / "file", root / "002"));
  ASSERT_TRUE(output.EnterDiskDirectory("000"));
  EXPECT_TRUE(Write("A", "0"));
  EXPECT_FALSE(output.EnterDiskDirectory("001"));
  EXPECT_FALSE(output.EnterDiskDirectory("002"));
  EXPECT_EQ(Errors(),
            "d88extract: 001: cannot enter directory: " + FailureText(Failure::kNoSuchDirectory) +
                "; disk skipped\n"
                "d88extract: 002: cannot enter directory: " +
                FailureText(Failure::kNotADirectory) + "; disk skipped\n");
  EXPECT_EQ(ReadText(elsewhere / "real/A"), "0");
  EXPECT_FALSE(ReadBytes(elsewhere / "gone").has_value());
  EXPECT_EQ(ReadText(elsewhere / "file"), "a file");
}

// The backend is given the base while it still exists.
TEST(HostOutputBaseTest, ADiskDirectoryThatCannotBeCreatedIsRefused) {
  // The base directory is removed once the output uses it: nothing can be
  // made in it.
  TempDir root;
  MakeDirectory(root / "base");
  std::FILE* errors = std::tmpfile();
  {
    d88::Diagnostics diagnostics(errors);
    HostOutput output(diagnostics, std::make_unique<d88::FileSystemBackend>(root / "base"));
    // fs::remove succeeds here because the base is still empty.
    fs::remove(root / "base");
    EXPECT_FALSE(output.EnterDiskDirectory("000"));
    EXPECT_TRUE(diagnostics.Failed());
  }
  EXPECT_EQ(DrainStream(errors), "d88extract: 000: cannot create directory: " +
                                     FailureText(Failure::kNoSuchDirectory) + "; disk skipped\n");
  std::fclose(errors);
}

// The output kept in memory, by the same rules as the host's.
class MemoryOutputTest : public ::testing::Test {
 protected:
  // The raw pointer is kept before output takes ownership, so the test can both seed the backend
  // and read it back. `memory` is declared before `files` and `output`, so it is set before either
  // uses it.
  MemoryOutputTest()
      : errors(std::tmpfile()),
        diagnostics(errors),
        memory(new d88::MemoryBackend),
        files(*memory),
        output(diagnostics, std::unique_ptr<d88::MemoryBackend>(memory)) {}
  ~MemoryOutputTest() override { std::fclose(errors); }

  const uint8_t bytes[3] = {1, 2, 3};
  std::FILE* errors;
  d88::Diagnostics diagnostics;
  d88::MemoryBackend* memory;  // owned by `output`
  // A read-only view of the backend that output writes into, used for the checks.
  const d88::MemoryBackend& files;
  HostOutput output;
};

// The in-memory backend gives the same answers as the host. A second "a/b" in the same disk
// replaces the first, so 000/a_b ends as {1}. The directory "000" blocks a file of that name, and
// the file "A" blocks a disk directory.
TEST_F(MemoryOutputTest, KeepsFilesInMemoryByTheSameRules) {
  EXPECT_EQ(output.WriteFile("A", 0, bytes, 3), "A");
  ASSERT_TRUE(output.EnterDiskDirectory("000"));
  EXPECT_EQ(output.WriteFile("a/b", 1, bytes, 2), "a_b");
  EXPECT_EQ(output.WriteFile("a/b", 2, bytes, 1), "a_b");  // the same bytes: replaces it
  output.UseBaseDirectory();
  EXPECT_FALSE(output.WriteFile("000", 3, bytes, 3));  // a directory is in the way
  EXPECT_FALSE(output.EnterDiskDirectory("A"));        // a file is in the way
  const std::map<std::string, std::vector<uint8_t>> expected = {{"A", {1, 2, 3}}, {"000/a_b", {1}}};
  EXPECT_EQ(files.Files(), expected);
  EXPECT_EQ(files.Directories(), std::set<std::string>{"000"});
  EXPECT_EQ(DrainStream(errors),
            "d88extract: 000: entry 1 \"a/b\" written as \"a_b\"\n"
            "d88extract: 000: entry 2 \"a/b\" written as \"a_b\"\n"
            "d88extract: 000/a_b: entry 2 replaces entry 1\n"
            "d88extract: ./000: cannot write: Is a directory\n"
            "d88extract: A: cannot enter directory: Not a directory; disk skipped\n");
  EXPECT_TRUE(diagnostics.Failed());
}

// A lossy copy at "A" is refused and A keeps {1,2,3}. At "B", where nothing stands, the two bytes
// are written anyway.
TEST_F(MemoryOutputTest, ACopyThatLostBytesNeverReplacesAFile) {
  EXPECT_EQ(output.WriteFile("A", 0, bytes, 3), "A");
  EXPECT_EQ(output.WriteFile("A", 1, bytes, 1, 1), std::nullopt);
  EXPECT_EQ(output.WriteFile("B", 2, bytes, 2, 1), "B");
  const std::map<std::string, std::vector<uint8_t>> expected = {{"A", {1, 2, 3}}, {"B", {1, 2}}};
  EXPECT_EQ(files.Files(), expected);
  EXPECT_EQ(DrainStream(errors),
            "d88extract: ./A: 1 byte could not be read; the file already there was kept\n");
  EXPECT_TRUE(diagnostics.Failed());
}

// BeginDisk sets which disk the following entries belong to, and clash messages use that number.
TEST_F(MemoryOutputTest, AClashAcrossDisksNamesTheDiskItMet) {
  // With -d every disk writes into one directory: a_b from disk 1 meets the
  // a/b of disk 0's entry 3, while the same bytes again replace it, and say so.
  output.BeginDisk(0);
  EXPECT_EQ(output.WriteFile("a/b", 3, bytes, 1), "a_b");
  output.BeginDisk(1);
  // A literal "a_b" that meets a name that came from renaming is moved to "a_b~2", and the message
  // names the disk and entry it met.
  EXPECT_EQ(output.WriteFile("a_b", 0, bytes, 2), "a_b~2");
  // Another "a/b" renamed to a_b replaces disk 000's entry 3; the result is {1,2,3}, and nothing
  // here counts as a failure.
  EXPECT_EQ(output.WriteFile("a/b", 1, bytes, 3), "a_b");
  const std::map<std::string, std::vector<uint8_t>> expected = {{"a_b", {1, 2, 3}},
                                                                {"a_b~2", {1, 2}}};
  EXPECT_EQ(files.Files(), expected);
  EXPECT_EQ(DrainStream(errors),
            "d88extract: .: entry 3 \"a/b\" written as \"a_b\"\n"
            "d88extract: .: entry 0 \"a_b\" written as \"a_b~2\" (\"a_b\" is disk 000's entry 3)\n"
            "d88extract: .: entry 1 \"a/b\" written as \"a_b\"\n"
            "d88extract: ./a_b: disk 001's entry 1 replaces disk 000's entry 3\n");
  EXPECT_FALSE(diagnostics.Failed());
}

TEST_F(MemoryOutputTest, KeepOldFilesKeepsWhatWasThereButNotThisRunsOwn) {
  // A file of an earlier run, then this run with -k.
  std::string reason;
  // Writing straight to the backend bypasses output, so "OLD" counts as a file from an earlier
  // run.
  memory->WriteFile("OLD", bytes, 1, &reason);
  // Under keep-old-files, OLD is kept with a note rather than a failure, while NEW, written by
  // this run, can still be replaced.
  output.SetKeepOldFiles(true);
  EXPECT_EQ(output.WriteFile("OLD", 0, bytes, 3), std::nullopt);
  EXPECT_EQ(output.WriteFile("NEW", 1, bytes, 2), "NEW");
  // A later entry of the same name takes the place of this run's file.
  EXPECT_EQ(output.WriteFile("NEW", 2, bytes, 3), "NEW");
  const std::map<std::string, std::vector<uint8_t>> expected = {{"OLD", {1}}, {"NEW", {1, 2, 3}}};
  EXPECT_EQ(files.Files(), expected);
  EXPECT_EQ(DrainStream(errors),
            "d88extract: ./OLD: the file already there was kept\n"
            "d88extract: ./NEW: entry 2 replaces entry 1\n");
  EXPECT_FALSE(diagnostics.Failed());
}

// Messages show paths under the base as the user typed it. An empty base is shown as "." for files
// in it and dropped from the disk directory's path, a trailing '/' is not doubled, and the bytes
// are never altered.
TEST_F(MemoryOutputTest, MessagesNamePathsBelowTheDirectoryAsTyped) {
  const struct {
    const char* typed;
    const char* directory;  // as messages name disk 000's directory
    const char* base;       // as they name a file in the base directory
  } cases[] = {
      {"", "000", "."},
      {"out", "out/000", "out"},
      {"out/", "out/000", "out/"},
      {"/", "/000", "/"},
      {"\x83\x5C", "\x83\x5C/000", "\x83\x5C"},  // the user's bytes, whatever they are
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto memoryBackend = std::make_unique<d88::MemoryBackend>();
    std::string reason;
    // The file "001" stands where disk 001's directory would go, so entering that directory fails.
    memoryBackend->WriteFile("001", bytes, 1, &reason);  // a file where a directory goes
    std::FILE* stream = std::tmpfile();
    d88::Diagnostics messages(stream);
    HostOutput shown(messages, std::move(memoryBackend));
    // This sets only how paths are shown in messages; the backend is not moved.
    shown.SetShownBaseDirectory(c.typed);
    ASSERT_TRUE(shown.EnterDiskDirectory("000"));
    shown.WriteFile("a/b", 1, bytes, 1);
    shown.NoteAboutFile("a_b", "a note");
    EXPECT_FALSE(shown.EnterDiskDirectory("001"));
    // After the refused disk, output is back in the base, so the message names the base.
    shown.WriteFile("a/b", 2, bytes, 1);
    const std::string directory = c.directory;
    const std::string base = c.base;
    const std::string file = base.back() == '/' ? base + "a_b" : base + "/a_b";
    EXPECT_EQ(DrainStream(stream),
              "d88extract: " + directory + ": entry 1 \"a/b\" written as \"a_b\"\n" +
                  "d88extract: " + directory + "/a_b: a note\n" + "d88extract: " +
                  (base.back() == '/' ? base + "001"
                   : base == "."      ? "001"
                                      : base + "/001") +
                  ": cannot enter directory: Not a directory; disk skipped\n" +
                  "d88extract: " + base + ": entry 2 \"a/b\" written as \"a_b\"\n");
    std::fclose(stream);
  }
}

// A listing goes through the same rules and writes nothing; every message
// says what an extraction would do, never that something was written.
TEST_F(MemoryOutputTest, AListingSaysWhatWouldHappen) {
  // Records every path the callback is asked about.
  std::set<std::string> looked;
  // The callback tells the listing whether a file already stands on the host, and answers yes only
  // for out/000/OLD. The directory it is given ends in '/', so joining it with the file name gives
  // the whole path.
  auto listing = std::make_unique<d88::ListingBackend>(
      std::make_unique<d88::MemoryBackend>(),
      [&looked](const std::string& directory, const std::string& fileName) {
        looked.insert(directory + fileName);
        return directory + fileName == "out/000/OLD";
      },
      "out");
  std::FILE* stream = std::tmpfile();
  d88::Diagnostics messages(stream);
  HostOutput lister(messages, std::move(listing));
  // In listing mode every message says what would happen, and nothing is written.
  lister.SetListing(true);
  lister.SetKeepOldFiles(true);
  lister.SetShownBaseDirectory("out");
  ASSERT_TRUE(lister.EnterDiskDirectory("000"));
  // Entry -1 is the disk's fixed system area, and its message says so.
  EXPECT_EQ(lister.WriteFile("BIOS", -1, bytes, 3), "BIOS");
  EXPECT_EQ(lister.WriteFile("a/b", 0, bytes, 3), "a_b");
  EXPECT_EQ(lister.WriteFile("a/b", 1, bytes, 3), "a_b");
  // Under keep-old-files, the OLD the callback reports is kept; so is the lossy copy that follows,
  // and both return no name.
  EXPECT_EQ(lister.WriteFile("OLD", 2, bytes, 3), std::nullopt);
  EXPECT_EQ(lister.WriteFile("OLD", 3, bytes, 3, 2), std::nullopt);
  EXPECT_EQ(DrainStream(stream),
            "d88extract: out/000/BIOS: the disk's fixed system area would be written (3 bytes)\n"
            "d88extract: out/000: entry 0 \"a/b\" would be written as \"a_b\"\n"
            "d88extract: out/000: entry 1 \"a/b\" would be written as \"a_b\"\n"
            "d88extract: out/000/a_b: entry 1 would replace entry 0\n"
            "d88extract: out/000/OLD: the file already there would be kept\n"
            "d88extract: out/000/OLD: 2 bytes could not be read; the file already there would be "
            "kept\n");
  // Only what -k would keep is looked for, never a file this run would
  // write first.
  EXPECT_EQ(looked, (std::set<std::string>{"out/000/BIOS", "out/000/a_b", "out/000/OLD"}));
  std::fclose(stream);
}

}  // namespace
}  // namespace d88test
