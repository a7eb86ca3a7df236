// The one path by which the reader's bytes leave the image source.
//
// Walking a track reads 16-byte records a few bytes apart, and asking the
// host for each would cost a system call apiece; so the image is read in
// aligned 64 KiB blocks, and up to 2 MiB of the current disk is kept.
//
// A failing disk fails a large read as a whole, or returns the bytes before
// its bad spot and fails after them. So when a block cannot be read whole,
// the rest of it is read again in pieces of 512 bytes, and only the pieces
// (or the tails of pieces) that still fail are lost: every readable byte is
// kept. The cache keeps the first read error that cost bytes a caller
// wanted, for the run to report.
#ifndef D88EXTRACT_IMAGE_BLOCK_CACHE_H_
#define D88EXTRACT_IMAGE_BLOCK_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/image_source.h"

namespace d88 {

class BlockCache {
 public:
  // Reads from `source` from now on, holding nothing yet (null: no source).
  void Reset(std::unique_ptr<ImageSource> source);
  bool HasSource() const { return source != nullptr; }
  ImageSource& Source() { return *source; }

  // Copies up to `count` bytes from absolute `offset` through the blocks and
  // returns how many could be read: fewer at the end of the image or at the
  // first byte that cannot be read.
  size_t Read(uint64_t offset, uint8_t* dest, size_t count);
  // The same, except that bytes that cannot be read become zeros and the
  // read goes on after them; their number is added to `unreadable`. Only
  // the end of the image ends it early.
  size_t ReadFilling(uint64_t offset, uint8_t* dest, size_t count, uint64_t* unreadable);
  // Reads past the blocks: for the disk headers, read while the disks are
  // counted, which lie a disk apart and would each take a block.
  size_t ReadDirect(uint64_t offset, uint8_t* dest, size_t count);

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
    // Ranges [first, second) within the block that could not be read, in
    // order, and the host's error number for them.
    std::vector<std::pair<size_t, size_t>> unreadable;
    int error = 0;

    // Where the first unreadable byte at or after `at` lies (`length` when
    // none), and where the range holding it ends.
    std::pair<size_t, size_t> UnreadableFrom(size_t at) const;
  };

  // Makes `block` hold the aligned block around `offset`; false when the
  // image has nothing there.
  bool LoadBlockAround(Block& block, uint64_t offset);
  // The shared loop of Read and ReadFilling.
  size_t ReadThroughBlocks(uint64_t offset, uint8_t* dest, size_t count, uint64_t* unreadable);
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
