/*
 * Serves reads from an image held in memory, short at its end and empty past it.
 */
#include "image/image_source.h"

#include <algorithm>
#include <cstring>

namespace d88 {

size_t MemorySource::ReadAt(uint64_t offset, uint8_t* dest, size_t count) {
  if (offset >= bytes.size()) return 0;
  // With 10 bytes, offset 8 and count 4, copies 2.
  const size_t take = static_cast<size_t>(std::min<uint64_t>(count, bytes.size() - offset));
  std::memcpy(dest, bytes.data() + offset, take);
  return take;
}

}  // namespace d88
