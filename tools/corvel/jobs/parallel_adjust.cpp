// Hue and saturation adjustment of a whole RGB buffer on several threads.
#include "parallel_adjust.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

#include "hue_job.h"

namespace corvel::tool {

namespace {

// Pixels a worker takes at a time: large next to the cost of taking them,
// small enough that the last bands even out the cores.
constexpr std::uint32_t kBandPixels = 1u << 19;

}  // namespace

bool AdjustInBands(std::uint8_t *pixels, std::uint32_t width, std::uint32_t height,
                   std::int32_t bgrOrder, std::int32_t hueShift, std::int32_t saturationShift,
                   unsigned threads) {
  if (width == 0 || height == 0) return true;
  // Workers take bands of rows from a shared counter until none are left:
  // cores that run slower, or start later, simply take fewer bands, where
  // equal shares would leave every other core waiting for the slowest.
  const std::uint32_t bandRows =
      std::clamp<std::uint32_t>(kBandPixels / std::max<std::uint32_t>(width, 1), 1, kMaxCallExtent);
  const std::uint32_t bands = (height - 1) / bandRows + 1;
  const std::uint32_t workerCount = std::clamp<std::uint32_t>(threads, 1, bands);
  std::atomic<std::uint32_t> nextBand{0};
  std::atomic<bool> ok{true};
  const auto work = [&] {
    for (std::uint32_t band; (band = nextBand.fetch_add(1)) < bands;) {
      const std::uint32_t firstRow = band * bandRows;
      const std::uint32_t rowCount = std::min(bandRows, height - firstRow);
      if (!AdjustPixelRun(pixels + 3 * std::size_t{width} * firstRow, std::size_t{width} * rowCount,
                          bgrOrder, hueShift, saturationShift)) {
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
