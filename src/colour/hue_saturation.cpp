// Exported entry of the hue and saturation adjustment: checks and calls.
#include <corvel.h>

#include <cstddef>

#include "colour/adjust_pixels.h"
#include "colour/hue_kernels.h"
#include "runtime/export.h"

CORVEL_API CORVEL_REALIGN_STACK bool HueSaturationAdjustment(uint8_t *pixels, int32_t bgrOrder,
                                                             uint16_t width, uint16_t height,
                                                             int32_t hueShift,
                                                             int32_t saturationShift) {
  // Nothing to do: the buffer is neither read nor written.
  if (hueShift == 0 && saturationShift == 0) return true;
  if (width == 0 || height == 0) return true;
  if (pixels == nullptr) return false;

  // Rows follow each other without gaps, so the image is one run of pixels,
  // visited in memory order. At most 65535^2 pixels: fits a 32-bit size_t.
  const std::size_t pixelCount = static_cast<std::size_t>(width) * height;
  const corvel::AdjustInputs inputs =
      corvel::PrepareAdjustInputs(bgrOrder, hueShift, saturationShift);
  // The plain path or a faster kernel that gives the same bytes.
  corvel::SelectAdjustPixelsKernel()(pixels, pixelCount, inputs);
  return true;
}
