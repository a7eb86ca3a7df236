// The host-dependent test helpers on POSIX: the binary is started with fork
// and execv.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include "test_support.h"

namespace d88test {

bool HostIsWindows() { return false; }

bool HostHasPosixDevices() { return true; }

std::string HostText(const std::string& text) { return text; }

void TruncateStream(std::FILE* stream) {
  if (ftruncate(fileno(stream), 0) != 0) throw std::runtime_error("cannot empty a stream");
}

bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

std::string FailureText(Failure failure) {
  switch (failure) {
    case Failure::kIsADirectory:
      return std::strerror(EISDIR);
    case Failure::kNotADirectory:
      return std::strerror(ENOTDIR);
    case Failure::kNoSuchDirectory:
      return std::strerror(ENOENT);
  }
  return "";
}

void WriteSparse(const std::string& path, const std::map<uint64_t, Bytes>& parts) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  for (const auto& [offset, bytes] : parts) {
    if (pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(bytes.size())) {
      close(fd);
      throw std::runtime_error("cannot write " + path);
    }
  }
  close(fd);
}

RunResult RunBinary(const std::vector<std::string>& arguments, const std::string& directory,
                    const RunOptions& options) {
  TempDir capture;
  const std::string outPath = options.outputPath.empty() ? capture / "out" : options.outputPath;
  const std::string errPath = capture / "err";
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int inputPipe[2] = {-1, -1};
  if (options.input && pipe(inputPipe) != 0) throw std::runtime_error("pipe failed");

  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = options.input ? inputPipe[0] : open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 ||
        dup2(options.oneStream ? out : err, 2) < 0 || dup2(in, 0) < 0 ||
        chdir(directory.c_str()) != 0) {
      _exit(127);
    }
    if (options.input) close(inputPipe[1]);
    if (options.fileSizeLimit) {
      const rlimit limit = {*options.fileSizeLimit, *options.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    std::signal(SIGPIPE, SIG_DFL);
    execv(D88EXTRACT_BINARY, argv.data());
    _exit(127);
  }
  if (options.input) {
    // The binary may stop reading before the end: the write then fails with
    // EPIPE instead of killing the test.
    std::signal(SIGPIPE, SIG_IGN);
    close(inputPipe[0]);
    const Bytes& input = *options.input;
    bool reading = !input.empty();
    while (reading) {
      for (size_t done = 0; reading && done < input.size();) {
        const ssize_t written = write(inputPipe[1], input.data() + done, input.size() - done);
        if (written < 0 && errno != EINTR) reading = false;
        if (written > 0) done += static_cast<size_t>(written);
      }
      if (!options.repeatInput) break;
    }
    close(inputPipe[1]);
  }
  int wstatus = 0;
  while (waitpid(child, &wstatus, 0) < 0) {
  }
  RunResult result;
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result.out = result.rawOut = options.outputPath.empty() ? ReadText(outPath) : "";
  result.err = result.rawErr = ReadText(errPath);
  return result;
}

}  // namespace d88test
