// Processor features by cpuid, and the OS's support for AVX by xgetbv.
#include "runtime/cpu_features.h"

#include "runtime/kernel_dispatch.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define CORVEL_CPU_IS_X86 1
#else
#define CORVEL_CPU_IS_X86 0
#endif

#if !CORVEL_CPU_IS_X86
#elif defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#else
#include <cpuid.h>
#endif

namespace corvel {

#if CORVEL_CPU_IS_X86
namespace {

struct CpuidResult {
  unsigned eax, ebx, ecx, edx;
};

CpuidResult Cpuid(unsigned leaf, unsigned subleaf) {
  CpuidResult r{};
#if defined(_MSC_VER) && !defined(__clang__)
  int regs[4];
  __cpuidex(regs, static_cast<int>(leaf), static_cast<int>(subleaf));
  r = {static_cast<unsigned>(regs[0]), static_cast<unsigned>(regs[1]),
       static_cast<unsigned>(regs[2]), static_cast<unsigned>(regs[3])};
#else
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
#endif
  return r;
}

// XCR0: which register states the OS saves on a context switch.
unsigned long long ReadXcr0() {
#if defined(_MSC_VER) && !defined(__clang__)
  return _xgetbv(0);
#else
  unsigned low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<unsigned long long>(high) << 32) | low;
#endif
}

}  // namespace

X86Features DetectX86Features() {
  // Leaf 1 exists wherever this code runs. Under a hypervisor each cpuid
  // traps (about a microsecond), so leaf 0 is not asked: a processor with
  // AVX and XSAVE enumerates the leaves up to 0xD, leaf 7 among them.
  const CpuidResult leaf1 = Cpuid(1, 0);
  X86Features features{};
  features.sse2 = (leaf1.edx & (1u << 26)) != 0;
  const bool osxsave = (leaf1.ecx & (1u << 27)) != 0;
  const bool avx = (leaf1.ecx & (1u << 28)) != 0;
  // The OS must save both the SSE (bit 1) and the AVX (bit 2) halves.
  if (osxsave && avx && (ReadXcr0() & 0x6) == 0x6) {
    features.avx2 = (Cpuid(7, 0).ebx & (1u << 5)) != 0;
    features.fma = (leaf1.ecx & (1u << 12)) != 0;
  }
  return features;
}

CpuFeatures DetectCpuFeatures() {
  const X86Features features = DetectX86Features();
  return (features.sse2 ? kCpuSse2 : 0) | (features.avx2 ? kCpuAvx2 : 0) |
         (features.fma ? kCpuFma : 0);
}

#else

// NEON on aarch64 and SIMD128 in a wasm module are the build's choice: no
// feature to ask for.
CpuFeatures DetectCpuFeatures() { return 0; }

#endif

}  // namespace corvel
