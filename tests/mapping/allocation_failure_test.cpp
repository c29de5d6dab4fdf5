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
  const char* name;
  std::uint32_t inCount, outCount;
  std::vector<CurvePoint> points;
};

TEST(CreateMappingTable, FailsCleanlyWhenAnyAllocationFails) {
  const AllocationCase cases[] = {
      {"no curve", 256, 256, {}},
      {"no curve, wider output", 256, 1024, {}},
      {"one curve point", 256, 256, {{128, 64}}},
      {"ten curve points", 1024, 256,
       {{20, 10}, {40, 30}, {60, 70}, {80, 90}, {100, 110}, {120, 140}, {150, 160}, {180, 170},
        {200, 210}, {230, 240}}},
  };
  for (const AllocationCase& c : cases) {
    SCOPED_TRACE(c.name);
    EnhanceSetting s = NeutralSetting();
    s.CurvePointCount = static_cast<std::int8_t>(c.points.size());
    s.CurvePoints = c.points.empty() ? nullptr : c.points.data();

    ResetHeap();
    std::vector<std::uint16_t> table(c.inCount + 16, kSentinel);
    ASSERT_TRUE(CreateMappingTable(table.data(), c.inCount, c.outCount, &s, false, nullptr));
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
          CreateMappingTable(untouched.data(), c.inCount, c.outCount, &s, false, nullptr));
      EXPECT_EQ(untouched, std::vector<std::uint16_t>(c.inCount + 16, kSentinel));
      EXPECT_EQ(GetHeapCounts().failures, 1u);
      EXPECT_EQ(LiveAllocations(), 0u);
    }
  }
}

}  // namespace
}  // namespace corvel::testing
