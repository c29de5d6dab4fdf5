// The tone settings of the tool as a plain value, and the record they fill.
#ifndef CORVEL_TOOL_TONE_OPTIONS_H
#define CORVEL_TOOL_TONE_OPTIONS_H

#include <corvel.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvel::tool {

// Neutral by default: the table of these options is the identity.
struct ToneOptions {
  std::int32_t brightness = 0;
  std::int32_t contrast = 0;
  float gain = 1.0f;
  std::int8_t gamma = 10;  // tenths
  std::uint32_t inputShadow = 0;
  std::uint32_t inputHighlight = 255;
  std::uint32_t outputShadow = 0;
  std::uint32_t outputHighlight = 255;
  std::vector<CurvePoint> curve;

  // The library's record. It points into curve, so it stays valid while
  // these options are unchanged.
  EnhanceSetting Record() const;

  // The options written for the command line ("--contrast 20 --gamma 1.4"),
  // the neutral ones left out; empty when all are neutral.
  std::string ToCommandLine() const;
  // The same as the command line's words, one an element.
  std::vector<std::string> ToArguments() const;
};

}  // namespace corvel::tool

#endif
