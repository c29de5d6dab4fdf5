// Premultiplied colour made unassociated, exactly and in integers.
#include "alpha_kind.h"

#include <algorithm>
#include <utility>

namespace corvel::tool {

// Divides premultiplied colour by its alpha for formats that do not store it premultiplied. When
// the output header is marked associated and the format cannot hold that, ProcessImage clears the
// mark and wraps its band function with UnassociatingBand, which runs UnassociateAlpha on each
// band's finished output.
bool FormatHoldsAssociatedAlpha(ImageFormat format) { return format == ImageFormat::kTiff; }

void UnassociateAlpha(std::uint8_t *samples, std::size_t pixels, int channels, int depth) {
  if (channels != 2 && channels != 4) return;
  const std::uint64_t max = (std::uint64_t{1} << depth) - 1;
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::size_t first = p * static_cast<std::size_t>(channels);
    const std::uint64_t alpha = ReadSample(samples, first + channels - 1, depth);
    for (int c = 0; c + 1 < channels; ++c) {
      const std::uint64_t colour = ReadSample(samples, first + c, depth);
      // Half of alpha added first rounds the quotient to nearest, halves up.
      const std::uint64_t value =
          alpha == 0 ? 0 : std::min(max, (colour * max + alpha / 2) / alpha);
      // At 8 bits, colour 64 under alpha 128 gives (16320 + 64) / 128 = 128; colour 200 under
      // alpha 100 gives 510, cut to 255.
      WriteSample(samples, first + c, depth, static_cast<std::uint32_t>(value));
    }
  }
}

BandFunction UnassociatingBand(BandFunction band, const ImageHeader &header) {
  const std::size_t width = header.width;
  const int channels = header.channels;
  const int depth = header.depth;
  return [band = std::move(band), width, channels, depth](const std::uint8_t *in, std::uint8_t *out,
                                                          std::uint32_t rows, std::string *error) {
    // A failed band leaves rows that must not be converted.
    if (!band(in, out, rows, error)) return false;
    UnassociateAlpha(out, width * rows, channels, depth);
    return true;
  };
}

}  // namespace corvel::tool
