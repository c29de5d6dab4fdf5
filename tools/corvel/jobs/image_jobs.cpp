// The tone and hue jobs on the band pipeline's bands.
#include "image_jobs.h"

#include <memory>
#include <vector>

#include "formats/diagnostics.h"
#include "hue_job.h"
#include "parallel_adjust.h"
#include "tone_check.h"

namespace corvel::tool {

// Turns the tone and hue settings into band functions for the pipeline. Each set-up runs once per
// image: it checks or builds what the image needs, fills in the output header, and leaves a
// closure that is then called with a band's rows. The closures hold copies of the settings and
// share ownership of their table or scratch buffer, so they stay usable after the set-up has
// returned.
SampleLayout ToolLayout(int channels, int depth) {
  SampleLayout layout;
  layout.channels = channels;
  layout.depth = depth;
  layout.alpha = channels == 2 || channels == 4;
  layout.order = SampleOrder::kBigEndian;
  return layout;
}

bool SetUpTone(const ToneOptions &settings, int depth, const ImageHeader &input,
               ImageHeader *output, BandFunction *band, std::string *problem, std::string *error) {
  const int outputDepth = depth != 0 ? depth : input.depth;
  // Shared, so that the closure keeps the table alive and copying the closure does not copy up to
  // 65536 entries.
  auto table = std::make_shared<std::vector<std::uint16_t>>();
  if (!BuildDepthTable(settings, input.depth, outputDepth, table.get())) {
    *error = "cannot build the tone table (out of memory?)";
    return false;
  }
  if (problem != nullptr) *problem = FindToneProblem(*table, settings);
  *output = input;
  // Only the depth differs from the input's header; size, channels and the rest carry over.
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
  // Grey goes from 1 channel to 3, and grey with alpha from 2 to 4, so the output's rows can be
  // longer than the input's.
  output->channels = HueChannels(layout);
  const std::uint32_t width = input.width;
  // Scratch RGB rows for images whose output pixels are not 3 bytes.
  auto scratch = std::make_shared<std::vector<std::uint8_t>>();
  const RgbAdjuster adjust = [=](std::uint8_t *rgb, std::size_t pixels) {
    // HueSamples passes on width * rows pixels, so the division gives the band's rows exactly; the
    // test avoids dividing by a width of 0.
    const auto rows = static_cast<std::uint32_t>(width == 0 ? 0 : pixels / width);
    return AdjustInBands(rgb, width, rows, 0, hueShift, saturationShift, threads);
  };
  *band = [=](const std::uint8_t *in, std::uint8_t *out, std::uint32_t rows,
              std::string *bandError) {
    // Copies of this closure use the same scratch, which HueSamples resizes and fills, so bands
    // with alpha must run one after another; the threads work inside adjust.
    if (!HueSamples(in, layout, out, std::size_t{width} * rows, scratch.get(), adjust)) {
      *bandError = "the hue and saturation adjustment failed (out of memory?)";
      return false;
    }
    return true;
  };
  return true;
}

}  // namespace corvel::tool
