// What every hue and saturation kernel reads: the inputs of one call,
// prepared once at the entry, and the constants of the conversions. Types and
// constants only, no functions, so that the ISA-compiled kernels can include
// it without compiling a copy of anything that other files share.
#ifndef CORVEL_COLOUR_KERNEL_INPUTS_H
#define CORVEL_COLOUR_KERNEL_INPUTS_H

#include <cstddef>
#include <cstdint>

namespace corvel {

// The conversions multiply by these 32-bit floats, never divide: both lie
// slightly above the fraction, and the difference shows in the bytes.
inline constexpr float kOneOver510 = 0x1.010102p-9f;  // float nearest 1/510
inline constexpr float kOneOver60 = 0x1.111112p-6f;   // float nearest 1/60

// The saturation change is scaled by this 32-bit float, not divided by 2000:
// it lies slightly above 0.0005 and decides the last bit.
inline constexpr float kOneOver2000 = 0.0005f;

// One call's shifts as every kernel takes them (see PrepareAdjustInputs).
struct AdjustInputs {
  bool blueFirst;        // blue, green, red byte order
  std::uint32_t turn;    // the hue shift reduced to 0..359
  float saturationTerm;  // 10 * saturationShift + 1000 as a float
};

// A kernel: adjusts pixelCount consecutive 3-byte pixels in place, each from
// its own bytes alone. Every kernel gives exactly the bytes of AdjustPixels.
using AdjustPixelsFunction = void(std::uint8_t *bytes, std::size_t pixelCount,
                                  const AdjustInputs &inputs);

}  // namespace corvel

#endif
