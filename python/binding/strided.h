// A view of an array's bytes as numpy describes it: a base pointer, and a
// size and a byte stride for each axis. The binding's loops walk these.
#ifndef CORVEL_PYTHON_STRIDED_H
#define CORVEL_PYTHON_STRIDED_H

#include <cstddef>
#include <vector>

namespace corvel::python {

struct Strided {
  unsigned char *data = nullptr;
  std::vector<std::ptrdiff_t> shape;
  std::vector<std::ptrdiff_t> strides;  // in bytes, may be negative or 0
};

}  // namespace corvel::python

#endif
