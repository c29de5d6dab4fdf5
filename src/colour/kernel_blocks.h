// The walk of every SIMD hue and saturation kernel over a call's pixels:
// groups of Ways blocks of Block pixels, then single blocks, then the last
// pixels through a block on the stack, so that nothing beyond the caller's
// pixels is read or written.
//
// Included by kernel files compiled for different instruction sets, so it
// lives in an unnamed namespace: each file gets its own copy, compiled for
// its own ISA, and none can stand in for another's at link time.
#ifndef CORVEL_COLOUR_KERNEL_BLOCKS_H
#define CORVEL_COLOUR_KERNEL_BLOCKS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "colour/kernel_inline.h"

namespace corvel {
namespace {

// adjust(std::integral_constant<int, N>(), p) adjusts N blocks at p in place.
// The walk and each kernel's lambda (marked CORVEL_FORCE_INLINE) are forced
// inline, so that the blocks compile into one loop whose constants stay in
// registers.
template <std::size_t Block, int Ways, typename Adjust>
CORVEL_ALWAYS_INLINE void AdjustInBlocks(std::uint8_t *bytes, std::size_t pixelCount,
                                         const Adjust &adjust) {
  std::size_t i = 0;
  if constexpr (Ways > 1) {
    for (; i + Ways * Block <= pixelCount; i += Ways * Block) {
      adjust(std::integral_constant<int, Ways>(), bytes + 3 * i);
    }
  }
  for (; i + Block <= pixelCount; i += Block) {
    adjust(std::integral_constant<int, 1>(), bytes + 3 * i);
  }
  if (i < pixelCount) {
    std::uint8_t block[3 * Block] = {};
    const std::size_t rest = 3 * (pixelCount - i);
    std::memcpy(block, bytes + 3 * i, rest);
    adjust(std::integral_constant<int, 1>(), block);
    std::memcpy(bytes + 3 * i, block, rest);
  }
}

}  // namespace
}  // namespace corvel

#endif
