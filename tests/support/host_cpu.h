// What the processor offers by a source other than the library's own cpuid
// code: the flags the operating system lists in /proc/cpuinfo (Linux, and
// Windows programs under Wine through its Z: drive), and what every processor
// of a target has. The tests hold the kernel choice against it.
#ifndef CORVEL_TESTS_SUPPORT_HOST_CPU_H
#define CORVEL_TESTS_SUPPORT_HOST_CPU_H

#include <set>
#include <string>

namespace corvel::testing {

enum class HostHas { kYes, kNo, kUnknown };

// Whether this processor and its OS run the kernel of that name ("plain",
// "sse2", "avx2", "avx2fma", "neon", "simd128"), as far as can be known
// without asking the processor; *reason says why where it is kUnknown.
HostHas HostRunsKernel(const std::string &name, std::string *reason);

// The fastest kernel among those built (named in `built`) that
// HostRunsKernel says runs here, by this file's own ranking (AVX2 with FMA,
// AVX2, SSE2, NEON, SIMD128, plain); "" with *reason where it cannot be known.
std::string FastestHostKernel(const std::set<std::string> &built, std::string *reason);

}  // namespace corvel::testing

#endif
