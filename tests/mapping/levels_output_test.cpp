// Input points, gamma, dark-end table, output points and the composition,
// on an identity work table, before the final truncation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "mapping_fixtures.h"
#include "numeric/power.h"

namespace corvel::testing {
namespace {

// Each case turns a setting into a levels table and an output range table, composes them over an
// identity work table through ComposeIdentity and compares entries exactly as floats. Levels are
// cut to whole numbers, while the output range keeps its fractions, so 16.859375 is a proper
// result. Other tests vary the number of levels, check the power function that the gamma curve
// relies on, and find which entries the dark table replaces.
struct ComposeCase {
  const char *name;
  std::function<void(EnhanceSetting &)> adjust;
  std::vector<std::pair<std::uint32_t, float>> results;  // entry, exact result
};

EnhanceSetting With(const std::function<void(EnhanceSetting &)> &adjust) {
  EnhanceSetting s = NeutralSetting();
  adjust(s);
  return s;
}

// Both ends are included, and last must stay below the largest 32-bit value or the loop would not
// end.
std::vector<std::pair<std::uint32_t, float>> Range(std::uint32_t first, std::uint32_t last,
                                                   float value) {
  std::vector<std::pair<std::uint32_t, float>> entries;
  for (std::uint32_t i = first; i <= last; ++i) entries.emplace_back(i, value);
  return entries;
}

// Keeps the parts in order and drops no duplicates, so an entry named in two parts is checked
// against both values.
std::vector<std::pair<std::uint32_t, float>> Join(
    std::initializer_list<std::vector<std::pair<std::uint32_t, float>>> parts) {
  std::vector<std::pair<std::uint32_t, float>> all;
  for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Gamma is in tenths and the exponent is its reciprocal: 5 means 0.5, so 64 becomes 255 * (64 /
// 255)^2 = 16.06, cut to 16. Gamma 0 gives an infinite exponent, which sends everything below the
// top to 0. With -10 the quotient is inverted, so level 1 reaches 65025 and the result is held at
// 255.
TEST(LevelsAndOutputRange, On256Levels) {
  const ComposeCase cases[] = {
      {"gamma 22",
       [](EnhanceSetting &s) { s.Gamma = 22; },
       {{0, 0},
        {1, 20},
        {2, 28},
        {8, 52},
        {16, 72},
        {32, 99},
        {64, 136},
        {128, 186},
        {192, 224},
        {254, 254},
        {255, 255}}},
      {"gamma 5",
       [](EnhanceSetting &s) { s.Gamma = 5; },
       {{1, 0}, {16, 1}, {64, 16}, {128, 64}, {254, 253}}},
      {"gamma 0", [](EnhanceSetting &s) { s.Gamma = 0; },
       Join({Range(0, 254, 0), Range(255, 255, 255)})},
      {"gamma -10", [](EnhanceSetting &s) { s.Gamma = -10; },
       Join({Range(0, 0, 0), Range(1, 255, 255)})},
      {"input 16:235",
       [](EnhanceSetting &s) {
         // The 235 - 16 = 219 levels are stretched to 255: entry 100 gives 84 * 255 / 219 = 97.8,
         // cut to 97.
         s.InputShadow = 16;
         s.InputHighlight = 235;
       },
       Join({Range(0, 16, 0), {{17, 1}, {18, 2}, {100, 97}, {234, 253}}, Range(235, 255, 255)})},
      {"input 200:100",
       [](EnhanceSetting &s) {
         // The highlight decides first: from 100 up the result is 255, even for entries below the
         // shadow. For the same reason a highlight of 0 turns entry 0 into 255.
         s.InputShadow = 200;
         s.InputHighlight = 100;
       },
       Join({Range(0, 99, 0), Range(100, 255, 255)})},
      {"input 50:50",
       [](EnhanceSetting &s) {
         s.InputShadow = 50;
         s.InputHighlight = 50;
       },
       Join({Range(0, 49, 0), Range(50, 255, 255)})},
      {"input highlight 0", [](EnhanceSetting &s) { s.InputHighlight = 0; }, Range(0, 255, 255)},
      {"input points beyond the scale",
       [](EnhanceSetting &s) {
         s.InputShadow = 0xFFFFFFFFu;
         s.InputHighlight = 0xFFFFFFFFu;
       },
       Join({Range(0, 254, 0), Range(255, 255, 255)})},
      {"output 16:235",
       [](EnhanceSetting &s) {
         // The span counts both ends, 235 - 16 + 1 = 220, spread over 256 levels: entry 1 is 16 +
         // 220 / 256 = 16.859375.
         s.OutputShadow = 16;
         s.OutputHighlight = 235;
       },
       {{0, 16.0f},
        {1, 16.859375f},
        {2, 17.71875f},
        {100, 101.9375f},
        {254, 234.28125f},
        {255, 235.140625f}}},
      {"output 0:0",
       [](EnhanceSetting &s) { s.OutputHighlight = 0; },
       {{0, 0.0f}, {127, 0.9921875f}, {128, 1.0f}, {255, 1.9921875f}}},
      {"output 200:100",
       [](EnhanceSetting &s) {
         // A highlight not above the shadow is lifted to one above it, here 201, so the span is 2
         // and entry 128 is 200 + 2 * 128 / 256 = 201. At shadow 255 there is no room to lift it
         // and the span is 1.
         s.OutputShadow = 200;
         s.OutputHighlight = 100;
       },
       {{0, 200.0f}, {128, 201.0f}, {255, 201.9921875f}}},
      {"output 255:255",
       [](EnhanceSetting &s) { s.OutputShadow = 255; },
       {{0, 255.0f}, {255, 255.99609375f}}},
      {"output shadow 300",
       [](EnhanceSetting &s) { s.OutputShadow = 300; },
       {{0, 254.0f}, {128, 255.0f}, {255, 255.9921875f}}},
  };
  for (const ComposeCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> result = ComposeIdentity(256, 256, With(c.adjust));
    for (const auto &[entry, expected] : c.results) {
      EXPECT_EQ(result[entry], expected) << "entry " << entry;
    }
  }
}

TEST(LevelsAndOutputRange, NeutralOnEqualPowerOfTwoCounts) {
  for (std::uint32_t count = 2; count <= 65536; count *= 2) {
    const std::vector<float> result = ComposeIdentity(count, count, NeutralSetting());
    for (std::uint32_t i = 0; i < count; ++i) ASSERT_EQ(result[i], static_cast<float>(i)) << count;
  }
}

// Levels are truncated, not rounded, so a scaled value that float arithmetic leaves a hair under
// 63 becomes 62. The power-of-two counts above must show no such loss.
TEST(LevelsAndOutputRange, NeutralOn1000LevelsTruncatesBelowSomeEntries) {
  const std::vector<float> result = ComposeIdentity(1000, 1000, NeutralSetting());
  for (std::uint32_t i : {63u, 126u, 252u, 504u, 509u}) {
    EXPECT_EQ(result[i], static_cast<float>(i - 1)) << i;
  }
  EXPECT_EQ(result[62], 62.0f);
  EXPECT_EQ(result[999], 999.0f);
}

TEST(LevelsAndOutputRange, ReductionAndUnchangedExpansionLevels) {
  // The shift is log2(inCount / 256): 1024 / 256 = 4 gives 2, so entries 4 to 7 share output level
  // 1.
  const std::pair<std::uint32_t, std::uint32_t> reductions[] = {{1024, 2}, {4096, 4}, {65536, 8}};
  for (const auto &[inCount, shift] : reductions) {
    const std::vector<float> result = ComposeIdentity(inCount, 256, NeutralSetting());
    for (std::uint32_t i = 0; i < inCount; ++i) {
      ASSERT_EQ(result[i], static_cast<float>(i >> shift)) << inCount << " entry " << i;
    }
  }
  // On a wider output scale the composed entries stay input levels; the expansion to 4 * i + 2
  // comes after this stage.
  const std::vector<float> widened = ComposeIdentity(256, 1024, NeutralSetting());
  for (std::uint32_t i = 0; i < 256; ++i) ASSERT_EQ(widened[i], static_cast<float>(i));
}

// Entries worked out from the stage's rules apart from the library, with a
// 60-digit power rounded to double. The gamma is scaled by the float 0.1f
// (gamma 1.8 is the float above 1.8, not the one below), and above 65535 a
// level wraps modulo 65536, or gives 0 from 2^63 on.
TEST(LevelsAndOutputRange, GammaOn65536Levels) {
  // Gamma -10 gives the exponent -1, so entry 3 is 65535 * 21845 = 1431612075, which leaves 43691
  // modulo 65536. Entry 65534 comes out just over 65536 and wraps to 0.
  const ComposeCase cases[] = {
      {"gamma 18",
       [](EnhanceSetting &s) { s.Gamma = 18; },
       {{1, 138},
        {735, 5408},
        {2177, 9886},
        {9617, 22566},
        {17560, 31530},
        {21183, 34993},
        {32288, 44226},
        {35749, 46800},
        {41169, 50618},
        {51580, 57372},
        {56472, 60334},
        {65534, 65534},
        {65535, 65535}}},
      {"gamma -10",
       [](EnhanceSetting &s) { s.Gamma = -10; },
       {{0, 0},
        {1, 1},
        {3, 43691},
        {1000, 34996},
        {32768, 65532},
        {65533, 1},
        {65534, 0},
        {65535, 65535}}},
      {"gamma -1",
       [](EnhanceSetting &s) { s.Gamma = -1; },
       {{1, 0}, {1000, 0}, {4096, 16944}, {32768, 54265}, {65534, 9}}},
      {"gamma -128", [](EnhanceSetting &s) { s.Gamma = -128; }, {{1, 24797}, {32768, 3645}}},
  };
  for (const ComposeCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> result = ComposeIdentity(65536, 65536, With(c.adjust));
    for (const auto &[entry, expected] : c.results) {
      EXPECT_EQ(result[entry], expected) << "entry " << entry;
    }
  }
}

TEST(LevelsAndOutputRange, InputPointsOn1024Levels) {
  EnhanceSetting s = NeutralSetting();
  s.InputShadow = 16;  // 67 on 1024 levels
  // The shadow scales as (16 + 1) * 4 - 1 = 67. Entry 67 itself is still 0, and entry 68 is the
  // first above it: 1023 / 956 = 1.07, cut to 1.
  const std::vector<float> result = ComposeIdentity(1024, 1024, s);
  EXPECT_EQ(result[67], 0.0f);
  EXPECT_GT(result[68], 0.0f);
  EXPECT_EQ(result[1023], 1023.0f);
}

// The gamma curve skips the power for the exponents 1 and +inf; that is exact
// only while the power function keeps these two properties for every t the
// curve can meet.
TEST(LevelsAndOutputRange, PowerShortcutsAreExact) {
  const double infinity = std::numeric_limits<double>::infinity();
  for (std::uint32_t range : {255u, 999u, 65535u}) {
    // Keeps t strictly between 0 and 1, since 1 raised to infinity is 1 and would not match the
    // second shortcut.
    for (std::uint32_t i = 1; i < range; ++i) {
      const double t = static_cast<double>(i) / static_cast<double>(range);
      ASSERT_EQ(Power(t, 1.0), t) << i << "/" << range;
      ASSERT_EQ(Power(t, infinity), 0.0) << i << "/" << range;
    }
  }
}

// Entry 31 lies 31 / 255 = 0.1216 of the way up, below an eighth, and takes dark[31]; entry 32 is
// at 0.1255 and keeps its own level. The tripled values make a replaced entry differ from the
// identity.
TEST(DarkTable, SubstitutesTheDarkestGammaSteps) {
  std::uint16_t dark[32];
  for (int k = 0; k < 32; ++k) dark[k] = static_cast<std::uint16_t>(3 * k);
  const std::vector<float> result = ComposeIdentity(256, 256, NeutralSetting(), true, dark);
  for (std::uint32_t i = 1; i <= 31; ++i) EXPECT_EQ(result[i], static_cast<float>(3 * i)) << i;
  EXPECT_EQ(result[32], 32.0f);
  EXPECT_EQ(result[33], 33.0f);

  dark[0] = 999;  // never read
  EXPECT_EQ(ComposeIdentity(256, 256, NeutralSetting(), true, dark), result);
}

TEST(DarkTable, OnlyWhereTheCurveIsBelowAnEighthOfItsWay) {
  std::uint16_t dark[32];
  for (int k = 0; k < 32; ++k) dark[k] = static_cast<std::uint16_t>(200 + k);
  struct Case {
    std::uint32_t shadow, highlight;
    int substitutedIndex;  // dark entry used for level 101, or -1
  };
  // Level 101 lies 1/10, 1/9 or 1/8 of the way from shadow to highlight. A tenth of 255 is 25.5,
  // hence dark entry 25, and a ninth is 28.3, hence 28; exactly an eighth no longer qualifies.
  for (const Case &c : {Case{100, 110, 25}, Case{100, 109, 28}, Case{100, 108, -1}}) {
    EnhanceSetting s = NeutralSetting();
    s.InputShadow = c.shadow;
    s.InputHighlight = c.highlight;
    const std::vector<float> plain = ComposeIdentity(256, 256, s);
    const std::vector<float> result = ComposeIdentity(256, 256, s, true, dark);
    for (std::uint32_t i = 0; i < 256; ++i) {
      if (i == 101 && c.substitutedIndex >= 0) {
        EXPECT_EQ(result[i], static_cast<float>(200 + c.substitutedIndex));
      } else {
        EXPECT_EQ(result[i], plain[i]) << c.highlight << " entry " << i;
      }
    }
  }
}

TEST(DarkTable, NotReadUnless256Levels) {
  EnhanceSetting s = NeutralSetting();
  // The null table with the flag set would be dereferenced if 1024 levels made use of it.
  EXPECT_EQ(ComposeIdentity(1024, 1024, s, true, nullptr),
            ComposeIdentity(1024, 1024, s, false, nullptr));
  std::vector<std::uint16_t> table(256);
  EXPECT_TRUE(CreateMappingTable(table.data(), 256, 256, &s, false, nullptr));
}

}  // namespace
}  // namespace corvel::testing
