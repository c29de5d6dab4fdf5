// Hue and saturation adjustment of a whole RGB buffer on several threads.
#ifndef CORVEL_TOOL_PARALLEL_ADJUST_H
#define CORVEL_TOOL_PARALLEL_ADJUST_H

#include <cstdint>

// DefaultThreadCount, which callers of AdjustInBands pass as `threads`.
#include "formats/threads.h"

namespace corvel::tool {

// Adjusts width * height pixels of 3 bytes, rows without gaps, as one call
// of HueSaturationAdjustment would, on up to `threads` threads that take
// bands of rows in turn (each pixel depends on its own bytes alone). Any
// size is accepted: parts beyond the library's 65535 rows
// or columns are adjusted by further calls. Returns false when a call does.
// It holds no memory of its own but its threads' stacks, and starts no more
// threads than there are bands (2^19 pixels, at most 65535 rows): the
// tool's band pipeline hands it about 4 MiB at a time, so a few threads
// (3 for RGB rows of 8 pixels or more) whatever `threads` says.
bool AdjustInBands(std::uint8_t *pixels, std::uint32_t width, std::uint32_t height,
                   std::int32_t bgrOrder, std::int32_t hueShift, std::int32_t saturationShift,
                   unsigned threads);

}  // namespace corvel::tool

#endif
