// Output range table: the output levels spread between the output black and
// white points.
#include "mapping/tone_stages.h"
#include "numeric/conversions.h"

namespace corvel {

void BuildOutputRangeTable(float *outputRangeTable, const ToneSettings &settings,
                           const LevelScales &scales) {
  double outLow = ScaleLevel(settings.OutputShadow, scales.outCount);
  // Clipped against the input maximum, not the output one.
  if (outLow > static_cast<double>(scales.inMax)) outLow = static_cast<double>(scales.inMax) - 1.0;
  if (outLow < 0) outLow = 0;

  double outHigh = ScaleLevel(settings.OutputHighlight, scales.outCount);
  // Keep the range at least one level wide, except where the top clip undoes it.
  const double oneAboveLow = StoreFloat(outLow + 1.0);
  if (outHigh < oneAboveLow) outHigh = oneAboveLow;
  if (outHigh > static_cast<double>(scales.outMax)) outHigh = scales.outMax;

  const double span = outHigh - outLow + 1.0;
  const double count = scales.outCount;
  if (outLow == 0 && span == count) {
    // The full output range: j * count / count is j exactly.
    for (std::uint32_t j = 0; j < scales.outCount; ++j) {
      outputRangeTable[j] = static_cast<float>(j);
    }
    return;
  }
  for (std::uint32_t j = 0; j < scales.outCount; ++j) {
    outputRangeTable[j] = StoreFloat(static_cast<double>(j) * span / count + outLow);
  }
}

}  // namespace corvel
