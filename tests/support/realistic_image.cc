/*
 * Builds the 16-disk realistic image as one byte string. Each disk gets 256 entries of ten
 * consecutive sectors, packed one after another from sector 32. The built disks are concatenated
 * in index order.
 */
#include "realistic_image.h"

#include <cstdio>

namespace d88test {

std::string RealisticEntryName(int j) {
  char name[16];
  std::snprintf(name, sizeof name, "F%03d", j);
  return name;
}

DiskBuilder RealisticDisk(int index) {
  DiskBuilder disk = DiskBuilder::Standard("REAL " + std::to_string(index), 164, 16, 1,
                                           static_cast<uint8_t>(index));
  for (int j = 0; j < kRealisticEntries; ++j) {
    const int first = RealisticFirstSector(j);
    const int last = first + 9;
    // Sectors count from 0 at 16 a track, and entries hold 1-based sectors. For j = 1, first is
    // 42, giving track 2 sector 11, and last is 51, giving track 3 sector 4. The size is 2,560
    // less j mod 7, so 2,559.
    disk.SetEntry(j, {RealisticEntryName(j), first / 16, first % 16 + 1, last / 16, last % 16 + 1,
                      10 * 256 - static_cast<uint32_t>(j % 7)});
  }
  return disk;
}

Bytes BuildRealisticImage() {
  std::vector<Bytes> disks;
  for (int i = 0; i < kRealisticDisks; ++i) disks.push_back(RealisticDisk(i).Build());
  return Concat(disks);
}

}  // namespace d88test
