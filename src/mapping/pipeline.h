// The mapping-table pipeline behind the exported entry.
#ifndef CORVEL_MAPPING_PIPELINE_H
#define CORVEL_MAPPING_PIPELINE_H

#include <cstdint>

#include "mapping/level_scales.h"
#include "mapping/tone_settings.h"

namespace corvel {

// Runs every stage for checked arguments and fills mapTable. Returns false,
// with mapTable untouched and all scratch memory released, when memory runs out.
bool RunMappingPipeline(std::uint16_t *mapTable, const LevelScales &scales,
                        const ToneSettings &settings, bool useDarkTable,
                        const std::uint16_t *darkTable);

}  // namespace corvel

#endif
