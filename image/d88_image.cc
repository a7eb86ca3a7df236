#include "image/d88_image.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace d88 {

namespace {

// The largest size code whose nominal sector size, 128 << n, is still a
// positive 32-bit count.
constexpr int32_t kLargestPieceSizeCode = 23;

// Whether any of bytes [begin, end) lie in `ranges`.
bool AnyLost(const std::vector<ByteRange>& ranges, size_t begin, size_t end) {
  for (const ByteRange& range : ranges) {
    if (range.begin < end && begin < range.end) return true;
  }
  return false;
}

}  // namespace

bool D88Image::Open(std::unique_ptr<ImageSource> opened) {
  cache.Reset(std::move(opened));
  trackIndex.Clear();
  ForgetLoss();
  ClearCurrentDisk();
  if (!cache.HasSource()) return false;

  uint64_t offset = 0;
  diskCount = 0;
  indexEnd = IndexEnd{};
  std::vector<ByteRange> lost;
  for (;;) {
    indexEnd.offset = offset;
    uint8_t header[layout::kDiskHeaderSize];
    lost.clear();
    const size_t got = cache.ReadDirectFilling(offset, header, sizeof header, &lost);
    // Only the size field is consulted here: a header that lost other bytes
    // is still a disk, and what it lost is found again when it is selected.
    const size_t sizeEnd = layout::kDiskSizeOffset + 4;
    const bool sizeRead = got >= sizeEnd && !AnyLost(lost, layout::kDiskSizeOffset, sizeEnd);
    if (!lost.empty() && !sizeRead) {
      const int error = cache.TakeError();
      // Unreadable from the first disk's size field on (a directory opens as
      // a file on some hosts): as good as not opened.
      if (diskCount == 0) {
        openError = error;
        cache.Reset(nullptr);
        return false;
      }
      // Where the next disk lies is unknown: the index ends here.
      indexEnd.reason = IndexEnd::kReadError;
      indexEnd.readError = error;
      const std::optional<uint64_t> length =
          cache.Source().EndBefore(std::numeric_limits<uint64_t>::max());
      if (length && *length >= offset) indexEnd.bytesNotRead = *length - offset;
      return true;
    }
    if (got != sizeof header) {
      indexEnd.reason = IndexEnd::kEndOfImage;
      indexEnd.trailingBytes = got;
      if (sizeRead) indexEnd.sizeField = ReadLe32(header + layout::kDiskSizeOffset);
      break;
    }
    // A corrupt size only moves the next header, perhaps past the end. A
    // size smaller than the header itself (0 above all, which would find
    // this header again and again) is no disk: the image ends there.
    const uint32_t size = ReadLe32(header + layout::kDiskSizeOffset);
    if (size < layout::kDiskHeaderSize) {
      indexEnd.reason = IndexEnd::kSizeBelowHeader;
      indexEnd.sizeField = size;
      break;
    }
    // Another disk where the index has room for no more. Its header was
    // read whole, so that a tail or a header cut short after the last disk
    // is told apart from a disk, just as after any other disk.
    if (diskCount == layout::kMaxDisks) {
      indexEnd.reason = IndexEnd::kFull;
      break;
    }
    diskOffsets[diskCount] = offset;
    diskSizes[diskCount] = size;
    offset += size;
    ++diskCount;
  }
  // The bytes the disks' headers lost are lost again, and said, as each disk
  // is read; those of the header that ended the index are said with its end.
  const int error = cache.TakeError();
  if (!lost.empty()) indexEnd.readError = error;
  return true;
}

std::optional<uint64_t> D88Image::BytesAfterIndex() {
  if (indexEnd.reason != IndexEnd::kFull || !cache.HasSource()) return 0;
  // The index read a whole header there, so the image reaches past it; a
  // stream is copied to its end to know how far.
  const std::optional<uint64_t> length =
      cache.Source().EndBefore(std::numeric_limits<uint64_t>::max());
  if (!length || *length < indexEnd.offset) return std::nullopt;
  return *length - indexEnd.offset;
}

void D88Image::ClearCurrentDisk() {
  trackIndex.Clear();
  diskOffset = -1;
  mediaType = -1;
  diskSize = 0;
  records.promisedEnd = 0;
  std::memset(diskName, 0, sizeof diskName);
  std::memset(trackEntryLost, 0, sizeof trackEntryLost);
  headerLoss = HeaderLoss{};
}

bool D88Image::SelectDisk(int32_t index) {
  if (!cache.HasSource()) return false;
  ClearCurrentDisk();
  if (index < 0 || index >= diskCount) return false;
  cache.Forget(diskOffsets[index]);

  uint8_t header[layout::kDiskHeaderSize];
  std::vector<ByteRange> lost;
  // Open read this header; it can only come up short if the file shrank
  // since. Such a disk is treated like a refused index: nothing is current
  // and every read of it fails.
  if (cache.ReadFilling(diskOffsets[index], header, sizeof header, &lost) != sizeof header) {
    return false;
  }

  diskOffset = static_cast<int64_t>(diskOffsets[index]);
  // The size Open read: this read may have lost it.
  diskSize = diskSizes[index];
  records.promisedEnd = diskOffsets[index] + diskSize;
  for (const ByteRange& range : lost) headerLoss.bytes += range.end - range.begin;
  for (int t = 0; t < layout::kTrackCount; ++t) {
    const size_t entry = layout::kTrackTableOffset + 4 * static_cast<size_t>(t);
    if (AnyLost(lost, entry, entry + 4)) {
      trackEntryLost[t] = true;
      headerLoss.tracks.push_back(t);
      trackOffsets[t] = 0;
    } else {
      trackOffsets[t] = ReadLe32(header + entry);
    }
  }
  headerLoss.mediaType = AnyLost(lost, layout::kMediaTypeOffset, layout::kMediaTypeOffset + 1);
  mediaType = headerLoss.mediaType ? -1 : header[layout::kMediaTypeOffset];
  for (size_t i = 0; i < layout::kDiskNameLength; ++i) {
    if (AnyLost(lost, layout::kDiskNameOffset + i, layout::kDiskNameOffset + i + 1)) {
      headerLoss.nameFrom = i;
      break;
    }
    const uint8_t byte = header[layout::kDiskNameOffset + i];
    if (byte == 0) break;
    diskName[i] = static_cast<char>(byte);
  }
  // The bytes between the name and the size field that are not the media
  // type: the name's terminator, reserved bytes and the write-protect flag.
  for (size_t i = layout::kDiskNameOffset + layout::kDiskNameLength; i < layout::kDiskSizeOffset;
       ++i) {
    if (i != layout::kMediaTypeOffset && AnyLost(lost, i, i + 1)) ++headerLoss.unusedBytes;
  }
  return true;
}

uint64_t D88Image::BytesMissingFromDisk() {
  if (!cache.HasSource() || diskOffset < 0) return 0;
  const uint64_t end = static_cast<uint64_t>(diskOffset) + diskSize;
  const std::optional<uint64_t> imageEnd = cache.Source().EndBefore(end);
  return imageEnd ? end - *imageEnd : 0;
}

void D88Image::SetSectorRange(int32_t first, int32_t last) {
  firstSector = first;
  lastSector = last;
}

bool D88Image::TrackStart(int32_t track, uint64_t* start) const {
  if (!cache.HasSource() || track < 0 || track >= layout::kTrackCount) return false;
  const uint32_t offset = trackOffsets[track];
  // An offset equal to the disk size still counts as inside the disk.
  if (offset == 0 || offset > diskSize) return false;
  *start = static_cast<uint64_t>(diskOffset) + offset;
  return true;
}

RecordRead D88Image::ImageRecords::ReadRecord(uint64_t offset, SectorRecord* record) {
  uint8_t bytes[layout::kSectorRecordSize];
  bool lost = false;
  const size_t got = cache.Read(offset, bytes, sizeof bytes, &lost);
  if (got != sizeof bytes) {
    // A read that stops without a read error stops at the image's end: a
    // record the disk still holds there is lost with the rest of the disk.
    return lost || offset + got < promisedEnd ? RecordRead::kLost : RecordRead::kEnd;
  }
  *record = DecodeSectorRecord(bytes, offset);
  return RecordRead::kRead;
}

bool D88Image::Loss::Touches(size_t begin, size_t end) const {
  for (const ByteRange& range : ranges) {
    if (range.begin < end && begin < range.end) return true;
  }
  return false;
}

const TrackIndex& D88Image::IndexOfTracks() {
  if (!trackIndex.Built()) {
    std::optional<uint64_t> starts[layout::kTrackCount];
    for (int32_t t = 0; t < layout::kTrackCount; ++t) {
      uint64_t start;
      if (TrackStart(t, &start)) starts[t] = start;
    }
    trackIndex.Build(starts, records);
  }
  return trackIndex;
}

int32_t D88Image::ReadSector(const SectorAddress& at, uint8_t* dest, int32_t capacity) {
  ForgetLoss();
  bool cut = false;
  const int32_t size = CopySector(at, dest, capacity, 0, &cut);
  if (cut && capacity > 0) {
    AddLoss(0, static_cast<size_t>(capacity));
    loss.cutShort = true;
  }
  return size;
}

int32_t D88Image::CopySector(const SectorAddress& at, uint8_t* dest, int32_t capacity,
                             size_t runOffset, bool* cut) {
  *cut = false;
  uint64_t start;
  if (!TrackStart(at.track, &start)) {
    *cut = at.track >= 0 && at.track < layout::kTrackCount && trackEntryLost[at.track];
    return 0;
  }
  // The index holds only the track's own cylinder and head; another
  // identifier (no read of this program asks for one) is walked for.
  std::optional<SectorData> found;
  if (at.c == (at.track >> 1) && at.h == (at.track & 1)) {
    found = IndexOfTracks().Find(at.track, at.r, at.n);
    if (!found) *cut = trackIndex.Cut(at.track);
  } else {
    found = WalkForSector(records, start, at.c, at.h, at.r, at.n, cut);
  }
  if (!found) return 0;
  const int32_t size = capacity < 0 ? 0 : std::min<int32_t>(found->size, capacity);
  // Data missing at the end of the file leaves `dest` as it was; the count
  // still says what the record promised.
  const size_t got = cache.ReadFilling(found->offset, dest, static_cast<size_t>(size), &sectorLoss);
  if (!sectorLoss.empty()) {
    for (const ByteRange& range : sectorLoss) {
      AddLoss(runOffset + range.begin, runOffset + range.end);
    }
    sectorLoss.clear();
  }
  AddLossAtTheEnd(found->offset, got, static_cast<size_t>(size), runOffset);
  return size;
}

void D88Image::AddLossAtTheEnd(uint64_t offset, size_t got, size_t size, size_t runOffset) {
  // Bytes past the disk's stated end that the image lacks were never the
  // disk's: they are absent, as before.
  const uint64_t end = offset + got;
  if (got >= size || end >= records.promisedEnd) return;
  const size_t promised =
      static_cast<size_t>(std::min<uint64_t>(size - got, records.promisedEnd - end));
  AddLoss(runOffset + got, runOffset + got + promised);
}

int32_t D88Image::ReadSectors(SectorAddress at, uint8_t* dest, int32_t length) {
  // For size codes past 23, 128 << n no longer fits a positive 32-bit count.
  // Such a sector is larger than any request, so the whole request is one
  // piece; since no record holds more than 65,535 bytes, it is read only when
  // it is shorter than the record's data, just as for codes 9 to 23.
  int32_t piece = (at.n >= 0 && at.n <= kLargestPieceSizeCode)
                      ? (int32_t{128} << at.n)
                      : std::numeric_limits<int32_t>::max();
  ForgetLoss();
  int32_t done = 0;
  while (done < length) {
    if (length - done < piece) piece = length - done;
    bool cut = false;
    if (CopySector(at, dest + done, piece, static_cast<size_t>(done), &cut) < piece) {
      if (cut) {
        AddLoss(static_cast<size_t>(done), static_cast<size_t>(length));
        loss.cutShort = true;
      }
      return done;
    }
    done += piece;
    // A sector was found, so track, c and r are all below 256 here: the
    // steps below cannot overflow.
    if (at.r == lastSector) {
      ++at.track;
      at.r = firstSector;
      if (at.h == 0) {
        at.h = 1;
      } else {
        at.h = 0;
        ++at.c;
      }
    } else {
      ++at.r;
    }
  }
  return done;
}

int32_t D88Image::ReadTrackIds(int32_t track, uint8_t* dest, int32_t capacity, bool* cut) {
  if (cut != nullptr) *cut = false;
  uint64_t position;
  if (!TrackStart(track, &position)) {
    if (cut != nullptr) {
      *cut = track >= 0 && track < layout::kTrackCount && trackEntryLost[track];
    }
    return 0;
  }
  int32_t count = 0;
  // The listing's rule is not the search's: a record whose sector count is
  // 0 does not end it (TrackWalk::EndsBefore is not asked), only the
  // capacity, a record that cannot be read, or the record that is the walk's
  // last (TrackWalk::EndsAfter).
  SectorRecord record;
  for (int64_t i = 0; 4 * i + 4 <= capacity; ++i) {
    const RecordRead read = records.ReadRecord(position, &record);
    if (read != RecordRead::kRead) {
      if (cut != nullptr) *cut = read == RecordRead::kLost;
      break;
    }
    const uint8_t id[4] = {record.c, record.h, record.r, record.n};
    std::memcpy(dest + 4 * i, id, sizeof id);
    count += 4;
    if (TrackWalk::EndsAfter(i, record)) break;
    position = record.NextOffset();
  }
  return count;
}

}  // namespace d88
