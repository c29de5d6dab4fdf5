// Associated (premultiplied) alpha, which TIFF holds, turned into the
// unassociated alpha of the other formats.
#ifndef CORVEL_TOOL_ALPHA_KIND_H
#define CORVEL_TOOL_ALPHA_KIND_H

#include <cstddef>
#include <cstdint>

#include "band_pipeline.h"
#include "formats/image_stream.h"

namespace corvel::tool {

// Whether the format stores premultiplied colour as such (TIFF only).
bool FormatHoldsAssociatedAlpha(ImageFormat format);

// Premultiplied colour samples of `pixels` pixels (grey and alpha, or RGBA,
// in the layout of Image) made unassociated in place: each colour sample c
// of a pixel with alpha a becomes round(c * max / a), at most max (2^depth
// - 1); a = 0 gives 0. Alpha is kept.
void UnassociateAlpha(std::uint8_t *samples, std::size_t pixels, int channels, int depth);

// The band function, then UnassociateAlpha on its output rows of header's
// layout.
BandFunction UnassociatingBand(BandFunction band, const ImageHeader &header);

}  // namespace corvel::tool

#endif
