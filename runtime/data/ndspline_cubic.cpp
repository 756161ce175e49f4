// Cubic n-dimensional splines: first derivatives along every axis by one of four methods,
// mixed derivatives of every axis combination, and the tensor cubic Hermite coefficients
// of every grid cell, all computed once at creation.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "kormemory.h"
#include "kormessage.h"
#include "matrix_utils.h"
#include "ndspline_internal.h"
#include "numerics.h"
#include "spline_internal.h"
#include "sparse.h"

namespace {

// One grid line: n points at x, values and derivatives read and written with a stride.
struct StridedLine {
  // Both pointers are already at the first point of the line, so index 0 is the line's start
  // whatever its position in the table.
  const double* y;
  double* m;
  int stride;
  double Y(int i) const { return y[static_cast<long long>(i) * stride]; }
  double& M(int i) const { return m[static_cast<long long>(i) * stride]; }
};

// Symmetric cyclic tridiagonal system of N >= 2 unknowns: row i couples to i-1 by sub[i]
// and to i+1 by sup[i], cyclically (row 0 to N-1 by sub[0], row N-1 to 0 by sup[N-1]).
// Elimination without pivoting with the couplings to the last unknown held as an extra
// column; diag and rhs are overwritten.
void SymCyclicSolve(int N, const double* sub, double* diag, const double* sup, double* rhs,
                    double* x, double* column, double* lastRow) {
  // column[i] is the coefficient of the last unknown in row i, and lastRow[i] that of unknown i in
  // the last row. The additions below use += because for N = 2 both couplings fall on entry 0: row
  // 0 then has sub[0] + sup[0] in front of x[1].
  for (int i = 0; i + 1 < N; ++i) column[i] = lastRow[i] = 0.0;
  column[0] += sub[0];
  column[N - 2] += sup[N - 2];
  lastRow[0] += sup[N - 1];
  lastRow[N - 2] += sub[N - 1];
  double lastDiag = diag[N - 1];
  double lastRhs = rhs[N - 1];
  for (int i = 0; i + 1 < N; ++i) {
    // Row N-2 has no separate upper coupling: its neighbour is the last unknown, whose coefficient
    // is already in column.
    double up = i + 2 < N ? sup[i] : 0.0;
    if (i + 2 < N) {
      // Each pass removes unknown i from row i+1 and from the last row. There is no pivoting, so
      // the diagonal must stay away from zero; the rows built by SplineSlopes have a diagonal of
      // twice the sum of their positive couplings.
      double f = sub[i + 1] / diag[i];
      diag[i + 1] -= f * up;
      column[i + 1] -= f * column[i];
      rhs[i + 1] -= f * rhs[i];
    }
    double g = lastRow[i] / diag[i];
    if (i + 2 < N) lastRow[i + 1] -= g * up;
    lastDiag -= g * column[i];
    lastRhs -= g * rhs[i];
  }
  // The last row now holds only its own unknown. The others follow backwards, each from its upper
  // neighbour and the last unknown.
  x[N - 1] = lastRhs / lastDiag;
  for (int i = N - 2; i >= 0; --i) {
    double up = i + 2 < N ? sup[i] * x[i + 1] : 0.0;
    x[i] = (rhs[i] - up - column[i] * x[N - 1]) / diag[i];
  }
}

// Method 1: the first derivatives of the C2 cubic spline through the line. Codes: 1
// natural end, 2 given (kept), 3 periodic, 4 constant second derivative over the end
// interval. work: 7 n reals.
void SplineSlopes(const double* x, const double* y, double* m, int n, int lower, int upper,
                  double* work, int stride) {
  StridedLine line{y, m, stride};
  auto h = [&](int i) { return x[i + 1] - x[i]; };
  auto s = [&](int i) { return (line.Y(i + 1) - line.Y(i)) / h(i); };
  if (n < 2) return;
  // With two periodic points only one unknown would remain, fewer than SymCyclicSolve accepts, so
  // the secant is used directly.
  if (n == 2 && lower != 2) {
    line.M(0) = line.M(1) = s(0);
    return;
  }
  // The work area is cut into pieces of n reals: four for the system, one for the solution, and
  // two more that only the periodic solver uses.
  double* sub = work;
  double* diag = work + n;
  double* sup = work + 2 * n;
  double* rhs = work + 3 * n;
  double* out = work + 4 * n;
  if (lower == 3) {
    // The last point repeats the first, so only n - 1 slopes are unknown. The modulo makes the
    // interval before point 0 the last one: for n = 5, N is 4 and i = 0 gives before = 3.
    int N = n - 1;
    for (int i = 0; i < N; ++i) {
      int before = (i + N - 1) % N;
      sub[i] = 1.0 / h(before);
      sup[i] = 1.0 / h(i);
      diag[i] = 2.0 * (sub[i] + sup[i]);
      rhs[i] = 3.0 * (s(before) * sub[i] + s(i) * sup[i]);
    }
    SymCyclicSolve(N, sub, diag, sup, rhs, out, work + 5 * n, work + 6 * n);
    for (int i = 0; i < N; ++i) line.M(i) = out[i];
    line.M(n - 1) = line.M(0);
    return;
  }
  // The unknowns run from first to last. Given end slopes are left out and must already be stored
  // in m.
  int first = lower == 2 ? 1 : 0;
  int last = upper == 2 ? n - 2 : n - 1;
  int count = last - first + 1;
  // Two points with both slopes given leave nothing to solve. CrossSlopes comes here for axes of
  // two points and relies on the end values staying untouched.
  if (count < 1) return;
  for (int i = first; i <= last; ++i) {
    double a, b, c, d;
    if (i == 0) {
      // The natural end row is 2 m0 + m1 = 3 s0, scaled by 1/h: the second derivative is zero at
      // the end. For code 4 it is m0 + m1 = 2 s0, which cancels the cubic term of the end interval
      // and so makes its second derivative constant.
      double w = 1.0 / h(0);
      a = 0.0;
      c = w;
      b = lower == 4 ? w : 2.0 * w;
      d = (lower == 4 ? 2.0 : 3.0) * s(0) * w;
    } else if (i == n - 1) {
      double w = 1.0 / h(n - 2);
      a = w;
      c = 0.0;
      b = upper == 4 ? w : 2.0 * w;
      d = (upper == 4 ? 2.0 : 3.0) * s(n - 2) * w;
    } else {
      // Makes the second derivatives of both neighbouring cubics agree at point i. For y = 0, 1, 4
      // at unit steps the row reads m0 + 4 m1 + m2 = 3 (1 + 3) = 12, which the slopes 0, 2, 4 of
      // the parabola satisfy.
      a = 1.0 / h(i - 1);
      c = 1.0 / h(i);
      b = 2.0 * (a + c);
      d = 3.0 * (s(i - 1) * a + s(i) * c);
    }
    // A given end derivative moves to the right-hand side of its neighbour's row.
    if (i - 1 >= 0 && i - 1 < first) {
      d -= a * line.M(i - 1);
      a = 0.0;
    }
    if (i + 1 <= n - 1 && i + 1 > last) {
      d -= c * line.M(i + 1);
      c = 0.0;
    }
    // The solver wants rows from 0, so they are shifted by first here and back again when the
    // slopes are stored.
    int r = i - first;
    sub[r] = a;
    diag[r] = b;
    sup[r] = c;
    rhs[r] = d;
  }
  thomassolve(&count, sub, diag, sup, rhs, out);
  for (int r = 0; r < count; ++r) line.M(first + r) = out[r];
}

struct Parabola {
  double a, b, c;
  double operator()(double x) const { return (a * x + b) * x + c; }
};

// Through three points.
Parabola ParabolaThrough(const double* px, const double* py) {
  // Stored column by column: the squares, then the abscissas, then the ones. The three abscissas
  // must differ, or the system is singular.
  double A[9] = {px[0] * px[0], px[1] * px[1], px[2] * px[2], px[0], px[1], px[2], 1, 1, 1};
  double coef[3];
  int three = 3;
  matsol(&three, A, py, coef);
  return {coef[0], coef[1], coef[2]};
}

// Through (x0, y0) and (x1, y1) with slope m0 at x0.
Parabola ParabolaWithSlope(double x0, double y0, double x1, double y1, double m0) {
  // The third equation is the slope condition 2 a x0 + b = m0, hence 2 * x0, 1 and 0 as the last
  // entry of each column.
  double A[9] = {x0 * x0, x1 * x1, 2 * x0, x0, x1, 1, 1, 1, 0};
  double b[3] = {y0, y1, m0};
  double coef[3];
  int three = 3;
  matsol(&three, A, b, coef);
  return {coef[0], coef[1], coef[2]};
}

// Method 2: Akima's weighted secants, with two extra points at each end.
void AkimaSlopes(const double* x, const double* y, double* m, int n, int stride, int lower,
                 int upper) {
  StridedLine line{y, m, stride};
  // The extension below reads three points from each end, so two points get their common secant
  // instead.
  if (n == 2) {
    line.M(0) = line.M(1) = (line.Y(1) - line.Y(0)) / (x[1] - x[0]);
    return;
  }
  std::vector<double> X(static_cast<size_t>(n) + 4), Yv(static_cast<size_t>(n) + 4);
  // Shifted access lets i run from -2 to n + 1, with 0..n-1 being the real points.
  auto xe = [&](int i) -> double& { return X[static_cast<size_t>(i + 2)]; };
  auto ye = [&](int i) -> double& { return Yv[static_cast<size_t>(i + 2)]; };
  for (int i = 0; i < n; ++i) {
    xe(i) = x[i];
    ye(i) = line.Y(i);
  }
  if (lower == 3) {
    // Continues the data by one period. The last point equals the first, so the point before 0 is
    // n - 2: for n = 5, places -1 and -2 take the values of points 3 and 2.
    xe(-1) = x[0] - (x[n - 1] - x[n - 2]);
    xe(-2) = x[0] - (x[n - 1] - x[n - 3]);
    ye(-1) = ye(n - 2);
    ye(-2) = ye(n - 3);
    xe(n) = x[n - 1] + (x[1] - x[0]);
    xe(n + 1) = x[n - 1] + (x[2] - x[0]);
    ye(n) = ye(1);
    ye(n + 1) = ye(2);
  } else {
    // The extra points repeat the nearest two intervals in mirrored order: x = 0, 1, 3 is extended
    // to -2 and -3 on the left, and to 4 and 6 on the right. Their values come from the end
    // parabolas.
    xe(-1) = x[0] - (x[2] - x[1]);
    xe(-2) = x[0] - (x[2] - x[0]);
    Parabola p = lower == 2 ? ParabolaWithSlope(x[0], ye(0), x[1], ye(1), line.M(0))
                            : ParabolaThrough(&xe(0), &ye(0));
    ye(-1) = p(xe(-1));
    ye(-2) = p(xe(-2));
    xe(n) = x[n - 2] + (x[n - 1] - x[n - 3]);
    xe(n + 1) = x[n - 1] + (x[n - 1] - x[n - 3]);
    Parabola q = ParabolaThrough(&xe(n - 3), &ye(n - 3));
    ye(n) = q(xe(n));
    ye(n + 1) = q(xe(n + 1));
  }
  // The slope at k uses the secants k-2 to k+1. At the first and last points these reach two
  // places outside the data, which is why two points are added at each end.
  auto S = [&](int k) { return (ye(k + 1) - ye(k)) / (xe(k + 1) - xe(k)); };
  int from = lower == 2 ? 1 : 0;
  int to = upper == 2 ? n - 2 : n - 1;
  for (int k = from; k <= to; ++k) {
    // Each secant is weighted by the change of slope on the opposite side, so the calmer side
    // prevails. Secants 1, 1, 3, 4 give w1 = 1 and w2 = 0, hence slope 1. When both changes are
    // zero, the plain mean avoids 0/0.
    double w1 = std::fabs(S(k + 1) - S(k));
    double w2 = std::fabs(S(k - 1) - S(k - 2));
    line.M(k) = w1 + w2 > 0 ? (w1 * S(k - 1) + w2 * S(k)) / (w1 + w2) : (S(k - 1) + S(k)) / 2;
  }
}

// Method 3: harmonic mean of the neighbouring secants (0 at a local extremum).
void HarmonicSlopes(const double* x, const double* y, double* m, int n, int stride, int lower,
                    int upper) {
  StridedLine line{y, m, stride};
  auto s = [&](int i) { return (line.Y(i + 1) - line.Y(i)) / (x[i + 1] - x[i]); };
  // A positive product means equal signs, so the sum cannot vanish: 1 and 3 give 6 / 4 = 1.5.
  // Opposite or zero secants give a flat point.
  auto mean = [](double a, double b) { return a * b > 0 ? 2 * a * b / (a + b) : 0.0; };
  // With two points and neither slope given, each end formula below would read the other end's
  // slope before it is set.
  if (n == 2 && lower != 2 && upper != 2 && lower != 3) {
    line.M(0) = line.M(1) = s(0);
    return;
  }
  for (int k = 1; k + 1 < n; ++k) line.M(k) = mean(s(k - 1), s(k));
  if (lower == 3) {
    line.M(0) = mean(s(n - 2), s(0));
    line.M(n - 1) = line.M(0);
    return;
  }
  // Solves the natural end condition 2 m0 + m1 = 3 s0 for m0, so it must follow the loop that sets
  // the neighbour. A secant of 2 and a neighbour slope of 1 give (6 - 1) / 2 = 2.5. Code 4 uses
  // the same formula in this method.
  if (lower == 1 || lower == 4) line.M(0) = (3 * s(0) - line.M(1)) / 2;
  if (upper == 1 || upper == 4) line.M(n - 1) = (3 * s(n - 2) - line.M(n - 2)) / 2;
}

// Method 4: monotone piecewise cubic Hermite slopes (weighted harmonic means, limited
// three-point end formulas).
void PchipSlopes(const double* x, const double* y, double* m, int n, int stride, int lower,
                 int upper) {
  StridedLine line{y, m, stride};
  auto h = [&](int i) { return x[i + 1] - x[i]; };
  auto s = [&](int i) { return (line.Y(i + 1) - line.Y(i)) / h(i); };
  // The weights depend on the widths of both intervals; for equal widths the result is the plain
  // harmonic mean. Secants 1 and 3 at unit steps give 18 / (9 + 3) = 1.5. A change of sign or a
  // flat secant gives 0.
  auto interior = [](double h0, double h1, double s0, double s1) {
    if (!(s0 * s1 > 0)) return 0.0;
    return 3 * (h0 + h1) * s0 * s1 / (s1 * (h0 + 2 * h1) + s0 * (2 * h0 + h1));
  };
  // Takes the nearest interval first, then the next one. The estimate becomes 0 when its sign
  // disagrees with the nearest secant, and is held to three times that secant when the two secants
  // differ in sign. With unit widths and secants 1 and -4 it is 3.5, which is cut to 3.
  auto end = [](double h0, double h1, double s0, double s1) {
    double e = ((2 * h0 + h1) * s0 - h0 * s1) / (h0 + h1);
    if (e * s0 <= 0) return 0.0;
    if (s0 * s1 <= 0 && std::fabs(e) > 3 * std::fabs(s0)) return 3 * s0;
    return e;
  };
  for (int k = 1; k + 1 < n; ++k) line.M(k) = interior(h(k - 1), h(k), s(k - 1), s(k));
  if (lower == 3) {
    line.M(0) = interior(h(n - 2), h(0), s(n - 2), s(0));
    line.M(n - 1) = line.M(0);
    return;
  }
  // The end formula needs a second interval. With one interval only, the ends that are not given
  // take its secant.
  if (n == 2) {
    if (lower != 2) line.M(0) = s(0);
    if (upper != 2) line.M(1) = s(0);
    return;
  }
  if (lower == 1 || lower == 4) line.M(0) = end(h(0), h(1), s(0), s(1));
  // The arguments are mirrored so that the interval at the end again comes first.
  if (upper == 1 || upper == 4) line.M(n - 1) = end(h(n - 2), h(n - 3), s(n - 2), s(n - 3));
}

// Counts the effective axes only. Removed axes have one point each, so this is still the size of
// the whole table.
long long PointCount(const NdSpline* r) {
  long long total = 1;
  for (int k = 0; k < r->dimension; ++k) total *= r->sizes[k];
  return total;
}

// Selects the first point along the axis. Loops over the whole table use it to visit each grid
// line exactly once.
bool IndexIsZero(long long p, const NdSpline* r, int axis) {
  return (p / r->strides[axis]) % r->sizes[axis] == 0;
}

// Fills firstDerivatives[a] for every grid line along a. The work area is used by method 1 only,
// so HermiteCoefs1D may pass null.
void AxisSlopes(NdSpline* r, int a, const double* endSlopes, double* work) {
  int n = r->sizes[a];
  int stride = r->strides[a];
  int lower = r->boundaryCodes[2 * a];
  int upper = r->boundaryCodes[2 * a + 1];
  // The end slopes are never reordered and stay in the caller's axis order: if internal axis 0 is
  // the caller's axis 2, its slopes are entries 4 and 5.
  int caller = r->axisOrder[a];
  long long total = PointCount(r);
  for (long long p = 0; p < total; ++p) {
    if (!IndexIsZero(p, r, a)) continue;
    const double* y = r->table + p;
    double* m = r->firstDerivatives[a] + p;
    // Stored before the method runs, because the methods leave a given end as it is or use it as
    // data for its neighbours.
    if (lower == 2) m[0] = endSlopes[2 * caller];
    if (upper == 2) m[static_cast<long long>(n - 1) * stride] = endSlopes[2 * caller + 1];
    switch (r->method) {
      case 1:
        SplineSlopes(r->axes[a], y, m, n, lower, upper, work, stride);
        break;
      case 2:
        AkimaSlopes(r->axes[a], y, m, n, stride, lower, upper);
        break;
      case 3:
        HarmonicSlopes(r->axes[a], y, m, n, stride, lower, upper);
        break;
      default:
        PchipSlopes(r->axes[a], y, m, n, stride, lower, upper);
        break;
    }
  }
}

// R = derivative along b of P, with its end values along b taken as the derivative along
// a of Q (C2 spline lines whatever the method of the spline).
void CrossSlopes(NdSpline* r, const double* P, const double* Q, double* R, int a, int b,
                 double* work) {
  int na = r->sizes[a], nb = r->sizes[b];
  int sa = r->strides[a], sb = r->strides[b];
  // Along a the lines are closed by periodicity or by natural ends; the caller's end slopes apply
  // to first derivatives only.
  int c = r->boundaryCodes[2 * a] == 3 ? 3 : 1;
  long long total = PointCount(r);
  long long lastB = static_cast<long long>(nb - 1) * sb;
  for (long long p = 0; p < total; ++p) {
    // Keeps one start position per plane spanned by a and b, with the indices on the other axes
    // fixed.
    if (!IndexIsZero(p, r, a) || !IndexIsZero(p, r, b)) continue;
    // The two edge lines of R, at the first and last index along b, must be filled first. The
    // lines along b then run with code 2 at both ends, which takes those values as given end
    // slopes and solves only for the points between.
    SplineSlopes(r->axes[a], Q + p, R + p, na, c, c, work, sa);
    SplineSlopes(r->axes[a], Q + p + lastB, R + p + lastB, na, c, c, work, sa);
    for (int i = 0; i < na; ++i) {
      long long q = p + static_cast<long long>(i) * sa;
      SplineSlopes(r->axes[b], P + q, R + q, nb, 2, 2, work, sb);
    }
  }
}

// The derivative arrays of every axis set in the order of the Hermite matrix columns.
std::vector<const double*> DerivativeArrays(const NdSpline* r, std::vector<int>* masks) {
  // Bit i of a mask says that the array is differentiated along axis i. There are 2^d arrays in
  // all: for d = 3, the table, 3 first, 3 pair and 1 triple derivative. Their order must match the
  // matrix used by coef_Ncubic.
  int d = r->dimension;
  std::vector<const double*> arrays{r->table};
  masks->assign(1, 0);
  for (int i = 0; i < d; ++i) {
    arrays.push_back(r->firstDerivatives[i]);
    masks->push_back(1 << i);
  }
  auto add = [&](double* const* list, const int32_t* axesList, int count, int size) {
    for (int k = 0; k < count; ++k) {
      int mask = 0;
      for (int j = 0; j < size; ++j) mask |= 1 << axesList[k * size + j];
      arrays.push_back(list[k]);
      masks->push_back(mask);
    }
  };
  if (d > 1) add(r->pairDerivatives, r->pairList, d * (d - 1) / 2, 2);
  if (d > 2) add(r->tripleDerivatives, r->tripleList, d * (d - 1) * (d - 2) / 6, 3);
  if (d > 3)
    add(r->quadrupleDerivatives, r->quadrupleList, d * (d - 1) * (d - 2) * (d - 3) / 24, 4);
  if (d > 4) {
    arrays.push_back(r->quintupleDerivative);
    // All five axes, bits 0 to 4.
    masks->push_back(31);
  }
  return arrays;
}

void coef_Ncubic(NdSpline* r) {
  int d = r->dimension;
  const SparseMatrix* matrix = NCubicCoefMatrix(d);
  if (!matrix) {
    KorFprintf(stderr, "coef_Ncubic error: undertermined dimension (%d)\n", d);
    return;
  }
  std::vector<int> masks;
  std::vector<const double*> arrays = DerivativeArrays(r, &masks);
  int corners = 1 << d;
  int blockSize = PowerOf4(d);
  std::vector<long long> offset(static_cast<size_t>(corners));
  // Bit j of c chooses the upper neighbour along axis j. With strides 1 and 3, corner 3 lies 1 + 3
  // = 4 positions after the cell's lower corner.
  for (int c = 0; c < corners; ++c) {
    offset[c] = 0;
    for (int j = 0; j < d; ++j)
      if (c >> j & 1) offset[c] += r->strides[j];
  }
  std::vector<double> vector(static_cast<size_t>(blockSize));
  long long total = PointCount(r);
  int indices[kNdSplineMaxDimension];
  for (long long p = 0; p < total; ++p) {
    // A point on the last layer of some axis is no cell's lower corner. Its block is skipped and
    // keeps the zeros of its allocation, so blocks can be addressed by table position alone.
    bool cell = true;
    for (int j = 0; j < d; ++j) {
      indices[j] = static_cast<int>((p / r->strides[j]) % r->sizes[j]);
      cell = cell && indices[j] <= r->sizes[j] - 2;
    }
    if (!cell) continue;
    double width[kNdSplineMaxDimension];
    for (int j = 0; j < d; ++j) width[j] = r->axes[j][indices[j] + 1] - r->axes[j][indices[j]];
    for (int s = 0; s < corners; ++s) {
      // The polynomial runs over 0..1 on each axis, so a derivative is multiplied by the cell
      // width of every axis in its mask. A pair derivative in a cell of widths 2 and 0.5 gets the
      // factor 1.
      double scale = 1.0;
      for (int j = 0; j < d; ++j)
        if (masks[s] >> j & 1) scale *= width[j];
      // One run of 2^d corner values per derivative array, which fills the 4^d entries exactly.
      for (int c = 0; c < corners; ++c) vector[s * corners + c] = arrays[s][p + offset[c]] * scale;
    }
    SparseMatrixVectorProduct(matrix, vector.data(), r->coefficients + p * blockSize);
  }
}

// The work arrays and coefficient blocks for d axes; false when memory is short.
bool AllocateCubicWork(NdSpline* r) {
  int d = r->dimension;
  size_t points = static_cast<size_t>(PointCount(r));
  // The list itself is zeroed before its arrays are made. If one of them fails, the remaining
  // entries are null and ReleaseCubicWork can still free the whole list.
  auto list = [&](double*** target, int count) {
    if (count < 1) return true;
    *target = static_cast<double**>(std::calloc(static_cast<size_t>(count), sizeof(double*)));
    if (!*target) return false;
    for (int k = 0; k < count; ++k)
      if (!((*target)[k] = static_cast<double*>(std::calloc(points, sizeof(double))))) return false;
    return true;
  };
  auto ints = [](int32_t** target, int count) {
    if (count < 1) return true;
    return (*target = static_cast<int32_t*>(
                std::calloc(static_cast<size_t>(count), sizeof(int32_t)))) != nullptr;
  };
  // The numbers of axis sets of two, three and four out of d: 10, 10 and 5 for d = 5. The
  // divisions leave no remainder, and small d give 0, which the lambdas treat as nothing to do.
  int pairs = d * (d - 1) / 2, triples = pairs * (d - 2) / 3, quads = triples * (d - 3) / 4;
  bool ok = list(&r->firstDerivatives, d) && list(&r->pairDerivatives, pairs) &&
            list(&r->tripleDerivatives, triples) && list(&r->quadrupleDerivatives, quads) &&
            ints(&r->pairList, 2 * pairs) && ints(&r->tripleList, 3 * triples) &&
            ints(&r->quadrupleList, 4 * quads);
  if (ok && d == 5) {
    r->quintupleDerivative = static_cast<double*>(std::calloc(points, sizeof(double)));
    ok = r->quintupleDerivative != nullptr;
  }
  if (ok) {
    // Blocks grow quickly with the dimension: 1000 points on three axes already need 64000 reals.
    r->coefficients = static_cast<double*>(std::calloc(points * PowerOf4(d), sizeof(double)));
    ok = r->coefficients != nullptr;
  }
  return ok;
}

}  // namespace

void ReleaseCubicWork(NdSpline* r) {
  // The list lengths are derived from the dimension, so it must still be the one used for the
  // allocation. Splines without cubic work have null lists and pass through unharmed. The
  // coefficients are not touched.
  int d = r->dimension;
  auto releaseList = [](double*** list, int count) {
    if (*list)
      for (int k = 0; k < count; ++k) std::free((*list)[k]);
    std::free(*list);
    *list = nullptr;
  };
  int pairs = d * (d - 1) / 2, triples = pairs * (d - 2) / 3, quads = triples * (d - 3) / 4;
  releaseList(&r->firstDerivatives, d);
  releaseList(&r->pairDerivatives, pairs);
  releaseList(&r->tripleDerivatives, triples);
  releaseList(&r->quadrupleDerivatives, quads);
  std::free(r->quintupleDerivative);
  std::free(r->pairList);
  std::free(r->tripleList);
  std::free(r->quadrupleList);
  r->quintupleDerivative = nullptr;
  r->pairList = r->tripleList = r->quadrupleList = nullptr;
}

void NCubicSpline(NdSpline* r, const double* endSlopes) {
  int d = r->dimension;
  // One work area serves the lines of every axis, so it is sized for the longest, with the 7 reals
  // per point that SplineSlopes asks for.
  int widest = 1;
  for (int k = 0; k < d; ++k) widest = std::max(widest, static_cast<int>(r->sizes[k]));
  auto* work = static_cast<double*>(
      KorMalloc(sizeof(double) * 7 * static_cast<size_t>(widest), "NCubicSpline"));
  // All first derivatives must exist before the pairs, and likewise each later level is built from
  // the one before it.
  for (int i = 0; i < d; ++i) AxisSlopes(r, i, endSlopes, work);
  // Positions of the axis sets in their lists, by bit mask.
  int position[32] = {};
  int k = 0;
  for (int i = 0; i < d; ++i)
    for (int j = i + 1; j < d; ++j, ++k) {
      r->pairList[2 * k] = i;
      r->pairList[2 * k + 1] = j;
      position[1 << i | 1 << j] = k;
      // The first derivative along i is differentiated along j; its end values come from the first
      // derivative along j, differentiated along i.
      CrossSlopes(r, r->firstDerivatives[i], r->firstDerivatives[j], r->pairDerivatives[k], i, j,
                  work);
    }
  k = 0;
  for (int i = 0; i < d; ++i)
    for (int j = i + 1; j < d; ++j)
      for (int l = j + 1; l < d; ++l, ++k) {
        int* t = &r->tripleList[3 * k];
        t[0] = i, t[1] = j, t[2] = l;
        position[1 << i | 1 << j | 1 << l] = k;
        // Set {i, j, l} is the pair {i, j} differentiated along l, with end values from the pair
        // {i, l} differentiated along j. Both pairs were completed above and are found through
        // their masks.
        CrossSlopes(r, r->pairDerivatives[position[1 << i | 1 << j]],
                    r->pairDerivatives[position[1 << i | 1 << l]], r->tripleDerivatives[k], j, l,
                    work);
      }
  k = 0;
  for (int i = 0; i < d; ++i)
    for (int j = i + 1; j < d; ++j)
      for (int l = j + 1; l < d; ++l)
        for (int q = l + 1; q < d; ++q, ++k) {
          int* t = &r->quadrupleList[4 * k];
          t[0] = i, t[1] = j, t[2] = l, t[3] = q;
          position[1 << i | 1 << j | 1 << l | 1 << q] = k;
          // The same pattern one level up: the triple {i, j, l} along q, with end values from the
          // triple {i, j, q} along l.
          CrossSlopes(r, r->tripleDerivatives[position[1 << i | 1 << j | 1 << l]],
                      r->tripleDerivatives[position[1 << i | 1 << j | 1 << q]],
                      r->quadrupleDerivatives[k], l, q, work);
        }
  // Masks 15 and 23 are the axis sets {0, 1, 2, 3} and {0, 1, 2, 4}, which differ only in the axes
  // 3 and 4 handled here.
  if (d == 5)
    CrossSlopes(r, r->quadrupleDerivatives[position[15]], r->quadrupleDerivatives[position[23]],
                r->quintupleDerivative, 3, 4, work);
  std::free(work);
  coef_Ncubic(r);
}

int SplineMoments1D(NdSpline* r, const double* endSlopes) {
  if (r->dimension != 1 || !r->axes || !r->table) return 0;
  const int n = r->sizes[0];
  const int lower = r->boundaryCodes[0], upper = r->boundaryCodes[1];
  // A periodic line needs at least three points, any other at least two.
  if (n < 2 || (lower == 3 && n < 3)) return 0;
  const size_t size = static_cast<size_t>(n);
  // The arrays belong to the record: a repeated call reuses them and overwrites their contents,
  // and ReleaseNdSpline frees them.
  if (!r->moments) r->moments = static_cast<double*>(std::calloc(size, sizeof(double)));
  if (!r->momentSystem)
    r->momentSystem = static_cast<double*>(std::calloc(4 * size, sizeof(double)));
  if (!r->moments || !r->momentSystem) return 0;
  const int caller = r->axisOrder[0];
  double* system = r->momentSystem;
  CubicSplineMoments(r->axes[0], r->table, n, lower, upper, endSlopes[2 * caller],
                     endSlopes[2 * caller + 1], system, system + size, system + 2 * size,
                     system + 3 * size, r->moments);
  return 1;
}

int HermiteCoefs1D(NdSpline* r, const double* endSlopes) {
  // Method 1 is refused because its slopes need a work area, which this function does not provide.
  if (r->dimension != 1 || !r->axes || !r->table || r->method < 2 || r->method > 4) return 0;
  const int n = r->sizes[0];
  const size_t size = static_cast<size_t>(n);
  // korsplinitnd frees the derivative arrays once the coefficients are built, so they are made
  // again here and then stay with the record until it is released.
  if (!r->firstDerivatives) {
    r->firstDerivatives = static_cast<double**>(std::calloc(1, sizeof(double*)));
    if (!r->firstDerivatives) return 0;
  }
  if (!r->firstDerivatives[0])
    r->firstDerivatives[0] = static_cast<double*>(std::calloc(size, sizeof(double)));
  if (!r->powerCoefficients)
    r->powerCoefficients = static_cast<double*>(std::calloc(4 * size, sizeof(double)));
  if (!r->firstDerivatives[0] || !r->powerCoefficients) return 0;
  AxisSlopes(r, 0, endSlopes, nullptr);  // the methods 2 to 4 need no work area
  const double* x = r->axes[0];
  const double* y = r->table;
  const double* m = r->firstDerivatives[0];
  for (int i = 0; i + 1 < n; ++i) {
    const double h = x[i + 1] - x[i];
    const double secant = (y[i + 1] - y[i]) / h;
    double* c = r->powerCoefficients + 4 * static_cast<size_t>(i);
    c[0] = y[i];
    c[1] = m[i];
    // Matches values and slopes at both ends of the interval. For y from 0 to 4 over h = 2 with
    // slopes 0 and 4, the secant is 2, so c[2] = (6 - 0 - 4) / 2 = 1 and c[3] = (0 + 4 - 4) / 4 =
    // 0, which is the parabola x^2.
    c[2] = (3 * secant - 2 * m[i] - m[i + 1]) / h;
    c[3] = (m[i] + m[i + 1] - 2 * secant) / (h * h);
  }
  // The number of intervals filled, while the refusals above return 0.
  return n - 1;
}

int korsplinitnd(const int* method, const int* dimension, const int* sizes,
                 const double* const* axes, const double* table, const int* codes,
                 const double* endSlopes, const int* extModes, const int* disc) {
  int D = *dimension;
  if (D >= 9) {
    CheckNdDimension("korsplinitnd", D);
    return -1;
  }
  if (*method < 1 || *method > 4) {
    KorFprintf(
        stderr,
        "\n\nCall to korsplinitnd with invalid coefficient method (%d). This argument mustbe in "
        "range [1,4]\n",
        *method);
    return -1;
  }
  NdAxisPlan plan;
  if (!CheckNdDimension("korsplinitnd", D) || !PlanNdAxes(D, sizes, &plan)) return -1;
  int d = plan.effective;
  // The limit applies to the axes that remain: eight axes of which three have a single point are
  // accepted.
  if (d > kNdSplineMaxCubicDimension) {
    KorFprintf(stderr, "\n\nCall to korsplinitnd with dim=%d.", D);
    if (d < D) KorFprintf(stderr, "(simplified to %d).", d);
    KorFprintf(stderr, "\nMaximum dimension is %d for cubic interpolation.\n",
               kNdSplineMaxCubicDimension);
    return -1;
  }
  if (!CheckMinimumPoints("Cubic", 2, sizes, plan)) return -1;
  for (int k = 0; k < 2 * D; ++k)
    if (extModes[k] != 1 && extModes[k] != 2) {
      KorFprintf(stderr, "\n\nCubic interpolation requires the extrapolation mode");
      KorFprintf(stderr, " indicator be in range 1 to 2.\n\n");
      KorFprintf(stderr, "Please check 'ext_mode' on axis %d.\n\n", k / 2 + 1);
      return -1;
    }
  for (int k = 0; k < 2 * D; ++k)
    if (codes[k] == 4 && extModes[k] == 1) {
      KorFprintf(
          stderr,
          "\n\nBoundary condition 'constant y\"' is not compatible with 'linear extrapolation' "
          "mode.\n\n");
      KorFprintf(stderr, "Please select 'cubic extrapolation' on axis %d.\n\n", k / 2 + 1);
      return -1;
    }
  NdSpline* r = CreateNdSpline(D, sizes, axes, table, codes, *disc);
  if (!r) return -1;
  r->method = *method;
  if (plan.moved) ReorderNdSpline(r, plan.order);
  r->kind = kNdCubic;
  // Made only after the reordering, which therefore skipped it, and filled through axisOrder so
  // that each internal axis gets the modes of its caller's axis. Removed axes are included.
  r->extrapolationModes = static_cast<int32_t*>(
      KorMalloc(sizeof(int32_t) * 2 * static_cast<size_t>(D), "CreateSplineSpace"));
  for (int i = 0; i < D; ++i) {
    r->extrapolationModes[2 * i] = extModes[2 * r->axisOrder[i]];
    r->extrapolationModes[2 * i + 1] = extModes[2 * r->axisOrder[i] + 1];
  }
  // Must precede the allocation: the number of derivative arrays and the block size of 4^d both
  // follow from the reduced dimension.
  SetNdSplineDim(r, d);
  if (!AllocateCubicWork(r)) {
    // Frees whatever part of the work was allocated and leaves the slot free for a later creation.
    ReleaseNdSpline(r);
    KorFprintf(stderr, "\n\nUnable to allocate memory for cubic spline.\n");
    return -1;
  }
  NCubicSpline(r, endSlopes);
  // Only the derivative arrays and their index lists go; the finished coefficient blocks stay in
  // the record.
  ReleaseCubicWork(r);
  return r->index;
}

int splinitnd(const int* dimension, const int* sizes, const double* const* axes,
              const double* table, const int* codes, const double* endSlopes, const int* extModes,
              const int* disc) {
  KorFprintf(stderr,
             "The utility splinitnd is considered as obsolete and is replaced by korsplinitnd\n"
             "offering more options for polynomial initialization.\n");
  const int method = 1;
  return korsplinitnd(&method, dimension, sizes, axes, table, codes, endSlopes, extModes, disc);
}
