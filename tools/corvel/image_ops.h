// The tool's two operations on images: a tone table and hue/saturation.
#ifndef CORVEL_TOOL_IMAGE_OPS_H
#define CORVEL_TOOL_IMAGE_OPS_H

#include <cstdint>
#include <string>
#include <vector>

#include "band_pipeline.h"
#include "image.h"
#include "tone_options.h"

namespace corvel::tool {

// CreateMappingTable for these settings, false when it fails.
bool BuildToneTable(const ToneOptions &settings, std::uint32_t inCount, std::uint32_t outCount,
                    std::vector<std::uint16_t> *table);

// Alpha from one depth to the other, exactly: times 257 up, to the nearest
// value down, (a * 255 + 32767) / 65535.
std::uint32_t ConvertAlpha(std::uint32_t alpha, int fromDepth, int toDepth);

// Applies one tone table to every colour sample; alpha only changes depth.
// At the same depth the table has 2^depth levels both ways; a change of
// depth uses the table of 65536 to 65536 levels, read at v * 257 from 8 bits
// and rounded to 8 bits as ConvertAlpha does, so that black and white stay
// black and white. Same size and channels as the input. Unless problem is
// null, it receives what FindToneProblem finds in the table.
bool ApplyTone(const Image &input, const ToneOptions &settings, int outputDepth, Image *output,
               std::string *problem, std::string *error);

// Sets up tone for ProcessImage: the output keeps the input's layout, at
// `depth` bits (0: the input's), and FindToneProblem's words go to *problem.
bool SetUpTone(const ToneOptions &settings, int depth, const ImageHeader &input,
               ImageHeader *output, BandFunction *band, std::string *problem, std::string *error);

// Sets up hue for ProcessImage: 8-bit input; grey becomes RGB, alpha is
// kept; each band is adjusted on up to `threads` threads.
bool SetUpHue(std::int32_t hueShift, std::int32_t saturationShift, unsigned threads,
              const ImageHeader &input, ImageHeader *output, BandFunction *band,
              std::string *error);

// Adjusts an 8-bit RGB or RGBA image in place, alpha untouched.
bool ApplyHue(Image *image, std::int32_t hueShift, std::int32_t saturationShift, unsigned threads,
              std::string *error);

}  // namespace corvel::tool

#endif
