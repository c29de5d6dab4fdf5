// The exported function end to end: scales, expansion, the clamp to the
// output range, and the record read from any address.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "mapping_fixtures.h"

namespace corvel::testing {
namespace {

struct CountsCase {
  std::uint32_t inCount, outCount;
  std::function<std::uint32_t(std::uint32_t i)> expected;  // every entry
};

TEST(CreateMappingTable, NeutralSettingsAcrossCounts) {
  const CountsCase cases[] = {
      {256, 256, [](std::uint32_t i) { return i; }},
      {256, 1024, [](std::uint32_t i) { return 4 * i + 2; }},
      {256, 4096, [](std::uint32_t i) { return 16 * i + 8; }},
      {256, 65536, [](std::uint32_t i) { return 256 * i + 128; }},
      {1024, 256, [](std::uint32_t i) { return i / 4; }},
      {65536, 256, [](std::uint32_t i) { return i / 256; }},
      {65536, 65536, [](std::uint32_t i) { return i; }},
      {1, 1, [](std::uint32_t) { return 0; }},
      {1, 65536, [](std::uint32_t) { return 32768; }},
      {2, 2, [](std::uint32_t i) { return i; }},
  };
  for (const CountsCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.inCount << " -> " << c.outCount);
    const std::vector<std::uint16_t> table = MakeTable(c.inCount, c.outCount, NeutralSetting());
    for (std::uint32_t i = 0; i < c.inCount; ++i) ASSERT_EQ(table[i], c.expected(i)) << i;
  }
}

struct SettingsCase {
  const char *name;
  std::uint32_t count;  // input and output levels
  std::function<void(EnhanceSetting &)> adjust;
  std::function<std::uint32_t(std::uint32_t i)> expected;  // every entry, worked by hand
};

TEST(CreateMappingTable, WholeTablesOfHandComputedEntries) {
  const SettingsCase cases[] = {
      // Output entry i is outLow + i * span / count, exact in float: the
      // final conversion truncates it, so half the entries sit below the
      // nearest level.
      {"output 16:235 on 256", 256,
       [](EnhanceSetting &s) {
         s.OutputShadow = 16;
         s.OutputHighlight = 235;
       },
       [](std::uint32_t i) { return 16 + 220 * i / 256; }},
      {"output 16:235 on 1024", 1024,
       [](EnhanceSetting &s) {
         s.OutputShadow = 16;
         s.OutputHighlight = 235;
       },
       [](std::uint32_t i) { return 67 + 877 * i / 1024; }},
      // Contrast -300 maps i to 300 - 23 i / 17, above inMax up to entry 33;
      // gain 1 clips those to 255 before brightness -10 takes 10 off them.
      {"contrast -300, brightness -10 on 256", 256,
       [](EnhanceSetting &s) {
         s.Contrast = -300;
         s.Brightness = -10;
       },
       [](std::uint32_t i) -> std::uint32_t {
         if (i <= 33) return 245;
         const std::uint32_t drop = (23 * i + 16) / 17;  // 23 i / 17 rounded up
         return drop < 290 ? 290 - drop : 0;
       }},
  };
  for (const SettingsCase &c : cases) {
    SCOPED_TRACE(c.name);
    EnhanceSetting s = NeutralSetting();
    c.adjust(s);
    const std::vector<std::uint16_t> table = MakeTable(c.count, c.count, s);
    for (std::uint32_t i = 0; i < c.count; ++i) ASSERT_EQ(table[i], c.expected(i)) << i;
  }
}

TEST(CreateMappingTable, ExpansionRowsOfTheFirstLevels) {
  struct Row {
    std::uint32_t outCount;
    std::uint16_t zero, one, top;
  };
  for (const Row &r :
       {Row{1024, 2, 6, 1022}, Row{4096, 8, 24, 4088}, Row{65536, 128, 384, 65408}}) {
    const std::vector<std::uint16_t> table = MakeTable(256, r.outCount, NeutralSetting());
    EXPECT_EQ(table[0], r.zero);
    EXPECT_EQ(table[1], r.one);
    EXPECT_EQ(table[255], r.top);
  }
}

TEST(CreateMappingTable, ProportionalOutputHighlightOnAFinerScale) {
  EnhanceSetting s = NeutralSetting();
  s.OutputHighlight = 200;
  EXPECT_EQ(MakeTable(256, 1024, s)[255], 802);
}

// Entries that would exceed outMax, or wrap past 16 bits, are clamped to
// outMax; every other entry is as it would be without the clamp.
TEST(CreateMappingTable, EntriesStayWithinTheOutputRange) {
  const std::vector<std::uint16_t> table300 = MakeTable(300, 300, NeutralSetting());
  const std::vector<std::uint16_t> widened = MakeTable(300, 1024, NeutralSetting());
  for (std::uint32_t i = 0; i < 300; ++i) {
    const std::uint32_t unclamped = 4u * table300[i] + 2u;
    ASSERT_EQ(widened[i], unclamped > 1023 ? 1023u : unclamped) << i;
  }
  EXPECT_EQ(widened[299], 1023);

  EnhanceSetting negativeGamma = NeutralSetting();
  negativeGamma.Gamma = -10;
  const std::vector<std::uint16_t> white = MakeTable(256, 65536, negativeGamma);
  EXPECT_EQ(white[0], 128);
  for (std::uint32_t i = 1; i <= 254; ++i) ASSERT_EQ(white[i], 65535) << i;
  EXPECT_EQ(white[255], 65408);

  // An output black point beyond the output scale with fewer output levels.
  EnhanceSetting highShadow = NeutralSetting();
  highShadow.OutputShadow = 2000;
  for (std::uint16_t entry : MakeTable(1024, 256, highShadow)) ASSERT_EQ(entry, 255);

  // Dark-end levels above the input scale.
  std::uint16_t dark[32];
  for (auto &d : dark) d = 60000;
  const std::vector<std::uint16_t> darkWide = MakeTable(256, 1024, NeutralSetting(), true, dark);
  for (std::uint32_t i = 1; i <= 31; ++i) ASSERT_EQ(darkWide[i], 1023) << i;
  EXPECT_EQ(darkWide[32], 4 * 32 + 2);
}

TEST(CreateMappingTable, UnequalCountsOfEqualBits) {
  const std::vector<std::uint16_t> table = MakeTable(300, 256, NeutralSetting());
  const std::vector<std::uint16_t> same = MakeTable(300, 300, NeutralSetting());
  for (std::uint32_t i = 0; i < 300; ++i) {
    ASSERT_EQ(table[i], same[i] > 255 ? 255 : same[i]) << i;
  }
}

TEST(CreateMappingTable, ReadsTheRecordAtAnyAddress) {
  EnhanceSetting s = NeutralSetting();
  s.Gamma = 22;
  s.Brightness = 7;
  const std::vector<std::uint16_t> expected = MakeTable(256, 256, s);
  alignas(8) unsigned char bytes[sizeof(EnhanceSetting) + 8];
  for (std::size_t offset = 1; offset < 8; ++offset) {
    std::memcpy(bytes + offset, &s, sizeof s);
    std::vector<std::uint16_t> table(256);
    ASSERT_TRUE(CreateMappingTable(table.data(), 256, 256,
                                   reinterpret_cast<const EnhanceSetting *>(bytes + offset), false,
                                   nullptr));
    EXPECT_EQ(table, expected) << offset;
  }
}

TEST(CreateMappingTable, RecordLayout) {
  EXPECT_EQ(offsetof(EnhanceSetting, Brightness), 4u);
  EXPECT_EQ(offsetof(EnhanceSetting, Contrast), 8u);
  EXPECT_EQ(offsetof(EnhanceSetting, Gain), 12u);
  EXPECT_EQ(offsetof(EnhanceSetting, Gamma), 16u);
  EXPECT_EQ(offsetof(EnhanceSetting, InputShadow), 17u);
  EXPECT_EQ(offsetof(EnhanceSetting, InputHighlight), 21u);
  EXPECT_EQ(offsetof(EnhanceSetting, OutputShadow), 25u);
  EXPECT_EQ(offsetof(EnhanceSetting, OutputHighlight), 29u);
  EXPECT_EQ(offsetof(EnhanceSetting, CurvePointCount), 33u);
  EXPECT_EQ(offsetof(EnhanceSetting, CurvePoints), 34u);
  EXPECT_EQ(sizeof(EnhanceSetting), sizeof(void *) == 4 ? 38u : 42u);
}

}  // namespace
}  // namespace corvel::testing
