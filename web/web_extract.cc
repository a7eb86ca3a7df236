// The browser's host: the same extraction, on an image in memory, handing
// the files to JavaScript as they are written (web/api.js), so that the heap
// holds the image and a batch of files at a time, whatever the output's
// size.
//
// The calls, made by api.js in this order:
//   d88_image_buffer(size)     room for the image; JavaScript copies it there
//   d88_extract(dirs, name, listing)  the run: files go to Module.onFiles
//                              in batches, each disk to Module.onDisk when
//                              done; a listing run (listing != 0) decides
//                              and reports everything an extraction does
//                              and hands over each file without its data
//   d88_report(), d88_messages(), d88_message_spans() and their _size()
//   d88_release()              frees everything
//
// Crossing into JavaScript costs far more per call than per byte: a file
// of a few hundred bytes handed over on its own took longer than reading
// it, and a disk's map in JSON took longer to write and to parse than to
// extract the disk. So files go over a batch at a time, each batch one
// copy, and a disk's sector records as an array of integers.
#include <emscripten.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "extract/extraction.h"
#include "extract/name_policy.h"
#include "image/track_walk.h"

// bytes: the batch's names and data; records: 8 integers per file (see
// FileBatch).
EM_JS(void, d88_files_written,
      (const uint8_t* bytes, size_t size, const int32_t* records, size_t count), {
        Module.onFiles(HEAPU8.slice(bytes, bytes + size),
                       HEAP32.slice(records >> 2, (records >> 2) + count));
      });

// json: the disk without its entries and sector records; entries: 9
// integers per entry (index, first track and sector, last track and
// sector, the length it records, the size written, its name's start and
// length in `names`); sectors: 165 starts, in records, of track 0 to 163
// and of the end, then 5 integers per record (C, H, R, N, data size).
EM_JS(void, d88_disk_done,
      (const char* json, size_t size, const int32_t* entries, size_t entryCount,
       const int32_t* sectors, size_t count, const char* names, size_t namesSize),
      {
        Module.onDisk(new TextDecoder().decode(HEAPU8.subarray(json, json + size)),
                      HEAP32.subarray(entries >> 2, (entries >> 2) + entryCount),
                      HEAP32.slice(sectors >> 2, (sectors >> 2) + count),
                      HEAPU8.slice(names, names + namesSize));
      });

namespace d88 {
namespace {

// Where the run is: the disk, and the entry whose file is written next (-1
// while the fixed areas are written, which come first on every disk).
struct Position {
  int disk = -1;
  int entry = -1;
};

// The files written since the last hand-over: their directories', names'
// and data's bytes one after another, and per file 8 integers:
// where its directory, name and data lie in the bytes (start, length each),
// its disk and its entry. A directory's bytes are there once per batch.
// Without data (a listing run), a file's data start is -1 and its length
// the length it has.
class FileBatch {
 public:
  explicit FileBatch(bool withData) : withData(withData) {}

  // A batch is handed over once it holds this much: large enough that the
  // crossings cost nothing, small enough that the heap stays small.
  static constexpr size_t kBatchBytes = 1 << 20;

  void Add(const std::string& directory, const std::string& name, const uint8_t* data,
           size_t length, int disk, int entry) {
    const size_t carried = withData ? length : 0;
    if (!records.empty() && bytes.size() + carried > kBatchBytes) Flush();
    // The files of a directory share its bytes: the same start tells
    // JavaScript it is the same directory.
    if (records.empty() || directory != lastDirectory) {
      lastDirectory = directory;
      directoryStart = Append(directory.data(), directory.size());
    }
    const int32_t nameStart = Append(name.data(), name.size());
    const int32_t dataStart = withData ? Append(data, length) : -1;
    records.insert(records.end(), {directoryStart, static_cast<int32_t>(directory.size()),
                                   nameStart, static_cast<int32_t>(name.size()), dataStart,
                                   static_cast<int32_t>(length), disk, entry});
  }
  void Flush() {
    if (records.empty()) return;
    d88_files_written(bytes.data(), bytes.size(), records.data(), records.size());
    bytes.clear();
    records.clear();
  }

 private:
  int32_t Append(const void* from, size_t length) {
    const size_t start = bytes.size();
    const auto* first = static_cast<const uint8_t*>(from);
    bytes.insert(bytes.end(), first, first + length);
    return static_cast<int32_t>(start);
  }
  bool withData;
  std::vector<uint8_t> bytes;
  std::vector<int32_t> records;
  std::string lastDirectory;
  int32_t directoryStart = 0;
};

// Output as the Linux build names it, handed to JavaScript with the disk
// and entry each file comes from.
class WebBackend final : public HostBackend {
 public:
  WebBackend(const Position& position, FileBatch& batch) : position(position), batch(batch) {}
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
    batch.Add(directory, fileName, data, length, position.disk, position.entry);
    return WriteResult::kWritten;
  }

 private:
  const Position& position;
  FileBatch& batch;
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

// Each disk as the page's map needs it, handed over when it is done (after
// its files): in JSON its index, name's bytes, media type, where its part
// of the report starts, geometry and fixed areas; its entries and their
// names' bytes; and every track's sector records in the order the search
// walks them.
class DiskMap final : public ExtractionObserver {
 public:
  DiskMap(D88Image& image, const Capture& report, MessageLog& messages, FileBatch& batch)
      : image(image), report(report), messages(messages), batch(batch) {}
  const Position& Where() const { return position; }

  void OnDisk(int index) override {
    position = {index, -1};
    messages.disk = index;
    json = "{\"index\":" + std::to_string(index) +
           ",\"reportStart\":" + std::to_string(report.bytes.size()) + ",\"name\":";
    AppendBytes(image.DiskName(), &json);
    json += ",\"mediaType\":" + std::to_string(image.MediaType());
    entries.clear();
    areas.clear();
    names.clear();
    open = true;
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
    entries.insert(entries.end(),
                   {index, startTrack, startSector, endTrack, endSector, entrySize, size,
                    static_cast<int32_t>(names.size()), static_cast<int32_t>(name.size())});
    names += name;
  }
  void OnSystemArea(const std::string& name, int track, int sector, int32_t length) override {
    areas += areas.empty() ? "" : ",";
    areas += "{\"name\":\"" + name + "\",\"track\":" + std::to_string(track) +
             ",\"sector\":" + std::to_string(sector) + ",\"length\":" + std::to_string(length) +
             "}";
  }
  void OnDiskEnd() override {
    json += ",\"areas\":[" + areas + "]}";
    // 165 starts (tracks 0 to 163, then the end), then the records.
    sectors.assign(layout::kTrackCount + 1, 0);
    for (int t = 0; t < layout::kTrackCount; ++t) {
      sectors[t] = static_cast<int32_t>((sectors.size() - (layout::kTrackCount + 1)) / 5);
      uint64_t start;
      int listed = 0;
      if (image.TrackStart(t, &start)) {
        // A map shows a real track's sectors; a hostile track may hold
        // tens of thousands of records, of which the first few tell enough.
        WalkTrack(image.Records(), start, [&](const SectorRecord& record) {
          sectors.insert(sectors.end(), {record.c, record.h, record.r, record.n, record.dataSize});
          return ++listed < kMostRecordsShown;
        });
      }
    }
    sectors[layout::kTrackCount] =
        static_cast<int32_t>((sectors.size() - (layout::kTrackCount + 1)) / 5);
    batch.Flush();
    d88_disk_done(json.data(), json.size(), entries.data(), entries.size(), sectors.data(),
                  sectors.size(), names.data(), names.size());
    messages.disk = -1;
    open = false;
  }
  // A disk the run left without its end is still shown.
  void Finish() {
    if (open) OnDiskEnd();
  }

 private:
  static constexpr int kMostRecordsShown = 256;
  D88Image& image;
  const Capture& report;
  MessageLog& messages;
  FileBatch& batch;
  Position position;
  std::string json;
  std::vector<int32_t> entries;
  std::string areas;
  std::string names;  // the entries' names, one after another
  std::vector<int32_t> sectors;
  bool open = false;
};

// One run's state, from the image's bytes to its results.
struct Run {
  std::vector<uint8_t> image;
  Capture report;
  MessageLog messages;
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

// A listing run is not the command's -l: its report and messages are the
// extraction's, word for word; only the files' data stay in the module, so
// that a page can show the table before the data are copied out.
EMSCRIPTEN_KEEPALIVE int d88_extract(int diskDirectories, const char* name, int listing) {
  using namespace d88;
  D88Image image;
  // Bytes in memory always read: Open cannot fail.
  image.Open(std::make_unique<MemorySource>(std::move(run->image)));
  if (const std::string why = WhyNotAnImage(image); !why.empty()) {
    run->messages.Show("d88extract: " + std::string(name) + ": not a D88 disk image (" + why +
                       ")\n");
    run->messageSpans = run->messages.Spans();
    return kStatusCannotStart;
  }
  FileBatch batch(listing == 0);
  DiskMap map(image, run->report, run->messages, batch);
  Extraction extraction(image, std::make_unique<WebBackend>(map.Where(), batch), stdout, stderr,
                        &run->report, &run->messages, &map);
  const int status = extraction.ExtractAllDisks(diskDirectories != 0);
  map.Finish();
  batch.Flush();
  run->messageSpans = run->messages.Spans();
  return status;
}

EMSCRIPTEN_KEEPALIVE const char* d88_report() { return d88::run->report.bytes.data(); }
EMSCRIPTEN_KEEPALIVE size_t d88_report_size() { return d88::run->report.bytes.size(); }
EMSCRIPTEN_KEEPALIVE const char* d88_messages() { return d88::run->messages.bytes.data(); }
EMSCRIPTEN_KEEPALIVE size_t d88_messages_size() { return d88::run->messages.bytes.size(); }
EMSCRIPTEN_KEEPALIVE const char* d88_message_spans() { return d88::run->messageSpans.data(); }
EMSCRIPTEN_KEEPALIVE size_t d88_message_spans_size() { return d88::run->messageSpans.size(); }
EMSCRIPTEN_KEEPALIVE void d88_release() { d88::run.reset(); }

}  // extern "C"
