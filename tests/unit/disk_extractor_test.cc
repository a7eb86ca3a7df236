// The per-disk steps on images built in code: the geometry probe, the
// directory walk and its entry lines, the files written, and the system
// areas.
#include "extract/disk_extractor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "d88_builder.h"
#include "host/file_system_backend.h"
#include "host/image_file.h"
#include "test_support.h"

namespace d88test {
namespace {

using d88::D88Image;
using d88::DiskExtractor;
using d88::HostOutput;

class ExtractorTest : public ::testing::Test {
 protected:
  ExtractorTest()
      : reportFile(std::tmpfile()),
        errorFile(std::tmpfile()),
        report(reportFile),
        diagnostics(errorFile),
        host(diagnostics, std::make_unique<d88::FileSystemBackend>(output.Path())),
        extractor(image, host, report, diagnostics, observer) {}
  ~ExtractorTest() override {
    std::fclose(reportFile);
    std::fclose(errorFile);
  }

  void Open(const Bytes& bytes) {
    WriteBytes(imageDir / "image.d88", bytes);
    ASSERT_TRUE(image.Open(d88::OpenImageFile((imageDir / "image.d88").c_str())));
  }
  // Opens `bytes` with `length` bytes from `offset` on that cannot be read.
  void OpenFailing(const Bytes& bytes, uint64_t offset, uint64_t length) {
    ASSERT_TRUE(image.Open(std::make_unique<FailingSource>(bytes, offset, length, false)));
  }
  void ExtractDisk(int index) {
    image.SelectDisk(index);
    extractor.ExtractDisk(index);
  }
  std::string Report() {
    EXPECT_EQ(report.Finish(), 0);
    return DrainStream(reportFile);
  }
  std::string Errors() { return DrainStream(errorFile); }
  std::map<std::string, std::string> Files() { return Tree(output.Path()); }
  void ClearFiles() {
    for (const auto& [name, content] : Files()) std::filesystem::remove(output / name);
  }

  TempDir imageDir;
  TempDir output;
  std::FILE* reportFile;
  std::FILE* errorFile;
  D88Image image;
  d88::ReportStream report;
  d88::Diagnostics diagnostics;
  HostOutput host;
  d88::NoObserver observer;
  DiskExtractor extractor;
};

std::string GeometryLine(const std::string& report) { return report.substr(0, report.find('\n')); }

TEST_F(ExtractorTest, GeometryComesFromTrackOne) {
  DiskBuilder standard = DiskBuilder::Standard("STD", 3);
  DiskBuilder indexed("IDX");
  indexed.FormatTrack(1, 17);
  SectorRecord indexRecord;
  indexRecord.h = 1;
  indexRecord.r = 0xF7;
  indexRecord.n = 0;
  indexed.Track(1).insert(indexed.Track(1).begin(), indexRecord);
  DiskBuilder single("ONE");
  single.FormatTrack(1, 1, 3);
  DiskBuilder absent = DiskBuilder::Standard("NONE", 1);
  DiskBuilder large("BIG");
  large.FormatTrack(1, 8, 2);
  Open(Concat({absent.Build(), standard.Build(), indexed.Build(), absent.Build(), single.Build(),
               large.Build()}));
  const char* expected[] = {
      // Nothing listed yet: the ID buffer is still all zeros.
      "N=0, Sec/Trk = 0, secsize = 0x0080, trksize = 0x0000",
      "N=1, Sec/Trk = 16, secsize = 0x0100, trksize = 0x1000",
      // The index record does not count; 16 identifiers at most are listed.
      "N=1, Sec/Trk = 15, secsize = 0x0100, trksize = 0x0f00",
      // Nothing listed: the earlier disk's index record in slot 0 still
      // counts, and so does its size code in slot 1.
      "N=1, Sec/Trk = -1, secsize = 0x0100, trksize = 0xffffff00",
      // One sector of size code 3: the size code is still the earlier one.
      "N=1, Sec/Trk = 1, secsize = 0x0100, trksize = 0x0100",
      "N=2, Sec/Trk = 8, secsize = 0x0200, trksize = 0x1000",
  };
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    ExtractDisk(i);
    EXPECT_EQ(GeometryLine(Report()), expected[i]);
  }
}

TEST_F(ExtractorTest, HugeSizeCodesPrintWrappedThirtyTwoBitValues) {
  struct Case {
    uint8_t n;
    const char* line;
  } cases[] = {
      {23, "N=23, Sec/Trk = 2, secsize = 0x40000000, trksize = 0x80000000"},
      {24, "N=24, Sec/Trk = 2, secsize = 0x80000000, trksize = 0x0000"},
      {25, "N=25, Sec/Trk = 2, secsize = 0x0000, trksize = 0x0000"},
      {255, "N=255, Sec/Trk = 2, secsize = 0x0000, trksize = 0x0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    DiskBuilder disk("D");
    disk.FormatTrack(1, 2, 1);
    for (SectorRecord& record : disk.Track(1)) record.n = c.n;
    disk.SetEntry(0, {"A", 1, 1, 1, 2, 100});
    Open(disk.Build());
    ExtractDisk(0);
    const std::string report = Report();
    EXPECT_EQ(GeometryLine(report), c.line);
    // No track size, in 32 bits, holds a directory: nothing is listed.
    EXPECT_EQ(report.substr(report.find('\n') + 1), "");
    EXPECT_EQ(Errors(), "");
  }
  EXPECT_TRUE(Files().empty());
}

TEST_F(ExtractorTest, ARunOfHugeSectorsIsNoFileSize) {
  // One sector of size code 23 a track (1 GiB, a positive track size),
  // after an index record, whose record holds the directory: two of them
  // are 2^31 bytes, a negative size in 32 bits, and four are 0.
  DiskBuilder disk("D");
  disk.FormatTrack(1, 1, 1);
  disk.Sector(1, 1).n = 23;
  disk.Sector(1, 1).data.assign(5120, 0xFF);
  SectorRecord indexRecord;
  indexRecord.h = 1;
  indexRecord.r = 0xF7;
  indexRecord.n = 0;
  disk.Track(1).insert(disk.Track(1).begin(), indexRecord);
  disk.SetEntry(0, {"TWO", 1, 1, 1, 2, 100}, 1);
  disk.SetEntry(1, {"FOUR", 1, 1, 1, 4, 100}, 1);
  disk.SetEntry(2, {"ONE", 1, 1, 1, 1, 100}, 1);
  Open(disk.Build());
  ExtractDisk(0);
  EXPECT_EQ(Report(),
            "N=23, Sec/Trk = 1, secsize = 0x40000000, trksize = 0x40000000\n"
            "TWO      START:01 01    END:01 02   ENTRYSIZE:  64   SIZE:80000000\n"
            "FOUR     START:01 01    END:01 04   ENTRYSIZE:  64   SIZE:   0\n"
            "ONE      START:01 01    END:01 01   ENTRYSIZE:  64   SIZE:  64\n");
  EXPECT_EQ(Errors(),
            "d88extract: 000: entry 0 \"TWO\": its sectors (2 of size code 23) give it no size a "
            "file can have; not written\n"
            "d88extract: 000: entry 1 \"FOUR\": its sectors (4 of size code 23) give it no size a "
            "file can have; not written\n"
            "d88extract: 000: 1 of 3 listed entries written, 2 not on the disk: the disk may hold "
            "another file system\n");
  EXPECT_EQ(Files(),
            (std::map<std::string, std::string>{{"ONE", AsString(disk.Collect(1, 1, 100, 1))}}));
}

TEST_F(ExtractorTest, EntryLinesAndFileSizes) {
  DiskBuilder disk = DiskBuilder::Standard("D", 18);
  disk.SetEntry(0, {"AB", 2, 1, 2, 2, 0x200});
  disk.SetEntry(1, {"LONGER", 2, 1, 2, 2, 0x1000});  // the span caps the size
  disk.SetEntry(2, {"BACK", 3, 5, 3, 4, 10});        // end before start: nothing written
  disk.SetEntry(3, {"SP  ", 4, 16, 5, 1, 300});      // trailing spaces, where the host keeps them
  disk.SetEntry(4, {"FULL", 2, 1, 17, 16, 65536});
  Open(disk.Build());
  ExtractDisk(0);
  EXPECT_EQ(Report(),
            "N=1, Sec/Trk = 16, secsize = 0x0100, trksize = 0x1000\n"
            "AB       START:02 01    END:02 02   ENTRYSIZE: 200   SIZE: 200\n"
            "LONGER   START:02 01    END:02 02   ENTRYSIZE:1000   SIZE: 200\n"
            "BACK     START:03 05    END:03 04   ENTRYSIZE:   a   SIZE:   0\n"
            "SP       START:04 10    END:05 01   ENTRYSIZE: 12c   SIZE: 12c\n"
            "FULL     START:02 01    END:11 10   ENTRYSIZE:10000   SIZE:10000\n");
  const std::map<std::string, std::string> expected = {
      {"AB", AsString(disk.Collect(2, 1, 0x200))},
      {"LONGER", AsString(disk.Collect(2, 1, 0x200))},
      {HostIsWindows() ? "SP" : "SP  ", AsString(disk.Collect(4, 16, 300))},
      {"FULL", AsString(disk.Collect(2, 1, 65536))},
  };
  EXPECT_EQ(Files(), expected);
  // Windows drops trailing spaces from file names.
  EXPECT_EQ(
      Errors(),
      "d88extract: 000: entry 2 \"BACK\": its last sector 03 04 comes before its first 03 05; "
      "not written\n" +
          std::string(HostIsWindows() ? "d88extract: .: entry 3 \"SP  \" written as \"SP\"\n"
                                      : ""));
  EXPECT_FALSE(diagnostics.Failed());
}

TEST_F(ExtractorTest, NegativeSpanPrintsTwosComplementAndWritesNothing) {
  DiskBuilder disk = DiskBuilder::Standard("D", 4);
  disk.SetEntryBytes(0, {'N', 'E', 'G', 0, 0, 0, 0, 0, 0, 0, 9, 0, 3, 2, 3, 0});
  Open(disk.Build());
  ExtractDisk(0);
  EXPECT_EQ(Report(),
            "N=1, Sec/Trk = 16, secsize = 0x0100, trksize = 0x1000\n"
            "NEG      START:03 02    END:03 00   ENTRYSIZE:   a   SIZE:ffffff00\n");
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(Errors(),
            "d88extract: 000: entry 0 \"NEG\": its last sector 03 00 comes before its first 03 02; "
            "not written\n"
            "d88extract: 000: 0 of 1 listed entries written, 1 not on the disk: the disk may hold "
            "another file system\n");
}

TEST_F(ExtractorTest, WalkSkipsVacantAndMarkedEntriesAndStopsAtTheEnd) {
  DiskBuilder disk = DiskBuilder::Standard("D", 4);
  disk.SetEntry(0, {"ONE", 2, 1, 2, 1, 10});
  disk.SetEntry(1, {" GAP", 2, 1, 2, 1, 10});
  disk.SetEntry(2, {"\xFF"
                    "KEEP",
                    2, 1, 2, 1, 10, 'K'});  // marked, not the end
  disk.SetEntry(3, {"TWO", 2, 2, 2, 2, 10});
  disk.SetEntry(4, {"\xFF"
                    "END",
                    2, 1, 2, 1, 10});
  disk.SetEntry(5, {"AFTER", 2, 1, 2, 1, 10});
  Open(disk.Build());
  ExtractDisk(0);
  const std::string report = Report();
  EXPECT_NE(report.find("\nONE    "), std::string::npos);
  EXPECT_NE(report.find("\nTWO    "), std::string::npos);
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 3);
  EXPECT_EQ(Files().size(), 2u);
}

TEST_F(ExtractorTest, AFullDirectoryEndsAfterEntry319) {
  // 512-byte sectors: track 1 holds 8,192 bytes, of which only the 5,120 of
  // the directory area are read and walked.
  DiskBuilder disk = DiskBuilder::Standard("D", 4, 16, 2);
  for (int j = 0; j < 400; ++j) disk.SetEntry(j, {"F", 2, 1, 2, 1, 1}, 16);
  Open(disk.Build());
  ExtractDisk(0);
  const std::string report = Report();
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1 + 320);
  EXPECT_EQ(Bytes(extractor.DirectoryArea(), extractor.DirectoryArea() + 5120),
            disk.Collect(1, 1, 5120));
}

TEST_F(ExtractorTest, ABrokenRunKeepsItsSizeAndNoBytesOfAnotherFile) {
  DiskBuilder disk = DiskBuilder::Standard("D", 4);
  disk.SetEntry(0, {"FIRST", 2, 1, 2, 4, 1024});
  disk.SetEntry(1, {"BROKEN", 3, 1, 3, 4, 1024});
  disk.Sector(3, 2).data.resize(100);  // ends the run, after its 100 bytes
  Open(disk.Build());
  ExtractDisk(0);
  Bytes expected = disk.Collect(3, 1, 356);
  expected.resize(1024, 0);
  EXPECT_EQ(Files()["BROKEN"], AsString(expected));
  EXPECT_EQ(Files()["FIRST"], AsString(disk.Collect(2, 1, 1024)));
  EXPECT_EQ(Errors(),
            "d88extract: ./BROKEN: run of sectors broke after 256 bytes; 1024 bytes written\n");
  EXPECT_FALSE(diagnostics.Failed());
}

TEST_F(ExtractorTest, DataPastTheEndOfTheImageIsZeros) {
  // The last file's second sector runs 200 bytes past the end of the image;
  // the file before it filled the transfer buffer with its own bytes. When
  // the disk's size field says the disk holds those bytes, the image was cut
  // short and they are lost; when it ends the disk before them, the disk
  // never had them.
  DiskBuilder disk = DiskBuilder::Standard("D", 4);
  disk.SetEntry(0, {"FIRST", 2, 1, 2, 4, 1024});
  disk.SetEntry(1, {"LAST", 3, 15, 3, 16, 512});
  const size_t size = disk.Build().size();
  for (const bool cutShort : {true, false}) {
    SCOPED_TRACE(cutShort ? "an image cut short" : "a disk that ends first");
    if (!cutShort) disk.diskSizeField = static_cast<uint32_t>(size - 200);
    Bytes file = disk.Build();
    file.resize(size - 200);
    Open(file);
    ExtractDisk(0);
    Bytes expected = disk.Collect(3, 15, 312);
    expected.resize(512, 0);
    EXPECT_EQ(Files()["LAST"], AsString(expected));
    EXPECT_EQ(Errors(), cutShort ? "d88extract: ./LAST: 200 bytes could not be read; zeros stand "
                                   "in for them\n"
                                 : "");
  }
}

TEST_F(ExtractorTest, EveryListedEntryNotWrittenIsNamedOnce) {
  // Each case is entry 1 of a disk whose entry 0 is written, so that no
  // disk here has most of its entries missing.
  const std::string prefix = "d88extract: 000: entry 1 ";
  const std::string emptyName = "d88extract: .: entry 1 has an empty name; not written\n";
  // The entry's fields as plain values: MinGW-w64's GCC 12 takes the
  // cleanup of an array of DirectoryEntry's strings for a read of
  // uninitialised ones.
  struct Entry {
    const char* name;
    int startTrack, startSector, endTrack, endSector;
    uint32_t length;
  };
  struct Case {
    const char* what;
    Entry entry;
    std::string errors;
    bool failed;
  } cases[] = {
      {"a track the disk lacks",
       {"GONE", 6, 1, 6, 2, 512},
       prefix + "\"GONE\": its first sector 06 01 is not on the disk; not written\n",
       false},
      {"a sector its track lacks",
       {"NOSEC", 2, 17, 3, 1, 512},
       prefix + "\"NOSEC\": its first sector 02 11 is not on the disk; not written\n",
       false},
      {"a track of other sector sizes",
       {"SIZE", 5, 1, 5, 1, 100},
       prefix + "\"SIZE\": its first sector 05 01 is not on the disk; not written\n",
       false},
      {"a first sector short of data",
       {"SHORT", 3, 1, 3, 4, 1024},
       prefix + "\"SHORT\": its first sector 03 01 holds only 100 bytes; not written\n",
       false},
      {"a short first sector that holds the whole file", {"TINY", 3, 1, 3, 1, 100}, "", false},
      {"the end before the start",
       {"BACK", 2, 5, 2, 4, 10},
       prefix + "\"BACK\": its last sector 02 04 comes before its first 02 05; not written\n",
       false},
      {"the end a track before the start",
       {"PREV", 3, 1, 2, 16, 10},
       prefix + "\"PREV\": its last sector 02 10 comes before its first 03 01; not written\n",
       false},
      {"an empty name the disk does not hold",
       {"", 6, 1, 6, 1, 10},
       prefix + "\"\": its first sector 06 01 is not on the disk; not written\n",
       false},
      {"an empty name the disk holds", {"", 2, 1, 2, 1, 10}, emptyName, true},
      {"a directory standing at the name",
       {"DIR", 2, 1, 2, 1, 10},
       "d88extract: ./DIR: cannot write: " + FailureText(Failure::kIsADirectory) + "\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiskBuilder disk = DiskBuilder::Standard("D", 6);
    disk.FormatTrack(5, 8, 2);
    disk.Sector(3, 1).data.resize(100);
    disk.SetEntry(0, {"OK", 2, 1, 2, 2, 300});
    disk.SetEntry(1, {c.entry.name, c.entry.startTrack, c.entry.startSector, c.entry.endTrack,
                      c.entry.endSector, c.entry.length});
    Open(disk.Build());
    ClearFiles();
    std::filesystem::remove(output / "DIR");
    std::filesystem::create_directory(output / "DIR");
    d88::Diagnostics fresh(errorFile);
    HostOutput freshHost(fresh, std::make_unique<d88::FileSystemBackend>(output.Path()));
    DiskExtractor checked(image, freshHost, report, fresh, observer);
    image.SelectDisk(0);
    checked.ExtractDisk(0);
    Report();
    EXPECT_EQ(Errors(), c.errors);
    EXPECT_EQ(fresh.Failed(), c.failed);
    EXPECT_EQ(Files().count("OK"), 1u);
  }
}

TEST_F(ExtractorTest, ADiskMostOfWhoseEntriesAreNotOnItIsSaidToBeSo) {
  // A disk of another file system: its track 1 is no directory of this one,
  // and its bytes read as entries whose sectors the disk does not hold.
  // Only entries the disk lacks count; those the output could not write
  // say nothing of the disk, nor do those an image cut short lacks.
  struct Case {
    const char* what;
    int gone;     // entries after entry 0 whose first sector is not there
    int blocked;  // entries after those, each with a directory at its name
    bool cut;     // the image ends inside the disk's last track
    std::string summary;
  } cases[] = {
      {"most not on the disk", 2, 0, false,
       "d88extract: 000: 1 of 3 listed entries written, 2 not on the disk: the disk may hold "
       "another file system\n"},
      {"half not on the disk", 1, 0, false, ""},
      {"most not written for the output's sake", 1, 3, false, ""},
      {"most not in an image cut short", 2, 0, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiskBuilder disk = DiskBuilder::Standard("D", 4);
    disk.SetEntry(0, {"OK", 2, 1, 2, 1, 10});
    std::string expected;
    int j = 1;
    for (int k = 0; k < c.gone; ++k, ++j) {
      const std::string name = "G" + std::to_string(k);
      disk.SetEntry(j, {name, 9, 1, 9, 1, 10});
      expected += "d88extract: 000: entry " + std::to_string(j) + " \"" + name +
                  "\": its first sector 09 01 is not on the disk; not written\n";
    }
    ClearFiles();
    for (int k = 0; k < c.blocked; ++k, ++j) {
      const std::string name = "B" + std::to_string(k);
      disk.SetEntry(j, {name, 2, 2, 2, 2, 10});
      std::filesystem::remove(output / name);
      std::filesystem::create_directory(output / name);
      expected +=
          "d88extract: ./" + name + ": cannot write: " + FailureText(Failure::kIsADirectory) + "\n";
    }
    Bytes bytes = disk.Build();
    if (c.cut) bytes.resize(bytes.size() - 100);
    Open(bytes);
    ExtractDisk(0);
    Report();
    EXPECT_EQ(Errors(), expected + c.summary);
  }
}

TEST_F(ExtractorTest, BootDisksYieldTheirSystemAreas) {
  for (int sectorsPerTrack : {16, 8}) {
    SCOPED_TRACE(sectorsPerTrack);
    DiskBuilder disk = DiskBuilder::Standard("SYS", 12, sectorsPerTrack);
    disk.SetEntry(0, {"     ", 0, 0, 0, 0, 1}, sectorsPerTrack);
    Open(disk.Build());
    ClearFiles();
    ExtractDisk(0);
    EXPECT_EQ(Report(), "N=1, Sec/Trk = " + std::to_string(sectorsPerTrack) +
                            ", secsize = 0x0100, trksize = 0x" +
                            (sectorsPerTrack == 16 ? "1000" : "0800") + "\n");
    std::map<std::string, std::string> expected = {
        {"BIOS", AsString(disk.Collect(2, 1, 8192, sectorsPerTrack))},
        {"SEDAT", AsString(disk.Collect(3, 1, 4096, sectorsPerTrack))},
    };
    // With 8 sectors a track there is no sector 9 for SS000 to start at.
    if (sectorsPerTrack == 16) expected["SS000"] = AsString(disk.Collect(3, 9, 1280));
    EXPECT_EQ(Files(), expected);
  }
}

TEST_F(ExtractorTest, TwoDDBiosDisksYieldSS039) {
  for (int mediaType : {0x10, 0x00, 0x20}) {
    SCOPED_TRACE(mediaType);
    DiskBuilder disk = DiskBuilder::Standard("2DD", 12);
    disk.mediaType = static_cast<uint8_t>(mediaType);
    disk.SetEntry(0, {"BIOSX", 2, 1, 2, 1, 16});
    disk.SetEntry(1, {"BIOS2", 2, 2, 2, 2, 16});
    disk.SetEntry(2, {"BIOS3", 2, 3, 2, 3, 16});
    Open(disk.Build());
    ClearFiles();
    ExtractDisk(0);
    std::map<std::string, std::string> files = Files();
    EXPECT_EQ(files.size(), mediaType == 0x10 ? 4u : 3u);
    if (mediaType == 0x10) {
      EXPECT_EQ(files["SS039"], AsString(disk.Collect(10, 9, 1072)));
    }
    EXPECT_EQ(files["BIOS2"], AsString(disk.Collect(2, 2, 16)));
  }
}

TEST_F(ExtractorTest, AnAreaWithoutItsFirstSectorIsSkippedAndTheOthersTried) {
  DiskBuilder disk = DiskBuilder::Standard("SYS", 12);
  disk.SetEntry(0, {"     ", 0, 0, 0, 0, 1});
  disk.Sector(2, 1).r = 99;  // BIOS starts here
  Open(disk.Build());
  ExtractDisk(0);
  const std::map<std::string, std::string> files = Files();
  EXPECT_EQ(files.count("BIOS"), 0u);
  EXPECT_EQ(files.at("SEDAT"), AsString(disk.Collect(3, 1, 4096)));
  EXPECT_EQ(files.at("SS000"), AsString(disk.Collect(3, 9, 1280)));
}

// Where a standard disk's bytes lie: 16 sectors of 256 bytes a track, each
// a 16-byte record and its data; directory entry j is in track 1's data.
uint64_t RecordAt(int track, int r) { return 688 + (track * 16 + r - 1) * uint64_t{16 + 256}; }
uint64_t EntryAt(int j) { return RecordAt(1, j / 16 + 1) + 16 + j % 16 * 16; }

TEST_F(ExtractorTest, LostRecordsOfTrackOneLeaveTheGeometryUnknown) {
  DiskBuilder first = OneFileDisk("A", "F");
  // 8 sectors of 512 bytes; the third record of track 1 cannot be read.
  DiskBuilder lost = DiskBuilder::Standard("B", 3);
  lost.FormatTrack(1, 8, 2);
  lost.SetEntry(0, {"G", 2, 1, 2, 1, 100}, 8);
  DiskBuilder none = DiskBuilder::Standard("C", 3);
  none.RemoveTrack(1);
  const Bytes firstBytes = first.Build();
  const uint64_t thirdRecord = firstBytes.size() + 688 + 16 * 272 + 2 * (16 + 512);
  OpenFailing(Concat({firstBytes, lost.Build(), none.Build()}), thirdRecord + 5, 1);
  std::string report;
  for (int i = 0; i < 3; ++i) {
    ExtractDisk(i);
    report += Report();
    if (i == 1) {
      EXPECT_EQ(Bytes(extractor.DirectoryArea(), extractor.DirectoryArea() + 5120),
                Bytes(5120, 0xFF));
    }
  }
  // Disk 1 prints the line of a track that lists nothing, and disk 2, whose
  // track 1 is absent, still sees disk 0's size code, not disk 1's.
  EXPECT_EQ(report, std::string(kGeometry) + EntryLine("F") +
                        "N=1, Sec/Trk = 0, secsize = 0x0100, trksize = 0x0000\n"
                        "N=1, Sec/Trk = 0, secsize = 0x0100, trksize = 0x0000\n");
  EXPECT_EQ(Errors(),
            "d88extract: 001: the sector records of track 1 could not be read: the disk's files "
            "are not written\n"
            "d88extract: 002: track 1 holds no sector: the disk has no directory\n");
  EXPECT_TRUE(diagnostics.Failed());
  EXPECT_EQ(Files(),
            (std::map<std::string, std::string>{{"F", AsString(first.Collect(2, 1, 300))}}));
}

TEST_F(ExtractorTest, EntriesInLostBytesAreNotUsed) {
  DiskBuilder disk = DiskBuilder::Standard("D", 4);
  disk.SetEntry(0, {"A", 2, 1, 2, 1, 100});
  disk.SetEntry(1, {"B", 2, 2, 2, 2, 100});
  disk.SetEntry(2, {" GAP", 2, 3, 2, 3, 100});
  disk.SetEntry(3, {"C", 2, 4, 2, 4, 100});
  disk.SetEntry(4, {"\xFF"
                    "END",
                    2, 5, 2, 5, 100});
  disk.SetEntry(5, {"AFTER", 2, 6, 2, 6, 100});
  const Bytes image = disk.Build();
  const std::string cannotRead =
      "d88extract: 000: directory entry 1 could not be read: its file "
      "is not written\n";
  auto from = [](int j) {
    return "d88extract: 000: the directory could not be read from entry " + std::to_string(j) +
           " on: the files it lists there are not written\n";
  };
  struct Case {
    const char* what;
    uint64_t bad;
    std::string errors;
    std::string files;  // the names written
  } cases[] = {
      {"an entry's sector", EntryAt(1) + 12, cannotRead, "AC"},
      {"an entry's first byte: it may be the end", EntryAt(1), from(1), "A"},
      {"a vacant entry's later byte", EntryAt(2) + 3, "", "ABC"},
      {"the end's later byte", EntryAt(4) + 5, "", "ABC"},
      {"the end's mark: it may be passed over", EntryAt(4) + 7, from(4), "ABC"},
      {"an entry past the end", EntryAt(5) + 1, "", "ABC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearFiles();
    OpenFailing(image, c.bad, 1);
    ExtractDisk(0);
    std::string expectedReport = kGeometry;
    std::map<std::string, std::string> expectedFiles;
    for (char name : c.files) {
      const int sector = name - 'A' + 1 + (name == 'C' ? 1 : 0);
      expectedReport += std::string(1, name) + "        START:02 0" + std::to_string(sector) +
                        "    END:02 0" + std::to_string(sector) + "   ENTRYSIZE:  64   SIZE:  64\n";
      expectedFiles[std::string(1, name)] = AsString(disk.Collect(2, sector, 100));
    }
    EXPECT_EQ(Report(), expectedReport);
    EXPECT_EQ(Errors(), c.errors);
    EXPECT_EQ(Files(), expectedFiles);
  }
}

TEST_F(ExtractorTest, ADirectoryCutShortByALostSectorSaysWhere) {
  // Track 1 records sector 1 twice, so that its 16 listed identifiers end
  // before sector 16, whose record cannot be read: the geometry is known,
  // but the directory's last sector is lost.
  DiskBuilder disk = DiskBuilder::Standard("D", 4);
  disk.Track(1).insert(disk.Track(1).begin(), disk.Sector(1, 1));
  for (int j = 0; j < 256; ++j) disk.SetEntry(j, {"F" + std::to_string(j), 2, 1, 2, 1, 10});
  const Bytes image = disk.Build();
  OpenFailing(image, RecordAt(1, 17), 16);
  ExtractDisk(0);
  const std::string report = Report();
  EXPECT_EQ(report.substr(0, report.find('\n') + 1), kGeometry);
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1 + 240);
  EXPECT_EQ(Errors(),
            "d88extract: 000: the directory could not be read from entry 240 on: the files it "
            "lists there are not written\n");
  EXPECT_EQ(Files().size(), 240u);
}

TEST_F(ExtractorTest, SystemAreasAreNotGuessedFromLostBytes) {
  DiskBuilder boot = DiskBuilder::Standard("SYS", 12);
  boot.SetEntry(0, {"     ", 0, 0, 0, 0, 1});
  DiskBuilder bios = DiskBuilder::Standard("2DD", 12);
  bios.mediaType = 0x10;
  bios.SetEntry(0, {"BIOSX", 2, 1, 2, 1, 16});
  bios.SetEntry(1, {"BIOS2", 2, 2, 2, 2, 16});
  bios.SetEntry(2, {"BIOS3", 2, 3, 2, 3, 16});
  const std::string unknown =
      "d88extract: 000: the start of the directory could not be read: the disk's system areas, "
      "if any, are not written\n";
  struct Case {
    const char* what;
    const DiskBuilder& disk;
    uint64_t bad;
    std::string errors;
    std::vector<std::string> files;
  } cases[] = {
      {"a space of the five", boot, EntryAt(0) + 2, unknown, {}},
      {"a byte after the five", boot, EntryAt(0) + 5, "", {"BIOS", "SEDAT", "SS000"}},
      {"the 2 of BIOS2",
       bios,
       EntryAt(1) + 4,
       unknown + "d88extract: 000: directory entry 1 could not be read: its file is not written\n",
       {"BIOSX", "BIOS3"}},
      {"a byte of BIOS3's that is not compared",
       bios,
       EntryAt(2) + 6,
       "d88extract: 000: directory entry 2 could not be read: its file is not written\n",
       {"BIOSX", "BIOS2", "SS039"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearFiles();
    OpenFailing(c.disk.Build(), c.bad, 1);
    ExtractDisk(0);
    Report();
    EXPECT_EQ(Errors(), c.errors);
    std::vector<std::string> names;
    for (const auto& [name, content] : Files()) names.push_back(name);
    std::vector<std::string> expected = c.files;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
  }
}

TEST_F(ExtractorTest, AFileAfterALostRecordIsLostNotAbsent) {
  // Sector 5's record of track 2 cannot be read: A starts there, B runs
  // through it, C lies before it and D on a track whose sector 5 is absent.
  DiskBuilder disk = DiskBuilder::Standard("D", 4);
  disk.Sector(3, 5).r = 99;
  disk.SetEntry(0, {"A", 2, 5, 2, 6, 512});
  disk.SetEntry(1, {"B", 2, 3, 2, 6, 1024});
  disk.SetEntry(2, {"C", 2, 1, 2, 2, 512});
  disk.SetEntry(3, {"D", 3, 3, 3, 6, 1024});
  OpenFailing(disk.Build(), RecordAt(2, 5) + 14, 2);
  ExtractDisk(0);
  Report();
  EXPECT_EQ(Errors(),
            "d88extract: 000: entry 0 \"A\": its first sector could not be read; not written\n"
            "d88extract: ./B: 512 bytes could not be read; zeros stand in for them\n"
            "d88extract: ./D: run of sectors broke after 512 bytes; 1024 bytes written\n");
  Bytes b = disk.Collect(2, 3, 512);
  b.resize(1024, 0);
  Bytes d = disk.Collect(3, 3, 512);
  d.resize(1024, 0);
  EXPECT_EQ(Files(),
            (std::map<std::string, std::string>{
                {"B", AsString(b)}, {"C", AsString(disk.Collect(2, 1, 512))}, {"D", AsString(d)}}));
}

TEST(ReportStreamTest, EntryLinesAreWhatTheirPrintfFormatGives) {
  struct Case {
    const char* name;
    unsigned startTrack, startSector, endTrack, endSector;
    uint32_t entrySize, size;
  } cases[] = {
      {"HELLO", 6, 1, 6, 1, 0x18, 0x18},
      {"", 0, 0, 0, 0, 1, 0},
      {"ABCDEF", 255, 255, 0, 16, 0x10000, 0x10000},
      {"SP  ", 4, 16, 5, 1, 0x12c, 0x12c},
      {"\x83\x74\x83\x40", 10, 9, 0xa, 0xf, 0xfff, 0xffffff00u},
      {"A", 1, 2, 3, 4, 0x1234, 0x80000000u},
  };
  std::FILE* stream = std::tmpfile();
  d88::ReportStream report(stream);
  std::string expected;
  for (const Case& c : cases) {
    report.PrintEntry(c.name, c.startTrack, c.startSector, c.endTrack, c.endSector, c.entrySize,
                      c.size);
    char line[128];
    std::snprintf(line, sizeof line,
                  "%-6s   START:%02x %02x    END:%02x %02x   ENTRYSIZE:%4x   SIZE:%4x\n", c.name,
                  c.startTrack, c.startSector, c.endTrack, c.endSector, c.entrySize, c.size);
    expected += line;
  }
  EXPECT_EQ(report.Finish(), 0);
  EXPECT_EQ(DrainStream(stream), expected);
  std::fclose(stream);
}

}  // namespace
}  // namespace d88test
