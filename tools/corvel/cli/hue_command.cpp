// corvel hue: hue and saturation adjustment of images.
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "file_options.h"
#include "formats/diagnostics.h"
#include "formats/output_file.h"
#include "option_table.h"
#include "run_on_files.h"

namespace corvel::tool {

namespace {

// Reads the words of the hue command into local variables and hands the files to RunOnFiles. The
// setters in the option table point at those locals, so the shifts and file options are filled in
// while ReadOptions runs and count only once it returns kReadOn.
const char kHueUsage[] =
    "Usage: corvel hue IN OUT --hue DEGREES [--saturation N] [FILE OPTIONS]\n"
    "       corvel hue FILE... (-o DIR | --in-place) --hue DEGREES [--saturation N] [...]\n"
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

// Generate in main.cpp also calls this, with no words, to collect the option table. The table must
// be complete before ReadOptions, and no file may be touched earlier.
int RunHue(const std::vector<std::string> &words) {
  long long hue = 0;
  long long saturation = 0;
  bool shiftGiven = false;
  FileOptions files;
  const auto integer = [](long long *field, long long min, long long max, bool *given) {
    return [=](const std::string &name, const std::string &value, std::string *error) {
      *given = true;
      return ParseInteger(name, value, min, max, field, error);
    };
  };
  CommandOptions options{
      "hue",
      kHueUsage,
      {{"--hue", "DEGREES", "added to every hue, -360..360", integer(&hue, -360, 360, &shiftGiven)},
       {"--saturation", "N",
        "saturation change in 1/200 of the full range, -200..200\n"
        "(-200 makes every pixel grey, 200 fully saturated)",
        integer(&saturation, -200, 200, &shiftGiven)}},
      std::string(kHueNotes) + "\n" + kPhotoFilesHelp + "\n" + kFilesHelp};
  // The rows come from a temporary vector, so they can be moved out. They point into files, which
  // must not move from here on.
  for (OptionRow &row : FileOptionRows(&files)) options.rows.push_back(std::move(row));
  std::vector<std::string> positional;
  const int status = ReadOptions(options, words, &positional);
  if (status != kReadOn) return status;
  // Tests whether an option was given, not its value: --hue 0 passes.
  if (!shiftGiven) return FailUsage("hue", "needs --hue or --saturation");

  // RunOnFiles supplies the thread count, so the setup is made on request. Both casts fit, as the
  // setters bound the values to 360 and 200 either way.
  const auto makeSetup = [&](unsigned threads) {
    return HueSetup(static_cast<std::int32_t>(hue), static_cast<std::int32_t>(saturation), threads);
  };
  return RunOnFiles("hue", positional, files, makeSetup);
}

}  // namespace corvel::tool
