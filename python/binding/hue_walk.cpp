// Walks a strided image in calls of HueSaturationAdjustment.
#include "hue_walk.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "jobs/hue_job.h"

namespace corvel::python {
namespace {

// count packed pixels from p on, split into library calls by the hue job.
void AdjustRun(std::uint8_t *p, std::ptrdiff_t count, std::int32_t bgrOrder, std::int32_t hueShift,
               std::int32_t saturationShift) {
  corvel::tool::AdjustPixelRun(p, static_cast<std::size_t>(count), bgrOrder, hueShift,
                               saturationShift);
}

bool PackedPixels(const Strided &image) {
  return image.shape[2] == 3 && image.strides[1] == 3 && image.strides[2] == 1;
}

}  // namespace

void AdjustHueSaturationStrided(const Strided &src, const Strided &dst, bool sameView,
                                std::int32_t bgrOrder, std::int32_t hueShift,
                                std::int32_t saturationShift) {
  const std::ptrdiff_t height = src.shape[0], width = src.shape[1], channels = src.shape[2];
  if (height == 0 || width == 0) return;

  if (PackedPixels(dst) && (sameView || PackedPixels(src))) {
    // Adjusted where they lie, after a copy row by row when dst is another
    // array. Rows that follow each other without a gap form one run.
    for (std::ptrdiff_t y = 0; !sameView && y < height; ++y) {
      std::memcpy(dst.data + y * dst.strides[0], src.data + y * src.strides[0],
                  static_cast<std::size_t>(3 * width));
    }
    if (dst.strides[0] == 3 * width || height == 1) {
      AdjustRun(dst.data, height * width, bgrOrder, hueShift, saturationShift);
    } else {
      for (std::ptrdiff_t y = 0; y < height; ++y) {
        AdjustRun(dst.data + y * dst.strides[0], width, bgrOrder, hueShift, saturationShift);
      }
    }
    return;
  }

  // Any other layout: gather the colour bytes into a scratch buffer, adjust
  // it, scatter them back.
  constexpr std::ptrdiff_t ScratchPixels = 8192;
  std::uint8_t scratch[3 * ScratchPixels];
  const std::ptrdiff_t sp = src.strides[1], sc = src.strides[2];
  const std::ptrdiff_t dp = dst.strides[1], dc = dst.strides[2];
  const bool copyAlpha = channels == 4 && !sameView;
  for (std::ptrdiff_t y = 0; y < height; ++y) {
    const std::uint8_t *srcRow = src.data + y * src.strides[0];
    std::uint8_t *dstRow = dst.data + y * dst.strides[0];
    for (std::ptrdiff_t x0 = 0; x0 < width; x0 += ScratchPixels) {
      const std::ptrdiff_t count = std::min(ScratchPixels, width - x0);
      for (std::ptrdiff_t i = 0; i < count; ++i) {
        const std::uint8_t *s = srcRow + (x0 + i) * sp;
        scratch[3 * i] = s[0];
        scratch[3 * i + 1] = s[sc];
        scratch[3 * i + 2] = s[2 * sc];
      }
      AdjustRun(scratch, count, bgrOrder, hueShift, saturationShift);
      for (std::ptrdiff_t i = 0; i < count; ++i) {
        std::uint8_t *d = dstRow + (x0 + i) * dp;
        d[0] = scratch[3 * i];
        d[dc] = scratch[3 * i + 1];
        d[2 * dc] = scratch[3 * i + 2];
        if (copyAlpha) d[3 * dc] = srcRow[(x0 + i) * sp + 3 * sc];
      }
    }
  }
}

}  // namespace corvel::python
