// Contrast, gain and brightness stages: whole tables and the fractional
// entries of the stretch and the compression.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "mapping/tone_stages.h"
#include "mapping_fixtures.h"

namespace corvel::testing {
namespace {

// Contrast, gain and brightness run in that order over one table of floats, which is checked
// before any conversion to integers. The first test compares every entry exactly with a formula
// per row, including extreme settings and NaN or infinite gain; the second compares chosen entries
// to four decimals. The last test calls the stages on a single entry to see what contrast leaves
// there before the others have run.
struct WholeTableCase {
  const char *name;
  std::uint32_t inCount;
  std::int32_t contrast;
  float gain;
  std::int32_t brightness;
  std::function<double(double i)> expected;  // every entry, exactly
};

// Bounds a value to 0..top, as the brightness rows expect. For positive b their shift is (b + 1) *
// count / 256 - 1, mirrored for negative b: 64 on 16 levels gives 65 / 16 - 1 = 3.0625, and 1
// gives 2 / 16 - 1 = -0.875, which is why that row subtracts.
double Clip(double v, double top) { return std::min(std::max(v, 0.0), top); }

// Contrast -127 is flat at 128 * count / 256 - 1, so 7 on 16 levels, where the sloped rule of the
// other negative values would still climb by one level. With infinite gain, entry 0 is 0 times
// infinity, a NaN, and must end as 0.
TEST(FirstStages, WholeTables) {
  const WholeTableCase cases[] = {
      {"neutral 16", 16, 0, 1.0f, 0, [](double i) { return i; }},
      {"contrast 127 on 16", 16, 127, 1.0f, 0, [](double i) { return i <= 7 ? 0 : 15; }},
      {"contrast -127 on 16", 16, -127, 1.0f, 0, [](double) { return 7; }},
      {"gain 1.5 on 16", 16, 0, 1.5f, 0, [](double i) { return std::min(1.5 * i, 15.0); }},
      {"gain -1 on 16", 16, 0, -1.0f, 0, [](double) { return 0; }},
      {"brightness 64 on 16", 16, 0, 1.0f, 64, [](double i) { return Clip(i + 3.0625, 15); }},
      {"brightness -64 on 16", 16, 0, 1.0f, -64, [](double i) { return Clip(i - 3.0625, 15); }},
      {"brightness 1 on 16", 16, 0, 1.0f, 1, [](double i) { return Clip(i - 0.875, 15); }},
      {"brightness -1 on 16", 16, 0, 1.0f, -1, [](double i) { return Clip(i + 0.875, 15); }},
      {"contrast 126 on 256", 256, 126, 1.0f, 0,
       [](double i) {
         // Levels 126 and 255 - 126 = 129 map to 0 and 255, so the three steps between them are 85
         // each.
         return i <= 126 ? 0 : i == 127 ? 85 : i == 128 ? 170 : 255;
       }},
      {"contrast 127 on 256", 256, 127, 1.0f, 0, [](double i) { return i <= 127 ? 0 : 255; }},
      {"contrast 200 on 256", 256, 200, 1.0f, 0, [](double i) { return i <= 200 ? 0 : 255; }},
      {"contrast -127 on 256", 256, -127, 1.0f, 0, [](double) { return 127; }},
      {"brightness 255 on 256", 256, 0, 1.0f, 255, [](double) { return 255; }},
      {"brightness -255 on 256", 256, 0, 1.0f, -255, [](double) { return 0; }},
      {"brightness 100 on 256", 256, 0, 1.0f, 100, [](double i) { return Clip(i + 100, 255); }},
      {"brightness -37 on 256", 256, 0, 1.0f, -37, [](double i) { return Clip(i - 37, 255); }},
      {"brightness 1 on 1024", 1024, 0, 1.0f, 1, [](double i) { return Clip(i + 7, 1023); }},
      {"brightness -1 on 1024", 1024, 0, 1.0f, -1, [](double i) { return Clip(i - 7, 1023); }},
      {"brightness 255 on 1024", 1024, 0, 1.0f, 255, [](double) { return 1023; }},
      {"contrast 1 on 1024", 1024, 1, 1.0f, 0,
       [](double i) {
         return i <= 7 ? 0 : i >= 1016 ? 1023 : static_cast<float>((i - 7) * 1023 / 1009);
       }},
      // An overflowing b + 1, b - 1 or t must still give the clipped results.
      {"brightness max on 256", 256, 0, 1.0f, std::numeric_limits<std::int32_t>::max(),
       [](double) { return 255; }},
      {"brightness min on 256", 256, 0, 1.0f, std::numeric_limits<std::int32_t>::min(),
       [](double) { return 0; }},
      {"contrast max on 65536", 65536, std::numeric_limits<std::int32_t>::max(), 1.0f, 0,
       [](double) { return 0; }},
      {"contrast 16777216 on 65536", 65536, 16777216, 1.0f, 0, [](double) { return 0; }},
      // s is far beyond the table, so the falling line crosses it in the middle.
      {"contrast min on 65536", 65536, std::numeric_limits<std::int32_t>::min(), 1.0f, 0,
       [](double i) { return i <= 32767 ? 65535 : 0; }},
      {"gain NaN on 256", 256, 0, std::numeric_limits<float>::quiet_NaN(), 0,
       [](double) { return 0; }},
      {"gain +inf on 256", 256, 0, std::numeric_limits<float>::infinity(), 0,
       [](double i) { return i == 0 ? 0 : 255; }},
      {"gain -inf on 256", 256, 0, -std::numeric_limits<float>::infinity(), 0,
       [](double) { return 0; }},
      {"one level, contrast -5", 1, -5, 1.0f, 0, [](double) { return 0; }},
      {"one level, contrast -127", 1, -127, 1.0f, 0, [](double) { return 0; }},
      {"one level, contrast 50", 1, 50, 1.0f, 9, [](double) { return 0; }},
  };
  for (const WholeTableCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> work = RunFirstStages(c.inCount, c.contrast, c.gain, c.brightness);
    for (std::uint32_t i = 0; i < c.inCount; ++i) {
      // A NaN left in the table fails here too, since it equals nothing.
      ASSERT_EQ(work[i], static_cast<float>(c.expected(i))) << "entry " << i;
    }
  }
}

struct FractionalCase {
  const char *name;
  std::uint32_t inCount;
  std::int32_t contrast;
  std::vector<std::pair<std::uint32_t, double>> entries;  // to four decimals
};

// With s = (|contrast| + 1) * count / 256 - 1, positive contrast cuts s levels off both ends and
// stretches the rest, while negative contrast draws a line from s to top - s. On 16 levels 32
// gives s = 1.0625: entry 2 becomes 0.9375 * 15 / 12.875 = 1.0922, and with -32 entry 1 becomes
// 1.0625 + 12.875 / 15 = 1.9208. At -200 s is 11.5625, past the middle, so the line falls.
TEST(FirstStages, StretchAndCompressionEntries) {
  const FractionalCase cases[] = {
      {"contrast 32 on 16",
       16,
       32,
       {{0, 0},
        {1, 0},
        {2, 1.0922},
        {3, 2.2573},
        {4, 3.4223},
        {5, 4.5874},
        {6, 5.7524},
        {7, 6.9175},
        {8, 8.0825},
        {9, 9.2476},
        {10, 10.4126},
        {11, 11.5777},
        {12, 12.7427},
        {13, 13.9078},
        {14, 15},
        {15, 15}}},
      {"contrast -32 on 16",
       16,
       -32,
       {{0, 1.0625}, {1, 1.9208}, {2, 2.7792}, {3, 3.6375}, {15, 13.9375}}},
      {"contrast -126 on 16", 16, -126, {{0, 6.9375}, {1, 7.0125}, {2, 7.0875}, {15, 8.0625}}},
      {"contrast -200 on 16", 16, -200, {{0, 11.5625}, {15, 3.4375}}},
      {"contrast -63 on 256", 256, -63, {{0, 63}, {85, 106}, {255, 192}}},
      {"contrast -1 on 1024", 1024, -1, {{0, 7}, {1023, 1016}}},
  };
  for (const FractionalCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> work = RunFirstStages(c.inCount, c.contrast, 1.0f, 0);
    for (const auto &[index, value] : c.entries) {
      EXPECT_EQ(std::round(work[index] * 1e4), std::round(value * 1e4)) << "entry " << index;
    }
  }
}

// With one level the top is 0 and the slope divides by it, hence the NaN, while -127 takes the
// flat value 128 / 256 - 1 = -0.5. That -0.5 replaces a NaN, so contrast writes the entry without
// using what was there.
TEST(FirstStages, NegativeContrastOnOneLevelIsNaNUntilBrightness) {
  const LevelScales scales = DeriveLevelScales(1, 1);
  float entry = 1.0f;
  ApplyContrast(&entry, -5, scales);
  EXPECT_TRUE(std::isnan(entry));
  ApplyContrast(&entry, -127, scales);
  EXPECT_EQ(entry, -0.5f);
  // Puts the NaN back, so that the two later stages are seen to turn it into 0.
  ApplyContrast(&entry, -5, scales);
  ApplyGain(&entry, 1.0f, scales);
  ApplyBrightness(&entry, 0, scales);
  EXPECT_EQ(entry, 0.0f);
}

}  // namespace
}  // namespace corvel::testing
