// The run over every disk of an image, in process: what it reports and
// extracts when the image cannot be read through.
#include "extract/extraction.h"

#include <gtest/gtest.h>

#include <memory>

#include "d88_builder.h"
#include "host/file_system_backend.h"
#include "test_support.h"

namespace d88test {
namespace {

TEST(ExtractionTest, ReadErrorsAreReportedAgainstTheirDiskAndTheRestIsExtracted) {
  // Three disks; the bytes from the middle of the second disk's track 3 on
  // cannot be read, the third disk's header among them: the index ends
  // there, and the disk before it is read.
  const DiskBuilder first = OneFileDisk("A", "F", 1);
  DiskBuilder second = OneFileDisk("B", "F", 2);
  second.SetEntry(1, {"G", 3, 1, 3, 2, 512});
  const Bytes firstBytes = first.Build();
  const Bytes third = OneFileDisk("C", "F", 3).Build();
  const Bytes image = Concat({firstBytes, second.Build(), third});
  const uint64_t failAt = firstBytes.size() + 688 + 3 * 16 * (16 + 256) + 16 + 100;

  TempDir work;
  std::FILE* report = std::tmpfile();
  std::FILE* errors = std::tmpfile();
  int status;
  {
    d88::D88Image reader;
    ASSERT_TRUE(reader.Open(std::make_unique<FailingSource>(image, failAt)));
    d88::Extraction extraction(reader, std::make_unique<d88::FileSystemBackend>(work.Path()),
                               report, errors);
    status = extraction.ExtractAllDisks(true);
  }
  EXPECT_EQ(status, 2);
  EXPECT_EQ(DrainStream(errors),
            "d88extract: 001/G: 412 bytes could not be read; zeros stand in for them\n"
            "d88extract: 001: cannot read the image: Input/output error\n"
            "d88extract: 002: the size field of the disk's header could not be read "
            "(Input/output error): the " +
                std::to_string(third.size()) + " bytes of the image from there on are not read\n");
  EXPECT_EQ(DrainStream(report),
            "\n[A] -> 000\n" + std::string(kGeometry) + EntryLine("F") + "\n[B] -> 001\n" +
                kGeometry + EntryLine("F") +
                "G        START:03 01    END:03 02   ENTRYSIZE: 200   SIZE: 200\n");
  // What could be read is extracted; bytes that could not are zeros.
  Bytes broken = second.Collect(3, 1, 100);
  broken.resize(512, 0);
  const std::map<std::string, std::string> expected = {
      {"000", "<dir>"},
      {"000/F", AsString(first.Collect(2, 1, 300))},
      {"001", "<dir>"},
      {"001/F", AsString(second.Collect(2, 1, 300))},
      {"001/G", AsString(broken)}};
  EXPECT_EQ(Tree(work.Path()), expected);
  std::fclose(report);
  std::fclose(errors);
}

TEST(ExtractionTest, AnImageCutShortOrUnreadableSaysWhatItLacks) {
  // A disk of 4 tracks, 18,096 bytes, whose one file lies in track 2.
  const Bytes whole = OneFileDisk("A", "F", 1).Build();
  const uint64_t trackOne = 688 + 16 * 272;
  auto cut = [&whole](uint64_t length) { return Bytes(whole.begin(), whole.begin() + length); };
  const std::string lostGeometry =
      "d88extract: 000: the sector records of track 1 could not be read: the disk's files are "
      "not written\n";
  struct Case {
    const char* what;
    Bytes image;
    uint64_t failAt;  // one unreadable byte there, or none when 0
    int status;
    std::string errors;
  } cases[] = {
      // The image's end, not the disk, explains the missing track 1.
      {"the header alone", cut(688), 0, 2,
       lostGeometry + "d88extract: 000: the image ends 17408 bytes before this disk does\n"},
      {"cut inside track 1's records", cut(trackOne + 100), 0, 2,
       lostGeometry + "d88extract: 000: the image ends " +
           std::to_string(whole.size() - trackOne - 100) + " bytes before this disk does\n"},
      // One byte, said as one byte.
      {"the last byte missing", cut(whole.size() - 1), 0, 2,
       "d88extract: 000: the image ends 1 byte before this disk does\n"},
      {"a trailing byte", Concat({whole, Bytes(1, 0)}), 0, 0,
       "d88extract: the last 1 byte of the image, fewer than a disk header, was not read\n"},
      // A tail is a note, unless it could not be read.
      {"an unreadable byte in a tail", Concat({whole, Bytes(100, 0)}), whole.size() + 50, 2,
       "d88extract: the last 100 bytes of the image, fewer than a disk header, were not read\n"
       "d88extract: 001: cannot read the image: Input/output error\n"},
      {"one unreadable byte in the file", whole, 688 + 2 * 16 * 272 + 16 + 10, 2,
       "d88extract: 000/F: 1 byte could not be read; zeros stand in for it\n"
       "d88extract: 000: cannot read the image: Input/output error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir work;
    std::FILE* report = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    int status;
    {
      d88::D88Image reader;
      std::unique_ptr<d88::ImageSource> source;
      if (c.failAt != 0) {
        source = std::make_unique<FailingSource>(c.image, c.failAt, 1);
      } else {
        source = std::make_unique<d88::MemorySource>(c.image);
      }
      ASSERT_TRUE(reader.Open(std::move(source)));
      d88::Extraction extraction(reader, std::make_unique<d88::FileSystemBackend>(work.Path()),
                                 report, errors);
      status = extraction.ExtractAllDisks(true);
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(DrainStream(errors), c.errors);
    std::fclose(report);
    std::fclose(errors);
  }
}

}  // namespace
}  // namespace d88test
