// The one path by which the reader's bytes leave the image source.
//
// Walking a track reads 16-byte records a few bytes apart, and asking the
// host for each would cost a system call apiece; so the image is read in
// aligned 64 KiB blocks, and up to 2 MiB of the current disk is kept.
//
// A failing disk fails a large read as a whole, or returns the bytes before
// its bad spot and fails after them. So when a block cannot be read whole,
// the rest of it is read again in pieces of 512 bytes, and a piece that
// still fails is halved until each failing read is a single byte: only the
// bytes that cannot be read are lost, and every readable byte is kept. Each
// bad byte costs a failed read or two, and a failing disk may take seconds
// over each; so a block spends a bounded number of failed reads on halving,
// after which what still fails is lost a piece at a time. The
// cache keeps the first read error that cost bytes a caller wanted, for the
// run to report, and tells a read that stopped at such a byte from one that
// met the image's end.
#ifndef D88EXTRACT_IMAGE_BLOCK_CACHE_H_
#define D88EXTRACT_IMAGE_BLOCK_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/image_source.h"

namespace d88 {

// Bytes [begin, end) of a caller's buffer.
struct ByteRange {
  size_t begin = 0;
  size_t end = 0;
  bool operator==(const ByteRange& other) const { return begin == other.begin && end == other.end; }
};

// Adds [begin, end) to `ranges`, which are in order, joining it to the last
// range when the two meet.
void AddRange(std::vector<ByteRange>& ranges, size_t begin, size_t end);

class BlockCache {
 public:
  // Reads from `source` from now on, holding nothing yet (null: no source).
  void Reset(std::unique_ptr<ImageSource> source);
  bool HasSource() const { return source != nullptr; }
  ImageSource& Source() { return *source; }

  // Copies up to `count` bytes from absolute `offset` through the blocks and
  // returns how many could be read: fewer at the end of the image or at the
  // first byte that cannot be read. `lost`, when given, is set to whether
  // the read stopped at a byte that cannot be read rather than at the end.
  size_t Read(uint64_t offset, uint8_t* dest, size_t count, bool* lost = nullptr);
  // The same, except that bytes that cannot be read become zeros and the
  // read goes on after them; where they lie in `dest` is added to `lost`.
  // Only the end of the image ends it early.
  size_t ReadFilling(uint64_t offset, uint8_t* dest, size_t count, std::vector<ByteRange>* lost);
  // Reads past the blocks, as ReadFilling does: for the disk headers, read
  // while the disks are counted, which lie a disk apart and would each take
  // a block. A read that fails is read again in halves, so that every byte
  // that can be read is kept.
  size_t ReadDirectFilling(uint64_t offset, uint8_t* dest, size_t count,
                           std::vector<ByteRange>* lost);

  // Drops every block and places the blocks from `base` on: a disk's bytes
  // are read afresh when it is selected, even if the file changed meanwhile.
  void Forget(uint64_t base);

  // The host's error number for the first read since the last call that
  // lost bytes the caller wanted through a read error (a failing disk, a
  // share that went away), or 0.
  int TakeError() {
    const int taken = error;
    error = 0;
    return taken;
  }

  static constexpr size_t kBlockSize = 64 * 1024;
  // What is read again, alone, when a larger read fails: the sector size of
  // hard disks and of most host media.
  static constexpr size_t kPieceSize = 512;
  // The failed reads a block may spend on halving its failing pieces:
  // enough to find every readable byte around a few bad spots (a bad piece
  // of 512 bytes takes about a thousand), not to prove a dead region bad
  // byte by byte.
  static constexpr size_t kHalvingBudget = 2048;

 private:
  // Blocks of the file last read, each in the slot its position from the
  // current disk's start gives. They hold a whole disk of 2 MiB or less, so
  // that the sweep that indexes a disk's tracks and the reads of its files
  // that follow read the disk from the file once; and a disk of 700 KiB
  // uses the same 11 slots as the one before it, so the memory of the
  // others is never touched.
  static constexpr size_t kBlockSlots = 32;
  struct Block {
    uint64_t start = 0;
    size_t length = 0;  // 0: nothing held
    std::vector<uint8_t> bytes;
    // The ranges within the block that could not be read, in order, and
    // the host's error number for them.
    std::vector<ByteRange> unreadable;
    int error = 0;
    size_t failedReads = 0;  // while it is loaded

    // Where the first unreadable byte at or after `at` lies (`length` when
    // none), and where the range holding it ends.
    std::pair<size_t, size_t> UnreadableFrom(size_t at) const;
  };

  // Makes `block` hold the aligned block around `offset`; false when the
  // image has nothing there.
  bool LoadBlockAround(Block& block, uint64_t offset);
  // Reads bytes [first, end) of `block` again after a failed read, halving
  // what fails down to single bytes, which are then unreadable. Returns
  // where the image turned out to end, or `end`.
  size_t ReadAgain(Block& block, size_t first, size_t end) {
    return ReadHalving(block.start, block.bytes.data(), first, end, &block.unreadable, &block.error,
                       &block.failedReads);
  }
  // Reads bytes [first, end) of the `dest` that starts at absolute `start`,
  // halving what fails down to single bytes, whose ranges are added to
  // `unreadable`; `*failure` is set to the host's error number for them,
  // and `*failedReads`, counted against kHalvingBudget, grows with each
  // failed read. Returns where the image turned out to end, or `end`.
  size_t ReadHalving(uint64_t start, uint8_t* dest, size_t first, size_t end,
                     std::vector<ByteRange>* unreadable, int* failure, size_t* failedReads);
  // The shared loop of Read and ReadFilling: with `filling`, unreadable
  // bytes become zeros and their ranges are added to it; without, the read
  // stops there and `*stoppedAtLost` says so.
  size_t ReadThroughBlocks(uint64_t offset, uint8_t* dest, size_t count,
                           std::vector<ByteRange>* filling, bool* stoppedAtLost);
  // Keeps `number` as the error to report, unless one is kept already.
  void KeepError(int number) {
    if (error == 0) error = number;
  }
  // Which block from the base `offset` lies in, and how far into it. Reads
  // before the base (only headers, while disks are counted) are placed from
  // offset 0.
  uint64_t BlockIndex(uint64_t offset) const {
    return (offset >= base ? offset - base : offset) / kBlockSize;
  }
  size_t BlockOffset(uint64_t offset) const {
    return static_cast<size_t>((offset >= base ? offset - base : offset) % kBlockSize);
  }

  std::unique_ptr<ImageSource> source;
  Block blocks[kBlockSlots];
  const Block* lastBlock = nullptr;  // the last block read, when it reads whole
  uint64_t base = 0;                 // blocks start here plus multiples of kBlockSize
  int error = 0;
};

}  // namespace d88

#endif  // D88EXTRACT_IMAGE_BLOCK_CACHE_H_
