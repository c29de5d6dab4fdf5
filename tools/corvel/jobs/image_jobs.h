// The tone and hue jobs on the tool's images: the band functions of the
// band pipeline.
#ifndef CORVEL_JOBS_IMAGE_JOBS_H
#define CORVEL_JOBS_IMAGE_JOBS_H

#include <cstdint>
#include <string>

#include "band_pipeline.h"
#include "tone_job.h"
#include "tone_options.h"

namespace corvel::tool {

// The layout of the tool's samples of an image of `channels` (2 and 4 have
// alpha) at `depth`: 16-bit samples most significant byte first.
SampleLayout ToolLayout(int channels, int depth);

// Sets up tone for ProcessImage: the output keeps the input's layout, at
// `depth` bits (0: the input's), and FindToneProblem's words go to *problem.
bool SetUpTone(const ToneOptions &settings, int depth, const ImageHeader &input,
               ImageHeader *output, BandFunction *band, std::string *problem, std::string *error);

// Sets up hue for ProcessImage: 8-bit input; grey becomes RGB, alpha is
// kept; each band is adjusted on up to `threads` threads.
bool SetUpHue(std::int32_t hueShift, std::int32_t saturationShift, unsigned threads,
              const ImageHeader &input, ImageHeader *output, BandFunction *band,
              std::string *error);

}  // namespace corvel::tool

#endif
