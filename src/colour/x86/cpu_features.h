// What the x86 processor and the operating system offer the kernels.
#ifndef CORVEL_COLOUR_X86_CPU_FEATURES_H
#define CORVEL_COLOUR_X86_CPU_FEATURES_H

namespace corvel {

struct X86Features {
  bool sse2;
  bool avx2;  // the instructions, and an OS that saves the 256-bit registers
};

// Asks the processor each time (cpuid and xgetbv); keeps nothing.
X86Features DetectX86Features();

}  // namespace corvel

#endif
