// Writes src/numeric/power_tables.inc, every constant and table of Power,
// computed in quadruple precision (libquadmath, 113 bits) and rounded to
// double; scripts/generate-power-tables.sh runs it. Needs GCC's __float128
// on x86-64. Fails, writing nothing, where a table misses the property that
// Power's error bound takes from it.
#include <quadmath.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

using Quad = __float128;

std::string Hex(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

// value rounded to its leading `bits` bits.
double RoundToBits(Quad value, int bits) {
  int exponent;
  frexpq(value, &exponent);
  const Quad scale = ldexpq(1, bits - exponent);
  return static_cast<double>(rintq(value * scale) / scale);
}

// The double-double {hi, lo} nearest to value, as an initialiser.
std::string DoubleDouble(Quad value) {
  const double hi = static_cast<double>(value);
  return "{" + Hex(hi) + ", " + Hex(static_cast<double>(value - hi)) + "}";
}

class Writer {
 public:
  void Line(const std::string &line) { text_ += line + "\n"; }
  void Constant(const char *name, double value) {
    Line("inline constexpr double " + std::string(name) + " = " + Hex(value) + ";");
  }
  const std::string &Text() const { return text_; }

 private:
  std::string text_;
};

bool Fail(const char *what) {
  std::fprintf(stderr, "generate_power_tables: %s\n", what);
  return false;
}

void WriteConstants(Writer &out) {
  const Quad ln2 = logq(Quad{2});
  const double high = RoundToBits(ln2, 42);
  const double middle = RoundToBits(ln2 - high, 42);
  out.Line("// ln 2 = kLn2High + kLn2Low for the first phase, and kLn2High + kLn2Middle +");
  out.Line("// kLn2Tail for the accurate path. The high and middle parts have 42 bits:");
  out.Line("// their products with a binary exponent are exact.");
  out.Constant("kLn2High", high);
  out.Constant("kLn2Low", static_cast<double>(ln2 - high));
  out.Constant("kLn2Middle", middle);
  out.Constant("kLn2Tail", static_cast<double>(ln2 - high - middle));
  out.Line("");

  const Quad over64 = ln2 / 64;
  const double over64High = RoundToBits(over64, 36);
  const double over64Middle = RoundToBits(over64 - over64High, 36);
  out.Line("// ln 2 / 64 in three parts; the first two have 36 bits, so that their");
  out.Line("// products with any k of the reduction (|k| < 2^17) are exact.");
  out.Constant("kLn2Over64High", over64High);
  out.Constant("kLn2Over64Middle", over64Middle);
  out.Constant("kLn2Over64Tail", static_cast<double>(over64 - over64High - over64Middle));
  out.Constant("k64OverLn2", static_cast<double>(64 / ln2));
  out.Line("");
}

// The first phase's points j/256 cover z in [181/256, 362/256): 1/c is
// rounded to 26 bits, so that z's 26-bit head times it is exact, and the high
// part of -log(1/c) lies on the grid of 2^-42, as k * kLn2High does, so that
// their sum is exact.
bool WriteLogPoints256(Writer &out) {
  out.Line("inline constexpr int kFirstLogPoint256 = 181;");
  out.Line("inline constexpr LogPoint kLogPoints256[] = {");
  Quad largestR = 0;
  for (int j = 181; j <= 362; ++j) {
    const double inverse = RoundToBits(Quad{256} / j, 26);
    const Quad log = -logq(static_cast<Quad>(inverse));
    // + 0.0: the point 1 has 0 parts, not -0.
    const double high = static_cast<double>(rintq(log * Quad{0x1p42}) * Quad{0x1p-42}) + 0.0;
    const double low = static_cast<double>(log - high) + 0.0;
    if (std::fabs(low) > 0x1p-43) return Fail("a low part of kLogPoints256 exceeds 2^-43");
    out.Line("    {" + Hex(inverse) + ", {" + Hex(high) + ", " + Hex(low) + "}},  // " +
             std::to_string(j) + "/256");
    // z * inverse - 1 at both ends of the point's interval, within [181, 362).
    const Quad below = j == 181 ? 181 : j - Quad{0.5};
    const Quad above = j == 362 ? 362 : j + Quad{0.5};
    for (const Quad end : {below, above}) {
      const Quad r = fabsq(end / 256 * inverse - 1);
      if (r > largestR) largestR = r;
    }
  }
  out.Line("};");
  out.Line("// Largest |z * inverse - 1|: " + Hex(static_cast<double>(largestR)) + ".");
  out.Line("");
  return true;
}

void WriteLogPoints64(Writer &out) {
  out.Line("inline constexpr int kFirstLogPoint64 = 45;");
  out.Line("inline constexpr LogPoint kLogPoints64[] = {");
  for (int j = 45; j <= 91; ++j) {
    const double inverse = 64.0 / j;
    out.Line("    {" + Hex(inverse) + ", " + DoubleDouble(-logq(static_cast<Quad>(inverse))) +
             "},  // " + std::to_string(j) + "/64");
  }
  out.Line("};");
  out.Line("");
}

void WriteExp2Points(Writer &out) {
  out.Line("// 2^(i/128), i = 0..127; entry 2j is 2^(j/64), which the accurate path takes.");
  out.Line("inline constexpr numeric::DoubleDouble kExp2Points[] = {");
  for (int i = 0; i < 128; ++i) {
    out.Line("    " + DoubleDouble(exp2q(i / Quad{128})) + ",  // 2^(" + std::to_string(i) +
             "/128)");
  }
  out.Line("};");
  out.Line("");
}

void WriteSeries(Writer &out) {
  out.Line("// 1/3, 1/5 and 1/7 of the accurate path's series of atanh.");
  const struct {
    const char *name;
    int n;
  } fractions[] = {{"kOneThird", 3}, {"kOneFifth", 5}, {"kOneSeventh", 7}};
  for (const auto &fraction : fractions) {
    out.Line("inline constexpr numeric::DoubleDouble " + std::string(fraction.name) + " = " +
             DoubleDouble(1 / static_cast<Quad>(fraction.n)) + ";");
  }
  out.Line("");
  out.Line("// 1/n! for n = 0..6 of the accurate path's Taylor series of exp.");
  out.Line("inline constexpr numeric::DoubleDouble kInverseFactorials[] = {");
  Quad factorial = 1;
  for (int n = 0; n <= 6; ++n) {
    if (n > 0) factorial *= n;
    out.Line("    " + DoubleDouble(1 / factorial) + ",  // 1/" + std::to_string(n) + "!");
  }
  out.Line("};");
  out.Line("");
}

}  // namespace

int main() {
  Writer out;
  out.Line("// generated by tools/gen/power_tables.cpp, do not edit:");
  out.Line("// scripts/generate-power-tables.sh writes it.");
  out.Line("// The constants and tables of Power, from quadruple precision.");
  out.Line("#ifndef CORVEL_NUMERIC_POWER_TABLES_INC");
  out.Line("#define CORVEL_NUMERIC_POWER_TABLES_INC");
  out.Line("");
  out.Line("#include \"numeric/double_double.h\"");
  out.Line("");
  out.Line("namespace corvel::power_tables {");
  out.Line("");
  out.Line("// A point c near which the logarithm's argument is reduced: inverse is");
  out.Line("// close to 1/c, negativeLog is -log(inverse).");
  out.Line("struct LogPoint {");
  out.Line("  double inverse;");
  out.Line("  numeric::DoubleDouble negativeLog;");
  out.Line("};");
  out.Line("");
  WriteConstants(out);
  out.Line("// The first phase's points c = j/256, j = 181..362: inverse is 1/c rounded to");
  out.Line("// 26 bits, negativeLog.hi a multiple of 2^-42 and |negativeLog.lo| <= 2^-43.");
  if (!WriteLogPoints256(out)) return 1;
  out.Line("// The accurate path's points c = j/64, j = 45..91: inverse is the double");
  out.Line("// nearest 1/c.");
  WriteLogPoints64(out);
  WriteExp2Points(out);
  WriteSeries(out);
  out.Line("}  // namespace corvel::power_tables");
  out.Line("");
  out.Line("#endif");
  std::fputs(out.Text().c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
