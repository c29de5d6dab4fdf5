// Runs HueSaturationAdjustment over a uint8 image of any strides.
#ifndef CORVEL_PYTHON_HUE_WALK_H
#define CORVEL_PYTHON_HUE_WALK_H

#include <cstdint>

#include "strided.h"

namespace corvel::python {

// src and dst are (height, width, channels) uint8 views of the same shape,
// channels 3 or 4; dst may be src itself (sameView). The first three channels
// of dst receive those of src adjusted; with 4 channels the fourth is copied
// to dst, or left alone when dst is src. Packed pixels (3 bytes each, the
// channels adjacent) are adjusted where they lie; any other layout goes
// through a small scratch buffer. Runs without the interpreter.
void AdjustHueSaturationStrided(const Strided &src, const Strided &dst, bool sameView,
                                std::int32_t bgrOrder, std::int32_t hueShift,
                                std::int32_t saturationShift);

}  // namespace corvel::python

#endif
