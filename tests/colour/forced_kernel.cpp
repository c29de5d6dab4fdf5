// Forces the hue and saturation kernel named by CORVEL_KERNEL (see
// forced_kernel.h). Linked into every test program ahead of the library's
// archive, it keeps the library's kernel_select.cpp out of the program.
#include "colour/forced_kernel.h"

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
  const char *name = std::getenv("CORVEL_KERNEL");
  // Unset: the library's own choice.
  if (name == nullptr || *name == '\0') {
    return static_cast<std::size_t>(&ChooseAdjustPixelsKernel() - kAdjustPixelsKernels);
  }
  for (std::size_t i = 0; i < kAdjustPixelsKernelCount; ++i) {
    if (std::strcmp(kAdjustPixelsKernels[i].name, name) == 0) return i;
  }
  return kNoKernel;
}

std::atomic<std::size_t> lastKernelRun{kNoKernel};

// One recording stand-in per table entry: the selection hands out a plain
// function pointer, which carries no state of its own.
template <std::size_t Index>
void RecordAndRun(std::uint8_t *bytes, std::size_t pixelCount, const AdjustInputs &inputs) {
  lastKernelRun = Index;
  kAdjustPixelsKernels[Index].kernel(bytes, pixelCount, inputs);
}
constexpr AdjustPixelsKernel kRecorders[] = {RecordAndRun<0>, RecordAndRun<1>, RecordAndRun<2>,
                                             RecordAndRun<3>};

class ForcedKernelEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_LE(kAdjustPixelsKernelCount, std::size(kRecorders));
    const AdjustPixelsKernelInfo *kernel = ForcedKernel();
    if (kernel == nullptr) {
      // Not a skip: CTest would report the run as skipped.
      std::fprintf(stderr, "CORVEL_KERNEL names no kernel of this build: %s\n",
                   std::getenv("CORVEL_KERNEL"));
      std::exit(2);
    }
    if (!kernel->runsHere()) {
      // A skip only where the processor truly lacks it: the OS's own list
      // of features says so, or cannot be read.
      std::string reason;
      if (HostRunsKernel(kernel->name, &reason) == HostHas::kYes) {
        std::fprintf(stderr,
                     "CORVEL_KERNEL=%s: the library finds the kernel absent, but the processor "
                     "has its features\n",
                     kernel->name);
        std::exit(2);
      }
      GTEST_SKIP() << "this processor lacks the " << kernel->name << " kernel";
    }
  }
};

[[maybe_unused]] ::testing::Environment *const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ForcedKernelEnvironment);

}  // namespace

const AdjustPixelsKernelInfo *ForcedKernel() {
  const std::size_t index = ForcedKernelIndex();
  return index == kNoKernel ? nullptr : &kAdjustPixelsKernels[index];
}

const char *LastKernelRun() {
  const std::size_t index = lastKernelRun;
  return index == kNoKernel ? nullptr : kAdjustPixelsKernels[index].name;
}

void ResetKernelRun() { lastKernelRun = kNoKernel; }

}  // namespace corvel::testing

namespace corvel {

AdjustPixelsKernel SelectAdjustPixelsKernel() {
  const std::size_t index = testing::ForcedKernelIndex();
  // Unknown names have failed the program already; run the plain path.
  return testing::kRecorders[index == testing::kNoKernel ? 0 : index];
}

}  // namespace corvel
