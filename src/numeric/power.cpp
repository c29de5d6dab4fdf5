// The double-precision power function, in plain IEEE double arithmetic so
// that every target computes the same bits. A fast first phase approximates
// the power within a proven bound and returns its rounding where the bound
// decides it; elsewhere the accurate path, log and exp in double-double far
// beyond double, rounds once at the end. The constants were computed in
// quadruple precision (tests/numeric/power_reference.cpp).
#include "numeric/power.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "numeric/power_phases.h"
#include "numeric/power_tables.h"

// The error-free transformations below need every operation rounded to
// double on its own: no x87 extended registers, no fused multiply-add.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "Power needs double arithmetic evaluated in double (SSE2 on 32-bit x86)"
#endif

namespace corvel {
namespace {

// An unevaluated sum hi + lo with |lo| at most half an ulp of hi.
struct DoubleDouble {
  double hi;
  double lo;
};

// a + b exactly, for any a and b (Knuth).
DoubleDouble TwoSum(double a, double b) {
  const double sum = a + b;
  const double bPart = sum - a;
  const double aPart = sum - bPart;
  return {sum, (a - aPart) + (b - bPart)};
}

// a + b exactly, where a is 0 or |a| >= |b| (Dekker).
DoubleDouble FastTwoSum(double a, double b) {
  const double sum = a + b;
  return {sum, b - (sum - a)};
}

// a * b exactly, by Dekker's splitting into 26-bit halves. Inline: most of the
// first phase's time goes into these.
inline DoubleDouble TwoProduct(double a, double b) {
  const double kSplitter = 134217729.0;  // 2^27 + 1
  const double aScaled = kSplitter * a;
  const double aHigh = aScaled - (aScaled - a);
  const double aLow = a - aHigh;
  const double bScaled = kSplitter * b;
  const double bHigh = bScaled - (bScaled - b);
  const double bLow = b - bHigh;
  const double product = a * b;
  return {product,
          ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow};
}

DoubleDouble Add(DoubleDouble a, DoubleDouble b) {
  DoubleDouble high = TwoSum(a.hi, b.hi);
  const DoubleDouble low = TwoSum(a.lo, b.lo);
  high = FastTwoSum(high.hi, high.lo + low.hi);
  return FastTwoSum(high.hi, high.lo + low.lo);
}

DoubleDouble Negate(DoubleDouble a) { return {-a.hi, -a.lo}; }

DoubleDouble Multiply(DoubleDouble a, double b) {
  const DoubleDouble product = TwoProduct(a.hi, b);
  return FastTwoSum(product.hi, product.lo + a.lo * b);
}

DoubleDouble Multiply(DoubleDouble a, DoubleDouble b) {
  const DoubleDouble product = TwoProduct(a.hi, b.hi);
  return FastTwoSum(product.hi, product.lo + (a.hi * b.lo + a.lo * b.hi));
}

DoubleDouble Divide(DoubleDouble a, DoubleDouble b) {
  const double first = a.hi / b.hi;
  DoubleDouble rest = Add(a, Negate(Multiply(b, first)));
  const double second = rest.hi / b.hi;
  rest = Add(rest, Negate(Multiply(b, second)));
  const double third = rest.hi / b.hi;
  return Add(FastTwoSum(first, second), {third, 0.0});
}

std::uint64_t BitsOf(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

double FromBits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// 2^n for -1022 <= n <= 1023.
double PowerOfTwo(int n) { return FromBits(static_cast<std::uint64_t>(n + 1023) << 52); }

// value * 2^n, rounded once: exact whenever the result is representable,
// infinity beyond the range. Below the normal range value must be at least 1.
double Scale(double value, int n) {
  if (n > 1023) {
    value *= PowerOfTwo(1023);
    n = n - 1023 > 1023 ? 1023 : n - 1023;
  } else if (n < -1022) {
    value *= PowerOfTwo(-1022);
    n = n + 1022 < -1022 ? -1022 : n + 1022;
  }
  return value * PowerOfTwo(n);
}

// The nearest integer to 0 <= value < 2^52, ties to even.
double RoundToInteger(double value) { return (value + 0x1p52) - 0x1p52; }

// The nearest integer to |value| < 2^51 with its sign, ties to even.
double RoundToIntegerSigned(double value) {
  const double kShifter = 0x1.8p52;
  return (value + kShifter) - kShifter;
}

// Rounds magnitude * 2^exponent to the nearest double, ties to even, with a
// single rounding also where the result is subnormal.
double RoundInteger(std::uint64_t magnitude, int exponent) {
  int length = 0;
  while (length < 64 && (magnitude >> length) != 0) ++length;
  int drop = length - 53;
  if (-1074 - exponent > drop) drop = -1074 - exponent;
  if (drop < 0) drop = 0;
  if (drop > 64) return 0.0;
  std::uint64_t kept = drop == 64 ? 0 : magnitude >> drop;
  if (drop > 0) {
    const std::uint64_t rest = drop == 64 ? magnitude : magnitude & ((std::uint64_t{1} << drop) - 1);
    const std::uint64_t half = std::uint64_t{1} << (drop - 1);
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
  }
  if (kept == 0) return 0.0;
  // At most 2^53: exact, and through a signed type, which converts in one step.
  return Scale(static_cast<double>(static_cast<std::int64_t>(kept)), exponent + drop);
}

// base^n for finite base > 0 and an integer n, where the exact result is
// within reach: any n for a power of two, and n >= 2 where the odd part of
// base raised to n fits 64 bits. Computed exactly and rounded once, so that
// exact and halfway results come out as they must. False elsewhere.
bool ExactIntegerPower(double base, int n, double* result) {
  const std::uint64_t bits = BitsOf(base);
  const int biased = static_cast<int>(bits >> 52);
  std::uint64_t odd = bits & ((std::uint64_t{1} << 52) - 1);
  int exponent = biased == 0 ? -1074 : biased - 1075;
  if (biased != 0) odd |= std::uint64_t{1} << 52;
  while ((odd & 1) == 0) {
    odd >>= 1;
    ++exponent;
  }
  if (odd == 1) {
    *result = RoundInteger(1, exponent * n);
    return true;
  }
  if (n < 2) return false;
  std::uint64_t power = 1;
  for (int i = 0; i < n; ++i) {
    if (power > std::numeric_limits<std::uint64_t>::max() / odd) return false;
    power *= odd;
  }
  *result = RoundInteger(power, exponent * n);
  return true;
}

// log(c) for the points c = j/64 near which the logarithm's argument is
// reduced: the double nearest 64/j, and -log of that double.
struct LogEntry {
  double inverse;
  DoubleDouble negativeLog;
};

constexpr int kFirstLogEntry = 45;
constexpr LogEntry kLogTable[] = {
    {0x1.6c16c16c16c17p+0, {-0x1.68ac83e9c6a15p-2, 0x1.acd8a9145ff44p-57}},  // 45/64
    {0x1.642c8590b2164p+0, {-0x1.522ae0738a3d7p-2, -0x1.3840b263acb43p-56}},  // 46/64
    {0x1.5c9882b931057p+0, {-0x1.3c25277333183p-2, -0x1.152d81af5713ap-56}},  // 47/64
    {0x1.5555555555555p+0, {-0x1.269621134db91p-2, -0x1.e0efadd9db02ap-56}},  // 48/64
    {0x1.4e5e0a72f0539p+0, {-0x1.1178e8227e47ap-2, -0x1.b8ce2d07f1cb7p-56}},  // 49/64
    {0x1.47ae147ae147bp+0, {-0x1.f991c6cb3b37ap-3, -0x1.ecca0cdf30143p-58}},  // 50/64
    {0x1.4141414141414p+0, {-0x1.d1037f2655e7bp-3, 0x1.3f3adb7b71cbcp-58}},  // 51/64
    {0x1.3b13b13b13b14p+0, {-0x1.a93ed3c8ad9e5p-3, -0x1.bcafa9de97202p-57}},  // 52/64
    {0x1.3521cfb2b78c1p+0, {-0x1.823c16551a3cp-3, -0x1.6dcd318f4187ep-57}},  // 53/64
    {0x1.2f684bda12f68p+0, {-0x1.5bf406b543dbp-3, 0x1.1f5b44c0df7f7p-61}},  // 54/64
    {0x1.29e4129e4129ep+0, {-0x1.365fcb0159014p-3, -0x1.bea08d2dca256p-57}},  // 55/64
    {0x1.2492492492492p+0, {-0x1.1178e8227e47ap-3, 0x1.0e63a5f01c693p-58}},  // 56/64
    {0x1.1f7047dc11f7p+0, {-0x1.da7276384469ep-4, -0x1.401fa71733017p-58}},  // 57/64
    {0x1.1a7b9611a7b96p+0, {-0x1.9335e5d594988p-4, 0x1.478a85704ccb7p-58}},  // 58/64
    {0x1.15b1e5f75270dp+0, {-0x1.4d3115d207eacp-4, -0x1.da7d0b1e10b2fp-60}},  // 59/64
    {0x1.1111111111111p+0, {-0x1.08598b59e3a06p-4, 0x1.dd7009902bf32p-58}},  // 60/64
    {0x1.0c9714fbcda3bp+0, {-0x1.894aa149fb34bp-5, 0x1.2ba0b44cfaee5p-59}},  // 61/64
    {0x1.0842108421084p+0, {-0x1.0415d89e7444p-5, -0x1.c05cf1d753621p-59}},  // 62/64
    {0x1.041041041041p+0, {-0x1.0205658935837p-6, -0x1.27c8e8416e717p-60}},  // 63/64
    {0x1p+0, {-0.0, 0.0}},  // 64/64
    {0x1.f81f81f81f82p-1, {0x1.fc0a8b0fc03c4p-7, -0x1.83092c5964281p-62}},  // 65/64
    {0x1.f07c1f07c1f08p-1, {0x1.f829b0e7832f8p-6, 0x1.33e3f04f1ef25p-60}},  // 66/64
    {0x1.e9131abf0b767p-1, {0x1.77458f632dcffp-5, 0x1.8d3ca87b92968p-63}},  // 67/64
    {0x1.e1e1e1e1e1e1ep-1, {0x1.f0a30c01162a8p-5, 0x1.85f325c5bbacdp-59}},  // 68/64
    {0x1.dae6076b981dbp-1, {0x1.341d7961bd1dp-4, -0x1.3599f227becbbp-58}},  // 69/64
    {0x1.d41d41d41d41dp-1, {0x1.6f0d28ae56b4ep-4, -0x1.20db323097324p-59}},  // 70/64
    {0x1.cd85689039b0bp-1, {0x1.a926d3a4ad562p-4, -0x1.d7a16eab1e2adp-59}},  // 71/64
    {0x1.c71c71c71c71cp-1, {0x1.e27076e2af2eap-4, -0x1.61578001e015ap-60}},  // 72/64
    {0x1.c0e070381c0ep-1, {0x1.0d77e7cd08e5bp-3, 0x1.9a5dc5e9030adp-57}},  // 73/64
    {0x1.bacf914c1badp-1, {0x1.29552f81ff521p-3, 0x1.301771c407dcp-57}},  // 74/64
    {0x1.b4e81b4e81b4fp-1, {0x1.44d2b6ccb7d1cp-3, 0x1.7d3d950f87e23p-59}},  // 75/64
    {0x1.af286bca1af28p-1, {0x1.5ff3070a793d6p-3, -0x1.bc60efafc6f6cp-58}},  // 76/64
    {0x1.a98ef606a63bep-1, {0x1.7ab890210d907p-3, -0x1.1072534a57e7dp-57}},  // 77/64
    {0x1.a41a41a41a41ap-1, {0x1.9525a9cf456b6p-3, -0x1.26fb3e2b1d1dap-57}},  // 78/64
    {0x1.9ec8e951033d9p-1, {0x1.af3c94e80bff3p-3, 0x1.a3398064df33ep-57}},  // 79/64
    {0x1.999999999999ap-1, {0x1.c8ff7c79a9a2p-3, -0x1.4f689f8434011p-57}},  // 80/64
    {0x1.948b0fcd6e9ep-1, {0x1.e27076e2af2e8p-3, -0x1.61578001e015ep-59}},  // 81/64
    {0x1.8f9c18f9c18fap-1, {0x1.fb9186d5e3e29p-3, 0x1.355519b0de535p-57}},  // 82/64
    {0x1.8acb90f6bf3aap-1, {0x1.0a324e27390e2p-2, 0x1.bdcfde8061c04p-56}},  // 83/64
    {0x1.8618618618618p-1, {0x1.1675cababa60fp-2, 0x1.ce63eab883727p-61}},  // 84/64
    {0x1.8181818181818p-1, {0x1.22941fbcf7966p-2, -0x1.dbd7ac258a2bdp-58}},  // 85/64
    {0x1.7d05f417d05f4p-1, {0x1.2e8e2bae11d31p-2, -0x1.1e99b72bd7bf2p-57}},  // 86/64
    {0x1.78a4c8178a4c8p-1, {0x1.3a64c556945eap-2, 0x1.cbcd735d03424p-60}},  // 87/64
    {0x1.745d1745d1746p-1, {0x1.4618bc21c5ec2p-2, -0x1.7a42642661c62p-61}},  // 88/64
    {0x1.702e05c0b817p-1, {0x1.51aad872df82ep-2, -0x1.d8db0a7cc1544p-56}},  // 89/64
    {0x1.6c16c16c16c17p-1, {0x1.5d1bdbf5809cap-2, -0x1.7dc9c7c23801fp-56}},  // 90/64
    {0x1.6816816816817p-1, {0x1.686c81e9b14adp-2, 0x1.710af840538e3p-56}},  // 91/64
};

// 1/3, 1/5 and 1/7 of the series of atanh, and the higher ones in double.
constexpr DoubleDouble kOneThird = {0x1.5555555555555p-2, 0x1.5555555555555p-56};
constexpr DoubleDouble kOneFifth = {0x1.999999999999ap-3, -0x1.999999999999ap-57};
constexpr DoubleDouble kOneSeventh = {0x1.2492492492492p-3, 0x1.2492492492492p-57};

// ln 2 in three parts; the first two have 42 bits, so that their products
// with a binary exponent are exact.
constexpr double kLn2Part1 = 0x1.62e42fefa38p-1;
constexpr double kLn2Part2 = 0x1.ef35793c768p-45;
constexpr double kLn2Part3 = -0x1.9ff034p-90;

// log(x) for finite x > 0, with an error far below 2^-100 in relative terms
// of the largest part, e ln 2 or log m.
DoubleDouble Log(double x) {
  int exponent = 0;
  if (x < DBL_MIN) {
    x *= 0x1p54;
    exponent = -54;
  }
  const std::uint64_t bits = BitsOf(x);
  exponent += static_cast<int>(bits >> 52) - 1023;
  double m = FromBits((bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1023} << 52));
  // m in [sqrt(1/2), sqrt(2)], so that log m is small beside e ln 2 only
  // where e is not 0.
  if (m > 0x1.6a09e667f3bcdp+0) {
    m *= 0.5;
    ++exponent;
  }
  const LogEntry& entry = kLogTable[static_cast<int>(m * 64 + 0.5) - kFirstLogEntry];
  // r = m * inverse - 1, exactly; |r| < 0.0112.
  const DoubleDouble product = TwoProduct(m, entry.inverse);
  const DoubleDouble r = TwoSum(product.hi - 1.0, product.lo);
  // log(1 + r) = 2 atanh(s) = 2 (s + s^3/3 + s^5/5 + ...), s = r / (2 + r).
  const DoubleDouble s = Divide(r, Add(DoubleDouble{2.0, 0.0}, r));
  const DoubleDouble z = Multiply(s, s);
  const double tail = (1.0 / 9 + z.hi * (1.0 / 11 + z.hi * (1.0 / 13 + z.hi * (1.0 / 15 + z.hi / 17))));
  DoubleDouble series = Add(kOneSeventh, {z.hi * tail, 0.0});
  series = Add(Multiply(series, z), kOneFifth);
  series = Add(Multiply(series, z), kOneThird);
  DoubleDouble log1p = Add(s, Multiply(Multiply(s, z), series));
  log1p = {2.0 * log1p.hi, 2.0 * log1p.lo};

  const double e = exponent;
  DoubleDouble result = Add(TwoSum(e * kLn2Part1, e * kLn2Part2), {e * kLn2Part3, 0.0});
  result = Add(result, entry.negativeLog);
  return Add(result, log1p);
}

// 2^(j/64) for j = 0..63.
constexpr DoubleDouble kExp2Table[] = {
    {0x1p+0, 0.0},  // 2^(0/64)
    {0x1.02c9a3e778061p+0, -0x1.19083535b085dp-56},  // 2^(1/64)
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},  // 2^(2/64)
    {0x1.0874518759bc8p+0, 0x1.186be4bb284ffp-57},  // 2^(3/64)
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},  // 2^(4/64)
    {0x1.0e3ec32d3d1a2p+0, 0x1.03a1727c57b52p-59},  // 2^(5/64)
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},  // 2^(6/64)
    {0x1.1429aaea92dep+0, -0x1.32fbf9af1369ep-54},  // 2^(7/64)
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},  // 2^(8/64)
    {0x1.1a35beb6fcb75p+0, 0x1.e5b4c7b4968e4p-55},  // 2^(9/64)
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},  // 2^(10/64)
    {0x1.2063b88628cd6p+0, 0x1.dc775814a8495p-55},  // 2^(11/64)
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},  // 2^(12/64)
    {0x1.26b4565e27cddp+0, 0x1.2bd339940e9d9p-55},  // 2^(13/64)
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},  // 2^(14/64)
    {0x1.2d285a6e4030bp+0, 0x1.0024754db41d5p-54},  // 2^(15/64)
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},  // 2^(16/64)
    {0x1.33c08b26416ffp+0, 0x1.32721843659a6p-54},  // 2^(17/64)
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},  // 2^(18/64)
    {0x1.3a7db34e59ff7p+0, -0x1.5e436d661f5e3p-56},  // 2^(19/64)
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},  // 2^(20/64)
    {0x1.4160a21f72e2ap+0, -0x1.ef3691c309278p-58},  // 2^(21/64)
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80dp-59},  // 2^(22/64)
    {0x1.486a2b5c13cdp+0, 0x1.3c1a3b69062fp-56},  // 2^(23/64)
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},  // 2^(24/64)
    {0x1.4f9b2769d2ca7p+0, -0x1.4b309d25957e3p-54},  // 2^(25/64)
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},  // 2^(26/64)
    {0x1.56f4736b527dap+0, 0x1.9bb2c011d93adp-54},  // 2^(27/64)
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},  // 2^(28/64)
    {0x1.5e76f15ad2148p+0, 0x1.ba6f93080e65ep-54},  // 2^(29/64)
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},  // 2^(30/64)
    {0x1.6623882552225p+0, -0x1.bb60987591c34p-54},  // 2^(31/64)
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},  // 2^(32/64)
    {0x1.6dfb23c651a2fp+0, -0x1.bbe3a683c88abp-57},  // 2^(33/64)
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},  // 2^(34/64)
    {0x1.75feb564267c9p+0, -0x1.0245957316dd3p-54},  // 2^(35/64)
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},  // 2^(36/64)
    {0x1.7e2f336cf4e62p+0, 0x1.05d02ba15797ep-56},  // 2^(37/64)
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},  // 2^(38/64)
    {0x1.868d99b4492edp+0, -0x1.fc6f89bd4f6bap-54},  // 2^(39/64)
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},  // 2^(40/64)
    {0x1.8f1ae99157736p+0, 0x1.5cc13a2e3976cp-55},  // 2^(41/64)
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},  // 2^(42/64)
    {0x1.97d829fde4e5p+0, -0x1.d185b7c1b85d1p-54},  // 2^(43/64)
    {0x1.9c49182a3f09p+0, 0x1.c7c46b071f2bep-56},  // 2^(44/64)
    {0x1.a0c667b5de565p+0, -0x1.359495d1cd533p-54},  // 2^(45/64)
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},  // 2^(46/64)
    {0x1.a9e6b5579fdbfp+0, 0x1.0fac90ef7fd31p-54},  // 2^(47/64)
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},  // 2^(48/64)
    {0x1.b33a2b84f15fbp+0, -0x1.2805e3084d708p-57},  // 2^(49/64)
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},  // 2^(50/64)
    {0x1.bcc1e904bc1d2p+0, 0x1.23dd07a2d9e84p-55},  // 2^(51/64)
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},  // 2^(52/64)
    {0x1.c67f12e57d14bp+0, 0x1.2884dff483cadp-54},  // 2^(53/64)
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},  // 2^(54/64)
    {0x1.d072d4a07897cp+0, -0x1.cbc3743797a9cp-54},  // 2^(55/64)
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},  // 2^(56/64)
    {0x1.da9e603db3285p+0, 0x1.c2300696db532p-54},  // 2^(57/64)
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},  // 2^(58/64)
    {0x1.e502ee78b3ff6p+0, 0x1.39e8980a9cc8fp-55},  // 2^(59/64)
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},  // 2^(60/64)
    {0x1.efa1bee615a27p+0, 0x1.dc7f486a4b6bp-54},  // 2^(61/64)
    {0x1.f50765b6e454p+0, 0x1.9d3e12dd8a18bp-54},  // 2^(62/64)
    {0x1.fa7c1819e90d8p+0, 0x1.74853f3a5931ep-55},  // 2^(63/64)
};

// 1/n! for n = 0..6 of the Taylor series of exp; the higher ones in double.
constexpr DoubleDouble kInverseFactorials[] = {
    {0x1p+0, 0.0},
    {0x1p+0, 0.0},
    {0x1p-1, 0.0},
    {0x1.5555555555555p-3, 0x1.5555555555555p-57},
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},
    {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {0x1.6c16c16c16c17p-10, -0x1.f49f49f49f49fp-65},
};

// ln 2 / 64 in three parts; the first two have 36 bits, so that their
// products with any k of the reduction (|k| < 2^17) are exact.
constexpr double kLn2Over64Part1 = 0x1.62e42fefap-7;
constexpr double kLn2Over64Part2 = 0x1.cf79abc9ep-46;
constexpr double kLn2Over64Part3 = 0x1.d9cc01f98p-85;
constexpr double k64OverLn2 = 0x1.71547652b82fep+6;

// exp(a) = value * 2^exponent with value in [0.99, 2.01), for |a.hi| < 750.
struct ScaledValue {
  DoubleDouble value;
  int exponent;
};

ScaledValue Exp(DoubleDouble a) {
  const double k = RoundToIntegerSigned(a.hi * k64OverLn2);
  // r = a - k ln2/64; the first difference is exact (Sterbenz), |r| < 0.0055.
  const double head = a.hi - k * kLn2Over64Part1;
  const DoubleDouble r =
      Add(TwoSum(head, -k * kLn2Over64Part2), TwoSum(a.lo, -k * kLn2Over64Part3));
  const double tail =
      (1.0 / 5040 + r.hi * (1.0 / 40320 + r.hi * (1.0 / 362880 + r.hi * (1.0 / 3628800 +
          r.hi * (1.0 / 39916800 + r.hi / 479001600)))));
  DoubleDouble series = Add(kInverseFactorials[6], {r.hi * tail, 0.0});
  for (int n = 5; n >= 0; --n) series = Add(Multiply(series, r), kInverseFactorials[n]);

  const int kInteger = static_cast<int>(k);
  const int j = kInteger & 63;
  return {Multiply(kExp2Table[j], series), (kInteger - j) / 64};
}

// value * 2^exponent rounded once to the nearest double, ties to even.
double RoundScaled(ScaledValue scaled) {
  DoubleDouble value = scaled.value;
  int exponent = scaled.exponent;
  if (value.hi >= 2) {
    value = {value.hi * 0.5, value.lo * 0.5};
    ++exponent;
  } else if (value.hi < 1) {
    value = {value.hi * 2, value.lo * 2};
    --exponent;
  }
  // value.hi is value rounded to double, and scaling it is exact.
  if (exponent >= -1022) return Scale(value.hi, exponent);
  // Subnormal: round value * 2^(exponent + 1074), below 2^52, to a whole
  // number of the smallest subnormal, the low part deciding halfway cases.
  const int shift = exponent + 1074;
  if (shift < -1) return 0.0;
  const double x = value.hi * PowerOfTwo(shift);
  const double y = value.lo * PowerOfTwo(shift);
  double count = RoundToInteger(x);
  const double above = ((x - count) - 0.5) + y;
  const double below = ((x - count) + 0.5) + y;
  const bool countIsOdd = std::fmod(count, 2.0) != 0;
  if (above > 0 || (above == 0 && countIsOdd)) {
    count += 1;
  } else if (below < 0 || (below == 0 && countIsOdd)) {
    count -= 1;
  }
  return count * 0x1p-1074;
}

// base^exponent for finite base > 0, base != 1, finite exponent not 0 or 1,
// by the accurate path alone.
double AccuratePositivePower(double base, double exponent) {
  // Beyond 4096 a power of two overflows or underflows, and other bases
  // exceed 64 bits long before: the general path serves.
  if (std::fabs(exponent) <= 4096 && std::floor(exponent) == exponent) {
    double exact;
    if (ExactIntegerPower(base, static_cast<int>(exponent), &exact)) return exact;
  }
  const DoubleDouble logBase = Log(base);
  const double estimate = exponent * logBase.hi;
  // exp(710) is beyond the largest double, exp(-746) below half the
  // smallest subnormal.
  if (estimate > 710) return std::numeric_limits<double>::infinity();
  if (estimate < -746) return 0.0;
  return RoundScaled(Exp(Multiply(logBase, exponent)));
}

// The first phase. base = 2^k z with z in [181/256, 362/256), and
// z = c (1 + r) with c = 1 / inverse for the point j/256 nearest z, so that
//   log(base) = k ln 2 + log c + log1p(r),   |r| <= 0.5/j <= 0x1.6a13bp-9 (R),
// where log c is 0 for the point 1 and otherwise above 0.0038 in magnitude.
// Then exponent * log(base) = z' (as a double-double), and with the nearest
// multiple of ln2/128, z' = (128 e + i) ln2/128 + s,
//   base^exponent = 2^e 2^(i/128) exp(s),   |s| <= 0x1.62e5p-9 (S).
//
// Error bound, with u = 2^-53 and every rounding to nearest:
// - r is exact (the 26-bit head of z times the 26-bit inverse is exact and
//   within 1% of 1, the tail times inverse is exact), as r.hi + r.lo.
// - k ln2High + logHigh is exact (multiples of 2^-42 below 2^10), and the
//   sums with r.hi and -r.hi^2/2 are error-free (FastTwoSum: |log c| or
//   k ln 2 dominate, or both are 0). Only these lose, in units of
//   |log(base)|: the tables (below 2^-95 absolute where they are not 0, and
//   there |log(base)| > 2^-10) and five additions of the low parts (each
//   about u 2^-33); and in units of |r|: the truncation of log1p after r^8
//   (R^8/9 < 0.9 2^-71), r^3 times the series in double (6 roundings and the
//   coefficient 1/3: 6.1u R^2/3 < 4.1 2^-71), r.hi for r in that term
//   (u R^2 = 2 2^-71), its final addition (u R^2/3 < 0.7 2^-71), and terms
//   below 2^-100. So the computed logarithm L has
//   |L - log(base)| < 2^-68 |r| + 2^-83 |log(base)|, and after the exact
//   head and the rounded tail of exponent * L,
//   |z' - exponent log(base)| < 2^-68 |exponent r| + 2^-82 |z'|.
// - Relative errors of exp, with |s| <= S (kExp ln2/128 in three parts of
//   exact products, whose tail and z''s low part shift s by below 2^-90,
//   and whose first difference is exact): the Taylor
//   series cut after s^6 (S^7/7! < 0.6 2^-71), s^2 (1/2 + ...) in double
//   (4u |s^2/2| < 4 2^-71), its sum with s.lo, its product with 2^(i/128)
//   and the final sum of the low parts (each u |s^2/2| < 1.01 2^-71), the
//   table (below 2^-104), and the rounding test's own additions (u times
//   the low part, 1.01 2^-71): below 8.7 2^-71, and with 2^-82 |z'| for
//   |z'| <= 709, below 9.1 2^-71 < 2^-67.8.
// - exp turns z''s error into a relative one of the same size.
// The bound (2^-67 + 2^-67 |exponent r|) |value| thus exceeds the error by
// a factor of 1.7 at least. The range check keeps the power and every step
// within the normal range; where an exponent is so small that products
// underflow, their absolute errors (below 2^-1000) hardly count.
constexpr double kFirstPhaseError = 0x1p-67;
constexpr double kFirstPhaseLogError = 0x1p-67;

// ln 2 / 128 in three parts, half of those of ln 2 / 64: exact products with
// any k of the reduction (|k| < 2^17).
constexpr double kLn2Over128Part1 = 0.5 * kLn2Over64Part1;
constexpr double kLn2Over128Part2 = 0.5 * kLn2Over64Part2;
constexpr double kLn2Over128Part3 = 0.5 * kLn2Over64Part3;
constexpr double k128OverLn2 = 2 * k64OverLn2;

// Coefficients of the series, rounded to double.
constexpr double kThird = 1.0 / 3;
constexpr double kSixth = 1.0 / 6;
constexpr double kSeventh = 1.0 / 7;
constexpr double kOver24 = 1.0 / 24;
constexpr double kOver120 = 1.0 / 120;
constexpr double kOver720 = 1.0 / 720;

bool FirstPhase(double base, double exponent, power_phases::Approximation* approximation) {
  std::uint64_t bits = BitsOf(base);
  int k = -1023;
  if (bits < (std::uint64_t{1} << 52)) {
    bits = BitsOf(base * 0x1p54);
    k -= 54;
  }
  // z = m for a significand m below 362/256, otherwise m / 2; the point
  // j/256 nearest z, j = 181..362, follows from the bits.
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const int half = fraction >= 0x6A00000000000u ? 1 : 0;
  k += static_cast<int>(bits >> 52) + half;
  const double z = FromBits(fraction | (static_cast<std::uint64_t>(1023 - half) << 52));
  const int shift = 44 + half;
  const int j = (256 >> half) +
                static_cast<int>((fraction + (std::uint64_t{1} << (shift - 1))) >> shift);
  const power_tables::LogPoint& point = power_tables::kLogPoints[j - power_tables::kFirstLogPoint];

  const double zHead = FromBits(BitsOf(z) & ~((std::uint64_t{1} << 27) - 1));
  const DoubleDouble r = TwoSum(zHead * point.inverse - 1.0, (z - zHead) * point.inverse);
  // log1p(r) = r - r^2/2 + r^3 (1/3 - r/4 + ... - r^5/8).
  const DoubleDouble square = TwoProduct(r.hi, r.hi);
  const double kd = k;
  const DoubleDouble sum1 = FastTwoSum(kd * power_tables::kLn2High + point.logHigh, r.hi);
  const DoubleDouble sum2 = FastTwoSum(sum1.hi, -0.5 * square.hi);
  const double series = (kThird - 0.25 * r.hi) +
                        square.hi * ((0.2 - kSixth * r.hi) + square.hi * (kSeventh - 0.125 * r.hi));
  const double low = ((kd * power_tables::kLn2Low + point.logLow) + (sum1.lo + sum2.lo)) +
                     ((r.lo - r.hi * r.lo) - 0.5 * square.lo) + (r.hi * square.hi) * series;
  const DoubleDouble log = FastTwoSum(sum2.hi, low);

  // Between e^-707 and e^709 the power and 2^e below are normal doubles;
  // beyond, the accurate path decides.
  const double estimate = exponent * log.hi;
  if (!(estimate >= -707 && estimate <= 709)) return false;
  const DoubleDouble product = TwoProduct(exponent, log.hi);
  const double productLow = product.lo + exponent * log.lo;

  const double kExp = RoundToIntegerSigned(product.hi * k128OverLn2);
  // s = z' - kExp ln2/128.
  const DoubleDouble s = TwoSum(product.hi - kExp * kLn2Over128Part1, -kExp * kLn2Over128Part2);
  const double sLow = s.lo + (productLow - kExp * kLn2Over128Part3);
  // exp(s) - 1 - s.hi = q + sLow (1 + s.hi + q) + ..., q = s.hi^2/2 + ... + s.hi^6/720.
  const double sSquare = s.hi * s.hi;
  const double q =
      sSquare * ((0.5 + kSixth * s.hi) + sSquare * ((kOver24 + kOver120 * s.hi) + sSquare * kOver720));
  const double qLow = q + sLow * (1.0 + (s.hi + q));

  const int kInteger = static_cast<int>(kExp);
  const int i = kInteger & 127;
  const power_tables::Exp2Point& power = power_tables::kExp2Points[i];
  const DoubleDouble scaledS = TwoProduct(power.high, s.hi);
  const DoubleDouble value = FastTwoSum(power.high, scaledS.hi);
  const double valueLow = power.high * qLow +
                          (((value.lo + scaledS.lo) + power.low) + power.low * (s.hi + qLow));
  approximation->value = {value.hi, valueLow, (kInteger - i) / 128};
  approximation->bound =
      (kFirstPhaseError + kFirstPhaseLogError * std::fabs(exponent * r.hi)) * value.hi;
  return true;
}

// Where value - bound and value + bound round to the same double, so does
// the exact power: the additions below only widen the interval, as the
// bound allows for their roundings.
bool RoundFirstPhase(const power_phases::Approximation& approximation, double* result) {
  const power_phases::Scaled& value = approximation.value;
  const double up = value.high + (value.low + approximation.bound);
  const double down = value.high + (value.low - approximation.bound);
  if (up != down) return false;
  *result = up * PowerOfTwo(value.exponent);
  return true;
}

// base^exponent for finite base > 0, base != 1, finite exponent not 0 or 1.
double PositivePower(double base, double exponent) {
  power_phases::Approximation approximation;
  double result;
  if (FirstPhase(base, exponent, &approximation) && RoundFirstPhase(approximation, &result)) {
    return result;
  }
  return AccuratePositivePower(base, exponent);
}

}  // namespace

namespace power_phases {

bool FirstApproximation(double base, double exponent, Approximation* approximation) {
  return FirstPhase(base, exponent, approximation);
}

bool RoundApproximation(const Approximation& approximation, double* result) {
  return RoundFirstPhase(approximation, result);
}

Scaled AccurateValue(double base, double exponent) {
  const ScaledValue scaled = Exp(Multiply(Log(base), exponent));
  return {scaled.value.hi, scaled.value.lo, scaled.exponent};
}

double AccuratePower(double base, double exponent) { return AccuratePositivePower(base, exponent); }

}  // namespace power_phases

double Power(double base, double exponent) {
  const double infinity = std::numeric_limits<double>::infinity();
  if (exponent == 0 || base == 1) return 1.0;
  if (std::isnan(base) || std::isnan(exponent)) return base + exponent;
  if (exponent == 1) return base;

  const double magnitude = std::fabs(base);
  if (std::isinf(exponent)) {
    if (magnitude == 1) return 1.0;
    return (magnitude < 1) == (exponent > 0) ? 0.0 : infinity;
  }
  const bool integral = std::floor(exponent) == exponent;
  const bool odd = integral && std::fabs(exponent) < 0x1p53 &&
                   std::floor(exponent * 0.5) != exponent * 0.5;
  const bool negative = std::signbit(base) && odd;
  double result;
  if (magnitude == 0) {
    result = exponent > 0 ? 0.0 : infinity;
  } else if (std::isinf(magnitude)) {
    result = exponent > 0 ? infinity : 0.0;
  } else if (base < 0 && !integral) {
    return std::numeric_limits<double>::quiet_NaN();
  } else {
    result = PositivePower(magnitude, exponent);
  }
  return negative ? -result : result;
}

}  // namespace corvel
