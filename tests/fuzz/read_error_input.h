// How an input of the read-error fuzz target is laid out: the image, then a
// trailer that chooses which of its bytes cannot be read. The trailer is at
// the end so that a plain image (the seed corpus of the other targets) is
// still an image here, short of a few bytes of its last sector.
//
//   image | ranges: count x (offset u16 LE, length - 1 u16 LE) | control u8
//
// control: bits 0-1 the number of ranges (0 to 3); bit 2 the shape of the
// failure (set: partial, clear: whole); bit 3 set: without disk directories
// (-d). Offsets are absolute in the image, which is at most 64 KiB.
#ifndef D88EXTRACT_TESTS_FUZZ_READ_ERROR_INPUT_H_
#define D88EXTRACT_TESTS_FUZZ_READ_ERROR_INPUT_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "failing_source.h"

namespace d88test {

struct ReadErrorInput {
  const uint8_t* image = nullptr;
  size_t imageSize = 0;
  std::vector<ByteRange> unreadable;
  FailureShape shape = FailureShape::kWhole;
  bool makeDirs = true;
};

inline constexpr size_t kRangeBytes = 4;

inline ReadErrorInput DecodeReadErrorInput(const uint8_t* data, size_t size) {
  ReadErrorInput input;
  input.image = data;
  if (size == 0) return input;
  const uint8_t control = data[size - 1];
  size_t count = control & 3u;
  input.shape = (control & 4u) != 0 ? FailureShape::kPartial : FailureShape::kWhole;
  input.makeDirs = (control & 8u) == 0;
  count = std::min(count, (size - 1) / kRangeBytes);
  input.imageSize = size - 1 - count * kRangeBytes;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* range = data + input.imageSize + i * kRangeBytes;
    input.unreadable.push_back({static_cast<uint64_t>(range[0] | range[1] << 8),
                                static_cast<uint64_t>((range[2] | range[3] << 8) + 1)});
  }
  return input;
}

// The input that makes `unreadable` (at most 3 ranges, each within the first
// 64 KiB and at most 64 KiB long) of `image` fail in `shape`.
inline std::vector<uint8_t> EncodeReadErrorInput(std::vector<uint8_t> image,
                                                 const std::vector<ByteRange>& unreadable,
                                                 FailureShape shape, bool makeDirs) {
  for (const ByteRange& range : unreadable) {
    const uint64_t lengthLess1 = range.length - 1;
    image.insert(image.end(),
                 {static_cast<uint8_t>(range.offset), static_cast<uint8_t>(range.offset >> 8),
                  static_cast<uint8_t>(lengthLess1), static_cast<uint8_t>(lengthLess1 >> 8)});
  }
  image.push_back(static_cast<uint8_t>(
      unreadable.size() | (shape == FailureShape::kPartial ? 4u : 0u) | (makeDirs ? 0u : 8u)));
  return image;
}

}  // namespace d88test

#endif  // D88EXTRACT_TESTS_FUZZ_READ_ERROR_INPUT_H_
