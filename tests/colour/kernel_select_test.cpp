// Tests of the kernel tables (of the hue adjustment and of the power batch)
// and of the library's own choice among their kernels (this program links
// the shipped selections, not the forcing ones).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "colour/adjust_pixels.h"
#include "colour/kernel_select.h"
#include "numeric/power_kernels.h"
#include "support/host_cpu.h"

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

// The names of a kernel table's entries.
template <typename Info>
std::set<std::string> Names(const Info *table, std::size_t count) {
  std::set<std::string> names;
  for (std::size_t i = 0; i < count; ++i) names.insert(table[i].name);
  return names;
}

// The fastest kernel this processor runs, as the OS lists its features (not
// as the library's cpuid code reads them): AVX2 with FMA, else AVX2, else
// SSE2 on x86; NEON on 64-bit ARM; SIMD128 in a wasm module built for it;
// else plain. Both kernel families make the same choice.
TEST(KernelTableTest, TheChoiceIsTheFastestKernelThatRunsHere) {
  std::string reason;
  const std::string fastest =
      testing::FastestHostKernel(Names(kAdjustPixelsKernels, kAdjustPixelsKernelCount), &reason);
  if (fastest.empty()) GTEST_SKIP() << "the processor's features are not known: " << reason;
  EXPECT_EQ(ChooseAdjustPixelsKernel().name, fastest);
}

TEST(PowerKernelTableTest, TheChoiceIsTheFastestKernelThatRunsHere) {
  std::string reason;
  const std::string fastest =
      testing::FastestHostKernel(Names(kPowerBatchKernels, kPowerBatchKernelCount), &reason);
  if (fastest.empty()) GTEST_SKIP() << "the processor's features are not known: " << reason;
  EXPECT_EQ(ChoosePowerBatchKernel().name, fastest);
}

TEST(PowerKernelTableTest, PlainComesFirstAndTheLibraryRunsTheChoice) {
  ASSERT_GE(kPowerBatchKernelCount, 1u);
  EXPECT_STREQ(kPowerBatchKernels[0].name, "plain");
  EXPECT_EQ(kPowerBatchKernels[0].kernel, &PowerBatchPlain);
  EXPECT_EQ(Names(kPowerBatchKernels, kPowerBatchKernelCount).size(), kPowerBatchKernelCount);
  EXPECT_EQ(SelectPowerBatchKernel(), ChoosePowerBatchKernel().kernel);
}

// Each kernel's runsHere against the OS's list, both families: a feature
// misread would make a kernel's forced runs skip on a processor that has it.
TEST(KernelTableTest, EveryKernelRunsWhereTheProcessorHasItsFeatures) {
  for (std::size_t i = 0; i < kAdjustPixelsKernelCount; ++i) {
    std::string reason;
    const testing::HostHas has = testing::HostRunsKernel(kAdjustPixelsKernels[i].name, &reason);
    if (has == testing::HostHas::kUnknown) GTEST_SKIP() << reason;
    EXPECT_EQ(kAdjustPixelsKernels[i].runsHere(), has == testing::HostHas::kYes)
        << kAdjustPixelsKernels[i].name;
  }
  for (std::size_t i = 0; i < kPowerBatchKernelCount; ++i) {
    std::string reason;
    const testing::HostHas has = testing::HostRunsKernel(kPowerBatchKernels[i].name, &reason);
    if (has == testing::HostHas::kUnknown) GTEST_SKIP() << reason;
    EXPECT_EQ(kPowerBatchKernels[i].runsHere(), has == testing::HostHas::kYes)
        << kPowerBatchKernels[i].name;
  }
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
