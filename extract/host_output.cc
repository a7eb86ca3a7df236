#include "extract/host_output.h"

#include <cstdarg>
#include <cstdio>

namespace d88 {

bool HostOutput::EnterDiskDirectory(const char* name) {
  location = ".";
  std::string reason;
  switch (backend->EnterDirectory(name, &reason)) {
    case HostBackend::DirectoryResult::kEntered:
      location = name;
      return true;
    case HostBackend::DirectoryResult::kCannotCreate:
      diagnostics.Failure("%s: cannot create directory: %s; disk skipped", name, reason.c_str());
      break;
    case HostBackend::DirectoryResult::kCannotEnter:
      diagnostics.Failure("%s: cannot enter directory: %s; disk skipped", name, reason.c_str());
      break;
  }
  return false;
}

void HostOutput::UseBaseDirectory() {
  backend->LeaveDirectory();
  location = ".";
}

void HostOutput::NoteAboutFile(const std::string& name, const char* format, ...) {
  char detail[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(detail, sizeof detail, format, arguments);
  va_end(arguments);
  diagnostics.Note("%s/%s: %s", Location(), name.c_str(), detail);
}

bool HostOutput::WriteFile(const char* name, int entryIndex, const uint8_t* data, size_t length) {
  if (name[0] == '\0') {
    diagnostics.Failure("%s: entry %d has an empty name; not written", Location(), entryIndex);
    return false;
  }
  const std::string fileName = backend->FileName(name);
  if (fileName != name) {
    diagnostics.Note("%s: entry %d \"%s\" written as \"%s\"", Location(), entryIndex, name,
                     fileName.c_str());
  }
  std::string reason;
  switch (backend->WriteFile(fileName, data, length, &reason)) {
    case HostBackend::WriteResult::kWritten:
      return true;
    case HostBackend::WriteResult::kIsTheImage:
      reason = "it is the image being read";
      break;
    case HostBackend::WriteResult::kFailed:
      break;
  }
  diagnostics.Failure("%s/%s: cannot write: %s", Location(), fileName.c_str(), reason.c_str());
  return false;
}

}  // namespace d88
