// Composition: every work entry through the levels table, down to the output
// bit depth, then through the output range table.
#include "mapping/tone_stages.h"
#include "numeric/conversions.h"

namespace corvel {

void ComposeWorkTable(float *workTable, const float *levelsTable, const float *outputRangeTable,
                      const LevelScales &scales) {
  const std::uint32_t reduction =
      scales.inBits > scales.outBits ? scales.inBits - scales.outBits : 0;
  for (std::uint32_t i = 0; i < scales.inCount; ++i) {
    const std::uint32_t index = TruncateToLevel(workTable[i], scales.inMax);
    // Levels entries are whole numbers in 0..65535, which a signed
    // conversion holds.
    std::uint32_t level =
        static_cast<std::uint32_t>(TruncateInRange<std::int32_t>(levelsTable[index])) >> reduction;
    if (level > scales.outMax) level = scales.outMax;
    workTable[i] = outputRangeTable[level];
  }
}

}  // namespace corvel
