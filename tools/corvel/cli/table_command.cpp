// corvel table: a tone table as CSV or as an SVG plot.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "arguments.h"
#include "commands.h"
#include "formats/diagnostics.h"
#include "formats/output_file.h"
#include "jobs/image_jobs.h"
#include "option_table.h"
#include "table_plot.h"
#include "tone_option_rows.h"

namespace corvel::tool {

namespace {

// Reads the settings of one tone table, builds it and writes it in the chosen form to standard
// output or a file. The option rows hold pointers or references to RunTable's locals, so
// ReadOptions fills those directly and they must outlive it. Nothing is built until ReadOptions
// returns kReadOn. The output file is opened only after the table exists, so a failed build leaves
// it untouched.
const char kTableUsage[] =
    "Usage: corvel table [TONE OPTIONS] [--in-levels N] [--out-levels M]\n"
    "                    [--format csv|svg] [-o FILE]\n"
    "\n"
    "Builds the tone table of the settings (CreateMappingTable) and prints it as\n"
    "CSV (a line 'index,value', then one line per input level) or draws it as an\n"
    "SVG plot of output level against input level, with the identity diagonal and\n"
    "the curve's control points.\n"
    "\n";

void WriteTable(std::FILE *out, bool svg, const std::vector<std::uint16_t> &table,
                std::uint32_t outCount, const ToneOptions &settings) {
  if (svg) {
    WriteTableSvg(out, table, outCount, settings);
  } else {
    WriteTableCsv(out, table);
  }
}

}  // namespace

int RunTable(const std::vector<std::string> &words) {
  ToneOptions tone;
  long long inCount = 256;
  long long outCount = 256;
  bool svg = false;
  std::string outputPath;
  // The inner lambda copies the pointer, since the parameter field is gone once count returns. The
  // range 1..65536 also makes the later casts to 32 bits lossless.
  const auto count = [](long long *field) {
    return [field](const std::string &name, const std::string &value, std::string *error) {
      return ParseInteger(name, value, 1, 65536, field, error);
    };
  };
  CommandOptions options{"table", kTableUsage, ToneOptionRows(&tone), ""};
  options.takesPositional = false;
  options.rows.push_back(
      {"--in-levels", "N", "number of input levels, 1..65536 (default 256)", count(&inCount)});
  options.rows.push_back(
      {"--out-levels", "M", "number of output levels, 1..65536 (default 256)", count(&outCount)});
  options.rows.push_back(
      {"--format", "csv|svg", "default csv",
       [&svg](const std::string &, const std::string &value, std::string *error) {
         // The assignment to svg below also runs for a bad value, but the false result makes
         // ReadOptions return an error, so RunTable ends before using it.
         if (value != "csv" && value != "svg") *error = "--format: must be csv or svg";
         svg = value == "svg";
         return value == "csv" || value == "svg";
       },
       ": must be csv or svg"});
  options.rows.push_back(
      {"-o, --output", "FILE", "write to FILE instead of standard output ('-' too)",
       [&outputPath](const std::string &name, const std::string &value, std::string *error) {
         // An empty name is refused because an empty outputPath means standard output further
         // down.
         if (value.empty()) *error = name + " needs a file name";
         outputPath = value;
         return !value.empty();
       },
       " needs a file name"});
  std::vector<std::string> none;
  const int status = ReadOptions(options, words, &none);
  // Covers printed help, a usage error and the collecting mode; in each the command is finished.
  if (status != kReadOn) return status;

  std::vector<std::uint16_t> table;
  if (!BuildToneTable(tone, static_cast<std::uint32_t>(inCount),
                      static_cast<std::uint32_t>(outCount), &table)) {
    return Fail(kExitFailure, "cannot build the tone table (out of memory?)");
  }
  if (outputPath.empty()) {
    WriteTable(stdout, svg, table, static_cast<std::uint32_t>(outCount), tone);
    // Output to stdout is buffered, so a full disk may show only at the flush; ferror also catches
    // a write that failed earlier. WriteTable itself returns no status.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      return Fail(kExitFailure, std::string("cannot write to standard output: ") +
                                    (errno != 0 ? std::strerror(errno) : "write error"));
    }
    return kExitSuccess;
  }
  std::string error;
  OutputFile output;
  if (!output.Open(outputPath, &error)) return Fail(kExitFailure, error);
  WriteTable(output.Stream(), svg, table, static_cast<std::uint32_t>(outCount), tone);
  // Commit must follow the last write, and its result decides the exit status, since WriteTable
  // reports nothing.
  if (!output.Commit(&error)) return Fail(kExitFailure, error);
  return kExitSuccess;
}

}  // namespace corvel::tool
