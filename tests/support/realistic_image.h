// The realistic image of the benchmark and of the read-error tests: 16 disks
// of 164 tracks of 16 sectors of 256 bytes, each with 256 directory entries
// of 10 sectors, 4,096 files in all.
#ifndef D88EXTRACT_TESTS_REALISTIC_IMAGE_H_
#define D88EXTRACT_TESTS_REALISTIC_IMAGE_H_

#include <string>

#include "d88_builder.h"

namespace d88test {

inline constexpr int kRealisticDisks = 16;
inline constexpr int kRealisticEntries = 256;

DiskBuilder RealisticDisk(int index);
Bytes BuildRealisticImage();
// The name of entry j: F000, F001, ...
std::string RealisticEntryName(int j);
// Entry j's first sector, counted from sector 1 of track 0 (10 sectors each).
inline int RealisticFirstSector(int j) { return 32 + 10 * j; }

}  // namespace d88test

#endif  // D88EXTRACT_TESTS_REALISTIC_IMAGE_H_
