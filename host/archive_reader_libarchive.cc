// Archives through libarchive, loaded when the first archive is met: linked
// in, it and the compression libraries it pulls in tripled the start of
// every run, plain images included.
#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <iconv.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/archive_reader.h"

namespace d88 {

namespace {

// The calls taken from libarchive, by name.
#define D88_LIBARCHIVE_CALLS(X)           \
  X(archive_read_new)                     \
  X(archive_read_free)                    \
  X(archive_read_support_format_zip)      \
  X(archive_read_support_format_7zip)     \
  X(archive_read_support_format_tar)      \
  X(archive_read_support_format_lha)      \
  X(archive_read_support_format_rar)      \
  X(archive_read_support_format_rar5)     \
  X(archive_read_support_format_cab)      \
  X(archive_read_support_format_cpio)     \
  X(archive_read_support_format_iso9660)  \
  X(archive_read_support_format_raw)      \
  X(archive_read_support_filter_gzip)     \
  X(archive_read_support_filter_bzip2)    \
  X(archive_read_support_filter_xz)       \
  X(archive_read_support_filter_lzma)     \
  X(archive_read_support_filter_lzip)     \
  X(archive_read_support_filter_zstd)     \
  X(archive_read_support_filter_compress) \
  X(archive_read_set_seek_callback)       \
  X(archive_read_set_format_option)       \
  X(archive_format)                       \
  X(archive_read_open2)                   \
  X(archive_read_next_header)             \
  X(archive_read_data)                    \
  X(archive_error_string)                 \
  X(archive_filter_count)                 \
  X(archive_entry_pathname)               \
  X(archive_entry_filetype)               \
  X(archive_entry_hardlink)

struct Library {
#define D88_DECLARE(name) decltype(&::name) name = nullptr;
  D88_LIBARCHIVE_CALLS(D88_DECLARE)
#undef D88_DECLARE
  std::string error;  // why it could not be loaded, or empty
};

const Library& LoadLibrary() {
  static const Library library = [] {
    Library loaded;
    // The SONAME the header was built against: 3.x is libarchive.so.13.
    void* handle = dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      loaded.error = std::string("cannot load libarchive: ") + (why != nullptr ? why : "unknown");
      return loaded;
    }
#define D88_LOAD(name)                                                     \
  loaded.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
  if (loaded.name == nullptr && loaded.error.empty()) {                    \
    loaded.error = "libarchive lacks " #name;                              \
  }
    D88_LIBARCHIVE_CALLS(D88_LOAD)
#undef D88_LOAD
    return loaded;
  }();
  return library;
}

// libarchive converts names it holds as Unicode (7z, UTF-8 flagged zip and
// pax members) to the thread's locale, and in the C locale it cannot. While
// it reads, the thread takes UTF-8, which names on Linux are; names stored
// in another character set (Shift-JIS zip and lzh members) are copied as
// they are, since no header character set is set.
class Utf8Locale {
 public:
  Utf8Locale() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 != static_cast<locale_t>(0)) previous = uselocale(utf8);
  }
  ~Utf8Locale() {
    if (previous != static_cast<locale_t>(0)) uselocale(previous);
  }
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  locale_t previous = static_cast<locale_t>(0);
};

// The Shift-JIS (code page 932) bytes of the UTF-8 `text`: an lzh name as
// the archive stores it. A name that does not go back is kept in UTF-8.
std::string ShiftJisOf(const std::string& text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) return text;
  const iconv_t convert = iconv_open("CP932", "UTF-8");
  if (convert == reinterpret_cast<iconv_t>(-1)) return text;
  std::string in = text;
  std::string out(text.size() * 2, '\0');
  char* from = in.data();
  size_t fromLeft = in.size();
  char* to = out.data();
  size_t toLeft = out.size();
  const size_t done = iconv(convert, &from, &fromLeft, &to, &toLeft);
  iconv_close(convert);
  if (done == static_cast<size_t>(-1) || fromLeft != 0) return text;
  out.resize(out.size() - toLeft);
  return out;
}

class LibarchiveReader final : public ArchiveReader {
 public:
  LibarchiveReader(const Library& library, ImageSource& input)
      : lib(library), input(input), handle(lib.archive_read_new()) {}
  ~LibarchiveReader() override {
    if (handle != nullptr) lib.archive_read_free(handle);
  }
  LibarchiveReader(const LibarchiveReader&) = delete;
  LibarchiveReader& operator=(const LibarchiveReader&) = delete;

  bool Open(ArchiveInput as, std::string* why) {
    if (handle == nullptr) {
      *why = "out of memory";
      return false;
    }
    Utf8Locale utf8;
    if (as == ArchiveInput::kArchive) {
      // The formats images are kept in. Not "all": mtree and warc take
      // plain text for an archive, and no program is run to decompress.
      lib.archive_read_support_format_zip(handle);
      lib.archive_read_support_format_7zip(handle);
      lib.archive_read_support_format_tar(handle);
      lib.archive_read_support_format_lha(handle);
      lib.archive_read_support_format_rar(handle);
      lib.archive_read_support_format_rar5(handle);
      lib.archive_read_support_format_cab(handle);
      lib.archive_read_support_format_cpio(handle);
      lib.archive_read_support_format_iso9660(handle);
      // libarchive turns every lzh name into Unicode and fails on one it
      // cannot decode, so the lzh's own character set is named;
      // FromUtf8ToShiftJis gives back its bytes.
      lib.archive_read_set_format_option(handle, "lha", "hdrcharset", "CP932");
    } else {
      lib.archive_read_support_format_raw(handle);
    }
    lib.archive_read_support_filter_gzip(handle);
    lib.archive_read_support_filter_bzip2(handle);
    lib.archive_read_support_filter_xz(handle);
    lib.archive_read_support_filter_lzma(handle);
    lib.archive_read_support_filter_lzip(handle);
    lib.archive_read_support_filter_zstd(handle);
    lib.archive_read_support_filter_compress(handle);
    // Seeking lets zip read its central directory and 7z its header at the
    // end; a stream on standard input is spooled and seeks too.
    lib.archive_read_set_seek_callback(handle, SeekCallback);
    if (lib.archive_read_open2(handle, this, nullptr, ReadCallback, nullptr, nullptr) !=
        ARCHIVE_OK) {
      *why = ErrorText();
      return false;
    }
    compressedFile = as == ArchiveInput::kCompressedFile;
    return true;
  }

  Step Next(ArchiveMember* member, std::string* why) override {
    Utf8Locale utf8;
    archive_entry* entry = nullptr;
    const int result = lib.archive_read_next_header(handle, &entry);
    if (result == ARCHIVE_EOF) return Step::kEnd;
    // A warning is a name that could not be converted: its bytes are kept.
    if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
      *why = ErrorText();
      return Step::kDamaged;
    }
    if (compressedFile && lib.archive_filter_count(handle) < 2) {
      // The raw format takes any bytes; only a decompressed one is a file.
      *why = "not a compressed file";
      return Step::kDamaged;
    }
    const char* path = lib.archive_entry_pathname(entry);
    member->path = compressedFile || path == nullptr ? "" : path;
    if (lib.archive_format(handle) == ARCHIVE_FORMAT_LHA) member->path = ShiftJisOf(member->path);
    const auto type = lib.archive_entry_filetype(entry);
    if (lib.archive_entry_hardlink(entry) != nullptr) {
      member->kind = ArchiveMember::Kind::kLink;
    } else if (type == AE_IFREG || compressedFile) {
      member->kind = ArchiveMember::Kind::kFile;
    } else if (type == AE_IFDIR) {
      member->kind = ArchiveMember::Kind::kDirectory;
    } else if (type == AE_IFLNK) {
      member->kind = ArchiveMember::Kind::kLink;
    } else {
      member->kind = ArchiveMember::Kind::kOther;
    }
    return Step::kMember;
  }

  Read ReadMember(const std::function<bool(const uint8_t*, size_t)>& sink, uint64_t limit,
                  std::string* why) override {
    Utf8Locale utf8;
    uint8_t buffer[64 * 1024];
    uint64_t total = 0;
    for (;;) {
      const la_ssize_t got = lib.archive_read_data(handle, buffer, sizeof buffer);
      if (got == 0) return Read::kRead;
      if (got < 0) {
        *why = ErrorText();
        return Read::kDamaged;
      }
      const uint64_t piece = static_cast<uint64_t>(got);
      if (piece > limit - total) return Read::kTooLarge;
      total += piece;
      if (!sink(buffer, static_cast<size_t>(piece))) return Read::kStopped;
    }
  }

 private:
  std::string ErrorText() const {
    if (readErrno != 0) return std::strerror(readErrno);
    const char* text = lib.archive_error_string(handle);
    return text != nullptr ? text : "unreadable";
  }

  static la_ssize_t ReadCallback(archive*, void* data, const void** block) {
    auto* self = static_cast<LibarchiveReader*>(data);
    const size_t got = self->input.ReadAt(self->position, self->block, sizeof self->block);
    if (const int error = self->input.TakeError()) {
      self->readErrno = error;
      return -1;
    }
    self->position += got;
    *block = self->block;
    return static_cast<la_ssize_t>(got);
  }

  static la_int64_t SeekCallback(archive*, void* data, la_int64_t offset, int whence) {
    auto* self = static_cast<LibarchiveReader*>(data);
    int64_t base = 0;
    if (whence == SEEK_CUR) {
      base = static_cast<int64_t>(self->position);
    } else if (whence == SEEK_END) {
      // The length of the input: a stream is read to its end to know.
      const std::optional<uint64_t> length = self->input.EndBefore(UINT64_MAX);
      if (!length) return ARCHIVE_FATAL;
      base = static_cast<int64_t>(*length);
    }
    if (offset < -base) return ARCHIVE_FATAL;
    self->position = static_cast<uint64_t>(base + offset);
    return static_cast<la_int64_t>(self->position);
  }

  const Library& lib;
  ImageSource& input;
  archive* handle;
  bool compressedFile = false;
  uint64_t position = 0;
  int readErrno = 0;
  uint8_t block[64 * 1024];
};

}  // namespace

bool ArchivesSupported() { return true; }

std::unique_ptr<ArchiveReader> OpenArchiveReader(ImageSource& input, ArchiveInput as,
                                                 std::string* why) {
  const Library& library = LoadLibrary();
  if (!library.error.empty()) {
    *why = library.error;
    return nullptr;
  }
  auto reader = std::make_unique<LibarchiveReader>(library, input);
  if (!reader->Open(as, why)) return nullptr;
  return reader;
}

}  // namespace d88
