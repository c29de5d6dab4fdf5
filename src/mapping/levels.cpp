// Levels table: input black and white points, the gamma curve between them,
// and the caller's dark-end levels for 256-level tables.
#include <limits>

#include "mapping/tone_stages.h"
#include "numeric/conversions.h"
#include "numeric/power.h"

namespace corvel {
namespace {

// An input point on the input scale, clipped into 0..inMax and truncated.
std::uint32_t InputPoint(std::uint32_t setting, const LevelScales& scales) {
  double level = ScaleLevel(setting, scales.inCount);
  if (level > static_cast<double>(scales.inMax)) level = scales.inMax;
  if (level < 0) level = 0;
  return static_cast<std::uint32_t>(level);
}

// pow(t, exponent) for 0 < t < 1. The exponents 1 (gamma 1.0) and +inf
// (gamma 0) have exact answers that skip the costly power.
double CurvePower(double t, double exponent) {
  if (exponent == 1.0) return t;
  if (exponent == std::numeric_limits<double>::infinity()) return 0.0;
  return Power(t, exponent);
}

}  // namespace

void BuildLevelsTable(float* levelsTable, const ToneSettings& settings,
                      const LevelScales& scales, bool useDarkTable,
                      const std::uint16_t* darkTable) {
  const std::uint32_t inLow = InputPoint(settings.InputShadow, scales);
  const std::uint32_t inHigh = InputPoint(settings.InputHighlight, scales);

  // The white end is written second: with inHigh <= inLow it wins, giving a
  // hard threshold at inHigh.
  for (std::uint32_t i = 0; i <= inLow; ++i) levelsTable[i] = 0.0f;
  for (std::uint32_t i = inHigh; i < scales.inCount; ++i) {
    levelsTable[i] = static_cast<float>(scales.inMax);
  }

  // 0.1 is the float nearest to it, as the settings were always scaled.
  const float gammaValue = StoreFloat(static_cast<double>(settings.Gamma) *
                                      static_cast<double>(0.1f));
  const double exponent = 1.0 / static_cast<double>(gammaValue);
  const bool useDark = useDarkTable && scales.inCount == 256;
  if (inHigh <= inLow) return;
  const std::uint32_t range = inHigh - inLow;
  const double low = levelsTable[inLow];
  const double high = levelsTable[inHigh];
  for (std::uint32_t i = inLow + 1; i < inHigh; ++i) {
    const double t = static_cast<double>(i - inLow) / static_cast<double>(range);
    // The integer part of 256 * t, as an exact integer quotient.
    const std::uint32_t k = useDark ? 256 * (i - inLow) / range : 32;
    const double value = k < 32 ? static_cast<double>(darkTable[k])
                                : low + CurvePower(t, exponent) * (high - low);
    // Beyond 65535 (negative gamma) the level wraps; 2^63 and more give 0.
    levelsTable[i] = static_cast<float>(Low16Bits(TruncateToInt64(value)));
  }
}

}  // namespace corvel
