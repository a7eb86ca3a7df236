/*
 * Serves reads of an image through a few fixed-size blocks held in slots, so that the many small
 * nearby reads an index makes reach the source once per block. A block whose load fails is read
 * again piece by piece, and each failing piece is halved until the bytes that cannot be read are
 * narrowed to ranges kept with the block. Read stops at the first lost byte and says so;
 * ReadFilling gives zeros there and records where; ReadDirectFilling does the same without the
 * blocks. Reset must give a source before any read does anything.
 */
#include "image/block_cache.h"

#include <algorithm>
#include <cstring>

namespace d88 {

// Merges only with the last range, so ranges added in rising order stay as few as possible: {0,4}
// followed by (4,8) becomes {0,8}. An empty or reversed range is dropped.
void AddRange(std::vector<ByteRange>& ranges, size_t begin, size_t end) {
  if (begin >= end) return;
  if (!ranges.empty() && ranges.back().end == begin) {
    ranges.back().end = end;
  } else {
    ranges.push_back({begin, end});
  }
}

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

// Gives the first unreadable range that ends past `at`, clipped to start no earlier than it; with
// none, {length, length}, so the rest of the block counts as readable.
std::pair<size_t, size_t> BlockCache::Block::UnreadableFrom(size_t at) const {
  for (const ByteRange& range : unreadable) {
    if (range.end > at) return {std::max(range.begin, at), range.end};
  }
  return {length, length};
}

size_t BlockCache::ReadHalving(uint64_t start, uint8_t* dest, size_t first, size_t end,
                               std::vector<ByteRange>* unreadable, int* failure,
                               size_t* failedReads) {
  const size_t want = end - first;
  const size_t got = std::min(want, source->ReadAt(start + first, dest + first, want));
  const int number = source->TakeError();
  // A short read with no error is taken as the image's end, and the returned position stops there.
  if (number == 0) return got < want ? first + got : end;  // short without an error: the end
  *failure = number;
  ++*failedReads;
  // The bytes before the failure are good (a disk that gives what precedes
  // its bad spot); the rest is read again in halves, so that one bad byte
  // costs about twice the halvings of a piece, and only itself.
  const size_t from = first + got;
  // Halving ends at a single byte, or once the failed reads pass kHalvingBudget, and then the
  // whole remainder is marked unreadable at once.
  if (end - from <= 1 || *failedReads > kHalvingBudget) {
    AddRange(*unreadable, from, end);
    return end;
  }
  const size_t middle = from + (end - from) / 2;
  const size_t reached = ReadHalving(start, dest, from, middle, unreadable, failure, failedReads);
  // Reaching less than the middle means the image ended in the first half, so the second half is
  // not read.
  if (reached < middle) return reached;
  return ReadHalving(start, dest, middle, end, unreadable, failure, failedReads);
}

bool BlockCache::LoadBlockAround(Block& block, uint64_t offset) {
  block.bytes.resize(kBlockSize);
  block.start = offset - BlockOffset(offset);
  block.unreadable.clear();
  block.error = 0;
  block.failedReads = 0;
  block.length = source->ReadAt(block.start, block.bytes.data(), kBlockSize);
  if (const int failure = source->TakeError()) {
    // Read the rest again piece by piece, up to the image's end where that
    // is known, keeping what each piece gives.
    const std::optional<uint64_t> end = source->EndBefore(block.start + kBlockSize);
    // An end before the block's start gives a limit of zero rather than an underflow.
    const size_t limit =
        end ? static_cast<size_t>(std::max(*end, block.start) - block.start) : kBlockSize;
    block.error = failure;
    // Reading again starts at the piece boundary at or below what the first read gave: a length of
    // two and a half pieces restarts at the end of the second piece.
    size_t at = block.length - block.length % kPieceSize;
    while (at < limit) {
      const size_t pieceEnd = std::min(at + kPieceSize, limit);
      const size_t reached = ReadAgain(block, at, pieceEnd);
      at = reached;
      if (reached < pieceEnd) break;  // the image ends here
    }
    block.length = std::max(block.length, std::min(at, limit));
  }
  // False when the offset lies past what could be read, which stops the caller's loop.
  return offset < block.start + block.length;
}

size_t BlockCache::ReadDirectFilling(uint64_t offset, uint8_t* dest, size_t count,
                                     std::vector<ByteRange>* lost) {
  if (source == nullptr) return 0;
  std::vector<ByteRange> unreadable;
  int failure = 0;
  size_t failedReads = 0;
  const size_t got = ReadHalving(offset, dest, 0, count, &unreadable, &failure, &failedReads);
  for (const ByteRange& range : unreadable) {
    std::memset(dest + range.begin, 0, range.end - range.begin);
    AddRange(*lost, range.begin, range.end);
  }
  // The error is kept only when bytes were actually lost, not for every failed read that a halving
  // recovered.
  if (!unreadable.empty()) KeepError(failure);
  return got;
}

size_t BlockCache::Read(uint64_t offset, uint8_t* dest, size_t count, bool* lost) {
  return ReadThroughBlocks(offset, dest, count, nullptr, lost);
}

size_t BlockCache::ReadFilling(uint64_t offset, uint8_t* dest, size_t count,
                               std::vector<ByteRange>* lost) {
  return ReadThroughBlocks(offset, dest, count, lost, nullptr);
}

size_t BlockCache::ReadThroughBlocks(uint64_t offset, uint8_t* dest, size_t count,
                                     std::vector<ByteRange>* filling, bool* stoppedAtLost) {
  if (stoppedAtLost != nullptr) *stoppedAtLost = false;
  if (source == nullptr) return 0;
  // Most reads are records a few bytes after the last read, in its block.
  if (lastBlock != nullptr && offset >= lastBlock->start &&
      offset - lastBlock->start + count <= lastBlock->length) {
    std::memcpy(dest, lastBlock->bytes.data() + (offset - lastBlock->start), count);
    return count;
  }
  size_t done = 0;
  while (done < count) {
    // A block goes to the slot of its index modulo kBlockSlots, replacing whatever block that slot
    // held.
    Block& block = blocks[BlockIndex(offset) % kBlockSlots];
    const bool held = offset >= block.start && offset - block.start < block.length;
    if (!held && !LoadBlockAround(block, offset)) break;
    const size_t at = static_cast<size_t>(offset - block.start);
    const auto [badFirst, badEnd] = block.UnreadableFrom(at);
    size_t take;
    if (badFirst > at) {
      // The copy stops at the next unreadable range or at the block's end, and the loop carries on
      // into the next block.
      take = std::min(count - done, badFirst - at);
      std::memcpy(dest + done, block.bytes.data() + at, take);
    } else {
      KeepError(block.error);
      if (filling == nullptr) {
        if (stoppedAtLost != nullptr) *stoppedAtLost = true;
        break;
      }
      take = std::min(count - done, badEnd - at);
      std::memset(dest + done, 0, take);
      // Ranges are recorded relative to `dest`, not to the image.
      AddRange(*filling, done, done + take);
    }
    lastBlock = block.unreadable.empty() ? &block : nullptr;
    done += take;
    offset += take;
  }
  return done;
}

}  // namespace d88
