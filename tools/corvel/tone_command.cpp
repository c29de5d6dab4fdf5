// corvel tone: a tone table applied to a PNG image.
#include <cstdio>

#include "commands.h"
#include "diagnostics.h"
#include "image_ops.h"
#include "output_file.h"
#include "png_io.h"
#include "tone_settings.h"

namespace corvel::tool {

namespace {

const char kToneUsage[] =
    "Usage: corvel tone IN.png OUT.png [TONE OPTIONS] [--depth 8|16]\n"
    "\n"
    "Builds one tone table (CreateMappingTable) from 2^(input depth) to\n"
    "2^(output depth) levels and applies it to every colour sample: grey, or red,\n"
    "green and blue. The output has the input's colour type (palette images become\n"
    "RGB, transparency becomes an alpha channel) and is written whole or not at all;\n"
    "OUT may be IN.\n"
    "\n"
    "Alpha is never adjusted. When the depth changes it is rescaled exactly: times\n"
    "257 from 8 to 16 bits, to the nearest value, (a * 255 + 32767) / 65535, from 16\n"
    "to 8 bits.\n"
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
      std::printf("%s%s%s", kToneUsage, kToneOptionsHelp, kToneOptions);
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
      return FailUsage("tone", "unknown option '" + word + "'");
    }
  }
  if (files.size() != 2) return FailUsage("tone", "needs IN.png and OUT.png");
  if (files[1] == "-" && StandardOutputIsTerminal()) {
    return FailUsage("tone", "standard output is a terminal: redirect it or name an OUT file");
  }

  Image input;
  if (!ReadPng(files[0], false, &input, &error)) return Fail(kExitFailure, error);
  Image output;
  if (!ApplyTone(input, settings, depth != 0 ? depth : input.depth, &output, &error)) {
    return Fail(kExitFailure, error);
  }
  if (!WritePng(files[1], output, &error)) return Fail(kExitFailure, error);
  return kExitSuccess;
}

}  // namespace corvel::tool
