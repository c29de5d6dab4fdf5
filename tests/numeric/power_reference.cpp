// Prints the reference values of power_test.cpp, from quadruple precision
// (libquadmath, 113 bits) rounded to double. Not part of the suite: it needs
// GCC's __float128 on x86-64, and is built on request as power_reference.
// A value whose quadruple result lies too close to a halfway point between
// two doubles to be decided is reported, and the program fails. (The tables
// of the power function come from tools/gen/power_tables.cpp.)
#include <quadmath.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>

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

}  // namespace

int main() {
  std::printf("// Gamma sweep digests, one for each denominator.\n");
  for (const corvel::testing::SweepDenominator &denominator : corvel::testing::kSweepDenominators) {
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
  for (const auto &c : hardCases) PrintCase(c[0], c[1]);

  // Beyond the normal range, and ties there.
  std::printf("// Subnormal and overflowing results.\n");
  static const double rangeCases[][2] = {
      {2, -1074},
      {2, -1075},
      {2, -1074.5},
      {2, -1022.5},
      {0.5, 1074},
      {3, -679},
      {10, -320},
      {10, -323.5},
      {7, -380.25},
      {0x1.8p0, -1800},
      {2, 1023},
      {2, 1024},
      {10, 308.25},
      {10, 308.3},
      {1.0000001, 7.09e9},
      {0.999, -7e5},
      {0x1.fffffffffffffp-1, -0x1p62},
  };
  for (const auto &c : rangeCases) PrintCase(c[0], c[1]);
  return g_undecided ? 1 : 0;
}
