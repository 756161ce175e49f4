// Interval search, linear interpolation in caller-owned arrays, dry friction with
// sticking, and the cyclic tridiagonal solver of the periodic splines.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "discon.h"
#include "kormemory.h"
#include "korsystem.h"
#include "numerics.h"
#include "spline_internal.h"
#include "splines.h"

namespace {

// A caller's memory that is not an interval of n points (-2 before first use, or a value
// left from other data) cannot be kept: the interval is chosen afresh.
bool ValidInterval(int pos, int n) { return pos >= -1 && pos <= n - 1; }

// The interval memory for this evaluation: in mode 0 (or without a usable memory) the
// interval of x; otherwise the memory is kept and a move of x to another interval is
// reported, with near telling whether x lies within eps of the node it crossed.
void KeepOrMoveInterval(const double* x, const double* xs, const int* n, int* pos, int mode,
                        double eps) {
  if (mode == 0 || !ValidInterval(*pos, *n)) {
    *pos = getint(x, xs, n);
    return;
  }
  int moved = *pos;
  getint_from(x, xs, n, &moved);
  const int changed = 1;
  if (moved < *pos) {
    int near = eps >= xs[*pos] - *x;
    ReportDiscontinuity2(&changed, &near);
  } else if (moved > *pos) {
    int near = eps >= *x - xs[*pos + 1];
    ReportDiscontinuity2(&changed, &near);
  }
}

double LinearOnInterval(double x, const double* xs, const double* ys, int n, int i, int extrap) {
  if (i <= -1) {
    if (extrap != 1) return ys[0];
    i = 0;
  } else if (i >= n - 1) {
    if (extrap != 1) return ys[n - 1];
    i = n - 2;
  }
  return (ys[i] * (xs[i + 1] - x) + ys[i + 1] * (x - xs[i])) / (xs[i + 1] - xs[i]);
}

}  // namespace

int getint_bisect(const double* x, const double* xs, const int* n) {
  if (xs[0] > *x) return -1;
  if (*x >= xs[*n - 1]) return *n - 1;
  int lo = 0;
  int hi = *n - 1;
  while (hi - lo > 1) {
    int mid = (lo + hi) / 2;
    if (*x >= xs[mid])
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

int getint(const double* x, const double* xs, const int* n) { return getint_bisect(x, xs, n); }

int getint_from(const double* x, const double* xs, const int* n, int* pos) {
  int count = *n;
  int result = 0;
  if (*pos < -1) {
    *pos = -1;
    result = 1;
  } else if (*pos >= count) {
    *pos = count - 1;
    result = 1;
  }
  int old = *pos;
  if (old == -1) {
    if (xs[0] > *x) return result;
  } else if (old == count - 1) {
    if (*x >= xs[count - 1]) return result;
  } else if (xs[old] <= *x && *x < xs[old + 1]) {
    return result;
  }
  if (old == -1 || *x >= xs[old]) {
    *pos = count - 1;
    for (int k = old + 2; k <= count - 1; ++k)
      if (xs[k] > *x) {
        *pos = k - 1;
        break;
      }
  } else {
    *pos = -1;
    for (int k = old - 1; k >= 0; --k)
      if (*x >= xs[k]) {
        *pos = k;
        break;
      }
  }
  return 1;
}

double linter1d(const double* x, const double* xs, const double* ys, const int* n, int* pos,
                const int* extrap) {
  int mode = GetDisconMode();
  double eps = (ys[*n - 1] - ys[0]) / 1e8;
  if (*n == 1) return ys[0];
  KeepOrMoveInterval(x, xs, n, pos, mode, eps);
  return LinearOnInterval(*x, xs, ys, *n, *pos, *extrap);
}

double linter1dslope(const double* x, const double* xs, const double* ys, const int* n, int* pos,
                     const int* extrap) {
  int mode = GetDisconMode();
  int count = *n;
  double eps = (ys[count - 1] - ys[0]) / 1e8;
  if (count == 1) return 0.0;
  KeepOrMoveInterval(x, xs, n, pos, mode, eps);
  int i = *pos;
  if (i == -1) return *extrap == 1 ? (ys[1] - ys[0]) / (xs[1] - xs[0]) : 0.0;
  if (i == count - 1)
    return *extrap == 1 ? (ys[count - 1] - ys[count - 2]) / (xs[count - 1] - xs[count - 2]) : 0.0;
  return (ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]);
}

double linter2d(const double* x1, const double* x2, const int* n1, const double* xs1, const int* n2,
                const double* xs2, const double* z, int* pos1, int* pos2, const int* extrap) {
  int mode = GetDisconMode();
  if (*n1 == 1) return linter1d(x2, xs2, z, n2, pos2, extrap);
  if (*n2 == 1) return linter1d(x1, xs1, z, n1, pos1, extrap);
  const int changed = 1;
  const int near = 0;
  int* memories[] = {pos1, pos2};
  const double* coordinates[] = {x1, x2};
  const double* axes[] = {xs1, xs2};
  const int* sizes[] = {n1, n2};
  for (int k = 0; k < 2; ++k) {
    int* pos = memories[k];
    if (mode == 0 || !ValidInterval(*pos, *sizes[k])) {
      *pos = getint(coordinates[k], axes[k], sizes[k]);
    } else {
      int moved = *pos;
      getint_from(coordinates[k], axes[k], sizes[k], &moved);
      if (moved != *pos) ReportDiscontinuity2(&changed, &near);
    }
  }
  auto row = [&](int j) {
    return linter1d(x1, xs1, z + static_cast<size_t>(j) * *n1, n1, pos1, extrap);
  };
  int count = *n2;
  int j = *pos2;
  int a = j;
  if (j == -1) {
    if (*extrap != 1) return row(0);
    a = 0;
  } else if (j == count - 1) {
    if (*extrap != 1) return row(count - 1);
    a = count - 2;
  }
  int b = a + 1;
  return (row(a) * (xs2[b] - *x2) + row(b) * (*x2 - xs2[a])) / (xs2[b] - xs2[a]);
}

void stickslip(const double* m, const double* c1, const double* f, const double* c2,
               const double* fc, double* fs, const double* c3, double* v, double* a, int* state) {
  int mode = GetDisconMode();
  auto accelerate = [&](double net) { *a = *m != 0.0 ? net / *m : net; };
  if (*fc == 0.0 && *fs == 0.0) {
    accelerate(*f - *c2 * *v - *c3 * *v * std::fabs(*v) - *c1 * *v);
    return;
  }
  if (mode == 0 && !IsFirstCall()) {
    // A body that overshot zero speed while sliding is caught by the sticking friction.
    if (*state == 1 && *v < 0) {
      *v = 0;
      if (*m == 0.0 && *f > *fs) *fs = *f;
    } else if (*state == -1 && *v > 0) {
      *v = 0;
      if (*m == 0.0 && -*f > *fs) *fs = -*f;
    }
  }
  bool forward = *v > 0 || (*f > *fs && *v == 0);
  bool backward = *v < 0 || (-*f > *fs && *v == 0);
  if (mode == 0) *state = forward ? 1 : backward ? -1 : 0;
  if (*state == 1) {
    accelerate(*f - *fc - *c2 * *v - *c3 * *v * *v - *c1 * *v);
    ReportChange(!forward);
  } else if (*state == -1) {
    accelerate(*f + *fc - *c2 * *v + *c3 * *v * *v - *c1 * *v);
    ReportChange(!backward);
  } else {
    *a = 0;
    ReportChange(forward || backward);
  }
}

void modthomas(const int* n, const double* sub, const double* diag, const double* sup,
               const double* rhs, double* x) {
  int count = *n;
  if (count < 1) return;
  if (count == 1) {
    x[0] = (rhs[0] - sub[0] - sup[0]) / diag[0];
    return;
  }
  size_t size = static_cast<size_t>(count);
  auto* work = static_cast<double*>(KorMalloc(4 * size * sizeof(double), "modthomas"));
  double* a = work;
  double* b = work + size;
  double* c = work + 2 * size;
  double* d = work + 3 * size;
  // The corner couplings are moved to the right-hand side and updated from the previous
  // solution; a fixed number of passes is enough for the diagonally dominant systems of
  // the periodic splines.
  for (int pass = 0; pass < 15; ++pass) {
    std::memcpy(a, sub, size * sizeof(double));
    std::memcpy(b, diag, size * sizeof(double));
    std::memcpy(c, sup, size * sizeof(double));
    std::memcpy(d, rhs, size * sizeof(double));
    a[0] = 0.0;
    c[count - 1] = 0.0;
    if (pass == 0) {
      d[0] -= sub[0];
      d[count - 1] -= sup[count - 1];
    } else {
      d[0] -= sup[count - 2] * x[count - 2];
      d[count - 1] -= sub[1] * x[1];
    }
    thomassolve(n, a, b, c, d, x);
  }
  std::free(work);
}
