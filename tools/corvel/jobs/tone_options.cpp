// The tone settings of the tool as a plain value, and the record they fill.
#include "tone_options.h"

#include <cstdio>
#include <cstring>

namespace corvel::tool {

// Gives the settings in two forms: as the record the library reads, and as command-line text.
// Record copies the plain values but only borrows the curve's points. ToArguments writes what
// differs from the neutral values, and ToCommandLine joins its words with spaces.
EnhanceSetting ToneOptions::Record() const {
  EnhanceSetting record;
  // Clears whatever the assignments below do not set, padding included.
  std::memset(&record, 0, sizeof record);
  record.StructSize = sizeof(EnhanceSetting);
  record.Brightness = brightness;
  record.Contrast = contrast;
  record.Gain = gain;
  record.Gamma = gamma;
  record.InputShadow = inputShadow;
  record.InputHighlight = inputHighlight;
  record.OutputShadow = outputShadow;
  record.OutputHighlight = outputHighlight;
  record.CurvePointCount = static_cast<std::int8_t>(curve.size());
  record.CurvePoints = curve.empty() ? nullptr : curve.data();
  return record;
}

std::vector<std::string> ToneOptions::ToArguments() const {
  std::vector<std::string> words;
  const auto add = [&words](const char *option, const std::string &value) {
    words.emplace_back(option);
    words.push_back(value);
  };
  // The values tested here and below must match the defaults in ToneOptions, or a changed setting
  // would be left out.
  if (brightness != 0) add("--brightness", std::to_string(brightness));
  if (contrast != 0) add("--contrast", std::to_string(contrast));
  if (gain != 1.0f) {
    char buffer[32];
    // Nine significant digits give back the same float.
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(gain));
    add("--gain", buffer);
  }
  if (gamma != 10) {
    // The sign is written apart because -5 / 10 is 0 and would lose it: 14 becomes 1.4 and -5
    // becomes -0.5.
    const int magnitude = gamma < 0 ? -gamma : gamma;
    add("--gamma", std::string(gamma < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." +
                       std::to_string(magnitude % 10));
  }
  // Both ends share one option, so changing either writes the pair.
  if (inputShadow != 0 || inputHighlight != 255) {
    add("--input-levels", std::to_string(inputShadow) + ":" + std::to_string(inputHighlight));
  }
  if (outputShadow != 0 || outputHighlight != 255) {
    add("--output-levels", std::to_string(outputShadow) + ":" + std::to_string(outputHighlight));
  }
  if (!curve.empty()) {
    std::string points;
    // Points are joined as X:Y pairs in the curve's order, such as 0:0,128:140,255:255.
    for (const CurvePoint &point : curve) {
      if (!points.empty()) points += ',';
      points += std::to_string(point.X) + ":" + std::to_string(point.Y);
    }
    add("--curve", points);
  }
  return words;
}

std::string ToneOptions::ToCommandLine() const {
  std::string text;
  for (const std::string &word : ToArguments()) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

}  // namespace corvel::tool
