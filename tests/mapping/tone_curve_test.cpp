// The custom tone curve through the exported function and the stage itself.
// (WithCurve keeps a pointer to its points: keep them alive.)
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "mapping/tone_stages.h"
#include "mapping_fixtures.h"
#include "support/counting_heap.h"

namespace corvel::testing {
namespace {

EnhanceSetting WithCurve(const std::vector<CurvePoint> &points) {
  EnhanceSetting s = NeutralSetting();
  s.CurvePointCount = static_cast<std::int8_t>(points.size());
  s.CurvePoints = points.data();
  return s;
}

struct CurveCase {
  const char *name;
  std::vector<CurvePoint> points;
  std::uint32_t count;
  std::vector<std::pair<std::uint32_t, std::uint16_t>> entries;
};

TEST(ToneCurve, Examples) {
  std::vector<std::pair<std::uint32_t, std::uint16_t>> overshoot{{10, 42}, {74, 254}};
  for (std::uint32_t i = 75; i <= 254; ++i) overshoot.emplace_back(i, 255);
  std::vector<std::pair<std::uint32_t, std::uint16_t>> dip{{0, 0}, {198, 3}, {250, 228}};
  for (std::uint32_t i = 1; i <= 197; ++i) dip.emplace_back(i, 0);
  // Above 256 levels a curve value beyond 255 would scale past inMax; bounded
  // at 255 it gives 255 * 4 and 255 * 256.
  std::vector<std::pair<std::uint32_t, std::uint16_t>> overshoot1024{{40, 168}, {299, 1016}};
  for (std::uint32_t i = 300; i <= 1019; ++i) overshoot1024.emplace_back(i, 1020);
  std::vector<std::pair<std::uint32_t, std::uint16_t>> overshoot65536{{19199, 65024}};
  for (std::uint32_t i = 19200; i <= 65279; i += 17) overshoot65536.emplace_back(i, 65280);
  const CurveCase cases[] = {
      {"(128, 64) on 256",
       {{128, 64}},
       256,
       {{0, 0}, {1, 0}, {50, 9}, {100, 38}, {160, 100}, {200, 156}}},
      {"(128, 64) on 16", {{128, 64}}, 16, {{0, 0}, {3, 0}, {10, 6}, {15, 14}}},
      {"(128, 64) on 1024",
       {{128, 64}},
       1024,
       {{400, 152}, {401, 152}, {402, 152}, {403, 152}, {404, 156}, {801, 624}}},
      {"(32, 128) overshoots", {{32, 128}}, 256, overshoot},
      {"(200, 10) dips below zero", {{200, 10}}, 256, dip},
      {"(32, 128) overshoots on 1024", {{32, 128}}, 1024, overshoot1024},
      {"(32, 128) overshoots on 65536", {{32, 128}}, 65536, overshoot65536},
      // These curves meet every control point, the end (255, 255) included,
      // only through the fixed row order of the elimination. Values from the
      // elimination worked through apart from the library, in double
      // precision (the powers of these X are exact).
      {"(96, 150) meets its point",
       {{96, 150}},
       256,
       {{10, 18}, {64, 107}, {95, 148}, {96, 150}, {128, 185}, {254, 254}, {255, 255}}},
      {"three points meet their points",
       {{88, 166}, {120, 207}, {200, 246}},
       256,
       {{1, 1},
        {16, 31},
        {64, 125},
        {88, 166},
        {120, 207},
        {160, 236},
        {200, 246},
        {240, 250},
        {255, 255}}},
      {"one level", {{128, 64}}, 1, {{0, 0}}},
  };
  for (const CurveCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint16_t> table = MakeTable(c.count, c.count, WithCurve(c.points));
    for (const auto &[entry, expected] : c.entries) EXPECT_EQ(table[entry], expected) << entry;
  }
}

TEST(ToneCurve, TableOf1024LevelsHoldsMultiplesOf4) {
  const std::vector<CurvePoint> points{{128, 64}};
  for (std::uint16_t entry : MakeTable(1024, 1024, WithCurve(points))) {
    ASSERT_EQ(entry % 4, 0);
  }
}

TEST(ToneCurve, SingularPointsStillGiveATableInRange) {
  const std::vector<CurvePoint> singular[] = {
      {{128, 64}, {128, 64}}, {{0, 50}}, {{255, 10}}, {{50, 10}, {50, 200}, {100, 100}}};
  for (const auto &points : singular) {
    for (std::uint32_t count : {256u, 1024u, 300u}) {
      for (std::uint16_t entry : MakeTable(count, count, WithCurve(points))) {
        ASSERT_LT(entry, count);
      }
    }
  }
}

// Level L of a power-of-two table reads the curve at L * 256 / count; the
// 256-level table is the curve itself, so the others follow from it by the
// shifts between the scales.
TEST(ToneCurve, EqualsTheShiftRuleForEveryPowerOfTwo) {
  const std::vector<CurvePoint> points{{40, 90}, {128, 100}, {230, 200}};
  const EnhanceSetting s = WithCurve(points);
  const std::vector<std::uint16_t> curve = MakeTable(256, 256, s);
  for (std::uint32_t bits = 0; bits <= 16; ++bits) {
    const std::uint32_t count = 1u << bits;
    SCOPED_TRACE(count);
    const std::vector<std::uint16_t> table = MakeTable(count, count, s);
    for (std::uint32_t level = 0; level < count; ++level) {
      const std::uint32_t expected =
          bits <= 8 ? curve[level << (8 - bits)] >> (8 - bits)
                    : static_cast<std::uint32_t>(curve[level >> (bits - 8)]) << (bits - 8);
      ASSERT_EQ(table[level], expected) << level;
    }
  }
}

TEST(ToneCurve, OtherCountsStayWithinTheirRange) {
  const std::vector<CurvePoint> points{{32, 128}, {200, 240}};
  const EnhanceSetting s = WithCurve(points);
  for (std::uint32_t count : {3u, 300u, 1000u, 65535u}) {
    const LevelScales scales = DeriveLevelScales(count, count);
    std::vector<float> work(count);
    for (std::uint32_t i = 0; i < count; ++i) work[i] = static_cast<float>(i);
    ASSERT_TRUE(ApplyCustomToneCurve(
        work.data(), 2, reinterpret_cast<const unsigned char *>(s.CurvePoints), scales));
    for (float entry : work) {
      ASSERT_GE(entry, 0.0f);
      ASSERT_LE(entry, static_cast<float>(count - 1));
      ASSERT_EQ(entry, static_cast<float>(static_cast<std::uint32_t>(entry)));
    }
    for (std::uint16_t entry : MakeTable(count, count, s)) ASSERT_LT(entry, count);
  }
}

TEST(ToneCurve, ReadsEntriesAsWholeLevels) {
  const std::vector<CurvePoint> points{{128, 64}};
  const EnhanceSetting s = WithCurve(points);
  const LevelScales scales = DeriveLevelScales(256, 256);
  float work[256];
  for (int i = 0; i < 256; ++i) work[i] = static_cast<float>(i);
  work[100] = 100.9f;
  ASSERT_TRUE(ApplyCustomToneCurve(work, 1, reinterpret_cast<const unsigned char *>(s.CurvePoints),
                                   scales));
  EXPECT_EQ(work[100], 38.0f);
}

TEST(ToneCurve, NoPointsNoCurveAndNoScratch) {
  ResetHeap();
  const std::vector<std::uint16_t> table = MakeTable(256, 256, NeutralSetting());
  for (std::uint32_t i = 0; i < 256; ++i) ASSERT_EQ(table[i], i);
  EXPECT_EQ(GetHeapCounts().allocations, 3u);  // work, levels and output range tables
}

}  // namespace
}  // namespace corvel::testing
