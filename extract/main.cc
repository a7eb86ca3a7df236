// d88extract IMAGE [-d]: writes the files of every disk in a D88 image.
#include <cstdio>
#include <string>
#include <vector>

#include "extract/command.h"
#include "extract/host_backend.h"

namespace {

// One image, one output and one set of working buffers for the whole run.
d88::D88Image image;
d88::HostOutput output(stderr);
d88::DiskExtractor extractor(image, output, stdout);

}  // namespace

int main(int argc, char* argv[]) {
  d88::PrepareProcess();
  std::vector<std::string> arguments = d88::CommandLineArguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return d88::RunCommand(static_cast<int>(arguments.size()), pointers.data(), extractor);
}
