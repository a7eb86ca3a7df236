// Writes the seed corpus of the archive fuzz target, each seed under 64 KiB:
// small disks from the tests' image builder in a deflated zip with a folder
// and a member that is no image, a stored zip, a tar.gz, a 7z, a tar.xz
// holding a .d88.gz, a zip inside a zip, a hostile tar (../, an absolute
// path, a link) and a stored lzh with a Shift-JIS name.
//   make_archive_corpus tests/fuzz/archive_corpus
#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "d88_builder.h"

namespace d88test {
namespace {

struct Member {
  std::string path;
  Bytes bytes;
  unsigned type;
};

Bytes Write(const std::vector<Member>& members, const std::function<void(archive*)>& setUp) {
  Bytes out;
  archive* writer = archive_write_new();
  setUp(writer);
  archive_write_set_bytes_in_last_block(writer, 1);
  archive_write_open(
      writer, &out, nullptr,
      [](archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
        const auto* from = static_cast<const uint8_t*>(buffer);
        static_cast<Bytes*>(data)->insert(static_cast<Bytes*>(data)->end(), from, from + length);
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
  for (const Member& member : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.path.c_str());
    archive_entry_set_filetype(entry, member.type);
    archive_entry_set_perm(entry, 0644);
    if (member.type == AE_IFLNK) archive_entry_set_symlink(entry, "/etc/passwd");
    archive_entry_set_size(entry, static_cast<la_int64_t>(member.bytes.size()));
    archive_write_header(writer, entry);
    if (!member.bytes.empty()) archive_write_data(writer, member.bytes.data(), member.bytes.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

Bytes Image(const std::string& name, const std::string& file, uint8_t seed) {
  DiskBuilder disk = DiskBuilder::Standard(name, 4, 16, 1, seed);
  disk.SetEntry(0, {file, 2, 1, 2, 2, 300});
  return disk.Build();
}

// One member stored (-lh0-) under a level-0 header, as in the end-to-end
// tests: the header's length and byte sum, then the member's CRC-16.
Bytes LzhStored(const std::string& name, const Bytes& data) {
  uint16_t crc = 0;
  for (const uint8_t byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xA001 & (0 - (crc & 1)));
  }
  Bytes header = Text("-lh0-");
  for (int size = 0; size < 2; ++size) {
    for (int shift = 0; shift < 32; shift += 8) header.push_back(uint8_t(data.size() >> shift));
  }
  header.insert(header.end(), {0x00, 0x60, 0x21, 0x2D, 0x20, 0x00, uint8_t(name.size())});
  header.insert(header.end(), name.begin(), name.end());
  header.insert(header.end(), {uint8_t(crc), uint8_t(crc >> 8)});
  uint8_t sum = 0;
  for (const uint8_t byte : header) sum = uint8_t(sum + byte);
  return Concat({{uint8_t(header.size()), sum}, header, data, {0}});
}

void Save(const std::string& directory, const std::string& name, const Bytes& bytes) {
  std::FILE* file = std::fopen((directory + "/" + name).c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    std::perror(name.c_str());
  }
  if (file != nullptr) std::fclose(file);
}

}  // namespace
}  // namespace d88test

int main(int argc, char* argv[]) {
  using namespace d88test;
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_archive_corpus DIRECTORY\n");
    return 1;
  }
  const std::string out = argv[1];
  const Bytes one = Image("ONE", "F1", 1);
  const Bytes two = Image("TWO", "F2", 2);
  const auto zip = [](archive* a) { archive_write_set_format_zip(a); };
  const auto stored = [](archive* a) {
    archive_write_set_format_zip(a);
    archive_write_set_format_option(a, "zip", "compression", "store");
  };
  const auto gzip = [](archive* a) {
    archive_write_set_format_raw(a);
    archive_write_add_filter_gzip(a);
  };
  Save(out, "folders.zip",
       Write({{"GAME/", {}, AE_IFDIR},
              {"GAME/DISK A.D88", one, AE_IFREG},
              {"readme.txt", Text("not an image"), AE_IFREG},
              {"B.d77", two, AE_IFREG}},
             zip));
  Save(out, "stored.zip", Write({{"a.d88", one, AE_IFREG}}, stored));
  Save(out, "disks.tar.gz",
       Write({{"x/one.d88", one, AE_IFREG}, {"two.d88", two, AE_IFREG}}, [](archive* a) {
         archive_write_set_format_pax_restricted(a);
         archive_write_add_filter_gzip(a);
       }));
  Save(out, "disks.7z",
       Write({{"d/one.d88", one, AE_IFREG}}, [](archive* a) { archive_write_set_format_7zip(a); }));
  Save(out, "gz-member.tar.xz",
       Write({{"one.D88.gz", Write({{"x", one, AE_IFREG}}, gzip), AE_IFREG}}, [](archive* a) {
         archive_write_set_format_pax_restricted(a);
         archive_write_add_filter_xz(a);
       }));
  Save(out, "inner.zip",
       Write({{"in/inner.zip", Write({{"b.d88", two, AE_IFREG}}, zip), AE_IFREG}}, zip));
  Save(
      out, "hostile.tar",
      Write({{"../up.d88", one, AE_IFREG}, {"/abs.d88", two, AE_IFREG}, {"link.d88", {}, AE_IFLNK}},
            [](archive* a) { archive_write_set_format_pax_restricted(a); }));
  Save(out, "shift-jis.lzh", LzhStored("\x83\x51\x81\x5B\x83\x80.D88", one));
  return 0;
}
