/*
 * Test helpers: a temporary directory deleted with its contents, file and stream readers, a
 * snapshot of a directory tree, a source that fails from a set offset, and runners for the
 * extractor binary. RunOnImage writes the image into its own TempDir and calls RunBinary.
 * RunBinary forks, sends the child's stdout and stderr to files in a capture TempDir, and can feed
 * stdin through a pipe. It then waits for the child and reads the files back before the TempDirs
 * are removed.
 */
#include "test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace d88test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "d88test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX inside pattern's own buffer, so pattern then holds the created
  // directory's name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports failure instead of throwing, which a destructor must not do.
  fs::remove_all(path, ignored);
}

std::optional<Bytes> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
  std::optional<Bytes> bytes = ReadBytes(path);
  return bytes ? AsString(*bytes) : std::string();
}

std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string DrainStream(std::FILE* stream) {
  // Flushing first puts buffered writes into the file before it is read back from the start.
  std::fflush(stream);
  std::rewind(stream);
  std::string text;
  for (int c; (c = std::fgetc(stream)) != EOF;) text.push_back(static_cast<char>(c));
  std::rewind(stream);
  // The stream is emptied after the rewind, so the next drain returns only later output.
  if (ftruncate(fileno(stream), 0) != 0) throw std::runtime_error("cannot empty a stream");
  return text;
}

std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string relative = fs::relative(it->path(), root).string();
    // symlink_status describes the link itself rather than its target, so links become "<link>"
    // and are never followed.
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      tree[relative] = "<link>";
    } else if (fs::is_directory(status)) {
      tree[relative] = "<dir>";
    } else if (fs::is_regular_file(status)) {
      tree[relative] = ReadText(it->path().string());
    } else {
      tree[relative] = "<other>";
    }
  }
  return tree;
}

size_t FailingSource::ReadAt(uint64_t offset, uint8_t* dest, size_t count) {
  // A read that ends at or before failAt passes through. Otherwise EIO is noted and only the bytes
  // before failAt are returned: with failAt 100, offset 90 and count 20 this gives 10 bytes, and
  // offset 120 gives 0.
  if (offset + count <= failAt) return bytes.ReadAt(offset, dest, count);
  NoteError(EIO);
  return offset < failAt ? bytes.ReadAt(offset, dest, static_cast<size_t>(failAt - offset)) : 0;
}

RunResult RunBinary(const std::vector<std::string>& arguments, const std::string& directory,
                    const RunOptions& options) {
  TempDir capture;
  // When outputPath is given, stdout goes there and result.out stays empty.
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
    // Any failed redirection or chdir exits with 127, the same status as a failed execv.
    if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 ||
        dup2(options.oneStream ? out : err, 2) < 0 || dup2(in, 0) < 0 ||
        chdir(directory.c_str()) != 0) {
      _exit(127);
    }
    // The child closes its copy of the pipe's write end; otherwise its stdin would never reach end
    // of file.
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
    // With empty input nothing is written and the pipe closes at once, so the child reads end of
    // file immediately.
    bool reading = !input.empty();
    while (reading) {
      for (size_t done = 0; reading && done < input.size();) {
        const ssize_t written = write(inputPipe[1], input.data() + done, input.size() - done);
        // Any error other than EINTR stops all writing, repeats included.
        if (written < 0 && errno != EINTR) reading = false;
        if (written > 0) done += static_cast<size_t>(written);
      }
      // With repeatInput the input is written again and again until a write fails, for example
      // once the child closes its stdin.
      if (!options.repeatInput) break;
    }
    close(inputPipe[1]);
  }
  int wstatus = 0;
  while (waitpid(child, &wstatus, 0) < 0) {
  }
  RunResult result;
  // A child ended by a signal reports -1.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result.out = options.outputPath.empty() ? ReadText(outPath) : "";
  result.err = ReadText(errPath);
  return result;
}

RunResult RunOnImage(const Bytes& image, const std::string& directory,
                     const std::vector<std::string>& extra, const RunOptions& options) {
  TempDir imageDir;
  const std::string imagePath = imageDir / "image.d88";
  WriteBytes(imagePath, image);
  std::vector<std::string> arguments = {"d88extract", imagePath};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return RunBinary(arguments, directory, options);
}

}  // namespace d88test
