// Forces the power batch kernel named by CORVEL_POWER_KERNEL (see
// forced_power_kernel.h). Linked into the test programs ahead of the
// library's archive, it keeps the library's power_select.cpp out of them.
#include "numeric/forced_power_kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "support/host_cpu.h"

namespace corvel::testing {
namespace {

constexpr std::size_t kNoKernel = ~std::size_t{0};

std::size_t ForcedKernelIndex() {
  const char *name = std::getenv("CORVEL_POWER_KERNEL");
  // Unset: the library's own choice.
  if (name == nullptr || *name == '\0') {
    return static_cast<std::size_t>(&ChoosePowerBatchKernel() - kPowerBatchKernels);
  }
  for (std::size_t i = 0; i < kPowerBatchKernelCount; ++i) {
    if (std::strcmp(kPowerBatchKernels[i].name, name) == 0) return i;
  }
  return kNoKernel;
}

std::atomic<std::size_t> lastKernelRun{kNoKernel};

// One recording stand-in per table entry: the selection hands out a plain
// function pointer, which carries no state of its own.
template <std::size_t Index>
void RecordAndRun(const double *bases, std::size_t count, double exponent, double *results) {
  lastKernelRun = Index;
  kPowerBatchKernels[Index].kernel(bases, count, exponent, results);
}
constexpr PowerBatchKernel kRecorders[] = {RecordAndRun<0>, RecordAndRun<1>, RecordAndRun<2>,
                                           RecordAndRun<3>};

class ForcedPowerKernelEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_LE(kPowerBatchKernelCount, std::size(kRecorders));
    const PowerBatchKernelInfo *kernel = ForcedPowerKernel();
    if (kernel == nullptr) {
      // Not a skip: CTest would report the run as skipped.
      std::fprintf(stderr, "CORVEL_POWER_KERNEL names no kernel of this build: %s\n",
                   std::getenv("CORVEL_POWER_KERNEL"));
      std::exit(2);
    }
    if (!kernel->runsHere()) {
      // A skip only where the processor truly lacks it: the OS's own list
      // of features says so, or cannot be read.
      std::string reason;
      if (HostRunsKernel(kernel->name, &reason) == HostHas::kYes) {
        std::fprintf(
            stderr,
            "CORVEL_POWER_KERNEL=%s: the library finds the kernel absent, but the processor "
            "has its features\n",
            kernel->name);
        std::exit(2);
      }
      GTEST_SKIP() << "this processor lacks the " << kernel->name << " power kernel";
    }
  }
};

[[maybe_unused]] ::testing::Environment *const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ForcedPowerKernelEnvironment);

}  // namespace

const PowerBatchKernelInfo *ForcedPowerKernel() {
  const std::size_t index = ForcedKernelIndex();
  return index == kNoKernel ? nullptr : &kPowerBatchKernels[index];
}

const char *LastPowerKernelRun() {
  const std::size_t index = lastKernelRun;
  return index == kNoKernel ? nullptr : kPowerBatchKernels[index].name;
}

void ResetPowerKernelRun() { lastKernelRun = kNoKernel; }

}  // namespace corvel::testing

namespace corvel {

PowerBatchKernel SelectPowerBatchKernel() {
  const std::size_t index = testing::ForcedKernelIndex();
  // Unknown names have failed the program already; run the plain loop.
  return testing::kRecorders[index == testing::kNoKernel ? 0 : index];
}

}  // namespace corvel
