// corvel tone: a tone table applied to a PNG image.
#include <cstdio>

#include "commands.h"
#include "diagnostics.h"
#include "image_ops.h"
#include "output_file.h"
#include "png_io.h"
#include "tone_check.h"
#include "tone_settings.h"

namespace corvel::tool {

namespace {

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

const char kToneOptions[] =
    "  --depth 8|16           bits per sample of the output (default: the input's)\n"
    "  -h, --help             this text\n";

}  // namespace

int RunTone(const std::vector<std::string> &words) {
  ArgumentReader args(words);
  ToneSettings settings;
  int depth = 0;
  std::vector<std::string> files;
  std::string error;
  while (!args.AtEnd()) {
    std::string word;
    if (!args.Next(&word)) {
      files.push_back(word);
      continue;
    }
    if (IsHelp(word, args)) {
      std::printf("%s%s%s\n%s", kToneUsage, kToneOptionsHelp, kToneOptions, kFilesHelp);
      return kExitSuccess;
    }
    const OptionResult tone = ParseToneOption(word, args, &settings, &error);
    if (tone == OptionResult::kTaken) continue;
    if (tone == OptionResult::kBad) return FailUsage("tone", error);
    if (word == "--depth") {
      long long value = 0;
      if (!TakeInteger(args, word, 8, 16, &value, &error)) return FailUsage("tone", error);
      if (value != 8 && value != 16) return FailUsage("tone", "--depth: must be 8 or 16");
      depth = static_cast<int>(value);
    } else {
      return FailUsage("tone", "unknown option " + Quote(word));
    }
  }
  if (files.size() != 2) return FailUsage("tone", "needs IN.png and OUT.png");
  if (files[1] == "-" && StandardOutputIsTerminal()) {
    return FailUsage("tone", "standard output is a terminal: redirect it or name an OUT file");
  }

  Image input;
  if (!ReadPng(files[0], false, &input, &error)) return Fail(kExitFailure, error);
  Image output;
  std::string problem;
  if (!ApplyTone(input, settings, depth != 0 ? depth : input.depth, &output, &problem, &error)) {
    return Fail(kExitFailure, error);
  }
  if (!problem.empty()) {
    const std::string options = settings.ToOptions();
    Warn(problem + "; see it with 'corvel table" + (options.empty() ? "" : " " + options) +
         " --format svg -o curve.svg'");
  }
  if (!WritePng(files[1], output, &error)) return Fail(kExitFailure, error);
  return kExitSuccess;
}

}  // namespace corvel::tool
