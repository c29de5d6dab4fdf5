// Pixel density carried from one format to another.
#include "resolution.h"

#include <cmath>

namespace corvel::tool {

namespace {

constexpr double kMetresPerInch = 0.0254;

// A positive finite value rounded to an integer of at most `max`; false
// when it does not fit (or is not a number).
bool RoundedUpTo(double value, double max, double *rounded) {
  if (!(value > 0) || !(value < max + 0.5)) return false;
  *rounded = std::nearbyint(value);
  return *rounded >= 1;
}

}  // namespace

Resolution ResolutionFromPixelsPerMetre(std::uint32_t x, std::uint32_t y, bool unitIsMetre) {
  Resolution resolution;
  if (x == 0 || y == 0) return resolution;
  if (!unitIsMetre) {
    resolution.x = x;
    resolution.y = y;
    return resolution;
  }
  // Writers round or truncate dots per inch to metres (ImageMagick makes
  // 150 dpi 5905, not 5906): a whole dpi within one pixel per metre counts.
  const double dpiX = std::nearbyint(x * kMetresPerInch);
  const double dpiY = std::nearbyint(y * kMetresPerInch);
  if (dpiX >= 1 && dpiY >= 1 && std::fabs(dpiX / kMetresPerInch - x) < 1 &&
      std::fabs(dpiY / kMetresPerInch - y) < 1) {
    resolution.x = dpiX;
    resolution.y = dpiY;
    resolution.unit = Resolution::Unit::kInch;
  } else {
    resolution.x = x / 100.0;
    resolution.y = y / 100.0;
    resolution.unit = Resolution::Unit::kCentimetre;
  }
  return resolution;
}

bool PixelsPerMetre(const Resolution &resolution, std::uint32_t *x, std::uint32_t *y,
                    bool *unitIsMetre) {
  if (!resolution.Known()) return false;
  double scale = 1;
  if (resolution.unit == Resolution::Unit::kInch) scale = 1 / kMetresPerInch;
  if (resolution.unit == Resolution::Unit::kCentimetre) scale = 100;
  double roundedX = 0;
  double roundedY = 0;
  constexpr double kMax = 2147483647.0;  // pHYs values are PNG 4-byte unsigned, at most 2^31 - 1
  if (!RoundedUpTo(resolution.x * scale, kMax, &roundedX) ||
      !RoundedUpTo(resolution.y * scale, kMax, &roundedY)) {
    return false;
  }
  *x = static_cast<std::uint32_t>(roundedX);
  *y = static_cast<std::uint32_t>(roundedY);
  *unitIsMetre = resolution.unit != Resolution::Unit::kNone;
  return true;
}

bool JfifDensity(const Resolution &resolution, std::uint16_t *x, std::uint16_t *y, int *unit) {
  if (!resolution.Known()) return false;
  double roundedX = 0;
  double roundedY = 0;
  if (!RoundedUpTo(resolution.x, 65535, &roundedX) ||
      !RoundedUpTo(resolution.y, 65535, &roundedY)) {
    return false;
  }
  *x = static_cast<std::uint16_t>(roundedX);
  *y = static_cast<std::uint16_t>(roundedY);
  *unit = resolution.unit == Resolution::Unit::kInch         ? 1
          : resolution.unit == Resolution::Unit::kCentimetre ? 2
                                                             : 0;
  return true;
}

}  // namespace corvel::tool
