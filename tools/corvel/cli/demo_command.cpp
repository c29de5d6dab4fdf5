// corvel demo: the sample image, a tone change, a hue change and a curve plot.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "formats/diagnostics.h"
#include "formats/image_stream.h"
#include "jobs/tone_options.h"
#include "option_table.h"
#include "sample_image.h"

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

const char kDemoHue[] = "120";
const char kDemoSaturation[] = "-30";

ToneOptions DemoToneOptions() {
  ToneOptions settings;
  // An S-curve that deepens the shadows and lifts the highlights without
  // leaving the scale; the plot passes through its points.
  settings.curve = {CurvePoint{64, 56}, CurvePoint{128, 136}, CurvePoint{192, 208}};
  return settings;
}

// The demo's files are named plainly in the commands it prints, as run in
// DIR; the commands it runs name them in DIR.
const char *const kDemoFiles[] = {"sample.png", "tone.png", "hue.png", "curve.svg"};

struct DemoCommand {
  const char *made;  // the file it writes
  const char *name;  // the command after "corvel"
  int (*run)(const std::vector<std::string> &words);
  std::vector<std::string> words;  // after the name, as printed
};

std::vector<std::string> InDirectory(const std::vector<std::string> &words,
                                     const std::string &directory) {
  std::vector<std::string> placed = words;
  for (std::string &word : placed) {
    for (const char *file : kDemoFiles) {
      if (word == file) word = directory + word;
    }
  }
  return placed;
}

std::vector<std::string> Joined(std::vector<std::string> before,
                                const std::vector<std::string> &middle,
                                const std::vector<std::string> &after) {
  before.insert(before.end(), middle.begin(), middle.end());
  before.insert(before.end(), after.begin(), after.end());
  return before;
}

std::string Printed(const std::vector<std::string> &words) {
  std::string text;
  for (const std::string &word : words) text += " " + word;
  return text;
}

// Through the PNG writer that the commands write with.
bool WriteSample(const std::string &path, const Image &sample, std::string *error) {
  ImageHeader header;
  header.width = sample.width;
  header.height = sample.height;
  header.channels = sample.channels;
  header.depth = sample.depth;
  header.metadata = sample.metadata;
  const std::unique_ptr<ImageWriter> writer =
      CreateImageWriter(path, header, OutputOptions{}, error);
  return writer != nullptr && writer->WriteRows(sample.samples.data(), sample.height, error) &&
         writer->Finish(error);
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

  const Image sample = MakeSampleImage();
  std::string error;
  if (!WriteSample(directory + "sample.png", sample, &error)) return Fail(kExitFailure, error);

  // The commands printed are the commands run: each writes its file as the
  // same words typed in DIR would.
  const std::vector<std::string> tone = DemoToneOptions().ToArguments();
  const std::vector<DemoCommand> commands = {
      {"tone.png", "tone", RunTone, Joined({"sample.png", "tone.png"}, tone, {})},
      {"hue.png",
       "hue",
       RunHue,
       {"sample.png", "hue.png", "--hue", kDemoHue, "--saturation", kDemoSaturation}},
      {"curve.svg", "table", RunTable, Joined({}, tone, {"--format", "svg", "-o", "curve.svg"})},
  };
  for (const DemoCommand &command : commands) {
    const int done = command.run(InDirectory(command.words, directory));
    if (done != kExitSuccess) return done;
  }

  std::printf("corvel demo: wrote 4 files into %s\n", directory.c_str());
  std::printf("  sample.png  built-in sample, %ux%u RGB, 8 bits a sample\n", sample.width,
              sample.height);
  for (const DemoCommand &command : commands) {
    std::printf("  %-12s= corvel %s%s\n", command.made, command.name,
                Printed(command.words).c_str());
  }
  return kExitSuccess;
}

}  // namespace corvel::tool
