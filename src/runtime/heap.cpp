// The shipped heap: the C allocator, with no hook and no state of its own.
// Tests link a counting, failing allocator in place of this file.
#include "runtime/heap.h"

#include <cstdlib>

namespace corvel {

void *Allocate(std::size_t bytes) noexcept { return bytes == 0 ? nullptr : std::malloc(bytes); }

void Release(void *storage) noexcept { std::free(storage); }

}  // namespace corvel
