// End-to-end runs of a build that reads no archives (Windows, or built with
// -DD88_ARCHIVES=OFF): an archive given is named for what it is, with what
// to do instead, and nothing is written. In every build, a D88 image whose
// disk name begins like an archive is still read as the image it is.
#include <gtest/gtest.h>

#include "d88_builder.h"
#include "host/archive_reader.h"
#include "test_support.h"

namespace d88test {
namespace {

uint32_t Crc32(const Bytes& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (const uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

void PutLe(Bytes& bytes, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A zip as zip tools write it with -0: one member stored as it is, the
// image's bytes right after its name.
Bytes StoredZip(const std::string& name, const Bytes& data) {
  const auto header = [&](uint32_t signature, bool central) {
    Bytes bytes;
    PutLe(bytes, signature, 4);
    if (central) PutLe(bytes, 20, 2);  // made by
    PutLe(bytes, 10, 2);               // version needed
    PutLe(bytes, 0, 2);                // flags
    PutLe(bytes, 0, 2);                // stored
    PutLe(bytes, 0x6B45, 4);           // time and date
    PutLe(bytes, Crc32(data), 4);
    PutLe(bytes, static_cast<uint32_t>(data.size()), 4);
    PutLe(bytes, static_cast<uint32_t>(data.size()), 4);
    PutLe(bytes, static_cast<uint32_t>(name.size()), 2);
    PutLe(bytes, 0, 2);  // extra field
    if (central) {
      bytes.insert(bytes.end(), 2 + 2 + 2 + 4, 0);  // comment, disk, attributes
      PutLe(bytes, 0, 4);                           // where the local header is
    }
    const Bytes named = Text(name);
    bytes.insert(bytes.end(), named.begin(), named.end());
    return bytes;
  };
  const Bytes local = Concat({header(0x04034B50, false), data});
  const Bytes central = header(0x02014B50, true);
  Bytes end;
  PutLe(end, 0x06054B50, 4);
  PutLe(end, 0, 4);  // disk numbers
  PutLe(end, 1, 2);
  PutLe(end, 1, 2);
  PutLe(end, static_cast<uint32_t>(central.size()), 4);
  PutLe(end, static_cast<uint32_t>(local.size()), 4);
  PutLe(end, 0, 2);
  return Concat({local, central, end});
}

// A gzip file as `gzip` writes it, holding `data` in stored deflate blocks.
Bytes StoredGzip(const std::string& name, const Bytes& data) {
  Bytes bytes = {0x1F, 0x8B, 8, 0x08, 0, 0, 0, 0, 0, 3};  // deflate, a name, Unix
  const Bytes named = Text(name);
  bytes.insert(bytes.end(), named.begin(), named.end());
  bytes.push_back(0);
  for (size_t at = 0; at < data.size() || at == 0; at += 65535) {
    const size_t size = std::min<size_t>(65535, data.size() - at);
    bytes.push_back(at + size == data.size() ? 1 : 0);
    PutLe(bytes, static_cast<uint32_t>(size), 2);
    PutLe(bytes, static_cast<uint32_t>(~size & 0xFFFF), 2);
    bytes.insert(bytes.end(), data.begin() + static_cast<ptrdiff_t>(at),
                 data.begin() + static_cast<ptrdiff_t>(at + size));
  }
  PutLe(bytes, Crc32(data), 4);
  PutLe(bytes, static_cast<uint32_t>(data.size()), 4);
  return bytes;
}

// Bytes that look compressed: a fixed pseudo-random sequence.
Bytes Compressed(size_t length) {
  Bytes bytes;
  uint32_t state = 2026;
  while (bytes.size() < length) {
    state = state * 1103515245 + 12345;
    bytes.push_back(static_cast<uint8_t>(state >> 16));
  }
  return bytes;
}

class WithoutArchivesTest : public testing::Test {
 protected:
  void SetUp() override {
    if (d88::ArchivesSupported()) GTEST_SKIP() << "this build reads archives";
  }
};

constexpr char kPageAdvice[] = "unpack it first, or open it with the page (d88extract.html)\n";

TEST_F(WithoutArchivesTest, AnArchiveIsNamedAndNothingIsWritten) {
  const Bytes image = OneFileDisk("GAME", "F").Build();
  struct Case {
    const char* file;
    Bytes bytes;
    std::string message;
  };
  const Case cases[] = {
      {"collection.zip", StoredZip("GAME/DISK A.D88", image),
       std::string("a zip archive: ") + kPageAdvice},
      // No member at all: 22 bytes, shorter than a disk header.
      {"empty.zip", Concat({Text(std::string("PK\x05\x06", 4)), Bytes(18, 0)}),
       std::string("a zip archive: ") + kPageAdvice},
      {"disk.d88.gz", StoredGzip("disk.d88", image), std::string("a gzip file: ") + kPageAdvice},
      {"collection.7z", Concat({Text(std::string("7z\xBC\xAF\x27\x1C\0\x04", 8)), Compressed(800)}),
       "a 7z archive: unpack it first\n"},
      {"GAME.LZH",
       Concat({Text(std::string("\x22\x5A-lh5-\x10\x02\0\0\0\x40\x0F\0", 15)), Compressed(600)}),
       "an lzh archive: unpack it first\n"},
  };
  for (const Case& archive : cases) {
    SCOPED_TRACE(archive.file);
    TempDir work;
    TempDir place;
    const std::string path = place / archive.file;
    WriteBytes(path, archive.bytes);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"-l"}, {"-d", "-C", "out"}}) {
      std::vector<std::string> arguments = {"d88extract", path};
      arguments.insert(arguments.end(), options.begin(), options.end());
      const RunResult run = RunBinary(arguments, work.Path());
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "d88extract: " + path + ": " + archive.message);
      EXPECT_TRUE(Tree(work.Path()).empty());
    }
    EXPECT_EQ(ReadBytes(path), archive.bytes);
    if (HostHasPosixDevices()) {
      RunOptions piped;
      piped.input = archive.bytes;
      const RunResult run = RunBinary({"d88extract", "-"}, work.Path(), piped);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "d88extract: -: " + archive.message);
      EXPECT_TRUE(Tree(work.Path()).empty());
    }
  }
}

// A disk's name may begin with any bytes: the image is read as before,
// whole or cut short, from a file or a pipe, whether the build reads
// archives or not.
TEST(ImageOrArchiveTest, AnImageNamedLikeAnArchiveIsAnImage) {
  const std::string name("PK\x03\x04GAME", 8);
  const DiskBuilder disk = OneFileDisk(name, "F");
  const Bytes image = disk.Build();
  const std::string report = "\n[" + name + "] -> 000\n" + kGeometry + EntryLine("F");
  {
    TempDir work;
    const RunResult run = RunOnImage(image, work.Path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, report);
    EXPECT_EQ(run.err, "");
    const std::map<std::string, std::string> expected = {
        {"000", "<dir>"}, {"000/F", AsString(disk.Collect(2, 1, 300))}};
    EXPECT_EQ(Tree(work.Path()), expected);
  }
  // Cut after track 2, which holds the file, as a download that broke off.
  const Bytes cut(image.begin(), image.begin() + 0x2B0 + 3 * 0x1100 + 100);
  for (const bool fed : {false, true}) {
    if (fed && !HostHasPosixDevices()) continue;
    TempDir work;
    RunResult run;
    if (fed) {
      RunOptions piped;
      piped.input = cut;
      run = RunBinary({"d88extract", "-"}, work.Path(), piped);
    } else {
      run = RunOnImage(cut, work.Path());
    }
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, report);
    EXPECT_NE(run.err.find("000: the image ends "), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(work / "000/F"), disk.Collect(2, 1, 300));
  }
}

}  // namespace
}  // namespace d88test
