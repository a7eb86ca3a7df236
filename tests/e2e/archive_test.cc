// End-to-end runs on archives of images: the real binary in fresh
// directories, with exact report, messages, status and every byte written.
// The archives are written in the test by libarchive's own writer; the one
// lzh archive, a format libarchive cannot write, is laid out here byte by
// byte (LzhStored). Each image's report and files are checked against a run
// of the same binary on the image alone: an image in an archive must come
// out as it does on its own, only below its folder.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <functional>

#include "d88_builder.h"
#include "host/archive_reader.h"
#include "test_support.h"

namespace d88test {
namespace {

struct Member {
  Member(std::string path, Bytes bytes, unsigned type = AE_IFREG, std::string link = "",
         bool hard = false)
      : path(std::move(path)),
        bytes(std::move(bytes)),
        type(type),
        link(std::move(link)),
        hard(hard) {}
  std::string path;
  Bytes bytes;
  unsigned type;
  std::string link;  // a symbolic link's target, or with `hard` a hard link's
  bool hard;
};

// Writes `members` with libarchive, in the format and filter that `setUp`
// sets on the writer.
Bytes WriteArchive(const std::vector<Member>& members, const std::function<void(archive*)>& setUp) {
  Bytes out;
  archive* writer = archive_write_new();
  setUp(writer);
  // Blocks as they come: a tar is padded to its last block, not beyond.
  archive_write_set_bytes_in_last_block(writer, 1);
  const auto write = [](archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
    auto* bytes = static_cast<Bytes*>(data);
    const auto* from = static_cast<const uint8_t*>(buffer);
    bytes->insert(bytes->end(), from, from + length);
    return static_cast<la_ssize_t>(length);
  };
  EXPECT_EQ(archive_write_open(writer, &out, nullptr, write, nullptr), ARCHIVE_OK)
      << archive_error_string(writer);
  for (const Member& member : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.path.c_str());
    archive_entry_set_filetype(entry, member.type);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_mtime(entry, 1000000000, 0);
    if (member.hard) {
      archive_entry_set_hardlink(entry, member.link.c_str());
    } else if (member.type == AE_IFLNK) {
      archive_entry_set_symlink(entry, member.link.c_str());
    }
    archive_entry_set_size(entry, member.type == AE_IFREG ? la_int64_t(member.bytes.size()) : 0);
    EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << archive_error_string(writer);
    if (!member.bytes.empty()) {
      EXPECT_EQ(archive_write_data(writer, member.bytes.data(), member.bytes.size()),
                la_ssize_t(member.bytes.size()));
    }
    archive_entry_free(entry);
  }
  EXPECT_EQ(archive_write_close(writer), ARCHIVE_OK) << archive_error_string(writer);
  archive_write_free(writer);
  return out;
}

Bytes Zip(const std::vector<Member>& members) {
  return WriteArchive(members, [](archive* a) { archive_write_set_format_zip(a); });
}
Bytes TarXz(const std::vector<Member>& members) {
  return WriteArchive(members, [](archive* a) {
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_xz(a);
  });
}
// A plain ustar tar: its names are bytes, never converted.
Bytes Tar(const std::vector<Member>& members) {
  return WriteArchive(members, [](archive* a) { archive_write_set_format_ustar(a); });
}
Bytes SevenZip(const std::vector<Member>& members) {
  return WriteArchive(members, [](archive* a) { archive_write_set_format_7zip(a); });
}
// `bytes` compressed as one file, as gzip, xz or zstd write it.
Bytes Compressed(const Bytes& bytes, int (*addFilter)(archive*)) {
  return WriteArchive({{"x", bytes}}, [addFilter](archive* a) {
    archive_write_set_format_raw(a);
    addFilter(a);
  });
}
Bytes Gzip(const Bytes& bytes) { return Compressed(bytes, archive_write_add_filter_gzip); }

// LHA's CRC-16 (polynomial 0x8005, reflected), over a member's data.
uint16_t Crc16(const Bytes& bytes) {
  uint16_t crc = 0;
  for (const uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xA001 & (0 - (crc & 1)));
  }
  return crc;
}

// An lzh archive of one member stored as it is (-lh0-), with a level-0
// header, as LHA for MS-DOS wrote them: the header's length and the sum of
// its bytes, the method, both sizes, a DOS time, the attribute, the level,
// the name's length and bytes (Shift-JIS, unconverted), the data's CRC-16;
// then the data, and a zero byte that ends the archive.
Bytes LzhStored(const std::string& name, const Bytes& data) {
  Bytes header = Text("-lh0-");
  for (int size = 0; size < 2; ++size) {
    for (int shift = 0; shift < 32; shift += 8) header.push_back(uint8_t(data.size() >> shift));
  }
  header.insert(header.end(), {0x00, 0x60, 0x21, 0x2D, 0x20, 0x00, uint8_t(name.size())});
  header.insert(header.end(), name.begin(), name.end());
  const uint16_t crc = Crc16(data);
  header.insert(header.end(), {uint8_t(crc), uint8_t(crc >> 8)});
  uint8_t sum = 0;
  for (const uint8_t byte : header) sum = uint8_t(sum + byte);
  return Concat({{uint8_t(header.size()), sum}, header, data, {0}});
}

class ArchiveTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!d88::ArchivesSupported()) GTEST_SKIP() << "this build reads no archives";
  }
};

// What a run on `image` alone prints and writes, with `extra` arguments.
struct Alone {
  std::string out;
  std::map<std::string, std::string> tree;
};
Alone RunAlone(const Bytes& image, const std::vector<std::string>& extra = {}) {
  TempDir work;
  const RunResult run = RunOnImage(image, work.Path(), extra);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  return {run.out, Tree(work.Path())};
}

// `tree` as it stands below `folder` ("a/b"), its folders included.
void AddBelow(std::map<std::string, std::string>* expected, const std::string& folder,
              const std::map<std::string, std::string>& tree) {
  for (size_t slash = folder.find('/'); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    (*expected)[folder.substr(0, slash)] = "<dir>";
  }
  (*expected)[folder] = "<dir>";
  for (const auto& [path, content] : tree) (*expected)[folder + "/" + path] = content;
}

RunResult RunOn(const std::string& name, const Bytes& archive, const TempDir& work,
                const std::vector<std::string>& extra = {}) {
  WriteBytes(work / name, archive);
  std::vector<std::string> arguments = {"d88extract", name};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return RunBinary(arguments, work.Path());
}

// "ゲーム" in Shift-JIS: its second character ends in the byte of '\'.
const std::string kShiftJisGame = "\x83\x51\x81\x5B\x83\x80";

TEST_F(ArchiveTest, EveryImageOfEachFormatGoesToAFolderOfItsPath) {
  const Bytes one = OneFileDisk("ONE", "F1", 1).Build();
  const Bytes two =
      Concat({OneFileDisk("TWO", "F2", 2).Build(), OneFileDisk("2B", "F3", 3).Build()});
  const Bytes three = OneFileDisk("THREE", "F4", 4).Build();
  struct Case {
    std::string name;
    Bytes archive;
    std::vector<std::pair<std::string, const Bytes*>> images;  // member shown, image
    std::vector<std::string> folders;
  };
  const Case cases[] = {
      {"collection.zip",
       Zip({{"GAME/", {}, AE_IFDIR},
            {"GAME/DISK A.D88", one},
            {"readme.txt", Text("not an image")},
            {kShiftJisGame + "/" + kShiftJisGame + ".d77", two},
            {"Disk.D88.gz", Gzip(three)}}),
       {{"GAME/DISK A.D88", &one},
        {kShiftJisGame + "/" + kShiftJisGame + ".d77", &two},
        {"Disk.D88.gz", &three}},
       {"collection/GAME/DISK A", "collection/" + kShiftJisGame + "/" + kShiftJisGame,
        "collection/Disk"}},
      {"set.tar.xz",
       TarXz({{"a/b.d88", one}, {"c.D88.gz", Gzip(two)}}),
       {{"a/b.d88", &one}, {"c.D88.gz", &two}},
       {"set/a/b", "set/c"}},
      {"set.7z",
       SevenZip({{"x/y.d88", three}, {"z.bin", Bytes(10, 1)}}),
       {{"x/y.d88", &three}},
       {"set/x/y"}},
      {"GAME.LZH",
       LzhStored(kShiftJisGame + ".D88", two),
       {{kShiftJisGame + ".D88", &two}},
       {"GAME/" + kShiftJisGame}},
  };
  for (const Case& test : cases) {
    for (const bool dashD : {false, true}) {
      SCOPED_TRACE(test.name + (dashD ? " -d" : ""));
      TempDir work;
      const std::vector<std::string> extra =
          dashD ? std::vector<std::string>{"-d"} : std::vector<std::string>{};
      const RunResult run = RunOn(test.name, test.archive, work, extra);
      std::string out;
      std::map<std::string, std::string> tree = {{test.name, AsString(test.archive)}};
      for (size_t i = 0; i < test.images.size(); ++i) {
        const Alone alone = RunAlone(*test.images[i].second, extra);
        out += "== " + test.name + ": " + test.images[i].first + "\n" + alone.out;
        AddBelow(&tree, test.folders[i], alone.tree);
      }
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.out, out);
      EXPECT_EQ(Tree(work.Path()), tree);
    }
  }
}

TEST_F(ArchiveTest, ACompressedImageGoesToTheFolderOfItsName) {
  const Bytes image = OneFileDisk("ONE", "F1", 1).Build();
  struct Case {
    std::string name;
    Bytes packed;
    std::string shown;  // the image's name in its heading
    std::string folder;
  };
  const Case cases[] = {
      {"GAME.D88.gz", Gzip(image), "GAME.D88", "GAME"},
      {"game.d77.zst", Compressed(image, archive_write_add_filter_zstd), "game.d77", "game"},
      // Named otherwise, it is one image all the same once it holds no
      // archive: it takes the name an archive's folder would.
      {"disk.gz", Gzip(image), "disk", "disk"},
      {"disk 2.xz", Compressed(image, archive_write_add_filter_xz), "disk 2", "disk 2"},
      {"DISK.TGZ", Gzip(image), "DISK", "DISK"},
  };
  for (const Case& test : cases) {
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"-d"}}) {
      SCOPED_TRACE(test.name + (extra.empty() ? "" : " -d"));
      TempDir work;
      const RunResult run = RunOn(test.name, test.packed, work, extra);
      const Alone alone = RunAlone(image, extra);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.out, "== " + test.name + ": " + test.shown + "\n" + alone.out);
      std::map<std::string, std::string> tree = {{test.name, AsString(test.packed)}};
      AddBelow(&tree, test.folder, alone.tree);
      EXPECT_EQ(Tree(work.Path()), tree);
    }
  }
}

TEST_F(ArchiveTest, ACompressedFileHoldingNoImageNorArchiveSaysWhatItIs) {
  struct Case {
    std::string name;
    Bytes packed;
    std::string err;
  };
  const Case cases[] = {
      {"notes.gz", Gzip(Text("just some text")),
       "d88extract: notes.gz: a gzip file that holds neither an archive nor a D88 disk image (it "
       "is shorter than a disk header, 688 bytes); decompress it to see what it is\n"},
      // A disk name, then zeros: no tar, whose header has a checksum.
      {"blank.xz", Compressed(Concat({Text("BLANK"), Bytes(4091, 0)}), archive_write_add_filter_xz),
       "d88extract: blank.xz: an xz file that holds neither an archive nor a D88 disk image (its "
       "first disk's size field is 0, less than the 688 bytes of a disk header); decompress it "
       "to see what it is\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TempDir work;
    const RunResult run = RunOn(test.name, test.packed, work);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, test.err);
    EXPECT_EQ(Tree(work.Path()).size(), 1u);
  }
}

TEST_F(ArchiveTest, ShiftJisNamesAreStoredWithoutTheUtf8Flag) {
  // The fixture itself: bit 11 of the zip member's flags says UTF-8.
  const Bytes zip = Zip({{kShiftJisGame + ".d88", Bytes(1, 0)}});
  ASSERT_GE(zip.size(), 8u);
  EXPECT_EQ(zip[7] & 0x08, 0);
}

TEST_F(ArchiveTest, Utf8NamesKeepTheirBytes) {
  // "ゲーム" in UTF-8, flagged as UTF-8 in the local and the central
  // header, as zip tools of today write it: libarchive would turn it into
  // the C locale's question marks.
  const std::string utf8Game = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0";
  const Bytes image = OneFileDisk("ONE", "F1", 1).Build();
  Bytes zip = Zip({{utf8Game + "/" + utf8Game + ".d88", image}});
  const std::string text = AsString(zip);
  for (size_t at = text.find("PK\x03\x04"); at != std::string::npos;
       at = text.find("PK\x03\x04", at + 1)) {
    zip[at + 7] |= 0x08;
  }
  for (size_t at = text.find("PK\x01\x02"); at != std::string::npos;
       at = text.find("PK\x01\x02", at + 1)) {
    zip[at + 9] |= 0x08;
  }
  TempDir work;
  const RunResult run = RunOn("u.zip", zip, work);
  const Alone alone = RunAlone(image);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "== u.zip: " + utf8Game + "/" + utf8Game + ".d88\n" + alone.out);
  std::map<std::string, std::string> tree = {{"u.zip", AsString(zip)}};
  AddBelow(&tree, "u/" + utf8Game + "/" + utf8Game, alone.tree);
  EXPECT_EQ(Tree(work.Path()), tree);
}

TEST_F(ArchiveTest, ABackslashOfItsOwnSeparatesFoldersAndOneInsideAShiftJisCharacterDoesNot) {
  const Bytes image = OneFileDisk("ONE", "F1", 1).Build();
  const Alone alone = RunAlone(image);
  struct Case {
    std::string member;   // as the archive stores it (a zip: without the UTF-8 flag)
    std::string heading;  // the member as the "==" line names it
    std::string folder;   // the image's folder below the archive's
    Bytes (*pack)(const std::vector<Member>&) = Zip;
  };
  const Case cases[] = {
      // An ASCII name as zip tools on Windows wrote it (libarchive itself
      // reads these backslashes as slashes).
      {"GAMES\\DISK.d88", "GAMES/DISK.d88", "GAMES/DISK"},
      // Shift-JIS whose second byte is 0x5C: "表" (0x95 0x5C) and "ソフト"
      // (0x83 0x5C ...) are one folder each, not cut inside a character.
      {"\x95\x5C.D88", "\x95\x5C.D88", "\x95\x5C"},
      {"\x83\x5C\x83\x74\x83\x67\\\x95\x5C.d88", "\x83\x5C\x83\x74\x83\x67\\\x95\x5C.d88",
       "\x83\x5C\x83\x74\x83\x67/\x95\x5C"},
      // Half-width katakana are single bytes, so the backslash after "ﾃﾞｰﾀ"
      // is a character of its own.
      {"\xC3\xDE\xB0\xC0\\\x95\x5C.D88", "\xC3\xDE\xB0\xC0\\\x95\x5C.D88",
       "\xC3\xDE\xB0\xC0/\x95\x5C"},
      // A UTF-8 name in a tar, which keeps its bytes: every backslash
      // separates, also one after bytes that would read as a Shift-JIS
      // double-byte character ("あ" is E3 81 82).
      {"\xE3\x81\x82\\x.d88", "\xE3\x81\x82\\x.d88", "\xE3\x81\x82/x", Tar},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.heading);
    TempDir work;
    const std::string name = test.pack == Zip ? "z.zip" : "z.tar";
    const Bytes archive = test.pack({{test.member, image}});
    const RunResult run = RunOn(name, archive, work);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "== " + name + ": " + test.heading + "\n" + alone.out);
    std::map<std::string, std::string> tree = {{name, AsString(archive)}};
    AddBelow(&tree, "z/" + test.folder, alone.tree);
    EXPECT_EQ(Tree(work.Path()), tree);
  }
}

TEST_F(ArchiveTest, ATerminalShowsMemberNamesAndTheirFoldersDecodedAsTheyAreStored) {
  const std::string unavailable = TerminalUnavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  // One disk whose messages name its folder: a file renamed, and an entry
  // whose first sector is not on the disk.
  DiskBuilder disk = DiskBuilder::Standard("ONE", 4);
  disk.SetEntry(0, {"a/b", 2, 1, 2, 1, 200});
  disk.SetEntry(1, {"GONE", 6, 1, 6, 1, 200});
  const Bytes image = disk.Build();
  // "ソフト.d77" in Shift-JIS, and "ユーティリティ/ツール.d88" in UTF-8 as zip
  // on Linux stores it, without the UTF-8 flag.
  const std::string software = "\x83\x5C\x83\x74\x83\x67";
  const std::string utility = u8"\u30E6\u30FC\u30C6\u30A3\u30EA\u30C6\u30A3";
  const std::string tool = u8"\u30C4\u30FC\u30EB";
  const Bytes zip = Zip({{software + ".d77", image}, {utility + "/" + tool + ".d88", image}});
  const std::string output = u8"\u51FA\u529B";
  TempDir work;
  WriteBytes(work / "j.zip", zip);
  const std::string shown = RunInTerminal({"d88extract", "-C", output, "j.zip"}, work.Path());
  Alone alone;
  {
    TempDir single;
    const RunResult run = RunOnImage(image, single.Path(), {});
    alone = {run.out, Tree(single.Path())};
  }
  // The two messages about the image in `folder` (below the archive's).
  const auto renamed = [&output](const std::string& folder) {
    return "d88extract: " + output + "/j/" + folder + "/000: entry 0 \"a/b\" written as \"a_b\"\n";
  };
  const auto gone = [&output](const std::string& folder) {
    return "d88extract: " + output + "/j/" + folder +
           "/000: entry 1 \"GONE\": its first sector 06 01 is not on the disk; not written\n";
  };
  // On the terminal, each message follows the report's line it is about.
  const size_t afterRenamed = alone.out.find('\n', alone.out.find("a/b")) + 1;
  const auto imageShown = [&](const std::string& folder) {
    return alone.out.substr(0, afterRenamed) + renamed(folder) + alone.out.substr(afterRenamed) +
           gone(folder);
  };
  const std::string softwareShown = u8"\u30BD\u30D5\u30C8";
  EXPECT_EQ(shown, "== j.zip: " + softwareShown + ".d77\n" + imageShown(softwareShown) +
                       "== j.zip: " + utility + "/" + tool + ".d88\n" +
                       imageShown(utility + "/" + tool));
  // Into a pipe, every byte as the archive holds it.
  TempDir again;
  const RunResult run = RunOn("j.zip", zip, again, {"-C", output});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, renamed(software) + gone(software) + renamed(utility + "/" + tool) +
                         gone(utility + "/" + tool));
  EXPECT_EQ(run.out, "== j.zip: " + software + ".d77\n" + alone.out + "== j.zip: " + utility + "/" +
                         tool + ".d88\n" + alone.out);
  std::map<std::string, std::string> tree = {{"j.zip", AsString(zip)}};
  AddBelow(&tree, output + "/j/" + software, alone.tree);
  AddBelow(&tree, output + "/j/" + utility + "/" + tool, alone.tree);
  EXPECT_EQ(Tree(again.Path()), tree);
}

TEST_F(ArchiveTest, ListingNamesSkippedMembersAndWritesNothing) {
  const Bytes image = OneFileDisk("ONE", "F1", 1).Build();
  TempDir work;
  const Bytes archive =
      Zip({{"a.d88", image}, {"notes.txt", Text("x")}, {"inner.zip", Zip({{"b.d88", image}})}});
  const RunResult run = RunOn("c.zip", archive, work, {"-l"});
  const Alone alone = RunAlone(image, {"-l"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "== c.zip: a.d88\n" + alone.out +
                         "== c.zip: notes.txt (skipped: not a D88 image)\n"
                         "== c.zip: inner.zip: b.d88\n" +
                         alone.out);
  EXPECT_EQ(Tree(work.Path()).size(), 1u);
}

TEST_F(ArchiveTest, KeepingOldFilesLooksInTheImagesFolder) {
  const Bytes image = OneFileDisk("ONE", "F1", 1).Build();
  const Bytes archive = Zip({{"a.d88", image}});
  const Alone alone = RunAlone(image);
  for (const bool list : {false, true}) {
    SCOPED_TRACE(list ? "-l" : "");
    TempDir work;
    MakeDirectory(work / "out");
    MakeDirectory(work / "out/k");
    MakeDirectory(work / "out/k/a");
    MakeDirectory(work / "out/k/a/000");
    WriteBytes(work / "out/k/a/000/F1", Text("old"));
    std::vector<std::string> extra = {"-k", "-C", "out"};
    if (list) extra.push_back("-l");
    const RunResult run = RunOn("k.zip", archive, work, extra);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, std::string("d88extract: out/k/a/000/F1: the file already there ") +
                           (list ? "would be" : "was") + " kept\n");
    EXPECT_EQ(run.out, "== k.zip: a.d88\n" + alone.out);
    const std::map<std::string, std::string> tree = {
        {"k.zip", AsString(archive)}, {"out", "<dir>"},         {"out/k", "<dir>"},
        {"out/k/a", "<dir>"},         {"out/k/a/000", "<dir>"}, {"out/k/a/000/F1", "old"}};
    EXPECT_EQ(Tree(work.Path()), tree);
  }
}

TEST_F(ArchiveTest, AnArchiveInsideIsReadOneLevelDeep) {
  const Bytes image = OneFileDisk("ONE", "F1", 1).Build();
  const Bytes innermost = Zip({{"deep.d88", image}});
  const Bytes inner = Zip({{"GAME/b.d88", image}, {"more.zip", innermost}});
  const Bytes outer = Zip({{"disks/inner.zip", inner}});
  TempDir work;
  const RunResult run = RunOn("outer.zip", outer, work);
  const Alone alone = RunAlone(image);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "== outer.zip: disks/inner.zip: GAME/b.d88\n" + alone.out);
  std::map<std::string, std::string> tree = {{"outer.zip", AsString(outer)}};
  AddBelow(&tree, "outer/disks/inner/GAME/b", alone.tree);
  EXPECT_EQ(Tree(work.Path()), tree);
}

TEST_F(ArchiveTest, HostileMemberNamesStayBelowTheArchivesFolder) {
  const Bytes image = OneFileDisk("ONE", "F1", 1).Build();
  const Alone alone = RunAlone(image);
  std::string deep;
  for (int level = 0; level < 5000; ++level) deep += "a/";
  struct Case {
    Member member;
    std::string folder;  // empty: nothing written
    std::string err;
    int status;
  };
  const Case cases[] = {
      {{"../x.d88", image},
       "h/__/x",
       "d88extract: h.tar.xz: ../x.d88: folder \"..\" made as \"__\"\n",
       0},
      // A name that is only its extension: an image, in a folder of its own.
      {{"..d88", image}, "h/_", "", 0},
      {{".d88", image}, "h/_", "", 0},
      {{"x/..D77", image}, "h/x/_", "", 0},
      {{"x/.d88.gz", Gzip(image)}, "h/x/_", "", 0},
      {{"/abs.d88", image},
       "h/abs",
       "d88extract: h.tar.xz: /abs.d88: an absolute path, taken below the archive's folder\n",
       0},
      // A backslash separates folders as a slash does, so ".." between
      // backslashes is made a name too.
      {{"C:\\x.d88", image}, "h/C:/x", "", 0},
      {{"a\\..\\..\\x.d88", image},
       "h/a/__/__/x",
       "d88extract: h.tar.xz: a\\..\\..\\x.d88: folder \"..\" made as \"__\"\n"
       "d88extract: h.tar.xz: a\\..\\..\\x.d88: folder \"..\" made as \"__\"\n",
       0},
      {{"\\abs\\x.d88", image},
       "h/abs/x",
       "d88extract: h.tar.xz: \\abs\\x.d88: an absolute path, taken below the archive's folder\n",
       0},
      {{"./../../y/./.d88.d88", image},
       "h/__/__/y/.d88",
       "d88extract: h.tar.xz: ./../../y/./.d88.d88: folder \"..\" made as \"__\"\n"
       "d88extract: h.tar.xz: ./../../y/./.d88.d88: folder \"..\" made as \"__\"\n",
       0},
      // The archive's only member named as an image is a link: none is read.
      {{"link.d88", {}, AE_IFLNK, "/etc/passwd"},
       "",
       "d88extract: h.tar.xz: link.d88: a link or special file, not read\n"
       "d88extract: h.tar.xz: no D88 image in this archive\n",
       1},
      {{"hard.d88", {}, AE_IFREG, "/etc/passwd", true},
       "",
       "d88extract: h.tar.xz: hard.d88: a link or special file, not read\n"
       "d88extract: h.tar.xz: no D88 image in this archive\n",
       1},
      {{deep + "x.d88", image},
       "",
       "d88extract: h.tar.xz: "
       "a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/"
       "a/a/a/a/a/.../x.d88: the path is 5001 folders deep, more than 32; not written\n",
       2},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.member.path.substr(0, 40));
    TempDir work;
    const Bytes archive = TarXz({test.member});
    const RunResult run = RunOn("h.tar.xz", archive, work);
    EXPECT_EQ(run.status, test.status);
    EXPECT_EQ(run.err, test.err);
    std::map<std::string, std::string> tree = {{"h.tar.xz", AsString(archive)}};
    if (!test.folder.empty()) AddBelow(&tree, test.folder, alone.tree);
    EXPECT_EQ(Tree(work.Path()), tree);
    if (test.member.type == AE_IFLNK || test.member.hard) {
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1),
                "== h.tar.xz: " + test.member.path + "\n");
    }
  }
}

TEST_F(ArchiveTest, AMemberPastTheBoundIsRefusedAndNothingOfItWritten) {
  // A run of zeros deflates about 1000:1: 257 MiB is a 257 KB member.
  const Bytes image = OneFileDisk("ONE", "F1", 1).Build();
  Bytes bomb = image;
  bomb.resize(size_t{257} << 20, 0);
  const Bytes archive = Zip({{"bomb.d88", bomb}, {"after.d88", image}});
  ASSERT_LT(archive.size(), size_t{2} << 20);
  TempDir work;
  const RunResult run = RunOn("b.zip", archive, work);
  const Alone alone = RunAlone(image);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "d88extract: b.zip: bomb.d88: holds more than 256 MiB, more than any image; not "
            "read\n");
  EXPECT_EQ(run.out, "== b.zip: bomb.d88\n== b.zip: after.d88\n" + alone.out);
  std::map<std::string, std::string> tree = {{"b.zip", AsString(archive)}};
  AddBelow(&tree, "b/after", alone.tree);
  EXPECT_EQ(Tree(work.Path()), tree);
}

TEST_F(ArchiveTest, ADamagedArchiveGivesWhatCouldBeRead) {
  // A download cut short: the zip's end, with its directory, is missing,
  // and the second member stops half-way.
  const Bytes one = OneFileDisk("ONE", "F1", 1).Build();
  const Bytes two = OneFileDisk("TWO", "F2", 2).Build();
  const Bytes whole = Zip({{"one.d88", one}, {"two.d88", two}});
  const Bytes cut(whole.begin(), whole.begin() + long(whole.size() * 3 / 4));
  TempDir work;
  const RunResult run = RunOn("cut.zip", cut, work);
  const Alone alone = RunAlone(one);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "== cut.zip: one.d88\n" + alone.out + "== cut.zip: two.d88\n");
  // The parenthesised reasons are libarchive's own words.
  const std::string second = "d88extract: cut.zip: two.d88: cannot be read whole (";
  const std::string third = "d88extract: cut.zip: the archive is damaged (";
  ASSERT_EQ(run.err.substr(0, second.size()), second);
  const size_t next = run.err.find('\n') + 1;
  EXPECT_EQ(run.err.substr(next - 28, 28), "); nothing of it is written\n");
  EXPECT_EQ(run.err.substr(next, third.size()), third);
  EXPECT_EQ(run.err.substr(run.err.size() - 29), "); what came before was read\n");
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2);
  std::map<std::string, std::string> tree = {{"cut.zip", AsString(cut)}};
  AddBelow(&tree, "cut/one", alone.tree);
  EXPECT_EQ(Tree(work.Path()), tree);
}

TEST_F(ArchiveTest, AnArchiveWithoutAnImageIsReportedAndNothingWritten) {
  TempDir work;
  const Bytes archive = Zip({{"readme.txt", Text("x")}, {"dir/", {}, AE_IFDIR}});
  const RunResult run = RunOn("none.zip", archive, work);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "d88extract: none.zip: no D88 image in this archive\n");
  EXPECT_EQ(Tree(work.Path()).size(), 1u);
}

TEST_F(ArchiveTest, AMemberNamedAsAnImageThatIsNoneFails) {
  TempDir work;
  const Bytes image = OneFileDisk("ONE", "F1", 1).Build();
  const Bytes archive = Zip({{"short.d88", Bytes(100, 7)}, {"ok.d88", image}});
  const RunResult run = RunOn("m.zip", archive, work);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "d88extract: m.zip: short.d88: not a D88 disk image (it is shorter than a disk "
            "header, 688 bytes)\n");
  EXPECT_EQ(run.out, "== m.zip: short.d88\n== m.zip: ok.d88\n" + RunAlone(image).out);
}

TEST_F(ArchiveTest, AnArchiveOrACompressedImageOnStandardInputGoesToStdin) {
  if (!HostHasPosixDevices()) GTEST_SKIP() << "no pipes to standard input here";
  const Bytes image = OneFileDisk("ONE", "F1", 1).Build();
  struct Case {
    std::string what;
    Bytes input;
    std::vector<std::string> extra;
    std::string heading;  // the line before the image's report
    std::string folder;   // where its files go
  };
  const Case cases[] = {
      {"a gzip", Gzip(image), {}, "== -: stdin\n", "stdin"},
      {"a zip", Zip({{"G/a.d88", image}}), {"-C", "out"}, "== -: G/a.d88\n", "out/stdin/G/a"},
      {"a 7z", SevenZip({{"G/a.d88", image}}), {"-C", "out"}, "== -: G/a.d88\n", "out/stdin/G/a"},
  };
  const Alone alone = RunAlone(image);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    TempDir work;
    RunOptions piped;
    piped.input = test.input;
    std::vector<std::string> args = {"d88extract", "-"};
    args.insert(args.end(), test.extra.begin(), test.extra.end());
    const RunResult run = RunBinary(args, work.Path(), piped);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, test.heading + alone.out);
    std::map<std::string, std::string> tree;
    AddBelow(&tree, test.folder, alone.tree);
    EXPECT_EQ(Tree(work.Path()), tree);
  }
}

TEST_F(ArchiveTest, NoImagesFolderMeetsAnotherImagesFolder) {
  const Bytes one = OneFileDisk("ONE", "F1", 1).Build();
  const Bytes two =
      Concat({OneFileDisk("TWO", "F2", 2).Build(), OneFileDisk("2B", "F3", 3).Build()});
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, const Bytes*>> images;  // in the archive's order
    bool dashD;
    std::vector<std::string> folders;  // each image's, in order
    std::string err;                   // as extracted; listing says "would be made"
  };
  const Case cases[] = {
      {"a later image inside an earlier one's disk folder",
       {{"A.D88", &one}, {"A/000.D88", &one}},
       false,
       {"m/A", "m/A~2/000"},
       "d88extract: m.zip: A/000.D88: folder \"A\" made as \"A~2\" (\"m/A\" is A.D88's folder)\n"},
      {"a later image inside an earlier one's folder",
       {{"A.D88", &one}, {"A/B.D88", &one}},
       true,
       {"m/A", "m/A~2/B"},
       "d88extract: m.zip: A/B.D88: folder \"A\" made as \"A~2\" (\"m/A\" is A.D88's folder)\n"},
      {"a later image whose disk folder is an earlier one's folder",
       {{"A/001.D88", &one}, {"A.D88", &two}},
       false,
       {"m/A/001", "m/A~2"},
       "d88extract: m.zip: A.D88: folder \"A\" made as \"A~2\" (\"m/A/001\" is A/001.D88's "
       "folder)\n"},
      {"folders met at two levels",
       {{"A.D88", &one}, {"A/000.D88", &one}, {"A/000/x.D88", &one}},
       false,
       {"m/A", "m/A~2/000", "m/A~2/000~2/x"},
       "d88extract: m.zip: A/000.D88: folder \"A\" made as \"A~2\" (\"m/A\" is A.D88's folder)\n"
       "d88extract: m.zip: A/000/x.D88: folder \"A\" made as \"A~2\" (\"m/A\" is A.D88's "
       "folder)\n"
       "d88extract: m.zip: A/000/x.D88: folder \"000\" made as \"000~2\" (\"m/A~2/000\" is "
       "A/000.D88's folder)\n"},
      // Folders that images only pass through are shared; an image's own
      // folder is not, whichever comes first: with -d, A.D88's file "001"
      // would meet A/001.D88's folder.
      {"folders that images only pass through",
       {{"A/001.D88", &one}, {"A.D88", &two}, {"G/C.D88", &one}, {"G/D.D88", &two}},
       true,
       {"m/A/001", "m/A~2", "m/G/C", "m/G/D"},
       "d88extract: m.zip: A.D88: folder \"A\" made as \"A~2\" (\"m/A\" holds A/001.D88's "
       "folder)\n"},
      {"an earlier image's folder inside a later one's",
       {{"n/inner/IN.D88", &one}, {"n/inner.d88", &two}},
       false,
       {"m/n/inner/IN", "m/n/inner~2"},
       "d88extract: m.zip: n/inner.d88: folder \"inner\" made as \"inner~2\" (\"m/n/inner\" holds "
       "n/inner/IN.D88's folder)\n"},
  };
  for (const Case& test : cases) {
    std::vector<Member> members;
    for (const auto& [path, image] : test.images) members.emplace_back(path, *image);
    const Bytes archive = Zip(members);
    for (const bool list : {false, true}) {
      SCOPED_TRACE(test.what + (list ? " -l" : ""));
      std::vector<std::string> extra;
      if (test.dashD) extra.push_back("-d");
      if (list) extra.push_back("-l");
      TempDir work;
      const RunResult run = RunOn("m.zip", archive, work, extra);
      std::string out;
      std::map<std::string, std::string> tree = {{"m.zip", AsString(archive)}};
      for (size_t i = 0; i < test.images.size(); ++i) {
        const Alone alone = RunAlone(*test.images[i].second, extra);
        out += "== m.zip: " + test.images[i].first + "\n" + alone.out;
        if (!list) AddBelow(&tree, test.folders[i], alone.tree);
      }
      std::string err = test.err;
      for (size_t at = err.find("made as"); list && at != std::string::npos;
           at = err.find("made as", at + 20)) {
        err.replace(at, 4, "would be made");
      }
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, err);
      EXPECT_EQ(run.out, out);
      EXPECT_EQ(Tree(work.Path()), tree);
    }
  }
}

TEST_F(ArchiveTest, ImagesWhoseFoldersAreOneOnFatGetFoldersOfTheirOwn) {
  const std::string unavailable = FatMount::Unavailable();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  const Bytes one = OneFileDisk("ONE", "F1", 1).Build();
  const Bytes two = OneFileDisk("TWO", "F2", 2).Build();
  const Bytes archive = Zip({{"game.d88", one}, {"GAME.D88", two}, {"Game/Disk.d88", one}});
  // Folders are told apart by identity, which a file system that numbers
  // names rather than files cannot give.
  FatMount fat(FatMount::Numbering::kByFirstCluster);
  const std::string out = fat.Path() + "/case2";
  const std::string messages =
      "d88extract: case2.zip: GAME.D88: folder \"GAME\" made as \"GAME~2\" (\"" + out +
      "/game\" is game.d88's folder)\n"
      "d88extract: case2.zip: Game/Disk.d88: folder \"Game\" made as \"Game~3\" (\"" +
      out + "/game\" is game.d88's folder)\n";
  std::map<std::string, std::string> expected;
  AddBelow(&expected, "case2/game", RunAlone(one).tree);
  AddBelow(&expected, "case2/GAME~2", RunAlone(two).tree);
  // Game~2 is GAME~2 there, GAME.D88's.
  AddBelow(&expected, "case2/Game~3/Disk", RunAlone(one).tree);
  // Into the empty file system, then over what the first run wrote: each
  // image's files go to the same folder again.
  TempDir work;
  for (const char* round : {"an empty directory", "over the first run"}) {
    SCOPED_TRACE(round);
    const RunResult run = RunOn("case2.zip", archive, work, {"-C", fat.Path()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, messages);
    EXPECT_EQ(Tree(fat.Path()), expected);
  }
}

TEST_F(ArchiveTest, AnImageWhoseDiskNameBeginsAsAZipIsStillAnImage) {
  const Bytes image = OneFileDisk(std::string("PK\x03\x04GAME", 8), "F1", 1).Build();
  TempDir work;
  const RunResult run = RunOnImage(image, work.Path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.substr(0, 17), std::string("\n[PK\x03\x04GAME] -> 000", 17));
}

}  // namespace
}  // namespace d88test
