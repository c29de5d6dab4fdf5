// The kernels of the hue and saturation adjustment and the choice among them.
#ifndef CORVEL_COLOUR_KERNEL_SELECT_H
#define CORVEL_COLOUR_KERNEL_SELECT_H

#include <cstddef>
#include <cstdint>

namespace corvel {

// The signature of AdjustPixels. Every kernel gives exactly its bytes.
using AdjustPixelsKernel = void (*)(std::uint8_t* bytes, std::size_t pixelCount,
                                    bool blueFirst, std::int32_t hueShift,
                                    float saturationTerm);

struct AdjustPixelsKernelInfo {
  const char* name;            // "plain", "sse2", "avx2"
  AdjustPixelsKernel kernel;
  bool (*runsHere)();          // asks the processor (and the OS) on each call
};

// Every kernel built into the library, plain first, faster ones after it.
extern const AdjustPixelsKernelInfo kAdjustPixelsKernels[];
extern const std::size_t kAdjustPixelsKernelCount;

// The kernel: the last entry of the table that runs here, found on the first
// call and kept. It is alone in its file, so that the tests can link a
// forcing one in its place.
AdjustPixelsKernel SelectAdjustPixelsKernel();

}  // namespace corvel

#endif
