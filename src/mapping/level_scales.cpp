// Level scales and the level-scaling rule.
#include "mapping/level_scales.h"

namespace corvel {

std::uint32_t FloorLog2(std::uint32_t count) {
  std::uint32_t bits = 0;
  for (std::uint32_t c = count; c >= 2; c /= 2) ++bits;
  return bits;
}

LevelScales DeriveLevelScales(std::uint32_t inCount, std::uint32_t outCount) {
  LevelScales scales;
  scales.inCount = inCount;
  scales.outCount = outCount;
  // A count of 65536 gives 65535, the highest level a 16-bit entry can hold.
  scales.inMax = (inCount - 1) & 0xFFFFu;
  scales.outMax = (outCount - 1) & 0xFFFFu;
  scales.inBits = FloorLog2(inCount);
  scales.outBits = FloorLog2(outCount);
  return scales;
}

double ScaleLevel(double v, std::uint32_t count) {
  // Without this case 0 would land on count / 256 - 1, which is level 3 for 1024 levels, and black
  // would be lifted.
  if (v == 0) return 0.0;
  return (v + 1.0) * static_cast<double>(count) * 0.00390625 - 1.0;
}

}  // namespace corvel
