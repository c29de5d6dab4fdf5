// corvel tone: a tone table applied to a PNG image.
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "diagnostics.h"
#include "image_ops.h"
#include "option_table.h"
#include "output_file.h"
#include "png_io.h"
#include "tone_option_rows.h"

namespace corvel::tool {

namespace {

// Applies one tone table to a whole PNG image. The options are read first, and the file names and
// output terminal are checked before any image is loaded. Then the input is read into memory,
// ApplyTone fills a second image, and that is written out, so a failure while reading or
// converting leaves the output path unopened. A problem that ApplyTone reports without failing
// becomes a warning, and the image is still written.
const char kToneUsage[] =
    "Usage: corvel tone IN.png OUT.png [TONE OPTIONS] [--depth 8|16]\n"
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
  int depth = 0;
  CommandOptions options{"tone", kToneUsage, ToneOptionRows(&tone),
                         std::string("\n") + kFilesHelp};
  options.rows.push_back(
      {"--depth", "8|16", "bits per sample of the output (default: the input's)",
       [&depth](const std::string &name, const std::string &value, std::string *error) {
         long long bits = 0;
         // The range check alone lets 9 to 15 through. A value of 12 passes here, gets the message
         // below and is then refused by the return value.
         if (!ParseInteger(name, value, 8, 16, &bits, error)) return false;
         if (bits != 8 && bits != 16) *error = "--depth: must be 8 or 16";
         depth = static_cast<int>(bits);
         return bits == 8 || bits == 16;
       }});
  std::vector<std::string> files;
  const int status = ReadOptions(options, words, &files);
  // Any other status means the run ends here, and it serves as the exit code.
  if (status != kReadOn) return status;
  if (files.size() != 2) return FailUsage("tone", "needs IN.png and OUT.png");
  if (files[1] == "-" && StandardOutputIsTerminal()) {
    return FailUsage("tone", "standard output is a terminal: redirect it or name an OUT file");
  }

  std::string error;
  Image input;
  if (!ReadPng(files[0], GreyImages::kKeep, &input, &error)) return Fail(kExitFailure, error);
  Image output;
  std::string problem;
  // A depth of 0 means that --depth was not given, so the input's own depth is kept.
  if (!ApplyTone(input, tone, depth != 0 ? depth : input.depth, &output, &problem, &error)) {
    return Fail(kExitFailure, error);
  }
  if (!problem.empty()) {
    // The warning repeats the tone options, so the suggested command plots the same curve; with
    // none, the extra space is left out.
    const std::string line = tone.ToCommandLine();
    Warn(problem + "; see it with 'corvel table" + (line.empty() ? "" : " " + line) +
         " --format svg -o curve.svg'");
  }
  if (!WritePng(files[1], output, &error)) return Fail(kExitFailure, error);
  return kExitSuccess;
}

}  // namespace corvel::tool
