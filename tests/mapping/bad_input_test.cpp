// Arguments the function refuses: false, the caller's table untouched, and
// no memory taken.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "mapping_fixtures.h"
#include "support/counting_heap.h"

namespace corvel::testing {
namespace {

// Each row starts from a call the function accepts, spoils it through a callback, then expects a
// false result, a table still full of the sentinel and a heap count of zero. The second test
// covers the other side: a null pointer is accepted when the count, the flag or the number of
// levels means that nothing is read through it.
constexpr std::uint16_t kSentinel = 0xA5A5;

// The defaults are arguments that pass, so a refusal comes from what the row changed. mapTable has
// no default and must be set before the callback runs, because a row may replace it with null.
struct Call {
  std::uint16_t *mapTable;
  std::uint32_t inCount = 256;
  std::uint32_t outCount = 256;
  EnhanceSetting setting = NeutralSetting();
  bool nullSetting = false;
  bool useDarkTable = false;
  const std::uint16_t *darkTable = nullptr;
};

struct BadInputCase {
  const char *name;
  std::function<void(Call &)> spoil;
};

TEST(CreateMappingTable, RefusesBadInput) {
  static const CurvePoint point{128, 64};
  const BadInputCase cases[] = {
      {"null table", [](Call &c) { c.mapTable = nullptr; }},
      {"null setting", [](Call &c) { c.nullSetting = true; }},
      {"StructSize 0", [](Call &c) { c.setting.StructSize = 0; }},
      {"StructSize one less", [](Call &c) { c.setting.StructSize = sizeof(EnhanceSetting) - 1; }},
      {"StructSize one more", [](Call &c) { c.setting.StructSize = sizeof(EnhanceSetting) + 1; }},
      {"StructSize of the other pointer width",
       [](Call &c) { c.setting.StructSize = sizeof(void *) == 4 ? 42 : 38; }},
      {"inCount 0", [](Call &c) { c.inCount = 0; }},
      {"outCount 0", [](Call &c) { c.outCount = 0; }},
      {"inCount 65537", [](Call &c) { c.inCount = 65537; }},
      {"outCount 65537", [](Call &c) { c.outCount = 65537; }},
      {"outCount max", [](Call &c) { c.outCount = 0xFFFFFFFFu; }},
      {"CurvePointCount 11",
       [](Call &c) {
         // A real point is supplied so that the refusal rests on the count and not on a missing
         // pointer.
         c.setting.CurvePointCount = 11;
         c.setting.CurvePoints = &point;
       }},
      {"CurvePointCount -1",
       [](Call &c) {
         c.setting.CurvePointCount = -1;
         c.setting.CurvePoints = &point;
       }},
      {"curve points missing", [](Call &c) { c.setting.CurvePointCount = 1; }},
      {"dark table missing", [](Call &c) { c.useDarkTable = true; }},
  };
  for (const BadInputCase &bad : cases) {
    SCOPED_TRACE(bad.name);
    // One entry more than the largest inCount tried, to see nothing is written.
    std::vector<std::uint16_t> table(1025, kSentinel);
    Call call;
    call.mapTable = table.data();
    bad.spoil(call);
    ResetHeap();
    EXPECT_FALSE(CreateMappingTable(call.mapTable, call.inCount, call.outCount,
                                    call.nullSetting ? nullptr : &call.setting, call.useDarkTable,
                                    call.darkTable));
    // This comparison vector is built after ResetHeap, so the zero expected below holds only while
    // the counter leaves std::vector storage out.
    EXPECT_EQ(table, std::vector<std::uint16_t>(1025, kSentinel));
    EXPECT_EQ(GetHeapCounts().allocations, 0u);
  }
}

TEST(CreateMappingTable, UnreadPointersMayBeNull) {
  std::vector<std::uint16_t> table(1024);
  EnhanceSetting s = NeutralSetting();
  s.CurvePoints = nullptr;  // CurvePointCount is 0
  // The null dark table passes with the flag set because there are 1024 input levels; with 256 it
  // is a refused row above.
  EXPECT_TRUE(CreateMappingTable(table.data(), 1024, 256, &s, true, nullptr));
  EXPECT_TRUE(CreateMappingTable(table.data(), 256, 256, &s, false, nullptr));
}

}  // namespace
}  // namespace corvel::testing
