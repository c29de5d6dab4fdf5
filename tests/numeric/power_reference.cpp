// Prints the reference values of power_test.cpp, from quadruple precision
// (libquadmath, 113 bits) rounded to double; with --tables, the constant
// tables of the accurate path in src/numeric/power.cpp instead, and with
// --first-phase-tables the whole of src/numeric/power_tables.h, the tables of
// the first phase:
//   power_reference --first-phase-tables >src/numeric/power_tables.h
// Not part of the suite: it needs
// GCC's __float128 on x86-64, and is built on request as power_reference.
// A value whose quadruple result lies too close to a halfway point between
// two doubles to be decided is reported, and the program fails.
#include <quadmath.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "power_sweep.h"

namespace {

bool g_undecided = false;

// The correctly rounded double of x^y, decided from quadruple precision.
double Reference(double x, double y) {
  const __float128 exact = powq(static_cast<__float128>(x), static_cast<__float128>(y));
  const double rounded = static_cast<double>(exact);
  if (rounded == 0 || !std::isfinite(rounded)) return rounded;
  const __float128 up = (static_cast<__float128>(rounded) + std::nextafter(rounded, INFINITY)) / 2;
  const __float128 down =
      (static_cast<__float128>(rounded) + std::nextafter(rounded, -INFINITY)) / 2;
  const __float128 margin = fabsq(exact) * 0x1p-108;
  if (fabsq(exact - up) < margin || fabsq(exact - down) < margin) {
    std::printf("// undecided: %a ^ %a\n", x, y);
    g_undecided = true;
  }
  return rounded;
}

void PrintCase(double x, double y) { std::printf("    {%a, %a, %a},\n", x, y, Reference(x, y)); }

// A double-double {hi, lo} nearest to value.
void PrintDoubleDouble(__float128 value) {
  const double hi = static_cast<double>(value);
  std::printf("{%a, %a}", hi, static_cast<double>(value - hi));
}

// value rounded to its leading `bits` bits.
double RoundToBits(__float128 value, int bits) {
  int exponent;
  frexpq(value, &exponent);
  const __float128 scale = ldexpq(1, bits - exponent);
  return static_cast<double>(rintq(value * scale) / scale);
}

void PrintTables() {
  std::printf("// kLogTable: 64/j and -log of that double, j = 45..91.\n");
  for (int j = 45; j <= 91; ++j) {
    const double inverse = 64.0 / j;
    std::printf("    {%a, ", inverse);
    PrintDoubleDouble(-logq(static_cast<__float128>(inverse)));
    std::printf("},  // %d/64\n", j);
  }
  const __float128 ln2 = logq(2.0Q);
  const double part1 = RoundToBits(ln2, 42);
  const double part2 = RoundToBits(ln2 - part1, 42);
  std::printf("// kLn2Part1..3: %a %a %a\n", part1, part2,
              static_cast<double>(ln2 - part1 - part2));
  const double over64Part1 = RoundToBits(ln2 / 64, 36);
  const double over64Part2 = RoundToBits(ln2 / 64 - over64Part1, 36);
  std::printf("// kLn2Over64Part1..3: %a %a %a; k64OverLn2 %a\n", over64Part1, over64Part2,
              static_cast<double>(ln2 / 64 - over64Part1 - over64Part2),
              static_cast<double>(64 / ln2));
  std::printf("// kExp2Table: 2^(j/64), j = 0..63.\n");
  for (int j = 0; j < 64; ++j) {
    std::printf("    ");
    PrintDoubleDouble(exp2q(j / 64.0Q));
    std::printf(",  // 2^(%d/64)\n", j);
  }
  std::printf("// Series: 1/3, 1/5, 1/7; 1/n! for n = 3..6.\n");
  for (const int n : {3, 5, 7}) {
    PrintDoubleDouble(1 / static_cast<__float128>(n));
    std::printf("\n");
  }
  __float128 factorial = 2;
  for (int n = 3; n <= 6; ++n) {
    factorial *= n;
    PrintDoubleDouble(1 / factorial);
    std::printf("\n");
  }
}

// src/numeric/power_tables.h. The logarithm's points c = j/256 cover z in
// [181/256, 362/256), where the first phase reduces its argument: 1/c is
// rounded to 26 bits so that z's 26-bit head times it is exact, and the high
// part of -log(1/c) lies on the grid of 2^-42, as k * kLn2High does, so that
// their sum is exact.
void PrintFirstPhaseTables() {
  const __float128 ln2 = logq(2.0Q);
  const double ln2High = RoundToBits(ln2, 42);
  std::printf(
      "// The tables of Power's first phase, from quadruple precision: printed by\n"
      "// tests/numeric/power_reference.cpp --first-phase-tables.\n"
      "#ifndef CORVEL_NUMERIC_POWER_TABLES_H\n"
      "#define CORVEL_NUMERIC_POWER_TABLES_H\n\n"
      "namespace corvel::power_tables {\n\n"
      "// ln 2 = kLn2High + kLn2Low, the high part of 42 bits: its product with a\n"
      "// binary exponent is exact.\n"
      "inline constexpr double kLn2High = %a;\n"
      "inline constexpr double kLn2Low = %a;\n\n",
      ln2High, static_cast<double>(ln2 - ln2High));

  std::printf(
      "// The points c = j/256 near which the logarithm's argument z is reduced,\n"
      "// j = 181..362: inverse is 1/c rounded to 26 bits, logHigh + logLow is\n"
      "// -log(inverse), with logHigh a multiple of 2^-42 and |logLow| <= 2^-43.\n"
      "struct LogPoint {\n"
      "  double inverse;\n"
      "  double logHigh;\n"
      "  double logLow;\n"
      "};\n\n"
      "inline constexpr int kFirstLogPoint = 181;\n"
      "inline constexpr LogPoint kLogPoints[] = {\n");
  __float128 largestR = 0;
  for (int j = 181; j <= 362; ++j) {
    const double inverse = RoundToBits(256.0Q / j, 26);
    const __float128 log = -logq(static_cast<__float128>(inverse));
    // + 0.0: the point 1 has 0 parts, not -0.
    const double logHigh = static_cast<double>(rintq(log * 0x1p42Q) * 0x1p-42Q) + 0.0;
    std::printf("    {%a, %a, %a},  // %d/256\n", inverse, logHigh,
                static_cast<double>(log - logHigh) + 0.0, j);
    // z * inverse - 1 at both ends of the points' interval, within [181, 362).
    const __float128 low = j == 181 ? 181 : j - 0.5Q;
    const __float128 high = j == 362 ? 362 : j + 0.5Q;
    for (const __float128 end : {low, high}) {
      const __float128 r = fabsq(end / 256 * inverse - 1);
      if (r > largestR) largestR = r;
    }
  }
  std::printf("};\n// Largest |z * inverse - 1|: %a.\n\n", static_cast<double>(largestR));

  std::printf(
      "// 2^(i/128) = high + low, i = 0..127.\n"
      "struct Exp2Point {\n"
      "  double high;\n"
      "  double low;\n"
      "};\n\n"
      "inline constexpr Exp2Point kExp2Points[] = {\n");
  for (int i = 0; i < 128; ++i) {
    const __float128 value = exp2q(i / 128.0Q);
    const double high = static_cast<double>(value);
    std::printf("    {%a, %a},  // 2^(%d/128)\n", high, static_cast<double>(value - high), i);
  }
  std::printf("};\n\n}  // namespace corvel::power_tables\n\n#endif\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--tables") == 0) {
    PrintTables();
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--first-phase-tables") == 0) {
    PrintFirstPhaseTables();
    return 0;
  }
  std::printf("// Gamma sweep digests, one for each denominator.\n");
  for (const corvel::testing::SweepDenominator& denominator : corvel::testing::kSweepDenominators) {
    const std::uint64_t digest = corvel::testing::SweepDigest(denominator, Reference);
    std::printf("    0x%016" PRIx64 ",  // %d\n", digest, denominator.value);
  }

  // Arguments where C libraries' pow functions round the wrong way.
  std::printf("// Hard cases.\n");
  static const double hardCases[][2] = {
      {0x1.b1b1b1b1b1b1bp-2, -0x1.3fffffb000001p-4},  // 108/255, Gamma -128
      {0x1.9866198661986p-4, -0x1.3fffffb000001p-4},  // 102/1023
      {0x1.5a55a55a55a56p-1, -0x1.3fffffb000001p-4},  // 2770/4095
      {0x1.3cc33cc33cc34p-1, -0x1.3fffffb000001p-4},  // 40545/65535
      {0x1.8be58be58be59p-1, -0x1.3fffffb000001p-4},  // 50674/65535
      {0x1.d255d255d255dp-1, -0x1.3fffffb000001p-4},  // 59690/65535
      {0x1.030303030303p-1, -0x1.4514509ff5ae7p-4},   // 129/255, Gamma -127
      {0x1.5e15e15e15e16p-3, -0x1.4514509ff5ae7p-4},  // 700/4095
      {0x1.dbfdbfdbfdbfep-1, -0x1.4514509ff5ae7p-4},  // 3807/4095
      {0x1.7747774777477p-1, -0x1.4514509ff5ae7p-4},  // 48035/65535
      {0x1.ec0313381ec03p-7, 0x1.3fffffb000001p+3},   // 15/999, Gamma 1
      {0x1.e3cfd2e61e3dp-5, 0x1.3fffffb000001p+3},    // 59/999
      {0x1.18db5af8918dbp-2, 0x1.3fffffb000001p+3},   // 274/999
      {0x1.e87a1e87a1e88p-5, 0x1.3fffffb000001p+3},   // 61/1023
      {0x1.2512512512512p-3, 0x1.3fffffb000001p+3},   // 586/4095
      {0x1.72d72d72d72d7p-2, 0x1.3fffffb000001p+3},   // 1483/4095
      {0x1.5fb5fb5fb5fb6p-1, 0x1.3fffffb000001p+3},   // 2813/4095
  };
  for (const auto& c : hardCases) PrintCase(c[0], c[1]);

  // Beyond the normal range, and ties there.
  std::printf("// Subnormal and overflowing results.\n");
  static const double rangeCases[][2] = {
      {2, -1074},    {2, -1075},       {2, -1074.5},          {2, -1022.5}, {0.5, 1074},
      {3, -679},     {10, -320},       {10, -323.5},          {7, -380.25}, {0x1.8p0, -1800},
      {2, 1023},     {2, 1024},        {10, 308.25},          {10, 308.3},  {1.0000001, 7.09e9},
      {0.999, -7e5}, {0x1.fffffffffffffp-1, -0x1p62},
  };
  for (const auto& c : rangeCases) PrintCase(c[0], c[1]);
  return g_undecided ? 1 : 0;
}
