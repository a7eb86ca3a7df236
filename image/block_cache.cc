#include "image/block_cache.h"

#include <algorithm>
#include <cstring>

namespace d88 {

void BlockCache::Reset(std::unique_ptr<ImageSource> opened) {
  source = std::move(opened);
  Forget(0);
  error = 0;
}

void BlockCache::Forget(uint64_t newBase) {
  for (Block& block : blocks) block.length = 0;
  lastBlock = nullptr;
  base = newBase;
}

void BlockCache::KeepSourceError(bool bytesLost) {
  const int sourceError = source->TakeError();
  if (bytesLost && sourceError != 0 && error == 0) error = sourceError;
}

bool BlockCache::LoadBlockAround(Block& block, uint64_t offset) {
  block.bytes.resize(kBlockSize);
  block.start = offset - BlockOffset(offset);
  block.length = source->ReadAt(block.start, block.bytes.data(), kBlockSize);
  const bool supplied = offset < block.start + block.length;
  // An error past the bytes wanted is no loss yet: a read that needs those
  // bytes loads the block from there and meets it again.
  KeepSourceError(!supplied);
  return supplied;
}

size_t BlockCache::ReadDirect(uint64_t offset, uint8_t* dest, size_t count) {
  if (source == nullptr) return 0;
  const size_t got = source->ReadAt(offset, dest, count);
  KeepSourceError(got < count);
  return got;
}

size_t BlockCache::Read(uint64_t offset, uint8_t* dest, size_t count) {
  if (source == nullptr) return 0;
  // Most reads are records a few bytes after the last read, in its block.
  if (lastBlock != nullptr && offset >= lastBlock->start &&
      offset - lastBlock->start + count <= lastBlock->length) {
    std::memcpy(dest, lastBlock->bytes.data() + (offset - lastBlock->start), count);
    return count;
  }
  size_t done = 0;
  while (done < count) {
    Block& block = blocks[BlockIndex(offset) % kBlockSlots];
    const bool held = offset >= block.start && offset - block.start < block.length;
    if (!held && !LoadBlockAround(block, offset)) break;
    const size_t available = static_cast<size_t>(block.start + block.length - offset);
    const size_t take = std::min(count - done, available);
    std::memcpy(dest + done, block.bytes.data() + (offset - block.start), take);
    lastBlock = &block;
    done += take;
    offset += take;
  }
  return done;
}

}  // namespace d88
