// A heap for tests, linked in place of the library's own: it counts every
// allocation and release and can be told to fail one allocation.
#ifndef CORVEL_TESTS_COUNTING_HEAP_H
#define CORVEL_TESTS_COUNTING_HEAP_H

#include <cstddef>

namespace corvel::testing {

struct HeapCounts {
  std::size_t allocations;  // successful allocations since the last reset
  std::size_t releases;     // releases of non-null storage since the last reset
  std::size_t failures;     // allocations refused since the last reset
};

// Clears the counts and the planned failure.
void ResetHeap();

// Makes the allocation with this number (0 is the next one) fail; every
// other allocation succeeds. A negative number fails none.
void FailAllocationNumber(long number);

HeapCounts GetHeapCounts();

// Allocations still held: allocations minus releases.
std::size_t LiveAllocations();

}  // namespace corvel::testing

#endif
