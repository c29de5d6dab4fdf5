// Applies a lookup table to every sample of a uint8 or uint16 array.
#ifndef CORVEL_PYTHON_APPLY_TABLE_H
#define CORVEL_PYTHON_APPLY_TABLE_H

#include <cstddef>
#include <cstdint>

#include "strided.h"

namespace corvel::python {

// What to do with the last channel of the last axis.
enum class Alpha { Adjusted, Kept };

// dst[i] = table[src[i]] for every element. src and dst have the same shape;
// srcBytes and dstBytes are 1 or 2 (uint8 or uint16). Every sample must be a
// valid index of the table and every table entry must fit dst's type: the
// caller checks both. With Alpha::Kept the last channel of the last axis is
// copied instead, rescaled exactly when the depth changes (x 257 up,
// (a * 255 + 32767) / 65535 down). Runs without the interpreter.
void ApplyTable(const Strided &src, int srcBytes, const Strided &dst, int dstBytes,
                const std::uint16_t *table, std::size_t tableSize, Alpha alpha);

// The largest sample of the array (srcBytes 1 or 2); 0 for an empty array.
std::uint32_t LargestSample(const Strided &src, int srcBytes);

}  // namespace corvel::python

#endif
