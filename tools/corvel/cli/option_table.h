// One option loop for every command: a table of rows that both reads the
// command line and prints the help.
#ifndef CORVEL_TOOL_OPTION_TABLE_H
#define CORVEL_TOOL_OPTION_TABLE_H

#include <functional>
#include <string>
#include <vector>

namespace corvel::tool {

// Takes the value of the option named `name` (as written: "-o" or
// "--output"); false with a message in *error.
using OptionTaker =
    std::function<bool(const std::string &name, const std::string &value, std::string *error)>;

struct OptionRow {
  // "--depth", or "-o, --output" for a short and a long name. Empty for a
  // heading, whose help is printed as it is.
  std::string names;
  std::string value;  // what the value looks like in the help: "8|16"
  // The help column; each further line (after '\n') is indented under the
  // first.
  std::string help;
  OptionTaker take;
  // Appended to the name when the value is missing.
  std::string missing = " needs a value";
  // A flag takes no value: take is called with an empty one.
  bool flag = false;
};

struct CommandOptions {
  std::string command;  // "tone", for messages
  std::string usage;    // printed before the rows
  std::vector<OptionRow> rows;
  std::string epilogue;  // printed after the rows and -h, --help
  bool takesPositional = true;
};

// The exit status of ReadOptions when the command goes on with its work.
constexpr int kReadOn = -1;

// Reads the words after the command: options through their rows, anything
// else into *positional. -h or --help prints the help. Returns kReadOn, or
// the exit status when the command is done (help printed, or a usage error
// reported).
int ReadOptions(const CommandOptions &options, const std::vector<std::string> &words,
                std::vector<std::string> *positional);

// The help: usage, the rows, -h, --help and the epilogue.
std::string HelpText(const CommandOptions &options);

// The names of a row ("-o, --output" gives "-o" and "--output").
std::vector<std::string> OptionNames(const OptionRow &row);

// While a list is given, ReadOptions reads nothing: it appends the
// command's options to the list (without their takers, whose state belongs
// to the command) and returns kExitSuccess. The manual page and the shell
// completion are made from the lists this collects, so that they describe
// the very rows that read the command line. Null restores reading.
void CollectOptionsInto(std::vector<CommandOptions> *collected);

}  // namespace corvel::tool

#endif
