// Tests of the kernel table and of the library's own choice among its
// kernels (this program links the shipped selection, not the forcing one).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "colour/adjust_pixels.h"
#include "colour/kernel_select.h"
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include "runtime/cpu_features.h"
#endif

namespace corvel {
namespace {

TEST(KernelTableTest, PlainComesFirstAndNamesAreDistinct) {
  ASSERT_GE(kAdjustPixelsKernelCount, 1u);
  EXPECT_STREQ(kAdjustPixelsKernels[0].name, "plain");
  EXPECT_EQ(kAdjustPixelsKernels[0].kernel, &AdjustPixels);
  EXPECT_TRUE(kAdjustPixelsKernels[0].runsHere());
  std::set<std::string> names;
  for (std::size_t i = 0; i < kAdjustPixelsKernelCount; ++i) {
    names.insert(kAdjustPixelsKernels[i].name);
  }
  EXPECT_EQ(names.size(), kAdjustPixelsKernelCount);
}

// The fastest kernel this processor runs: AVX2 with FMA, else AVX2, where the
// processor and the OS offer them, else SSE2 on x86 (every x86 target here
// has it); NEON on 64-bit ARM; SIMD128 in a wasm module built for it (which
// only loads where the engine has it); else plain.
TEST(KernelTableTest, TheChoiceIsTheFastestKernelThatRunsHere) {
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
  const X86Features features = DetectX86Features();
  const char* fastest = !features.avx2 ? "sse2" : features.fma ? "avx2fma" : "avx2";
#elif defined(__aarch64__) || defined(_M_ARM64)
  const char* fastest = "neon";  // every aarch64 processor has NEON
#elif defined(__wasm_simd128__)
  const char* fastest = "simd128";
#else
  const char* fastest = "plain";
#endif
  EXPECT_STREQ(ChooseAdjustPixelsKernel().name, fastest);
}

// The library's selection only keeps the choice: the first call finds it,
// later calls give the same.
TEST(KernelTableTest, TheLibraryRunsTheChosenKernel) {
  const AdjustPixelsKernel chosen = ChooseAdjustPixelsKernel().kernel;
  EXPECT_EQ(SelectAdjustPixelsKernel(), chosen);
  EXPECT_EQ(SelectAdjustPixelsKernel(), chosen);
}

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
// The library is built for SSE2 on every x86 target, so it always runs.
TEST(KernelTableTest, Sse2RunsOnEveryX86) {
  bool found = false;
  for (std::size_t i = 0; i < kAdjustPixelsKernelCount; ++i) {
    if (std::strcmp(kAdjustPixelsKernels[i].name, "sse2") == 0) {
      found = true;
      EXPECT_TRUE(kAdjustPixelsKernels[i].runsHere());
    }
  }
  EXPECT_TRUE(found);
}
#endif

}  // namespace
}  // namespace corvel
