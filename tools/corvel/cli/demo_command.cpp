// corvel demo: the sample image, a tone change, a hue change and a curve plot.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "commands.h"
#include "formats/diagnostics.h"
#include "formats/output_file.h"
#include "formats/png_io.h"
#include "jobs/image_jobs.h"
#include "jobs/parallel_adjust.h"
#include "option_table.h"
#include "sample_image.h"
#include "table_plot.h"

namespace corvel::tool {

namespace {

const char kDemoHelp[] =
    "Usage: corvel demo [DIR]\n"
    "\n"
    "Makes a built-in sample image and writes into DIR (default ./corvel-demo,\n"
    "created when needed):\n"
    "  sample.png   the sample: grey ramps, a band of hues, three colour wheels\n"
    "  tone.png     the sample through a tone table (corvel tone)\n"
    "  hue.png      the sample with hue and saturation changed (corvel hue)\n"
    "  curve.svg    the tone table as a plot (corvel table --format svg)\n"
    "and prints the equivalent commands.\n";

constexpr std::int32_t kDemoHue = 120;
constexpr std::int32_t kDemoSaturation = -30;

ToneOptions DemoToneOptions() {
  ToneOptions settings;
  // An S-curve that deepens the shadows and lifts the highlights without
  // leaving the scale; the plot passes through its points.
  settings.curve = {CurvePoint{64, 56}, CurvePoint{128, 136}, CurvePoint{192, 208}};
  return settings;
}

}  // namespace

int RunDemo(const std::vector<std::string> &words) {
  const CommandOptions options{"demo", kDemoHelp, {}, ""};
  std::vector<std::string> positional;
  const int status = ReadOptions(options, words, &positional);
  if (status != kReadOn) return status;
  if (positional.size() > 1) return FailUsage("demo", "takes at most one directory");
  std::string directory = positional.empty() ? "corvel-demo" : positional[0];
  if (directory.empty()) return FailUsage("demo", "the directory name is empty");

  std::error_code failure;
  std::filesystem::create_directories(directory, failure);
  if (failure) {
    return Fail(kExitFailure, "cannot create " + Quote(directory) + ": " + failure.message());
  }
  if (directory.back() != '/') directory += '/';

  const ToneOptions tone = DemoToneOptions();
  const std::string toneOptions = tone.ToCommandLine();
  std::string error;
  const Image sample = MakeSampleImage();
  if (!WritePng(directory + "sample.png", sample, &error)) return Fail(kExitFailure, error);

  Image toned;
  if (!ApplyTone(sample, tone, sample.depth, &toned, nullptr, &error) ||
      !WritePng(directory + "tone.png", toned, &error)) {
    return Fail(kExitFailure, error);
  }

  Image hued = sample;
  if (!ApplyHue(&hued, kDemoHue, kDemoSaturation, DefaultThreadCount(), &error) ||
      !WritePng(directory + "hue.png", hued, &error)) {
    return Fail(kExitFailure, error);
  }

  std::vector<std::uint16_t> table;
  if (!BuildToneTable(tone, 256, 256, &table)) {
    return Fail(kExitFailure, "cannot build the tone table (out of memory?)");
  }
  OutputFile plot;
  if (!plot.Open(directory + "curve.svg", &error)) return Fail(kExitFailure, error);
  WriteTableSvg(plot.Stream(), table, 256, tone);
  if (!plot.Commit(&error)) return Fail(kExitFailure, error);

  std::printf("corvel demo: wrote 4 files into %s\n", directory.c_str());
  std::printf("  sample.png  built-in sample, %ux%u RGB, 8 bits a sample\n", sample.width,
              sample.height);
  std::printf("  tone.png    = corvel tone sample.png tone.png %s\n", toneOptions.c_str());
  std::printf("  hue.png     = corvel hue sample.png hue.png --hue %d --saturation %d\n", kDemoHue,
              kDemoSaturation);
  std::printf("  curve.svg   = corvel table %s --format svg -o curve.svg\n", toneOptions.c_str());
  return kExitSuccess;
}

}  // namespace corvel::tool
