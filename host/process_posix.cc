#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "host/process.h"

namespace d88 {

namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  return signals;
}

sigset_t heldFrom;  // the mask before the hold; holds do not nest

}  // namespace

// Blocked, a stop signal waits; unblocked, its default action ends the run,
// with the status a shell shows for it (128 + its number).
StopHold::StopHold() {
  const sigset_t signals = StopSignals();
  sigprocmask(SIG_BLOCK, &signals, &heldFrom);
}

StopHold::~StopHold() { sigprocmask(SIG_SETMASK, &heldFrom, nullptr); }

void PrepareProcess() {
  // A write past the file-size limit then fails with an error the program
  // reports, instead of killing it with a half-written file.
  std::signal(SIGXFSZ, SIG_IGN);
  // A report going to a file or a pipe is written in large pieces; on a
  // terminal it stays line by line, for a person watching it.
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IOFBF, 64 * 1024);
}

std::vector<std::string> CommandLineArguments(int argc, char* argv[]) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace d88
