// The level scales of one call and the rule that brings 0..255 settings onto them.
#ifndef CORVEL_MAPPING_LEVEL_SCALES_H
#define CORVEL_MAPPING_LEVEL_SCALES_H

#include <cstdint>

namespace corvel {

struct LevelScales {
  std::uint32_t inCount;
  std::uint32_t outCount;
  std::uint32_t inMax;    // (inCount - 1) cut to 16 bits
  std::uint32_t outMax;   // (outCount - 1) cut to 16 bits
  std::uint32_t inBits;   // FloorLog2(inCount)
  std::uint32_t outBits;  // FloorLog2(outCount)
};

// Derives the scales of counts within 1..65536.
LevelScales DeriveLevelScales(std::uint32_t inCount, std::uint32_t outCount);

// floor(log2(count)), and 0 for 0: how many times `count` can be halved
// while it stays at least 2. A power of two is 2 to this power exactly.
std::uint32_t FloorLog2(std::uint32_t count);

// A setting v on the 0..255 scale on a scale of `count` levels:
// 0 stays 0, any other v gives (v + 1) * count / 256 - 1. Every step is
// exact in double for 32-bit v and counts up to 65536.
double ScaleLevel(double v, std::uint32_t count);

}  // namespace corvel

#endif
