#include "extract/host_output.h"

#include <cstdarg>

namespace d88 {

namespace {

constexpr const char* kProgram = "d88extract";

}  // namespace

HostOutput::HostOutput(std::FILE* errors, const std::string& baseDirectory)
    : HostOutput(errors, std::make_unique<FileSystemBackend>(baseDirectory)) {}

HostOutput::HostOutput(std::FILE* errors, std::unique_ptr<HostBackend> backend)
    : errors(errors), backend(std::move(backend)) {}

bool HostOutput::EnterDiskDirectory(const char* name) {
  location = ".";
  std::string reason;
  switch (backend->EnterDirectory(name, &reason)) {
    case HostBackend::DirectoryResult::kEntered:
      location = name;
      return true;
    case HostBackend::DirectoryResult::kCannotCreate:
      Message("%s: cannot create directory: %s; disk skipped", name, reason.c_str());
      break;
    case HostBackend::DirectoryResult::kCannotEnter:
      Message("%s: cannot enter directory: %s; disk skipped", name, reason.c_str());
      break;
  }
  failed = true;
  return false;
}

void HostOutput::UseBaseDirectory() {
  backend->LeaveDirectory();
  location = ".";
}

void HostOutput::Message(const char* format, ...) {
  // The report waiting on standard output goes first, so that a log taking
  // both streams shows each message after the lines it is about.
  std::fflush(nullptr);
  std::fprintf(errors, "%s: ", kProgram);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(errors, format, arguments);
  va_end(arguments);
  std::fputc('\n', errors);
}

void HostOutput::NoteAboutFile(const std::string& name, const char* format, ...) {
  char detail[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(detail, sizeof detail, format, arguments);
  va_end(arguments);
  Message("%s/%s: %s", Location(), name.c_str(), detail);
}

void HostOutput::CannotWrite(const std::string& name, const std::string& reason) {
  NoteAboutFile(name, "cannot write: %s", reason.c_str());
  failed = true;
}

bool HostOutput::WriteFile(const char* name, int entryIndex, const uint8_t* data, size_t length) {
  if (name[0] == '\0') {
    Message("%s: entry %d has an empty name; not written", Location(), entryIndex);
    failed = true;
    return false;
  }
  const std::string fileName = backend->FileName(name);
  if (fileName != name) {
    Message("%s: entry %d \"%s\" written as \"%s\"", Location(), entryIndex, name,
            fileName.c_str());
  }
  std::string reason;
  switch (backend->WriteFile(fileName, data, length, &reason)) {
    case HostBackend::WriteResult::kWritten:
      return true;
    case HostBackend::WriteResult::kIsTheImage:
      CannotWrite(fileName, "it is the image being read");
      return false;
    case HostBackend::WriteResult::kFailed:
      CannotWrite(fileName, reason);
      return false;
  }
  return false;
}

}  // namespace d88
