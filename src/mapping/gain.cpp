// Gain stage: every level times the gain, clipped above only.
#include "mapping/tone_stages.h"
#include "numeric/conversions.h"

namespace corvel {

void ApplyGain(float *workTable, float gain, const LevelScales &scales) {
  if (gain == 1.0f) {
    // entry * 1 is the entry itself, NaN included: only the clip remains.
    const auto top = static_cast<float>(scales.inMax);
    for (std::uint32_t i = 0; i <= scales.inMax; ++i) {
      if (workTable[i] > top) workTable[i] = top;
    }
    return;
  }
  const double inMax = scales.inMax;
  for (std::uint32_t i = 0; i <= scales.inMax; ++i) {
    const double p = static_cast<double>(workTable[i]) * static_cast<double>(gain);
    // Negative and NaN products pass on; the brightness stage sets them to 0.
    workTable[i] = p > inMax ? static_cast<float>(scales.inMax) : StoreFloat(p);
  }
}

}  // namespace corvel
