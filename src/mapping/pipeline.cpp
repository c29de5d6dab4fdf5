// The order of the tone stages, and the scratch tables between them.
#include "mapping/pipeline.h"

#include "mapping/tone_stages.h"
#include "runtime/heap.h"

namespace corvel {

bool RunMappingPipeline(std::uint16_t* mapTable, const LevelScales& scales,
                        const ToneSettings& settings, bool useDarkTable,
                        const std::uint16_t* darkTable) {
  float* workTable = AllocateArray<float>(scales.inCount);
  if (workTable == nullptr) return false;

  ApplyContrast(workTable, settings.Contrast, scales);
  ApplyGain(workTable, settings.Gain, scales);
  ApplyBrightness(workTable, settings.Brightness, scales);
  if (settings.CurvePointCount != 0 &&
      !ApplyCustomToneCurve(workTable, settings.CurvePointCount, settings.CurvePoints, scales)) {
    Release(workTable);
    return false;
  }

  float* levelsTable = AllocateArray<float>(scales.inCount);
  if (levelsTable == nullptr) {
    Release(workTable);
    return false;
  }
  float* outputRangeTable = AllocateArray<float>(scales.outCount);
  if (outputRangeTable == nullptr) {
    Release(levelsTable);
    Release(workTable);
    return false;
  }
  BuildLevelsTable(levelsTable, settings, scales, useDarkTable, darkTable);
  BuildOutputRangeTable(outputRangeTable, settings, scales);
  ComposeWorkTable(workTable, levelsTable, outputRangeTable, scales);
  Release(levelsTable);
  Release(outputRangeTable);

  // The caller's table is written only now, after every step that can fail.
  ConvertWorkTable(workTable, mapTable, scales);
  Release(workTable);
  ExpandBitDepth(mapTable, scales);
  return true;
}

}  // namespace corvel
