// Writes the seed corpus of the read-error fuzz target: a small disk laid
// out as the realistic image's are (16 sectors of 256 bytes a track, the
// directory on track 1, files of 10 sectors from track 2 on) and a second
// disk after it, with unreadable bytes where they cost the most: among
// track 1's sector records, in the directory, in a file, in the second
// disk's header.
//   make_read_error_corpus tests/fuzz/read_error_corpus
#include <string>

#include "d88_builder.h"
#include "read_error_input.h"
#include "realistic_image.h"

namespace d88test {
namespace {

constexpr int kTracks = 8;
constexpr int kEntries = 9;  // 10 sectors each, from sector 32 on, as many as 8 tracks hold
// Where the disk's tracks start: its header, then 16 records of 16 + 256
// bytes a track.
constexpr uint64_t kTrackBytes = 16 * (16 + 256);
constexpr uint64_t kTrackOne = 688 + kTrackBytes;
uint64_t TrackOneRecord(int k) { return kTrackOne + k * (16 + 256); }

Bytes SmallRealisticImage() {
  DiskBuilder disk = DiskBuilder::Standard("SMALL REAL", kTracks, 16, 1, 1);
  for (int j = 0; j < kEntries; ++j) {
    const int first = RealisticFirstSector(j);
    const int last = first + 9;
    disk.SetEntry(j, {RealisticEntryName(j), first / 16, first % 16 + 1, last / 16, last % 16 + 1,
                      10 * 256 - static_cast<uint32_t>(j % 7)});
  }
  DiskBuilder second = DiskBuilder::Standard("NEXT", 4, 4, 1, 2);
  second.SetEntry(0, {"ONE", 2, 1, 2, 2, 300}, 4);
  second.SetEntry(1, {"SPAN", 2, 3, 3, 2, 1000}, 4);
  return Concat({disk.Build(), second.Build()});
}

void WriteCorpus(const std::string& directory) {
  const Bytes image = SmallRealisticImage();
  const uint64_t secondDisk = 688 + kTracks * kTrackBytes;
  struct Seed {
    const char* name;
    std::vector<ByteRange> unreadable;
    FailureShape shape;
    bool makeDirs;
  };
  const FailureShape whole = FailureShape::kWhole;
  const FailureShape partial = FailureShape::kPartial;
  const Seed seeds[] = {
      {"all-good", {}, whole, true},
      {"first-record-byte", {{688, 1}}, partial, true},
      {"track1-record-3-byte", {{TrackOneRecord(3) + 5, 1}}, whole, true},
      {"track1-record-12-byte", {{TrackOneRecord(12) + 2, 1}}, partial, true},
      {"track1-512-bytes", {{kTrackOne + 960, 512}}, whole, false},
      {"track1-last-record", {{TrackOneRecord(15), 16}}, partial, false},
      {"directory-entries", {{TrackOneRecord(0) + 16 + 40, 30}}, whole, true},
      {"file-data", {{688 + 2 * kTrackBytes + 3 * 272 + 100, 300}}, partial, true},
      {"both-track1s", {{TrackOneRecord(7), 1}, {secondDisk + 688 + 4 * 272 + 8, 4}}, whole, true},
      {"second-header", {{secondDisk + 20, 8}}, partial, false},
  };
  for (const Seed& seed : seeds) {
    WriteBytes(directory + "/" + seed.name,
               EncodeReadErrorInput(image, seed.unreadable, seed.shape, seed.makeDirs));
  }
}

}  // namespace
}  // namespace d88test

int main(int argc, char* argv[]) {
  return d88test::GeneratorMain(argc, argv, "DIRECTORY", d88test::WriteCorpus);
}
