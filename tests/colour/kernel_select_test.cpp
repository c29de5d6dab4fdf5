// Tests of the kernel table and of the library's own choice among its
// kernels (this program links the shipped selection, not the forcing one).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "colour/adjust_pixels.h"
#include "colour/kernel_select.h"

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

TEST(KernelTableTest, TheLibraryChoosesTheLastKernelThatRunsHere) {
  std::size_t best = 0;
  for (std::size_t i = 0; i < kAdjustPixelsKernelCount; ++i) {
    if (kAdjustPixelsKernels[i].runsHere()) best = i;
  }
  EXPECT_EQ(SelectAdjustPixelsKernel(), kAdjustPixelsKernels[best].kernel)
      << "expected " << kAdjustPixelsKernels[best].name;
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

#if defined(__aarch64__) || defined(_M_ARM64)
// Every aarch64 processor has NEON, so its kernel is built and always runs.
TEST(KernelTableTest, NeonRunsOnEveryAarch64) {
  bool found = false;
  for (std::size_t i = 0; i < kAdjustPixelsKernelCount; ++i) {
    if (std::strcmp(kAdjustPixelsKernels[i].name, "neon") == 0) {
      found = true;
      EXPECT_TRUE(kAdjustPixelsKernels[i].runsHere());
    }
  }
  EXPECT_TRUE(found);
}
#endif

}  // namespace
}  // namespace corvel
