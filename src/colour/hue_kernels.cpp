// The table of hue and saturation kernels built for this target.
#include "colour/hue_kernels.h"

#include "colour/adjust_pixels.h"
#include "colour/arm/adjust_pixels_arm.h"
#include "colour/wasm/adjust_pixels_wasm.h"
#include "colour/x86/adjust_pixels_x86.h"

namespace corvel {

CORVEL_DEFINE_KERNEL_TABLE(kAdjustPixelsKernels, AdjustPixelsFunction, HUE, AdjustPixels,
                           AdjustPixels);

}  // namespace corvel
