// The exported CreateMappingTable: checks the arguments, then runs the pipeline.
#include <corvel.h>

#include <cstdint>

#include "mapping/pipeline.h"
#include "mapping/tone_settings.h"
#include "runtime/export.h"

namespace {

constexpr std::uint32_t kMaxCount = 65536;

}  // namespace

extern "C" CORVEL_API CORVEL_REALIGN_STACK bool CreateMappingTable(
    uint16_t *mapTable, uint32_t inCount, uint32_t outCount, const EnhanceSetting *setting,
    bool useDarkTable, const uint16_t *darkTable) {
  if (mapTable == nullptr || setting == nullptr) return false;
  // The size is checked before anything else is read: a record of another
  // size may be shorter than ours.
  if (corvel::ReadStructSize(setting) != sizeof(EnhanceSetting)) return false;
  const corvel::ToneSettings settings = corvel::ReadToneSettings(setting);
  if (inCount == 0 || inCount > kMaxCount || outCount == 0 || outCount > kMaxCount) return false;
  if (settings.CurvePointCount < 0 || settings.CurvePointCount > CORVEL_MAX_CURVE_POINTS)
    return false;
  if (settings.CurvePointCount != 0 && settings.CurvePoints == nullptr) return false;
  if (useDarkTable && inCount == 256 && darkTable == nullptr) return false;

  const corvel::LevelScales scales = corvel::DeriveLevelScales(inCount, outCount);
  return corvel::RunMappingPipeline(mapTable, scales, settings, useDarkTable, darkTable);
}
