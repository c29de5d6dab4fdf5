// PolynomialFit: interpolation, its limits, refits and failing allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "curvefit/polynomial_fit.h"
#include "support/counting_heap.h"

namespace corvel::testing {
namespace {

TEST(PolynomialFit, RefusesTooFewOrTooManyPoints) {
  const std::vector<CurvePoint> points(13, CurvePoint{1, 1});
  PolynomialFit fit;
  for (std::int32_t count : {-1, 0, 1, 13}) EXPECT_FALSE(fit.Fit(points.data(), count)) << count;
  EXPECT_EQ(fit.GetPointCount(), 0);
  for (double x : {0.0, 1.0, 255.0}) EXPECT_EQ(fit.Evaluate(x), 0.0);
}

TEST(PolynomialFit, StraightLineThroughTheEnds) {
  const CurvePoint points[] = {{0, 0}, {255, 255}};
  PolynomialFit fit;
  ASSERT_TRUE(fit.Fit(points, 2));
  EXPECT_EQ(fit.GetCoefficients()[0], 1.0);
  EXPECT_EQ(fit.GetCoefficients()[1], 0.0);
  for (double x : {0.0, 1.0, 17.5, 128.0, 255.0}) EXPECT_EQ(fit.Evaluate(x), x);
}

TEST(PolynomialFit, ParabolaThroughThreePoints) {
  const CurvePoint points[] = {{0, 0}, {128, 64}, {255, 255}};
  PolynomialFit fit;
  ASSERT_TRUE(fit.Fit(points, 3));
  EXPECT_EQ(fit.GetCoefficients()[2], 0.0);
  EXPECT_EQ(std::round(fit.GetCoefficients()[0] * 254 * 1e12), 1e12);
  EXPECT_EQ(std::round(fit.GetCoefficients()[1] * 254 * 1e12), -1e12);
  EXPECT_EQ(fit.Evaluate(0), 0.0);
  EXPECT_EQ(std::round(fit.Evaluate(100) * 100), 3898);
  EXPECT_EQ(std::round(fit.Evaluate(200) * 100), 15669);
}

TEST(PolynomialFit, TwelvePointsGiveDegreeEleven) {
  std::vector<CurvePoint> points;
  for (int i = 0; i < 12; ++i) points.push_back({i * 23, (i * 37) % 256});
  points[0].Y = 7;
  PolynomialFit fit;
  ASSERT_TRUE(fit.Fit(points.data(), 12));
  EXPECT_EQ(fit.GetPointCount(), 12);
  EXPECT_NE(fit.GetCoefficients()[0], 0.0);
  EXPECT_EQ(fit.Evaluate(0), 7.0);  // the first point at X = 0 is met exactly
  // Powers of X up to 253^11 condition the system badly: the curve meets
  // the points only to within a level.
  for (const CurvePoint &p : points) EXPECT_LE(std::fabs(fit.Evaluate(p.X) - p.Y), 1.0) << p.X;
}

TEST(PolynomialFit, OrderOfLaterPointsDoesNotChangeTheCurve) {
  const CurvePoint forward[] = {{0, 3}, {60, 90}, {128, 100}, {200, 180}, {255, 250}};
  const CurvePoint shuffled[] = {{0, 3}, {200, 180}, {60, 90}, {255, 250}, {128, 100}};
  PolynomialFit a, b;
  ASSERT_TRUE(a.Fit(forward, 5));
  ASSERT_TRUE(b.Fit(shuffled, 5));
  for (int x = 0; x < 256; x += 5) {
    EXPECT_EQ(std::round(a.Evaluate(x) * 1e6), std::round(b.Evaluate(x) * 1e6)) << x;
  }
}

TEST(PolynomialFit, RefitReplacesThePolynomialAndItsStorage) {
  const CurvePoint five[] = {{0, 0}, {50, 20}, {100, 120}, {180, 170}, {255, 255}};
  const CurvePoint three[] = {{0, 0}, {128, 64}, {255, 255}};
  PolynomialFit fresh;
  ASSERT_TRUE(fresh.Fit(three, 3));

  ResetHeap();
  {
    PolynomialFit fit;
    ASSERT_TRUE(fit.Fit(five, 5));
    EXPECT_EQ(LiveAllocations(), 1u + 1u + 5u);  // points, row table, rows
    ASSERT_TRUE(fit.Fit(three, 3));
    EXPECT_EQ(LiveAllocations(), 1u + 1u + 3u);
    for (int x = 0; x < 256; ++x) ASSERT_EQ(fit.Evaluate(x), fresh.Evaluate(x)) << x;
  }
  EXPECT_EQ(LiveAllocations(), 0u);
}

TEST(PolynomialFit, SingularSystemsStillSucceed) {
  const CurvePoint twice[] = {{0, 0}, {128, 64}, {128, 64}, {255, 255}};
  PolynomialFit fit;
  EXPECT_TRUE(fit.Fit(twice, 4));
}

TEST(PolynomialFit, FailedAllocations) {
  const CurvePoint three[] = {{0, 0}, {128, 64}, {255, 255}};
  const CurvePoint line[] = {{0, 0}, {255, 255}};
  // The copy of the points fails: the previous polynomial stays.
  {
    PolynomialFit fit;
    ASSERT_TRUE(fit.Fit(line, 2));
    ResetHeap();
    FailAllocationNumber(0);
    EXPECT_FALSE(fit.Fit(three, 3));
    EXPECT_EQ(fit.Evaluate(100), 100.0);
  }
  // Any allocation of the matrix fails: nothing is kept, nothing leaks.
  for (long failing = 1; failing <= 4; ++failing) {
    ResetHeap();
    {
      PolynomialFit fit;
      FailAllocationNumber(failing);
      EXPECT_FALSE(fit.Fit(three, 3)) << failing;
      EXPECT_EQ(fit.Evaluate(100), 0.0);
    }
    EXPECT_EQ(LiveAllocations(), 0u) << failing;
  }
}

}  // namespace
}  // namespace corvel::testing
