// Scratch memory of the library: the one place every allocation goes through.
#ifndef CORVEL_RUNTIME_HEAP_H
#define CORVEL_RUNTIME_HEAP_H

#include <cstddef>

namespace corvel {

// Returns storage for `bytes` bytes, suitably aligned for any scalar type, or
// null when it cannot be had (also for 0 bytes). Never throws.
void *Allocate(std::size_t bytes) noexcept;

// Releases storage from Allocate; null is ignored.
void Release(void *storage) noexcept;

// Typed form of Allocate for `count` elements; null on overflow or failure.
template <typename T>
T *AllocateArray(std::size_t count) noexcept {
  if (count == 0 || count > static_cast<std::size_t>(-1) / sizeof(T)) return nullptr;
  return static_cast<T *>(Allocate(count * sizeof(T)));
}

}  // namespace corvel

#endif
