// The table of power batch kernels built for this target.
#include "numeric/power_kernels.h"

#include <iterator>

#include "numeric/x86/power_batch_x86.h"

namespace corvel {
namespace {

// The build defines CORVEL_POWER_KERNEL_<ISA> for each kernel it compiles
// (corvel_isa_sources in cmake/CorvelIsa.cmake).
constexpr KernelEntry<PowerBatchFunction> kEntries[] = {
    {"plain", PowerBatchPlain, 0, 0},
#ifdef CORVEL_POWER_KERNEL_SSE2
    {"sse2", PowerBatchSse2, kCpuSse2, 1},
#endif
#ifdef CORVEL_POWER_KERNEL_AVX2
    {"avx2", PowerBatchAvx2, kCpuAvx2, 2},
#endif
#ifdef CORVEL_POWER_KERNEL_AVX2FMA
    {"avx2fma", PowerBatchAvx2Fma, kCpuAvx2 | kCpuFma, 3},
#endif
};

}  // namespace

const KernelTable<PowerBatchFunction> kPowerBatchKernels{kEntries, std::size(kEntries)};

}  // namespace corvel
