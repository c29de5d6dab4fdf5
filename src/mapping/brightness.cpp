// Brightness stage: add an offset, clip into 0..inMax.
#include "mapping/tone_stages.h"
#include "numeric/conversions.h"

namespace corvel {

void ApplyBrightness(float *workTable, std::int32_t brightness, const LevelScales &scales) {
  // b + 1 and b - 1 are formed in double, where they cannot overflow.
  const double b = brightness;
  const double count = scales.inCount;
  double offset = 0.0;
  if (brightness > 0) {
    offset = (b + 1.0) * count * 0.00390625 - 1.0;
  } else if (brightness < 0) {
    offset = (b - 1.0) * count * 0.00390625 + 1.0;
  }
  if (brightness == 0) {
    // 0 + entry is the entry itself: only the clips remain, in the same order.
    const auto top = static_cast<float>(scales.inMax);
    for (std::uint32_t i = 0; i <= scales.inMax; ++i) {
      const float entry = workTable[i];
      workTable[i] = entry > 0 ? (entry < top ? entry : top) : 0.0f;
    }
    return;
  }
  const double inMax = scales.inMax;
  for (std::uint32_t i = 0; i <= scales.inMax; ++i) {
    const double sum = offset + static_cast<double>(workTable[i]);
    // The test for a positive sum comes first, so NaN becomes 0.
    if (sum > 0) {
      workTable[i] = sum < inMax ? StoreFloat(sum) : static_cast<float>(scales.inMax);
    } else {
      workTable[i] = 0.0f;
    }
  }
}

}  // namespace corvel
