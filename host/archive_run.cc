#include "host/archive_run.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "extract/diagnostics.h"
#include "extract/extraction.h"
#include "extract/report_stream.h"
#include "image/d88_image.h"

namespace d88 {

namespace {

std::string AsciiLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// How long the longest of `suffixes` that `lowerName` ends in is, or 0.
size_t SuffixLength(const std::string& lowerName, std::initializer_list<const char*> suffixes,
                    bool wholeName = false) {
  size_t longest = 0;
  for (const char* suffix : suffixes) {
    const std::string end(suffix);
    // An archive's name that is all suffix (".zip") keeps it as its
    // folder's name; a member named ".d88" is an image all the same.
    if ((wholeName || lowerName.size() > end.size()) && EndsWith(lowerName, end)) {
      longest = std::max(longest, end.size());
    }
  }
  return longest;
}

struct MemberKind {
  enum { kImage, kCompressedImage, kArchive, kOther } what = kOther;
  size_t suffix = 0;  // the bytes of the name's extension
};

MemberKind KindOfName(const std::string& path) {
  const std::string lower = AsciiLower(path);
  if (const size_t image = SuffixLength(lower, {".d88", ".d77"}, true)) {
    return {MemberKind::kImage, image};
  }
  if (const size_t compressed = SuffixLength(lower,
                                             {".d88.gz", ".d88.bz2", ".d88.xz", ".d88.zst",
                                              ".d77.gz", ".d77.bz2", ".d77.xz", ".d77.zst"},
                                             true)) {
    return {MemberKind::kCompressedImage, compressed};
  }
  if (const size_t archive = SuffixLength(
          lower, {".zip", ".lzh", ".lha", ".7z", ".rar", ".cab", ".tar", ".tgz", ".tbz", ".tbz2",
                  ".txz", ".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst"})) {
    return {MemberKind::kArchive, archive};
  }
  return {};
}

// Whether a member's name is UTF-8: valid UTF-8 that holds a byte past
// ASCII. Shift-JIS text of any length is almost never valid UTF-8 (its lead
// bytes 0x81-0x9F are UTF-8 continuation bytes), and ASCII reads the same
// either way.
bool IsUtf8Name(const std::string& name) {
  bool beyondAscii = false;
  for (size_t at = 0; at < name.size();) {
    char32_t character;
    const size_t length = DecodeUtf8(name, at, &character);
    if (length == 0) return false;
    beyondAscii = beyondAscii || length > 1;
    at += length;
  }
  return beyondAscii;
}

// A Shift-JIS lead byte: the first of a double-byte character, whose second
// byte may be 0x5C, the byte of '\'.
bool IsShiftJisLead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// A path for a message, whatever its length: a path of thousands of levels
// is shown by its start and its last component.
std::string ShortPath(const std::string& path) {
  constexpr size_t kShown = 160;
  if (path.size() <= kShown) return path;
  const size_t last = path.rfind('/');
  const std::string tail = last == std::string::npos ? "" : path.substr(last);
  size_t cut = path.rfind('/', kShown / 2);
  if (cut == std::string::npos || cut == 0) cut = kShown / 2;
  return path.substr(0, cut) + "/..." + (tail.size() <= kShown ? tail : "");
}

class ArchiveWalk {
 public:
  explicit ArchiveWalk(const ArchiveRun& run)
      : run(run),
        report(run.reportStream, run.reportDisplay),
        diagnostics(run.messageStream, run.messageDisplay) {}

  int Run(ArchiveReader& reader) {
    Walk(reader, "", {}, 0);
    if (const int error = report.Finish()) {
      diagnostics.Failure("cannot write the report: %s", std::strerror(error));
      worst = std::max(worst, kStatusIncomplete);
    }
    if (images == 0 && worst == kStatusDone) {
      diagnostics.Failure("%s: no D88 image in this archive", run.shownName.c_str());
      return kStatusCannotStart;
    }
    return worst;
  }

 private:
  // A member's name in the report and messages: the archive's own members
  // as they are; those of an archive inside it after that archive's name.
  std::string Shown(const std::string& path) const {
    return MemberNameText(run.messageDisplay, ShortPath(path));
  }

  void Fail(const char* format, const std::string& member, const std::string& detail = "") {
    diagnostics.Failure(format, run.shownName.c_str(), Shown(member).c_str(), detail.c_str());
    worst = std::max(worst, kStatusIncomplete);
  }

  // Walks the members of `reader`: the archive's own (depth 0), or those of
  // an archive inside it, whose path is `outerPath` and whose folder
  // components are `outerFolder`.
  void Walk(ArchiveReader& reader, const std::string& outerPath,
            const std::vector<std::string>& outerFolder, int depth) {
    while (!stopped) {
      ArchiveMember member;
      std::string why;
      const ArchiveReader::Step step = reader.Next(&member, &why);
      if (step == ArchiveReader::Step::kEnd) return;
      if (step == ArchiveReader::Step::kDamaged) {
        const std::string where = outerPath.empty() ? "" : Shown(outerPath) + ": ";
        diagnostics.Failure("%s: %sthe archive is damaged (%s); what came before was read",
                            run.shownName.c_str(), where.c_str(), why.c_str());
        worst = std::max(worst, kStatusIncomplete);
        return;
      }
      const std::string path = outerPath.empty() ? member.path : outerPath + ": " + member.path;
      if (member.kind == ArchiveMember::Kind::kDirectory) continue;
      const MemberKind kind =
          run.oneImageKind != nullptr ? MemberKind{MemberKind::kImage, 0} : KindOfName(member.path);
      if (member.kind != ArchiveMember::Kind::kFile) {
        // A link is never followed nor made; one named as an image is named.
        if (run.list) {
          ListSkipped(path, "a link or special file");
        } else if (kind.what != MemberKind::kOther) {
          diagnostics.Note("%s: %s: a link or special file, not read", run.shownName.c_str(),
                           Shown(path).c_str());
        }
        continue;
      }
      if (!member.path.empty() && (member.path[0] == '/' || member.path[0] == '\\') &&
          kind.what != MemberKind::kOther) {
        diagnostics.Note("%s: %s: an absolute path, taken below the archive's folder",
                         run.shownName.c_str(), Shown(path).c_str());
      }
      std::vector<std::string> folder = outerFolder;
      const std::string stem = member.path.substr(0, member.path.size() - kind.suffix);
      std::vector<std::string> components = MemberPathComponents(stem);
      // A member named by its extension alone (".d88", "x/..d88", whose
      // name is "."): a folder of its own still, "_", not the one that holds
      // it and the images beside it. Its name is empty when one letter more
      // would be a name of its own.
      if (MemberPathComponents(stem + "x").size() > components.size()) components.emplace_back("_");
      for (std::string& component : components) folder.push_back(std::move(component));
      switch (kind.what) {
        case MemberKind::kImage:
        case MemberKind::kCompressedImage:
          ++images;
          ExtractImage(reader, path, folder, kind.what == MemberKind::kCompressedImage);
          break;
        case MemberKind::kArchive:
          if (depth == 0) {
            ReadInnerArchive(reader, path, folder);
          } else if (run.list) {
            ListSkipped(path, "an archive inside an archive inside the archive");
          }
          break;
        case MemberKind::kOther:
          if (run.list) ListSkipped(path, "not a D88 image");
          break;
      }
    }
  }

  // "== ARCHIVE: MEMBER" and what follows, whole: the member's path may be
  // longer than a line Print takes at once.
  void PrintHeading(const std::string& path, const std::string& after) {
    const std::string line =
        "== " + run.shownName + ": " + MemberNameText(run.reportDisplay, path) + after + "\n";
    constexpr size_t kPiece = 256;
    for (size_t at = 0; at < line.size(); at += kPiece) {
      const size_t length = std::min(kPiece, line.size() - at);
      report.Print("%.*s", static_cast<int>(length), line.data() + at);
    }
  }

  void ListSkipped(const std::string& path, const char* why) {
    PrintHeading(path, std::string(" (skipped: ") + why + ")");
  }

  // Reads the current member whole into `bytes`; false, with a message,
  // when it cannot be.
  bool ReadWhole(ArchiveReader& reader, const std::string& path, std::vector<uint8_t>* bytes) {
    const uint64_t left = kArchiveTotalLimit - totalRead;
    const uint64_t limit = std::min(kArchiveMemberLimit, left);
    std::string why;
    const ArchiveReader::Read read = reader.ReadMember(
        [bytes](const uint8_t* data, size_t length) {
          bytes->insert(bytes->end(), data, data + length);
          return true;
        },
        limit, &why);
    totalRead += bytes->size();
    if (read == ArchiveReader::Read::kRead) return true;
    bytes->clear();
    if (read == ArchiveReader::Read::kTooLarge && limit == kArchiveMemberLimit) {
      Fail("%s: %s: holds more than 256 MiB, more than any image; not read%s", path);
    } else if (read == ArchiveReader::Read::kTooLarge) {
      Fail(
          "%s: %s: the archive's members hold more than 4 GiB in all; not read, nor any "
          "member after it%s",
          path);
      stopped = true;
    } else {
      Fail("%s: %s: cannot be read whole (%s); nothing of it is written", path, why);
    }
    return false;
  }

  void ExtractImage(ArchiveReader& reader, const std::string& path,
                    const std::vector<std::string>& folder, bool compressed) {
    // A compressed file taken for one image is named once it is one.
    if (run.oneImageKind == nullptr) PrintHeading(path, "");
    std::vector<uint8_t> bytes;
    if (!ReadWhole(reader, path, &bytes)) return;
    if (compressed) {
      MemorySource packed(std::move(bytes));
      std::string why;
      std::unique_ptr<ArchiveReader> unpacker =
          OpenArchiveReader(packed, ArchiveInput::kCompressedFile, &why);
      ArchiveMember member;
      if (unpacker == nullptr || unpacker->Next(&member, &why) != ArchiveReader::Step::kMember) {
        Fail("%s: %s: not a compressed file (%s); not read", path, why);
        return;
      }
      bytes.clear();
      if (!ReadWhole(*unpacker, path, &bytes)) return;
    }
    if (folder.size() > kArchiveMaxFolderDepth) {
      Fail("%s: %s: the path is %s folders deep, more than 32; not written", path,
           std::to_string(folder.size()));
      return;
    }
    D88Image image;
    image.Open(std::make_unique<MemorySource>(std::move(bytes)));
    if (const std::string why = WhyNotAnImage(image); !why.empty()) {
      if (run.oneImageKind != nullptr) {
        diagnostics.Failure(
            "%s: %s that holds neither an archive nor a D88 disk image (%s); "
            "decompress it to see what it is",
            run.shownName.c_str(), run.oneImageKind, why.c_str());
        worst = std::max(worst, kStatusCannotStart);
        return;
      }
      Fail("%s: %s: not a D88 disk image (%s)", path, why);
      return;
    }
    if (run.oneImageKind != nullptr) PrintHeading(path, "");
    // The folder's names follow the host's rules for entries.
    std::vector<std::string> names;
    if (!run.folder.empty()) names.push_back(run.folderName(run.folder));
    for (const std::string& component : folder) {
      names.push_back(run.folderName(component));
      if (names.back() != component) {
        diagnostics.Note("%s: %s: folder \"%s\" %s as \"%s\"", run.shownName.c_str(),
                         Shown(path).c_str(), Shown(component).c_str(),
                         run.list ? "would be made" : "made", Shown(names.back()).c_str());
      }
    }
    if (!PlaceFolder(path, image.DiskCount(), &names)) return;
    std::string shownFolder;
    std::string reason;
    std::unique_ptr<HostBackend> backend = run.openFolder(names, &shownFolder, &reason);
    if (backend == nullptr) {
      diagnostics.Failure("%s: cannot make the folder: %s; image skipped", shownFolder.c_str(),
                          reason.c_str());
      worst = std::max(worst, kStatusIncomplete);
      return;
    }
    Extraction extraction(image, std::move(backend), run.reportStream, run.messageStream,
                          run.reportDisplay, run.messageDisplay);
    HostOutput& output = extraction.Output();
    output.SetListing(run.list);
    output.SetShownBaseDirectory(shownFolder);
    if (run.configure) run.configure(output);
    worst = std::max(worst, extraction.ExtractAllDisks(run.makeDirs));
    ClaimFolders(path, image.DiskCount(), names);
  }

  // A folder of an image of this run: its own, or one of its disks'.
  struct Claim {
    std::string member;  // the image's path in the archive
    std::string shown;   // the folder as messages name it
    bool holds = false;  // the folder holds the image's folder, not is it
  };

  // The key a folder is told apart by: the file system's identity; when
  // listing, for a folder not there, its names, as it would be made.
  static std::string FolderKey(const std::vector<std::string>& names, const std::string& identity) {
    if (!identity.empty()) return identity;
    std::string key = "names:";
    for (const std::string& name : names) key += name + '/';
    return key;
  }

  // The claim on the folder `names`, if it is another image's folder or
  // disk folder, or with `holdersToo` if it holds one.
  const Claim* Claimed(const std::vector<std::string>& names, bool make, std::string* shown,
                       std::string* reason, bool* failed, bool holdersToo = false) {
    std::string identity;
    *failed = !run.folderIdentity(names, make, &identity, shown, reason);
    if (*failed || (identity.empty() && !run.list)) return nullptr;
    const std::string key = FolderKey(names, identity);
    if (const auto claim = claims.find(key); claim != claims.end()) return &claim->second;
    if (!holdersToo) return nullptr;
    const auto holder = holders.find(key);
    return holder == holders.end() ? nullptr : &holder->second;
  }

  static std::string DiskFolder(int32_t disk) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d", static_cast<int>(disk));
    return name;
  }

  // Makes the image's folder `names` a level at a time, each level checked
  // against the folders of the images before: one that is another image's
  // folder or disk folder, or (without -d) whose disk folders would be, or
  // the image's own folder where it holds another image's folder ("inner"
  // of inner.d88 beside inner.zip's "inner/IN"), is made as NAME~2,
  // NAME~3, ... instead. False, with a message, when a folder cannot be
  // made.
  bool PlaceFolder(const std::string& path, int32_t disks, std::vector<std::string>* names) {
    for (size_t level = 0; level < names->size(); ++level) {
      const bool last = level + 1 == names->size();
      const std::string name = (*names)[level];
      std::string met;
      for (int suffix = 2;; ++suffix) {
        std::vector<std::string> folder(names->begin(), names->begin() + level + 1);
        std::string shown;
        std::string reason;
        bool failed = false;
        const Claim* claim = Claimed(folder, true, &shown, &reason, &failed);
        if (failed) {
          diagnostics.Failure("%s: cannot make the folder: %s; image skipped", shown.c_str(),
                              reason.c_str());
          worst = std::max(worst, kStatusIncomplete);
          return false;
        }
        folder.emplace_back();
        for (int32_t disk = 0; claim == nullptr && last && run.makeDirs && disk < disks; ++disk) {
          folder.back() = DiskFolder(disk);
          std::string diskShown;
          claim = Claimed(folder, false, &diskShown, &reason, &failed);
        }
        if (claim == nullptr && last) {
          folder.pop_back();
          claim = Claimed(folder, false, &shown, &reason, &failed, true);
        }
        if (claim == nullptr) break;
        if (met.empty()) {
          met = " (\"" + claim->shown + (claim->holds ? "\" holds " : "\" is ") +
                Shown(claim->member) + "'s folder)";
        }
        (*names)[level] = name + "~" + std::to_string(suffix);
      }
      if (!met.empty()) {
        diagnostics.Note("%s: %s: folder \"%s\" %s as \"%s\"%s", run.shownName.c_str(),
                         Shown(path).c_str(), Shown(name).c_str(),
                         run.list ? "would be made" : "made", Shown((*names)[level]).c_str(),
                         met.c_str());
      }
    }
    return true;
  }

  // Marks the image's folder, and its disk folders, as its own.
  void ClaimFolders(const std::string& path, int32_t disks, const std::vector<std::string>& names) {
    std::vector<std::string> folder = names;
    for (int32_t disk = -1; disk < disks && (disk < 0 || run.makeDirs); ++disk) {
      if (disk >= 0) {
        folder.resize(names.size());
        folder.push_back(DiskFolder(disk));
      }
      std::string identity;
      std::string shown;
      std::string reason;
      if (!run.folderIdentity(folder, false, &identity, &shown, &reason)) continue;
      if (identity.empty() && !run.list) continue;
      claims.emplace(FolderKey(folder, identity), Claim{path, shown});
    }
    // The folders that hold it, below the archive's own: no later image's
    // files go into one.
    for (size_t level = run.folder.empty() ? 1 : 2; level < names.size(); ++level) {
      const std::vector<std::string> holder(names.begin(), names.begin() + level);
      std::string identity;
      std::string shown;
      std::string reason;
      if (!run.folderIdentity(holder, false, &identity, &shown, &reason)) continue;
      if (identity.empty() && !run.list) continue;
      holders.emplace(FolderKey(holder, identity), Claim{path, shown, true});
    }
  }

  void ReadInnerArchive(ArchiveReader& reader, const std::string& path,
                        const std::vector<std::string>& folder) {
    std::vector<uint8_t> bytes;
    if (!ReadWhole(reader, path, &bytes)) return;
    MemorySource inner(std::move(bytes));
    std::string why;
    std::unique_ptr<ArchiveReader> innerReader =
        OpenArchiveReader(inner, ArchiveInput::kArchive, &why);
    if (innerReader == nullptr) {
      if (run.list) ListSkipped(path, "not an archive it can read");
      return;
    }
    Walk(*innerReader, path, folder, 1);
  }

  const ArchiveRun& run;
  ReportStream report;
  Diagnostics diagnostics;
  int worst = kStatusDone;
  int images = 0;
  // The folders of the images extracted so far, by FolderKey, and the
  // folders that hold them.
  std::map<std::string, Claim> claims;
  std::map<std::string, Claim> holders;
  uint64_t totalRead = 0;
  bool stopped = false;
};

class OneMember final : public ArchiveReader {
 public:
  OneMember(std::unique_ptr<ArchiveReader> reader, std::string name)
      : reader(std::move(reader)), name(std::move(name)) {}
  Step Next(ArchiveMember* member, std::string* why) override {
    const Step step = reader->Next(member, why);
    if (step == Step::kMember) member->path = name;
    return step;
  }
  Read ReadMember(const std::function<bool(const uint8_t*, size_t)>& sink, uint64_t limit,
                  std::string* why) override {
    return reader->ReadMember(sink, limit, why);
  }

 private:
  std::unique_ptr<ArchiveReader> reader;
  std::string name;
};

}  // namespace

std::string CompressedImageName(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const MemberKind kind = KindOfName(name);
  if (kind.what != MemberKind::kCompressedImage) return "";
  // The compression's extension goes; the image's stays.
  return name.substr(0, name.rfind('.'));
}

std::unique_ptr<ArchiveReader> OneMemberNamed(std::unique_ptr<ArchiveReader> reader,
                                              const std::string& name) {
  return std::make_unique<OneMember>(std::move(reader), name);
}

std::vector<std::string> MemberPathComponents(const std::string& path) {
  const bool utf8 = IsUtf8Name(path);
  std::vector<std::string> components;
  std::string component;
  const auto endComponent = [&] {
    if (!component.empty() && component != ".") components.push_back(component);
    component.clear();
  };
  for (size_t at = 0; at < path.size(); ++at) {
    const unsigned char byte = static_cast<unsigned char>(path[at]);
    if (byte == '/' || byte == '\\') {
      endComponent();
    } else if (!utf8 && IsShiftJisLead(byte) && at + 1 < path.size()) {
      component.append(path, at, 2);
      ++at;
    } else {
      component.push_back(static_cast<char>(byte));
    }
  }
  endComponent();
  return components;
}

std::string MemberNameText(TextDisplay* display, const std::string& name) {
  if (display == nullptr) return name;
  return IsUtf8Name(name) ? display->Utf8Text(name) : display->DiskText(name);
}

std::string ArchiveFolderName(const std::string& path) {
  if (path == "-") return "stdin";
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string lower = AsciiLower(name);
  size_t cut = SuffixLength(lower, {".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst"});
  if (cut == 0) {
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) cut = name.size() - dot;
  }
  return name.substr(0, name.size() - cut);
}

int ExtractArchive(ArchiveReader& reader, const ArchiveRun& run) {
  return ArchiveWalk(run).Run(reader);
}

}  // namespace d88
