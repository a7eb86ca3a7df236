// Differential fuzz target: arbitrary bytes taken as a D88 image; on every
// disk and every track, the index's answers must be the walk's. For each
// track, the walk as the format defines it (WalkTrack) gives the first record
// of each (R, N) naming the track's own cylinder and head: the index must
// hold exactly those, with the same data offset and size, so that every
// sector a run can ask for is answered alike. A few direct searches
// (WalkForSector) per track, for keys found and keys not found, check the
// same through the index's lookup.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "image/d88_image.h"

namespace {

void Fail(const char* what, int disk, int track, int key) {
  std::fprintf(stderr, "index_fuzzer: disk %d track %d key %04x: %s\n", disk, track, key, what);
  std::abort();
}

void CheckSearch(d88::D88Image& image, uint64_t start, int disk, int track, int r, int n) {
  const std::optional<d88::SectorData> walked =
      d88::WalkForSector(image.Records(), start, track >> 1, track & 1, r, n);
  if (walked != image.IndexOfTracks().Find(track, r, n)) {
    Fail("the index and the walk disagree", disk, track, r << 8 | n);
  }
}

void CheckTrack(d88::D88Image& image, int disk, int track) {
  const d88::TrackIndex& index = image.IndexOfTracks();
  uint64_t start;
  if (!image.TrackStart(track, &start)) {
    if (!index.Entries(track).empty()) Fail("an unreadable track finds sectors", disk, track, 0);
    return;
  }
  std::map<uint16_t, d88::SectorData> expected;
  d88::WalkTrack(image.Records(), start, [&](const d88::SectorRecord& record) {
    if (2 * record.c + record.h == track && record.h <= 1) {
      expected.emplace(static_cast<uint16_t>(record.r << 8 | record.n),
                       d88::SectorData{record.DataOffset(), record.dataSize});
    }
    return true;
  });
  const std::vector<d88::TrackIndex::Entry>& entries = index.Entries(track);
  if (entries.size() != expected.size()) Fail("not the walk's keys", disk, track, 0);
  auto want = expected.begin();
  for (const d88::TrackIndex::Entry& entry : entries) {
    if (entry.key != want->first || !(entry.data == want->second)) {
      Fail("not the walk's record", disk, track, entry.key);
    }
    ++want;
  }
  // Direct searches: the first few keys found, their neighbours (mostly not
  // found), and the extremes.
  int checked = 0;
  for (const auto& [key, data] : expected) {
    if (++checked > 8) break;
    const int r = key >> 8;
    const int n = key & 0xFF;
    CheckSearch(image, start, disk, track, r, n);
    CheckSearch(image, start, disk, track, (r + 1) & 0xFF, n);
    CheckSearch(image, start, disk, track, r, (n + 1) & 0xFF);
  }
  CheckSearch(image, start, disk, track, 0, 0);
  CheckSearch(image, start, disk, track, 255, 255);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  d88::D88Image image;
  if (!image.Open(std::make_unique<d88::MemorySource>(std::vector<uint8_t>(data, data + size)))) {
    std::abort();  // memory is always readable
  }
  for (int disk = 0; disk < image.DiskCount(); ++disk) {
    image.SelectDisk(disk);
    for (int track = 0; track < d88::TrackIndex::kTrackCount; ++track) {
      CheckTrack(image, disk, track);
    }
  }
  return 0;
}
