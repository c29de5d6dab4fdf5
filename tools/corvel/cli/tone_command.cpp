// corvel tone: a tone table applied to images.
#include <mutex>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "file_options.h"
#include "formats/diagnostics.h"
#include "formats/output_file.h"
#include "option_table.h"
#include "run_on_files.h"
#include "tone_option_rows.h"

namespace corvel::tool {

namespace {

// Runs the tone command: the words are parsed into tone settings, an output depth and file
// options, and RunOnFiles then gets the file names with a callback that makes a tone setup. The
// option rows write straight into RunTone's local variables, so parsing has to finish before the
// callback reads them.
const char kToneUsage[] =
    "Usage: corvel tone IN OUT [TONE OPTIONS] [--depth 8|16] [FILE OPTIONS]\n"
    "       corvel tone FILE... (-o DIR | --in-place) [TONE OPTIONS] [FILE OPTIONS]\n"
    "\n"
    "Builds one tone table (CreateMappingTable) and applies it to every colour\n"
    "sample: grey, or red, green and blue. The output has the input's colour type\n"
    "(palette images become RGB, transparency becomes an alpha channel).\n"
    "\n"
    "At the same depth the table has 2^depth levels both ways. A change of depth\n"
    "keeps black and white: the table is built from 65536 to 65536 levels, 8-bit\n"
    "samples read it at v * 257, and 16-bit results are rounded to 8 bits,\n"
    "(v * 255 + 32767) / 65535. Alpha is never adjusted; a change of depth\n"
    "rescales it the same way (times 257 up, to the nearest level down).\n"
    "\n";

}  // namespace

int RunTone(const std::vector<std::string> &words) {
  ToneOptions tone;
  // Stays 0 when --depth is not given, which stands for the input's own depth.
  int depth = 0;
  FileOptions files;
  CommandOptions options{"tone", kToneUsage, ToneOptionRows(&tone),
                         std::string("\n") + kPhotoFilesHelp + "\n" + kFilesHelp};
  options.rows.push_back(
      {"--depth", "8|16", "bits per sample of the output (default: the input's)",
       [&depth](const std::string &name, const std::string &value, std::string *error) {
         long long bits = 0;
         if (!ParseInteger(name, value, 8, 16, &bits, error)) return false;
         // ParseInteger only checks the range, so a value such as 12 gets this far and is refused
         // here.
         if (bits != 8 && bits != 16) *error = "--depth: must be 8 or 16";
         depth = static_cast<int>(bits);
         return bits == 8 || bits == 16;
       }});
  for (OptionRow &row : FileOptionRows(&files)) options.rows.push_back(std::move(row));
  std::vector<std::string> positional;
  const int status = ReadOptions(options, words, &positional);
  // Any status but kReadOn ends the command and becomes its result.
  if (status != kReadOn) return status;

  // The table is the same for every file: its problem is reported once.
  std::once_flag warned;
  // Captures by reference, so tone, depth and warned have to live until RunOnFiles returns.
  const auto makeSetup = [&](unsigned) {
    return ToneSetup(tone, depth, [&](const std::string &problem) {
      // The flag is shared by all setups, so one warning is printed even if several threads report
      // the problem at once.
      std::call_once(warned, [&] {
        const std::string line = tone.ToCommandLine();
        // The hint repeats the user's own settings; with none, the extra space is left out too.
        Warn(problem + "; see it with 'corvel table" + (line.empty() ? "" : " " + line) +
             " --format svg -o curve.svg'");
      });
    });
  };
  return RunOnFiles("tone", positional, files, makeSetup);
}

}  // namespace corvel::tool
