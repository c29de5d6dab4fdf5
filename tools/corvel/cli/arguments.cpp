// Reading a subcommand's words and parsing option values.
#include "arguments.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "formats/diagnostics.h"

namespace corvel::tool {

// Turns command-line words into options, positionals and checked values. Next hands out one word
// at a time and says whether it is an option; TakeValue then supplies that option's value, from
// the same word or the following one, so it belongs right after Next. The parsers below share one
// contract: on failure they return false with a message in error that names the option and quotes
// the offending text or coordinate, and they store a result only once the whole text has passed.
ArgumentReader::ArgumentReader(std::vector<std::string> words) : words_(std::move(words)) {}

// Returns true for an option, false for a positional word. It reads words_ without a bounds check,
// so at least one word must be left when it is called.
bool ArgumentReader::Next(std::string *word) {
  // An inline value nobody took is dropped here, so it cannot pass to a later option.
  hasInlineValue_ = false;
  inlineValue_.clear();
  *word = words_[next_++];
  if (!optionsEnded_ && *word == "--") {
    optionsEnded_ = true;
    if (AtEnd()) return false;
    *word = words_[next_++];
  }
  // A lone "-" and words after "--" are positional.
  if (optionsEnded_ || word->size() < 2 || (*word)[0] != '-') return false;
  // Only "--" options split, at the first '=': "--quality=80" leaves "--quality" in word and "80"
  // as the inline value, while "-q=80" stays whole.
  const std::size_t equals = word->find('=');
  if (word->compare(0, 2, "--") == 0 && equals != std::string::npos) {
    hasInlineValue_ = true;
    inlineValue_ = word->substr(equals + 1);
    word->resize(equals);
  }
  return true;
}

// The following word is taken as it stands, even with a leading '-', so negative numbers work as
// values. "--name=" counts as having a value, the empty string.
bool ArgumentReader::TakeValue(std::string *value) {
  if (hasInlineValue_) {
    *value = inlineValue_;
    // Cleared so that a second call moves on to the next word instead of repeating this value.
    hasInlineValue_ = false;
    return true;
  }
  if (AtEnd()) return false;
  *value = words_[next_++];
  return true;
}

namespace {

std::string Quoted(const std::string &text) { return Quote(text); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// strtoll and strtod accept leading blanks; a value must not have them.
bool StartsLikeNumber(const std::string &text) {
  if (text.empty()) return false;
  const char c = text[0];
  return IsDigit(c) || c == '-' || c == '+' || c == '.';
}

bool ParseIntegerPart(const std::string &text, long long *value) {
  if (!StartsLikeNumber(text) || text[0] == '.') return false;
  // strtoll leaves errno alone on success, so an old ERANGE would otherwise look like an overflow.
  errno = 0;
  char *end = nullptr;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  // Refuses text with no digits, such as "-", and trailing characters, as in "12px".
  if (end == text.c_str() || *end != '\0') return false;
  // Out of the 64-bit range saturates; every caller's range is far inside it.
  *value = errno == ERANGE ? (parsed < 0 ? -1 : 1) * (1LL << 62) : parsed;
  return true;
}

}  // namespace

bool ParseInteger(const std::string &option, const std::string &text, long long min, long long max,
                  long long *value, std::string *error) {
  long long parsed = 0;
  if (!ParseIntegerPart(text, &parsed)) {
    *error = option + ": " + Quoted(text) + " is not a whole number";
    return false;
  }
  // Both bounds are inclusive.
  if (parsed < min || parsed > max) {
    *error = option + ": " + Quoted(text) + " is out of range (" + std::to_string(min) + ".." +
             std::to_string(max) + ")";
    return false;
  }
  *value = parsed;
  return true;
}

bool TakeInteger(ArgumentReader &args, const std::string &option, long long min, long long max,
                 long long *value, std::string *error) {
  std::string text;
  if (!args.TakeValue(&text)) {
    *error = option + " needs a value";
    return false;
  }
  return ParseInteger(option, text, min, max, value, error);
}

// Decimal notation only: [sign] digits [. digits] [e [sign] digits], with
// a digit before or after the point. strtod would also take hexadecimal,
// "inf" and "nan".
bool IsDecimal(const std::string &text) {
  std::size_t i = 0;
  // Steps i past a run of digits and returns its length, so zero means that none were there.
  const auto digits = [&text, &i] {
    const std::size_t start = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    return i - start;
  };
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  // "5." and ".5" pass; "." and "e3" do not.
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

bool ParseFloatValue(const std::string &option, const std::string &text, float *value,
                     std::string *error) {
  if (!IsDecimal(text)) {
    *error = option + ": " + Quoted(text) + " is not a decimal number";
    return false;
  }
  errno = 0;
  // No end pointer is needed, since IsDecimal has already matched the whole text.
  const double parsed = std::strtod(text.c_str(), nullptr);
  // "1e999" overflows to infinity, while "1e39" is a finite double but beyond FLT_MAX; both are
  // refused before the narrowing cast.
  if (!std::isfinite(parsed) || std::fabs(parsed) > static_cast<double>(FLT_MAX)) {
    *error = option + ": " + Quoted(text) + " is out of range for a 32-bit float";
    return false;
  }
  // The record holds a 32-bit float: the nearest one to the decimal value.
  *value = static_cast<float>(parsed);
  return true;
}

// The result is in tenths and must fit an int8_t: "-12.8" gives -128.
bool ParseGamma(const std::string &option, const std::string &text, std::int8_t *tenths,
                std::string *error) {
  // Read as decimal digits, so that "2.2" is exactly 22 tenths.
  std::size_t i = 0;
  // The sign is kept apart because whole is 0 for "-0.5" and could not carry it; the result is -1
  // * (0 * 10 + 5) = -5.
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++i;
  long long whole = 0;
  int digits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i, ++digits) {
    // Stops growing at four digits, which prevents overflow on long input and is still far out of
    // range below.
    if (whole < 1000) whole = whole * 10 + (text[i] - '0');
  }
  int tenth = 0;
  bool finer = false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    // Zeros after the first decimal place are harmless: "2.20" is 22 tenths, but "2.25" sets
    // finer.
    for (int place = 0; i < text.size() && IsDigit(text[i]); ++i, ++place, ++digits) {
      if (place == 0)
        tenth = text[i] - '0';
      else if (text[i] != '0')
        finer = true;
    }
  }
  if (digits == 0 || i != text.size()) {
    *error = option + ": " + Quoted(text) + " is not a number";
    return false;
  }
  if (finer) {
    *error = option + ": " + Quoted(text) + " is not a multiple of 0.1";
    return false;
  }
  const long long value = (negative ? -1 : 1) * (whole * 10 + tenth);
  if (value < -128 || value > 127) {
    *error = option + ": " + Quoted(text) + " is out of range (-12.8..12.7)";
    return false;
  }
  *tenths = static_cast<std::int8_t>(value);
  return true;
}

bool ParseLevelPair(const std::string &option, const std::string &text, std::uint32_t *low,
                    std::uint32_t *high, std::string *error) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) {
    *error = option + ": " + Quoted(text) + " is not of the form LO:HI";
    return false;
  }
  long long lowValue = 0;
  long long highValue = 0;
  // A second colon is caught here: "10:20:30" leaves "20:30" as the high part, which is not a
  // whole number.
  if (!ParseInteger(option, text.substr(0, colon), 0, 255, &lowValue, error) ||
      !ParseInteger(option, text.substr(colon + 1), 0, 255, &highValue, error)) {
    return false;
  }
  *low = static_cast<std::uint32_t>(lowValue);
  *high = static_cast<std::uint32_t>(highValue);
  return true;
}

// Reads "64:80,128:140" as two points and keeps them in the order given, without sorting.
bool ParseCurve(const std::string &option, const std::string &text, std::vector<CurvePoint> *points,
                std::string *error) {
  std::vector<CurvePoint> parsed;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::size_t colon = item.find(':');
    // Empty text and a trailing comma both end up here, as an empty item with no colon.
    if (colon == std::string::npos) {
      *error = option + ": " + Quoted(item) + " is not a point of the form X:Y";
      return false;
    }
    long long x = 0;
    long long y = 0;
    if (!ParseInteger(option + " X", item.substr(0, colon), 1, 254, &x, error) ||
        !ParseInteger(option + " Y", item.substr(colon + 1), 0, 255, &y, error)) {
      return false;
    }
    // Compared with every earlier point, so duplicates are found even when they are not adjacent.
    for (const CurvePoint &point : parsed) {
      if (point.X == x) {
        *error = option + ": two points at X " + std::to_string(x);
        return false;
      }
    }
    // Checked before the push, so exactly CORVEL_MAX_CURVE_POINTS points are still accepted.
    if (parsed.size() == CORVEL_MAX_CURVE_POINTS) {
      *error = option + ": more than " + std::to_string(CORVEL_MAX_CURVE_POINTS) + " points";
      return false;
    }
    parsed.push_back(CurvePoint{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  *points = std::move(parsed);
  return true;
}

}  // namespace corvel::tool
