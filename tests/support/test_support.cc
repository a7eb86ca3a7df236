/*
 * Host-independent test helpers. They build small disks and the report lines expected of them,
 * make scratch directories and read files and trees back. They also provide a source whose reads
 * fail in a byte range, and RunOnImage, which writes an image and hands it to the host's
 * RunBinary. TempDir owns each scratch directory and removes it when destroyed, so paths built
 * from one must not be used after it goes.
 */
#include "test_support.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace d88test {

namespace fs = std::filesystem;

DiskBuilder OneFileDisk(const std::string& diskName, const std::string& fileName, uint8_t seed) {
  DiskBuilder disk = DiskBuilder::Standard(diskName, 4, 16, 1, seed);
  disk.SetEntry(0, {fileName, 2, 1, 2, 2, 300});
  return disk;
}

std::string EntryLine(const std::string& name) {
  std::string padded = name;
  if (padded.size() < 6) padded.resize(6, ' ');
  // Names under six characters are padded with spaces to six. The fixed tail matches OneFileDisk's
  // entry: track 2, sectors 1 to 2, and 0x12c = 300 bytes.
  return padded + "   START:02 01    END:02 02   ENTRYSIZE: 12c   SIZE: 12c\n";
}

std::string BinaryUnderTest() {
  const char* chosen = std::getenv("D88EXTRACT_BINARY");
  // An unset or empty variable falls back to the path compiled in as D88EXTRACT_BINARY.
  return chosen != nullptr && chosen[0] != '\0' ? chosen : D88EXTRACT_BINARY;
}

TempDir::TempDir() {
  // One generator per process, seeded once. create_directory returns false when the name exists,
  // so a clash just tries another name, up to 100 times.
  static std::mt19937_64 random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = fs::temp_directory_path() / ("d88test-" + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      path = candidate.generic_u8string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  fs::remove_all(path, ignored);
}

std::optional<Bytes> ReadBytes(const std::string& path) {
  std::ifstream in(fs::u8path(path), std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
  std::optional<Bytes> bytes = ReadBytes(path);
  return bytes ? AsString(*bytes) : std::string();
}

std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string DrainStream(std::FILE* stream) {
  std::fflush(stream);
  std::rewind(stream);
  std::string text;
  for (int c; (c = std::fgetc(stream)) != EOF;) text.push_back(static_cast<char>(c));
  std::rewind(stream);
  // After the read, the stream is rewound and emptied, so the next drain sees only later writes.
  TruncateStream(stream);
  return text;
}

std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(fs::u8path(root));
       it != fs::recursive_directory_iterator(); ++it) {
    // Lexically: fs::relative would follow a link to where it leads.
    const std::string relative = it->path().lexically_relative(fs::u8path(root)).generic_u8string();
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      tree[relative] = "<link>";
    } else if (fs::is_directory(status)) {
      tree[relative] = "<dir>";
    } else if (fs::is_regular_file(status)) {
      tree[relative] = ReadText(it->path().u8string());
    } else {
      tree[relative] = "<other>";
    }
  }
  return tree;
}

size_t FailingSource::ReadAt(uint64_t offset, uint8_t* dest, size_t count) {
  // A read passes through whole when it ends at or before failAt or starts at or after failEnd.
  // For example, with failAt 100, 50 bytes at 40 succeed. 50 bytes at 80 fail with EIO and, when
  // partial, yield the 20 bytes at 80 to 99. A read starting inside the range returns 0.
  if (offset + count <= failAt || offset >= failEnd) return bytes.ReadAt(offset, dest, count);
  NoteError(EIO);
  if (!partial || offset >= failAt) return 0;
  return bytes.ReadAt(offset, dest, static_cast<size_t>(failAt - offset));
}

void MakeDirectory(const std::string& path) { fs::create_directory(fs::u8path(path)); }

bool TryMakeHardLink(const std::string& target, const std::string& link) {
  std::error_code error;
  fs::create_hard_link(fs::u8path(target), fs::u8path(link), error);
  return !error;
}

bool TryMakeSymlink(const std::string& target, const std::string& link) {
  std::error_code error;
  fs::create_symlink(fs::u8path(target), fs::u8path(link), error);
  return !error;
}

RunResult RunOnImage(const Bytes& image, const std::string& directory,
                     const std::vector<std::string>& extra, const RunOptions& options) {
  TempDir imageDir;
  // The image lives in a TempDir of its own, removed when this returns, apart from `directory`
  // where the binary runs.
  const std::string imagePath = imageDir / "image.d88";
  WriteBytes(imagePath, image);
  std::vector<std::string> arguments = {"d88extract", imagePath};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return RunBinary(arguments, directory, options);
}

}  // namespace d88test
