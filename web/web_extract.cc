// The browser's host: the same extraction, on an image in memory, handing
// every file to JavaScript as it is written (web/api.js), so that the heap
// holds the image and one file at a time, whatever the output's size.
//
// The calls, made by api.js in this order:
//   d88_image_buffer(size)     room for the image; JavaScript copies it there
//   d88_extract(dirs, name)    the run: files go to Module.onFileWritten
//   d88_report(), d88_messages(), d88_message_spans(), d88_disks() and
//   their _size()
//   d88_release()              frees everything
#include <emscripten.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "extract/extraction.h"
#include "extract/name_policy.h"
#include "image/track_walk.h"

EM_JS(void, d88_file_written,
      (const char* directory, const char* name, size_t nameLength, const uint8_t* data,
       size_t length, int disk, int entry),
      {
        Module.onFileWritten(UTF8ToString(directory), HEAPU8.slice(name, name + nameLength),
                             HEAPU8.slice(data, data + length), disk, entry);
      });

namespace d88 {
namespace {

// Where the run is: the disk, and the entry whose file is written next (-1
// while the fixed areas are written, which come first on every disk).
struct Position {
  int disk = -1;
  int entry = -1;
};

// Output as the Linux build names it, handed to JavaScript with the disk
// and entry each file comes from.
class WebBackend final : public HostBackend {
 public:
  explicit WebBackend(const Position& position) : position(position) {}
  std::string FileName(const std::string& name) const override { return PosixFileName(name); }
  std::string NameKey(const std::string& fileName) const override { return fileName; }
  DirectoryResult EnterDirectory(const std::string& name, std::string*) override {
    directory = name;
    return DirectoryResult::kEntered;
  }
  void LeaveDirectory() override { directory.clear(); }
  WriteResult WriteFile(const std::string& fileName, const uint8_t* data, size_t length,
                        WriteMode mode, WriteDetail*) override {
    // A page starts from nothing, so only a file of this run can stand at
    // the name; a copy that must not replace one keeps it, as natively.
    const bool standing = !written.insert(directory + '/' + fileName).second;
    if (standing && mode == WriteMode::kKeep) return WriteResult::kKept;
    d88_file_written(directory.c_str(), fileName.data(), fileName.size(), data, length,
                     position.disk, position.entry);
    return WriteResult::kWritten;
  }

 private:
  const Position& position;
  std::string directory;
  std::set<std::string> written;  // "DIRECTORY/NAME" of every file handed over
};

// The report's bytes, as a file would get them.
class Capture final : public TextDisplay {
 public:
  bool Show(const std::string& text) override {
    bytes += text;
    return true;
  }
  std::string bytes;
};

// The messages' bytes, as a file would get them, and where each message
// lies in them with the disk being extracted when it was given (-1: none,
// before the first disk or after the last). A name from a disk may hold a
// line end, so the lines alone cannot tell where a message ends; and with
// one folder for all disks a message names no disk, so its place in the run
// tells which disk it belongs beside.
class MessageLog final : public TextDisplay {
 public:
  bool Show(const std::string& text) override {
    spans += spans.empty() ? "[" : ",";
    spans += "[" + std::to_string(bytes.size()) + "," + std::to_string(text.size()) + "," +
             std::to_string(disk) + "]";
    bytes += text;
    return true;
  }
  std::string Spans() const { return spans.empty() ? "[]" : spans + "]"; }
  std::string bytes;
  int disk = -1;

 private:
  std::string spans;
};

void AppendBytes(const std::string& bytes, std::string* json) {
  *json += '[';
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) *json += ',';
    *json += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  *json += ']';
}

// Each disk as the page's map needs it, in JSON: its name's bytes, media
// type, where its part of the report starts, geometry, every track's sector
// records in the order the search walks them, its entries and its fixed
// areas.
class DiskMap final : public ExtractionObserver {
 public:
  DiskMap(D88Image& image, const Capture& report, MessageLog& messages)
      : image(image), report(report), messages(messages) {}
  const Position& Where() const { return position; }

  void OnDisk(int index) override {
    position = {index, -1};
    messages.disk = index;
    json += disks++ == 0 ? "[" : ",";
    json += "{\"index\":" + std::to_string(index) +
            ",\"reportStart\":" + std::to_string(report.bytes.size()) + ",\"name\":";
    AppendBytes(image.DiskName(), &json);
    json += ",\"mediaType\":" + std::to_string(image.MediaType());
    entries.clear();
    areas.clear();
  }
  void OnGeometry(int32_t sizeCode, int32_t sectorsPerTrack, int32_t sectorSize,
                  int32_t trackSize) override {
    json += ",\"geometry\":{\"sizeCode\":" + std::to_string(sizeCode) +
            ",\"sectorsPerTrack\":" + std::to_string(sectorsPerTrack) +
            ",\"sectorSize\":" + std::to_string(sectorSize) +
            ",\"trackSize\":" + std::to_string(trackSize) + "}";
  }
  void OnEntry(int index, const std::string& name, int startTrack, int startSector, int endTrack,
               int endSector, int32_t entrySize, int32_t size) override {
    position.entry = index;
    entries += entries.empty() ? "" : ",";
    entries += "{\"index\":" + std::to_string(index) + ",\"name\":";
    AppendBytes(name, &entries);
    entries += ",\"start\":[" + std::to_string(startTrack) + "," + std::to_string(startSector) +
               "],\"end\":[" + std::to_string(endTrack) + "," + std::to_string(endSector) +
               "],\"entrySize\":" + std::to_string(entrySize) +
               ",\"size\":" + std::to_string(size) + "}";
  }
  void OnSystemArea(const std::string& name, int track, int sector, int32_t length) override {
    areas += areas.empty() ? "" : ",";
    areas += "{\"name\":\"" + name + "\",\"track\":" + std::to_string(track) +
             ",\"sector\":" + std::to_string(sector) + ",\"length\":" + std::to_string(length) +
             "}";
  }
  void OnDiskEnd() override {
    json += ",\"entries\":[" + entries + "],\"areas\":[" + areas + "],\"tracks\":[";
    for (int t = 0; t < layout::kTrackCount; ++t) {
      json += t == 0 ? "[" : ",[";
      uint64_t start;
      int listed = 0;
      if (image.TrackStart(t, &start)) {
        // A map shows a real track's sectors; a hostile track may hold
        // tens of thousands of records, of which the first few tell enough.
        WalkTrack(image.Records(), start, [&](const SectorRecord& record) {
          if (listed != 0) json += ',';
          json += "[" + std::to_string(record.c) + "," + std::to_string(record.h) + "," +
                  std::to_string(record.r) + "," + std::to_string(record.n) + "," +
                  std::to_string(record.dataSize) + "]";
          return ++listed < kMostRecordsShown;
        });
      }
      json += ']';
    }
    json += "]}";
    messages.disk = -1;
  }

  std::string Json() const { return disks == 0 ? "[]" : json + "]"; }

 private:
  static constexpr int kMostRecordsShown = 256;
  D88Image& image;
  const Capture& report;
  MessageLog& messages;
  Position position;
  std::string json;
  std::string entries;
  std::string areas;
  int disks = 0;
};

// One run's state, from the image's bytes to its results.
struct Run {
  std::vector<uint8_t> image;
  Capture report;
  MessageLog messages;
  std::string disks;
  std::string messageSpans;
};
std::unique_ptr<Run> run;

}  // namespace
}  // namespace d88

extern "C" {

EMSCRIPTEN_KEEPALIVE uint8_t* d88_image_buffer(size_t size) {
  d88::run = std::make_unique<d88::Run>();
  d88::run->image.resize(size);
  return d88::run->image.data();
}

EMSCRIPTEN_KEEPALIVE int d88_extract(int diskDirectories, const char* name) {
  using namespace d88;
  D88Image image;
  // Bytes in memory always read: Open cannot fail.
  image.Open(std::make_unique<MemorySource>(std::move(run->image)));
  if (const std::string why = WhyNotAnImage(image); !why.empty()) {
    run->messages.Show("d88extract: " + std::string(name) + ": not a D88 disk image (" + why +
                       ")\n");
    run->messageSpans = run->messages.Spans();
    run->disks = "[]";
    return kStatusCannotStart;
  }
  DiskMap map(image, run->report, run->messages);
  Extraction extraction(image, std::make_unique<WebBackend>(map.Where()), stdout, stderr,
                        &run->report, &run->messages, &map);
  const int status = extraction.ExtractAllDisks(diskDirectories != 0);
  run->disks = map.Json();
  run->messageSpans = run->messages.Spans();
  return status;
}

EMSCRIPTEN_KEEPALIVE const char* d88_report() { return d88::run->report.bytes.data(); }
EMSCRIPTEN_KEEPALIVE size_t d88_report_size() { return d88::run->report.bytes.size(); }
EMSCRIPTEN_KEEPALIVE const char* d88_messages() { return d88::run->messages.bytes.data(); }
EMSCRIPTEN_KEEPALIVE size_t d88_messages_size() { return d88::run->messages.bytes.size(); }
EMSCRIPTEN_KEEPALIVE const char* d88_message_spans() { return d88::run->messageSpans.data(); }
EMSCRIPTEN_KEEPALIVE size_t d88_message_spans_size() { return d88::run->messageSpans.size(); }
EMSCRIPTEN_KEEPALIVE const char* d88_disks() { return d88::run->disks.data(); }
EMSCRIPTEN_KEEPALIVE size_t d88_disks_size() { return d88::run->disks.size(); }
EMSCRIPTEN_KEEPALIVE void d88_release() { d88::run.reset(); }

}  // extern "C"
