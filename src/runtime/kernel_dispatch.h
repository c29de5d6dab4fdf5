// The run-time choice among a family's kernels (of the hue adjustment, of the
// power batch): the table's entry, the rule that picks the best one that runs
// here, and the choice kept.
#ifndef CORVEL_RUNTIME_KERNEL_DISPATCH_H
#define CORVEL_RUNTIME_KERNEL_DISPATCH_H

#include <atomic>
#include <cstddef>
#include <iterator>

namespace corvel {

// Processor features a kernel needs, one bit each.
using CpuFeatures = unsigned;
inline constexpr CpuFeatures kCpuSse2 = 1u << 0;
inline constexpr CpuFeatures kCpuAvx2 = 1u << 1;  // and an OS that saves the 256-bit registers
inline constexpr CpuFeatures kCpuFma = 1u << 2;   // likewise

// The features of this processor, asked afresh on each call (cpuid and
// xgetbv on x86; none elsewhere, where the build alone decides).
CpuFeatures DetectCpuFeatures();

// F is the kernels' function type.
template <typename F>
struct KernelEntry {
  const char *name;  // "plain", "sse2", "avx2", "avx2fma", "neon", "simd128"
  F *function;
  CpuFeatures required;  // none: runs wherever the build put it
  int rank;              // the faster, the higher
};

// Each instruction set's kernel: its name, what it needs and its rank, the
// same in every family. AVX2 with FMA beats AVX2, which beats SSE2; NEON and
// SIMD128 are each alone on their targets.
struct KernelIsa {
  const char *name;
  CpuFeatures required;
  int rank;
};
inline constexpr KernelIsa kIsaPlain{"plain", 0, 0};
inline constexpr KernelIsa kIsaSse2{"sse2", kCpuSse2, 1};
inline constexpr KernelIsa kIsaAvx2{"avx2", kCpuAvx2, 2};
inline constexpr KernelIsa kIsaAvx2Fma{"avx2fma", kCpuAvx2 | kCpuFma, 3};
inline constexpr KernelIsa kIsaNeon{"neon", 0, 1};        // part of every aarch64 processor
inline constexpr KernelIsa kIsaSimd128{"simd128", 0, 1};  // or the module would not load

template <typename F>
constexpr KernelEntry<F> KernelFor(const KernelIsa &isa, F *function) {
  return {isa.name, function, isa.required, isa.rank};
}

// A family's entries, plain first; constant-initialised.
template <typename F>
struct KernelTable {
  const KernelEntry<F> *entries;
  std::size_t count;

  const KernelEntry<F> &operator[](std::size_t i) const { return entries[i]; }
  // For range-for, which wants these names.
  // NOLINTBEGIN(readability-identifier-naming)
  const KernelEntry<F> *begin() const { return entries; }
  const KernelEntry<F> *end() const { return entries + count; }
  // NOLINTEND(readability-identifier-naming)
};

inline bool RunsOn(CpuFeatures required, CpuFeatures present) { return (required & ~present) == 0; }

template <typename F>
bool RunsHere(const KernelEntry<F> &entry) {
  return RunsOn(entry.required, DetectCpuFeatures());
}

// The rule: the entry of highest rank among those that run here, asked
// afresh on each call. The plain entry needs nothing, so there is one.
template <typename F>
const KernelEntry<F> &BestKernel(const KernelTable<F> &table) {
  const CpuFeatures present = DetectCpuFeatures();
  const KernelEntry<F> *best = nullptr;
  for (const KernelEntry<F> &entry : table) {
    if (RunsOn(entry.required, present) && (best == nullptr || entry.rank > best->rank)) {
      best = &entry;
    }
  }
  return *best;
}

// The rule's answer, found on the first call and kept. Asking the processor
// costs microseconds under a hypervisor (every cpuid traps), which a caller
// would pay per row or per block of levels; the answer never changes, so it
// is kept: constant-initialised and lock-free, with no guard; threads that
// race on the first call store the same value.
template <typename F>
class KeptKernel {
 public:
  F *Get(const KernelTable<F> &table) {
    F *function = function_.load(std::memory_order_relaxed);
    if (function == nullptr) {
      function = BestKernel(table).function;
      function_.store(function, std::memory_order_relaxed);
    }
    return function;
  }

 private:
  static_assert(std::atomic<F *>::is_always_lock_free);
  std::atomic<F *> function_{nullptr};
};

// CORVEL_DEFINE_KERNEL_TABLE(table, Function, FAMILY, plain, Prefix):
// defines `table`, the KernelTable of a family whose kernels are `plain`
// and Prefix##Sse2, Prefix##Avx2, Prefix##Avx2Fma, Prefix##Neon and
// Prefix##Simd128, keeping only those that the build compiles:
// corvel_isa_sources (cmake/CorvelIsa.cmake) defines
// CORVEL_<FAMILY>_KERNEL_<ISA> as 1 for each, 0 for the others.
// clang-format off
#define CORVEL_DEFINE_KERNEL_TABLE(table, Function, FAMILY, plain, Prefix)                        \
  static constexpr KernelEntry<Function> table##Entries[] = {                                     \
      KernelFor(kIsaPlain, plain),                                                                \
      CORVEL_KERNEL_IF(CORVEL_##FAMILY##_KERNEL_SSE2, KernelFor(kIsaSse2, Prefix##Sse2))          \
      CORVEL_KERNEL_IF(CORVEL_##FAMILY##_KERNEL_AVX2, KernelFor(kIsaAvx2, Prefix##Avx2))          \
      CORVEL_KERNEL_IF(CORVEL_##FAMILY##_KERNEL_AVX2FMA, KernelFor(kIsaAvx2Fma, Prefix##Avx2Fma)) \
      CORVEL_KERNEL_IF(CORVEL_##FAMILY##_KERNEL_NEON, KernelFor(kIsaNeon, Prefix##Neon))          \
      CORVEL_KERNEL_IF(CORVEL_##FAMILY##_KERNEL_SIMD128, KernelFor(kIsaSimd128, Prefix##Simd128)) \
  };                                                                                              \
  const KernelTable<Function> table{table##Entries, std::size(table##Entries)}
// clang-format on

// CORVEL_KERNEL_IF(built, entry): `entry,` where built is 1, nothing where
// it is 0 (the entry's names are then never compiled).
#define CORVEL_KERNEL_IF(built, ...) CORVEL_KERNEL_IF_EXPANDED(built, __VA_ARGS__)
#define CORVEL_KERNEL_IF_EXPANDED(built, ...) CORVEL_KERNEL_IF_##built(__VA_ARGS__)
#define CORVEL_KERNEL_IF_1(...) __VA_ARGS__,
#define CORVEL_KERNEL_IF_0(...)

}  // namespace corvel

#endif
