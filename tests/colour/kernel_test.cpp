// Tests of the hue and saturation kernels through the exported function: the
// kernel this run forces (see support/forced_kernel.h) must be the one that runs and
// must give the plain path's bytes, for every colour and at every alignment.
#include <corvel.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "colour/adjust_pixels.h"
#include "support/forced_kernel.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Compares the kernel forced for this run with the plain path, byte for byte. The comparing tests
// copy an image, adjust one copy through AdjustPlain and the other through the exported
// HueSaturationAdjustment, and expect equal buffers. The name of the last kernel run is state
// shared between tests: it shows which kernel did the work, and it must be reset before a call
// when the test asks whether any kernel ran.
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// This check sits in an #if of its own because a preprocessor without __has_feature cannot parse
// the call, even after a defined() that is false on the same line.
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

// The definition, called directly: the selection is not involved.
void AdjustPlain(std::uint8_t *bytes, std::size_t pixelCount, std::int32_t bgrOrder,
                 std::int32_t hueShift, std::int32_t saturationShift) {
  // AdjustPixels takes a pixel count and reduced inputs, not rows and raw shifts, so the shifts go
  // through PrepareAdjustInputs first. The bytes are changed in place.
  corvel::AdjustPixels(bytes, pixelCount,
                       corvel::PrepareAdjustInputs(bgrOrder, hueShift, saturationShift));
}

using corvel::testing::KernelFamily;

// A null name counts as not plain, and is tested first because strcmp must not be given null.
bool ForcedIsPlain() {
  const char *kernel = corvel::testing::ForcedKernel(KernelFamily::kHue);
  return kernel != nullptr && std::strcmp(kernel, "plain") == 0;
}

TEST(KernelSelectionTest, TheForcedKernelIsTheOneThatRuns) {
  const char *forced = corvel::testing::ForcedKernel(KernelFamily::kHue);
  ASSERT_NE(forced, nullptr);
  // An empty variable counts as unset. When it names a kernel, the forced one must be that kernel,
  // or the run would report on a different one than was asked for.
  if (const char *named = std::getenv("CORVEL_HUE_KERNEL"); named != nullptr && *named != '\0') {
    EXPECT_STREQ(forced, named);
  }
  Bytes image(3 * 100, 77);
  image[0] = 200;
  // Clears the name left by an earlier call, so that the name read below can only come from this
  // adjustment.
  corvel::testing::ResetKernelRun(KernelFamily::kHue);
  EXPECT_TRUE(HueSaturationAdjustment(image.data(), 0, 10, 10, 30, 0));
  ASSERT_NE(corvel::testing::LastKernelRun(KernelFamily::kHue), nullptr);
  EXPECT_STREQ(corvel::testing::LastKernelRun(KernelFamily::kHue), forced);

  // Nothing to do: no kernel runs at all.
  corvel::testing::ResetKernelRun(KernelFamily::kHue);
  EXPECT_TRUE(HueSaturationAdjustment(image.data(), 0, 10, 10, 0, 0));
  EXPECT_TRUE(HueSaturationAdjustment(image.data(), 0, 0, 10, 30, 0));
  EXPECT_EQ(corvel::testing::LastKernelRun(KernelFamily::kHue), nullptr);
}

// One parameter set of EveryColourTest. PrintTo stays in the same namespace as this type, since
// that is where GoogleTest's printer finds it by argument-dependent lookup.
struct Shifts {
  const char *name;
  std::int32_t hueShift;
  std::int32_t saturationShift;
  std::int32_t bgrOrder;
};

// Each pair over all 2^24 colours; the byte order alternates.
const Shifts kShiftPairs[] = {
    {"HueOnly", 120, 0, 0},
    {"SaturationOnly", 0, 50, 1},
    {"Both", -75, 30, 0},
    {"BothNegative", -200, -60, 1},
    {"WholeTurn", 360, 0, 0},
    {"WholeTurnsBack", -1080, 0, 1},
    {"SmallestSteps", 1, 1, 0},
    {"AlmostATurnLessSaturation", 359, -1, 1},
    {"SaturationClippedToOne", 45, 200, 1},
    {"SaturationBeyondOne", 17, 1000, 0},
    {"SaturationClippedToZero", 90, -200, 0},
    {"SaturationBeyondZero", -30, -150000, 1},
    {"HugeShifts", kInt32Min, kInt32Max, 0},
    {"HugeShiftsReversed", kInt32Max, kInt32Min, 1},
};

// Names the pair in test names (CTest shows the printed value).
void PrintTo(const Shifts &shifts, std::ostream *out) { *out << shifts.name; }

class EveryColourTest : public ::testing::TestWithParam<Shifts> {
 protected:
  // 4096 x 4096 pixels, each of the 2^24 colours once.
  static Bytes EveryColour() {
    // 3 * 2^24 is 50331648 bytes, which fits in 32 bits, as does the index 3 * colour + 2 below.
    Bytes image(3u << 24);
    for (std::uint32_t colour = 0; colour < (1u << 24); ++colour) {
      // The pixel number is the colour number with its top byte first, so a pixel named in a
      // failure gives its input back: pixel 66051 is 0x010203 and held 1, 2, 3.
      image[3 * colour] = static_cast<std::uint8_t>(colour >> 16);
      image[3 * colour + 1] = static_cast<std::uint8_t>(colour >> 8);
      image[3 * colour + 2] = static_cast<std::uint8_t>(colour);
    }
    return image;
  }
};

TEST_P(EveryColourTest, ForcedKernelGivesThePlainBytes) {
  if (ForcedIsPlain()) GTEST_SKIP() << "the plain kernel is the definition itself";
  if (kUnderThreadSanitizer) {
    GTEST_SKIP() << "one thread: nothing for ThreadSanitizer to find, at 20 times the cost";
  }
  const Shifts &s = GetParam();
  Bytes expected = EveryColour();
  Bytes actual = expected;
  AdjustPlain(expected.data(), 1u << 24, s.bgrOrder, s.hueShift, s.saturationShift);
  // Width and height are 16-bit, so the 2^24 pixels cannot be passed as one row and go in as 4096
  // x 4096; the plain path takes them as a single count.
  ASSERT_TRUE(HueSaturationAdjustment(actual.data(), s.bgrOrder, 4096, 4096, s.hueShift,
                                      s.saturationShift));
  // If the plain kernel had run instead, the bytes would match and prove nothing, so the name is
  // checked before the comparison.
  ASSERT_STREQ(corvel::testing::LastKernelRun(KernelFamily::kHue),
               corvel::testing::ForcedKernel(KernelFamily::kHue));
  // Name the first few colours that differ, then fail on the count.
  std::size_t differing = 0;
  for (std::size_t i = 0; i < expected.size(); i += 3) {
    if (std::memcmp(&expected[i], &actual[i], 3) == 0) continue;
    // Counts every differing pixel but describes only five, as a broken kernel could otherwise
    // print millions of messages.
    if (++differing <= 5) {
      ADD_FAILURE() << "pixel " << i / 3 << ": plain " << +expected[i] << ", " << +expected[i + 1]
                    << ", " << +expected[i + 2] << "; kernel " << +actual[i] << ", "
                    << +actual[i + 1] << ", " << +actual[i + 2];
    }
  }
  EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(ShiftPairs, EveryColourTest, ::testing::ValuesIn(kShiftPairs));

// Offsets 0 to 7 move the first pixel off the allocation's alignment, and counts 1 to 72 leave
// each possible remainder for a kernel that takes its pixels in blocks of up to 72.
TEST(KernelEdgesTest, UnalignedStartsAndEveryTail) {
  std::mt19937 generator(7);
  const std::int32_t shifts[][2] = {{60, 20}, {-130, -70}, {0, 200}};
  for (std::int32_t bgrOrder : {0, 1}) {
    for (std::size_t offset = 0; offset < 8; ++offset) {
      for (std::size_t count = 1; count <= 72; ++count) {
        for (const auto &shift : shifts) {
          SCOPED_TRACE(::testing::Message()
                       << "order " << bgrOrder << ", offset " << offset << ", " << count
                       << " pixels, hue " << shift[0] << ", saturation " << shift[1]);
          // The pixels end where the allocation ends, so that the sanitizer
          // catches a byte too far; the bytes before them must stay.
          Bytes buffer(offset + 3 * count);
          for (std::uint8_t &byte : buffer) byte = static_cast<std::uint8_t>(generator());
          // Copies the bytes before the offset too, so the comparison of whole buffers also
          // catches a write in front of the first pixel.
          Bytes expected = buffer;
          AdjustPlain(expected.data() + offset, count, bgrOrder, shift[0], shift[1]);
          ASSERT_TRUE(HueSaturationAdjustment(buffer.data() + offset, bgrOrder,
                                              static_cast<std::uint16_t>(count), 1, shift[0],
                                              shift[1]));
          // Stops at the first mismatch; there are 2 * 8 * 72 * 3 = 3456 combinations, and the
          // trace names the one that failed.
          ASSERT_EQ(buffer, expected);
        }
      }
    }
  }
}

// A row of 13 pixels is 39 bytes, so a kernel that padded rows to a multiple of 4 would be off by
// one byte from the second row on. The plain path sees no rows at all, just 13 * 29 = 377 pixels.
TEST(KernelEdgesTest, RowsOfOddWidthAreOneRunOfPixels) {
  std::mt19937 generator(11);
  const std::uint16_t width = 13;
  const std::uint16_t height = 29;
  Bytes image(3u * width * height);
  for (std::uint8_t &byte : image) byte = static_cast<std::uint8_t>(generator());
  for (std::int32_t bgrOrder : {0, 1}) {
    SCOPED_TRACE(bgrOrder);
    Bytes expected = image;
    AdjustPlain(expected.data(), std::size_t{width} * height, bgrOrder, -45, 70);
    Bytes actual = image;
    ASSERT_TRUE(HueSaturationAdjustment(actual.data(), bgrOrder, width, height, -45, 70));
    EXPECT_EQ(actual, expected);
  }
}

}  // namespace
