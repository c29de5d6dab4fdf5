// Every allocation of a call failed in turn: false, the caller's table
// untouched, and every allocation released.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mapping_fixtures.h"
#include "support/counting_heap.h"

namespace corvel::testing {
namespace {

constexpr std::uint16_t kSentinel = 0x5A5A;

struct AllocationCase {
  const char *name;
  std::uint32_t inCount, outCount;
  std::vector<CurvePoint> points;
  bool useDarkTable = false;
};

TEST(CreateMappingTable, FailsCleanlyWhenAnyAllocationFails) {
  const std::vector<CurvePoint> tenPoints = {{20, 10},   {40, 30},   {60, 70},   {80, 90},
                                             {100, 110}, {120, 140}, {150, 160}, {180, 170},
                                             {200, 210}, {230, 240}};
  const AllocationCase cases[] = {
      {"no curve", 256, 256, {}},
      {"no curve, wider output", 256, 1024, {}},
      {"one curve point", 256, 256, {{128, 64}}},
      {"ten curve points", 1024, 256, tenPoints},
      {"one level", 1, 1, {}},
      {"one level, one curve point, widest output", 1, 65536, {{128, 64}}},
      {"300 levels with a curve", 300, 1024, {{32, 128}, {200, 240}}},
      {"65536 levels", 65536, 65536, {}},
      {"65536 levels with a curve, narrower output", 65536, 256, {{40, 90}, {230, 200}}},
      {"dark table", 256, 256, {}, true},
      {"dark table with a curve", 256, 256, {{128, 64}}, true},
      {"singular points", 256, 256, {{128, 64}, {128, 64}, {0, 50}, {255, 10}}},
      {"ten curve points, wider output", 256, 4096, tenPoints},
      {"no curve, narrower output", 1024, 256, {}},
  };
  std::uint16_t darkTable[32];
  for (int k = 0; k < 32; ++k) darkTable[k] = static_cast<std::uint16_t>(3 * k);
  for (const AllocationCase &c : cases) {
    SCOPED_TRACE(c.name);
    EnhanceSetting s = NeutralSetting();
    s.CurvePointCount = static_cast<std::int8_t>(c.points.size());
    s.CurvePoints = c.points.empty() ? nullptr : c.points.data();

    ResetHeap();
    std::vector<std::uint16_t> table(c.inCount + 16, kSentinel);
    const std::uint16_t *dark = c.useDarkTable ? darkTable : nullptr;
    ASSERT_TRUE(CreateMappingTable(table.data(), c.inCount, c.outCount, &s, c.useDarkTable, dark));
    const std::size_t allocations = GetHeapCounts().allocations;
    EXPECT_EQ(LiveAllocations(), 0u);
    // Without a curve: three tables; with n points: also the point list, the
    // fit's copy, its row table and n + 2 rows, and the curve table.
    const std::size_t expected = c.points.empty() ? 3 : 3 + 4 + (c.points.size() + 2);
    EXPECT_EQ(allocations, expected);

    for (std::size_t failing = 0; failing < allocations; ++failing) {
      SCOPED_TRACE(failing);
      ResetHeap();
      FailAllocationNumber(static_cast<long>(failing));
      std::vector<std::uint16_t> untouched(c.inCount + 16, kSentinel);
      EXPECT_FALSE(
          CreateMappingTable(untouched.data(), c.inCount, c.outCount, &s, c.useDarkTable, dark));
      EXPECT_EQ(untouched, std::vector<std::uint16_t>(c.inCount + 16, kSentinel));
      EXPECT_EQ(GetHeapCounts().failures, 1u);
      EXPECT_EQ(LiveAllocations(), 0u);
    }
  }
}

}  // namespace
}  // namespace corvel::testing
