// d88extract IMAGE [-d]: writes the files of every disk in a D88 image.
#include "cli/command.h"
#include "host/process.h"

int main(int argc, char* argv[]) {
  d88::PrepareProcess();
  return d88::RunCommand(d88::CommandLineArguments(argc, argv));
}
