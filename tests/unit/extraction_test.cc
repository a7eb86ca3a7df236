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
  // cannot be read, the third disk's header among them.
  const DiskBuilder first = OneFileDisk("A", "F", 1);
  DiskBuilder second = OneFileDisk("B", "F", 2);
  second.SetEntry(1, {"G", 3, 1, 3, 2, 512});
  const Bytes firstBytes = first.Build();
  const Bytes image = Concat({firstBytes, second.Build(), OneFileDisk("C", "F", 3).Build()});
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
            "d88extract: 002: cannot read the image: Input/output error\n"
            "d88extract: 001/G: 412 bytes could not be read; zeros stand in for them\n"
            "d88extract: 001: cannot read the image: Input/output error\n");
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

}  // namespace
}  // namespace d88test
