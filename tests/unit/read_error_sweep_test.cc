// A read error anywhere in the first two tracks of a disk, where its
// geometry and directory are read, must never damage a good file: one
// unreadable byte at every position from the end of the disk header to the
// end of track 1's sector records, in both shapes failing disks show, each
// extracted into an empty output and over an earlier good extraction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "failing_source.h"
#include "realistic_image.h"

namespace d88test {
namespace {

// The image source the sweep reads through fails as failing disks do.
TEST(FailingRangesSourceTest, FailsReadsThatMeetAnUnreadableRangeInEitherShape) {
  Bytes bytes(100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  struct Case {
    FailureShape shape;
    uint64_t offset;
    size_t count;
    size_t got;  // bytes returned, from `offset` on
    bool fails;
  };
  const FailureShape whole = FailureShape::kWhole, partial = FailureShape::kPartial;
  // Bytes 40 to 49 and 60 cannot be read.
  const Case cases[] = {
      {whole, 0, 40, 40, false},     {whole, 0, 41, 0, true},     {whole, 45, 2, 0, true},
      {whole, 50, 10, 10, false},    {whole, 50, 20, 0, true},    {whole, 90, 20, 10, false},
      {partial, 30, 20, 10, true},   {partial, 40, 5, 0, true},   {partial, 50, 20, 10, true},
      {partial, 61, 100, 39, false}, {partial, 100, 5, 0, false},
  };
  for (const Case& c : cases) {
    uint64_t failedReads = 0;
    FailingRangesSource source(bytes.data(), bytes.size(), {{40, 10}, {60, 1}}, c.shape,
                               &failedReads);
    Bytes dest(c.count, 0xEE);
    const size_t got = source.ReadAt(c.offset, dest.data(), c.count);
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.count));
    EXPECT_EQ(got, c.got);
    EXPECT_TRUE(std::equal(dest.begin(), dest.begin() + got, bytes.begin() + c.offset));
    EXPECT_EQ(source.TakeError(), c.fails ? EIO : 0);
    EXPECT_EQ(failedReads, c.fails ? 1u : 0u);
  }
}

// The realistic image's disk layout: a 688-byte header, then tracks of 16
// records of 16 + 256 bytes; track 1 holds the directory.
constexpr uint64_t kHeaderSize = 688;
constexpr uint64_t kTrackBytes = 16 * (16 + 256);
constexpr uint64_t kTrackOneStart = kHeaderSize + kTrackBytes;
constexpr uint64_t kTrackOneEnd = kTrackOneStart + kTrackBytes;

// What one unreadable position did to the good run's files, by path.
struct Damage {
  // Over the good files: replaced by other bytes, or gone, with no message
  // naming them.
  std::vector<std::string> replacedUnnamed;
  // In an empty output: written unlike the good file, with no message
  // naming it.
  std::vector<std::string> unlikeUnnamed;
  // In an empty output: good files not written, with no message naming
  // them or saying why their disk's files are not written.
  std::vector<std::string> missingUnnamed;
  // Files the good run did not write, unnamed.
  std::vector<std::string> strayUnnamed;
  size_t replaced = 0;  // over the good files, replaced by other bytes, named or not

  bool Harmless() const {
    return replacedUnnamed.empty() && unlikeUnnamed.empty() && missingUnnamed.empty() &&
           strayUnnamed.empty();
  }
};

// Whether the run's messages say why the file of directory entry `entry`
// of the disk written into `directory` ("000") is not written: the disk's
// track 1 could not be read, so none of its files are; or the entry could
// not be read; or the directory could not be read from an entry at or
// before it on.
bool MessagesSayEntryNotWritten(const std::string& messages, const std::string& directory,
                                int entry) {
  const std::string about = "d88extract: " + directory + ": ";
  for (size_t at = messages.find(about); at != std::string::npos;
       at = messages.find(about, at + 1)) {
    if (at != 0 && messages[at - 1] != '\n') continue;
    const std::string line = messages.substr(at, messages.find('\n', at) - at);
    if (line.find("the disk's files are not written") != std::string::npos) return true;
    int first = -1;
    if (std::sscanf(line.c_str() + about.size(), "directory entry %d could not be read", &first) ==
            1 &&
        first == entry) {
      return true;
    }
    if (std::sscanf(line.c_str() + about.size(), "the directory could not be read from entry %d",
                    &first) == 1 &&
        line.find(" on: ") != std::string::npos && first <= entry) {
      return true;
    }
  }
  return false;
}

// Whether `fresh` wrote a file that the good run did not write, or wrote
// with other bytes: only then can a run over the good files differ from
// them. Everything else such a run does, its reads, its report and its
// messages, does not depend on what stands in the output.
bool WroteOtherFiles(const MemoryRun& good, const MemoryRun& fresh) {
  for (const auto& [path, bytes] : fresh.files) {
    const auto goodFile = good.files.find(path);
    if (goodFile == good.files.end() || goodFile->second != bytes) return true;
  }
  return false;
}

// Compares a run into an empty output, `fresh`, and one over the good
// files, `over` (null when it would leave them as they are), with `good`.
// `entries` gives the directory entry of each good file.
Damage Compare(const MemoryRun& good, const std::map<std::string, int>& entries,
               const MemoryRun& fresh, const MemoryRun* over) {
  Damage damage;
  for (const auto& [path, bytes] : fresh.files) {
    const auto goodFile = good.files.find(path);
    if (MessagesName(fresh.messages, path)) continue;
    if (goodFile == good.files.end()) {
      damage.strayUnnamed.push_back(path);
    } else if (goodFile->second != bytes) {
      damage.unlikeUnnamed.push_back(path);
    }
  }
  for (const auto& [path, bytes] : good.files) {
    if (fresh.files.count(path) == 0 && !MessagesName(fresh.messages, path) &&
        !MessagesSayEntryNotWritten(fresh.messages, path.substr(0, path.find('/')),
                                    entries.at(path))) {
      damage.missingUnnamed.push_back(path);
    }
  }
  if (over == nullptr) return damage;
  for (const auto& [path, bytes] : good.files) {
    const auto now = over->files.find(path);
    if (now == over->files.end() || now->second != bytes) {
      ++damage.replaced;
      if (!MessagesName(over->messages, path)) damage.replacedUnnamed.push_back(path);
    }
  }
  for (const auto& [path, bytes] : over->files) {
    if (good.files.count(path) == 0 && !MessagesName(over->messages, path)) {
      damage.strayUnnamed.push_back(path);
    }
  }
  return damage;
}

const char* ShapeName(FailureShape shape) {
  return shape == FailureShape::kWhole ? "Whole" : "Partial";
}

// Each shape of failure is a test of its own, so that ctest runs them side
// by side.
class ReadErrorSweepTest : public testing::TestWithParam<FailureShape> {};

TEST_P(ReadErrorSweepTest, NoUnreadableByteOfTheFirstTwoTracksDamagesAGoodFile) {
  const FailureShape shape = GetParam();
  // A second disk after it, to see that the run goes on with it unharmed.
  DiskBuilder next = DiskBuilder::Standard("NEXT", 4, 16, 1, 1);
  next.SetEntry(0, {"ONE", 2, 1, 2, 2, 300});
  next.SetEntry(1, {"SPAN", 2, 15, 3, 2, 1000});
  const Bytes image = Concat({RealisticDisk(0).Build(), next.Build()});
  const MemoryRun good =
      ExtractInMemory(image.data(), image.size(), {}, FailureShape::kWhole, true);
  ASSERT_EQ(good.status, 0) << good.messages;
  std::map<std::string, int> entries = {{"001/ONE", 0}, {"001/SPAN", 1}};
  for (int j = 0; j < kRealisticEntries; ++j) entries["000/" + RealisticEntryName(j)] = j;
  ASSERT_EQ(good.files.size(), entries.size());

  const char* shapeName = ShapeName(shape);
  size_t faulty = 0, replaced = 0, replacedUnnamed = 0, unlikeUnnamed = 0, missingUnnamed = 0,
         strayUnnamed = 0;
  std::set<std::string> filesReplacedUnnamed;
  std::string firstFault;
  for (uint64_t at = kHeaderSize; at < kTrackOneEnd; ++at) {
    const std::vector<ByteRange> unreadable = {{at, 1}};
    const MemoryRun fresh = ExtractInMemory(image.data(), image.size(), unreadable, shape, true);
    const bool wroteOtherFiles = WroteOtherFiles(good, fresh);
    std::optional<MemoryRun> over;
    if (wroteOtherFiles) {
      over = ExtractInMemory(image.data(), image.size(), unreadable, shape, true, &good);
    }
    const Damage damage = Compare(good, entries, fresh, over ? &*over : nullptr);
    replaced += damage.replaced;
    // Every byte of track 1 is wanted: its records give the geometry, its
    // sectors hold the directory. Elsewhere, a run that lost none of the
    // bytes it wanted is the good run.
    const bool wrongStatus =
        at >= kTrackOneStart
            ? fresh.status != 2
            : fresh.status == 0 && (wroteOtherFiles || fresh.files.size() != good.files.size() ||
                                    fresh.report != good.report);
    if (damage.Harmless() && !wrongStatus) continue;
    ++faulty;
    replacedUnnamed += damage.replacedUnnamed.size();
    filesReplacedUnnamed.insert(damage.replacedUnnamed.begin(), damage.replacedUnnamed.end());
    unlikeUnnamed += damage.unlikeUnnamed.size();
    missingUnnamed += damage.missingUnnamed.size();
    strayUnnamed += damage.strayUnnamed.size();
    if (firstFault.empty()) {
      const auto first = [](const std::vector<std::string>& paths) {
        return paths.empty() ? std::string("none") : paths.front();
      };
      firstFault = "byte " + std::to_string(at) + " (status " + std::to_string(fresh.status) +
                   "): replaced unnamed " + first(damage.replacedUnnamed) + ", unlike unnamed " +
                   first(damage.unlikeUnnamed) + ", missing unnamed " +
                   first(damage.missingUnnamed) + ", stray unnamed " + first(damage.strayUnnamed) +
                   "\nits messages:\n" + fresh.messages;
    }
  }
  // The counts, for the record of what a change fixed.
  std::printf(
      "%s: %llu positions, %zu at fault; over the good files %zu copies replaced (%zu of them, "
      "of %zu files, unnamed); into an empty output %zu written unlike the good file and %zu "
      "not written, unnamed; %zu stray files unnamed\n",
      shapeName, static_cast<unsigned long long>(kTrackOneEnd - kHeaderSize), faulty, replaced,
      replacedUnnamed, filesReplacedUnnamed.size(), unlikeUnnamed, missingUnnamed, strayUnnamed);
  EXPECT_EQ(faulty, 0u) << shapeName << ": first: " << firstFault;
}

INSTANTIATE_TEST_SUITE_P(Shapes, ReadErrorSweepTest,
                         testing::Values(FailureShape::kWhole, FailureShape::kPartial),
                         [](const testing::TestParamInfo<FailureShape>& info) {
                           return std::string(ShapeName(info.param));
                         });

}  // namespace

// For the tests' names.
void PrintTo(FailureShape shape, std::ostream* out) { *out << ShapeName(shape); }

}  // namespace d88test
