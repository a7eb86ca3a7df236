#include "failing_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "extract/extraction.h"
#include "extract/memory_backend.h"

namespace d88test {

size_t FailingRangesSource::ReadAt(uint64_t offset, uint8_t* dest, size_t count) {
  if (offset >= size) return 0;  // the end of the image, not an error
  const uint64_t end = offset + std::min<uint64_t>(count, size - offset);
  // The first unreadable byte the read would reach, if any.
  uint64_t firstBad = end;
  for (const ByteRange& range : unreadable) {
    const uint64_t rangeEnd = range.offset + std::min(range.length, UINT64_MAX - range.offset);
    if (range.offset < end && rangeEnd > offset) {
      firstBad = std::min(firstBad, std::max(range.offset, offset));
    }
  }
  size_t take = static_cast<size_t>(firstBad - offset);
  if (firstBad < end) {
    if (failedReads != nullptr) ++*failedReads;
    NoteError(EIO);
    if (shape == FailureShape::kWhole) take = 0;
  }
  if (take != 0) std::memcpy(dest, data + offset, take);
  return take;
}

namespace {

// Everything written to `stream` since it was rewound, which it then is
// again. The streams are kept for all runs: a run costs no file creation.
std::string TakeWritten(std::FILE* stream) {
  std::fflush(stream);
  const long written = std::ftell(stream);
  std::string text(written > 0 ? static_cast<size_t>(written) : 0, '\0');
  std::rewind(stream);
  if (!text.empty() && std::fread(&text[0], 1, text.size(), stream) != text.size()) std::abort();
  std::rewind(stream);
  return text;
}

std::FILE* ScratchStream() {
  std::FILE* stream = std::tmpfile();
  if (stream == nullptr) std::abort();
  return stream;
}

// Puts the files and directories of `run` into `backend`, through the calls
// an extraction makes.
void Seed(d88::MemoryBackend& backend, const MemoryRun& run) {
  std::string reason;
  for (const std::string& directory : run.directories) {
    backend.EnterDirectory(directory, &reason);
  }
  for (const auto& [path, bytes] : run.files) {
    const size_t slash = path.find('/');
    if (slash == std::string::npos) {
      backend.LeaveDirectory();
    } else {
      backend.EnterDirectory(path.substr(0, slash), &reason);
    }
    backend.WriteFile(slash == std::string::npos ? path : path.substr(slash + 1), bytes.data(),
                      bytes.size(), &reason);
  }
  backend.LeaveDirectory();
}

}  // namespace

MemoryRun ExtractInMemory(const uint8_t* data, size_t size,
                          const std::vector<ByteRange>& unreadable, FailureShape shape,
                          bool makeDirs, const MemoryRun* over) {
  static std::FILE* const reportStream = ScratchStream();
  static std::FILE* const messageStream = ScratchStream();
  std::rewind(reportStream);
  std::rewind(messageStream);

  MemoryRun run;
  auto source =
      std::make_unique<FailingRangesSource>(data, size, unreadable, shape, &run.failedReads);
  auto memory = std::make_unique<d88::MemoryBackend>();
  const d88::MemoryBackend& backend = *memory;
  if (over != nullptr) Seed(*memory, *over);

  d88::D88Image image;
  if (image.Open(std::move(source))) {
    d88::Extraction extraction(image, std::move(memory), reportStream, messageStream);
    run.status = extraction.ExtractAllDisks(makeDirs);
    run.files = backend.Files();
    run.directories = backend.Directories();
    run.replaced = backend.Replaced();
  } else {
    run.status = d88::kStatusCannotStart;
    if (over != nullptr) {
      run.files = over->files;
      run.directories = over->directories;
    }
  }
  run.report = TakeWritten(reportStream);
  run.messages = TakeWritten(messageStream);
  return run;
}

namespace {

// Whether `message` quotes `name` as a directory entry's, `entry N "NAME"`.
bool QuotesAsEntry(const std::string& message, const std::string& name) {
  const std::string quoted = "\"" + name + "\"";
  for (size_t at = message.find(quoted); at != std::string::npos;
       at = message.find(quoted, at + 1)) {
    // Back over " N" to "entry".
    size_t digits = at;
    if (digits == 0 || message[--digits] != ' ') continue;
    const size_t end = digits;
    while (digits > 0 && message[digits - 1] >= '0' && message[digits - 1] <= '9') --digits;
    if (digits == end || digits < 6) continue;
    if (message.compare(digits - 6, 6, "entry ") == 0) return true;
  }
  return false;
}

}  // namespace

bool MessagesName(const std::string& messages, const std::string& path) {
  const size_t slash = path.find('/');
  const std::string location = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string aboutFile = "d88extract: " + location + "/" + name + ": ";
  const std::string aboutLocation = "d88extract: " + location + ": ";
  const std::string writtenAs = "written as \"" + name + "\"";
  // Messages are split where the next one starts, not at every line end: a
  // disk's names may hold line ends of their own (but are too short to hold
  // the start of a message).
  const std::string nextMessage = "\nd88extract: ";
  for (size_t start = 0; start < messages.size();) {
    size_t end = messages.find(nextMessage, start);
    end = end == std::string::npos ? messages.size() : end + 1;
    const std::string message = messages.substr(start, end - start);
    if (message.compare(0, aboutFile.size(), aboutFile) == 0) return true;
    if (message.compare(0, aboutLocation.size(), aboutLocation) == 0 &&
        (message.find(writtenAs) != std::string::npos || QuotesAsEntry(message, name))) {
      return true;
    }
    start = end;
  }
  return false;
}

}  // namespace d88test
