// One option loop for every command: a table of rows that both reads the
// command line and prints the help.
#include "option_table.h"

#include <cstdio>

#include "arguments.h"
#include "formats/diagnostics.h"

namespace corvel::tool {

namespace {

// Walks a command's words and hands each option to the taker of its row, and lays out the same
// rows as help text. ReadOptions finds a row through FindRow, which splits its names with
// OptionNames, and the taker stores the value in the command's own variables. Reading stops at the
// first error or at a help option. When a collecting list is set, ReadOptions only copies the
// table there and returns a finished status, so the command ends before its work.
constexpr std::size_t kHelpColumn = 25;

// Set only by the generator mode, before any command runs.
std::vector<CommandOptions> *collectedOptions = nullptr;

// Compares whole names, so an abbreviated option finds nothing. A heading has no names and never
// matches; if two rows share a name, the first wins. The pointer is into options.rows and holds
// only while that vector is unchanged.
const OptionRow *FindRow(const CommandOptions &options, const std::string &name) {
  for (const OptionRow &row : options.rows) {
    for (const std::string &rowName : OptionNames(row)) {
      if (rowName == name) return &row;
    }
  }
  return nullptr;
}

void AppendRow(const OptionRow &row, std::string *text) {
  // A heading gets no newline of its own, so its help text must carry the line breaks it wants.
  if (row.names.empty()) {
    *text += row.help;
    return;
  }
  std::string left = "  " + row.names + (row.value.empty() ? "" : " " + row.value);
  // Pads to the help column but keeps at least two spaces: "  --depth 8|16" has 14 characters and
  // is filled to 25, while a left part of 24 becomes 26 and its help starts one column late.
  left.resize(left.size() + 2 > kHelpColumn ? left.size() + 2 : kHelpColumn, ' ');
  *text += left;
  for (const char c : row.help) {
    *text += c;
    if (c == '\n') text->append(kHelpColumn, ' ');
  }
  *text += '\n';
}

}  // namespace

std::vector<std::string> OptionNames(const OptionRow &row) {
  std::vector<std::string> names;
  for (std::size_t start = 0; start < row.names.size();) {
    // For "-o, --output" the first comma is at 2, giving "-o" and a new start of 4; no further
    // comma is found, so the rest, "--output", is the last name.
    const std::size_t comma = row.names.find(", ", start);
    const std::size_t end = comma == std::string::npos ? row.names.size() : comma;
    names.push_back(row.names.substr(start, end - start));
    start = comma == std::string::npos ? end : comma + 2;
  }
  return names;
}

void CollectOptionsInto(std::vector<CommandOptions> *collected) { collectedOptions = collected; }

std::string HelpText(const CommandOptions &options) {
  std::string text = options.usage;
  for (const OptionRow &row : options.rows) AppendRow(row, &text);
  // This row is not in the tables because ReadOptions handles both names itself, before it looks
  // at the rows.
  AppendRow(OptionRow{"-h, --help", "", "this text", nullptr}, &text);
  return text + options.epilogue;
}

int ReadOptions(const CommandOptions &options, const std::vector<std::string> &words,
                std::vector<std::string> *positional) {
  if (collectedOptions != nullptr) {
    CommandOptions copy = options;
    // Takers can point at local variables of the command, as those in RunTable do, and the copy
    // outlives that call.
    for (OptionRow &row : copy.rows) row.take = nullptr;
    collectedOptions->push_back(std::move(copy));
    return kExitSuccess;
  }
  ArgumentReader args(words);
  while (!args.AtEnd()) {
    std::string word;
    if (!args.Next(&word)) {
      if (!options.takesPositional) {
        return FailUsage(options.command, "unexpected argument " + Quote(word));
      }
      positional->push_back(word);
      continue;
    }
    // --help takes no value: "--help=yes" is an unknown option.
    if ((word == "--help" || word == "-h") && !args.HasInlineValue()) {
      std::fputs(HelpText(options).c_str(), stdout);
      return kExitSuccess;
    }
    const OptionRow *row = FindRow(options, word);
    if (row == nullptr || !row->take) {
      return FailUsage(options.command, "unknown option " + Quote(word));
    }
    std::string value;
    std::string error;
    if (row->flag) {
      if (args.HasInlineValue()) return FailUsage(options.command, word + " takes no value");
      // The taker fills error only when it refuses the value, and that message is reported as it
      // stands.
      if (!row->take(word, value, &error)) return FailUsage(options.command, error);
      continue;
    }
    if (!args.TakeValue(&value)) return FailUsage(options.command, word + row->missing);
    if (!row->take(word, value, &error)) return FailUsage(options.command, error);
  }
  return kReadOn;
}

}  // namespace corvel::tool
