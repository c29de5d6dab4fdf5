// A scratch table of the mapping pipeline that releases itself, so that every
// way out of a stage releases what the stage took.
#ifndef CORVEL_MAPPING_SCRATCH_TABLE_H
#define CORVEL_MAPPING_SCRATCH_TABLE_H

#include <cstddef>

#include "runtime/heap.h"

namespace corvel {

template <typename T>
class ScratchTable {
 public:
  // `count` entries from the library's heap; empty when they cannot be had.
  explicit ScratchTable(std::size_t count) noexcept : Entries(AllocateArray<T>(count)) {}
  ~ScratchTable() { Release(Entries); }
  ScratchTable(const ScratchTable &) = delete;
  ScratchTable &operator=(const ScratchTable &) = delete;

  explicit operator bool() const { return Entries != nullptr; }
  T *Get() const { return Entries; }
  T &operator[](std::size_t index) const { return Entries[index]; }

 private:
  T *Entries;
};

}  // namespace corvel

#endif
