// The power function: IEEE special cases, exact integer powers, correctly
// rounded results over the levels table's domain, the same bits on every
// target, and its fast first phase against the accurate path: within its
// error bound, and with the accurate path's bits wherever it decides.
// The first phase on every gamma curve of up to 65536 levels (18 million
// calls, half a minute) is left out of the normal run:
//   numeric_tests --gtest_also_run_disabled_tests --gtest_filter='*EveryGammaCurve*'
#include "numeric/power.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "numeric/double_bits.h"
#include "numeric/power_phases.h"
#include "numeric/power_sweep.h"

namespace corvel {
namespace {

using testing::BitsOf;
using testing::kInfinity;
using testing::kNaN;

// Equal bit for bit (so 0 and -0 differ), or both NaN.
::testing::AssertionResult SameDouble(double expected, double actual) {
  if (BitsOf(expected) == BitsOf(actual) || (std::isnan(expected) && std::isnan(actual))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << std::hexfloat << "expected " << expected << ", got " << actual;
}

struct Case {
  double base;
  double exponent;
  double expected;
};

TEST(Power, SpecialCasesAreThoseOfIeeePow) {
  const Case cases[] = {
      // Exponent 0 and base 1 give 1 whatever the other argument.
      {0.0, 0.0, 1.0},
      {-0.0, 0.0, 1.0},
      {kInfinity, 0.0, 1.0},
      {kNaN, 0.0, 1.0},
      {-3.5, -0.0, 1.0},
      {1.0, kNaN, 1.0},
      {1.0, kInfinity, 1.0},
      {1.0, -1e300, 1.0},
      // NaN otherwise.
      {kNaN, 1.0, kNaN},
      {2.0, kNaN, kNaN},
      {-1.0, kNaN, kNaN},
      // Zero bases: the sign survives odd integer exponents only.
      {0.0, 3.0, 0.0},
      {-0.0, 3.0, -0.0},
      {-0.0, 2.0, 0.0},
      {-0.0, 0.5, 0.0},
      {0.0, 1e300, 0.0},
      {-0.0, kInfinity, 0.0},
      {0.0, -3.0, kInfinity},
      {-0.0, -3.0, -kInfinity},
      {-0.0, -2.0, kInfinity},
      {-0.0, -0.5, kInfinity},
      {-0.0, -kInfinity, kInfinity},
      // Infinite exponents.
      {-1.0, kInfinity, 1.0},
      {-1.0, -kInfinity, 1.0},
      {0.5, kInfinity, 0.0},
      {-0.5, kInfinity, 0.0},
      {0.5, -kInfinity, kInfinity},
      {2.0, kInfinity, kInfinity},
      {-2.0, kInfinity, kInfinity},
      {2.0, -kInfinity, 0.0},
      {0x1.fffffffffffffp-1, kInfinity, 0.0},
      {0x1.0000000000001p0, -kInfinity, 0.0},
      // Infinite bases.
      {kInfinity, 0.5, kInfinity},
      {kInfinity, -0.5, 0.0},
      {-kInfinity, 3.0, -kInfinity},
      {-kInfinity, 2.0, kInfinity},
      {-kInfinity, 0.5, kInfinity},
      {-kInfinity, -3.0, -0.0},
      {-kInfinity, -2.0, 0.0},
      // Negative bases: integer exponents only, odd ones negative.
      {-2.0, 0.5, kNaN},
      {-8.0, 1.0 / 3, kNaN},
      {-2.0, 3.0, -8.0},
      {-2.0, -3.0, -0.125},
      {-2.0, 2.0, 4.0},
      {-1.0, 0x1p53, 1.0},
      {-1.0, 0x1p53 + 2, 1.0},
      {-1.0, 9007199254740991.0, -1.0},
      // The exponent 1 returns the base itself.
      {0x1.2345p-1070, 1.0, 0x1.2345p-1070},
      {-7.25, 1.0, -7.25},
      {-0.0, 1.0, -0.0},
      {kInfinity, 1.0, kInfinity},
      // Overflow and underflow, with their signs.
      {10.0, 400.0, kInfinity},
      {-10.0, 401.0, -kInfinity},
      {10.0, -400.0, 0.0},
      {-10.0, -401.0, -0.0},
      {0x1p-1074, 0.5, 0x1p-537},
      {0x1p-1074, 2.0, 0.0},
  };
  for (const Case &c : cases) {
    EXPECT_TRUE(SameDouble(c.expected, Power(c.base, c.exponent)))
        << std::hexfloat << c.base << " ^ " << c.exponent;
  }
}

TEST(Power, PropertiesTheTablesRelyOn) {
  for (const int denominator : {255, 999, 1023, 4095, 65535}) {
    for (int a = 1; a < denominator; ++a) {
      const double t = static_cast<double>(a) / denominator;
      ASSERT_TRUE(SameDouble(t, Power(t, 1.0))) << a << "/" << denominator;
      ASSERT_TRUE(SameDouble(0.0, Power(t, kInfinity))) << a << "/" << denominator;
      ASSERT_TRUE(SameDouble(1.0, Power(t, 0.0))) << a << "/" << denominator;
      ASSERT_TRUE(SameDouble(t * t, Power(t, 2.0))) << a << "/" << denominator;
    }
  }
  for (const double x : {0.0, -0.0, 255.0, -255.0, 0x1p-1074, kInfinity, -kInfinity, kNaN}) {
    EXPECT_TRUE(SameDouble(1.0, Power(x, 0.0))) << x;
  }
}

// |x|^n as an exact integer in little-endian 32-bit limbs.
std::vector<std::uint32_t> ExactPower(std::uint32_t magnitude, int n) {
  std::vector<std::uint32_t> limbs{1};
  for (int i = 0; i < n; ++i) {
    std::uint64_t carry = 0;
    for (std::uint32_t &limb : limbs) {
      const std::uint64_t product = static_cast<std::uint64_t>(limb) * magnitude + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs.push_back(static_cast<std::uint32_t>(carry));
  }
  return limbs;
}

// The nonzero integer of the limbs rounded to the nearest double, ties to
// even, computed on the bits alone.
double RoundToDouble(const std::vector<std::uint32_t> &limbs) {
  const auto bit = [&](int i) { return (limbs[i / 32] >> (i % 32)) & 1u; };
  int length = static_cast<int>(32 * limbs.size());
  while (bit(length - 1) == 0) --length;
  const int kept = length < 53 ? length : 53;
  std::uint64_t mantissa = 0;
  for (int i = length - 1; i >= length - kept; --i) mantissa = 2 * mantissa + bit(i);
  const int dropped = length - kept;
  if (dropped > 0) {
    bool sticky = false;
    for (int i = 0; i < dropped - 1; ++i) sticky = sticky || bit(i) != 0;
    if (bit(dropped - 1) != 0 && (sticky || (mantissa & 1) != 0)) ++mantissa;
  }
  return std::ldexp(static_cast<double>(static_cast<std::int64_t>(mantissa)), dropped);
}

TEST(Power, IntegerPowersAreTheExactProductsRounded) {
  std::vector<std::int64_t> bases;
  for (int x = -1024; x <= 1024; ++x) bases.push_back(x);
  for (const std::int64_t x : {65535, 65536, 1000003, -2147483647 - 1, 2147483647, 134217727,
                               -134217727, 94906267, 1 << 30}) {
    bases.push_back(x);
  }
  for (const std::int64_t x : bases) {
    const std::uint32_t magnitude = static_cast<std::uint32_t>(x < 0 ? -x : x);
    const int highest = magnitude > 1024 ? 11 : 40;
    for (int n = 0; n <= highest; ++n) {
      double expected = 1.0;
      if (x == 0) {
        expected = n == 0 ? 1.0 : 0.0;
      } else {
        expected = RoundToDouble(ExactPower(magnitude, n));
        if (x < 0 && n % 2 != 0) expected = -expected;
      }
      ASSERT_TRUE(SameDouble(expected, Power(static_cast<double>(x), n))) << x << " ^ " << n;
    }
  }
}

TEST(Power, HalfwayIntegerPowersRoundToEven) {
  // Odd powers of 54 bits lie halfway between two doubles.
  // (2^27 - 1)^2 = 2^54 - 2^28 + 1: down to the even neighbour.
  EXPECT_TRUE(SameDouble(0x1p54 - 0x1p28, Power(134217727.0, 2.0)));
  // 3^34 = 16677181699666569: down.
  EXPECT_TRUE(SameDouble(16677181699666568.0, Power(3.0, 34.0)));
  // 208067^3 = 9007610865436763: up, and negative for the negative base.
  EXPECT_TRUE(SameDouble(9007610865436764.0, Power(208067.0, 3.0)));
  EXPECT_TRUE(SameDouble(-9007610865436764.0, Power(-208067.0, 3.0)));
}

TEST(Power, KnownCorrectlyRoundedValues) {
  // Reference values from quadruple precision (power_reference.cpp). The
  // first rows are fractions and gamma exponents where C libraries' pow
  // functions round the wrong way.
  const Case cases[] = {
      {0x1.b1b1b1b1b1b1bp-2, -0x1.3fffffb000001p-4, 0x1.11c5bcee74649p+0},
      {0x1.9866198661986p-4, -0x1.3fffffb000001p-4, 0x1.32862aa966e42p+0},
      {0x1.5a55a55a55a56p-1, -0x1.3fffffb000001p-4, 0x1.07f06268c13d7p+0},
      {0x1.3cc33cc33cc34p-1, -0x1.3fffffb000001p-4, 0x1.09c92cd1cb61bp+0},
      {0x1.8be58be58be59p-1, -0x1.3fffffb000001p-4, 0x1.053208b21d7e9p+0},
      {0x1.d255d255d255dp-1, -0x1.3fffffb000001p-4, 0x1.01e00f300c091p+0},
      {0x1.030303030303p-1, -0x1.4514509ff5ae7p-4, 0x1.0e3a0277221c9p+0},
      {0x1.5e15e15e15e16p-3, -0x1.4514509ff5ae7p-4, 0x1.2686f3f4d1ab2p+0},
      {0x1.dbfdbfdbfdbfep-1, -0x1.4514509ff5ae7p-4, 0x1.017c67531be7dp+0},
      {0x1.7747774777477p-1, -0x1.4514509ff5ae7p-4, 0x1.0663e18d97501p+0},
      {0x1.ec0313381ec03p-7, 0x1.3fffffb000001p+3, 0x1.57d138419c902p-61},
      {0x1.e3cfd2e61e3dp-5, 0x1.3fffffb000001p+3, 0x1.22a061ffb2047p-41},
      {0x1.18db5af8918dbp-2, 0x1.3fffffb000001p+3, 0x1.435748a07c5f5p-19},
      {0x1.e87a1e87a1e88p-5, 0x1.3fffffb000001p+3, 0x1.3fe5f9713b573p-41},
      {0x1.2512512512512p-3, 0x1.3fffffb000001p+3, 0x1.eeef09da9b038p-29},
      {0x1.72d72d72d72d7p-2, 0x1.3fffffb000001p+3, 0x1.4582310fb573bp-15},
      {0x1.5fb5fb5fb5fb6p-1, 0x1.3fffffb000001p+3, 0x1.7f55b41f66e05p-6},
      // Subnormal results, rounded once, ties to even; overflow.
      {0x1p+1, -0x1.0c8p+10, 0x0.0000000000001p-1022},
      {0x1p+1, -0x1.0ccp+10, 0x0p+0},
      {0x1p+1, -0x1.0cap+10, 0x0.0000000000001p-1022},
      {0x1p+1, -0x1.ff4p+9, 0x0.b504f333f9de6p-1022},
      {0x1p-1, 0x1.0c8p+10, 0x0.0000000000001p-1022},
      {0x1.8p+1, -0x1.538p+9, 0x0p+0},
      {0x1.4p+3, -0x1.4p+8, 0x0.00000000007e8p-1022},
      {0x1.4p+3, -0x1.438p+8, 0x0.0000000000001p-1022},
      {0x1.cp+2, -0x1.7c4p+8, 0x0.000000000005bp-1022},
      {0x1.8p+0, -0x1.c2p+10, 0x0.0000000218862p-1022},
      {0x1p+1, 0x1.ff8p+9, 0x1p+1023},
      {0x1p+1, 0x1p+10, kInfinity},
      {0x1.4p+3, 0x1.344p+8, 0x1.fa788589d81d3p+1023},
      {0x1.4p+3, 0x1.344cccccccccdp+8, kInfinity},
      // Bases near 1 with large exponents.
      {0x1.000001ad7f29bp+0, 0x1.a698d08p+32, 0x1.d41e9fdd7c821p+1022},
      {0x1.ff7ced916872bp-1, -0x1.55ccp+19, 0x1.4fe1adafddae2p+1010},
      {0x1.fffffffffffffp-1, -0x1p+62, 0x1.9476504ba85f9p+738},
  };
  for (const Case &c : cases) {
    EXPECT_TRUE(SameDouble(c.expected, Power(c.base, c.exponent)))
        << std::hexfloat << c.base << " ^ " << c.exponent;
  }
}

TEST(Power, GammaCurvesAreCorrectlyRounded) {
  // Digests of the correctly rounded results from quadruple precision
  // (power_reference.cpp), over every Gamma and the fractions t of ranges
  // of 256 to 65536 levels.
  const std::uint64_t expected[] = {
      0xeadb6cd73a087dc4,  // 255
      0xec4fcf0c4001bb9c,  // 999
      0x31aa0d7bf23adc17,  // 1023
      0xc13b73cefc12e4a2,  // 4095
      0x62724305d361a54c,  // 65535, every 61st
  };
  static_assert(std::size(expected) == std::size(testing::kSweepDenominators));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(expected[i], testing::SweepDigest(testing::kSweepDenominators[i], Power))
        << "t = a / " << testing::kSweepDenominators[i].value;
  }
}

// What the first phase did with a set of arguments: every decided result
// must be the accurate path's.
struct PhaseCounts {
  long calls = 0;
  long outsideItsRange = 0;
  long undecided = 0;
};

// Holds the first phase's approximation against the accurate path's value
// and, where it decides, its result against the accurate path's; and Power
// against the accurate path throughout.
void CheckFirstPhase(double base, double exponent, PhaseCounts *counts) {
  ++counts->calls;
  const double accurate = power_phases::AccuratePower(base, exponent);
  ASSERT_TRUE(SameDouble(accurate, Power(base, exponent)))
      << std::hexfloat << base << " ^ " << exponent;
  power_phases::Approximation approximation;
  if (!power_phases::FirstApproximation(base, exponent, &approximation)) {
    ++counts->outsideItsRange;
    return;
  }
  const numeric::Scaled exact = power_phases::AccurateValue(base, exponent);
  const numeric::Scaled &approximate = approximation.value;
  const double scale = std::ldexp(1.0, exact.exponent - approximate.exponent);
  // The high parts are within 1% of each other: their difference is exact.
  const double error = ((exact.value.hi * scale - approximate.value.hi) - approximate.value.lo) +
                       exact.value.lo * scale;
  ASSERT_LE(std::fabs(error), approximation.bound) << std::hexfloat << base << " ^ " << exponent;
  double result;
  if (!power_phases::RoundApproximation(approximation, &result)) {
    ++counts->undecided;
    return;
  }
  ASSERT_TRUE(SameDouble(accurate, result)) << std::hexfloat << base << " ^ " << exponent;
}

// Every Gamma's exponent (but 1 and infinity, which the levels table does
// not pass) on t = a / denominator, for every stride-th a (of 65535, every
// stride65535-th), starting with each Gamma at another a.
PhaseCounts GammaCurves(int stride, int stride65535) {
  PhaseCounts counts;
  for (const int denominator : {255, 999, 1023, 4095, 65535}) {
    const int step = denominator == 65535 ? stride65535 : stride;
    for (int gamma = -128; gamma <= 127; ++gamma) {
      const double exponent = testing::GammaExponent(gamma);
      if (exponent == 1.0 || std::isinf(exponent)) continue;
      for (int a = 1 + (gamma + 128) % step; a < denominator; a += step) {
        CheckFirstPhase(static_cast<double>(a) / denominator, exponent, &counts);
        if (::testing::Test::HasFatalFailure()) return counts;
      }
    }
  }
  return counts;
}

TEST(Power, FirstPhaseDecidesGammaCurvesAsTheAccuratePathDoes) {
  const PhaseCounts counts = GammaCurves(7, 7 * 61);
  EXPECT_EQ(0, counts.outsideItsRange);
  // A bound loose by more than a few bits would leave much more undecided
  // (about 1 in 10000 here).
  EXPECT_LT(counts.undecided, counts.calls / 1000);
}

TEST(Power, DISABLED_FirstPhaseDecidesEveryGammaCurveAsTheAccuratePathDoes) {
  const PhaseCounts counts = GammaCurves(1, 1);
  EXPECT_EQ(0, counts.outsideItsRange);
  EXPECT_LT(counts.undecided, counts.calls / 1000);
}

// SplitMix64: the same arguments on every target.
class Random {
 public:
  std::uint64_t Next() {
    state_ += 0x9E3779B97F4A7C15u;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
  // Uniform in [-1, 1), in steps of 2^-52.
  double Signed() {
    return static_cast<double>(static_cast<std::int64_t>(Next() >> 11)) * 0x1p-52 - 1.0;
  }

 private:
  std::uint64_t state_ = 0x0123456789ABCDEFu;
};

double FromBits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

TEST(Power, FirstPhaseStaysWithinItsBoundAndDecidesAsTheAccuratePathDoes) {
  Random random;
  PhaseCounts counts;
  const auto check = [&](double base, double exponent) {
    if (base > 0 && base != 1 && std::isfinite(base) && exponent != 0 && exponent != 1) {
      CheckFirstPhase(base, exponent, &counts);
    }
  };
  constexpr int kEach = 20000;
  for (int n = 0; n < kEach && !HasFatalFailure(); ++n) {
    // Any positive base, subnormal ones included, and an exponent that puts
    // about half of the powers within the first phase's range.
    const std::uint64_t biased = static_cast<std::uint64_t>(random.Below(2047));
    const double base = FromBits(biased << 52 | random.Next() >> 12);
    const double octaves = std::fabs(static_cast<double>(biased) - 1023) + 0.5;
    check(base, random.Signed() * 1400 / octaves);

    // Bases next to 1 with exponents up to 2^62, where log1p's own error
    // counts.
    const double offset = static_cast<double>(1 + random.Below(1 << 20)) *
                          std::ldexp(1.0, -52 + random.Below(33)) * (random.Below(2) ? 1 : -1);
    check(1 + offset, random.Signed() * 700 / offset);

    // Fractions and exponents of the levels table's kind.
    const int denominator = 2 + random.Below(65534);
    const double t = static_cast<double>(1 + random.Below(denominator - 1)) / denominator;
    check(t, random.Signed() * 12);
    check(t, testing::GammaExponent(random.Below(256) - 128));

    // Both ends of the reduction's intervals, (j +- 1/2) / 256, a few ulps
    // away, in any octave.
    const double end = static_cast<double>(2 * (181 + random.Below(182)) + 1) / 512;
    const double nearEnd = end + static_cast<double>(random.Below(9) - 4) * 0x1p-53;
    check(std::ldexp(nearEnd, random.Below(61) - 30), random.Signed() * 40);

    // Exponents down to the smallest subnormal, where powers round to 1.
    check(base, std::ldexp(random.Signed(), -random.Below(1075)));

    // Integer exponents, of integer bases too.
    check(std::ldexp(1 + random.Signed() / 2, random.Below(21) - 10), random.Below(129) - 64);
    check(2 + random.Below(1000), random.Below(129) - 64);

    // Powers at the ends of the range, e^-707 and e^709.
    const double edge = random.Below(2) ? -707 : 709;
    check(2, (edge + random.Signed()) / 0.6931471805599453);
    check(10, (edge + random.Signed() * 0x1p-30) / 2.302585092994046);
  }
  // Exact and halfway powers: a^2 ^ 1.5 = a^3 has 54 bits for these a (a
  // halfway case for odd a), and 2^k to a fraction can be a power of two.
  for (int a = 208064; a < 208164 && !HasFatalFailure(); ++a) {
    const double square = static_cast<double>(a) * a;
    check(square, 1.5);
    check(square, 0.5);
    check(square * square, 0.75);
  }
  for (int k = -1074; k <= 1023 && !HasFatalFailure(); ++k) {
    check(std::ldexp(1.0, k), 0.5);
    check(std::ldexp(1.0, k), -0.25);
    check(std::ldexp(1.0, k), 0.6);
  }
  // Most of these lie within the first phase's range, and most of those it
  // decides.
  EXPECT_LT(counts.outsideItsRange, counts.calls / 4);
  EXPECT_LT(counts.undecided, counts.calls / 50);
}

}  // namespace
}  // namespace corvel
