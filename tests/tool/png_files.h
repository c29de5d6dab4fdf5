// PNG files for the tool's tests, written and read with libpng directly and
// without transformations, so that the tests see exactly what is in a file.
#ifndef CORVEL_TESTS_TOOL_PNG_FILES_H
#define CORVEL_TESTS_TOOL_PNG_FILES_H

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvel::testing {

struct RawPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int colourType = PNG_COLOR_TYPE_RGB;
  int depth = 8;  // bits per sample (per index for palette images)
  bool interlaced = false;
  std::vector<std::uint8_t> rows;  // packed rows as in the file, 16-bit big-endian
  std::vector<png_color> palette;
  std::vector<std::uint8_t> paletteAlpha;  // tRNS of a palette image

  int Channels() const;
  std::size_t RowBytes() const;
  // Samples of 8 or 16 bits, and grey samples of fewer bits.
  std::uint32_t Sample(std::uint32_t x, std::uint32_t y, int channel) const;
  void SetSample(std::uint32_t x, std::uint32_t y, int channel, std::uint32_t value);
};

// An image of this format with every sample set by the sample generator
// below (palette images: indices into a palette of 256 colours, some of
// them transparent).
RawPng MakePng(std::uint32_t width, std::uint32_t height, int colourType, int depth,
               std::uint32_t seed);

bool WriteRawPng(const std::string &path, const RawPng &image);
bool ReadRawPng(const std::string &path, RawPng *image);

// A repeatable pseudo-random sequence.
class SampleGenerator {
 public:
  explicit SampleGenerator(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  std::uint32_t state_;
};

// Inflates a whole zlib stream into *out; false unless it ends, with a
// matching Adler-32, exactly at the end of the input.
bool Inflate(const std::string &stream, std::string *out);

}  // namespace corvel::testing

#endif
