// The hue job: hue and saturation of every pixel of an 8-bit image or a band
// of it, grey made RGB and alpha kept, in library calls within its limits.
// The tool, the Python package and the wasm module all run it.
#ifndef CORVEL_JOBS_HUE_JOB_H
#define CORVEL_JOBS_HUE_JOB_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "samples.h"

namespace corvel::tool {

// The library's width and height are 16-bit.
constexpr std::uint32_t kMaxCallExtent = 65535;

// Adjusts `pixels` packed pixels of 3 bytes as one call of
// HueSaturationAdjustment over them would, in as few calls as its limits
// allow: every pixel is computed from its own bytes, so a run of pixels may
// be cut into rows of any width. False when a call fails.
bool AdjustPixelRun(std::uint8_t *rgb, std::size_t pixels, std::int32_t bgrOrder,
                    std::int32_t hueShift, std::int32_t saturationShift);

// The channels of the hue job's output for an input layout: RGB, and alpha
// when the input has it (grey and alpha becomes RGBA).
int HueChannels(const SampleLayout &layout);

// Adjusts packed RGB pixels in place; AdjustPixelRun, or that over threads.
using RgbAdjuster = std::function<bool(std::uint8_t *rgb, std::size_t pixels)>;

// `pixels` 8-bit pixels of `layout` (1 or 3 colour channels, alpha or not)
// from in into out, which has
// HueChannels(layout) channels: grey is repeated into R, G and B, the colour
// goes through adjust, alpha is copied. scratch holds the packed RGB when
// out is not packed RGB itself (alpha). out may be in when the layout has
// HueChannels(layout) channels (RGB, RGBA: adjusted in place); otherwise the
// two do not overlap. False when adjust fails or scratch cannot grow.
bool HueSamples(const std::uint8_t *in, const SampleLayout &layout, std::uint8_t *out,
                std::size_t pixels, std::vector<std::uint8_t> *scratch, const RgbAdjuster &adjust);

}  // namespace corvel::tool

#endif
