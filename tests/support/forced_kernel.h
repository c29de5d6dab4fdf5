// The test programs' kernel selections: linked in place of the library's
// (src/runtime/kernel_select.cpp), they run, for each kernel family, the
// kernel that its environment variable names (CORVEL_HUE_KERNEL,
// CORVEL_POWER_KERNEL: plain, sse2, avx2, avx2fma, neon or simd128; unset:
// the library's own choice) and record which kernel ran. A named kernel that
// this processor lacks skips every test of the program, unless the OS lists
// the kernel's features (support/host_cpu.h), which fails them, as an
// unknown name does.
#ifndef CORVEL_TESTS_SUPPORT_FORCED_KERNEL_H
#define CORVEL_TESTS_SUPPORT_FORCED_KERNEL_H

namespace corvel::testing {

enum class KernelFamily { kHue, kPower };

// The environment variable that forces the family's kernel.
const char *ForcingVariable(KernelFamily family);

// The name of the kernel that this run forces for the family, or null for a
// name no kernel of the build has.
const char *ForcedKernel(KernelFamily family);

// The name of the family's kernel that ran last through the selection, or
// null when none has since ResetKernelRun.
const char *LastKernelRun(KernelFamily family);
void ResetKernelRun(KernelFamily family);

}  // namespace corvel::testing

#endif
