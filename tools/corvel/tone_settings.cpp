// The tone options of the command line and the record they fill.
#include "tone_settings.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace corvel::tool {

// Converts between three forms of the tone settings: command-line options, the ToneSettings struct
// and the library's EnhanceSetting record. ParseToneOption takes one option per call and fills
// just the fields that option names, so settings build up over repeated calls from the neutral
// defaults. Record then hands them to the library, and ToOptions writes them back as option text.
// The option names appear in the help text, in ToOptions and in ParseToneOption, and the three
// have to agree.
const char kToneOptionsHelp[] =
    "Tone options (all levels on the 0..255 scale, whatever the bit depth; numbers\n"
    "are decimal). Values outside the useful ranges below are accepted, as the\n"
    "library defines them, but tone warns when the table they give is constant,\n"
    "inverted, not monotone or clipped (see 'corvel table --format svg'):\n"
    "  --brightness N         offset added to every level, a whole number; useful\n"
    "                         inside -255..255 (from there on all black or white)\n"
    "  --contrast N           < 0 compresses toward the middle, > 0 stretches;\n"
    "                         useful inside -127..127 (-127 is flat grey, 127 a\n"
    "                         step; beyond, the table inverts or stays a step)\n"
    "  --gain F               factor on every level, e.g. 1.05 or 9e-1 (stored as a\n"
    "                         32-bit float); useful above 0\n"
    "  --gamma G              gamma, a multiple of 0.1 within -12.8..12.7; useful\n"
    "                         above 0 (default 1.0; 2.2 brightens the mid-tones,\n"
    "                         below 1 darkens them; 0 and below give a step)\n"
    "  --input-levels LO:HI   input black and white points, LO below HI (default\n"
    "                         0:255)\n"
    "  --output-levels LO:HI  output black and white points, LO below HI (default\n"
    "                         0:255)\n"
    "  --curve X:Y[,X:Y...]   tone curve through 1 to 10 control points, X within\n"
    "                         1..254 and distinct, Y within 0..255. The curve is one\n"
    "                         polynomial through all the points, 0:0 and 255:255\n"
    "                         included, so between points it may overshoot and be\n"
    "                         clipped: few points, close to the diagonal, behave best\n";

EnhanceSetting ToneSettings::Record() const {
  EnhanceSetting record;
  // Zeroing the whole record first gives padding, and a field with no assignment below, a defined
  // value.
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
  // The count is 8 bits wide, so the curve must hold at most 127 points; the option's documented
  // limit of 10 stays well inside that.
  record.CurvePointCount = static_cast<std::int8_t>(curve.size());
  // data() of an empty vector may be non-null, so the empty case is spelled out. The record
  // borrows the points: taken from a temporary ToneSettings with a curve, it would dangle.
  record.CurvePoints = curve.empty() ? nullptr : curve.data();
  return record;
}

// Each test compares with the default in the struct's declaration. If a default changes there,
// change it here too, or an option left out would be read back as another value.
std::string ToneSettings::ToOptions() const {
  std::string text;
  const auto add = [&text](const std::string &option) {
    if (!text.empty()) text += ' ';
    text += option;
  };
  if (brightness != 0) add("--brightness " + std::to_string(brightness));
  if (contrast != 0) add("--contrast " + std::to_string(contrast));
  if (gain != 1.0f) {
    char buffer[32];
    // Nine significant digits give back the same float.
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(gain));
    add(std::string("--gain ") + buffer);
  }
  if (gamma != 10) {
    // The sign is written apart from the digits because -5 / 10 is 0 and would lose it: -5 gives
    // "-0.5" and 22 gives "2.2". Negating happens in int, so -128 becomes 128 without overflow and
    // prints "-12.8".
    const int magnitude = gamma < 0 ? -gamma : gamma;
    add(std::string("--gamma ") + (gamma < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." +
        std::to_string(magnitude % 10));
  }
  // The option takes both ends, so one changed end writes the pair: 10 and 255 give
  // "--input-levels 10:255".
  if (inputShadow != 0 || inputHighlight != 255) {
    add("--input-levels " + std::to_string(inputShadow) + ":" + std::to_string(inputHighlight));
  }
  if (outputShadow != 0 || outputHighlight != 255) {
    add("--output-levels " + std::to_string(outputShadow) + ":" +
        std::to_string(outputHighlight));
  }
  if (!curve.empty()) {
    std::string points;
    for (const CurvePoint &point : curve) {
      if (!points.empty()) points += ',';
      points += std::to_string(point.X) + ":" + std::to_string(point.Y);
    }
    add("--curve " + points);
  }
  return text;
}

// For a name that is not a tone option it returns before touching args, settings or error, so the
// caller can still try the name elsewhere.
OptionResult ParseToneOption(const std::string &name, ArgumentReader &args,
                             ToneSettings *settings, std::string *error) {
  // A name added here needs its own branch below; without one it would fall into the last else and
  // be parsed as a curve.
  static const char *const kNames[] = {"--brightness",   "--contrast",      "--gain",
                                       "--gamma",        "--input-levels",  "--output-levels",
                                       "--curve"};
  bool known = false;
  for (const char *known_name : kNames) known = known || name == known_name;
  if (!known) return OptionResult::kNotMine;

  std::string value;
  if (!args.TakeValue(&value)) {
    *error = name + " needs a value";
    return OptionResult::kBad;
  }
  bool ok = false;
  long long number = 0;
  if (name == "--brightness" || name == "--contrast") {
    // The limits are those of the 32-bit fields, so the cast below loses nothing, and values
    // outside the useful ranges pass. A failed parse leaves the field as it was.
    ok = ParseInteger(name, value, INT32_MIN, INT32_MAX, &number, error);
    if (ok) {
      (name == "--brightness" ? settings->brightness : settings->contrast) =
          static_cast<std::int32_t>(number);
    }
  } else if (name == "--gain") {
    ok = ParseFloatValue(name, value, &settings->gain, error);
  } else if (name == "--gamma") {
    ok = ParseGamma(name, value, &settings->gamma, error);
  } else if (name == "--input-levels") {
    ok = ParseLevelPair(name, value, &settings->inputShadow, &settings->inputHighlight, error);
  } else if (name == "--output-levels") {
    ok = ParseLevelPair(name, value, &settings->outputShadow, &settings->outputHighlight, error);
  } else {
    // Only --curve can get here, since the list above has turned away unknown names.
    ok = ParseCurve(name, value, &settings->curve, error);
  }
  return ok ? OptionResult::kTaken : OptionResult::kBad;
}

}  // namespace corvel::tool
