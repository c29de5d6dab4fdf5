// Hue and saturation adjustment of a whole RGB buffer on several threads.
#include "parallel_adjust.h"

#include <corvel.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace corvel::tool {

namespace {

constexpr std::uint32_t kMaxExtent = 65535;  // the library's width and height are 16-bit
// Pixels a worker takes at a time: large next to the cost of taking them,
// small enough that the last bands even out the cores.
constexpr std::uint32_t kBandPixels = 1u << 19;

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
  // Workers take bands of rows from a shared counter until none are left:
  // cores that run slower, or start later, simply take fewer bands, where
  // equal shares would leave every other core waiting for the slowest.
  const std::uint32_t bandRows = std::clamp<std::uint32_t>(
      kBandPixels / std::max<std::uint32_t>(width, 1), 1, kMaxExtent);
  const std::uint32_t bands = (height - 1) / bandRows + 1;
  const std::uint32_t workerCount = std::clamp<std::uint32_t>(threads, 1, bands);
  std::atomic<std::uint32_t> nextBand{0};
  std::atomic<bool> ok{true};
  const auto work = [&] {
    for (std::uint32_t band; (band = nextBand.fetch_add(1)) < bands;) {
      const std::uint32_t firstRow = band * bandRows;
      const std::uint32_t rowCount = std::min(bandRows, height - firstRow);
      if (!AdjustRows(pixels, width, firstRow, rowCount, bgrOrder, hueShift,
                      saturationShift)) {
        ok = false;
      }
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(workerCount - 1);
  for (std::uint32_t i = 1; i < workerCount; ++i) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error &) {
      break;  // no more threads to be had: the ones there share the work
    }
  }
  work();  // this thread takes bands too
  for (std::thread &worker : workers) worker.join();
  return ok;
}

unsigned DefaultThreadCount() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace corvel::tool
