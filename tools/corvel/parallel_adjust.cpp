// Hue and saturation adjustment of a whole RGB buffer on several threads.
#include "parallel_adjust.h"

#include <corvel.h>

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace corvel::tool {

namespace {

constexpr std::uint32_t kMaxExtent = 65535;  // the library's width and height are 16-bit

bool AdjustRows(std::uint8_t *pixels, std::uint32_t width, std::uint32_t firstRow,
                std::uint32_t rowCount, std::int32_t bgrOrder, std::int32_t hueShift,
                std::int32_t saturationShift) {
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
  bool ok = true;
  if (width <= kMaxExtent) {
    for (std::uint32_t done = 0; done < rowCount;) {
      const std::uint32_t rows = std::min(rowCount - done, kMaxExtent);
      ok = HueSaturationAdjustment(pixels + rowBytes * (firstRow + done), bgrOrder,
                                   static_cast<std::uint16_t>(width),
                                   static_cast<std::uint16_t>(rows), hueShift,
                                   saturationShift) &&
           ok;
      done += rows;
    }
    return ok;
  }
  // A wider row is a run of independent pixels: adjust it in pieces.
  for (std::uint32_t y = firstRow; y < firstRow + rowCount; ++y) {
    std::uint8_t *row = pixels + rowBytes * y;
    for (std::uint32_t x = 0; x < width;) {
      const std::uint32_t piece = std::min(width - x, kMaxExtent);
      ok = HueSaturationAdjustment(row + 3 * static_cast<std::size_t>(x), bgrOrder,
                                   static_cast<std::uint16_t>(piece), 1, hueShift,
                                   saturationShift) &&
           ok;
      x += piece;
    }
  }
  return ok;
}

}  // namespace

bool AdjustInBands(std::uint8_t *pixels, std::uint32_t width, std::uint32_t height,
                   std::int32_t bgrOrder, std::int32_t hueShift, std::int32_t saturationShift,
                   unsigned threads) {
  if (width == 0 || height == 0) return true;
  const std::uint32_t bands = std::clamp<std::uint32_t>(threads, 1, height);
  // char, not bool: each worker writes its own element.
  std::vector<char> results(bands, 1);
  std::vector<std::thread> workers;
  workers.reserve(bands - 1);
  std::uint32_t firstRow = 0;
  for (std::uint32_t band = 0; band < bands; ++band) {
    const std::uint32_t rowCount = height / bands + (band < height % bands ? 1 : 0);
    const auto adjust = [=, &results] {
      results[band] = AdjustRows(pixels, width, firstRow, rowCount, bgrOrder, hueShift,
                                 saturationShift);
    };
    bool started = false;
    if (band + 1 < bands) {
      try {
        workers.emplace_back(adjust);
        started = true;
      } catch (const std::system_error &) {
        // No thread to be had: this band runs here instead.
      }
    }
    if (!started) adjust();
    firstRow += rowCount;
  }
  for (std::thread &worker : workers) worker.join();
  return std::all_of(results.begin(), results.end(), [](char ok) { return ok != 0; });
}

unsigned DefaultThreadCount() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace corvel::tool
