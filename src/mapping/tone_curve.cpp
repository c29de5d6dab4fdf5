// Custom tone curve stage: the polynomial through (0, 0), the user's points
// and (255, 255), tabulated at the 256 levels of the 0..255 scale.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "curvefit/polynomial_fit.h"
#include "mapping/scratch_table.h"
#include "mapping/tone_stages.h"
#include "numeric/conversions.h"

namespace corvel {
namespace {

// The curve's value at a level, bounded: NaN and negative values give 0.
double BoundCurveValue(double v) {
  if (v < 0.0 || std::isnan(v)) return 0.0;
  if (v > 255.0) return 255.0;
  return v;
}

}  // namespace

bool ApplyCustomToneCurve(float *workTable, int pointCount, const unsigned char *points,
                          const LevelScales &scales) {
  const int listCount = pointCount + 2;
  ScratchTable<CurvePoint> pointList(static_cast<std::size_t>(listCount));
  if (!pointList) return false;
  pointList[0] = CurvePoint{0, 0};
  std::memcpy(&pointList[1], points, sizeof(CurvePoint) * static_cast<std::size_t>(pointCount));
  pointList[listCount - 1] = CurvePoint{255, 255};

  PolynomialFit fit;
  if (!fit.Fit(pointList.Get(), listCount)) return false;
  ScratchTable<double> curveTable(256);
  if (!curveTable) return false;
  for (int k = 0; k < 256; ++k) curveTable[k] = BoundCurveValue(fit.Evaluate(k));

  // Level L reads the curve at L * 256 / inCount and scales the truncated
  // value by inCount / 256. For powers of two these are exactly the shifts
  // between the two scales; for other counts they keep the index below 256
  // and the result within 0..inMax.
  const std::uint64_t inCount = scales.inCount;
  for (std::uint32_t i = 0; i < scales.inCount; ++i) {
    const std::uint64_t level = TruncateToLevel(workTable[i], scales.inMax);
    const auto index = static_cast<std::size_t>(level * 256 / inCount);     // 0..255
    const auto curveLevel = static_cast<std::uint64_t>(curveTable[index]);  // 0..255
    workTable[i] = static_cast<float>(curveLevel * inCount / 256);
  }
  return true;
}

}  // namespace corvel
