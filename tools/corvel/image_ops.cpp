// The tool's two operations on images: a tone table and hue/saturation.
#include "image_ops.h"

#include <corvel.h>

#include <algorithm>
#include <new>

#include "parallel_adjust.h"
#include "tone_check.h"

namespace corvel::tool {

bool BuildToneTable(const ToneOptions &settings, std::uint32_t inCount, std::uint32_t outCount,
                    std::vector<std::uint16_t> *table) {
  table->assign(inCount, 0);
  const EnhanceSetting record = settings.Record();
  return CreateMappingTable(table->data(), inCount, outCount, &record, false, nullptr);
}

std::uint32_t ConvertAlpha(std::uint32_t alpha, int fromDepth, int toDepth) {
  if (fromDepth == toDepth) return alpha;
  if (fromDepth == 8) return alpha * 257;
  return (alpha * 255 + 32767) / 65535;
}

bool ApplyTone(const Image &input, const ToneOptions &settings, int outputDepth, Image *output,
               std::string *problem, std::string *error) {
  // A change of depth builds the table on 16 bits both ways, so that black
  // and white stay black and white: 8-bit levels are read at v * 257, and
  // 16-bit results are rounded to 8 bits as alpha is. (The library's own
  // expansion to more output levels adds half a step instead.)
  const bool sameDepth = input.depth == outputDepth;
  const std::uint32_t levels = sameDepth ? 1u << input.depth : 65536;
  std::vector<std::uint16_t> table;
  if (!BuildToneTable(settings, levels, levels, &table)) {
    *error = "cannot build the tone table (out of memory?)";
    return false;
  }
  if (problem != nullptr) *problem = FindToneProblem(table, settings);
  const std::uint32_t outMax = (1u << outputDepth) - 1;
  Image result;
  result.width = input.width;
  result.height = input.height;
  result.channels = input.channels;
  result.depth = outputDepth;
  result.colour = input.colour;
  try {
    result.samples.resize(result.RowBytes() * result.height);
  } catch (const std::bad_alloc &) {
    *error = "out of memory";
    return false;
  }
  const std::size_t count = static_cast<std::size_t>(input.width) * input.height * input.channels;
  const int alphaChannel = input.HasAlpha() ? input.channels - 1 : -1;
  const std::uint32_t indexScale = input.depth < outputDepth ? 257 : 1;
  int channel = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t sample = ReadSample(input.samples.data(), i, input.depth);
    std::uint32_t value = 0;
    if (channel == alphaChannel) {
      value = ConvertAlpha(sample, input.depth, outputDepth);
    } else {
      const std::uint32_t entry = table[sample * indexScale];
      value = input.depth > outputDepth ? ConvertAlpha(entry, 16, 8)
                                        : std::min<std::uint32_t>(entry, outMax);
    }
    WriteSample(result.samples.data(), i, outputDepth, value);
    if (++channel == input.channels) channel = 0;
  }
  *output = std::move(result);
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
