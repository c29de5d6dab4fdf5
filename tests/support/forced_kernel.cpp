// Forces the kernels named by CORVEL_<FAMILY>_KERNEL (see forced_kernel.h).
// Linked into a test program ahead of the library's archive, it keeps the
// library's kernel_select.cpp out of the program.
#include "support/forced_kernel.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "colour/hue_kernels.h"
#include "numeric/power_kernels.h"
#include "support/host_cpu.h"

namespace corvel::testing {
namespace {

constexpr std::size_t kNoKernel = ~std::size_t{0};
constexpr std::size_t kNotRead = kNoKernel - 1;
constexpr std::size_t kMostKernels = 8;

// One family's forcing: F is its kernels' function type.
template <typename F>
struct Forcing {
  const char *variable;
  const KernelTable<F> &table;
  std::atomic<std::size_t> lastRun{kNoKernel};

  std::atomic<std::size_t> forced{kNotRead};

  // The entry the variable names, or the library's own choice; read once,
  // since a test program's environment stays as CTest set it.
  std::size_t ForcedIndex() {
    std::size_t index = forced.load(std::memory_order_relaxed);
    if (index == kNotRead) {
      index = ReadForcedIndex();
      forced.store(index, std::memory_order_relaxed);
    }
    return index;
  }

  std::size_t ReadForcedIndex() const {
    const char *name = std::getenv(variable);
    if (name == nullptr || *name == '\0') {
      return static_cast<std::size_t>(&BestKernel(table) - table.begin());
    }
    for (std::size_t i = 0; i < table.count; ++i) {
      if (std::strcmp(table[i].name, name) == 0) return i;
    }
    return kNoKernel;
  }

  const char *NameAt(std::size_t index) const {
    return index == kNoKernel ? nullptr : table[index].name;
  }
};

Forcing<AdjustPixelsFunction> hueForcing{"CORVEL_HUE_KERNEL", kAdjustPixelsKernels};
Forcing<PowerBatchFunction> powerForcing{"CORVEL_POWER_KERNEL", kPowerBatchKernels};

// One recording stand-in per table entry: the selection hands out a plain
// function pointer, which carries no state of its own.
template <typename F>
struct Recorders;
template <typename... Args>
struct Recorders<void(Args...)> {
  template <Forcing<void(Args...)> &forcing, std::size_t Index>
  static void RecordAndRun(Args... args) {
    forcing.lastRun = Index;
    forcing.table[Index].function(args...);
  }
  template <Forcing<void(Args...)> &forcing, std::size_t... Index>
  static constexpr std::array<void (*)(Args...), sizeof...(Index)> Make(
      std::index_sequence<Index...>) {
    return {RecordAndRun<forcing, Index>...};
  }
  template <Forcing<void(Args...)> &forcing>
  static constexpr auto kAll = Make<forcing>(std::make_index_sequence<kMostKernels>());
};

template <typename F, Forcing<F> &forcing>
F *SelectForced() {
  const std::size_t index = forcing.ForcedIndex();
  // Unknown names have failed the program already; run the plain path.
  return Recorders<F>::template kAll<forcing>[index == kNoKernel ? 0 : index];
}

// Why this run skips ("" where it runs): the forced kernel is one this
// processor lacks. Exits where it must fail instead.
template <typename F>
std::string SkipReason(Forcing<F> &forcing) {
  if (forcing.table.count > kMostKernels) {
    std::fprintf(stderr, "%s: the table has more kernels than the recorders\n", forcing.variable);
    std::exit(2);
  }
  const std::size_t index = forcing.ForcedIndex();
  if (index == kNoKernel) {
    // Not a skip: CTest would report the run as skipped.
    std::fprintf(stderr, "%s names no kernel of this build: %s\n", forcing.variable,
                 std::getenv(forcing.variable));
    std::exit(2);
  }
  const KernelEntry<F> &kernel = forcing.table[index];
  if (!RunsHere(kernel)) {
    // A skip only where the processor truly lacks it: the OS's own list
    // of features says so, or cannot be read.
    std::string reason;
    if (HostRunsKernel(kernel.name, &reason) == HostHas::kYes) {
      std::fprintf(stderr,
                   "%s=%s: the library finds the kernel absent, but the processor has its "
                   "features\n",
                   forcing.variable, kernel.name);
      std::exit(2);
    }
    return std::string("this processor lacks the ") + kernel.name + " kernel (" + forcing.variable +
           ")";
  }
  return "";
}

class ForcedKernelEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string reason = SkipReason(hueForcing);
    if (reason.empty()) reason = SkipReason(powerForcing);
    if (!reason.empty()) GTEST_SKIP() << reason;
  }
};

[[maybe_unused]] ::testing::Environment *const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ForcedKernelEnvironment);

}  // namespace

const char *ForcingVariable(KernelFamily family) {
  return family == KernelFamily::kHue ? hueForcing.variable : powerForcing.variable;
}

const char *ForcedKernel(KernelFamily family) {
  return family == KernelFamily::kHue ? hueForcing.NameAt(hueForcing.ForcedIndex())
                                      : powerForcing.NameAt(powerForcing.ForcedIndex());
}

const char *LastKernelRun(KernelFamily family) {
  return family == KernelFamily::kHue ? hueForcing.NameAt(hueForcing.lastRun)
                                      : powerForcing.NameAt(powerForcing.lastRun);
}

void ResetKernelRun(KernelFamily family) {
  (family == KernelFamily::kHue ? hueForcing.lastRun : powerForcing.lastRun) = kNoKernel;
}

}  // namespace corvel::testing

namespace corvel {

AdjustPixelsKernel SelectAdjustPixelsKernel() {
  return testing::SelectForced<AdjustPixelsFunction, testing::hueForcing>();
}

PowerBatchKernel SelectPowerBatchKernel() {
  return testing::SelectForced<PowerBatchFunction, testing::powerForcing>();
}

}  // namespace corvel
