// What the x86 processor and the operating system offer the kernels (of the
// hue adjustment and of the power batch); DetectCpuFeatures
// (runtime/kernel_dispatch.h) is built on it.
#ifndef CORVEL_RUNTIME_CPU_FEATURES_H
#define CORVEL_RUNTIME_CPU_FEATURES_H

namespace corvel {

struct X86Features {
  bool sse2;
  bool avx2;  // the instructions, and an OS that saves the 256-bit registers
  bool fma;   // likewise: fused multiply-adds on the AVX registers
};

// Asks the processor each time (cpuid and xgetbv); keeps nothing. On x86
// targets only.
X86Features DetectX86Features();

}  // namespace corvel

#endif
