// corvel table: a tone table as CSV or as an SVG plot.
#include <cstdio>

#include "commands.h"
#include "diagnostics.h"
#include "image_ops.h"
#include "output_file.h"
#include "table_plot.h"
#include "tone_settings.h"

namespace corvel::tool {

namespace {

// Parses the command's words, builds one tone table and prints it as CSV or SVG. A word is checked
// for help first, then offered to the shared tone options, then to the command's own, and the
// first bad one ends the run with a usage failure. The table is built before a named file is
// opened, so a failed build never reaches the destination. Standard output is written directly and
// checked after a flush, while a named file goes through OutputFile and counts as written only
// once Commit succeeds.
const char kTableUsage[] =
    "Usage: corvel table [TONE OPTIONS] [--in-levels N] [--out-levels M]\n"
    "                    [--format csv|svg] [-o FILE]\n"
    "\n"
    "Builds the tone table of the settings (CreateMappingTable) and prints it as\n"
    "CSV (a line 'index,value', then one line per input level) or draws it as an\n"
    "SVG plot of output level against input level, with the identity diagonal and\n"
    "the curve's control points.\n"
    "\n";

const char kTableOptions[] =
    "  --in-levels N          number of input levels, 1..65536 (default 256)\n"
    "  --out-levels M         number of output levels, 1..65536 (default 256)\n"
    "  --format csv|svg       default csv\n"
    "  -o, --output FILE      write to FILE instead of standard output\n"
    "  -h, --help             this text\n";

void WriteTable(std::FILE *out, bool svg, const std::vector<std::uint16_t> &table,
                std::uint32_t outCount, const ToneSettings &settings) {
  if (svg) {
    WriteTableSvg(out, table, outCount, settings);
  } else {
    WriteTableCsv(out, table);
  }
}

}  // namespace

int RunTable(const std::vector<std::string> &words) {
  ArgumentReader args(words);
  ToneSettings settings;
  long long inCount = 256;
  long long outCount = 256;
  bool svg = false;
  std::string outputPath;
  std::string error;
  while (!args.AtEnd()) {
    std::string word;
    if (!args.Next(&word)) return FailUsage("table", "unexpected argument " + Quote(word));
    if (IsHelp(word, args)) {
      std::printf("%s%s%s", kTableUsage, kToneOptionsHelp, kTableOptions);
      return kExitSuccess;
    }
    // A taken word moves the loop on, a bad one ends the run with the parser's message, and any
    // other result leaves the word to the options below.
    const OptionResult tone = ParseToneOption(word, args, &settings, &error);
    if (tone == OptionResult::kTaken) continue;
    if (tone == OptionResult::kBad) return FailUsage("table", error);
    bool ok = true;
    if (word == "--in-levels") {
      // This range makes the later casts to uint32_t exact; 65536 levels are numbered 0 to 65535,
      // which still fits the table's 16-bit entries.
      ok = TakeInteger(args, word, 1, 65536, &inCount, &error);
    } else if (word == "--out-levels") {
      ok = TakeInteger(args, word, 1, 65536, &outCount, &error);
    } else if (word == "--format") {
      std::string format;
      ok = args.TakeValue(&format) && (format == "csv" || format == "svg");
      if (!ok) error = "--format: must be csv or svg";
      svg = format == "svg";
    } else if (word == "-o" || word == "--output") {
      ok = args.TakeValue(&outputPath) && !outputPath.empty();
      if (!ok) error = word + " needs a file name";
    } else {
      return FailUsage("table", "unknown option " + Quote(word));
    }
    if (!ok) return FailUsage("table", error);
  }

  std::vector<std::uint16_t> table;
  if (!BuildToneTable(settings, static_cast<std::uint32_t>(inCount),
                      static_cast<std::uint32_t>(outCount), &table)) {
    return Fail(kExitFailure, "cannot build the tone table (out of memory?)");
  }
  if (outputPath.empty()) {
    WriteTable(stdout, svg, table, static_cast<std::uint32_t>(outCount), settings);
    // stdout is buffered, so a full disk may show only at the flush; ferror also catches a write
    // that failed earlier.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      return Fail(kExitFailure, "cannot write to standard output");
    }
    return kExitSuccess;
  }
  OutputFile output;
  if (!output.Open(outputPath, &error)) return Fail(kExitFailure, error);
  WriteTable(output.Stream(), svg, table, static_cast<std::uint32_t>(outCount), settings);
  if (!output.Commit(&error)) return Fail(kExitFailure, error);
  return kExitSuccess;
}

}  // namespace corvel::tool
