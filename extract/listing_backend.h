// The output of a listing (-l): the names the host would give, and nothing
// written. The report and the messages about names are an extraction's.
#ifndef D88EXTRACT_EXTRACT_LISTING_BACKEND_H_
#define D88EXTRACT_EXTRACT_LISTING_BACKEND_H_

#include <functional>
#include <memory>
#include <string>

#include "extract/host_backend.h"

namespace d88 {

class ListingBackend final : public HostBackend {
 public:
  // Whether something stands at the file `fileName` (as FileName gives it)
  // in `directory` (the base directory and a disk directory, each followed
  // by '/'; empty for the current directory), asked of the host.
  using StandsAt = std::function<bool(const std::string& directory, const std::string& fileName)>;

  // Names files as `host` does; writes nothing there. With `standsAt`, a
  // file that would be kept (WriteMode::kKeep, as -k asks) is looked for
  // below `baseDirectory` (empty: the current directory); without it, a
  // listing looks at no output directory and every file would be written.
  explicit ListingBackend(std::unique_ptr<HostBackend> host, StandsAt standsAt = nullptr,
                          std::string baseDirectory = "")
      : host(std::move(host)), standsAt(std::move(standsAt)), base(std::move(baseDirectory)) {
    if (!base.empty() && base.back() != '/') base += '/';
  }

  std::string FileName(const std::string& name) const override { return host->FileName(name); }
  std::string NameKey(const std::string& fileName) const override {
    return host->NameKey(fileName);
  }
  DirectoryResult EnterDirectory(const std::string& name, std::string*) override {
    directory = name + "/";
    return DirectoryResult::kEntered;
  }
  void LeaveDirectory() override { directory.clear(); }
  WriteResult WriteFile(const std::string& fileName, const uint8_t*, size_t, WriteMode mode,
                        WriteDetail*) override {
    if (mode == WriteMode::kKeep && standsAt && standsAt(base + directory, fileName)) {
      return WriteResult::kKept;
    }
    return WriteResult::kWritten;
  }

 private:
  std::unique_ptr<HostBackend> host;
  StandsAt standsAt;
  std::string base;
  std::string directory;  // "000/" once a disk directory is entered
};

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_LISTING_BACKEND_H_
