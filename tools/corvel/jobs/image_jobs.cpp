// The tone and hue jobs on the tool's images and bands.
#include "image_jobs.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "formats/diagnostics.h"
#include "hue_job.h"
#include "parallel_adjust.h"
#include "tone_check.h"

namespace corvel::tool {

SampleLayout ToolLayout(int channels, int depth) {
  SampleLayout layout;
  layout.channels = channels;
  layout.depth = depth;
  layout.alpha = channels == 2 || channels == 4;
  layout.order = SampleOrder::kBigEndian;
  return layout;
}

bool ApplyTone(const Image &input, const ToneOptions &settings, int outputDepth, Image *output,
               std::string *problem, std::string *error) {
  std::vector<std::uint16_t> table;
  if (!BuildDepthTable(settings, input.depth, outputDepth, &table)) {
    *error = "cannot build the tone table (out of memory?)";
    return false;
  }
  if (problem != nullptr) *problem = FindToneProblem(table, settings);
  Image result;
  result.width = input.width;
  result.height = input.height;
  result.channels = input.channels;
  result.depth = outputDepth;
  result.metadata = input.metadata;
  try {
    result.samples.resize(result.RowBytes() * result.height);
  } catch (const std::bad_alloc &) {
    *error = "out of memory";
    return false;
  }
  ToneSamples(table.data(), input.samples.data(), ToolLayout(input.channels, input.depth),
              result.samples.data(), ToolLayout(input.channels, outputDepth),
              std::size_t{input.width} * input.height);
  *output = std::move(result);
  return true;
}

bool SetUpTone(const ToneOptions &settings, int depth, const ImageHeader &input,
               ImageHeader *output, BandFunction *band, std::string *problem, std::string *error) {
  const int outputDepth = depth != 0 ? depth : input.depth;
  auto table = std::make_shared<std::vector<std::uint16_t>>();
  if (!BuildDepthTable(settings, input.depth, outputDepth, table.get())) {
    *error = "cannot build the tone table (out of memory?)";
    return false;
  }
  if (problem != nullptr) *problem = FindToneProblem(*table, settings);
  *output = input;
  output->depth = outputDepth;
  const SampleLayout from = ToolLayout(input.channels, input.depth);
  const SampleLayout to = ToolLayout(input.channels, outputDepth);
  const std::uint32_t width = input.width;
  *band = [=](const std::uint8_t *in, std::uint8_t *out, std::uint32_t rows, std::string *) {
    ToneSamples(table->data(), in, from, out, to, std::size_t{width} * rows);
    return true;
  };
  return true;
}

bool SetUpHue(std::int32_t hueShift, std::int32_t saturationShift, unsigned threads,
              const ImageHeader &input, ImageHeader *output, BandFunction *band,
              std::string *error) {
  if (input.depth != 8) {
    *error =
        "hue takes 8-bit images, this one has 16 bits a sample; convert it first with: "
        "corvel tone " +
        (input.source == "-" || input.source.empty() ? std::string("IN.png")
                                                     : Quote(input.source)) +
        " OUT8.png --depth 8";
    return false;
  }
  const SampleLayout layout = ToolLayout(input.channels, 8);
  *output = input;
  output->channels = HueChannels(layout);
  const std::uint32_t width = input.width;
  // Scratch RGB rows for images whose output pixels are not 3 bytes.
  auto scratch = std::make_shared<std::vector<std::uint8_t>>();
  const RgbAdjuster adjust = [=](std::uint8_t *rgb, std::size_t pixels) {
    const auto rows = static_cast<std::uint32_t>(width == 0 ? 0 : pixels / width);
    return AdjustInBands(rgb, width, rows, 0, hueShift, saturationShift, threads);
  };
  *band = [=](const std::uint8_t *in, std::uint8_t *out, std::uint32_t rows,
              std::string *bandError) {
    if (!HueSamples(in, layout, out, std::size_t{width} * rows, scratch.get(), adjust)) {
      *bandError = "the hue and saturation adjustment failed (out of memory?)";
      return false;
    }
    return true;
  };
  return true;
}

bool ApplyHue(Image *image, std::int32_t hueShift, std::int32_t saturationShift, unsigned threads,
              std::string *error) {
  const std::size_t pixels = static_cast<std::size_t>(image->width) * image->height;
  bool ok = true;
  if (image->channels == 3) {
    ok = AdjustInBands(image->samples.data(), image->width, image->height, 0, hueShift,
                       saturationShift, threads);
  } else {
    // The library takes 3 bytes a pixel: adjust a copy of the colour bytes.
    std::vector<std::uint8_t> rgb;
    try {
      rgb.resize(3 * pixels);
    } catch (const std::bad_alloc &) {
      *error = "out of memory";
      return false;
    }
    std::uint8_t *rgba = image->samples.data();
    for (std::size_t p = 0; p < pixels; ++p) std::copy_n(rgba + 4 * p, 3, rgb.data() + 3 * p);
    ok = AdjustInBands(rgb.data(), image->width, image->height, 0, hueShift, saturationShift,
                       threads);
    for (std::size_t p = 0; p < pixels; ++p) std::copy_n(rgb.data() + 3 * p, 3, rgba + 4 * p);
  }
  if (!ok) *error = "the hue and saturation adjustment failed";
  return ok;
}

}  // namespace corvel::tool
