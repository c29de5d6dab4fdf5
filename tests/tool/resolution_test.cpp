// Pixel density from one format's units to another's, by hand-computed rows.
#include "formats/resolution.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace corvel::tool {
namespace {

using Unit = Resolution::Unit;

TEST(Resolution, PixelsPerMetreReadAsWholeDotsPerInchWhereTheyRoundTrip) {
  const struct {
    std::uint32_t ppm;
    double x;
    Unit unit;
    std::uint32_t written;  // the pHYs value it becomes again
  } rows[] = {
      {11811, 300, Unit::kInch, 11811},           // 299.9994 dpi; 300 dpi is 11811.02 ppm
      {3780, 96, Unit::kInch, 3780},              // 96.012
      {2835, 72, Unit::kInch, 2835},              // 72.009
      {5000, 127, Unit::kInch, 5000},             // exactly 127
      {5905, 150, Unit::kInch, 5906},             // 150 dpi (5905.51) truncated to metres
      {1000, 10, Unit::kCentimetre, 1000},        // 25.4 dpi: 25 dpi would be 984 ppm
      {11813, 118.13, Unit::kCentimetre, 11813},  // 300.05 dpi, 1.98 ppm from 300
      {1, 0.01, Unit::kCentimetre, 1},
  };
  for (const auto &row : rows) {
    const Resolution r = ResolutionFromPixelsPerMetre(row.ppm, row.ppm, true);
    EXPECT_EQ(r.unit, row.unit) << row.ppm;
    // Compared exactly, without a tolerance: 11811 must become 300 itself rather than 299.9994,
    // and 11813 the double nearest 118.13.
    EXPECT_EQ(r.x, row.x) << row.ppm;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    bool metre = false;
    ASSERT_TRUE(PixelsPerMetre(r, &x, &y, &metre)) << row.ppm;
    EXPECT_EQ(x, row.written);
    EXPECT_TRUE(metre);
  }
  // Without the metre flag the two numbers are only a ratio, so they are kept as they are, with no
  // unit. A zero on one axis makes the whole resolution unknown.
  const Resolution aspect = ResolutionFromPixelsPerMetre(2, 3, false);
  EXPECT_EQ(aspect.unit, Unit::kNone);
  EXPECT_EQ(aspect.x, 2);
  EXPECT_EQ(aspect.y, 3);
  EXPECT_FALSE(ResolutionFromPixelsPerMetre(0, 3, true).Known());
}

// The density is rounded to a whole number and must then fit 1 to 65535: 65535.4 gives 65535,
// while 65535.5 would give 65536 and 0.4 would give 0, so both are refused.
TEST(Resolution, JfifDensityIsWholeAndSixteenBits) {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  int unit = -1;
  ASSERT_TRUE(JfifDensity({300, 150, Unit::kInch}, &x, &y, &unit));
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 150);
  EXPECT_EQ(unit, 1);
  ASSERT_TRUE(JfifDensity({118.11, 118.11, Unit::kCentimetre}, &x, &y, &unit));
  EXPECT_EQ(x, 118);
  EXPECT_EQ(unit, 2);
  ASSERT_TRUE(JfifDensity({1, 2, Unit::kNone}, &x, &y, &unit));
  EXPECT_EQ(unit, 0);
  ASSERT_TRUE(JfifDensity({65535.4, 1, Unit::kInch}, &x, &y, &unit));
  EXPECT_EQ(x, 65535);
  EXPECT_FALSE(JfifDensity({65535.5, 1, Unit::kInch}, &x, &y, &unit));
  EXPECT_FALSE(JfifDensity({0, 1, Unit::kInch}, &x, &y, &unit));
  EXPECT_FALSE(JfifDensity({0.4, 1, Unit::kInch}, &x, &y, &unit));
  std::uint32_t px = 0;
  std::uint32_t py = 0;
  bool metre = false;
  // 1e9 dots per inch is about 3.9e10 pixels per metre, more than 32 bits hold.
  EXPECT_FALSE(PixelsPerMetre({1e9, 1, Unit::kInch}, &px, &py, &metre));
}

}  // namespace
}  // namespace corvel::tool
