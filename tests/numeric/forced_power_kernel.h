// The test programs' power batch kernel: linked in place of the library's
// SelectPowerBatchKernel, it runs the kernel that the environment variable
// CORVEL_POWER_KERNEL names (plain, sse2, avx2 or avx2fma; unset: the
// library's own choice) and records which kernel ran. A named kernel that
// this processor lacks skips every test of the program, unless the OS lists
// the kernel's features (support/host_cpu.h), which fails them, as an
// unknown name does.
#ifndef CORVEL_TESTS_NUMERIC_FORCED_POWER_KERNEL_H
#define CORVEL_TESTS_NUMERIC_FORCED_POWER_KERNEL_H

#include "numeric/power_kernels.h"

namespace corvel::testing {

// The table entry that this run forces, or null for an unknown name.
const PowerBatchKernelInfo *ForcedPowerKernel();

// The name of the kernel that ran last through the selection, or null when
// none has since ResetPowerKernelRun.
const char *LastPowerKernelRun();
void ResetPowerKernelRun();

}  // namespace corvel::testing

#endif
