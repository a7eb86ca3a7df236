// Helpers for the tests: scratch directories, whole-file reads, and runs of
// the built d88extract binary with captured output. What differs between
// hosts (starting a process, links, FIFOs, the system's error texts) lives
// in test_support_posix.cc and test_support_windows.cc.
#ifndef D88EXTRACT_TESTS_TEST_SUPPORT_H_
#define D88EXTRACT_TESTS_TEST_SUPPORT_H_

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "image/image_source.h"

namespace d88test {

// The geometry line of a disk of 16 sectors of 256 bytes a track.
inline constexpr char kGeometry[] = "N=1, Sec/Trk = 16, secsize = 0x0100, trksize = 0x1000\n";

// A small disk with one 300-byte file called `fileName` at track 2, whose
// bytes depend on `seed`, and the report line of such an entry.
DiskBuilder OneFileDisk(const std::string& diskName, const std::string& fileName, uint8_t seed = 0);
std::string EntryLine(const std::string& name);

// A fresh directory under the system's temporary directory, removed with
// everything in it (links are removed, not followed) when this goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path; }
  std::string operator/(const std::string& name) const { return path + "/" + name; }

 private:
  std::string path;
};

std::optional<Bytes> ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);

// Paths in these helpers are UTF-8 on every host.

// Every entry below `root` by relative path: regular files with their bytes,
// directories as "<dir>", links as "<link>", anything else as "<other>".
std::map<std::string, std::string> Tree(const std::string& root);
std::string AsString(const Bytes& bytes);
// Everything written so far to `stream` (a temporary file), which is then
// emptied for what follows.
std::string DrainStream(std::FILE* stream);
// Empties `stream`, a file positioned at its start.
void TruncateStream(std::FILE* stream);

// An image whose bytes from `failAt` on, `badLength` of them, cannot be
// read, as on a disk with bad sectors. A read that touches them fails with
// EIO: as a whole, or (`partial`) after supplying the bytes before them.
class FailingSource final : public d88::ImageSource {
 public:
  FailingSource(const Bytes& bytes, uint64_t failAt, uint64_t badLength = UINT64_MAX / 2,
                bool partial = true)
      : bytes(bytes), failAt(failAt), failEnd(failAt + badLength), partial(partial) {}
  size_t ReadAt(uint64_t offset, uint8_t* dest, size_t count) override;
  std::optional<uint64_t> EndBefore(uint64_t offset) override { return bytes.EndBefore(offset); }

 private:
  d88::MemorySource bytes;
  uint64_t failAt;
  uint64_t failEnd;
  bool partial;
};

// What the host under test can do; tests of what it cannot are skipped.
// Windows has no FIFOs, no /dev/stdin or /dev/full, no file-size limit, and
// Wine makes no symbolic links.
bool HostHasPosixDevices();  // FIFOs, /dev/stdin, /dev/full, a file-size limit
bool HostIsWindows();
bool TryMakeSymlink(const std::string& target, const std::string& link);
bool TryMakeHardLink(const std::string& target, const std::string& link);
bool MakeFifo(const std::string& path);  // only where HostHasPosixDevices()
void MakeDirectory(const std::string& path);

// The system's text for a failure, as d88extract's messages quote it.
enum class Failure {
  kIsADirectory,     // a file cannot be created where a directory stands
  kNotADirectory,    // a disk directory's name is taken by a file
  kNoSuchDirectory,  // a disk directory's base is gone
  kDirectoryAsImage  // a directory is named as the image (the C library's text)
};
std::string FailureText(Failure failure);

// Writes `parts` at their offsets into a new file at `path`, leaving the
// gaps as holes: a file of gigabytes that takes no room.
void WriteSparse(const std::string& path, const std::map<uint64_t, Bytes>& parts);

// The binary the end-to-end tests run: the one built here, or the one that
// D88EXTRACT_BINARY names (to measure an older build with the same tests).
std::string BinaryUnderTest();

struct RunResult {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  // The streams as text: on a host whose line end is CR LF, each CR LF the
  // binary wrote is read back as "\n", so expectations are the same on
  // every host. The bytes as written are in rawOut and rawErr.
  std::string out;
  std::string err;
  std::string rawOut;
  std::string rawErr;
};

// The bytes a text stream of this host holds for `text`: each "\n" as the
// host's line end.
std::string HostText(const std::string& text);

struct RunOptions {
  // The limit in bytes on files the binary writes.
  std::optional<uint64_t> fileSizeLimit;
  // The limit in bytes on the binary's address space (its memory).
  std::optional<uint64_t> memoryLimit;
  // Standard error goes to the same file as standard output.
  bool oneStream = false;
  // Standard output goes to this path (such as /dev/full) instead of being
  // captured.
  std::string outputPath;
  // Fed to standard input through a pipe; with `repeatInput`, again and
  // again until the binary stops reading. Otherwise standard input is empty.
  std::optional<Bytes> input;
  bool repeatInput = false;
};

// Runs the binary with `arguments` (argument 0 included) in `directory`.
RunResult RunBinary(const std::vector<std::string>& arguments, const std::string& directory,
                    const RunOptions& options = {});

// The binary started and left running, where the host can signal it
// (HostHasPosixDevices()). Its streams go to files until Wait().
class RunningBinary {
 public:
  // `environment` ("NAME=value") is added to the binary's own.
  RunningBinary(const std::vector<std::string>& arguments, const std::string& directory,
                const std::vector<std::string>& environment = {});
  ~RunningBinary();
  RunningBinary(const RunningBinary&) = delete;
  RunningBinary& operator=(const RunningBinary&) = delete;
  void Signal(int number);
  int Pid() const { return pid; }
  RunResult Wait();

 private:
  TempDir capture;
  int pid = -1;
};

// Runs the binary with `arguments` in `directory` with a pseudo-terminal as
// its standard output and error, in a UTF-8 locale, and returns what the
// terminal was given (its line ends read back as "\n").
std::string RunInTerminal(const std::vector<std::string>& arguments, const std::string& directory);
// Why RunInTerminal cannot run here, or empty when it can.
std::string TerminalUnavailable();

// The 8.3 short name Windows gives the file at `path` (its last part only),
// or empty where there is none.
std::string ShortNameOf(const std::string& path);

// The signals that stop a run on this host: SIGINT, SIGTERM, SIGHUP, and
// SIGKILL, which kills it outright (none where the helpers cannot signal).
struct StopSignal {
  int number;
  const char* name;
  bool outright;
};
std::vector<StopSignal> HostStopSignals();

// Keeps the file at `path` open, as another program would, until it goes:
// on Windows with every kind of sharing, delete included.
class HeldOpen {
 public:
  explicit HeldOpen(const std::string& path);
  ~HeldOpen();
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

 private:
  intptr_t handle;
};

// A FUSE mount that shows the file `backing` as MOUNTPOINT/image.d88, whose
// reads of `length` bytes at `offset` fail with EIO: as a whole request
// (`partial` false) or after the bytes before them (tests/support/faulty_fs).
class FaultyMount {
 public:
  // Why no such mount can be made here, or empty when it can.
  static std::string Unavailable();
  FaultyMount(const std::string& backing, uint64_t offset, uint64_t length, bool partial);
  ~FaultyMount();
  FaultyMount(const FaultyMount&) = delete;
  FaultyMount& operator=(const FaultyMount&) = delete;
  std::string ImagePath() const { return mountpoint.Path() + "/image.d88"; }

 private:
  TempDir mountpoint;
  int pid = -1;
};

// A FUSE mount of a directory (tests/support/faulty_fs, dir mode) whose
// files are kept in a directory of its own, with failures switched on by
// control files: writes of the processes started with D88_FAULTY_WRITES=1
// fail ("hold" makes the first such write wait, creating "held", until
// "go"); "frozen" makes removing and renaming fail with EPERM.
class FaultyDirectory {
 public:
  static std::string Unavailable() { return FaultyMount::Unavailable(); }
  FaultyDirectory();
  ~FaultyDirectory();
  FaultyDirectory(const FaultyDirectory&) = delete;
  FaultyDirectory& operator=(const FaultyDirectory&) = delete;
  const std::string& Path() const { return mountpoint.Path(); }
  void Switch(const std::string& control);  // creates the control file
  // Waits up to `seconds` for the control file `name` to appear.
  bool WaitFor(const std::string& name, int seconds = 20) const;

 private:
  TempDir backing;
  TempDir control;
  TempDir mountpoint;
  int pid = -1;
};

// A FAT file system, kept in a file and mounted through FUSE by fusefat
// with no loop device: names that differ only in case are one name there.
class FatMount {
 public:
  // Why no such mount can be made here, or empty when it can.
  static std::string Unavailable();
  // How fusefat numbers what it shows: by default each name it is asked for
  // gets a number of its own (as many FUSE file systems do), so "abc" and
  // "ABC" look like two files; by first cluster, every name of a folder
  // gives one number, as the kernel's vfat does (empty files share 0).
  enum class Numbering { kByName, kByFirstCluster };
  explicit FatMount(Numbering numbering = Numbering::kByName);
  ~FatMount();
  FatMount(const FatMount&) = delete;
  FatMount& operator=(const FatMount&) = delete;
  const std::string& Path() const { return mountpoint.Path(); }

 private:
  TempDir image;
  TempDir mountpoint;
  int pid = -1;
};

// Runs d88extract on `image` (written into a scratch place of its own) in
// `directory`, with extra arguments after the image path.
RunResult RunOnImage(const Bytes& image, const std::string& directory,
                     const std::vector<std::string>& extra = {}, const RunOptions& options = {});

}  // namespace d88test

#endif  // D88EXTRACT_TESTS_TEST_SUPPORT_H_
