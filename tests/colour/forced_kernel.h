// The test programs' kernel selection: linked in place of the library's
// SelectAdjustPixelsKernel, it runs the kernel that the environment variable
// CORVEL_KERNEL names (plain, sse2, avx2, avx2fma, neon or simd128; unset: the
// library's own choice) and records which kernel ran. A named kernel that this
// processor lacks skips every test of the program, unless the OS lists the
// kernel's features (support/host_cpu.h), which fails them, as an unknown
// name does.
#ifndef CORVEL_TESTS_COLOUR_FORCED_KERNEL_H
#define CORVEL_TESTS_COLOUR_FORCED_KERNEL_H

#include "colour/kernel_select.h"

namespace corvel::testing {

// The table entry that this run forces, or null for an unknown name.
const AdjustPixelsKernelInfo *ForcedKernel();

// The name of the kernel that ran last through the selection, or null when
// none has since ResetKernelRun.
const char *LastKernelRun();
void ResetKernelRun();

}  // namespace corvel::testing

#endif
