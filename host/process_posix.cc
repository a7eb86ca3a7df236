#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "host/process.h"

namespace d88 {

namespace {

// Whether a file is being written, and a stop that came meanwhile. A stop
// that comes between files ends the run at once, by the signal's default
// action, so that the status is the one the signal gives; one that comes
// while a file is written waits until the file is whole. No system call is
// made per file.
volatile std::sig_atomic_t writing = 0;
volatile std::sig_atomic_t pendingStop = 0;

void EndBySignal(int number) {
  std::signal(number, SIG_DFL);
  std::raise(number);
}

extern "C" void StopBetweenFiles(int number) {
  if (writing) {
    pendingStop = number;
  } else {
    EndBySignal(number);
  }
}

}  // namespace

StopHold::StopHold() {
  writing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

StopHold::~StopHold() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  writing = 0;
  if (const int number = pendingStop) EndBySignal(number);
}

void PrepareProcess() {
  // A write past the file-size limit then fails with an error the program
  // reports, instead of killing it with a half-written file.
  std::signal(SIGXFSZ, SIG_IGN);
  // What stops a run waits for the file being written (StopHold). A stop
  // the run was started to ignore (nohup, a background job) stays ignored.
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action = {};
    sigaction(number, nullptr, &action);
    if (action.sa_handler == SIG_IGN) continue;
    action.sa_handler = StopBetweenFiles;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
  }
  // A report going to a file or a pipe is written in large pieces; on a
  // terminal it stays line by line, for a person watching it.
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IOFBF, 64 * 1024);
}

std::vector<std::string> CommandLineArguments(int argc, char* argv[]) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

namespace {

// The directory `path` names a file in: "." for a bare name.
std::string ParentOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string WhyCannotWriteInto(const std::string& path, std::string* unremovedProbe,
                               std::string* unremovedReason) {
  std::string directory = path;
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    if (errno != ENOENT) return std::strerror(errno);
    directory = ParentOf(path);
    if (stat(directory.c_str(), &status) != 0) return std::strerror(errno);
  }
  if (!S_ISDIR(status.st_mode)) return std::strerror(ENOTDIR);
#ifdef O_TMPFILE
  const int unseen = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unseen >= 0) {
    close(unseen);
    return "";
  }
  // Only a file system that has no such files is asked again.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return std::strerror(errno);
#endif
  const std::string probe = directory + "/d88extract-" + std::to_string(getpid()) + "-probe.tmp";
  // A stop waits until the probe is gone again.
  const StopHold hold;
  const int created =
      open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (created < 0) return std::strerror(errno);
  close(created);
  if (unlink(probe.c_str()) != 0 && errno != ENOENT) {
    *unremovedProbe = probe;
    *unremovedReason = std::strerror(errno);
  }
  return "";
}

bool SomethingStandsAt(const std::string& directory, const std::string& fileName) {
  struct stat status;
  return lstat((directory + fileName).c_str(), &status) == 0;
}

std::string StandardInputPath() { return "/dev/stdin"; }

}  // namespace d88
