// Telling archives from D88 images by their first bytes, as a build that
// reads no archives does: every signature, the near misses, and D88 images
// whose disk names begin with a signature.
#include "host/archive_kind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "d88_builder.h"
#include "test_support.h"

namespace d88test {
namespace {

using d88::ArchiveKind;

// What follows a signature in a real archive: names, lengths and compressed
// data, here bytes of a fixed pseudo-random sequence.
Bytes ArchiveLike(const std::string& signature, size_t length = 4096) {
  Bytes bytes = Text(signature);
  uint32_t state = 12345;
  while (bytes.size() < length) {
    state = state * 1103515245 + 12345;
    bytes.push_back(static_cast<uint8_t>(state >> 16));
  }
  return bytes;
}

// A zip's first member header as zip tools write it, for a member deflated
// from `name`.
Bytes ZipStart(const std::string& name) {
  Bytes bytes = Text(std::string("PK\x03\x04\x14\0\0\0\x08\0", 10));
  bytes.insert(bytes.end(), 16, 0x5A);  // time, date, CRC, sizes
  bytes.push_back(static_cast<uint8_t>(name.size()));
  bytes.insert(bytes.end(), {0, 0, 0});  // name length's high byte, no extra field
  const Bytes named = Text(name);
  bytes.insert(bytes.end(), named.begin(), named.end());
  const Bytes data = ArchiveLike("", 2000);
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

ArchiveKind KindOf(const Bytes& file) {
  return d88::ArchiveKindOf(file.data(), file.size(), file.size());
}

TEST(ArchiveKindTest, EverySignatureIsNamed) {
  const std::pair<std::string, const char*> cases[] = {
      {std::string("PK\x03\x04", 4), "a zip archive"},
      {std::string("PK\x05\x06", 4), "a zip archive"},
      {std::string("PK\x07\x08", 4), "a zip archive"},
      {std::string("\x1A\x9B-lh5-", 7), "an lzh archive"},
      {std::string("\x1A\x9B-lz4-", 7), "an lzh archive"},
      {std::string("\x1A\x9B-lhd-", 7), "an lzh archive"},
      {std::string("7z\xBC\xAF\x27\x1C", 6), "a 7z archive"},
      {std::string("Rar!\x1A\x07\x00", 7), "a rar archive"},
      {std::string("Rar!\x1A\x07\x01\x00", 8), "a rar archive"},
      {std::string("MSCF\0\0\0\0", 8), "a cab archive"},
      {std::string("\x1F\x8B\x08", 3), "a gzip file"},
      {"BZh9", "a bzip2 file"},
      {"BZh1", "a bzip2 file"},
      {std::string("\xFD\x37\x7A\x58\x5A\x00", 6), "an xz file"},
      {"\x28\xB5\x2F\xFD", "a zstd file"},
  };
  for (const auto& [signature, words] : cases) {
    SCOPED_TRACE(words);
    const Bytes file = ArchiveLike(signature);
    EXPECT_STREQ(d88::ArchiveKindWords(KindOf(file)), words);
    // An archive shorter than a disk header (an empty zip is 22 bytes) is
    // one as well.
    const Bytes shortFile = ArchiveLike(signature, 22);
    EXPECT_STREQ(d88::ArchiveKindWords(KindOf(shortFile)), words);
  }
  Bytes tar(1024, 0);
  const Bytes name = Text("GAME/DISK A.D88");
  std::copy(name.begin(), name.end(), tar.begin());
  for (const char* magic : {"ustar\0"
                            "00",
                            "ustar  \0"}) {
    std::copy(magic, magic + 8, tar.begin() + 257);
    EXPECT_EQ(KindOf(tar), ArchiveKind::kTar);
  }
  EXPECT_EQ(KindOf(ZipStart("GAME/DISK A.D88")), ArchiveKind::kZip);
  EXPECT_EQ(KindOf(ZipStart("A")), ArchiveKind::kZip);
  // A Shift-JIS name, as old archives hold them.
  EXPECT_EQ(KindOf(ZipStart("\x83\x51\x81\x5B\x83\x80.d88")), ArchiveKind::kZip);
}

TEST(ArchiveKindTest, NearMissesAreNoArchive) {
  const std::string cases[] = {std::string("PK\x03\x05", 4),
                               std::string("PK\x01\x02", 4),  // a central header alone
                               std::string("\x1A\x9B-lh5", 6),
                               std::string("\x1A\x9B-lh5_", 7),
                               std::string("\x1A\x9B-LH5-", 7),
                               std::string("7z\xBC\xAF\x27\x1D", 6),
                               std::string("Rar!\x1A\x08", 6),
                               std::string("MSCF\x01\0\0\0", 8),
                               std::string("\x1F\x8C", 2),
                               "BZh0",
                               "BZhx",
                               std::string("\xFD\x37\x7A\x58\x5A\x01", 6),
                               "HELLO",
                               "",
                               std::string(16, '\0')};
  for (const std::string& start : cases) {
    SCOPED_TRACE(start);
    EXPECT_EQ(KindOf(ArchiveLike(start)), ArchiveKind::kNone);
  }
  EXPECT_EQ(KindOf(Text("PK\x03")), ArchiveKind::kNone);
  EXPECT_STREQ(d88::ArchiveKindWords(ArchiveKind::kNone), "not an archive");
}

// A disk name may hold any bytes: an image whose name begins with a
// signature is an image, whole, cut short or of several disks.
TEST(ArchiveKindTest, D88ImagesAreNeverArchives) {
  const std::string names[] = {std::string("PK\x03\x04GAME", 8),
                               std::string("PK\x05\x06", 4),
                               std::string("\x1F\x8B\x08", 3),
                               "BZh9 DISK",
                               std::string("AB-lh5-", 7),
                               "MSCF",
                               std::string("7z\xBC\xAF\x27\x1C", 6),
                               std::string("Rar!\x1A\x07", 6),
                               std::string("\xFD\x37\x7A\x58\x5A\x00", 6)};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    DiskBuilder disk = OneFileDisk(name, "F");
    ASSERT_NE(d88::SignatureKind(disk.Build().data(), disk.Build().size()), ArchiveKind::kNone);
    const Bytes image = disk.Build();
    EXPECT_EQ(KindOf(image), ArchiveKind::kNone);
    EXPECT_EQ(KindOf(Concat({image, OneFileDisk("TWO", "G").Build()})), ArchiveKind::kNone);
    // Cut short, as a download that broke off: a header and part of a track.
    const Bytes cut(image.begin(), image.begin() + 0x2B0 + 1000);
    EXPECT_EQ(KindOf(cut), ArchiveKind::kNone);
    // So does a 160-track table, with track 0 absent and tracks sharing records.
    disk.firstTrackAt = 0x2A0;
    disk.RemoveTrack(0);
    disk.trackOffsetOverrides[3] = 0x2A0 + 0x1100;
    disk.trackOffsetOverrides[4] = 0x2A0 + 0x1100;
    const Bytes other = disk.Build();
    EXPECT_EQ(KindOf(Bytes(other.begin(), other.begin() + 0x2A0 + 100)), ArchiveKind::kNone);
  }
}

// What makes a header no disk's, with a signature in front: a size field
// below a header, or past the file's end with tracks out of order or inside
// the table. The reader refuses the first, and reads the others as a disk
// the image ends before.
TEST(ArchiveKindTest, AHeaderNoWriterMakesLeavesTheSignatureToSpeak) {
  const Bytes image = OneFileDisk(std::string("PK\x03\x04", 4), "F").Build();
  const auto withField = [&image](size_t at, uint32_t value) {
    Bytes changed = image;
    for (int i = 0; i < 4; ++i) changed[at + i] = static_cast<uint8_t>(value >> (8 * i));
    return changed;
  };
  EXPECT_EQ(KindOf(withField(0x1C, 687)), ArchiveKind::kZip);
  EXPECT_EQ(KindOf(withField(0x1C, 688)), ArchiveKind::kNone);
  EXPECT_EQ(KindOf(withField(0x1C, image.size())), ArchiveKind::kNone);
  const Bytes pastTheEnd = withField(0x1C, image.size() + 1);
  EXPECT_EQ(KindOf(pastTheEnd), ArchiveKind::kNone);
  Bytes outOfOrder = pastTheEnd;
  outOfOrder[0x22] = 0x01;  // track 0 at 0x102B0, after track 1
  EXPECT_EQ(KindOf(outOfOrder), ArchiveKind::kZip);
  Bytes insideTheTable = pastTheEnd;
  insideTheTable[0x20] = 0x9F;  // track 0 at 0x29F, one byte before a 160-track table ends
  EXPECT_EQ(KindOf(insideTheTable), ArchiveKind::kZip);
  // A disk larger than any real one (512 MiB) is judged by its table even
  // where the file holds it.
  const Bytes huge = withField(0x1C, 512u << 20);
  EXPECT_EQ(d88::ArchiveKindOf(huge.data(), huge.size(), 1u << 30), ArchiveKind::kNone);
  Bytes hugeOutOfOrder = huge;
  hugeOutOfOrder[0x22] = 0x01;
  EXPECT_EQ(d88::ArchiveKindOf(hugeOutOfOrder.data(), hugeOutOfOrder.size(), 1u << 30),
            ArchiveKind::kZip);
  // The same header without a signature is the reader's, whatever it holds.
  insideTheTable[0] = 'Q';
  EXPECT_EQ(KindOf(insideTheTable), ArchiveKind::kNone);
}

// A source that says how far it was asked to reach.
class ReachSource final : public d88::ImageSource {
 public:
  explicit ReachSource(const Bytes& bytes) : bytes(bytes) {}
  size_t ReadAt(uint64_t offset, uint8_t* dest, size_t count) override {
    reach = std::max(reach, offset + count);
    return bytes.ReadAt(offset, dest, count);
  }
  std::optional<uint64_t> EndBefore(uint64_t offset) override {
    reach = std::max(reach, offset);
    return bytes.EndBefore(offset);
  }
  uint64_t reach = 0;

 private:
  d88::MemorySource bytes;
};

TEST(ArchiveKindTest, ASourceIsReadNoFurtherThanItsFirstDisk) {
  // Read as a stream would be: the answer needs only the header and
  // whether the file reaches the size field; a zip's size field (here
  // 0x4147xxxx, from the name) is past any disk, and nothing more is read.
  const Bytes zip = ZipStart("GAME/DISK A.D88");
  ReachSource zipSource(zip);
  EXPECT_EQ(d88::ArchiveKindOfSource(zipSource), ArchiveKind::kZip);
  EXPECT_EQ(zipSource.reach, 688u);
  d88::MemorySource shortSource(ArchiveLike(std::string("PK\x05\x06", 4), 22));
  EXPECT_EQ(d88::ArchiveKindOfSource(shortSource), ArchiveKind::kZip);
  const Bytes image = OneFileDisk(std::string("PK\x03\x04", 4), "F").Build();
  ReachSource imageSource(Concat({image, image}));
  EXPECT_EQ(d88::ArchiveKindOfSource(imageSource), ArchiveKind::kNone);
  EXPECT_EQ(imageSource.reach, image.size());
  // A header that cannot be read is left to the reader, which says why;
  // the error is not left behind for it.
  for (const uint64_t failAt : {uint64_t{0}, uint64_t{0x1C}, uint64_t{0x200}}) {
    FailingSource failing(zip, failAt, 1);
    EXPECT_EQ(d88::ArchiveKindOfSource(failing), ArchiveKind::kNone);
    EXPECT_EQ(failing.TakeError(), 0);
  }
}

}  // namespace
}  // namespace d88test
