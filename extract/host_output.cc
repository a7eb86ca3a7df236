#include "extract/host_output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

namespace d88 {

namespace {

// Far more than one directory can need: 64 disks of 320 entries.
constexpr int kMaxSuffix = 100000;

std::string Format(const char* format, va_list arguments) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  return text;
}

// `name` below `directory`, with one slash between them.
std::string Below(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

}  // namespace

std::string HostOutput::Location() const {
  if (location == ".") return shownBase.empty() ? "." : shownBase;
  return Below(shownBase, location);
}

std::string HostOutput::ShownPath(const std::string& name) const { return Below(shownBase, name); }

std::string HostOutput::ShownDisk(int index) const {
  char number[16];
  std::snprintf(number, sizeof number, "%03d", index);
  if (shownBase.empty()) return number;
  return diskDirectories ? Below(shownBase, number) : shownBase + ": " + number;
}

bool HostOutput::EnterDiskDirectory(const char* name) {
  location = ".";
  std::string reason;
  switch (backend->EnterDirectory(name, &reason)) {
    case HostBackend::DirectoryResult::kEntered:
      location = name;
      return true;
    case HostBackend::DirectoryResult::kCannotCreate:
      diagnostics.Failure("%s: cannot create directory: %s; disk skipped", ShownPath(name).c_str(),
                          reason.c_str());
      break;
    case HostBackend::DirectoryResult::kCannotEnter:
      diagnostics.Failure("%s: cannot enter directory: %s; disk skipped", ShownPath(name).c_str(),
                          reason.c_str());
      break;
  }
  return false;
}

void HostOutput::UseBaseDirectory() {
  backend->LeaveDirectory();
  location = ".";
}

void HostOutput::NoteAboutFile(const std::string& fileName, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string detail = Format(format, arguments);
  va_end(arguments);
  diagnostics.Note("%s: %s", Below(Location(), diagnostics.DiskText(fileName)).c_str(),
                   detail.c_str());
}

void HostOutput::FailureAboutFile(const std::string& fileName, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string detail = Format(format, arguments);
  va_end(arguments);
  diagnostics.Failure("%s: %s", Below(Location(), diagnostics.DiskText(fileName)).c_str(),
                      detail.c_str());
}

std::string HostOutput::Whose(const Writer& writer) const {
  if (writer.entry < 0) return "a fixed area's";
  const std::string entry = "entry " + std::to_string(writer.entry);
  if (writer.disk == disk) return entry + "'s";
  char diskName[16];
  std::snprintf(diskName, sizeof diskName, "%03d", writer.disk);
  return "disk " + std::string(diskName) + "'s " + entry;
}

std::string HostOutput::Who(const Writer& writer, bool withDisk) const {
  const std::string what =
      writer.entry < 0 ? "fixed area" : "entry " + std::to_string(writer.entry);
  if (!withDisk && writer.disk == disk) return writer.entry < 0 ? "the " + what : what;
  char diskName[16];
  std::snprintf(diskName, sizeof diskName, "%03d", writer.disk);
  return "disk " + std::string(diskName) + "'s " + what;
}

std::optional<std::string> HostOutput::WriteFile(const char* name, int entryIndex,
                                                 const uint8_t* data, size_t length,
                                                 uint64_t lostBytes) {
  if (name[0] == '\0') {
    diagnostics.Failure("%s: entry %d has an empty name; not written", Location().c_str(),
                        entryIndex);
    return std::nullopt;
  }
  const std::string safeName = backend->FileName(name);
  std::map<std::string, Writer>& here = written[location];
  std::string fileName = safeName;
  std::string key = backend->NameKey(fileName);
  std::string taken;               // why the name first chosen was not used
  std::optional<Writer> replaced;  // this run's file that the new one takes the place of
  HostBackend::WriteDetail detail;
  std::string& reason = detail.reason;
  HostBackend::WriteResult result;
  for (int suffix = 2;; ++suffix) {
    if (suffix > kMaxSuffix) {
      result = HostBackend::WriteResult::kFailed;
      reason = "no free name";
      break;
    }
    const auto writer = here.find(key);
    if (writer != here.end() && writer->second.name != name) {
      if (taken.empty()) {
        taken = " (\"" + diagnostics.DiskText(fileName) + "\" is " + Whose(writer->second) + ")";
      }
    } else {
      replaced.reset();
      if (writer != here.end()) replaced = writer->second;
      // A copy some of whose bytes are zeros in place of what could not be
      // read never takes the place of a file already there, which may be
      // whole; with -k, only a file this run wrote gives way.
      const bool keep = lostBytes > 0 || (keepOldFiles && !replaced);
      detail = HostBackend::WriteDetail();
      result = backend->WriteFile(
          fileName, data, length,
          keep ? HostBackend::WriteMode::kKeep : HostBackend::WriteMode::kReplace, &detail);
      if (result != HostBackend::WriteResult::kNameTaken) break;
      // The host took the name for one this run wrote under another name
      // (a file system that ignores case, say), or for a second name of a
      // file (a Windows 8.3 alias).
      const auto met = here.find(backend->NameKey(detail.metName));
      if (taken.empty()) {
        // Quoted as the file met is named, where the host told which.
        const bool known = !detail.metName.empty() && met != here.end();
        taken = " (\"" + diagnostics.DiskText(known ? detail.metName : fileName) + "\" is " +
                (known ? Whose(met->second) : "another file's second name") + ")";
      }
    }
    fileName = safeName + "~" + std::to_string(suffix);
    key = backend->NameKey(fileName);
  }
  if (fileName != name) {
    const std::string what = entryIndex < 0 ? "area" : "entry " + std::to_string(entryIndex);
    diagnostics.Note("%s: %s \"%s\" %s as \"%s\"%s", Location().c_str(), what.c_str(),
                     diagnostics.DiskText(name).c_str(), listing ? "would be written" : "written",
                     diagnostics.DiskText(fileName).c_str(), taken.c_str());
  }
  switch (result) {
    case HostBackend::WriteResult::kWritten: {
      const Writer writer{name, disk, entryIndex};
      // The same disk's same entry again is its own file written again.
      if (replaced && (replaced->disk != disk || replaced->entry != entryIndex)) {
        // The same name on the disk, so the same file: the later one wins,
        // as it always has with -d, but not without a word.
        const bool otherDisk = replaced->disk != disk;
        NoteAboutFile(fileName, "%s %s %s", Who(writer, otherDisk).c_str(),
                      listing ? "would replace" : "replaces", Who(*replaced, otherDisk).c_str());
      }
      if (listing && entryIndex < 0) {
        NoteAboutFile(fileName, "the disk's fixed system area would be written (%llu bytes)",
                      static_cast<unsigned long long>(length));
      }
      here[key] = writer;
      return fileName;
    }
    case HostBackend::WriteResult::kKept:
      if (lostBytes > 0) {
        FailureAboutFile(fileName, "%llu %s could not be read; the file already there %s",
                         static_cast<unsigned long long>(lostBytes),
                         lostBytes == 1 ? "byte" : "bytes", listing ? "would be kept" : "was kept");
      } else {
        NoteAboutFile(fileName, "the file already there %s",
                      listing ? "would be kept" : "was kept");
      }
      return std::nullopt;
    case HostBackend::WriteResult::kIsTheImage:
      reason = "it is the image being read";
      break;
    case HostBackend::WriteResult::kNameTaken:
    case HostBackend::WriteResult::kFailed:
      break;
  }
  FailureAboutFile(fileName, "cannot write: %s", reason.c_str());
  if (!detail.leftover.empty()) {
    // Nothing else will name it: a file of this run's that stays behind.
    if (detail.leftover == fileName) {
      FailureAboutFile(fileName, "cut short, and cannot be removed: %s",
                       detail.leftoverReason.c_str());
    } else {
      FailureAboutFile(detail.leftover, "unfinished copy of \"%s\", cannot be removed: %s",
                       diagnostics.DiskText(fileName).c_str(), detail.leftoverReason.c_str());
    }
  }
  return std::nullopt;
}

}  // namespace d88
