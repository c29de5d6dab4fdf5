// Test images of the benchmarks.
#include "bench_images.h"

#include <cmath>
#include <random>

namespace corvel::bench {

const char *ContentName(Content content) {
  return content == Content::Random ? "random" : "smooth";
}

std::vector<std::uint8_t> MakeImage(int side, Content content) {
  std::vector<std::uint8_t> image(3 * static_cast<std::size_t>(side) * side);
  if (content == Content::Random) {
    std::mt19937 generator(12345);
    for (std::uint8_t &byte : image) byte = static_cast<std::uint8_t>(generator() >> 24);
    return image;
  }
  // Broad gradients under slow waves of different phase per channel: like a
  // photograph, neighbours are alike and most colours are muted.
  const double scale = 6.283185307179586 / side;
  std::size_t i = 0;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const double u = x * scale;
      const double v = y * scale;
      const double channels[3] = {
          128 + 70 * std::sin(u * 1.3 + 0.4) + 40 * std::cos(v * 2.1),
          120 + 60 * std::sin(u * 0.7 + v * 1.1 + 1.9) + 30 * std::sin(v * 3.3),
          110 + 80 * std::cos(u * 1.7 - v * 0.9 + 0.8) + 20 * std::sin(u * 4.1)};
      for (double c : channels) {
        image[i++] = static_cast<std::uint8_t>(c < 0 ? 0 : c > 255 ? 255 : c);
      }
    }
  }
  return image;
}

}  // namespace corvel::bench
