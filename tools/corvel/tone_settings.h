// The tone options of the command line and the record they fill.
#ifndef CORVEL_TOOL_TONE_SETTINGS_H
#define CORVEL_TOOL_TONE_SETTINGS_H

#include <corvel.h>

#include <cstdint>
#include <string>
#include <vector>

#include "arguments.h"

namespace corvel::tool {

// Neutral by default: the table of these settings is the identity.
struct ToneSettings {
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
  // these settings are unchanged.
  EnhanceSetting Record() const;

  // The settings written as tone options ("--contrast 20 --gamma 1.4"), the
  // neutral ones left out; empty when all are neutral.
  std::string ToOptions() const;
};

enum class OptionResult { kNotMine, kTaken, kBad };

// Takes the tone option `name` (just read from args) with its value.
OptionResult ParseToneOption(const std::string &name, ArgumentReader &args,
                             ToneSettings *settings, std::string *error);

// The help lines of the tone options.
extern const char kToneOptionsHelp[];

}  // namespace corvel::tool

#endif
