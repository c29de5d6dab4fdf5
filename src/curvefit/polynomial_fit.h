// The interpolating polynomial through 2 to 12 control points, by solving
// its Vandermonde system.
#ifndef CORVEL_CURVEFIT_POLYNOMIAL_FIT_H
#define CORVEL_CURVEFIT_POLYNOMIAL_FIT_H

#include <corvel.h>

#include <cstdint>

namespace corvel {

class PolynomialFit {
 public:
  static constexpr int kMaxPoints = 12;

  PolynomialFit() = default;
  ~PolynomialFit();
  PolynomialFit(const PolynomialFit &) = delete;
  PolynomialFit &operator=(const PolynomialFit &) = delete;

  // Fits the polynomial of degree count - 1 through `points`, which are
  // copied. False for fewer than 2 or more than kMaxPoints points (object
  // unchanged) and when memory runs out. A singular system (equal X, or X = 0
  // anywhere but first) is not detected: the coefficients may then be
  // infinite or NaN, and the result is still true.
  bool Fit(const CurvePoint *points, std::int32_t count);

  // The last fitted polynomial at x; 0.0 when none was fitted.
  double Evaluate(double x) const;

  // Entry k is the coefficient of x^(PointCount - 1 - k).
  const double *GetCoefficients() const { return Coefficients; }
  std::int32_t GetPointCount() const { return PointCount; }

 private:
  bool BuildMatrix();
  void Solve();
  void SwapRows(int a, int b);
  void DivideRow(int row, double divisor);
  void SubtractRow(int source, int destination, double factor);
  void FreeMatrix();

  std::int32_t PointCount = 0;
  double Coefficients[kMaxPoints];
  double **Matrix = nullptr;  // PointCount rows of PointCount + 1 entries
  CurvePoint *Points = nullptr;
};

}  // namespace corvel

#endif
