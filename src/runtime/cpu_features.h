// What the x86 processor and the operating system offer the kernels (of the
// hue adjustment and of the power batch); built on x86 targets only.
#ifndef CORVEL_RUNTIME_CPU_FEATURES_H
#define CORVEL_RUNTIME_CPU_FEATURES_H

namespace corvel {

struct X86Features {
  bool sse2;
  bool avx2;  // the instructions, and an OS that saves the 256-bit registers
  bool fma;   // likewise: fused multiply-adds on the AVX registers
};

// Asks the processor each time (cpuid and xgetbv); keeps nothing.
X86Features DetectX86Features();

// Whether each x86 kernel family runs here: the runsHere entries of both
// kernel tables.
bool Sse2RunsHere();
bool Avx2RunsHere();
bool Avx2FmaRunsHere();

}  // namespace corvel

#endif
