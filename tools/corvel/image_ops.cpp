// The tool's two operations on images: a tone table and hue/saturation.
#include "image_ops.h"

#include <corvel.h>

#include <algorithm>
#include <memory>
#include <new>

#include "diagnostics.h"
#include "parallel_adjust.h"
#include "tone_check.h"

namespace corvel::tool {

// Maps samples through a tone table or shifts hue and saturation, for a whole image at once or as
// a band function for ProcessImage. Both tone paths build their table with ToneTableFor and run
// ToneSamples over it; both hue paths pass packed RGB to AdjustInBands, going through a copy when
// there is alpha. The set-up functions do the checks and fill the output header first, and their
// band functions then run on later rows, keeping the table or scratch rows alive through shared
// pointers.
bool BuildToneTable(const ToneOptions &settings, std::uint32_t inCount, std::uint32_t outCount,
                    std::vector<std::uint16_t> *table) {
  table->assign(inCount, 0);
  const EnhanceSetting record = settings.Record();
  return CreateMappingTable(table->data(), inCount, outCount, &record, false, nullptr);
}

// A depth other than 8 is taken as 16. Going up, 255 * 257 = 65535, so full alpha stays full.
// Going down, 32896 gives 8421247 / 65535 = 128, the value it came from; the largest sum,
// 16744192, fits 32 bits.
std::uint32_t ConvertAlpha(std::uint32_t alpha, int fromDepth, int toDepth) {
  if (fromDepth == toDepth) return alpha;
  if (fromDepth == 8) return alpha * 257;
  return (alpha * 255 + 32767) / 65535;
}

namespace {

// The table for a change from inputDepth to outputDepth (see ApplyTone).
bool ToneTableFor(const ToneOptions &settings, int inputDepth, int outputDepth,
                  std::vector<std::uint16_t> *table) {
  // A change of depth builds the table on 16 bits both ways, so that black
  // and white stay black and white: 8-bit levels are read at v * 257, and
  // 16-bit results are rounded to 8 bits as alpha is. (The library's own
  // expansion to more output levels adds half a step instead.)
  const std::uint32_t levels = inputDepth == outputDepth ? 1u << inputDepth : 65536;
  // Both sides get the same count: 256 when 8 bits stay 8, otherwise 65536. ToneSamples relies on
  // this when it scales its index.
  return BuildToneTable(settings, levels, levels, table);
}

// Here count is in samples, not pixels, and the channel counter starts at 0, so the input must
// begin at a pixel's first sample.
void ToneSamples(const std::vector<std::uint16_t> &table, const std::uint8_t *in,
                 std::uint8_t *out, std::size_t count, int channels, int inputDepth,
                 int outputDepth) {
  const std::uint32_t outMax = (1u << outputDepth) - 1;
  // Alpha is the last of 2 or 4 channels; -1 matches no channel, so grey and RGB send every sample
  // through the table.
  const int alphaChannel = channels == 2 || channels == 4 ? channels - 1 : -1;
  // From 8 to 16 bits the table has 65536 entries, and sample 255 reads the last one, 255 * 257 =
  // 65535. Otherwise the sample is already the index.
  const std::uint32_t indexScale = inputDepth < outputDepth ? 257 : 1;
  int channel = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t sample = ReadSample(in, i, inputDepth);
    std::uint32_t value = 0;
    if (channel == alphaChannel) {
      value = ConvertAlpha(sample, inputDepth, outputDepth);
    } else {
      const std::uint32_t entry = table[sample * indexScale];
      value = inputDepth > outputDepth ? ConvertAlpha(entry, 16, 8)
                                       : std::min<std::uint32_t>(entry, outMax);
    }
    WriteSample(out, i, outputDepth, value);
    if (++channel == channels) channel = 0;
  }
}

}  // namespace

// The result is built aside and moved to *output only at the end, so a failure leaves *output as
// it was.
bool ApplyTone(const Image &input, const ToneOptions &settings, int outputDepth, Image *output,
               std::string *problem, std::string *error) {
  std::vector<std::uint16_t> table;
  if (!ToneTableFor(settings, input.depth, outputDepth, &table)) {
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
  // Widened before multiplying: 70000 by 70000 pixels would already overflow 32 bits.
  const std::size_t count = static_cast<std::size_t>(input.width) * input.height * input.channels;
  ToneSamples(table, input.samples.data(), result.samples.data(), count, input.channels,
              input.depth, outputDepth);
  *output = std::move(result);
  return true;
}

bool SetUpTone(const ToneOptions &settings, int depth, const ImageHeader &input,
               ImageHeader *output, BandFunction *band, std::string *problem,
               std::string *error) {
  const int outputDepth = depth != 0 ? depth : input.depth;
  // Built once per set-up and shared: a std::function may be copied, and its copies then use one
  // table instead of duplicating up to 65536 entries.
  auto table = std::make_shared<std::vector<std::uint16_t>>();
  if (!ToneTableFor(settings, input.depth, outputDepth, table.get())) {
    *error = "cannot build the tone table (out of memory?)";
    return false;
  }
  if (problem != nullptr) *problem = FindToneProblem(*table, settings);
  *output = input;
  output->depth = outputDepth;
  // Only these few numbers go into the band function, so it does not depend on the input header
  // after this call.
  const std::size_t samplesPerRow = std::size_t{input.width} * input.channels;
  const int channels = input.channels;
  const int inputDepth = input.depth;
  *band = [=](const std::uint8_t *in, std::uint8_t *out, std::uint32_t rows, std::string *) {
    ToneSamples(*table, in, out, samplesPerRow * rows, channels, inputDepth, outputDepth);
    return true;
  };
  return true;
}

bool SetUpHue(std::int32_t hueShift, std::int32_t saturationShift, unsigned threads,
              const ImageHeader &input, ImageHeader *output, BandFunction *band,
              std::string *error) {
  if (input.depth != 8) {
    *error = "hue takes 8-bit images, this one has 16 bits a sample; convert it first with: "
             "corvel tone " +
             (input.source == "-" || input.source.empty() ? std::string("IN.png") : Quote(input.source)) +
             " OUT8.png --depth 8";
    return false;
  }
  *output = input;
  const bool alpha = input.channels == 2 || input.channels == 4;
  // Grey grows from 1 to 3 bytes a pixel and grey with alpha from 2 to 4, so output rows can be
  // wider than input rows and the two buffers must be separate.
  output->channels = alpha ? 4 : 3;
  const int inChannels = input.channels;
  const std::uint32_t width = input.width;
  // Scratch RGB rows for images whose pixels are not 3 bytes already.
  auto scratch = std::make_shared<std::vector<std::uint8_t>>();
  *band = [=](const std::uint8_t *in, std::uint8_t *out, std::uint32_t rows,
              std::string *bandError) {
    const std::size_t pixels = std::size_t{width} * rows;
    // Without alpha the output is already packed RGB, so it is filled and adjusted in place and
    // needs no scratch.
    std::uint8_t *rgb = out;
    if (alpha) {
      try {
        // Copies of the band function share this buffer, so bands must not run through it at the
        // same time. A later band of the same size or smaller reuses the memory.
        scratch->resize(3 * pixels);
      } catch (const std::bad_alloc &) {
        *bandError = "out of memory";
        return false;
      }
      rgb = scratch->data();
    }
    for (std::size_t p = 0; p < pixels; ++p) {
      const std::uint8_t *pixel = in + p * inChannels;
      // One or two channels mean grey: its level goes to all three colours.
      if (inChannels <= 2) {
        rgb[3 * p] = rgb[3 * p + 1] = rgb[3 * p + 2] = pixel[0];
      } else {
        std::copy_n(pixel, 3, rgb + 3 * p);
      }
    }
    if (!AdjustInBands(rgb, width, rows, 0, hueShift, saturationShift, threads)) {
      *bandError = "the hue and saturation adjustment failed";
      return false;
    }
    if (alpha) {
      for (std::size_t p = 0; p < pixels; ++p) {
        std::copy_n(rgb + 3 * p, 3, out + 4 * p);
        // Alpha comes from the input, at offset 1 for grey with alpha and 3 for RGBA, as the
        // scratch rows hold colour only.
        out[4 * p + 3] = in[p * inChannels + inChannels - 1];
      }
    }
    return true;
  };
  return true;
}

// Expects 8-bit samples and 3 or 4 channels, which RunHue ensures before calling.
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
    // Copies back whatever the outcome, so after a false return the colours are not to be used.
    // The alpha bytes never left the image.
    for (std::size_t p = 0; p < pixels; ++p) std::copy_n(rgb.data() + 3 * p, 3, rgba + 4 * p);
  }
  if (!ok) *error = "the hue and saturation adjustment failed";
  return ok;
}

}  // namespace corvel::tool
