// The tone options of the command line, as rows of a command's option table.
#include "tone_option_rows.h"

#include <corvel.h>

#include <climits>
#include <string>

#include "arguments.h"

namespace corvel::tool {

// Builds the option rows that connect the tone flags to the fields of one ToneOptions. A flag's
// row joins its name, value form and help text to a callback that parses the value and returns
// false, with a message, when it refuses it. The callbacks hold pointers to *options or its
// fields, so reading a command line fills the caller's struct directly. The first row has no flag
// and no callback, as it only carries the heading.
std::vector<OptionRow> ToneOptionRows(ToneOptions *options) {
  // Makes the callback for one signed 32-bit field. The pointer is captured by value because the
  // parameter is gone once this lambda returns.
  const auto integer = [](std::int32_t *field) {
    return [field](const std::string &name, const std::string &value, std::string *error) {
      long long number = 0;
      // Parsing into a wider type lets the range check see a number such as 3000000000, so the
      // cast cannot change an accepted value. A refused one leaves the field as it was.
      if (!ParseInteger(name, value, INT32_MIN, INT32_MAX, &number, error)) return false;
      *field = static_cast<std::int32_t>(number);
      return true;
    };
  };
  // One flag fills two fields here, so the callback carries both pointers.
  const auto levels = [](std::uint32_t *low, std::uint32_t *high) {
    return [low, high](const std::string &name, const std::string &value, std::string *error) {
      return ParseLevelPair(name, value, low, high, error);
    };
  };
  // A braced list copies its rows into the vector; the copied callbacks still point at the same
  // fields.
  return {
      {"", "",
       "Tone options (all levels on the 0..255 scale, whatever the bit depth; numbers\n"
       "are decimal). Values outside the useful ranges below are accepted, as the\n"
       "library defines them, but tone warns when the table they give is constant,\n"
       "inverted, not monotone or clipped (see 'corvel table --format svg'):\n",
       nullptr},
      {"--brightness", "N",
       "offset added to every level, a whole number; useful\n"
       "inside -255..255 (from there on all black or white)",
       integer(&options->brightness)},
      {"--contrast", "N",
       "< 0 compresses toward the middle, > 0 stretches;\n"
       "useful inside -127..127 (-127 is flat grey, 127 a\n"
       "step; beyond, the table inverts or stays a step)",
       integer(&options->contrast)},
      {"--gain", "F",
       "factor on every level, e.g. 1.05 or 9e-1 (stored as a\n"
       "32-bit float); useful above 0",
       [options](const std::string &name, const std::string &value, std::string *error) {
         return ParseFloatValue(name, value, &options->gain, error);
       }},
      {"--gamma", "G",
       "gamma, a multiple of 0.1 within -12.8..12.7; useful\n"
       "above 0 (default 1.0; 2.2 brightens the mid-tones,\n"
       "below 1 darkens them; 0 and below give a step)",
       [options](const std::string &name, const std::string &value, std::string *error) {
         return ParseGamma(name, value, &options->gamma, error);
       }},
      {"--input-levels", "LO:HI",
       "input black and white points, LO below HI (default\n"
       "0:255)",
       levels(&options->inputShadow, &options->inputHighlight)},
      {"--output-levels", "LO:HI",
       "output black and white points, LO below HI (default\n"
       "0:255)",
       levels(&options->outputShadow, &options->outputHighlight)},
      {"--curve", "X:Y[,X:Y...]",
       "tone curve through 1 to " + std::to_string(CORVEL_MAX_CURVE_POINTS) +
           " control points, X within\n"
           "1..254 and distinct, Y within 0..255. The curve is one\n"
           "polynomial through all the points, 0:0 and 255:255\n"
           "included, so between points it may overshoot and be\n"
           "clipped: few points, close to the diagonal, behave best",
       [options](const std::string &name, const std::string &value, std::string *error) {
         return ParseCurve(name, value, &options->curve, error);
       }},
  };
}

}  // namespace corvel::tool
