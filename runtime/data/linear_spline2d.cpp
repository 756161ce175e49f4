// Two-dimensional linear splines: bilinear interpolation on a rectangular grid with an
// out-of-range indicator at each end of each axis.
#include <cstdlib>

#include "discon.h"
#include "korexit.h"
#include "periodic.h"
#include "spline_internal.h"
#include "splines.h"

namespace {

// Stores functions on rectangular grids and evaluates them and their partial derivatives by
// bilinear interpolation. lsplinit2_ validates the grid and copies it with both axes increasing.
// An evaluation reduces periodic coordinates, finds the cell, lets KeepCell replace it by the
// remembered one when disc is 1, and then interpolates. The memories live in the record, one pair
// for values and one pair shared by both derivatives, so a mode 0 call for either derivative sets
// the cell that the other keeps.
LinearSpline2dRegistry registry{};

// Null is accepted because the slope tables exist only once ComputeSlopes2d has built them.
void FreeRows(double** rows, int count) {
  if (!rows) return;
  for (int i = 0; i < count; ++i) std::free(rows[i]);
  std::free(rows);
}

void FreeLinearSplines2d(int, int) {
  for (int k = 0; k < registry.count; ++k) {
    LinearSpline2d& r = registry.records[k];
    std::free(r.x1);
    std::free(r.x2);
    FreeRows(r.table, r.n1);
    // The row counts must match the NewRows calls in ComputeSlopes2d: slopes along x1 have one row
    // fewer than the table, slopes along x2 have the same number.
    FreeRows(r.slopes1, r.n1 - 1);
    FreeRows(r.slopes2, r.n1);
  }
  std::free(registry.records);
  registry.records = nullptr;
  registry.count = 0;
}

LinearSpline2d& CheckIndex(const char* function, int index) {
  if (index < 0 || index >= registry.count) {
    KorFprintf(stderr, "\n\nCall to %s with invalid index %d\n", function, index);
    KorFprintf(stderr, "Terminating program.\n\n");
    KorExit(1);
  }
  return registry.records[index];
}

// n rows of m values; a failing row releases the rows already taken.
double** NewRows(int n, int m, const char* where) {
  auto** rows = static_cast<double**>(std::calloc(static_cast<size_t>(n), sizeof(double*)));
  if (!rows) memoryerror(where);
  for (int i = 0; i < n; ++i) {
    rows[i] = static_cast<double*>(std::malloc(sizeof(double) * static_cast<size_t>(m)));
    if (!rows[i]) {
      FreeRows(rows, i);
      memoryerror(where);
    }
  }
  return rows;
}

int CreateLinearSplineSpace2d(int n1, int n2, const double* x1, const double* x2, const double* z,
                              int increasing1, int increasing2) {
  const char* where = "CreateLinearSplineSpace2d";
  int index = AppendSplineRecord(&registry, FreeLinearSplines2d, where);
  LinearSpline2d& r = registry.records[index];
  r.x1 = static_cast<double*>(KorMalloc(sizeof(double) * static_cast<size_t>(n1), where));
  r.x2 = static_cast<double*>(KorMalloc(sizeof(double) * static_cast<size_t>(n2), where));
  r.table = NewRows(n1, n2, where);
  r.n1 = n1;
  r.n2 = n2;
  for (int i = 0; i < n1; ++i) r.x1[i] = x1[increasing1 ? i : n1 - 1 - i];
  for (int j = 0; j < n2; ++j) r.x2[j] = x2[increasing2 ? j : n2 - 1 - j];
  for (int i = 0; i < n1; ++i) {
    int si = increasing1 ? i : n1 - 1 - i;
    for (int j = 0; j < n2; ++j) {
      int sj = increasing2 ? j : n2 - 1 - j;
      // In the caller's z the x1 index runs fastest, while the table has one row per x1 point.
      // With n1 = 3, x1 decreasing and x2 increasing, table[0][1] comes from si = 2, sj = 1, which
      // is z[5].
      r.table[i][j] = z[si + static_cast<size_t>(n1) * sj];
    }
  }
  return index;
}

// The line continues outside ua..ub, which extrapolation and kept cells use. The two ends must
// differ, so callers handle a held end themselves.
double Blend(double u, double ua, double ub, double va, double vb) {
  return (va * (ub - u) + vb * (u - ua)) / (ub - ua);
}

// The cell ends of one axis for interval k: inside, the interval; outside with indicator 1
// on that side, the end interval (extrapolated); otherwise the end point, held.
void ResolveAxis(int k, int n, int low, int high, int* a, int* b) {
  // Equal ends tell CellValue that the coordinate is held. With n = 5, k = -1 gives (0, 1) for
  // indicator 1 and (0, 0) otherwise; k = 4 gives (3, 4) or (4, 4).
  if (k >= 0 && k <= n - 2) {
    *a = k;
    *b = k + 1;
  } else if (k < 0) {
    *a = 0;
    *b = low == 1 ? 1 : 0;
  } else {
    *b = n - 1;
    *a = high == 1 ? n - 2 : n - 1;
  }
}

// Interpolates along x2 in the two bounding rows, then between those results along x1. On a unit
// cell with rows 0, 10 and 20, 30, the point (0.25, 0.5) gives 5 and 25 for the rows and 10 for
// the value.
double CellValue(const LinearSpline2d& r, double u1, double u2, int i, int j) {
  int a1, b1, a2, b2;
  ResolveAxis(i, r.n1, r.left1, r.right1, &a1, &b1);
  ResolveAxis(j, r.n2, r.left2, r.right2, &a2, &b2);
  auto line = [&](int row) {
    const double* t = r.table[row];
    return a2 == b2 ? t[a2] : Blend(u2, r.x2[a2], r.x2[b2], t[a2], t[b2]);
  };
  if (a1 == b1) return line(a1);
  return Blend(u1, r.x1[a1], r.x1[b1], line(a1), line(b1));
}

struct Point {
  double u1, u2;  // reduced coordinates
  int i, j;       // intervals found
};

Point Locate(const LinearSpline2d& r, double x1, double x2) {
  Point p;
  p.u1 = r.left1 == 3 ? PeriodicReduce(&x1, r.x1, &r.n1) : x1;
  p.u2 = r.left2 == 3 ? PeriodicReduce(&x2, r.x2, &r.n2) : x2;
  p.i = getint(&p.u1, r.x1, &r.n1);
  p.j = getint(&p.u2, r.x2, &r.n2);
  return p;
}

// Discontinuity handling with the memories of one evaluation kind: in mode 0 (or before
// first use) they take the cell found; otherwise the kept cell is used and a change is
// reported, a periodic coordinate being moved by one period when it wrapped.
void KeepCell(const LinearSpline2d& r, Point* p, int* memory1, int* memory2) {
  // Testing one memory for -2 is enough, since both are set together.
  if (GetDisconMode() == 0 || *memory1 == -2) {
    *memory1 = p->i;
    *memory2 = p->j;
    return;
  }
  if (p->i != *memory1) {
    ReportChange(1);
    // The kept cell is evaluated beyond its edge, so after a wrap the coordinate has to be brought
    // next to that cell. PeriodWrap needs the interval found, so this must come before p->i is
    // overwritten.
    if (r.left1 == 3) p->u1 += PeriodWrap(*memory1, p->i, r.n1) * r.period1;
  }
  if (p->j != *memory2) {
    ReportChange(1);
    if (r.left2 == 3) p->u2 += PeriodWrap(*memory2, p->j, r.n2) * r.period2;
  }
  p->i = *memory1;
  p->j = *memory2;
}

// Searches afresh and uses no memory, so the derivative functions can sample grid nodes without
// reporting changes or altering the kept cell.
double PlainValue(const LinearSpline2d& r, double u1, double u2) {
  Point p = Locate(r, u1, u2);
  return CellValue(r, p.u1, p.u2, p.i, p.j);
}

}  // namespace

LinearSpline2dRegistry* GetLinearSpline2dRegistry() { return &registry; }

int lsplinit2_(const int* n1, const int* n2, const double* x1, const double* x2, const double* z,
               const int* left1, const int* right1, const int* left2, const int* right2) {
  int c1 = *n1;
  int c2 = *n2;
  if (c1 < 2 || c2 < 2) {
    KorFprintf(stderr, "\n\nFor 2D linear splines there must be");
    KorFprintf(stderr, " at least 2 data points in each direction.\n\n");
    return -1;
  }
  int increasing1 = 1, increasing2 = 1, k = 0;
  if (!CheckMonotonic(x1, c1, &increasing1, &k)) {
    KorFprintf(stderr, "\n\nFor 2D linear splines the x-values");
    ReportNotMonotonic(x1, k);
    return -1;
  }
  if (!CheckMonotonic(x2, c2, &increasing2, &k)) {
    KorFprintf(stderr, "\n\nFor 2D linear splines the y-values");
    ReportNotMonotonic(x2, k);
    return -1;
  }
  auto valid = [](int v) { return v >= 1 && v <= 3; };
  if (!valid(*left1) || !valid(*left2)) {
    KorFprintf(stderr, "\n\nFor 2D linear splines the left-hand data");
    KorFprintf(stderr, " out of range indicator must be 1 or 3.\n\n");
    return -1;
  }
  if (!valid(*right1) || !valid(*right2)) {
    KorFprintf(stderr, "\n\nFor 2D linear splines the right-hand data");
    KorFprintf(stderr, " out of range indicator must be 1 or 3.\n\n");
    return -1;
  }
  // The table must match at both ends of a cyclic axis or the value would jump at the seam. With
  // c1 = 3, column j = 1 compares z[3] with z[5]. Checking in the caller's order is enough,
  // because reversing an axis merely swaps its ends.
  if (*left1 == 3)
    for (int j = 0; j < c2; ++j)
      if (z[static_cast<size_t>(c1) * j] != z[c1 - 1 + static_cast<size_t>(c1) * j]) {
        KorFprintf(stderr, "\n\nFor cyclic 2D linear splines, the first and");
        KorFprintf(stderr, " the last x1 values must be the same\n");
        KorFprintf(stderr, "Check the %d column of z values\n", j + 1);
        return -1;
      }
  if (*left2 == 3)
    for (int i = 0; i < c1; ++i)
      if (z[i] != z[i + static_cast<size_t>(c1) * (c2 - 1)]) {
        KorFprintf(stderr, "\n\nFor cyclic 2D linear splines, the first and");
        KorFprintf(stderr, " the last x2 values must be the same\n");
        KorFprintf(stderr, "Check the %d row of z values\n", i + 1);
        return -1;
      }
  int index = CreateLinearSplineSpace2d(c1, c2, x1, x2, z, increasing1, increasing2);
  LinearSpline2d& r = registry.records[index];
  r.left1 = *left1;
  r.right1 = *right1;
  r.left2 = *left2;
  r.right2 = *right2;
  r.valueMemory1 = r.valueMemory2 = r.derivMemory1 = r.derivMemory2 = -2;
  // The stored axes are increasing, so both periods come out positive whatever the caller's order
  // was.
  r.period1 = r.x1[c1 - 1] - r.x1[0];
  r.period2 = r.x2[c2 - 1] - r.x2[0];
  return index;
}

double getlspl2_(const int* index, const double* x1, const double* x2, const int* disc) {
  LinearSpline2d& r = CheckIndex("getlspl2_", *index);
  Point p = Locate(r, *x1, *x2);
  if (*disc == 1) KeepCell(r, &p, &r.valueMemory1, &r.valueMemory2);
  return CellValue(r, p.u1, p.u2, p.i, p.j);
}

// Within a cell the function is linear in x1, so the secant between the two x1 nodes is the exact
// partial derivative. Just the interval along x1 is taken from the kept cell; PlainValue locates
// x2 again for each sample. Outside the grid, indicator 2 gives zero, and the other indicators
// give the slope of the end interval.
double getlspdx_(const int* index, const double* x1, const double* x2, const int* disc) {
  LinearSpline2d& r = CheckIndex("getlspdx_", *index);
  Point p = Locate(r, *x1, *x2);
  if (*disc == 1) KeepCell(r, &p, &r.derivMemory1, &r.derivMemory2);
  int i = p.i;
  int n = r.n1;
  const double* x = r.x1;
  auto secant = [&](int a) {
    return (PlainValue(r, x[a + 1], p.u2) - PlainValue(r, x[a], p.u2)) / (x[a + 1] - x[a]);
  };
  if (i == -1) return r.left1 == 2 ? 0.0 : secant(0);
  if (i == n - 1) return r.right1 == 2 ? 0.0 : secant(n - 2);
  return secant(i);
}

// Mirrors getlspdx_ with the axes exchanged: j selects the x2 interval and x1 is located again for
// each sample. The grid has at least two points per axis, so secant(0) and secant(n - 2) have both
// their nodes.
double getlsp2d_(const int* index, const double* x1, const double* x2, const int* disc) {
  LinearSpline2d& r = CheckIndex("getlsp2d_", *index);
  Point p = Locate(r, *x1, *x2);
  if (*disc == 1) KeepCell(r, &p, &r.derivMemory1, &r.derivMemory2);
  int j = p.j;
  int n = r.n2;
  const double* x = r.x2;
  auto secant = [&](int a) {
    return (PlainValue(r, p.u1, x[a + 1]) - PlainValue(r, p.u1, x[a])) / (x[a + 1] - x[a]);
  };
  if (j == -1) return r.left2 == 2 ? 0.0 : secant(0);
  if (j == n - 1) return r.right2 == 2 ? 0.0 : secant(n - 2);
  return secant(j);
}

// The indices start at 0 and follow the stored increasing order. If the caller gave a decreasing
// axis, index 0 is the last point of that data. A point outside the grid is reported and changes
// nothing, whereas an invalid spline index goes to KorExit.
void setlspl2point_(const int* index, int i, int j, double value) {
  LinearSpline2d& r = CheckIndex("setlspl2point_", *index);
  if (i < 0 || i >= r.n1 || j < 0 || j >= r.n2) {
    KorFprintf(stderr, "\n\nCall to setlspl2point_ with point (%d, %d) outside the %d x %d grid\n",
               i, j, r.n1, r.n2);
    return;
  }
  r.table[i][j] = value;
}

// Builds the slope table for one direction once; a repeated call finds the pointer set and
// returns. Direction 1 gives n1 - 1 rows of n2 slopes, direction 2 gives n1 rows of n2 - 1. The
// pointer is stored after the table is filled, so a set pointer means a complete table.
void ComputeSlopes2d(const int* index, int direction) {
  LinearSpline2d& r = CheckIndex("ComputeSlopes2d", *index);
  const char* where = "ComputeSlopes2d";
  if (direction == 1) {
    if (r.slopes1) return;
    double** s = NewRows(r.n1 - 1, r.n2, where);
    for (int i = 0; i + 1 < r.n1; ++i)
      for (int j = 0; j < r.n2; ++j)
        s[i][j] = (r.table[i + 1][j] - r.table[i][j]) / (r.x1[i + 1] - r.x1[i]);
    r.slopes1 = s;
  } else if (direction == 2) {
    if (r.slopes2) return;
    double** s = NewRows(r.n1, r.n2 - 1, where);
    for (int i = 0; i < r.n1; ++i)
      for (int j = 0; j + 1 < r.n2; ++j)
        s[i][j] = (r.table[i][j + 1] - r.table[i][j]) / (r.x2[j + 1] - r.x2[j]);
    r.slopes2 = s;
  } else {
    KorFprintf(stderr, "\n\nFor 2D linear splines the derivation");
    KorFprintf(stderr, " direction must be 1 or 2.\n\n");
    KorExit(1);
  }
}
