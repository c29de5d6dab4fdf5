// Tests of the kernel tables (of the hue adjustment and of the power batch)
// and of the library's own choice among their kernels (this program links
// the shipped selections, not the forcing ones). Both families go through
// the same checks.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "colour/adjust_pixels.h"
#include "colour/hue_kernels.h"
#include "numeric/power_kernels.h"
#include "runtime/kernel_dispatch.h"
#include "support/host_cpu.h"

namespace corvel {
namespace {

// Plain first (the forced selections fall back on entry 0), needing
// nothing, ranked lowest; every name distinct.
template <typename F>
void ExpectPlainFirstAndNamesDistinct(const KernelTable<F> &table, F *plain) {
  ASSERT_GE(table.count, 1u);
  EXPECT_STREQ(table[0].name, "plain");
  EXPECT_EQ(table[0].function, plain);
  EXPECT_EQ(table[0].required, 0u);
  std::set<std::string> names;
  for (const KernelEntry<F> &entry : table) {
    names.insert(entry.name);
    if (&entry != &table[0]) {
      EXPECT_GT(entry.rank, table[0].rank) << entry.name;
    }
  }
  EXPECT_EQ(names.size(), table.count);
}

// The fastest kernel this processor runs, as the OS lists its features (not
// as the library's cpuid code reads them): AVX2 with FMA, else AVX2, else
// SSE2 on x86; NEON on 64-bit ARM; SIMD128 in a wasm module built for it;
// else plain.
template <typename F>
void ExpectTheFastestThatRunsHere(const KernelTable<F> &table) {
  std::set<std::string> names;
  for (const KernelEntry<F> &entry : table) names.insert(entry.name);
  std::string reason;
  const std::string fastest = testing::FastestHostKernel(names, &reason);
  if (fastest.empty()) GTEST_SKIP() << "the processor's features are not known: " << reason;
  EXPECT_EQ(BestKernel(table).name, fastest);
}

// Each kernel's required features against the OS's list: a feature misread
// would make a kernel's forced runs skip on a processor that has it.
template <typename F>
void ExpectEachRunsWhereTheProcessorHasItsFeatures(const KernelTable<F> &table) {
  for (const KernelEntry<F> &entry : table) {
    std::string reason;
    const testing::HostHas has = testing::HostRunsKernel(entry.name, &reason);
    if (has == testing::HostHas::kUnknown) GTEST_SKIP() << reason;
    EXPECT_EQ(RunsHere(entry), has == testing::HostHas::kYes) << entry.name;
  }
}

// The library's selection only keeps the choice: the first call finds it,
// later calls give the same.
template <typename F>
void ExpectTheLibraryRunsTheChoice(const KernelTable<F> &table, F *(*select)()) {
  F *const chosen = BestKernel(table).function;
  EXPECT_EQ(select(), chosen);
  EXPECT_EQ(select(), chosen);
}

TEST(KernelTableTest, PlainComesFirstAndNamesAreDistinct) {
  ExpectPlainFirstAndNamesDistinct(kAdjustPixelsKernels, &AdjustPixels);
}

TEST(KernelTableTest, TheChoiceIsTheFastestKernelThatRunsHere) {
  ExpectTheFastestThatRunsHere(kAdjustPixelsKernels);
}

TEST(PowerKernelTableTest, TheChoiceIsTheFastestKernelThatRunsHere) {
  ExpectTheFastestThatRunsHere(kPowerBatchKernels);
}

TEST(PowerKernelTableTest, PlainComesFirstAndTheLibraryRunsTheChoice) {
  ExpectPlainFirstAndNamesDistinct(kPowerBatchKernels, &PowerBatchPlain);
  ExpectTheLibraryRunsTheChoice(kPowerBatchKernels, &SelectPowerBatchKernel);
}

TEST(KernelTableTest, EveryKernelRunsWhereTheProcessorHasItsFeatures) {
  ExpectEachRunsWhereTheProcessorHasItsFeatures(kAdjustPixelsKernels);
  ExpectEachRunsWhereTheProcessorHasItsFeatures(kPowerBatchKernels);
}

TEST(KernelTableTest, TheLibraryRunsTheChosenKernel) {
  ExpectTheLibraryRunsTheChoice(kAdjustPixelsKernels, &SelectAdjustPixelsKernel);
}

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
template <typename F>
void ExpectSse2Runs(const KernelTable<F> &table) {
  const KernelEntry<F> *sse2 = nullptr;
  for (const KernelEntry<F> &entry : table) {
    if (std::strcmp(entry.name, "sse2") == 0) sse2 = &entry;
  }
  ASSERT_NE(sse2, nullptr);
  EXPECT_TRUE(RunsHere(*sse2));
}

// The library is built for SSE2 on every x86 target, so it always runs; both
// families build it.
TEST(KernelTableTest, Sse2RunsOnEveryX86) {
  ExpectSse2Runs(kAdjustPixelsKernels);
  ExpectSse2Runs(kPowerBatchKernels);
}
#endif

}  // namespace
}  // namespace corvel
