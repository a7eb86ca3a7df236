// The host-dependent test helpers on POSIX: the binary is started with fork
// and execv.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "test_support.h"

namespace d88test {

bool HostIsWindows() { return false; }

bool HostHasPosixDevices() { return true; }

// POSIX text streams write "\n" as it is, so the host's text is the text unchanged.
std::string HostText(const std::string& text) { return text; }

void TruncateStream(std::FILE* stream) {
  // ftruncate leaves the position alone. DrainStream rewinds before calling this, so the next
  // write lands at offset 0.
  if (ftruncate(fileno(stream), 0) != 0) throw std::runtime_error("cannot empty a stream");
}

// The FIFO is readable and writable by its owner only. mkfifo fails, giving false, when the path
// already exists.
bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

std::string FailureText(Failure failure) {
  // Both directory cases give the C library's EISDIR text, as the binary quotes strerror here.
  switch (failure) {
    case Failure::kIsADirectory:
      return std::strerror(EISDIR);
    case Failure::kNotADirectory:
      return std::strerror(ENOTDIR);
    case Failure::kNoSuchDirectory:
      return std::strerror(ENOENT);
    case Failure::kDirectoryAsImage:
      return std::strerror(EISDIR);
  }
  return "";
}

void WriteSparse(const std::string& path, const std::map<uint64_t, Bytes>& parts) {
  // The file is truncated first. pwrite at each offset, in the map's ascending order, leaves the
  // unwritten gaps as holes where the file system supports them.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  for (const auto& [offset, bytes] : parts) {
    // A short write counts as a failure, just as an error does.
    if (pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(bytes.size())) {
      close(fd);
      throw std::runtime_error("cannot write " + path);
    }
  }
  close(fd);
}

namespace {

// The binary under test and its arguments, made ready before a fork, so
// that the child only has to run it.
class Command {
 public:
  // argv holds pointers into the strings of `arguments`, so those must stay alive and unchanged
  // until Exec. The list ends with the null pointer execv needs.
  explicit Command(const std::vector<std::string>& arguments) : binary(BinaryUnderTest()) {
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
  }
  // In the child: runs the binary, or ends the child with status 127.
  [[noreturn]] void Exec() const {
    // The path run is BinaryUnderTest(), while argv[0] is whatever the caller passed, such as
    // "d88extract".
    execv(binary.c_str(), argv.data());
    // _exit, not exit, so the child runs no atexit handlers and flushes no stdio buffers it
    // inherited from the parent.
    _exit(127);
  }

 private:
  std::string binary;
  std::vector<char*> argv;
};

// Starts the binary with its streams in files, standard input from
// `input` (or /dev/null when it is -1), in `directory`.
pid_t Spawn(const std::vector<std::string>& arguments, const std::string& directory,
            const std::string& outPath, const std::string& errPath, const RunOptions& options,
            int input, int inputWriter, const std::vector<std::string>& environment = {}) {
  const Command command(arguments);
  // A mutable copy, since putenv takes non-const char* and `environment` is const.
  std::vector<std::string> settings = environment;  // putenv keeps the pointers
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  // The parent returns at once with the child's pid, and everything below runs only in the child.
  if (child != 0) return child;
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int in = input >= 0 ? input : open("/dev/null", O_RDONLY);
  // Any failure to set up the streams or the working directory ends the child with 127, the same
  // status a failed execv gives.
  if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 ||
      dup2(options.oneStream ? out : err, 2) < 0 || dup2(in, 0) < 0 ||
      chdir(directory.c_str()) != 0) {
    _exit(127);
  }
  // The child's copy of the pipe's write end must be closed, or the binary's reads would never see
  // end of file.
  if (inputWriter >= 0) close(inputWriter);
  for (std::string& setting : settings) putenv(setting.data());
  if (options.fileSizeLimit) {
    // Soft and hard limits are both set, so the binary cannot raise them. Past RLIMIT_FSIZE, a
    // write raises SIGXFSZ or fails with EFBIG.
    const rlimit limit = {*options.fileSizeLimit, *options.fileSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  }
  if (options.memoryLimit) {
    const rlimit limit = {*options.memoryLimit, *options.memoryLimit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
  }
  // As a shell starts a command: every signal's default, none blocked.
  for (int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) std::signal(number, SIG_DFL);
  // An ignored SIGPIPE, as RunBinary sets when feeding input, survives fork and execv, and so does
  // the signal mask, so both are reset here.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  command.Exec();
}

void Reap(pid_t child, RunResult* result) {
  int wstatus = 0;
  // Waits until the child ends, retrying when a signal interrupts the wait.
  while (waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // A normal exit gives its status with signal 0. Death by a signal gives status -1 and that
  // signal's number.
  result->status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result->signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
}

}  // namespace

RunResult RunBinary(const std::vector<std::string>& arguments, const std::string& directory,
                    const RunOptions& options) {
  TempDir capture;
  // With outputPath set, standard output goes there and `out` stays empty. Standard error is still
  // captured.
  const std::string outPath = options.outputPath.empty() ? capture / "out" : options.outputPath;
  const std::string errPath = capture / "err";
  int inputPipe[2] = {-1, -1};
  // A pipe is made only when input is given. Otherwise both ends stay -1 and Spawn uses /dev/null.
  if (options.input && pipe(inputPipe) != 0) throw std::runtime_error("pipe failed");
  const pid_t child =
      Spawn(arguments, directory, outPath, errPath, options, inputPipe[0], inputPipe[1]);
  if (options.input) {
    // The binary may stop reading before the end: the write then fails with
    // EPIPE instead of killing the test.
    std::signal(SIGPIPE, SIG_IGN);
    // With the read end closed here too, writes fail with EPIPE once the child has gone, instead
    // of blocking.
    close(inputPipe[0]);
    const Bytes& input = *options.input;
    // Empty input writes nothing and only closes the pipe, so the binary reads end of file at
    // once.
    bool reading = !input.empty();
    while (reading) {
      // Resumes after partial writes until the buffer is all in. EINTR retries, and any other
      // error, such as EPIPE once the binary stops reading, ends all writing.
      for (size_t done = 0; reading && done < input.size();) {
        const ssize_t written = write(inputPipe[1], input.data() + done, input.size() - done);
        if (written < 0 && errno != EINTR) reading = false;
        if (written > 0) done += static_cast<size_t>(written);
      }
      if (!options.repeatInput) break;
    }
    // Closing the write end is what gives the binary end of file.
    close(inputPipe[1]);
  }
  RunResult result;
  // The files are read only after the child has exited, so they hold everything it wrote.
  Reap(child, &result);
  result.out = result.rawOut = options.outputPath.empty() ? ReadText(outPath) : "";
  result.err = result.rawErr = ReadText(errPath);
  return result;
}

// capture is declared before pid, so its directory exists when Spawn runs. Empty options mean no
// limits and /dev/null as input.
RunningBinary::RunningBinary(const std::vector<std::string>& arguments,
                             const std::string& directory,
                             const std::vector<std::string>& environment)
    : pid(Spawn(arguments, directory, capture / "out", capture / "err", {}, -1, -1, environment)) {}

RunningBinary::~RunningBinary() {
  if (pid > 0) {
    // A binary still running when this goes is killed and reaped, leaving no zombie.
    kill(pid, SIGKILL);
    Wait();
  }
}

void RunningBinary::Signal(int number) { kill(pid, number); }

RunResult RunningBinary::Wait() {
  RunResult result;
  Reap(pid, &result);
  // pid becomes -1 so the destructor neither kills nor waits again.
  pid = -1;
  result.out = result.rawOut = ReadText(capture / "out");
  result.err = result.rawErr = ReadText(capture / "err");
  return result;
}

// POSIX file systems have no 8.3 short names.
std::string ShortNameOf(const std::string&) { return ""; }

std::string TerminalUnavailable() {
  // Opening and closing a master is enough to learn whether a pseudo-terminal can be had.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return "no pseudo-terminal here";
  close(master);
  return "";
}

std::string RunInTerminal(const std::vector<std::string>& arguments, const std::string& directory) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  // Copied at once, since ptsname may return a static buffer.
  const std::string terminal = ptsname(master);
  const Command command(arguments);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // setsid leaves the child a session with no terminal, so the slave it opens next becomes its
    // controlling terminal.
    setsid();
    const int slave = open(terminal.c_str(), O_RDWR);
    if (slave < 0 || dup2(slave, 0) < 0 || dup2(slave, 1) < 0 || dup2(slave, 2) < 0 ||
        chdir(directory.c_str()) != 0) {
      _exit(127);
    }
    setenv("LC_ALL", "C.UTF-8", 1);
    command.Exec();
  }
  std::string shown;
  char buffer[4096];
  // The master must be read while the child runs, or a full terminal buffer would block it.
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0) {
      shown.append(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO: the terminal's last holder has gone
    }
  }
  close(master);
  int ignored;
  // Reaped so the child does not linger as a zombie. Its status is not used.
  waitpid(child, &ignored, 0);
  // The terminal turns every line end into CR LF.
  std::string text;
  for (size_t i = 0; i < shown.size(); ++i) {
    // Drops each CR that comes right before an LF, so "a\r\nb" becomes "a\nb". A lone CR is kept.
    if (shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n') continue;
    text.push_back(shown[i]);
  }
  return text;
}

std::vector<StopSignal> HostStopSignals() {
  return {{SIGINT, "SIGINT", false},
          {SIGTERM, "SIGTERM", false},
          {SIGHUP, "SIGHUP", false},
          {SIGKILL, "SIGKILL", true}};
}

// A failed open leaves handle negative, and the destructor then closes nothing.
HeldOpen::HeldOpen(const std::string& path) : handle(open(path.c_str(), O_RDONLY)) {}

HeldOpen::~HeldOpen() {
  if (handle >= 0) close(static_cast<int>(handle));
}

std::string FaultyMount::Unavailable() {
  // The checks run in order and return the first reason found.
  if (std::string(D88_FAULTY_FS).empty()) return "built without FUSE (libfuse3-dev)";
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
  if (access("/usr/bin/fusermount3", X_OK) != 0) return "no fusermount3 (fuse3)";
  return "";
}

FaultyMount::FaultyMount(const std::string& backing, uint64_t offset, uint64_t length,
                         bool partial) {
  // Turned to text before fork, so the child only has to call execl.
  const std::string offsetText = std::to_string(offset);
  const std::string lengthText = std::to_string(length);
  pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    execl(D88_FAULTY_FS, "faulty_fs", backing.c_str(), offsetText.c_str(), lengthText.c_str(),
          partial ? "partial" : "whole", mountpoint.Path().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Mounted once the file shows.
  for (int wait = 0; wait < 500; ++wait) {
    // Polls every 10 ms, up to 500 times (about five seconds), until the image can be read through
    // the mount.
    if (access(ImagePath().c_str(), R_OK) == 0) return;
    usleep(10000);
  }
  throw std::runtime_error("the faulty file system did not mount");
}

namespace {

// Unmounts `mountpoint` and waits for its FUSE process `pid` to end.
void Unmount(const std::string& mountpoint, pid_t pid) {
  // Unmounting makes the foreground FUSE process return, so the second wait reaps it. A failed
  // fork skips the unmount, but pid is still waited for.
  const pid_t unmount = fork();
  if (unmount == 0) {
    execl("/usr/bin/fusermount3", "fusermount3", "-u", "-q", mountpoint.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int ignored;
  if (unmount > 0) waitpid(unmount, &ignored, 0);
  if (pid > 0) waitpid(pid, &ignored, 0);
}

// Starts `arguments` (a FUSE program in the foreground) and waits until
// `mountpoint` is a file system of its own.
pid_t MountWith(const std::vector<std::string>& arguments, const std::string& mountpoint) {
  struct stat before;
  // The mountpoint's device is recorded before mounting. Another st_dev afterwards means the FUSE
  // file system is in place.
  if (stat(mountpoint.c_str(), &before) != 0) throw std::runtime_error("no mountpoint");
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // fusefat in the foreground prints every call.
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0 && (dup2(quiet, 1) < 0 || dup2(quiet, 2) < 0)) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  for (int wait = 0; wait < 500; ++wait) {
    struct stat now;
    if (stat(mountpoint.c_str(), &now) == 0 && now.st_dev != before.st_dev) return pid;
    int status;
    // A helper that has already exited will never mount, so the loop stops early. WNOHANG keeps
    // this check from blocking.
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    usleep(10000);
  }
  // Cleans up before throwing, since no destructor runs for an object whose constructor throws.
  Unmount(mountpoint, pid);
  throw std::runtime_error(arguments[0] + " did not mount");
}

}  // namespace

FaultyMount::~FaultyMount() { Unmount(mountpoint.Path(), pid); }

// backing, control and mountpoint are declared before pid, so their directories exist when
// MountWith runs.
FaultyDirectory::FaultyDirectory()
    : pid(MountWith({D88_FAULTY_FS, "dir", backing.Path(), control.Path(), mountpoint.Path()},
                    mountpoint.Path())) {}

FaultyDirectory::~FaultyDirectory() { Unmount(mountpoint.Path(), pid); }

// An empty file named after the control is enough to switch that failure on.
void FaultyDirectory::Switch(const std::string& name) { WriteBytes(control / name, {}); }

bool FaultyDirectory::WaitFor(const std::string& name, int seconds) const {
  // Polls every 10 ms, so 20 seconds is 2,000 checks.
  for (int wait = 0; wait < seconds * 100; ++wait) {
    if (access((control / name).c_str(), F_OK) == 0) return true;
    usleep(10000);
  }
  return false;
}

std::string FatMount::Unavailable() {
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
  if (access("/usr/bin/fusefat", X_OK) != 0) return "no fusefat";
  if (access("/usr/bin/fusermount3", X_OK) != 0) return "no fusermount3 (fuse3)";
  // mkfs.vfat may be in /usr/sbin or /sbin, which is why the constructor puts both on PATH.
  if (access("/usr/sbin/mkfs.vfat", X_OK) != 0 && access("/sbin/mkfs.vfat", X_OK) != 0) {
    return "no mkfs.vfat (dosfstools)";
  }
  return "";
}

FatMount::FatMount(Numbering numbering) {
  const std::string file = image / "fat.img";
  const std::string command = "mkfs.vfat -C " + file + " 8192 >/dev/null 2>&1";
  const std::string path = "PATH=/usr/sbin:/sbin:/usr/bin:/bin ";
  // PATH is set for this one command only. -C makes the image file itself before formatting it.
  if (std::system((path + command).c_str()) != 0) throw std::runtime_error("mkfs.vfat failed");
  // use_ino: fusefat's own numbers, a file's first cluster.
  const std::string options = numbering == Numbering::kByFirstCluster ? "rw+,use_ino" : "rw+";
  // -f keeps fusefat in the foreground, so pid is the file system's own process and Unmount can
  // wait for it.
  pid = MountWith({"/usr/bin/fusefat", "-f", "-o", options, file, mountpoint.Path()},
                  mountpoint.Path());
}

FatMount::~FatMount() { Unmount(mountpoint.Path(), pid); }

}  // namespace d88test
