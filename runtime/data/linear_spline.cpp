// One-dimensional linear splines: creation with removal of redundant points, value,
// slope, integral from 0, integral of 1/y, release.
#include <cmath>
#include <cstdlib>

#include "discon.h"
#include "korexit.h"
#include "korsystem.h"
#include "periodic.h"
#include "spline_internal.h"
#include "splines.h"

namespace {

// Keeps piecewise linear functions as records in one registry and evaluates them by index.
// lsplinit_ checks the data, copies it in increasing order, thins it and returns the index; an
// evaluation then locates the interval of x and computes on that interval. Locating also covers
// period reduction and discontinuities: outside mode 0 a remembered interval stays in force and a
// move away from it is reported. Slopes and integrals are built on first use and cached in the
// record, so they rely on the points staying as they were.
LinearSplineRegistry registry{};

// The pointers must be nulled because a null cache array is what tells the Compute functions to
// build it.
void ReleaseArrays(LinearSpline& r) {
  for (double** p : {&r.x, &r.y, &r.slopes, &r.integrals, &r.inverseIntegrals}) {
    std::free(*p);
    *p = nullptr;
  }
}

void FreeLinearSplines(int, int) { ReleaseFreeableRegistry(&registry, ReleaseArrays); }

LinearSpline& CheckLinearSplineIndex(int index) {
  return CheckFreeableRecord(&registry, index, "linear spline function", "linear spline");
}

// Appends a record with the points in increasing order, without the interior points of
// flat runs (an ordinate equal to both neighbouring ordinates of the caller's data).
int CreateLinearSplineSpace(int n, const double* x, const double* y, int increasing) {
  const char* where = "CreateLinearSplineSpace";
  int index = AppendSplineRecord(&registry, FreeLinearSplines, where);
  LinearSpline& r = registry.records[index];
  r.x = static_cast<double*>(KorMalloc(sizeof(double) * static_cast<size_t>(n), where));
  r.y = static_cast<double*>(KorMalloc(sizeof(double) * static_cast<size_t>(n), where));
  int kept = 0;
  for (int k = 0; k < n; ++k) {
    int source = increasing ? k : n - 1 - k;
    bool interior = source > 0 && source < n - 1;
    // The end points stay and a flat run keeps its outer corners: ordinates 1, 2, 2, 2, 3 are
    // stored as 1, 2, 2, 3.
    if (interior && y[source] == y[source - 1] && y[source] == y[source + 1]) continue;
    r.x[kept] = x[source];
    r.y[kept] = y[source];
    ++kept;
  }
  r.n = kept;
  return index;
}

// Drops the points between two consecutive intervals of exactly equal slope.
void CompactLinearSpline(LinearSpline& r) {
  int n = r.n;
  if (n <= 2) return;
  int kept = 1;
  double before = (r.y[1] - r.y[0]) / (r.x[1] - r.x[0]);
  for (int i = 1; i + 1 < n; ++i) {
    double after = (r.y[i + 1] - r.y[i]) / (r.x[i + 1] - r.x[i]);
    // With x = 0, 1, 2, 3 and y = 0, 1, 2, 2 the slopes are 1, 1, 0, so the point at 1 goes and
    // the one at 2 stays. Compacting in place works because kept never exceeds i.
    if (after != before) {
      r.x[kept] = r.x[i];
      r.y[kept] = r.y[i];
      ++kept;
    }
    before = after;
  }
  r.x[kept] = r.x[n - 1];
  r.y[kept] = r.y[n - 1];
  ++kept;
  if (kept == n) return;
  r.n = kept;
  r.x = static_cast<double*>(
      KorRealloc(r.x, sizeof(double) * static_cast<size_t>(kept), "CreateLinearSplineSpace"));
  r.y = static_cast<double*>(
      KorRealloc(r.y, sizeof(double) * static_cast<size_t>(kept), "CreateLinearSplineSpace"));
}

void WrapLinearSplinePeriod(const LinearSpline& r, int from, int to, double* xr) {
  int n = r.n;
  // An end interval should be left for its neighbour or, across the seam, for the opposite end
  // interval. Another target means x jumped too far, so a smaller step is requested and xr stays
  // unchanged.
  if ((from == 0 && to != 1 && to != n - 2) || (from == n - 2 && to != 0 && to != n - 3)) {
    RequestPanicStepReduction();
    return;
  }
  // The loops below would not end with a span of zero.
  if (!(r.span > 0)) return;
  // The kept interval is evaluated past its end, so xr must lie beside it and not at the far end
  // of the period. With nodes 0, 90, 180, 270, 360, a move from interval 0 to 3 at xr = 350 gives
  // -10, and from 3 to 0 at xr = 5 gives 365.
  if (from == 0 && to == n - 2) {
    while (*xr > r.x[0]) *xr -= r.span;
  } else if (from == n - 2 && to == 0) {
    while (r.x[n - 1] > *xr) *xr += r.span;
  }
}

struct Location {
  int interval;
  double x;  // the abscissa to evaluate at (reduced into the period, possibly shifted)
};

// With disc other than 1 the memory is just a starting point for the search, and the interval
// found is used at once. With disc 1 outside mode 0 a usable memory is returned unchanged, so the
// old line continues smoothly past the node until a mode 0 call updates it.
Location LocateLinearSpline(const LinearSpline& r, double x, int disc, int* memory) {
  int n = r.n;
  double xr = r.left == 3 ? PeriodicReduce(&x, r.x, &n) : x;
  int i;
  if (IsFirstCall()) {
    i = getint(&xr, r.x, &n);
  } else {
    i = *memory;
    getint_from(&xr, r.x, &n, &i);
  }
  // Indicator 1 makes the outside part of the end interval. Doing this before the comparison with
  // the memory means that crossing such an end point does not count as a change.
  if (r.right == 1 && i == n - 1) i = n - 2;
  if (r.left == 1 && i == -1) i = 0;
  if (disc != 1) {
    *memory = i;
    return {i, xr};
  }
  // A memory that is no interval of this spline (-2 before first use) is chosen afresh.
  bool usable = *memory >= -1 && *memory <= n - 1;
  if (GetDisconMode() == 0 || !usable) {
    *memory = i;
    return {i, xr};
  }
  if (i != *memory) {
    if (r.timeEvent == 1) {
      // The interval below the first point has no node of its own to report.
      if (i >= 0 && xr >= r.x[i]) SetTimeDiscon(&r.x[i]);
    } else {
      ReportChange(1);
    }
    if (r.left == 3) WrapLinearSplinePeriod(r, *memory, i, &xr);
  }
  return {*memory, xr};
}

// The weighted form also holds outside the interval, which extrapolation and kept intervals need:
// from (0, 2) to (10, 4) it gives (2 * -2 + 4 * 12) / 10 = 4.4 at x = 12.
double LinearSplineValue(const LinearSpline& r, Location at) {
  int n = r.n;
  if (n == 1) return r.y[0];
  int i = at.interval;
  if (i == -1) return r.y[0];
  if (i == n - 1) return r.y[n - 1];
  if (r.y[i] == r.y[i + 1]) return r.y[i];
  return (r.y[i] * (r.x[i + 1] - at.x) + r.y[i + 1] * (at.x - r.x[i])) / (r.x[i + 1] - r.x[i]);
}

void ComputeSlopes(LinearSpline& r) {
  if (r.slopes) return;
  int n = r.n;
  r.slopes =
      static_cast<double*>(KorMalloc(sizeof(double) * static_cast<size_t>(n - 1), "ComputeSlopes"));
  for (int i = 0; i + 1 < n; ++i) r.slopes[i] = (r.y[i + 1] - r.y[i]) / (r.x[i + 1] - r.x[i]);
}

double LinearSplineSlope(LinearSpline& r, Location at) {
  if (r.n == 1) return 0.0;
  ComputeSlopes(r);
  int i = at.interval;
  if (i == -1 || i == r.n - 1) return 0.0;
  return r.slopes[i];
}

void ComputeIntegrals(LinearSpline& r) {
  if (r.integrals) return;
  int n = r.n;
  double* I =
      static_cast<double*>(KorMalloc(sizeof(double) * static_cast<size_t>(n), "ComputeIntegrals"));
  double zero = 0.0;
  int k = getint(&zero, r.x, &n);
  int memory = 0;
  // A disc of 0 and a local memory keep this evaluation from reporting a change or touching the
  // record's memories.
  double w = LinearSplineValue(r, LocateLinearSpline(r, 0.0, 0, &memory));
  if (k == -1 || k == 0) {
    I[0] = (w + r.y[0]) * r.x[0] * 0.5;
  } else {
    // The trapezoid from 0 back to x[k] comes first, then the pieces down to x[0] are subtracted.
    // For x = -2, -1, 1 and y = 0, 2, 4 the value at 0 is 3, so I[0] = -2.5 - 1 = -3.5, and the
    // loop below adds up to -2.5 and 3.5.
    I[0] = (w + r.y[k]) * r.x[k] * 0.5;
    for (int i = 0; i < k; ++i) I[0] -= (r.y[i + 1] + r.y[i]) * 0.5 * (r.x[i + 1] - r.x[i]);
  }
  for (int i = 1; i < n; ++i) I[i] = I[i - 1] + (r.y[i] + r.y[i - 1]) * 0.5 * (r.x[i] - r.x[i - 1]);
  r.integrals = I;
}

double LinearSplineIntegral(LinearSpline& r, double x, int disc, int* memory) {
  int n = r.n;
  if (n == 1) return r.y[0] * (x - r.x[0]);
  ComputeIntegrals(r);
  Location at = LocateLinearSpline(r, x, disc, memory);
  int i = at.interval;
  if (i == -1) return r.y[0] * (at.x - r.x[0]) + r.integrals[0];
  if (i == n - 1) return r.y[n - 1] * (at.x - r.x[n - 1]) + r.integrals[n - 1];
  double v = LinearSplineValue(r, at);
  return (v + r.y[i]) * 0.5 * (at.x - r.x[i]) + r.integrals[i];
}

void ComputeBMIntegrals(LinearSpline& r) {
  if (r.inverseIntegrals) return;
  ComputeSlopes(r);
  int n = r.n;
  double* B = static_cast<double*>(
      KorMalloc(sizeof(double) * static_cast<size_t>(n - 1), "ComputeBMIntegrals"));
  for (int i = 0; i + 1 < n; ++i) {
    double s = r.slopes[i];
    // On a sloping piece the integral of 1/y is log(y1 / y0) / s: y from 1 to 2 over unit length
    // gives log 2, about 0.693. The ordinates must be nonzero and of one sign. A level piece has s
    // = 0 and uses length / y.
    double b = s != 0.0 ? std::log(r.y[i + 1] / r.y[i]) / s : (r.x[i + 1] - r.x[i]) / r.y[i];
    // B[i] runs from x[0] to x[i + 1], so a lookup in interval i adds B[i - 1].
    B[i] = i == 0 ? b : b + B[i - 1];
  }
  r.inverseIntegrals = B;
}

}  // namespace

LinearSplineRegistry* GetLinearSplineRegistry() { return &registry; }

int lsplinit_(const int* n, const double* x, const double* y, const int* left, const int* right) {
  int count = *n;
  if (count < 1) {
    KorFprintf(stderr, "\n\nFor linear splines there must be");
    KorFprintf(stderr, " at least 1 data points.\n\n");
    return -1;
  }
  int increasing = 1;
  if (count > 1) {
    int k = 0;
    if (!CheckMonotonic(x, count, &increasing, &k)) {
      KorFprintf(stderr, "\n\nFor linear splines the x-values");
      ReportNotMonotonic(x, k);
      return -1;
    }
    if (*left < 1 || *left > 3) {
      KorFprintf(stderr, "\n\nFor linear splines the left-hand data out of range");
      KorFprintf(stderr, " indicator must be 1, 2 or 3.\n\n");
      return -1;
    }
    if (*right < 1 || *right > 3) {
      KorFprintf(stderr, "\n\nFor linear splines the right-hand data out of range");
      KorFprintf(stderr, " indicator must be 1, 2 or 3.\n\n");
      return -1;
    }
    if (*left == 3 && y[0] != y[count - 1]) {
      KorFprintf(stderr, "\n\nFor cyclic linear splines the first and ");
      KorFprintf(stderr, "last y-values must be the same.\n\n");
      KorFprintf(stderr, "Terminating program\n");
      return -1;
    }
  }
  int index = CreateLinearSplineSpace(count, x, y, increasing);
  LinearSpline& r = registry.records[index];
  CompactLinearSpline(r);
  r.left = *left;
  r.right = *right;
  // -2 marks a memory not yet used. Value, slope and integral have one each, so evaluating one
  // kind does not move the interval kept for another.
  r.valueMemory = r.slopeMemory = r.integralMemory = -2;
  if (count > 1) r.span = std::fabs(x[count - 1] - x[0]);
  return index;
}

// The caller owns the memory, so several places can evaluate one spline at different x without
// disturbing each other's interval, while getlspl uses the single memory in the record.
double getlsplh(const int* index, const double* x, const int* disc, int* memory) {
  LinearSpline& r = CheckLinearSplineIndex(*index);
  if (r.n == 1) return r.y[0];
  return LinearSplineValue(r, LocateLinearSpline(r, *x, *disc, memory));
}

double getlspdh(const int* index, const double* x, const int* disc, int* memory) {
  LinearSpline& r = CheckLinearSplineIndex(*index);
  if (r.n == 1) return 0.0;
  return LinearSplineSlope(r, LocateLinearSpline(r, *x, *disc, memory));
}

double getlspih(const int* index, const double* x, const int* disc, int* memory) {
  return LinearSplineIntegral(CheckLinearSplineIndex(*index), *x, *disc, memory);
}

double getlspl(const int* index, const double* x, const int* disc) {
  LinearSpline& r = CheckLinearSplineIndex(*index);
  if (r.n == 1) return r.y[0];
  return LinearSplineValue(r, LocateLinearSpline(r, *x, *disc, &r.valueMemory));
}

double getlspd(const int* index, const double* x, const int* disc) {
  LinearSpline& r = CheckLinearSplineIndex(*index);
  if (r.n == 1) return 0.0;
  return LinearSplineSlope(r, LocateLinearSpline(r, *x, *disc, &r.slopeMemory));
}

double getlspi(const int* index, const double* x, const int* disc) {
  LinearSpline& r = CheckLinearSplineIndex(*index);
  return LinearSplineIntegral(r, *x, *disc, &r.integralMemory);
}

double intinvbm(const int* index, const double* x) {
  LinearSpline& r = CheckLinearSplineIndex(*index);
  int n = r.n;
  // A single point has no interval, and the lookup with n - 2 below would use index -1.
  if (n == 1) {
    KorFprintf(stderr, "\n\nCall to intinvbm with invalid index %d\n", *index);
    KorFprintf(stderr, "This linear spline has only one data point.\n");
    KorFprintf(stderr, "The function intinvbm does not support linear splines\n");
    KorFprintf(stderr, "with 1 data point.\n");
    KorFprintf(stderr, "Terminating program.\n\n");
    KorExit(1);
  }
  ComputeBMIntegrals(r);
  int i = getint(x, r.x, &n);
  // Below the first point the integral continues with the first ordinate, as it does with
  // the last one above the last point.
  if (i == -1) return (*x - r.x[0]) / r.y[0];
  if (i == n - 1) return (*x - r.x[n - 1]) / r.y[n - 1] + r.inverseIntegrals[n - 2];
  double s = r.slopes[i];
  double c;
  if (s != 0.0) {
    double yx = (r.y[i] * (r.x[i + 1] - *x) + r.y[i + 1] * (*x - r.x[i])) / (r.x[i + 1] - r.x[i]);
    c = std::log(yx / r.y[i]) / s;
  } else {
    c = (*x - r.x[i]) / r.y[i];
  }
  return i == 0 ? c : c + r.inverseIntegrals[i - 1];
}

void freelsp(const int* index) {
  FreeSplineRecord(&registry, *index, "freelsp", "linear spline", ReleaseArrays);
}

void setlsptimeevent_(const int* index, const int* flag) {
  if (*index < 0 || *index >= registry.count) return;
  LinearSpline& r = registry.records[*index];
  // An event is set at the stored node r.x[i]. For a cyclic spline that node belongs to the stored
  // period and not to the caller's unreduced x, so there the flag can only be cleared.
  if (*flag != 0 && (r.left == 3 || r.right == 3)) return;
  r.timeEvent = *flag;
}
