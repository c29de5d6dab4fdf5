// The tone and hue jobs on the tool's images: whole images in memory, and
// the band functions of the band pipeline.
#ifndef CORVEL_JOBS_IMAGE_JOBS_H
#define CORVEL_JOBS_IMAGE_JOBS_H

#include <cstdint>
#include <string>

#include "band_pipeline.h"
#include "formats/image.h"
#include "tone_job.h"
#include "tone_options.h"

namespace corvel::tool {

// The layout of the tool's samples of an image of `channels` (2 and 4 have
// alpha) at `depth`: 16-bit samples most significant byte first.
SampleLayout ToolLayout(int channels, int depth);

// Applies the tone job (see ToneSamples) to a whole image, into an image of
// the same size and channels at outputDepth. Unless problem is null, it
// receives what FindToneProblem finds in the table.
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
