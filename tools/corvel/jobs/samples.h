// Samples as the jobs see them: 8 or 16 bits, interleaved channels, rows
// without gaps; 16-bit samples in file order (most significant byte first,
// as PNG and the tool's bands hold them) or in the machine's order (numpy
// arrays, JavaScript typed arrays).
#ifndef CORVEL_JOBS_SAMPLES_H
#define CORVEL_JOBS_SAMPLES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvel::tool {

enum class SampleOrder { kBigEndian, kNative };

// What a buffer of samples holds.
struct SampleLayout {
  int channels = 1;    // interleaved, 1 or more
  int depth = 8;       // bits per sample: 8 or 16
  bool alpha = false;  // the last channel is alpha, which is never adjusted
  SampleOrder order = SampleOrder::kBigEndian;

  int ColourChannels() const { return alpha ? channels - 1 : channels; }
  std::size_t PixelBytes() const {
    return static_cast<std::size_t>(channels) * static_cast<std::size_t>(depth / 8);
  }
};

// Sample i of a buffer of samples.
inline std::uint32_t ReadSample(const std::uint8_t *samples, std::size_t i, int depth,
                                SampleOrder order = SampleOrder::kBigEndian) {
  if (depth == 8) return samples[i];
  if (order == SampleOrder::kNative) {
    std::uint16_t value;
    std::memcpy(&value, samples + 2 * i, 2);
    return value;
  }
  return static_cast<std::uint32_t>(samples[2 * i]) << 8 | samples[2 * i + 1];
}

inline void WriteSample(std::uint8_t *samples, std::size_t i, int depth, std::uint32_t value,
                        SampleOrder order = SampleOrder::kBigEndian) {
  if (depth == 8) {
    samples[i] = static_cast<std::uint8_t>(value);
  } else if (order == SampleOrder::kNative) {
    const auto narrow = static_cast<std::uint16_t>(value);
    std::memcpy(samples + 2 * i, &narrow, 2);
  } else {
    samples[2 * i] = static_cast<std::uint8_t>(value >> 8);
    samples[2 * i + 1] = static_cast<std::uint8_t>(value);
  }
}

}  // namespace corvel::tool

#endif
