// Contrast stage: stretch about the middle for contrast >= 0, compress below 0.
#include <cmath>

#include "mapping/tone_stages.h"
#include "numeric/conversions.h"

namespace corvel {
namespace {

void Stretch(float *workTable, std::int32_t contrast, const LevelScales &scales) {
  const double t = ScaleLevel(contrast, scales.inCount);
  // k stays a double: t can exceed the 32-bit range, and i <= trunc(t) holds
  // for a whole i exactly when it holds in integers.
  const double k = std::trunc(t);
  const double inMax = scales.inMax;
  const double upperStart = inMax - k;
  const double denominator = inMax - (t + t);
  for (std::uint32_t i = 0; i <= scales.inMax; ++i) {
    const double level = i;
    if (level <= k) {
      workTable[i] = 0.0f;
    } else if (level >= upperStart) {
      workTable[i] = static_cast<float>(scales.inMax);
    } else {
      workTable[i] = StoreFloat((level - t) * inMax / denominator);
    }
  }
}

void Compress(float *workTable, std::int32_t contrast, const LevelScales &scales) {
  const float s = StoreFloat((static_cast<double>(contrast) - 1.0) *
                                 static_cast<double>(scales.inCount) * -0.00390625 -
                             1.0);
  // At -127 the general line would climb by one level over the whole table.
  if (contrast == -127) {
    for (std::uint32_t i = 0; i <= scales.inMax; ++i) workTable[i] = s;
    return;
  }
  const double inMax = scales.inMax;
  const double slope = inMax - (static_cast<double>(s) + static_cast<double>(s));
  for (std::uint32_t i = 0; i <= scales.inMax; ++i) {
    workTable[i] = StoreFloat(static_cast<double>(i) * slope / inMax + static_cast<double>(s));
  }
}

}  // namespace

void ApplyContrast(float *workTable, std::int32_t contrast, const LevelScales &scales) {
  if (contrast == 0) {
    // The stretch by t = 0 is the identity: (i - 0) * inMax / inMax is i
    // exactly, so the division is skipped.
    for (std::uint32_t i = 0; i <= scales.inMax; ++i) workTable[i] = static_cast<float>(i);
    return;
  }
  if (contrast > 0) {
    Stretch(workTable, contrast, scales);
  } else {
    Compress(workTable, contrast, scales);
  }
}

}  // namespace corvel
