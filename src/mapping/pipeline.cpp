// The order of the tone stages, and the scratch tables between them.
#include "mapping/pipeline.h"

#include "mapping/scratch_table.h"
#include "mapping/tone_stages.h"

namespace corvel {

bool RunMappingPipeline(std::uint16_t *mapTable, const LevelScales &scales,
                        const ToneSettings &settings, bool useDarkTable,
                        const std::uint16_t *darkTable) {
  ScratchTable<float> workTable(scales.inCount);
  if (!workTable) return false;

  ApplyContrast(workTable.Get(), settings.Contrast, scales);
  ApplyGain(workTable.Get(), settings.Gain, scales);
  ApplyBrightness(workTable.Get(), settings.Brightness, scales);
  if (settings.CurvePointCount != 0 &&
      !ApplyCustomToneCurve(workTable.Get(), settings.CurvePointCount, settings.CurvePoints,
                            scales)) {
    return false;
  }

  {
    // Both tables are released before the caller's table is written.
    ScratchTable<float> levelsTable(scales.inCount);
    if (!levelsTable) return false;
    ScratchTable<float> outputRangeTable(scales.outCount);
    if (!outputRangeTable) return false;
    BuildLevelsTable(levelsTable.Get(), settings, scales, useDarkTable, darkTable);
    BuildOutputRangeTable(outputRangeTable.Get(), settings, scales);
    ComposeWorkTable(workTable.Get(), levelsTable.Get(), outputRangeTable.Get(), scales);
  }

  // The caller's table is written only now, after every step that can fail.
  ConvertWorkTable(workTable.Get(), mapTable, scales);
  ExpandBitDepth(mapTable, scales);
  return true;
}

}  // namespace corvel
