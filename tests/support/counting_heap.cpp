// The counting, failing heap of the tests (see counting_heap.h).
#include "support/counting_heap.h"

#include <atomic>
#include <cstdlib>

#include "runtime/heap.h"

namespace corvel::testing {
namespace {

// The counters are atomic since Allocate and Release may be called from several threads at once.
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> releases{0};
std::atomic<std::size_t> failures{0};
std::atomic<long> attempts{0};
std::atomic<long> failingAttempt{-1};

}  // namespace

void ResetHeap() {
  allocations = 0;
  releases = 0;
  failures = 0;
  attempts = 0;
  failingAttempt = -1;
}

void FailAllocationNumber(long number) {
  attempts = 0;
  failingAttempt = number;
}

HeapCounts GetHeapCounts() { return {allocations.load(), releases.load(), failures.load()}; }

// The subtraction is unsigned: storage held across a ResetHeap and released later would make it
// wrap.
std::size_t LiveAllocations() { return allocations.load() - releases.load(); }

}  // namespace corvel::testing

namespace corvel {

void *Allocate(std::size_t bytes) noexcept {
  using namespace corvel::testing;
  const long attempt = attempts.fetch_add(1);
  // A zero-byte request uses up an attempt number too. After FailAllocationNumber(2) the calls
  // numbered 0 and 1 go through and the third gets null; -1 matches no attempt.
  if (bytes == 0 || attempt == failingAttempt.load()) {
    ++failures;
    return nullptr;
  }
  void *storage = std::malloc(bytes);
  if (storage != nullptr) ++allocations;
  return storage;
}

void Release(void *storage) noexcept {
  if (storage != nullptr) ++corvel::testing::releases;
  std::free(storage);
}

}  // namespace corvel
