// What an extraction found, as it goes, for a caller that shows more than
// the report: the browser's page draws each disk's map of sectors from it.
#ifndef D88EXTRACT_EXTRACT_EXTRACTION_OBSERVER_H_
#define D88EXTRACT_EXTRACT_EXTRACTION_OBSERVER_H_

#include <cstdint>
#include <string>

namespace d88 {

class ExtractionObserver {
 public:
  virtual ~ExtractionObserver() = default;
  // Disk `index` is current (its name and media type are the image's).
  virtual void OnDisk(int index) = 0;
  // The geometry line's values.
  virtual void OnGeometry(int32_t sizeCode, int32_t sectorsPerTrack, int32_t sectorSize,
                          int32_t trackSize) = 0;
  // A listed entry: its index, name bytes, first and last track and sector,
  // the length it records and the size written.
  virtual void OnEntry(int index, const std::string& name, int startTrack, int startSector,
                       int endTrack, int endSector, int32_t entrySize, int32_t size) = 0;
  // A fixed area that was saved, by its name, first sector and length.
  virtual void OnSystemArea(const std::string& name, int track, int sector, int32_t length) = 0;
  // The disk is done.
  virtual void OnDiskEnd() = 0;
};

// Observes nothing: the command line's choice.
class NoObserver final : public ExtractionObserver {
 public:
  void OnDisk(int) override {}
  void OnGeometry(int32_t, int32_t, int32_t, int32_t) override {}
  void OnEntry(int, const std::string&, int, int, int, int, int32_t, int32_t) override {}
  void OnSystemArea(const std::string&, int, int, int32_t) override {}
  void OnDiskEnd() override {}
};

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_EXTRACTION_OBSERVER_H_
