// One-dimensional interpolating cubic splines with continuous second derivatives,
// stored as the points and the second derivatives at the points.
#include <cstdlib>

#include "discon.h"
#include "korexit.h"
#include "numerics.h"
#include "periodic.h"
#include "spline_internal.h"
#include "splines.h"

namespace {

CubicSplineRegistry registry{};

// Pointers are set to null after freeing, so releasing the same record again does nothing.
void ReleaseArrays(CubicSpline& r) {
  for (double** p : {&r.x, &r.y, &r.m}) {
    std::free(*p);
    *p = nullptr;
  }
}

void FreeCubicSplines(int, int) { ReleaseFreeableRegistry(&registry, ReleaseArrays); }

const CubicSpline& CheckCubicSplineIndex(const char* function, int index) {
  return CheckFreeableRecord(&registry, index, function, "cubic spline");
}

// Copies the points in ascending order of x, which the evaluation code relies on. Decreasing
// x-values 3, 2, 1 are stored as 1, 2, 3 with their y-values moved along, so the left end is then
// the smallest x. The second derivatives start at zero until they are solved for.
int CreateSplineSpace(int n, const double* x, const double* y, int increasing) {
  const char* where = "CreateSplineSpace";
  int index = AppendSplineRecord(&registry, FreeCubicSplines, where);
  CubicSpline& r = registry.records[index];
  size_t bytes = sizeof(double) * static_cast<size_t>(n);
  r.x = static_cast<double*>(KorMalloc(bytes, where));
  r.y = static_cast<double*>(KorMalloc(bytes, where));
  r.m = static_cast<double*>(KorCalloc(static_cast<size_t>(n), sizeof(double), where));
  r.n = n;
  for (int k = 0; k < n; ++k) {
    int source = increasing ? k : n - 1 - k;
    r.x[k] = x[source];
    r.y[k] = y[source];
  }
  return index;
}

// The cubic of interval j and its derivatives, at any x (inside the interval or not).
double CubicSplineSegmentValue(const CubicSpline& r, int j, double x) {
  double h = r.x[j + 1] - r.x[j];
  double A = (r.x[j + 1] - x) / h;
  double B = (x - r.x[j]) / h;
  return A * r.y[j] + B * r.y[j + 1] +
         ((A * A * A - A) * r.m[j] + (B * B * B - B) * r.m[j + 1]) * h * h / 6.0;
}

// Derivative of the value formula, using dA/dx = -1/h and dB/dx = 1/h. It must be kept in step
// with that formula.
double CubicSplineSegmentSlope(const CubicSpline& r, int j, double x) {
  double h = r.x[j + 1] - r.x[j];
  double A = (r.x[j + 1] - x) / h;
  double B = (x - r.x[j]) / h;
  return (r.y[j + 1] - r.y[j]) / h - (3 * A * A - 1) * h / 6.0 * r.m[j] +
         (3 * B * B - 1) * h / 6.0 * r.m[j + 1];
}

// The second derivative is linear between its two stored end values: 0 and 6 over an interval of
// length 2 give 3 in the middle.
double CubicSplineSegmentCurvature(const CubicSpline& r, int j, double x) {
  double h = r.x[j + 1] - r.x[j];
  return ((r.x[j + 1] - x) * r.m[j] + (x - r.x[j]) * r.m[j + 1]) / h;
}

double ReducedAbscissa(const CubicSpline& r, double x) {
  return r.cyclic ? PeriodicReduce(&x, r.x, &r.n) : x;
}

}  // namespace

CubicSplineRegistry* GetCubicSplineRegistry() { return &registry; }

// Finds the second derivatives m by making the slopes of neighbouring cubics agree, which gives
// one row per inner point and one per end. The caller supplies four work arrays of n entries, and
// x must be strictly ascending because the interval lengths are divisors.
void CubicSplineMoments(const double* x, const double* y, int n, int lower, int upper,
                        double lowerSlope, double upperSlope, double* sub, double* super,
                        double* diag, double* rhs, double* m) {
  auto h = [&](int i) { return x[i + 1] - x[i]; };
  auto D = [&](int i) { return (y[i + 1] - y[i]) / h(i); };
  for (int i = 1; i + 1 < n; ++i) {
    sub[i] = h(i - 1);
    diag[i] = 2 * (h(i - 1) + h(i));
    super[i] = h(i);
    // D is the slope of the chord over an interval. For x 0, 1, 2 and y 0, 1, 4 the chords are 1
    // and 3, so the middle row has 1, 4, 1 on the left and 12 on the right.
    rhs[i] = 6 * (D(i) - D(i - 1));
  }
  int last = n - 1;
  // Code 3 at the lower end makes the whole spline periodic; the upper code and both slopes are
  // then ignored.
  if (lower == 3) {
    // Rows 0 and n-1 both state the periodic condition at the joined end point; the two
    // corner entries start as estimates of their terms (coefficient times unknown).
    super[0] = h(0);
    sub[last] = h(last - 1);
    diag[0] = diag[last] = 2 * (h(0) + h(last - 1));
    rhs[0] = rhs[last] = 6 * (D(0) - D(last - 1));
    sub[0] = 6 * h(last - 1) * (D(last - 1) - D(last - 2)) / (x[last] - x[last - 2]);
    super[last] = 6 * h(0) * (D(1) - D(0)) / (x[2] - x[0]);
    modthomas(&n, sub, diag, super, rhs, m);
    return;
  }
  sub[0] = 0;
  if (lower == 1) {  // m0 = 0
    super[0] = 0;
    diag[0] = 1;
    rhs[0] = 0;
  } else if (lower == 4) {  // m0 - m1 = 0
    super[0] = -1;
    diag[0] = 1;
    rhs[0] = 0;
  } else {
    // Any other code prescribes the end slope. Setting the first cubic's slope at x[0] equal to
    // lowerSlope and multiplying by 6 gives this row; the upper end mirrors it with the signs
    // reversed.
    super[0] = h(0);
    diag[0] = 2 * h(0);
    rhs[0] = 6 * (D(0) - lowerSlope);
  }
  super[last] = 0;
  if (upper == 1) {
    sub[last] = 0;
    diag[last] = 1;
    rhs[last] = 0;
  } else if (upper == 4) {
    sub[last] = -1;
    diag[last] = 1;
    rhs[last] = 0;
  } else {
    sub[last] = h(last - 1);
    diag[last] = 2 * h(last - 1);
    rhs[last] = 6 * (upperSlope - D(last - 1));
  }
  thomassolve(&n, sub, diag, super, rhs, m);
}

// Returns the index to use in later calls, or -1 for refused data. The checks come before a record
// is created, so refused data takes up no place in the registry.
int splinit_(const int* n, const double* x, const double* y, const int* leftEnd,
             const double* leftSlope, const int* rightEnd, const double* rightSlope,
             const int* leftExtrap, const int* rightExtrap) {
  int count = *n;
  if (count < 3) {
    KorFprintf(stderr, "\n\nFor cubic splines there must be at least 3 data points.\n\n");
    return -1;
  }
  int increasing = 1;
  int k = 0;
  if (!CheckMonotonic(x, count, &increasing, &k)) {
    KorFprintf(stderr, "\n\nFor cubic splines the x-values");
    ReportNotMonotonic(x, k);
    return -1;
  }
  if (*leftEnd < 1 || *leftEnd > 3) {
    KorFprintf(
        stderr,
        "\n\nFor cubic splines the left-hand data out of range indicator must be 1, 2 or 3.\n\n");
    return -1;
  }
  if (*leftEnd == 3) {
    // Compared exactly, without a tolerance: end values that differ only by rounding are refused.
    if (y[0] != y[count - 1]) {
      KorFprintf(stderr,
                 "\n\nFor cyclic cubic splines the first and last y-values must be the same.\n\n");
      return -1;
    }
  } else if (*rightEnd != 1 && *rightEnd != 2) {
    KorFprintf(
        stderr,
        "\n\nFor cubic splines the right-hand data is inconsistent with the left-hand indicator.\n\n");
    return -1;
  }
  int index = CreateSplineSpace(count, x, y, increasing);
  CubicSpline& r = registry.records[index];
  r.cyclic = *leftEnd == 3 ? 1 : 0;
  r.leftExtrap = *leftExtrap;
  r.rightExtrap = *rightExtrap;

  size_t size = static_cast<size_t>(count);
  // One block is cut into four parts of count entries for the matrix diagonals and the right-hand
  // side. It is needed only while solving, as the result goes to r.m.
  auto* work = static_cast<double*>(KorMalloc(4 * size * sizeof(double), "splinit_"));
  CubicSplineMoments(r.x, r.y, count, *leftEnd, *rightEnd, *leftSlope, *rightSlope, work,
                     work + size, work + 2 * size, work + 3 * size, r.m);
  std::free(work);
  return index;
}

// Position -1 means before the first point and n - 1 past the last. There an indicator of 1
// continues along the tangent at the end point, and any other value continues the end cubic.
double getspl(const int* index, const double* x) {
  const CubicSpline& r = CheckCubicSplineIndex("getspl", *index);
  double xr = ReducedAbscissa(r, *x);
  int n = r.n;
  int i = getint(&xr, r.x, &n);
  if (i == -1) {
    if (r.leftExtrap == 1) return r.y[0] + (xr - r.x[0]) * CubicSplineSegmentSlope(r, 0, r.x[0]);
    return CubicSplineSegmentValue(r, 0, xr);
  }
  if (i == n - 1) {
    if (r.rightExtrap == 1)
      return r.y[n - 1] + (xr - r.x[n - 1]) * CubicSplineSegmentSlope(r, n - 2, r.x[n - 1]);
    return CubicSplineSegmentValue(r, n - 2, xr);
  }
  return CubicSplineSegmentValue(r, i, xr);
}

double getspd(const int* index, const double* x) {
  const CubicSpline& r = CheckCubicSplineIndex("getspd", *index);
  double xr = ReducedAbscissa(r, *x);
  int n = r.n;
  int i = getint(&xr, r.x, &n);
  // With linear extrapolation the slope is frozen at its end-point value, matching the straight
  // line that getspl returns there.
  if (i == -1) return CubicSplineSegmentSlope(r, 0, r.leftExtrap == 1 ? r.x[0] : xr);
  if (i == n - 1) return CubicSplineSegmentSlope(r, n - 2, r.rightExtrap == 1 ? r.x[n - 1] : xr);
  return CubicSplineSegmentSlope(r, i, xr);
}

double getsp2(const int* index, const double* x, int* memory) {
  const CubicSpline& r = CheckCubicSplineIndex("getsp2", *index);
  if (r.cyclic) {
    KorFprintf(stderr, "\n\nCall to getsp2 for cyclic data.\n");
    KorFprintf(stderr, "This is not supported.\n");
    KorFprintf(stderr, "Terminating program.\n\n");
    KorExit(1);
  }
  int n = r.n;
  int i = getint(x, r.x, &n);
  int mode = GetDisconMode();
  // A memory that is no interval of this spline (such as -2 before first use) is chosen
  // afresh in every mode.
  if (mode == 0 || *memory < -1 || *memory > n - 1)
    *memory = i;
  else if (mode == 2)
    ReportChange(i != *memory);
  int k = *memory;
  // Decided by the remembered position, not the current one. A straight-line extension has no
  // curvature, hence 0.
  if (k == -1) return r.leftExtrap == 1 ? 0.0 : CubicSplineSegmentCurvature(r, 0, *x);
  if (k == n - 1) return r.rightExtrap == 1 ? 0.0 : CubicSplineSegmentCurvature(r, n - 2, *x);
  return CubicSplineSegmentCurvature(r, k, *x);
}

void freespl(const int* index) {
  FreeSplineRecord(&registry, *index, "freespl", "cubic spline", ReleaseArrays);
}
