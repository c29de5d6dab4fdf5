// The file jobs: read, adjusted band by band, written whole or not at all.
#include "file_job.h"

#include <sys/stat.h>

#include "formats/diagnostics.h"
#include "formats/threads.h"
#include "image_jobs.h"

namespace corvel::tool {

namespace {

// Prepares one file's trip through ProcessImage: settles the output format from the name and the
// options, copies the options into the pipeline's settings, and wraps the tone or hue set-up as a
// BandSetup. The set-ups bind their parameters early and run later, once for each page, when the
// header is known.
bool HasExtension(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  // In dir.v2/out the last dot lies before the name, and in .hidden it starts the name; neither
  // counts as an extension.
  return dot != std::string::npos && dot > start;
}

}  // namespace

bool OutputFormat(const std::string &path, const FileJobOptions &options, ImageFormat *format,
                  bool *fromInput, std::string *error) {
  *fromInput = false;
  ImageFormat named = ImageFormat::kPng;
  // A device, FIFO or socket is a stream, as '-' is: its name says nothing.
  struct stat st = {};
  // A path that stat cannot find is no stream, so a new file is judged by its name.
  const bool stream =
      path == "-" || (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
  if (!stream && FormatFromExtension(path, &named)) {
    // Only an explicit --format can conflict with the extension; the default gives way to it.
    if (options.formatGiven && named != options.format) {
      *error = Quote(path) + ": the extension says " + FormatName(named) + " but --format says " +
               FormatName(options.format);
      return false;
    }
    *format = named;
    return true;
  }
  // So out.gif is refused, while plain out goes on to the option's format.
  if (!stream && HasExtension(path)) {
    *error = Quote(path) +
             ": the extension names no format the tool writes (.png, .jpg, .jpeg, .tif, .tiff, "
             ".webp)";
    return false;
  }
  *format = options.format;
  *fromInput = !options.formatGiven;
  // Without --format, *fromInput is true and ProcessImage replaces this format with the input's.
  return true;
}

bool ProcessFile(const std::string &input, const std::string &output, const FileJobOptions &options,
                 unsigned threads, const BandSetup &setup, const RowProgress &progress,
                 MemoryBudget *memory, std::string *error) {
  PipelineOptions pipeline;
  pipeline.read.maxPixels = options.maxPixels;
  pipeline.read.maxMemory = options.maxMemory;
  pipeline.read.warn = options.warn;
  pipeline.memory = memory;
  pipeline.write.quality = options.quality;
  pipeline.write.qualityGiven = options.qualityGiven;
  pipeline.write.lossless = options.lossless;
  pipeline.write.compression = options.compression;
  pipeline.write.strip = options.strip;
  pipeline.write.sampling = options.sampling;
  pipeline.write.threads = threads;
  pipeline.write.warn = options.warn;
  bool fromInput = false;
  // Settled before ProcessImage opens the input, so a bad output name fails without any decoding.
  if (!OutputFormat(output, options, &pipeline.write.format, &fromInput, error)) return false;
  pipeline.formatFromInput = fromInput;
  pipeline.started = progress.started;
  pipeline.advanced = progress.advanced;
  return ProcessImage(input, output, pipeline, setup, error);
}

// A thread count of 0 means none was chosen.
unsigned JobThreads(const FileJobOptions &options) {
  return options.threads != 0 ? options.threads : DefaultThreadCount();
}

// The settings are captured by value because the set-up runs after this returns. It runs for each
// page, so problem can be called several times for one file.
BandSetup ToneSetup(const ToneOptions &settings, int depth,
                    std::function<void(const std::string &problem)> problem) {
  return [settings, depth, problem](const ImageHeader &in, ImageHeader *out, BandFunction *band,
                                    std::string *error) {
    std::string found;
    if (!SetUpTone(settings, depth, in, out, band, &found, error)) return false;
    if (!found.empty() && problem) problem(found);
    return true;
  };
}

// These threads share the adjustment of one band; the writer's count is set separately in
// ProcessFile.
BandSetup HueSetup(std::int32_t hueShift, std::int32_t saturationShift, unsigned threads) {
  return [=](const ImageHeader &in, ImageHeader *out, BandFunction *band, std::string *error) {
    return SetUpHue(hueShift, saturationShift, threads, in, out, band, error);
  };
}

}  // namespace corvel::tool
