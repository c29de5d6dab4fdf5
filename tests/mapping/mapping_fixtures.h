// Shared fixtures of the mapping tests: neutral settings and small runners
// for the whole function and for groups of stages.
#ifndef CORVEL_TESTS_MAPPING_FIXTURES_H
#define CORVEL_TESTS_MAPPING_FIXTURES_H

#include <corvel.h>

#include <cstdint>
#include <vector>

#include "mapping/level_scales.h"
#include "mapping/tone_settings.h"
#include "support/neutral_setting.h"

namespace corvel::testing {

ToneSettings ToToneSettings(const EnhanceSetting &setting);

// CreateMappingTable into a fresh table; fails the test if it returns false.
std::vector<std::uint16_t> MakeTable(std::uint32_t inCount, std::uint32_t outCount,
                                     const EnhanceSetting &setting, bool useDarkTable = false,
                                     const std::uint16_t *darkTable = nullptr);

// The work table after contrast, gain and brightness.
std::vector<float> RunFirstStages(std::uint32_t inCount, std::int32_t contrast, float gain,
                                  std::int32_t brightness);

// The identity work table after BuildLevelsTable, BuildOutputRangeTable and
// ComposeWorkTable, before the final truncation.
std::vector<float> ComposeIdentity(std::uint32_t inCount, std::uint32_t outCount,
                                   const EnhanceSetting &setting, bool useDarkTable = false,
                                   const std::uint16_t *darkTable = nullptr);

}  // namespace corvel::testing

#endif
