/*
 * Reads the arguments into a CommandLine, walking them from index 1. After "--", and for any
 * argument that is "-" alone or does not start with '-', the argument is the one image; otherwise
 * it is an option, and short options may be grouped. An error returns at once. Help or version is
 * remembered and returned only after the loop, so it wins over a missing image but not over a bad
 * option.
 */
#include "cli/command_line.h"

namespace d88 {

namespace {

CommandLine Error(const std::string& text) {
  CommandLine wrong;
  wrong.action = CommandLine::Action::kError;
  wrong.error = text;
  return wrong;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  // Only the program's name was given: usage, not an error.
  if (arguments.size() < 2) {
    line.action = CommandLine::Action::kUsage;
    return line;
  }
  bool optionsEnded = false;
  bool imageNamed = false;
  std::optional<CommandLine::Action> asked;  // help or version, which win over the rest
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A size under 2 makes "-" alone, and any one-character name, an image.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      // A lone "-" is an image too: standard input.
      if (imageNamed) return Error("one image at a time: \"" + argument + "\" is a second one");
      line.image = argument;
      line.standardInput = argument == "-";
      imageNamed = true;
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help") {
      asked = CommandLine::Action::kHelp;
    } else if (argument == "--version") {
      // value_or keeps an earlier help, so "-V -h" and "-h -V" both give help.
      asked = asked.value_or(CommandLine::Action::kVersion);
    } else if (argument == "--list") {
      line.list = true;
    } else if (argument == "--keep-old-files") {
      line.keepOldFiles = true;
    } else if (argument[1] == '-') {
      return Error("unknown option \"" + argument + "\"");
    } else {
      for (size_t k = 1; k < argument.size(); ++k) {
        const char option = argument[k];
        if (option == 'd') {
          line.makeDirs = false;
        } else if (option == 'l') {
          line.list = true;
        } else if (option == 'k') {
          line.keepOldFiles = true;
        } else if (option == 'h') {
          asked = CommandLine::Action::kHelp;
        } else if (option == 'V') {
          asked = asked.value_or(CommandLine::Action::kVersion);
        } else if (option == 'C') {
          // -C takes the rest of its group as the directory ("-dCout" gives "out"); at a group's
          // end it takes the next argument, which ++i then skips.
          if (k + 1 < argument.size()) {
            line.outputDirectory = argument.substr(k + 1);
          } else if (i + 1 < arguments.size()) {
            line.outputDirectory = arguments[++i];
          } else {
            return Error("option -C needs a directory");
          }
          // An empty directory, as in -C "", is refused like a missing one.
          if (line.outputDirectory->empty()) return Error("option -C needs a directory");
          break;
        } else {
          // A letter outside ASCII takes more than one byte, in whatever
          // character set: the rest of the argument is named, never a
          // piece of a character.
          const bool ascii = static_cast<unsigned char>(option) < 0x80;
          return Error("unknown option \"-" +
                       (ascii ? std::string(1, option) : argument.substr(k)) + "\"");
        }
      }
    }
  }
  if (asked) {
    line.action = *asked;
    return line;
  }
  // Reached only without help or version.
  if (!imageNamed) return Error("no image named");
  return line;
}

}  // namespace d88
