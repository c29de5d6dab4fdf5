// Shared fixtures of the mapping tests.
#include "mapping_fixtures.h"

#include <gtest/gtest.h>

#include "mapping/tone_stages.h"

namespace corvel::testing {

// These runners fix the call order that the tests depend on. MakeTable goes through the exported
// function, RunFirstStages fills and adjusts a work table, and ComposeIdentity starts from entry i
// = i and builds both lookup tables before composing them. Their results are fresh vectors, so no
// table is shared between tests.
ToneSettings ToToneSettings(const EnhanceSetting &setting) { return ReadToneSettings(&setting); }

std::vector<std::uint16_t> MakeTable(std::uint32_t inCount, std::uint32_t outCount,
                                     const EnhanceSetting &setting, bool useDarkTable,
                                     const std::uint16_t *darkTable) {
  std::vector<std::uint16_t> table(inCount);
  // A fatal ASSERT cannot be used in a function that returns a value, so after a failure the table
  // is still returned.
  EXPECT_TRUE(
      CreateMappingTable(table.data(), inCount, outCount, &setting, useDarkTable, darkTable));
  return table;
}

std::vector<float> RunFirstStages(std::uint32_t inCount, std::int32_t contrast, float gain,
                                  std::int32_t brightness) {
  const LevelScales scales = DeriveLevelScales(inCount, inCount);
  std::vector<float> work(inCount);
  // Contrast must come first because it writes the starting levels; until then the vector is all
  // zeros.
  ApplyContrast(work.data(), contrast, scales);
  ApplyGain(work.data(), gain, scales);
  ApplyBrightness(work.data(), brightness, scales);
  return work;
}

std::vector<float> ComposeIdentity(std::uint32_t inCount, std::uint32_t outCount,
                                   const EnhanceSetting &setting, bool useDarkTable,
                                   const std::uint16_t *darkTable) {
  const LevelScales scales = DeriveLevelScales(inCount, outCount);
  const ToneSettings settings = ToToneSettings(setting);
  // levels is indexed by input level and outputRange by output level, so their sizes differ
  // whenever the counts do.
  std::vector<float> work(inCount), levels(inCount), outputRange(outCount);
  for (std::uint32_t i = 0; i < inCount; ++i) work[i] = static_cast<float>(i);
  BuildLevelsTable(levels.data(), settings, scales, useDarkTable, darkTable);
  BuildOutputRangeTable(outputRange.data(), settings, scales);
  ComposeWorkTable(work.data(), levels.data(), outputRange.data(), scales);
  return work;
}

}  // namespace corvel::testing
