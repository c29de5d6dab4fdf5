// Hue and saturation adjustment of a whole RGB buffer on several threads.
#include "parallel_adjust.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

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
  std::atomic<bool> ok{true};
  RunOnWorkers(bands, threads, [&](std::size_t band) {
    const auto firstRow = static_cast<std::uint32_t>(band * bandRows);
    const std::uint32_t rowCount = std::min(bandRows, height - firstRow);
    if (!AdjustPixelRun(pixels + 3 * std::size_t{width} * firstRow, std::size_t{width} * rowCount,
                        bgrOrder, hueShift, saturationShift)) {
      ok = false;
    }
  });
  return ok;
}

}  // namespace corvel::tool
