// Tests of the exported HueSaturationAdjustment: every byte exactly.
#include <corvel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "colour/adjust_pixels.h"
#include "support/counting_heap.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs HueSaturationAdjustment on small images and on one that holds all 2^24 colours, and
// compares the bytes it leaves with literal values or with a second run that must agree. Adjusted
// works on its own copy of an image, so a test still has the input to compare with, and
// ReversePixels turns one byte order into the other. Tests that need the buffer itself or a null
// pointer call the function directly, and one test checks the reduced shifts from
// PrepareAdjustInputs. The heap counts live outside the tests, so they are reset just before the
// call they measure.
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Exactly 3 * width * height bytes, so that one byte too far is caught.
Bytes RandomImage(std::uint16_t width, std::uint16_t height, std::uint32_t seed) {
  std::mt19937 generator(seed);
  // The product is 32-bit unsigned, so 3 * width * height must stay below 2^32; the largest image
  // asked for here is 256 x 256, or 196608 bytes.
  Bytes bytes(3u * width * height);
  for (std::uint8_t &byte : bytes) byte = static_cast<std::uint8_t>(generator() & 0xFF);
  return bytes;
}

// Takes the image by value and adjusts that copy in place. A false result is recorded as a
// failure, but the bytes are still returned, so the caller's comparison runs as well.
Bytes Adjusted(Bytes bytes, std::int32_t bgrOrder, std::uint16_t width, std::uint16_t height,
               std::int32_t hueShift, std::int32_t saturationShift) {
  EXPECT_TRUE(
      HueSaturationAdjustment(bytes.data(), bgrOrder, width, height, hueShift, saturationShift));
  return bytes;
}

// Swaps the first and third byte of each pixel and leaves the middle one, so a second call
// restores the input. Testing i + 2 against the size, rather than subtracting from it, keeps an
// empty image out of the loop.
Bytes ReversePixels(Bytes bytes) {
  for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) std::swap(bytes[i], bytes[i + 2]);
  return bytes;
}

TEST(HueSaturationAdjustmentTest, SinglePixels) {
  struct Case {
    std::array<std::uint8_t, 3> in;
    std::int32_t bgrOrder;
    std::int32_t hueShift;
    std::int32_t saturationShift;
    std::array<std::uint8_t, 3> out;
  };
  // In and out are in buffer order: 0, 0, 255 is blue in order 0 and red in order 1, so a turn of
  // 120 gives red for one and green for the other. A shift of -1000 acts as -1000 + 3 * 360 = 80,
  // which takes red to 80 degrees, where red has fallen to 40/60 of 255, or 170. A saturation
  // shift of 100 adds 0.5, so a grey, whose hue counts as 0, turns reddish.
  const Case cases[] = {
      {{255, 0, 0}, 0, 120, 0, {0, 255, 0}},
      {{255, 0, 0}, 0, -120, 0, {0, 0, 255}},
      {{0, 0, 255}, 1, 120, 0, {0, 255, 0}},
      {{0, 0, 255}, 0, 120, 0, {255, 0, 0}},
      {{255, 0, 0}, 0, -360, 0, {255, 0, 0}},
      {{255, 0, 0}, 0, -1000, 0, {170, 255, 0}},
      {{0, 255, 0}, 0, -700, 0, {0, 255, 85}},
      {{0, 0, 255}, 0, -600, 0, {255, 0, 0}},
      {{128, 128, 128}, 0, 90, 0, {128, 128, 128}},
      {{128, 128, 128}, 0, 90, -50, {128, 128, 128}},
      {{128, 128, 128}, 0, 0, 100, {191, 64, 64}},
      {{128, 128, 128}, 0, 90, 100, {128, 191, 64}},
      {{255, 255, 255}, 0, 45, 50, {255, 255, 255}},
      {{0, 0, 0}, 0, 45, 50, {0, 0, 0}},
      {{200, 100, 50}, 0, 0, -200, {125, 125, 125}},
      {{200, 100, 50}, 0, 0, -100, {137, 120, 112}},
      {{200, 100, 50}, 0, 0, 100, {250, 83, 0}},
      {{200, 100, 50}, 0, 0, 200, {250, 83, 0}},
      {{200, 100, 50}, 0, 30, 0, {200, 175, 49}},
      {{200, 100, 50}, 0, -30, 0, {200, 49, 75}},
      {{255, 128, 0}, 0, 360, 0, {255, 127, 0}},
      {{255, 128, 0}, 0, 0, 1, {255, 127, 0}},
      {{10, 20, 30}, 0, 360, 0, {9, 20, 30}},
      {{254, 0, 0}, 0, 0, 5, {254, 0, 0}},
      {{255, 0, 255}, 0, 1, 0, {255, 0, 250}},
      {{120, 200, 40}, 0, 60, 20, {27, 212, 120}},
      {{120, 200, 40}, 1, 60, 20, {212, 120, 27}},
      {{50, 100, 200}, 0, -30, -50, {81, 154, 168}},
      // 105 needs the float factor for 1/60; dividing by 60 gives 104.
      {{92, 15, 240}, 0, -116, 0, {14, 240, 105}},
      // 67 needs the float factor for 0.0005; dividing by 2000 gives 68.
      {{68, 236, 235}, 0, 29, 0, {67, 157, 236}},
  };
  for (const Case &c : cases) {
    // Every non-zero order is blue first.
    std::vector<std::int32_t> orders = {c.bgrOrder};
    // Only the blue-first cases are repeated, with the same expected bytes; a test for order 1 or
    // for positive orders would fail on -1 or on the minimum.
    if (c.bgrOrder != 0) orders.insert(orders.end(), {5, -1, kInt32Min, kInt32Max});
    for (std::int32_t order : orders) {
      // The unary plus widens each byte to int, since a stream would print a uint8_t as a
      // character.
      SCOPED_TRACE(::testing::Message()
                   << "in " << +c.in[0] << ", " << +c.in[1] << ", " << +c.in[2] << ", order "
                   << order << ", hue " << c.hueShift << ", saturation " << c.saturationShift);
      const Bytes in(c.in.begin(), c.in.end());
      EXPECT_EQ(Adjusted(in, order, 1, 1, c.hueShift, c.saturationShift),
                Bytes(c.out.begin(), c.out.end()));
    }
  }
}

TEST(HueSaturationAdjustmentTest, BlueFirstIsRedFirstWithEachPixelReversed) {
  const Bytes redFirst = RandomImage(256, 256, 1);
  const Bytes blueFirst = ReversePixels(redFirst);
  const std::int32_t shifts[][2] = {{60, 20}, {-130, -70}, {7, 150}, {0, -3}, {360, 0}};
  for (const auto &shift : shifts) {
    SCOPED_TRACE(::testing::Message() << "hue " << shift[0] << ", saturation " << shift[1]);
    const Bytes expected = Adjusted(redFirst, 0, 256, 256, shift[0], shift[1]);
    // A function that changed nothing would pass the comparison below, so the bytes must differ
    // first. The whole turn of 360 qualifies too, because it still goes through the conversion and
    // its rounding.
    EXPECT_NE(expected, redFirst);
    EXPECT_EQ(ReversePixels(Adjusted(blueFirst, 1, 256, 256, shift[0], shift[1])), expected);
  }
}

TEST(HueSaturationAdjustmentTest, TwoByTwoImageAllocatesNothing) {
  Bytes image = {255, 0,   0,  128, 128, 128,   // row 0
                 200, 100, 50, 0,   0,   255};  // row 1
  // Reset after the vector has allocated its bytes, so that the counts cover the adjustment and
  // not the set-up.
  corvel::testing::ResetHeap();
  EXPECT_TRUE(HueSaturationAdjustment(image.data(), 0, 2, 2, 120, 0));
  EXPECT_EQ(corvel::testing::GetHeapCounts().allocations, 0u);
  EXPECT_EQ(corvel::testing::GetHeapCounts().failures, 0u);
  // Rows follow each other without padding: the second starts at byte 6. Its first pixel, 200,
  // 100, 50, has hue 20 and goes to 140, so the channels change places, and the 50 comes back as
  // 49 because channels are truncated, not rounded.
  EXPECT_EQ(image, (Bytes{0, 255, 0, 128, 128, 128, 49, 200, 100, 255, 0, 0}));
}

// Compares each of the 35 pixels with a run on that pixel by itself, so a result that depends on
// neighbours or on the position in the image shows up.
TEST(HueSaturationAdjustmentTest, EachPixelOfAnImageComesOutAsItWouldAlone) {
  const std::uint16_t width = 7;
  const std::uint16_t height = 5;
  const Bytes image = RandomImage(width, height, 2);
  const Bytes adjusted = Adjusted(image, 1, width, height, 100, 30);
  for (std::size_t i = 0; i < image.size(); i += 3) {
    SCOPED_TRACE(i / 3);
    const Bytes alone(image.begin() + i, image.begin() + i + 3);
    EXPECT_EQ(Adjusted(alone, 1, 1, 1, 100, 30),
              Bytes(adjusted.begin() + i, adjusted.begin() + i + 3));
  }
}

TEST(HueSaturationAdjustmentTest, EarlyReturnsLeaveTheBufferUntouched) {
  struct Case {
    std::uint16_t width;
    std::uint16_t height;
    std::int32_t hueShift;
    std::int32_t saturationShift;
  };
  // The first case has pixels but no shift; the others have a shift but a width or height of 0.
  // Either is enough for success without touching the 12 bytes, which would be a full 2 x 2 image.
  const Case cases[] = {{2, 2, 0, 0}, {0, 2, 120, 0}, {2, 0, 0, 50}, {0, 0, 1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << ", hue " << c.hueShift
                                      << ", saturation " << c.saturationShift);
    const Bytes sentinel(12, 0xA5);
    Bytes buffer = sentinel;
    EXPECT_TRUE(HueSaturationAdjustment(buffer.data(), 0, c.width, c.height, c.hueShift,
                                        c.saturationShift));
    EXPECT_EQ(buffer, sentinel);
    // With nothing to do a null buffer is fine too.
    EXPECT_TRUE(
        HueSaturationAdjustment(nullptr, 0, c.width, c.height, c.hueShift, c.saturationShift));
  }
}

// Each call has a non-zero size and at least one non-zero shift, so null cannot pass as nothing to
// do. The last one also takes sizes and shifts to their limits, with a byte count that does not
// fit in 32 bits.
TEST(HueSaturationAdjustmentTest, NullPixelsWithWorkToDoFail) {
  EXPECT_FALSE(HueSaturationAdjustment(nullptr, 0, 2, 2, 120, 0));
  EXPECT_FALSE(HueSaturationAdjustment(nullptr, 1, 1, 1, 0, -3));
  EXPECT_FALSE(HueSaturationAdjustment(nullptr, 0, 65535, 65535, kInt32Min, kInt32Max));
}

TEST(HueSaturationAdjustmentTest, HugeShiftsActAsTheirReducedOrClippedValues) {
  struct Case {
    std::int32_t hueShift;
    std::int32_t saturationShift;
    std::int32_t smallHueShift;
    std::int32_t smallSaturationShift;
  };
  // Whole turns are compared with 360 and not with 0, since two zero shifts return early while a
  // whole turn still rounds the bytes. A saturation shift of 200 is already the limit: even a grey
  // gets (0 - 1000 + 3000) / 2000 = 1, and -200 takes a full saturation to (2000 - 1000 - 1000) /
  // 2000 = 0.
  const Case cases[] = {
      {kInt32Min, 0, 232, 0},   // -2^31 = -5965233 * 360 + 232
      {kInt32Max, 0, 127, 0},   //  2^31 - 1 = 5965232 * 360 + 127
      {2147483520, 0, 360, 0},  // 5965232 whole turns
      {-2147483520, 0, -360, 0},
      {0, kInt32Max, 0, 200},
      {0, kInt32Min, 0, -200},
      {0, 214748365, 0, 200},  // 10 times the shift leaves the 32-bit range
      {0, -214748365, 0, -200},
      {kInt32Max, kInt32Max, 127, 200},
      {kInt32Min, kInt32Min, 232, -200},
  };
  const Bytes image = RandomImage(256, 256, 3);
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "hue " << c.hueShift << ", saturation " << c.saturationShift);
    EXPECT_EQ(Adjusted(image, 0, 256, 256, c.hueShift, c.saturationShift),
              Adjusted(image, 0, 256, 256, c.smallHueShift, c.smallSaturationShift));
  }
}

// The one place where the shifts are reduced for every kernel.
TEST(PrepareAdjustInputsTest, TurnInWholeDegreesAndTheSaturationFloat) {
  struct Case {
    std::int32_t bgrOrder;
    std::int32_t hueShift;
    std::int32_t saturationShift;
    bool blueFirst;
    std::uint32_t turn;
    float saturationTerm;
  };
  // The turn lies in 0 to 359 for negative shifts too: -1 gives 359, and -725 + 3 * 360 gives 355.
  // The saturation term is 10 * shift + 1000 without clipping, so -299 gives -1990.
  const Case cases[] = {
      {0, 0, 0, false, 0, 1000.0f},
      {1, -1, 20, true, 359, 1200.0f},
      {-1, 725, -299, true, 5, -1990.0f},
      {kInt32Min, -725, 0, true, 355, 1000.0f},
      {0, 360, 0, false, 0, 1000.0f},
      {0, -360, 0, false, 0, 1000.0f},
      // 10 * shift + 1000 rounds to the float nearest: a multiple of 2^11.
      {0, kInt32Max, kInt32Max, false, 127, 21474836480.0f},
      {0, kInt32Min, kInt32Min, false, 232, -21474836480.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "order " << c.bgrOrder << ", hue " << c.hueShift
                                      << ", saturation " << c.saturationShift);
    const corvel::AdjustInputs inputs =
        corvel::PrepareAdjustInputs(c.bgrOrder, c.hueShift, c.saturationShift);
    EXPECT_EQ(inputs.blueFirst, c.blueFirst);
    EXPECT_EQ(inputs.turn, c.turn);
    // Exact equality is meant. For the largest shift the sum is 21474837470, and the nearest float
    // lies 990 below it; a sum formed in 32 bits would have wrapped.
    EXPECT_EQ(inputs.saturationTerm, c.saturationTerm);
  }
}

TEST(HueSaturationAdjustmentTest, WholeTurnOverEveryColour) {
  // 4096 x 4096 pixels, each of the 2^24 colours once.
  const std::uint16_t side = 4096;
  Bytes image(3u * side * side);
  for (std::uint32_t colour = 0; colour < (1u << 24); ++colour) {
    // The colour number is also the pixel number, with its top byte stored first, so no colour is
    // missed or repeated.
    image[3 * colour] = static_cast<std::uint8_t>(colour >> 16);
    image[3 * colour + 1] = static_cast<std::uint8_t>(colour >> 8);
    image[3 * colour + 2] = static_cast<std::uint8_t>(colour);
  }
  // A turn of 360 leaves the hue where it was but is not an early return, so the changes counted
  // below come from converting each colour and back.
  const Bytes adjusted = Adjusted(image, 0, side, side, 360, 0);

  // Colours by the largest change of any of their channels, in levels.
  std::array<std::uint32_t, 256> counts{};
  for (std::size_t i = 0; i < image.size(); i += 3) {
    int largest = 0;
    for (std::size_t k = i; k < i + 3; ++k) {
      // The bytes are widened to int so that a difference may be negative before abs takes its
      // size.
      largest = std::max(largest, std::abs(int{adjusted[k]} - int{image[k]}));
    }
    ++counts[largest];
  }
  // Indexed by the size of the change: 3120277 colours come back exactly and 954 move by 5 levels.
  // The six counts add up to 2^24, so no colour may move further, and the loop below requires 0
  // for the remaining sizes.
  const std::array<std::uint32_t, 6> expected = {3120277, 8931252, 3386991, 1157055, 180687, 954};
  for (std::size_t change = 0; change < counts.size(); ++change) {
    SCOPED_TRACE(change);
    EXPECT_EQ(counts[change], change < expected.size() ? expected[change] : 0u);
  }
}

}  // namespace
