// The output of a listing (-l): the names the host would give, and nothing
// written. The report and the messages about names are an extraction's.
#ifndef D88EXTRACT_EXTRACT_LISTING_BACKEND_H_
#define D88EXTRACT_EXTRACT_LISTING_BACKEND_H_

#include <memory>
#include <string>

#include "extract/host_backend.h"

namespace d88 {

class ListingBackend final : public HostBackend {
 public:
  // Names files as `host` does; writes nothing there.
  explicit ListingBackend(std::unique_ptr<HostBackend> host) : host(std::move(host)) {}

  std::string FileName(const std::string& name) const override { return host->FileName(name); }
  std::string NameKey(const std::string& fileName) const override {
    return host->NameKey(fileName);
  }
  DirectoryResult EnterDirectory(const std::string&, std::string*) override {
    return DirectoryResult::kEntered;
  }
  void LeaveDirectory() override {}
  // A listing looks at no output directory: every file would be written.
  WriteResult WriteFile(const std::string&, const uint8_t*, size_t, WriteMode,
                        WriteDetail*) override {
    return WriteResult::kWritten;
  }

 private:
  std::unique_ptr<HostBackend> host;
};

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_LISTING_BACKEND_H_
