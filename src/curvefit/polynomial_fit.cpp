// Polynomial interpolation in the monomial basis: Gauss-Jordan elimination
// without pivot search, after one fixed reordering of the rows.
#include "curvefit/polynomial_fit.h"

#include "numeric/power.h"
#include "runtime/heap.h"

namespace corvel {

PolynomialFit::~PolynomialFit() {
  Release(Points);
  FreeMatrix();
}

bool PolynomialFit::Fit(const CurvePoint *points, std::int32_t count) {
  if (count < 2 || count > kMaxPoints) return false;
  Release(Points);
  Points = AllocateArray<CurvePoint>(static_cast<std::size_t>(count));
  if (Points == nullptr) return false;
  for (std::int32_t i = 0; i < count; ++i) Points[i] = points[i];
  FreeMatrix();  // with the previous count of rows
  PointCount = count;
  if (!BuildMatrix()) {
    // Without a matrix there is no polynomial: evaluate to 0 as if unfitted.
    PointCount = 0;
    return false;
  }
  return true;
}

bool PolynomialFit::BuildMatrix() {
  const int n = PointCount;
  Matrix = AllocateArray<double *>(static_cast<std::size_t>(n));
  if (Matrix == nullptr) return false;
  for (int r = 0; r < n; ++r) {
    Matrix[r] = AllocateArray<double>(static_cast<std::size_t>(n) + 1);
    if (Matrix[r] == nullptr) {
      for (int k = 0; k < r; ++k) Release(Matrix[k]);
      Release(Matrix);
      Matrix = nullptr;
      return false;
    }
  }
  for (int r = 0; r < n; ++r) {
    const double x = Points[r].X;
    for (int c = 0; c < n; ++c) Matrix[r][c] = Power(x, static_cast<double>(n - 1 - c));
    Matrix[r][n] = Points[r].Y;
  }
  Solve();
  return true;
}

void PolynomialFit::Solve() {
  const int n = PointCount;
  // Rows of points 1, 2, ..., n - 1, 0: the first point, at X = 0 for the
  // tone curve, then supplies the last pivot (its 1) instead of a zero first.
  SwapRows(0, n - 1);
  for (int i = 1; i <= n - 2; ++i) SwapRows(i, i - 1);

  for (int i = 0; i < n; ++i) {
    DivideRow(i, Matrix[i][i]);
    for (int j = i + 1; j < n; ++j) SubtractRow(i, j, Matrix[j][i]);
  }

  Coefficients[n - 1] = Matrix[n - 1][n];
  for (int r = n - 1; r >= 1; --r) {
    for (int j = r - 1; j >= 0; --j) SubtractRow(r, j, Matrix[j][r]);
    Coefficients[r - 1] = Matrix[r - 1][n];
  }
}

void PolynomialFit::SwapRows(int a, int b) {
  double *row = Matrix[a];
  Matrix[a] = Matrix[b];
  Matrix[b] = row;
}

void PolynomialFit::DivideRow(int row, double divisor) {
  for (int k = 0; k <= PointCount; ++k) Matrix[row][k] = Matrix[row][k] / divisor;
}

void PolynomialFit::SubtractRow(int source, int destination, double factor) {
  for (int k = 0; k <= PointCount; ++k) {
    const double product = factor * Matrix[source][k];
    Matrix[destination][k] = Matrix[destination][k] - product;
  }
}

void PolynomialFit::FreeMatrix() {
  if (Matrix == nullptr) return;
  for (int r = 0; r < PointCount; ++r) Release(Matrix[r]);
  Release(Matrix);
  Matrix = nullptr;
}

double PolynomialFit::Evaluate(double x) const {
  // Explicit powers summed from the constant term up: this order is part of
  // the result, and Horner's nested form would change its last bits.
  double sum = 0.0;
  for (int i = 0; i < PointCount; ++i) {
    const double term = Power(x, i) * Coefficients[PointCount - 1 - i];
    sum = sum + term;
  }
  return sum;
}

}  // namespace corvel
