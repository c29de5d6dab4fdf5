// Levels table: input black and white points, the gamma curve between them,
// and the caller's dark-end levels for 256-level tables.
#include <limits>

#include "mapping/tone_stages.h"
#include "numeric/conversions.h"
#include "numeric/power_batch.h"

namespace corvel {
namespace {

// An input point on the input scale, clipped into 0..inMax and truncated.
std::uint32_t InputPoint(std::uint32_t setting, const LevelScales &scales) {
  double level = ScaleLevel(setting, scales.inCount);
  if (level > static_cast<double>(scales.inMax)) level = scales.inMax;
  if (level < 0) level = 0;
  return static_cast<std::uint32_t>(level);
}

// The caller's dark table holds the levels of the first eighth of the way
// from the input black point to the white point: 256 t below 32.
constexpr std::uint32_t kDarkTableLevels = 32;

// The gamma curve is computed a block of levels at a time: the power batch
// takes one exponent for many bases.
constexpr std::uint32_t kCurveBlock = 512;

// pow(t, exponent) in place for the count fractions 0 < t < 1. The exponents
// 1 (gamma 1.0) and +inf (gamma 0) have exact answers that skip the costly
// power.
void CurvePowers(double *t, std::uint32_t count, double exponent) {
  if (exponent == 1.0) return;
  if (exponent == std::numeric_limits<double>::infinity()) {
    for (std::uint32_t n = 0; n < count; ++n) t[n] = 0.0;
    return;
  }
  PowerBatch(t, count, exponent, t);
}

}  // namespace

void BuildLevelsTable(float *levelsTable, const ToneSettings &settings, const LevelScales &scales,
                      bool useDarkTable, const std::uint16_t *darkTable) {
  const std::uint32_t inLow = InputPoint(settings.InputShadow, scales);
  const std::uint32_t inHigh = InputPoint(settings.InputHighlight, scales);

  // The white end is written second: with inHigh <= inLow it wins, giving a
  // hard threshold at inHigh.
  for (std::uint32_t i = 0; i <= inLow; ++i) levelsTable[i] = 0.0f;
  for (std::uint32_t i = inHigh; i < scales.inCount; ++i) {
    levelsTable[i] = static_cast<float>(scales.inMax);
  }

  // Gamma counts tenths: it is scaled by 0.1f, the float nearest to 0.1
  // (slightly above it), not by the double 0.1, and stored as a float.
  const float gammaValue =
      StoreFloat(static_cast<double>(settings.Gamma) * static_cast<double>(0.1f));
  const double exponent = 1.0 / static_cast<double>(gammaValue);
  const bool useDark = useDarkTable && scales.inCount == 256;
  if (inHigh <= inLow) return;
  const std::uint32_t range = inHigh - inLow;
  const double low = levelsTable[inLow];
  const double high = levelsTable[inHigh];
  double powers[kCurveBlock];
  for (std::uint32_t first = inLow + 1; first < inHigh; first += kCurveBlock) {
    const std::uint32_t count = inHigh - first < kCurveBlock ? inHigh - first : kCurveBlock;
    for (std::uint32_t n = 0; n < count; ++n) {
      powers[n] = static_cast<double>(first + n - inLow) / static_cast<double>(range);
    }
    CurvePowers(powers, count, exponent);
    for (std::uint32_t n = 0; n < count; ++n) {
      const std::uint32_t i = first + n;
      // The dark-table entry of level i: the integer part of 256 t, as an
      // exact integer quotient; without the table, one past its end, so
      // that every level takes the curve.
      const std::uint32_t darkEntry = useDark ? 256 * (i - inLow) / range : kDarkTableLevels;
      const double value = darkEntry < kDarkTableLevels ? static_cast<double>(darkTable[darkEntry])
                                                        : low + powers[n] * (high - low);
      // Beyond 65535 (negative gamma) the level wraps; 2^63 and more give 0.
      levelsTable[i] = static_cast<float>(Low16Bits(TruncateToInt64(value)));
    }
  }
}

}  // namespace corvel
