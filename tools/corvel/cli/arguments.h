// Reading a subcommand's words and parsing option values.
#ifndef CORVEL_TOOL_ARGUMENTS_H
#define CORVEL_TOOL_ARGUMENTS_H

#include <corvel.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvel::tool {

// The words after the subcommand, read from left to right. Options are
// "--name VALUE", "--name=VALUE" or "-o VALUE"; "--" ends the options.
class ArgumentReader {
 public:
  explicit ArgumentReader(std::vector<std::string> words);

  bool AtEnd() const { return next_ >= words_.size(); }

  // Reads the next word into *word. Returns true when it is an option (then
  // *word is its name, without a value given with '='), false when it is a
  // positional argument.
  bool Next(std::string *word);

  // The value of the option just read: the text after '=' or the next word.
  // False when there is none.
  bool TakeValue(std::string *value);

  // True when the option just read carried "=VALUE" (wrong for a flag).
  bool HasInlineValue() const { return hasInlineValue_; }

 private:
  std::vector<std::string> words_;
  std::size_t next_ = 0;
  bool optionsEnded_ = false;
  bool hasInlineValue_ = false;
  std::string inlineValue_;
};

// Takes the value of the option just read and parses it as ParseInteger
// does; false with a message when it is missing or bad.
bool TakeInteger(ArgumentReader &args, const std::string &option, long long min, long long max,
                 long long *value, std::string *error);

// Each parser returns false with a message naming the option in *error.
bool ParseInteger(const std::string &option, const std::string &text, long long min, long long max,
                  long long *value, std::string *error);
bool ParseFloatValue(const std::string &option, const std::string &text, float *value,
                     std::string *error);
// A gamma such as "2.2": a multiple of 0.1 within -12.8..12.7, as tenths.
bool ParseGamma(const std::string &option, const std::string &text, std::int8_t *tenths,
                std::string *error);
// "LO:HI", each on the 0..255 scale.
bool ParseLevelPair(const std::string &option, const std::string &text, std::uint32_t *low,
                    std::uint32_t *high, std::string *error);
// "X:Y[,X:Y...]": 1 to CORVEL_MAX_CURVE_POINTS points, X within 1..254 and
// distinct, Y within 0..255.
bool ParseCurve(const std::string &option, const std::string &text, std::vector<CurvePoint> *points,
                std::string *error);

}  // namespace corvel::tool

#endif
