// The built-in sample image of the demo.
#ifndef CORVEL_TOOL_SAMPLE_IMAGE_H
#define CORVEL_TOOL_SAMPLE_IMAGE_H

#include "formats/image.h"

namespace corvel::tool {

// A 512x384 8-bit RGB image that shows tone and hue changes clearly: a grey
// ramp, grey steps, a band of every hue from light to dark, and three colour
// wheels (hue around, saturation outward) at three lightnesses.
Image MakeSampleImage();

}  // namespace corvel::tool

#endif
