// Tone tables that wreck an image: found so that tone can warn about them.
#ifndef CORVEL_TOOL_TONE_CHECK_H
#define CORVEL_TOOL_TONE_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

#include "tone_options.h"

namespace corvel::tool {

// What is wrong with a table built for these settings, or "" when nothing
// is. Checked in this order, the first that applies:
// - constant: every entry the same;
// - inverted: the last entry below the first;
// - not monotone: an entry below the one before it;
// - clipped: more than half of the levels in the flat runs at the two ends
//   (from level 0 up, entries equal to the first; from the top level down,
//   entries equal to the last);
// - overshooting curve: the curve alone (its table of 256 levels with the
//   other settings neutral) at its black or white (its first and last
//   entries, where the library bounds it) for four or more consecutive
//   levels within 1..254, where the polynomial leaves the scale and is clipped.
std::string FindToneProblem(const std::vector<std::uint16_t> &table, const ToneOptions &settings);

}  // namespace corvel::tool

#endif
