// The tone job: one table from the settings, applied to every colour sample
// of an image or a band of it, at the same depth or across depths. The tool,
// the Python package and the wasm module all run it, so their bytes agree.
#ifndef CORVEL_JOBS_TONE_JOB_H
#define CORVEL_JOBS_TONE_JOB_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "samples.h"
#include "tone_options.h"

namespace corvel::tool {

// CreateMappingTable for these settings, inCount entries of outCount levels;
// false when it fails.
bool BuildToneTable(const ToneOptions &settings, std::uint32_t inCount, std::uint32_t outCount,
                    std::vector<std::uint16_t> *table);

// Alpha from one depth to the other, exactly: times 257 up, to the nearest
// value down, (a * 255 + 32767) / 65535.
std::uint32_t ConvertAlpha(std::uint32_t alpha, int fromDepth, int toDepth);

// The levels, both ways, of the table that takes samples of inputDepth to
// samples of outputDepth: 2^depth at the same depth, 65536 across depths.
std::uint32_t ToneTableLevels(int inputDepth, int outputDepth);

// The table of settings for inputDepth to outputDepth samples, of
// ToneTableLevels entries and levels. Across depths it is built on 16 bits
// both ways, so that black and white stay black and white (the library's
// own expansion to more output levels adds half a step instead).
bool BuildDepthTable(const ToneOptions &settings, int inputDepth, int outputDepth,
                     std::vector<std::uint16_t> *table);

// Applies a table of ToneTableLevels(in.depth, out.depth) entries to
// `pixels` pixels: every colour sample v becomes
// - at the same depth, table[v], at most the depth's largest level;
// - from 8 to 16 bits, table[v * 257];
// - from 16 to 8 bits, table[v] rounded as ConvertAlpha rounds alpha.
// Alpha (when in.alpha) only changes depth, by ConvertAlpha. in and out have
// the same channels and alpha; their depths and orders may differ. out may
// be in only when the two layouts are the same.
void ToneSamples(const std::uint16_t *table, const std::uint8_t *in, const SampleLayout &inLayout,
                 std::uint8_t *out, const SampleLayout &outLayout, std::size_t pixels);

}  // namespace corvel::tool

#endif
