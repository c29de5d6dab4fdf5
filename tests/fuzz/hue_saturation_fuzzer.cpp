// Fuzz target of HueSaturationAdjustment: small images that end where their
// heap block ends, any byte order and any shifts; every kernel that runs on
// this processor gives the bytes of the exported function.
//
// The input, read front to back (values past its end are 0):
//   flags        bit 0: null pixels; bits 1-5: offset of the image in its
//                block (0..31, so that kernels meet every alignment)
//   byte, byte   width and height, each 0..16
//   order        bgrOrder (ReadOrder)
//   shift x2     hueShift, saturationShift (ReadShift)
//   bytes        the pixels, 3 * width * height of them
#include <corvel.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "colour/adjust_pixels.h"
#include "colour/hue_kernels.h"
#include "fuzz_support.h"

namespace {

using corvel::fuzzing::ByteReader;
using corvel::fuzzing::ExactBlock;
using corvel::fuzzing::Same;

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Mostly 0 or 1, sometimes any 32 bits.
std::int32_t ReadOrder(ByteReader &in) {
  const std::uint8_t mode = in.Byte();
  if (mode % 4 < 2) return mode % 4;
  return in.I32();
}

// 0, ordinary shifts, any 32 bits, and the values around the limits of the
// integer steps (a whole number of turns, 10 * shift leaving 32 bits).
std::int32_t ReadShift(ByteReader &in) {
  switch (in.Byte() % 8) {
    case 0:
      return 0;
    case 4:
      return in.I8();
    case 5:
      return in.I32();
    case 6: {
      const std::int32_t extremes[] = {kInt32Min,  kInt32Max,   kInt32Min + 1, kInt32Max - 1,
                                       214748364,  214748365,   -214748364,    -214748365,
                                       2147483520, -2147483520, 360,           -360,
                                       200,        -200,        201,           -201};
      return extremes[in.Byte() % 16];
    }
    default:
      return static_cast<std::int16_t>(in.U16());
  }
}

void ReversePixels(std::uint8_t *bytes, std::size_t pixelCount) {
  for (std::size_t i = 0; i < pixelCount; ++i) std::swap(bytes[3 * i], bytes[3 * i + 2]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  ByteReader in(data, size);
  const std::uint8_t flags = in.Byte();
  const bool nullPixels = (flags & 1u) != 0;
  const std::size_t offset = (flags >> 1) & 31u;
  const auto width = static_cast<std::uint16_t>(in.Byte() % 17);
  const auto height = static_cast<std::uint16_t>(in.Byte() % 17);
  const std::int32_t bgrOrder = ReadOrder(in);
  const std::int32_t hueShift = ReadShift(in);
  const std::int32_t saturationShift = ReadShift(in);

  const std::size_t pixelCount = static_cast<std::size_t>(width) * height;
  const std::size_t bytes = 3 * pixelCount;
  auto *imageBlock = static_cast<std::uint8_t *>(ExactBlock(offset + bytes));
  std::uint8_t *image = imageBlock + offset;
  in.Fill(image, bytes);
  auto *original = static_cast<std::uint8_t *>(ExactBlock(bytes));
  std::memcpy(original, image, bytes);

  const bool work = (hueShift != 0 || saturationShift != 0) && pixelCount != 0;
  const bool result = HueSaturationAdjustment(nullPixels ? nullptr : image, bgrOrder, width, height,
                                              hueShift, saturationShift);
  if (result != (!nullPixels || !work)) std::abort();
  if (nullPixels || !work) {
    // Nothing to do, or nothing to do it on: the buffer is untouched.
    if (!Same(image, original, bytes)) std::abort();
  } else {
    auto *pixel = static_cast<std::uint8_t *>(ExactBlock(3));
    for (std::size_t i = 0; i < pixelCount; ++i) {
      const std::uint8_t *in3 = original + 3 * i;
      const std::uint8_t *out3 = image + 3 * i;
      // Each pixel comes out as it would alone.
      std::memcpy(pixel, in3, 3);
      if (!HueSaturationAdjustment(pixel, bgrOrder, 1, 1, hueShift, saturationShift)) {
        std::abort();
      }
      if (!Same(pixel, out3, 3)) std::abort();
      // A grey stays the same grey unless the saturation is raised.
      const bool grey = in3[0] == in3[1] && in3[1] == in3[2];
      if (grey && saturationShift <= 0 && !Same(in3, out3, 3)) std::abort();
    }
    std::free(pixel);

    // Blue first is red first with every pixel reversed, for every order.
    auto *mirrored = static_cast<std::uint8_t *>(ExactBlock(bytes));
    std::memcpy(mirrored, original, bytes);
    ReversePixels(mirrored, pixelCount);
    if (!HueSaturationAdjustment(mirrored, bgrOrder == 0 ? 1 : 0, width, height, hueShift,
                                 saturationShift)) {
      std::abort();
    }
    ReversePixels(mirrored, pixelCount);
    if (!Same(mirrored, image, bytes)) std::abort();
    std::free(mirrored);

    // Every kernel gives the bytes of the plain path, at the same alignment.
    auto *kernelBlock = static_cast<std::uint8_t *>(ExactBlock(offset + bytes));
    std::uint8_t *kernelImage = kernelBlock + offset;
    for (const auto &entry : corvel::kAdjustPixelsKernels) {
      if (!corvel::RunsHere(entry)) continue;
      std::memcpy(kernelImage, original, bytes);
      entry.function(kernelImage, pixelCount,
                     corvel::PrepareAdjustInputs(bgrOrder, hueShift, saturationShift));
      if (!Same(kernelImage, image, bytes)) std::abort();
    }
    std::free(kernelBlock);
  }

  std::free(original);
  std::free(imageBlock);
  return 0;
}
