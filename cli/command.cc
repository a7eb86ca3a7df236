#include "cli/command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "cli/command_line.h"
#include "extract/extraction.h"
#include "extract/listing_backend.h"
#include "host/archive_kind.h"
#include "host/archive_reader.h"
#include "host/archive_run.h"
#include "host/file_system_backend.h"
#include "host/folder_identity.h"
#include "host/image_file.h"
#include "host/process.h"
#include "host/terminal.h"

namespace d88 {

namespace {

// "Cannot open the file" in Shift-JIS, as users of these disks read it; a
// terminal shows it as it shows the disks' names.
constexpr char kOpenFailure[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB"
    "\x82\xDC\x82\xB9\x82\xF1";

constexpr char kHelp[] =
    "Usage: d88extract [-d] [-l] [-k] [-C DIR] IMAGE\n"
    "Copies the files off every disk of a D88 floppy-disk image (.d88, .d77).\n"
    "\n"
    "  -d              write every disk into one directory, not into 000, 001, ...\n"
    "  -l, --list      print the report only; write nothing\n"
    "  -k, --keep-old-files\n"
    "                  keep every file already there; write only new ones\n"
    "  -C DIR          write into DIR (made if missing) instead of the current directory\n"
    "  -h, --help      show this help\n"
    "  -V, --version   show the version\n"
    "  --              end of options: an image whose name starts with '-' follows\n"
    "\n"
    "IMAGE - reads the image from standard input; ./- names a file called '-'.\n"
    "The report goes to standard output, messages to standard error.\n"
    "Exit status: 0 all done; 1 could not start; 2 some of the image could not be\n"
    "read or some of the output could not be written (a message says which).\n"
    "See man d88extract.\n";

// Standard error, shown on a terminal as a person reads it. Lines are
// composed of the user's text (paths, arguments) as it is, and the disks'
// Shift-JIS passed through DiskText.
class ErrorStream {
 public:
  ErrorStream() : display(TerminalDisplayFor(stderr)) {}
  void Write(const std::string& text) {
    std::fflush(stdout);
    if (display != nullptr) {
      display->Show(text);
    } else {
      std::fputs(text.c_str(), stderr);
      std::fflush(stderr);
    }
  }
  TextDisplay* Display() { return display.get(); }
  std::string DiskText(const std::string& bytes) { return d88::DiskText(display.get(), bytes); }

 private:
  std::unique_ptr<TextDisplay> display;
};

std::string UsageLine(const std::string& invokedAs) {
  return "Usage: " + invokedAs + " [d88file] [-d]\n";
}

constexpr char kHelpPointer[] = "Try 'd88extract --help' for more information.\n";

// Makes -C's directory where a run writes (a listing writes nothing); false,
// with the message, when files cannot go there.
bool MakeOutputDirectory(const CommandLine& line, ErrorStream& errors) {
  if (!line.outputDirectory || line.list) return true;
  std::string reason;
  if (FileSystemBackend::MakeBaseDirectory(*line.outputDirectory, &reason)) return true;
  errors.Write("d88extract: " + *line.outputDirectory +
               ": cannot write into the output directory: " + reason + "\n");
  return false;
}

// The images inside the archive `file` (of `kind`), each into its own
// folder below the output directory (archive_run.h).
int RunArchive(const CommandLine& line, ImageFile& file, ArchiveKind kind, ErrorStream& errors,
               bool* started) {
  std::string why;
  // A compressed image alone (GAME.d88.gz) is told by its name: a gzip file
  // may as well hold a tar.
  const bool compressed = kind == ArchiveKind::kGzip || kind == ArchiveKind::kBzip2 ||
                          kind == ArchiveKind::kXz || kind == ArchiveKind::kZstd;
  const std::string alone = compressed ? CompressedImageName(line.image) : "";
  std::unique_ptr<ArchiveReader> reader = OpenArchiveReader(
      file, alone.empty() ? ArchiveInput::kArchive : ArchiveInput::kCompressedFile, &why);
  if (reader != nullptr && !alone.empty()) reader = OneMemberNamed(std::move(reader), alone);
  // A compressed file that holds no archive libarchive knows is one
  // compressed image, whatever its name (disk.gz, or GAME.d88.gz piped in):
  // the image takes the name, and the folder, an archive would.
  bool oneImage = false;
  if (reader == nullptr && compressed && alone.empty()) {
    std::string whyNot;
    reader = OpenArchiveReader(file, ArchiveInput::kCompressedFile, &whyNot);
    if (reader != nullptr) {
      reader = OneMemberNamed(std::move(reader), ArchiveFolderName(line.image));
      oneImage = true;
    }
  }
  if (reader == nullptr) {
    // Without libarchive, `why` says what to do instead.
    errors.Write("d88extract: " + line.image + ": " + ArchiveKindWords(kind) + ": " + why + "\n");
    return kStatusCannotStart;
  }
  if (!MakeOutputDirectory(line, errors)) return kStatusCannotStart;
  const std::string archivePath = line.standardInput ? StandardInputPath() : line.image;
  const FileSystemBackend namer;
  const std::unique_ptr<TextDisplay> reportDisplay = TerminalDisplayFor(stdout);
  ArchiveRun run;
  run.shownName = line.image;
  run.folder = alone.empty() && !oneImage ? ArchiveFolderName(line.image) : "";
  run.oneImageKind = oneImage ? ArchiveKindWords(kind) : nullptr;
  run.makeDirs = line.makeDirs;
  run.list = line.list;
  run.folderName = [&namer](const std::string& name) { return namer.FileName(name); };
  const auto folderPath = [&line](const std::vector<std::string>& components, size_t count) {
    std::string path = line.outputDirectory.value_or("");
    for (size_t at = 0; at < count; ++at) {
      if (!path.empty() && path.back() != '/') path += '/';
      path += components[at];
    }
    return path;
  };
  // The folder as messages show it: the output directory and the archive's
  // folder as typed, and the parts made of member names as the report's
  // "==" line shows them.
  TextDisplay* const messageDisplay = errors.Display();
  const auto shownPath = [&line, &run, messageDisplay](const std::vector<std::string>& components,
                                                       size_t count) {
    std::string path = line.outputDirectory.value_or("");
    for (size_t at = 0; at < count; ++at) {
      if (!path.empty() && path.back() != '/') path += '/';
      const bool typed = at == 0 && !run.folder.empty();
      path += typed ? components[at] : MemberNameText(messageDisplay, components[at]);
    }
    return path;
  };
  run.openFolder = [&line, &archivePath, &folderPath, &shownPath](
                       const std::vector<std::string>& components, std::string* shownFolder,
                       std::string* reason) -> std::unique_ptr<HostBackend> {
    std::string path = folderPath(components, 0);
    for (size_t count = 1; count <= components.size(); ++count) {
      path = folderPath(components, count);
      *shownFolder = shownPath(components, count);
      if (!line.list && !FileSystemBackend::MakeBaseDirectory(path, reason)) return nullptr;
    }
    auto files = std::make_unique<FileSystemBackend>(line.list ? "" : path);
    files->NeverReplace(archivePath);
    if (!line.list) return files;
    return std::make_unique<ListingBackend>(
        std::move(files), line.keepOldFiles ? SomethingStandsAt : ListingBackend::StandsAt(), path);
  };
  run.folderIdentity = [&line, &folderPath, &shownPath](
                           const std::vector<std::string>& components, bool make,
                           std::string* identity, std::string* shownFolder, std::string* reason) {
    const std::string path = folderPath(components, components.size());
    *shownFolder = shownPath(components, components.size());
    if (make && !line.list && !FileSystemBackend::MakeBaseDirectory(path, reason)) return false;
    *identity = FolderIdentity(path);
    return true;
  };
  run.configure = [&line](HostOutput& output) { output.SetKeepOldFiles(line.keepOldFiles); };
  run.reportDisplay = reportDisplay.get();
  run.messageDisplay = errors.Display();
  *started = true;
  int status = ExtractArchive(*reader, run);
  if (file.PassedStreamLimit()) {
    errors.Write("d88extract: " + line.image + ": a stream is read up to " +
                 std::to_string(ImageFile::kStreamLimit >> 20) +
                 " MiB only; the rest was not read\n");
    status = std::max(status, kStatusIncomplete);
  }
  return status;
}

// The command; `started` is set once the extraction begins.
int Run(const std::vector<std::string>& arguments, ErrorStream& errors, bool* started) {
  const std::string invokedAs = arguments.empty() ? "d88extract" : arguments[0];
  const CommandLine line = ParseCommandLine(arguments);
  switch (line.action) {
    case CommandLine::Action::kUsage:
      errors.Write(UsageLine(invokedAs));
      errors.Write(kHelpPointer);
      return kStatusCannotStart;
    case CommandLine::Action::kError:
      errors.Write("d88extract: " + line.error + " (see d88extract --help)\n");
      errors.Write(UsageLine(invokedAs));
      return kStatusCannotStart;
    case CommandLine::Action::kHelp:
      std::fputs(kHelp, stdout);
      return kStatusDone;
    case CommandLine::Action::kVersion:
      std::fputs("d88extract " D88_VERSION "\n", stdout);
      return kStatusDone;
    case CommandLine::Action::kExtract:
      break;
  }

  // Where files go is checked before anything is read: a run that could
  // write nothing stops at once, with the directory the user gave.
  bool probeLeft = false;
  if (!line.list) {
    const std::string directory = line.outputDirectory.value_or(".");
    std::string probe;
    std::string probeReason;
    if (const std::string why = WhyCannotWriteInto(directory, &probe, &probeReason); !why.empty()) {
      errors.Write("d88extract: " + directory + ": cannot write into the output directory: " + why +
                   "\n");
      return kStatusCannotStart;
    }
    if (!probe.empty()) {
      // The run goes on, as files can be made there; what it leaves behind
      // is named, as every file of the run's that cannot be removed is.
      errors.Write("d88extract: " + probe +
                   ": made to test the output directory, cannot be removed: " + probeReason + "\n");
      probeLeft = true;
    }
  }

  std::unique_ptr<ImageFile> file =
      line.standardInput ? OpenStandardInputImage() : OpenImageFile(line.image.c_str());
  const int openErrno = errno;
  // An archive is told by its signature, and only where the file does not
  // begin as a D88 image does, whose name may hold any bytes.
  if (file != nullptr) {
    if (const ArchiveKind kind = ArchiveKindOfSource(*file); kind != ArchiveKind::kNone) {
      const int status = RunArchive(line, *file, kind, errors, started);
      return probeLeft ? std::max(status, kStatusIncomplete) : status;
    }
  }
  D88Image image;
  const ImageFile* opened = file.get();
  const bool found = file != nullptr;
  if (!image.Open(std::move(file))) {
    // The line users of these disks know, and one that says which image
    // and why.
    const int reason = found ? image.OpenError() : openErrno;
    errors.Write(errors.DiskText(kOpenFailure) + "\n");
    errors.Write("d88extract: " + line.image + ": " + std::strerror(reason != 0 ? reason : EIO) +
                 "\n");
    return kStatusCannotStart;
  }
  if (const std::string why = WhyNotAnImage(image); !why.empty()) {
    errors.Write("d88extract: " + line.image + ": not a D88 disk image (" + why + ")\n");
    return kStatusCannotStart;
  }
  if (!MakeOutputDirectory(line, errors)) return kStatusCannotStart;
  const std::string base = line.list ? "" : line.outputDirectory.value_or("");
  auto files = std::make_unique<FileSystemBackend>(base);
  // With -d, a disk listing a file of the image's own name would otherwise
  // replace the image while it is being read.
  files->NeverReplace(line.standardInput ? StandardInputPath() : line.image);
  std::unique_ptr<HostBackend> backend = std::move(files);
  if (line.list) {
    // With -k, what an extraction would keep is looked for where it stands.
    backend = std::make_unique<ListingBackend>(
        std::move(backend), line.keepOldFiles ? SomethingStandsAt : ListingBackend::StandsAt(),
        line.outputDirectory.value_or(""));
  }
  const std::unique_ptr<TextDisplay> reportDisplay = TerminalDisplayFor(stdout);
  Extraction extraction(image, std::move(backend), stdout, stderr, reportDisplay.get(),
                        errors.Display());
  HostOutput& output = extraction.Output();
  output.SetListing(line.list);
  output.SetKeepOldFiles(line.keepOldFiles);
  // The directory as typed: the user's text, never decoded as a disk's.
  output.SetShownBaseDirectory(line.outputDirectory.value_or(""));
  *started = true;
  const int status = extraction.ExtractAllDisks(line.makeDirs);
  if (opened->PassedStreamLimit()) {
    errors.Write("d88extract: " + line.image + ": a stream is read up to " +
                 std::to_string(ImageFile::kStreamLimit >> 20) +
                 " MiB only; the rest was not read\n");
    return kStatusIncomplete;
  }
  return probeLeft ? kStatusIncomplete : status;
}

}  // namespace

int RunCommand(const std::vector<std::string>& arguments) {
  ErrorStream errors;
  bool started = false;
  try {
    return Run(arguments, errors, &started);
  } catch (const std::bad_alloc&) {
    // An image can ask for more memory than the host has (an index of
    // millions of records): a message and a status, not an abort.
    errors.Write("d88extract: out of memory\n");
    return started ? kStatusIncomplete : kStatusCannotStart;
  }
}

}  // namespace d88
