// Tone tables that wreck an image: found so that tone can warn about them.
#include "tone_check.h"

#include <cstddef>

#include "tone_job.h"

namespace corvel::tool {

namespace {

constexpr std::size_t kCurveLevels = 256;
// A level or two at black can be a curve that is merely flat there (values
// below 1 truncate to 0), and a level or two at white next to the end does
// the image no harm; four in a row is a curve that leaves the scale.
constexpr std::size_t kMinimumRun = 4;

// The first run of at least kMinimumRun levels at the curve's black or
// white (its first and last entries, where the library bounds it) strictly
// between its ends, as "A..B".
std::string OvershootRun(const std::vector<std::uint16_t> &curve, const char **end) {
  const std::size_t top = kCurveLevels - 1;
  for (std::size_t i = 1; i < top;) {
    const std::uint16_t v = curve[i];
    std::size_t last = i;
    while (last + 1 < top && curve[last + 1] == v) ++last;
    if ((v == curve[0] || v == curve[top]) && last - i + 1 >= kMinimumRun) {
      *end = v == curve[0] ? "black" : "white";
      return std::to_string(i) + ".." + std::to_string(last);
    }
    i = last + 1;
  }
  return "";
}

}  // namespace

std::string FindToneProblem(const std::vector<std::uint16_t> &table, const ToneOptions &settings) {
  const std::size_t count = table.size();
  if (count < 2) return "";
  const std::size_t top = count - 1;
  const std::string scale = " (input levels 0.." + std::to_string(top) + ")";
  bool constant = true;
  for (const std::uint16_t entry : table) constant = constant && entry == table[0];
  if (constant) {
    return "the tone table is constant: every level becomes " + std::to_string(table[0]);
  }
  if (table[top] < table[0]) {
    return "the tone table is inverted: black becomes " + std::to_string(table[0]) + " and white " +
           std::to_string(table[top]);
  }
  for (std::size_t i = 0; i < top; ++i) {
    if (table[i + 1] < table[i]) {
      return "the tone table is not monotone: it falls from level " + std::to_string(i) + " to " +
             std::to_string(i + 1) + scale;
    }
  }
  std::size_t low = 1;
  while (low < count && table[low] == table[0]) ++low;
  std::size_t high = 1;
  while (high < count && table[top - high] == table[top]) ++high;
  if (low + high > count / 2) {
    return "the tone table clips " + std::to_string(low + high) + " of " + std::to_string(count) +
           " levels to its ends (" + std::to_string(low) + " to " + std::to_string(table[0]) +
           ", " + std::to_string(high) + " to " + std::to_string(table[top]) + ")";
  }
  if (!settings.curve.empty()) {
    ToneOptions curveAlone;
    curveAlone.curve = settings.curve;
    std::vector<std::uint16_t> curve;
    const char *end = "";
    if (BuildToneTable(curveAlone, kCurveLevels, kCurveLevels, &curve)) {
      const std::string run = OvershootRun(curve, &end);
      if (!run.empty()) {
        return std::string("the curve leaves the scale between its points and clips levels ") +
               run + " to " + end;
      }
    }
  }
  return "";
}

}  // namespace corvel::tool
