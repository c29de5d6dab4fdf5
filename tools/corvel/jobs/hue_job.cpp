// The hue job: hue and saturation of 8-bit pixels, grey made RGB, alpha kept.
#include "hue_job.h"

#include <corvel.h>

#include <algorithm>
#include <new>

namespace corvel::tool {

// Cuts a run of packed RGB pixels into rectangles the library accepts, and converts other layouts
// to that form and back. HueSamples gathers the colours as packed RGB, in out itself without alpha
// and in scratch with it, passes them to the caller's adjuster, then weaves alpha back in.
bool AdjustPixelRun(std::uint8_t *rgb, std::size_t pixels, std::int32_t bgrOrder,
                    std::int32_t hueShift, std::int32_t saturationShift) {
  bool ok = true;
  while (pixels > 0) {
    const std::size_t width = std::min<std::size_t>(pixels, kMaxCallExtent);
    // Full-width rows go first, then what is left as one short row: 200000 pixels make a 65535 x 3
    // call and a 3395 x 1 call.
    const std::size_t height = std::min<std::size_t>(pixels / width, kMaxCallExtent);
    // The call stands before ok, so a failure does not keep the later rectangles from being
    // adjusted.
    ok = HueSaturationAdjustment(rgb, bgrOrder, static_cast<std::uint16_t>(width),
                                 static_cast<std::uint16_t>(height), hueShift, saturationShift) &&
         ok;
    rgb += 3 * width * height;
    pixels -= width * height;
  }
  return ok;
}

int HueChannels(const SampleLayout &layout) { return layout.alpha ? 4 : 3; }

bool HueSamples(const std::uint8_t *in, const SampleLayout &layout, std::uint8_t *out,
                std::size_t pixels, std::vector<std::uint8_t> *scratch, const RgbAdjuster &adjust) {
  const int channels = layout.channels;
  const int colours = layout.ColourChannels();
  std::uint8_t *rgb = out;
  if (layout.alpha) {
    try {
      scratch->resize(3 * pixels);
    } catch (const std::bad_alloc &) {
      return false;
    }
    rgb = scratch->data();
  }
  // When rgb is in, the pixels are already packed RGB and nothing is copied.
  for (std::size_t p = 0; p < pixels && rgb != in; ++p) {
    const std::uint8_t *pixel = in + p * channels;
    if (colours == 1) {
      rgb[3 * p] = rgb[3 * p + 1] = rgb[3 * p + 2] = pixel[0];
    } else {
      std::copy_n(pixel, 3, rgb + 3 * p);
    }
  }
  if (!adjust(rgb, pixels)) return false;
  if (layout.alpha) {
    for (std::size_t p = 0; p < pixels; ++p) {
      std::copy_n(rgb + 3 * p, 3, out + 4 * p);
      out[4 * p + 3] = in[p * channels + channels - 1];
    }
  }
  return true;
}

}  // namespace corvel::tool
