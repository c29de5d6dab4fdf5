// The wasm module's own exports: the shared tone and hue jobs, so that the
// package gives the tool's bytes without a second implementation of them.
// Each export converts its arguments and calls the job layer, nothing more.
// Samples are in the module's memory, 16-bit ones little-endian (the order
// of wasm memory and of JavaScript typed arrays).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jobs/hue_job.h"
#include "jobs/samples.h"
#include "jobs/tone_job.h"

namespace {

using corvel::tool::SampleLayout;
using corvel::tool::SampleOrder;

// Pixels per call of corvel_hue_samples. Its scratch is made once, when
// the module starts (_initialize), for this many pixels: the module runs
// without exceptions, so a vector that grew in a call could not report a
// failed allocation, it would abort.
constexpr std::size_t kHueRunPixels = 16384;
std::vector<std::uint8_t> hueScratch(3 * kHueRunPixels);

bool ValidLayout(int depth, int channels, int alpha) {
  return (depth == 8 || depth == 16) && channels >= 1 && channels <= 4 &&
         (alpha == 0 || (alpha == 1 && channels >= 2));
}

SampleLayout Layout(int channels, int depth, int alpha) {
  SampleLayout layout;
  layout.channels = channels;
  layout.depth = depth;
  layout.alpha = alpha != 0;
  layout.order = SampleOrder::kNative;
  return layout;
}

}  // namespace

extern "C" {

// Entries and levels of the table that corvel_tone_samples takes from
// inDepth to outDepth samples.
std::uint32_t corvel_tone_table_levels(int inDepth, int outDepth) {
  return corvel::tool::ToneTableLevels(inDepth, outDepth);
}

// ToneSamples from `in` (inDepth bits) to `out` (outDepth bits), `pixels`
// pixels of `channels` samples, the last one alpha when `alpha` is 1. out
// may be in when the depths are the same. 0 for arguments out of range.
int corvel_tone_samples(const std::uint16_t *table, const std::uint8_t *in, int inDepth,
                        std::uint8_t *out, int outDepth, std::uint32_t pixels, int channels,
                        int alpha) {
  if (!ValidLayout(inDepth, channels, alpha) || !ValidLayout(outDepth, channels, alpha)) return 0;
  corvel::tool::ToneSamples(table, in, Layout(channels, inDepth, alpha), out,
                            Layout(channels, outDepth, alpha), pixels);
  return 1;
}

// The most pixels corvel_hue_samples takes in one call.
std::uint32_t corvel_hue_run_pixels() { return kHueRunPixels; }

// HueSamples on `pixels` 8-bit pixels of `channels` samples (alpha last when
// `alpha` is 1) into `out`, of 3 or 4 channels (4 with alpha); out may be in
// for RGB and RGBA. 0 when the arguments are out of range or a library call
// fails.
int corvel_hue_samples(const std::uint8_t *in, int channels, int alpha, std::uint8_t *out,
                       std::uint32_t pixels, int bgr, std::int32_t hue, std::int32_t saturation) {
  if (!ValidLayout(8, channels, alpha) || channels - alpha == 2 || pixels > kHueRunPixels) {
    return 0;
  }
  const auto adjust = [=](std::uint8_t *rgb, std::size_t count) {
    return corvel::tool::AdjustPixelRun(rgb, count, bgr, hue, saturation);
  };
  return corvel::tool::HueSamples(in, Layout(channels, 8, alpha), out, pixels, &hueScratch, adjust)
             ? 1
             : 0;
}

}  // extern "C"
