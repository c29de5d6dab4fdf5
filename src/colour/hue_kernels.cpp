// The table of hue and saturation kernels built for this target.
#include "colour/hue_kernels.h"

#include <iterator>

#include "colour/adjust_pixels.h"
#include "colour/arm/adjust_pixels_arm.h"
#include "colour/wasm/adjust_pixels_wasm.h"
#include "colour/x86/adjust_pixels_x86.h"

namespace corvel {
namespace {

// The build defines CORVEL_HUE_KERNEL_<ISA> for each kernel it compiles
// (corvel_isa_sources in cmake/CorvelIsa.cmake).
constexpr KernelEntry<AdjustPixelsFunction> kEntries[] = {
    {"plain", AdjustPixels, 0, 0},
#ifdef CORVEL_HUE_KERNEL_SSE2
    {"sse2", AdjustPixelsSse2, kCpuSse2, 1},
#endif
#ifdef CORVEL_HUE_KERNEL_AVX2
    {"avx2", AdjustPixelsAvx2, kCpuAvx2, 2},
#endif
#ifdef CORVEL_HUE_KERNEL_AVX2FMA
    {"avx2fma", AdjustPixelsAvx2Fma, kCpuAvx2 | kCpuFma, 3},
#endif
#ifdef CORVEL_HUE_KERNEL_SIMD128
    // The module would not have loaded on an engine without SIMD128.
    {"simd128", AdjustPixelsSimd128, 0, 1},
#endif
#ifdef CORVEL_HUE_KERNEL_NEON
    // Advanced SIMD is part of every aarch64 processor.
    {"neon", AdjustPixelsNeon, 0, 1},
#endif
};

}  // namespace

const KernelTable<AdjustPixelsFunction> kAdjustPixelsKernels{kEntries, std::size(kEntries)};

}  // namespace corvel
