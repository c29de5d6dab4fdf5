// The power batch against Power, through the kernel this run forces
// (support/forced_kernel.h): the same bits for every base of every gamma curve
// the levels table computes, and for any other arguments, in place too.
#include "numeric/power_batch.h"

#include <corvel.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "numeric/double_bits.h"
#include "numeric/power.h"
#include "numeric/power_sweep.h"
#include "support/counting_heap.h"
#include "support/forced_kernel.h"

namespace corvel {
namespace {

using testing::BitsOf;
using testing::kInfinity;
using testing::kNaN;

// Holds results[n] against Power(bases[n], exponent) bit for bit (NaN
// against any NaN), with the first few differences.
::testing::AssertionResult SameAsPower(const std::vector<double> &bases, double exponent,
                                       const std::vector<double> &results) {
  long differences = 0;
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << std::hexfloat;
  for (std::size_t n = 0; n < bases.size(); ++n) {
    const double expected = Power(bases[n], exponent);
    if (BitsOf(expected) == BitsOf(results[n]) ||
        (std::isnan(expected) && std::isnan(results[n]))) {
      continue;
    }
    if (++differences <= 3) {
      failure << "\n  " << bases[n] << " ^ " << exponent << ": Power gives " << expected
              << ", the batch " << results[n];
    }
  }
  if (differences == 0) return ::testing::AssertionSuccess();
  return failure << "\n  " << differences << " of " << bases.size() << " differ";
}

TEST(PowerBatch, RunsTheForcedKernel) {
  const char *kernel = testing::ForcedKernel(testing::KernelFamily::kPower);
  ASSERT_NE(nullptr, kernel);
  if (const char *named = std::getenv("CORVEL_POWER_KERNEL"); named != nullptr && *named != '\0') {
    EXPECT_STREQ(named, kernel);
  }
  testing::ResetKernelRun(testing::KernelFamily::kPower);
  const double base = 0.5;
  double result;
  PowerBatch(&base, 1, 2.5, &result);
  ASSERT_NE(nullptr, testing::LastKernelRun(testing::KernelFamily::kPower));
  EXPECT_STREQ(kernel, testing::LastKernelRun(testing::KernelFamily::kPower));

  // The levels table's gamma curve goes through it too.
  testing::ResetKernelRun(testing::KernelFamily::kPower);
  EnhanceSetting setting{};
  setting.StructSize = sizeof setting;
  setting.Gain = 1.0f;
  setting.Gamma = 22;
  setting.InputHighlight = 255;
  setting.OutputHighlight = 255;
  std::uint16_t table[256];
  ASSERT_TRUE(CreateMappingTable(table, 256, 256, &setting, false, nullptr));
  EXPECT_EQ(0u, testing::LiveAllocations());
  ASSERT_NE(nullptr, testing::LastKernelRun(testing::KernelFamily::kPower));
  EXPECT_STREQ(kernel, testing::LastKernelRun(testing::KernelFamily::kPower));
}

// A share of the gamma curves: ranges and a span of Gamma values.
struct CurveShare {
  const char *name;  // its ranges and Gamma values, for the test's name
  std::vector<int> ranges;
  int firstGamma;
  int lastGamma;
};

// Names the share in test names (CTest shows the printed value).
void PrintTo(const CurveShare &share, std::ostream *out) { *out << share.name; }

class EveryGammaCurve : public ::testing::TestWithParam<CurveShare> {};

// Every base a / range the curve meets on 256, 1000, 1024, 4096 and 65536
// levels (the range being the level count less one), formed as the levels
// table forms it, for every Gamma: one call per curve, as the table's blocks
// would be, with every alignment and tail of the vector lanes on the way.
// The plain kernel is Power itself, and is left out.
TEST_P(EveryGammaCurve, GivesThePowersOfPower) {
  if (std::strcmp(testing::ForcedKernel(testing::KernelFamily::kPower), "plain") == 0) {
    GTEST_SKIP() << "the plain kernel calls Power";
  }
  for (const int range : GetParam().ranges) {
    std::vector<double> bases(static_cast<std::size_t>(range - 1));
    for (int a = 1; a < range; ++a) {
      bases[static_cast<std::size_t>(a - 1)] = static_cast<double>(a) / static_cast<double>(range);
    }
    std::vector<double> results(bases.size());
    for (int gamma = GetParam().firstGamma; gamma <= GetParam().lastGamma; ++gamma) {
      const double exponent = testing::GammaExponent(gamma);
      PowerBatch(bases.data(), bases.size(), exponent, results.data());
      ASSERT_TRUE(SameAsPower(bases, exponent, results))
          << "Gamma " << gamma << ", range " << range;
    }
  }
}

// In shares of about 4 million powers each, which CTest runs side by side.
INSTANTIATE_TEST_SUITE_P(
    PowerBatch, EveryGammaCurve,
    ::testing::Values(CurveShare{"UpTo4096Levels", {255, 999, 1023, 4095}, -128, 127},
                      CurveShare{"Levels65536GammaBelowMinus64", {65535}, -128, -65},
                      CurveShare{"Levels65536GammaMinus64ToMinus1", {65535}, -64, -1},
                      CurveShare{"Levels65536Gamma0To63", {65535}, 0, 63},
                      CurveShare{"Levels65536Gamma64To127", {65535}, 64, 127}));

TEST(PowerBatch, AnyArgumentsGiveTheBitsOfPower) {
  // Bases of every kind Power tells apart, next to ordinary ones so that
  // every vector mixes lanes the first phase takes with lanes it leaves.
  const double specialBases[] = {0.0,
                                 -0.0,
                                 1.0,
                                 -1.0,
                                 kInfinity,
                                 -kInfinity,
                                 kNaN,
                                 DBL_MIN,
                                 DBL_MIN / 2,
                                 0x1p-1074,
                                 DBL_MAX,
                                 -2.0,
                                 -0.5,
                                 0x1.fffffffffffffp-1,
                                 0x1.0000000000001p0,
                                 1e-300,
                                 1e300,
                                 3.0};
  std::vector<double> bases;
  for (const double special : specialBases) {
    bases.push_back(special);
    bases.push_back(0.3);
    bases.push_back(0.75);
  }
  const double exponents[] = {0.0,        -0.0, 1.0,     -1.0,   2.0,     3.0,       0.5,
                              2.2,        -3.5, 1e-310,  -1e-20, 1e300,   -1e300,    kInfinity,
                              -kInfinity, kNaN, 1.0 / 3, 700.0,  -1075.0, 0x1p53 + 1};
  for (const double exponent : exponents) {
    // Every count up to three vectors and a tail, at every start.
    for (std::size_t start = 0; start < 4; ++start) {
      for (std::size_t count = 0; count + start <= 13; ++count) {
        const std::vector<double> slice(bases.begin() + static_cast<std::ptrdiff_t>(start),
                                        bases.begin() + static_cast<std::ptrdiff_t>(start + count));
        std::vector<double> results(count, -7.0);
        PowerBatch(slice.data(), count, exponent, results.data());
        ASSERT_TRUE(SameAsPower(slice, exponent, results))
            << "start " << start << ", count " << count;
      }
    }
    // The whole row, and in place.
    std::vector<double> results(bases.size());
    PowerBatch(bases.data(), bases.size(), exponent, results.data());
    ASSERT_TRUE(SameAsPower(bases, exponent, results));
    std::vector<double> inPlace = bases;
    PowerBatch(inPlace.data(), inPlace.size(), exponent, inPlace.data());
    ASSERT_TRUE(SameAsPower(bases, exponent, inPlace));
  }
}

// Sixteen bases: `base` and its neighbours, so that each fills whole
// vectors of every kernel (a tail would go to Power itself).
std::vector<double> AroundBase(double base) {
  std::vector<double> bases{base};
  double below = base, above = base;
  while (bases.size() < 16) {
    below = std::nextafter(below, 0.0);
    above = std::nextafter(above, kInfinity);
    bases.push_back(bases.size() % 2 == 0 ? below : above);
  }
  return bases;
}

// Exponents at and around value: the neighbouring doubles, and steps of
// growing relative size on both sides.
std::vector<double> Around(double value) {
  std::vector<double> values{value};
  double below = value, above = value;
  for (int ulp = 0; ulp < 4; ++ulp) {
    values.push_back(below = std::nextafter(below, -kInfinity));
    values.push_back(above = std::nextafter(above, kInfinity));
  }
  for (double step = 0x1p-40; step <= 0x1p-6; step *= 2) {
    values.push_back(value * (1 - step));
    values.push_back(value * (1 + step));
  }
  return values;
}

// Where the kernels hand a base over to Power's accurate path: the range
// bounds of exponent * log(base) (-707 and 709, and past them the ends of
// the subnormal and of the finite range, where a result scaled in the fast
// path would be garbage), and the first power outside that range.
TEST(PowerBatch, TheRangeBoundsGiveTheBitsOfPower) {
  for (const double base :
       {0.5, 2.0, 0.1, 10.0, 2.718281828459045, 0x1.0000001p0, 0x1.fffffffp-1}) {
    const std::vector<double> bases = AroundBase(base);
    std::vector<double> results(bases.size());
    for (const double bound : {-707.0, 709.0, -708.4, -744.4, -745.2, 709.7, 709.8}) {
      for (const double exponent : Around(bound / std::log(base))) {
        PowerBatch(bases.data(), bases.size(), exponent, results.data());
        ASSERT_TRUE(SameAsPower(bases, exponent, results))
            << "exponent " << std::hexfloat << exponent;
      }
    }
  }
  // 0.5^1060 = 2^-1060, subnormal; and the whole way there in quarters.
  const std::vector<double> halves = AroundBase(0.5);
  std::vector<double> results(halves.size());
  PowerBatch(halves.data(), halves.size(), 1060, results.data());
  EXPECT_EQ(BitsOf(0x1p-1060), BitsOf(results[0]));
  for (double exponent = 1000; exponent <= 1080; exponent += 0.25) {
    for (const double signedExponent : {exponent, -exponent}) {
      PowerBatch(halves.data(), halves.size(), signedExponent, results.data());
      ASSERT_TRUE(SameAsPower(halves, signedExponent, results)) << "0.5 ^ " << signedExponent;
    }
  }
}

// The logarithm's reduction: significands at and around 362/256, where the
// base is halved and the table point j/256 turns from 362 to 181 (its two
// ends), and around 1 and 2, where j is 256; and the exponential's table at
// both ends, 2^(i/128) for i = 0 and 127, and where i rounds from one to
// the other. In builds with assertions the kernels also check each index.
TEST(PowerBatch, TheTableEndsGiveTheBitsOfPower) {
  std::vector<double> significands;
  for (const double point :
       {362.0, 362.25, 362.5, 362.75, 363.0, 361.5, 256.0, 256.5, 511.5, 512.0}) {
    double at = point / 256, below = at, above = at;
    significands.push_back(at);
    for (int ulp = 0; ulp < 3; ++ulp) {
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, kInfinity);
      if (below >= 1) significands.push_back(below);
      if (above < 2) significands.push_back(above);
    }
  }
  std::vector<double> bases;
  for (const double significand : significands) {
    for (const int scale : {-1000, -30, -1, 0, 1, 40, 1000}) {
      const double base = std::ldexp(significand, scale);
      if (base != 1) bases.push_back(base);
    }
  }
  std::vector<double> results(bases.size());
  for (const double exponent : {2.2, 1 / 2.2, -3.5, 0.45, -0.1, 7.0 / 3, 0.7}) {
    PowerBatch(bases.data(), bases.size(), exponent, results.data());
    ASSERT_TRUE(SameAsPower(bases, exponent, results)) << "exponent " << exponent;
  }

  for (const double base : {2.0, 0.5, 3.0}) {
    const std::vector<double> around = AroundBase(base);
    std::vector<double> powers(around.size());
    for (const double quotient : {-3.0, 0.0, 2.0}) {
      for (const double i : {-0.5, -0.25, 0.0, 0.25, 0.5, 126.5, 126.75, 127.0, 127.25, 127.5}) {
        for (const double exponent : Around((128 * quotient + i) / 128 / std::log2(base))) {
          PowerBatch(around.data(), around.size(), exponent, powers.data());
          ASSERT_TRUE(SameAsPower(around, exponent, powers)) << base << " ^ " << exponent;
        }
      }
    }
  }
}

}  // namespace
}  // namespace corvel
