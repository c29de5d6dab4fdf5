// corvel hue: hue and saturation adjustment of a PNG image.
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "diagnostics.h"
#include "image_ops.h"
#include "option_table.h"
#include "output_file.h"
#include "parallel_adjust.h"
#include "png_io.h"

namespace corvel::tool {

namespace {

// Turns the words of one hue command into a single pass over a PNG: read whole, shifted in place,
// written. RunHue's option table holds pointers to its local variables, so ReadOptions must run
// before any of them is used. Checks on the words come before the image is read, and each failure
// returns before WritePng, so OUT is not touched by a run that could not finish its adjustment.
const char kHueUsage[] =
    "Usage: corvel hue IN.png OUT.png --hue DEGREES [--saturation N] [--threads N]\n"
    "\n"
    "Rotates the hue and shifts the saturation of every pixel\n"
    "(HueSaturationAdjustment), keeping its lightness. Takes 8-bit images; grey\n"
    "becomes RGB, alpha is kept untouched.\n"
    "\n";

const char kHueNotes[] =
    "\n"
    "At least one of --hue and --saturation is needed. Any non-zero shift takes\n"
    "every pixel through the conversion both ways, which cuts hues to whole\n"
    "degrees: even --hue 360 moves many colours by a level or a few.\n"
    "\n"
    "Grey pixels have no hue: with a saturation of 0 or less they stay grey, but a\n"
    "positive --saturation gives them colour at the hue of --hue itself, reduced to\n"
    "0..359 (0 red, 120 green, 240 blue).\n";

}  // namespace

int RunHue(const std::vector<std::string> &words) {
  long long hue = 0;
  long long saturation = 0;
  long long threads = DefaultThreadCount();
  bool shiftGiven = false;
  // Makes the parser for one option. The returned lambda copies the pointers and limits, because
  // it is called after this one has returned. The flag is set before the value is parsed, so it
  // records that the option was present, not that its value differs from 0.
  const auto integer = [](long long *field, long long min, long long max, bool *given) {
    return [=](const std::string &name, const std::string &value, std::string *error) {
      if (given != nullptr) *given = true;
      return ParseInteger(name, value, min, max, field, error);
    };
  };
  const CommandOptions options{
      "hue",
      kHueUsage,
      {{"--hue", "DEGREES", "added to every hue, -360..360", integer(&hue, -360, 360, &shiftGiven)},
       {"--saturation", "N",
        "saturation change in 1/200 of the full range, -200..200\n"
        "(-200 makes every pixel grey, 200 fully saturated)",
        integer(&saturation, -200, 200, &shiftGiven)},
       {"--threads", "N",
        "threads working on bands of rows, 1..256\n"
        "(default: one per core)",
        integer(&threads, 1, 256, nullptr)}},
      std::string(kHueNotes) + "\n" + kFilesHelp};
  std::vector<std::string> files;
  const int status = ReadOptions(options, words, &files);
  if (status != kReadOn) return status;
  if (files.size() != 2) return FailUsage("hue", "needs IN.png and OUT.png");
  // Tests the flag and not the values: --hue 0 alone passes, though both shifts are then 0.
  if (!shiftGiven) return FailUsage("hue", "needs --hue or --saturation");
  if (files[1] == "-" && StandardOutputIsTerminal()) {
    return FailUsage("hue", "standard output is a terminal: redirect it or name an OUT file");
  }

  std::string error;
  Image image;
  // Grey must be widened to RGB here, as ApplyHue takes any image without 3 channels to have 4
  // bytes a pixel.
  if (!ReadPng(files[0], GreyImages::kToRgb, &image, &error)) return Fail(kExitFailure, error);
  if (image.depth != 8) {
    const std::string name = files[0] == "-" ? "standard input" : Quote(files[0]);
    return Fail(kExitFailure, name + ": hue takes 8-bit images, this one has 16 bits a sample; "
                                     "convert it first with: corvel tone " +
                                  (files[0] == "-" ? "IN.png" : name) + " OUT8.png --depth 8");
  }
  // Given values lie within -360..360, -200..200 and 1..256, so the casts to narrower types lose
  // nothing.
  if (!ApplyHue(&image, static_cast<std::int32_t>(hue), static_cast<std::int32_t>(saturation),
                static_cast<unsigned>(threads), &error)) {
    return Fail(kExitFailure, error);
  }
  if (!WritePng(files[1], image, &error)) return Fail(kExitFailure, error);
  return kExitSuccess;
}

}  // namespace corvel::tool
