// Writes the images the browser's tests open besides the sample:
//   make_web_images DIRECTORY
// hostile.d88: a disk named in Shift-JIS whose entries need renaming (a/b,
//   "..") or hold Shift-JIS, one whose run of sectors breaks and one whose
//   first sector is missing; and a disk whose name is terminal escapes.
#include <string>

#include "d88_builder.h"

namespace d88test {
namespace {

void WriteImages(const std::string& directory) {
  DiskBuilder named = DiskBuilder::Standard("\x83\x54\x83\x93\x83\x76\x83\x8B", 12, 16, 1, 5);
  named.SetEntry(0, {"\x83\x74\x83\x40", 2, 1, 2, 2, 300});
  named.SetEntry(1, {"a/b", 3, 1, 3, 4, 1000});
  named.SetEntry(2, {"..", 4, 1, 4, 1, 10});
  named.SetEntry(3, {"BROKEN", 5, 1, 5, 4, 1024});
  named.Sector(5, 3).r = 99;  // the run breaks after two sectors
  named.SetEntry(4, {"GONE", 6, 1, 6, 2, 512});
  named.Sector(6, 1).r = 98;  // no first sector: no file
  named.SetEntry(5, {"TEXT", 7, 1, 7, 1, 40});
  named.Put(7, 1, 0, Text("\x83\x65\x83\x4C\x83\x58\x83\x67 text on a disk\r\n"));
  DiskBuilder escapes = DiskBuilder::Standard("\x1b[2J\x1b]0;pwned\x07", 4, 16, 1, 6);
  escapes.SetEntry(0, {"OK", 2, 1, 2, 3, 600});
  WriteBytes(directory + "/hostile.d88", Concat({named.Build(), escapes.Build()}));
}

}  // namespace
}  // namespace d88test

int main(int argc, char* argv[]) {
  return d88test::GeneratorMain(argc, argv, "DIRECTORY", d88test::WriteImages);
}
