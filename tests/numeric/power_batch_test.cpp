// The power batch against Power, through the kernel this run forces
// (forced_power_kernel.h): the same bits for every base of every gamma curve
// the levels table computes, and for any other arguments, in place too.
#include "numeric/power_batch.h"

#include <corvel.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "numeric/forced_power_kernel.h"
#include "numeric/power.h"
#include "numeric/double_bits.h"
#include "numeric/power_sweep.h"
#include "support/counting_heap.h"

namespace corvel {
namespace {

using testing::BitsOf;
using testing::kInfinity;
using testing::kNaN;

// Holds results[n] against Power(bases[n], exponent) bit for bit (NaN
// against any NaN), with the first few differences.
::testing::AssertionResult SameAsPower(const std::vector<double>& bases, double exponent,
                                       const std::vector<double>& results) {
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
  const PowerBatchKernelInfo* kernel = testing::ForcedPowerKernel();
  ASSERT_NE(nullptr, kernel);
  testing::ResetPowerKernelRun();
  const double base = 0.5;
  double result;
  PowerBatch(&base, 1, 2.5, &result);
  ASSERT_NE(nullptr, testing::LastPowerKernelRun());
  EXPECT_STREQ(kernel->name, testing::LastPowerKernelRun());

  // The levels table's gamma curve goes through it too.
  testing::ResetPowerKernelRun();
  EnhanceSetting setting{};
  setting.StructSize = sizeof setting;
  setting.Gain = 1.0f;
  setting.Gamma = 22;
  setting.InputHighlight = 255;
  setting.OutputHighlight = 255;
  std::uint16_t table[256];
  ASSERT_TRUE(CreateMappingTable(table, 256, 256, &setting, false, nullptr));
  EXPECT_EQ(0u, testing::LiveAllocations());
  ASSERT_NE(nullptr, testing::LastPowerKernelRun());
  EXPECT_STREQ(kernel->name, testing::LastPowerKernelRun());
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
  if (std::strcmp(testing::ForcedPowerKernel()->name, "plain") == 0) {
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
      ASSERT_TRUE(SameAsPower(bases, exponent, results)) << "Gamma " << gamma << ", range " << range;
    }
  }
}

// In shares of about 4 million powers each, which CTest runs side by side.
INSTANTIATE_TEST_SUITE_P(PowerBatch, EveryGammaCurve,
                         ::testing::Values(
                             CurveShare{"UpTo4096Levels", {255, 999, 1023, 4095}, -128, 127},
                             CurveShare{"Levels65536GammaBelowMinus64", {65535}, -128, -65},
                             CurveShare{"Levels65536GammaMinus64ToMinus1", {65535}, -64, -1},
                             CurveShare{"Levels65536Gamma0To63", {65535}, 0, 63},
                             CurveShare{"Levels65536Gamma64To127", {65535}, 64, 127}));

TEST(PowerBatch, AnyArgumentsGiveTheBitsOfPower) {
  // Bases of every kind Power tells apart, next to ordinary ones so that
  // every vector mixes lanes the first phase takes with lanes it leaves.
  const double specialBases[] = {
      0.0, -0.0, 1.0, -1.0, kInfinity, -kInfinity, kNaN, DBL_MIN, DBL_MIN / 2, 0x1p-1074,
      DBL_MAX, -2.0, -0.5, 0x1.fffffffffffffp-1, 0x1.0000000000001p0, 1e-300, 1e300, 3.0};
  std::vector<double> bases;
  for (const double special : specialBases) {
    bases.push_back(special);
    bases.push_back(0.3);
    bases.push_back(0.75);
  }
  const double exponents[] = {0.0,   -0.0,  1.0,    -1.0,    2.0,     3.0,      0.5,
                              2.2,   -3.5,  1e-310, -1e-20,  1e300,   -1e300,   kInfinity,
                              -kInfinity, kNaN, 1.0 / 3, 700.0, -1075.0, 0x1p53 + 1};
  for (const double exponent : exponents) {
    // Every count up to three vectors and a tail, at every start.
    for (std::size_t start = 0; start < 4; ++start) {
      for (std::size_t count = 0; count + start <= 13; ++count) {
        const std::vector<double> slice(bases.begin() + static_cast<std::ptrdiff_t>(start),
                                        bases.begin() + static_cast<std::ptrdiff_t>(start + count));
        std::vector<double> results(count, -7.0);
        PowerBatch(slice.data(), count, exponent, results.data());
        ASSERT_TRUE(SameAsPower(slice, exponent, results)) << "start " << start << ", count " << count;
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

}  // namespace
}  // namespace corvel
