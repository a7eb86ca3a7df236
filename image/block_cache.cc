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

std::pair<size_t, size_t> BlockCache::Block::UnreadableFrom(size_t at) const {
  for (const auto& [first, end] : unreadable) {
    if (end > at) return {std::max(first, at), end};
  }
  return {length, length};
}

bool BlockCache::LoadBlockAround(Block& block, uint64_t offset) {
  block.bytes.resize(kBlockSize);
  block.start = offset - BlockOffset(offset);
  block.unreadable.clear();
  block.error = 0;
  block.length = source->ReadAt(block.start, block.bytes.data(), kBlockSize);
  if (const int failure = source->TakeError()) {
    // Read the rest again piece by piece, up to the image's end where that
    // is known, keeping what each piece gives.
    const std::optional<uint64_t> end = source->EndBefore(block.start + kBlockSize);
    const size_t limit =
        end ? static_cast<size_t>(std::max(*end, block.start) - block.start) : kBlockSize;
    block.error = failure;
    size_t at = block.length - block.length % kPieceSize;
    while (at < limit) {
      const size_t want = std::min(kPieceSize, limit - at);
      const size_t got = source->ReadAt(block.start + at, block.bytes.data() + at, want);
      if (const int pieceFailure = source->TakeError()) {
        block.error = pieceFailure;
        if (!block.unreadable.empty() && block.unreadable.back().second == at + got) {
          block.unreadable.back().second = at + want;
        } else {
          block.unreadable.emplace_back(at + got, at + want);
        }
      } else if (got < want) {
        at += got;  // the image ends here
        break;
      }
      at += want;
    }
    block.length = std::max(block.length, std::min(at, limit));
  }
  return offset < block.start + block.length;
}

size_t BlockCache::ReadDirect(uint64_t offset, uint8_t* dest, size_t count) {
  if (source == nullptr) return 0;
  const size_t got = source->ReadAt(offset, dest, count);
  const int failure = source->TakeError();
  if (got < count && failure != 0) KeepError(failure);
  return got;
}

size_t BlockCache::Read(uint64_t offset, uint8_t* dest, size_t count) {
  return ReadThroughBlocks(offset, dest, count, nullptr);
}

size_t BlockCache::ReadFilling(uint64_t offset, uint8_t* dest, size_t count, uint64_t* unreadable) {
  return ReadThroughBlocks(offset, dest, count, unreadable);
}

size_t BlockCache::ReadThroughBlocks(uint64_t offset, uint8_t* dest, size_t count,
                                     uint64_t* unreadable) {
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
    const size_t at = static_cast<size_t>(offset - block.start);
    const auto [badFirst, badEnd] = block.UnreadableFrom(at);
    size_t take;
    if (badFirst > at) {
      take = std::min(count - done, badFirst - at);
      std::memcpy(dest + done, block.bytes.data() + at, take);
    } else {
      KeepError(block.error);
      if (unreadable == nullptr) break;
      take = std::min(count - done, badEnd - at);
      std::memset(dest + done, 0, take);
      *unreadable += take;
    }
    lastBlock = block.unreadable.empty() ? &block : nullptr;
    done += take;
    offset += take;
  }
  return done;
}

}  // namespace d88
