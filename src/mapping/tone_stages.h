// The stages of the mapping-table pipeline, in the order the pipeline runs
// them. Each rewrites the work table (inCount 32-bit floats) in place.
#ifndef CORVEL_MAPPING_TONE_STAGES_H
#define CORVEL_MAPPING_TONE_STAGES_H

#include <cstdint>

#include "mapping/level_scales.h"
#include "mapping/tone_settings.h"

namespace corvel {

// Writes entries 0..inMax from their index alone: the identity for contrast
// 0, a stretch for positive and a compression for negative contrast.
void ApplyContrast(float *workTable, std::int32_t contrast, const LevelScales &scales);

// Multiplies every entry by `gain`, clipping above inMax only.
void ApplyGain(float *workTable, float gain, const LevelScales &scales);

// Adds the brightness offset and clips every entry into 0..inMax.
void ApplyBrightness(float *workTable, std::int32_t brightness, const LevelScales &scales);

// Reshapes the table through the polynomial tone curve of `pointCount`
// (1..10) packed CurvePoint records at `points`. Fails only when scratch
// memory runs out; the table is then unspecified.
bool ApplyCustomToneCurve(float *workTable, int pointCount, const unsigned char *points,
                          const LevelScales &scales);

// Fills levelsTable (inCount entries): input black and white points, gamma
// and, for 256 levels, the caller's dark-end table.
void BuildLevelsTable(float *levelsTable, const ToneSettings &settings, const LevelScales &scales,
                      bool useDarkTable, const std::uint16_t *darkTable);

// Fills outputRangeTable (outCount entries) from the output black and white points.
void BuildOutputRangeTable(float *outputRangeTable, const ToneSettings &settings,
                           const LevelScales &scales);

// Sends every entry through both tables, reducing the bit depth on the way
// when the output has fewer bits than the input.
void ComposeWorkTable(float *workTable, const float *levelsTable, const float *outputRangeTable,
                      const LevelScales &scales);

// Truncates every entry into the caller's table, within 0..outMax.
void ConvertWorkTable(const float *workTable, std::uint16_t *mapTable, const LevelScales &scales);

// Spreads the entries over the finer output scale when it has more bits
// than the input, within 0..outMax.
void ExpandBitDepth(std::uint16_t *mapTable, const LevelScales &scales);

}  // namespace corvel

#endif
