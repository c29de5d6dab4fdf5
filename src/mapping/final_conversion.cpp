// The work table into the caller's 16-bit table, and the spread onto a finer
// output scale.
#include "mapping/tone_stages.h"
#include "numeric/conversions.h"

namespace corvel {

// A level beyond outMax would let a host index past its output: it is
// clamped to outMax instead of being wrapped or kept.
void ConvertWorkTable(const float *workTable, std::uint16_t *mapTable, const LevelScales &scales) {
  for (std::uint32_t i = 0; i < scales.inCount; ++i) {
    std::int64_t level = TruncateToInt64(workTable[i]);
    if (level < 0) level = 0;
    if (level > static_cast<std::int64_t>(scales.outMax)) level = scales.outMax;
    mapTable[i] = Low16Bits(level);
  }
}

void ExpandBitDepth(std::uint16_t *mapTable, const LevelScales &scales) {
  if (scales.inBits >= scales.outBits) return;
  const std::uint32_t d = scales.outBits - scales.inBits;
  const std::uint64_t half = std::uint64_t{1} << (d - 1);
  for (std::uint32_t i = 0; i < scales.inCount; ++i) {
    // Shift and half a step of the finer scale, without wrapping at 16 bits.
    std::uint64_t level = (std::uint64_t{mapTable[i]} << d) + half;
    if (level > scales.outMax) level = scales.outMax;
    mapTable[i] = static_cast<std::uint16_t>(level);
  }
}

}  // namespace corvel
