// Input beyond every documented range through the exported function: curve
// points off the 0..255 scale, NaN and infinite gains, extreme settings.
// Each call succeeds, writes exactly inCount entries and keeps them within
// the output range.
#include <corvel.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "support/counting_heap.h"
#include "support/neutral_setting.h"

namespace {

using corvel::testing::LiveAllocations;
using corvel::testing::NeutralSetting;
using corvel::testing::ResetHeap;

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
// Fills the whole buffer before the call, so a changed value in the tail reveals a write past
// inCount.
constexpr std::uint16_t kSentinel = 0xA5A5;
constexpr std::size_t kTail = 16;

// The table of a call that must succeed; checks the entries beyond inCount
// are untouched, every entry is within 0..outCount - 1 and nothing is kept.
std::vector<std::uint16_t> Table(std::uint32_t inCount, std::uint32_t outCount,
                                 const EnhanceSetting &s) {
  // Done for each call, so that the LiveAllocations check below concerns this call alone.
  ResetHeap();
  std::vector<std::uint16_t> table(inCount + kTail, kSentinel);
  EXPECT_TRUE(CreateMappingTable(table.data(), inCount, outCount, &s, false, nullptr));
  for (std::size_t i = inCount; i < table.size(); ++i) EXPECT_EQ(table[i], kSentinel) << i;
  // Drops the guard entries, leaving the caller exactly inCount values.
  table.resize(inCount);
  for (std::uint32_t i = 0; i < inCount; ++i) {
    // With outCount 65536 this holds for every 16-bit value, so the check has force only for
    // smaller ranges.
    EXPECT_LT(table[i], outCount) << "entry " << i;
    // Stops at the first entry out of range, as a bad table could otherwise report up to 65536
    // failures.
    if (table[i] >= outCount) break;
  }
  EXPECT_EQ(LiveAllocations(), 0u);
  return table;
}

// Pairs of inCount and outCount, from a single level to 65536, with equal, widening and narrowing
// ranges. They are 32-bit because 65536 does not fit in 16 bits.
const std::uint32_t kCounts[][2] = {{1, 1},     {1, 65536},   {16, 16},    {256, 256},
                                    {300, 300}, {300, 1024},  {1024, 256}, {65536, 65536},
                                    {65536, 1}, {65535, 999}, {256, 65536}};

TEST(ExtremeInput, CurvePointsOffTheScaleGiveATableInRange) {
  const std::vector<CurvePoint> cases[] = {
      {{-50, 100}},
      {{300, 100}},
      {{128, -1000}},
      {{128, 100000}},
      {{kInt32Min, kInt32Max}},
      {{kInt32Max, kInt32Min}},
      {{100, 50}, {-100, 50}, {1000, 1000}},
      {{1, 255},
       {2, 0},
       {3, 255},
       {4, 0},
       {5, 255},
       {250, 0},
       {251, 255},
       {252, 0},
       {253, 255},
       {254, 0}},
      {{kInt32Min, 0}, {-1, 0}, {256, 0}, {kInt32Max, 0}, {7, kInt32Min}},
  };
  for (const auto &points : cases) {
    EnhanceSetting s = NeutralSetting();
    s.CurvePointCount = static_cast<std::int8_t>(points.size());
    // Borrowed from cases, which outlives the calls below.
    s.CurvePoints = points.data();
    for (const auto &counts : kCounts) {
      SCOPED_TRACE(::testing::Message() << points.size() << " points, X0 " << points[0].X << ", "
                                        << counts[0] << " -> " << counts[1]);
      // The returned table is not needed: the checks are made inside Table.
      Table(counts[0], counts[1], s);
    }
  }
}

TEST(ExtremeInput, NaNAndInfiniteGains) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  // The expected value is a function of the level because an infinite or huge gain gives 0 at
  // level 0 and 255 at every other level.
  struct Case {
    float gain;
    std::function<std::uint16_t(std::uint32_t i)> expected;  // 256 levels
  };
  const Case cases[] = {
      {nan, [](std::uint32_t) { return 0; }},
      {-nan, [](std::uint32_t) { return 0; }},
      // 0 times infinity is NaN, which the brightness stage sets to 0.
      {infinity, [](std::uint32_t i) { return i == 0 ? 0 : 255; }},
      {FLT_MAX, [](std::uint32_t i) { return i == 0 ? 0 : 255; }},
      {-infinity, [](std::uint32_t) { return 0; }},
      {-FLT_MAX, [](std::uint32_t) { return 0; }},
      {std::numeric_limits<float>::denorm_min(), [](std::uint32_t) { return 0; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.gain);
    EnhanceSetting s = NeutralSetting();
    s.Gain = c.gain;
    const std::vector<std::uint16_t> table = Table(256, 256, s);
    // A mismatch ends the whole test, so the gains after it are not tried.
    for (std::uint32_t i = 0; i < 256; ++i) ASSERT_EQ(table[i], c.expected(i)) << i;
    // The exact values are stated for 256 levels only; for the other count pairs just the general
    // checks of Table apply.
    for (const auto &counts : kCounts) Table(counts[0], counts[1], s);
  }
}

TEST(ExtremeInput, ExtremeSettingsGiveATableInRange) {
  // Each case changes only the fields it names, on top of neutral settings. Fourteen cases with
  // eleven count pairs make 154 calls.
  const std::function<void(EnhanceSetting &)> cases[] = {
      [](EnhanceSetting &s) { s.Brightness = kInt32Max; },
      [](EnhanceSetting &s) { s.Brightness = kInt32Min; },
      [](EnhanceSetting &s) { s.Contrast = kInt32Max; },
      [](EnhanceSetting &s) { s.Contrast = kInt32Min; },
      [](EnhanceSetting &s) { s.Contrast = -127; },
      [](EnhanceSetting &s) { s.Gamma = 127; },
      [](EnhanceSetting &s) { s.Gamma = -128; },
      [](EnhanceSetting &s) { s.Gamma = 0; },
      [](EnhanceSetting &s) {
        // Shadow equals highlight, so the input span has zero width.
        s.InputShadow = 0xFFFFFFFFu;
        s.InputHighlight = 0xFFFFFFFFu;
      },
      [](EnhanceSetting &s) {
        // Shadow lies above highlight, so the input span is reversed; the next case does the same
        // to the output span.
        s.InputShadow = 0xFFFFFFFFu;
        s.InputHighlight = 0;
      },
      [](EnhanceSetting &s) {
        s.OutputShadow = 0xFFFFFFFFu;
        s.OutputHighlight = 0;
      },
      [](EnhanceSetting &s) {
        s.OutputShadow = 0;
        s.OutputHighlight = 0xFFFFFFFFu;
      },
      // Everything at once, with a curve through points off the scale.
      [](EnhanceSetting &s) {
        // Static because the setting keeps a pointer to the points, and Table reads them after
        // this lambda has returned.
        static const CurvePoint points[] = {{kInt32Max, kInt32Min}, {-7, 300}};
        s.Brightness = kInt32Min;
        s.Contrast = kInt32Min;
        s.Gain = -std::numeric_limits<float>::infinity();
        s.Gamma = -128;
        s.InputShadow = 0xFFFFFFFFu;
        // Still below the shadow when compared as unsigned, so the input span is reversed here
        // too.
        s.InputHighlight = 0x80000000u;
        s.OutputShadow = 0xFFFFFFFFu;
        s.OutputHighlight = 0xFFFFFFFFu;
        s.CurvePointCount = 2;
        s.CurvePoints = points;
      },
      [](EnhanceSetting &s) {
        s.Brightness = kInt32Max;
        s.Contrast = kInt32Max;
        s.Gain = std::numeric_limits<float>::infinity();
        s.Gamma = 127;
        // Reversed output span within the 0..255 scale, combined with the largest brightness,
        // contrast and gamma and an infinite gain.
        s.OutputShadow = 254;
        s.OutputHighlight = 1;
      },
  };
  // Names the case in a failure message, since the lambdas carry no label of their own.
  int index = 0;
  for (const auto &adjust : cases) {
    // Rebuilt for each case, so no change carries over from the one before.
    EnhanceSetting s = NeutralSetting();
    adjust(s);
    for (const auto &counts : kCounts) {
      SCOPED_TRACE(::testing::Message()
                   << "case " << index << ", " << counts[0] << " -> " << counts[1]);
      Table(counts[0], counts[1], s);
    }
    ++index;
  }
}

}  // namespace
