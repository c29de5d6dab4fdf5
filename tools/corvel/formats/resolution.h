// Pixel density carried from one format to another: PNG's pixels per
// metre, JPEG's JFIF density, TIFF's X/YResolution with ResolutionUnit.
#ifndef CORVEL_TOOL_RESOLUTION_H
#define CORVEL_TOOL_RESOLUTION_H

#include <cstdint>

namespace corvel::tool {

struct Resolution {
  // kNone: the file gives only the pixels' aspect ratio, no physical size.
  enum class Unit { kNone, kInch, kCentimetre };
  double x = 0;  // pixels per unit, both positive when known
  double y = 0;
  Unit unit = Unit::kNone;

  bool Known() const { return x > 0 && y > 0; }
};

// PNG's pHYs: pixels per metre become per inch when they are within one of
// a whole number of dots per inch (11811 is 300 dpi, 5905 is 150), else
// per centimetre; so 300 dpi survives PNG and back. unitIsMetre false:
// an aspect ratio.
Resolution ResolutionFromPixelsPerMetre(std::uint32_t x, std::uint32_t y, bool unitIsMetre);

// The pHYs values of a resolution: false when it is unknown or does not fit
// pHYs's 31 bits. *unitIsMetre false for an aspect ratio.
bool PixelsPerMetre(const Resolution &resolution, std::uint32_t *x, std::uint32_t *y,
                    bool *unitIsMetre);

// Whole-number densities for JPEG's JFIF header (16 bits each, unit 0
// aspect, 1 per inch, 2 per centimetre): false when unknown or too large.
bool JfifDensity(const Resolution &resolution, std::uint16_t *x, std::uint16_t *y, int *unit);

}  // namespace corvel::tool

#endif
