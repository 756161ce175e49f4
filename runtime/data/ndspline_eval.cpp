// Evaluation of n-dimensional splines: values, first and second derivatives, integrals of
// one-dimensional stairs and linear splines, and the discontinuity reports made while the
// integrator locates a crossing of a grid point.
#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdarg>
#include <cstdlib>

#include "discon.h"
#include "kormemory.h"
#include "kormessage.h"
#include "ndspline_internal.h"
#include "periodic.h"
#include "spline_internal.h"
#include "splines.h"

namespace {

// Per-evaluation data besides the intervals and coordinates kept in the record.
struct Evaluation {
  double a[kNdSplineMaxDimension];    // the caller's coordinate, reduced on a periodic axis
  int held[kNdSplineMaxDimension];    // stairs and linear: -1 below, 1 above a held end
  int linear[kNdSplineMaxDimension];  // cubic: 1 where the end slope continues linearly
  // Position inside the cell as a fraction of its width: 0 at the lower grid point, 1 at the upper
  // one, outside that range when an end polynomial is continued. PrepareCubic fills t, h and
  // block; the grid kinds leave them unset.
  double t[kNdSplineMaxDimension];
  double h[kNdSplineMaxDimension];
  const double* block;
};

// The negated comparisons also catch NaN, which fails both orderings and so comes out as INT_MIN
// instead of reaching the cast. Rounding to nearest absorbs the error of a quotient such as
// 2.9999999, giving 3.
int ClampToInt(double v) {
  if (!(v > INT_MIN)) return INT_MIN;
  if (!(v < INT_MAX)) return INT_MAX;
  return static_cast<int>(std::llround(v));
}

// Outside mode 0 the evaluation stays on the intervals of the last accepted point and a
// move to another interval is reported (as a time event on a time axis).
void CheckDiscon(NdSpline& r) {
  int d = r.dimension;
  // A first hint of -2 means no point has been accepted yet, so there is nothing to stay on.
  // Testing axis 0 is enough because the hints of the internal axes are set together.
  if (GetDisconMode() == 0 || r.hints[0] == -2) {
    for (int i = 0; i < d; ++i) r.hints[i] = r.intervals[i];
    return;
  }
  bool due = false;
  for (int i = 0; i < d; ++i) {
    if (r.intervals[i] == r.hints[i]) continue;
    // A time axis gives an event only when the new interval starts at or before the coordinate.
    // The test k >= 0 keeps the area below the grid from reading axis[-1].
    if (r.timeAxis[i] == 1) {
      int k = r.intervals[i];
      if (k >= 0 && r.axes[i][k] <= r.coordinates[i]) SetTimeDiscon(&r.axes[i][k]);
    } else {
      due = true;
    }
    // Going back to the accepted interval makes the rest of the evaluation continue the old cell's
    // formula past the grid point, so the integrator sees a smooth function while it locates the
    // crossing.
    r.intervals[i] = r.hints[i];
  }
  if (due) ReportChange(1);
}

// Coordinates, intervals (with the held ends of stairs and linear splines) and the
// discontinuity step.
void Locate(NdSpline& r, const double* x, bool discStep, Evaluation& ev) {
  int d = r.dimension;
  int D = r.givenDimension;
  for (int i = 0; i < d; ++i) {
    int n = r.sizes[i];
    const double* axis = r.axes[i];
    // Axes are stored in an internal order; axisOrder gives the place of each one in the caller's
    // coordinate array.
    double a = x[r.axisOrder[i]];
    if (r.boundaryCodes[2 * i] == 3) {
      if (r.kind == kNdCubic) {
        a = PeriodicReduce(&a, axis, &n);
      } else if (r.hints[i] == -2) {
        // No period count yet: it is found afresh whatever the mode.
        double reduced = PeriodicReduce(&a, axis, &n);
        double period = axis[n - 1] - axis[0];
        // The count is the whole number of periods removed. On an axis from 0 to 10, a = 23
        // reduces to 3 and the count is (23 - 3) / 10 = 2. It is kept behind the D interval hints,
        // and a single-point axis, whose period is 0, gets 0 instead of a division by zero.
        r.hints[D + i] = period > 0 ? ClampToInt((a - reduced) / period) : 0;
        a = reduced;
      } else {
        a = PeriodicReduceDisc(&a, axis, &n, &r.hints[D + i]);
      }
    }
    ev.a[i] = a;
    r.coordinates[i] = a;
    int k;
    // Without a hint the whole axis is bisected; otherwise the search starts at the last accepted
    // interval, which is usually the right one or a neighbour.
    if (r.hints[i] == -2) {
      k = getint_bisect(&a, axis, &n);
    } else {
      k = r.hints[i];
      getint_from(&a, axis, &n, &k);
    }
    // Unless the end has boundary code 2, a point outside is assigned to the nearest cell, whose
    // formula then continues outwards. With n = 5, interval 4 becomes 3. This must come before
    // CheckDiscon, or passing such an end would count as a change of interval. With code 2, -1 and
    // n - 1 survive for PrepareGrid to hold.
    if (r.kind != kNdCubic) {
      if (k == -1 && r.boundaryCodes[2 * i] != 2)
        k = 0;
      else if (k == n - 1 && r.boundaryCodes[2 * i + 1] != 2)
        k = std::max(n - 2, 0);
    }
    r.intervals[i] = k;
  }
  // Callers pass discStep false for values and first derivatives of cubics, so these follow the
  // point at once, even outside mode 0.
  if (discStep && r.discontinuityFlag == 1) {
    CheckDiscon(r);
  } else {
    for (int i = 0; i < d; ++i) r.hints[i] = r.intervals[i];
  }
}

// Stairs and linear: the cell and the end states of the held ends.
void PrepareGrid(NdSpline& r, Evaluation& ev) {
  for (int i = 0; i < r.dimension; ++i) {
    int n = r.sizes[i];
    // A reference, so the adjusted interval lands in the record. The hints, already updated by
    // Locate, keep -1 or n - 1 and still tell an outside point from one in the end cell. Calling
    // this before Locate would lose that.
    int& k = r.intervals[i];
    ev.held[i] = 0;
    if (k == -1) {
      k = 0;
      ev.held[i] = -1;
      // With the coordinate moved to the end point, interpolation returns the end value itself.
      r.coordinates[i] = r.axes[i][0];
    } else if (r.kind == kNdLinear && k == n - 1) {
      k = std::max(n - 2, 0);
      ev.held[i] = 1;
      r.coordinates[i] = r.axes[i][n - 1];
    }
  }
}

// Turns the located intervals into a coefficient block and local coordinates, so it must follow
// Locate. Intervals are brought into 0 .. n - 2, since each block belongs to a cell between two
// grid points.
void PrepareCubic(NdSpline& r, Evaluation& ev) {
  long long position = 0;
  for (int i = 0; i < r.dimension; ++i) {
    int n = r.sizes[i];
    const double* axis = r.axes[i];
    int& k = r.intervals[i];
    ev.linear[i] = 0;
    if (k <= -1) {
      k = 0;
      // In mode 1 the polynomial is evaluated at the end point and CubicValue adds the slope times
      // the remaining distance. In other modes the coordinate stays outside and the end polynomial
      // itself continues, with t below 0 or, at the upper end, above 1.
      if (r.extrapolationModes[2 * i] == 1) {
        ev.linear[i] = 1;
        r.coordinates[i] = axis[0];
      }
    } else if (k >= n - 1) {
      k = n - 2;
      if (r.extrapolationModes[2 * i + 1] == 1) {
        ev.linear[i] = 1;
        r.coordinates[i] = axis[n - 1];
      }
    }
    ev.h[i] = axis[k + 1] - axis[k];
    ev.t[i] = (r.coordinates[i] - axis[k]) / ev.h[i];
    position += static_cast<long long>(k) * r.strides[i];
  }
  // Each cell holds 4^d coefficients, four powers per axis, so the cell number is scaled by that
  // size.
  ev.block = r.coefficients + position * PowerOf4(r.dimension);
}

// The weights are not limited to the cell, so x outside it extrapolates. For x = 1 between 0 and 4
// with values 10 and 20 this gives (-20 - 30) / -4 = 12.5. Equal values are returned unchanged,
// free of rounding.
double LinInterp2(double x, double lo, double hi, double vlo, double vhi) {
  return vlo == vhi ? vlo : ((lo - x) * vhi - (hi - x) * vlo) / (lo - hi);
}

double Slope2(double lo, double hi, double vlo, double vhi) { return (vhi - vlo) / (hi - lo); }

// Multilinear value (derivativeAxes 0) or derivative along the last one or two axes of the
// arrangement: the corners are gathered in that axis order and the list is halved axis by
// axis, interpolating along the leading axes and differencing along the derivative axes.
double GridCombination(NdSpline& r, const int* arrangement, int derivativeAxes) {
  int d = r.dimension;
  int count = 1 << d;
  // The corner list is scratch memory of the record, overwritten by each evaluation, so two
  // evaluations of the same spline must not overlap.
  double* corners = r.corners;
  for (int c = 0; c < count; ++c) {
    long long index = 0;
    for (int j = 0; j < d; ++j) {
      int axis = arrangement[j];
      // Bit j of c selects the lower or upper grid point along arrangement[j]. Neighbouring
      // entries therefore differ only along arrangement[0], and after each halving only along the
      // next axis of the arrangement.
      index += static_cast<long long>(r.intervals[axis] + (c >> j & 1)) * r.strides[axis];
    }
    corners[c] = r.table[index];
  }
  for (int j = 0; j < d; ++j) {
    int axis = arrangement[j];
    double lo = r.axes[axis][r.intervals[axis]];
    double hi = r.axes[axis][r.intervals[axis] + 1];
    count /= 2;
    bool differencing = j >= d - derivativeAxes;
    // Working in place is sound because entry k is written after entries 2k and 2k + 1 are read,
    // and later steps read only higher entries.
    for (int k = 0; k < count; ++k)
      corners[k] = differencing ? Slope2(lo, hi, corners[2 * k], corners[2 * k + 1])
                                : LinInterp2(r.coordinates[axis], lo, hi, corners[2 * k],
                                             corners[2 * k + 1]);
  }
  return corners[0];
}

double GridValue(NdSpline& r) {
  // Stairs take the value at the lower grid point of the cell along each axis and keep it up to
  // the next grid point.
  if (r.kind == kNdStairs) {
    long long index = 0;
    for (int i = 0; i < r.dimension; ++i)
      index += static_cast<long long>(r.intervals[i]) * r.strides[i];
    return r.table[index];
  }
  int identity[kNdSplineMaxDimension];
  for (int i = 0; i < r.dimension; ++i) identity[i] = i;
  return GridCombination(r, identity, 0);
}

// Derivative along q1 (and q2 when it is not negative) of the multilinear interpolant.
double GridDerivative(NdSpline& r, int q1, int q2) {
  int d = r.dimension;
  int arrangement[kNdSplineMaxDimension];
  int next = 0;
  for (int i = 0; i < d; ++i)
    if (i != q1 && i != q2) arrangement[next++] = i;
  // The derivative axes go last, where GridCombination differences. q1 and q2 must differ, or the
  // axis would be entered twice; EvaluateSecond and AllSecond answer the repeated direction of a
  // linear spline with zero before coming here.
  if (q2 >= 0) arrangement[next++] = q2;
  arrangement[next] = q1;
  return GridCombination(r, arrangement, q2 >= 0 ? 2 : 1);
}

// The polynomial of a cell block with derivative order 0, 1 or 2 along each axis, reduced
// axis by axis from the first.
double PolyEval(const double* block, int d, const double* t, const double* h, const int* orders) {
  // The first pass already leaves only 4^(d-1) numbers, so 256 places serve up to five axes.
  double buffer[256];
  const double* source = block;
  int length = PowerOf4(d);
  for (int j = 0; j < d; ++j) {
    length /= 4;
    double tj = t[j];
    for (int k = 0; k < length; ++k) {
      const double* c = source + 4 * k;
      double v;
      // The polynomial is in t, so each derivative order divides by h once. With coefficients 1,
      // 2, 3, 4, t = 0.5 and h = 2, the value is 3.25, the first derivative 8 / 2 = 4 and the
      // second 18 / 4 = 4.5.
      if (orders[j] == 0)
        v = c[0] + tj * (c[1] + tj * (c[2] + tj * c[3]));
      else if (orders[j] == 1)
        v = (c[1] + tj * (2 * c[2] + 3 * tj * c[3])) / h[j];
      else
        v = (2 * c[2] + 6 * tj * c[3]) / (h[j] * h[j]);
      // From the second pass on, source and buffer are the same array. Group k starts at 4k, so
      // writing entry k never destroys coefficients still to be read.
      buffer[k] = v;
    }
    source = buffer;
  }
  return source[0];
}

// A negative axis means no derivative. Naming the same axis twice raises its order to 2, which
// gives the pure second derivative.
double CubicPartial(const NdSpline& r, const Evaluation& ev, int q1, int q2) {
  int orders[kNdSplineMaxDimension] = {};
  if (q1 >= 0) ++orders[q1];
  if (q2 >= 0) ++orders[q2];
  return PolyEval(ev.block, r.dimension, ev.t, ev.h, orders);
}

// Beyond linearly continued ends the value is the one at the end point plus distance times slope
// for each such axis. With the end at 10, a = 12, end value 5 and slope 0.5, the result is 5 + 2 *
// 0.5 = 6.
double CubicValue(NdSpline& r, const Evaluation& ev) {
  double value = CubicPartial(r, ev, -1, -1);
  for (int p = 0; p < r.dimension; ++p)
    if (ev.linear[p]) value += (ev.a[p] - r.coordinates[p]) * CubicPartial(r, ev, p, -1);
  return value;
}

// This differentiates the expression built by CubicValue. Along a continued axis the slope is the
// constant end slope; along another axis the slope itself changes with the distance past the
// continued ends, hence the mixed partials.
double CubicDerivative(NdSpline& r, const Evaluation& ev, int q) {
  double value = CubicPartial(r, ev, q, -1);
  if (!ev.linear[q])
    for (int p = 0; p < r.dimension; ++p)
      if (ev.linear[p]) value += (ev.a[p] - r.coordinates[p]) * CubicPartial(r, ev, q, p);
  return value;
}

// Zero beyond two linearly continued ends, where the value has no mixed or curved part.
double CubicSecond(NdSpline& r, const Evaluation& ev, int q1, int q2) {
  if (ev.linear[q1] && ev.linear[q2]) return 0.0;
  return CubicPartial(r, ev, q1, q2);
}

// Position of the pair a <= b in an upper triangle stored row by row. For n = 3 the pairs 00, 01,
// 02, 11, 12, 22 get 0 to 5; for example 12 gives 2 + 3 - 1 = 4.
int PackedIndex(int a, int b, int n) { return b + a * n - a * (a + 1) / 2; }

// The internal axis of a 1-based direction of the caller, or -1 for a removed axis.
int InternalAxis(const NdSpline& r, int direction) {
  // Removed axes have positions from r.dimension upwards. The direction must already be checked,
  // because it indexes the array directly.
  int q = r.inverseOrder[direction - 1];
  return q < r.dimension ? q : -1;
}

double Value(NdSpline& r, const double* x) {
  Evaluation ev;
  if (r.kind == kNdCubic) {
    Locate(r, x, false, ev);
    PrepareCubic(r, ev);
    return CubicValue(r, ev);
  }
  Locate(r, x, true, ev);
  PrepareGrid(r, ev);
  return GridValue(r);
}

// First derivative along the caller's 1-based direction (not for stairs).
double FirstDerivative(NdSpline& r, int direction, const double* x) {
  Evaluation ev;
  bool cubic = r.kind == kNdCubic;
  // Locating comes before the test for a removed axis, so the hints and any discontinuity report
  // are updated even when the answer is zero.
  Locate(r, x, !cubic, ev);
  int q = InternalAxis(r, direction);
  if (cubic) {
    PrepareCubic(r, ev);
    return q < 0 ? 0.0 : CubicDerivative(r, ev, q);
  }
  PrepareGrid(r, ev);
  // A held end is constant along its own axis, so the derivative there is zero.
  return q < 0 || ev.held[q] != 0 ? 0.0 : GridDerivative(r, q, -1);
}

double SecondDerivative(NdSpline& r, const int* directions, const double* x) {
  Evaluation ev;
  // The discontinuity step is on for cubics too, unlike for values and first derivatives: the
  // second derivative of a piecewise cubic can have a kink or a jump at a grid point.
  Locate(r, x, true, ev);
  int q1 = InternalAxis(r, directions[0]);
  int q2 = InternalAxis(r, directions[1]);
  if (r.kind == kNdCubic) {
    PrepareCubic(r, ev);
    return q1 < 0 || q2 < 0 ? 0.0 : CubicSecond(r, ev, q1, q2);
  }
  PrepareGrid(r, ev);
  return q1 < 0 || q2 < 0 ? 0.0 : GridDerivative(r, q1, q2);
}

void AllFirst(NdSpline& r, const double* x, double* out) {
  int D = r.givenDimension;
  // Entries of removed axes are not visited below and keep this zero. For stairs the zeros are the
  // whole answer, and the hints stay untouched.
  for (int i = 0; i < D; ++i) out[i] = 0.0;
  if (r.kind == kNdStairs) return;
  Evaluation ev;
  bool cubic = r.kind == kNdCubic;
  Locate(r, x, !cubic, ev);
  if (cubic)
    PrepareCubic(r, ev);
  else
    PrepareGrid(r, ev);
  for (int q = 0; q < r.dimension; ++q) {
    double v = cubic ? CubicDerivative(r, ev, q) : ev.held[q] != 0 ? 0.0 : GridDerivative(r, q, -1);
    out[r.axisOrder[q]] = v;
  }
}

void AllSecond(NdSpline& r, const double* x, double* out) {
  int D = r.givenDimension;
  int d = r.dimension;
  for (int i = 0; i < D * (D + 1) / 2; ++i) out[i] = 0.0;
  // These kinds have no nonzero second derivative, so the point is not even located.
  if (r.kind == kNdStairs || (r.kind == kNdLinear && d == 1)) return;
  Evaluation ev;
  bool cubic = r.kind == kNdCubic;
  Locate(r, x, true, ev);
  if (cubic)
    PrepareCubic(r, ev);
  else
    PrepareGrid(r, ev);
  for (int p = 0; p < d; ++p)
    for (int j = p; j < d; ++j) {
      double v;
      if (cubic)
        v = CubicSecond(r, ev, p, j);
      else
        v = p == j ? 0.0 : GridDerivative(r, p, j);
      // Reordering can reverse a pair, while PackedIndex needs the smaller index first. If
      // internal axes 0 and 1 are the caller's 2 and 0 with D = 3, the result goes to pair (0, 2),
      // entry 2.
      int a = r.axisOrder[p], b = r.axisOrder[j];
      out[PackedIndex(std::min(a, b), std::max(a, b), D)] = v;
    }
}

bool ValidDirection(const NdSpline& r, int direction) {
  return direction >= 1 && direction <= r.givenDimension;
}

bool CheckDirection(const char* function, const NdSpline& r, int direction) {
  if (ValidDirection(r, direction)) return true;
  KorFprintf(stderr, "\n\nCall to %s with invalid direction %d\n", function, direction);
  return false;
}

bool CheckDirections(const char* function, const NdSpline& r, const int* directions) {
  // The first bad direction ends the check, so one call prints at most one message.
  if (!ValidDirection(r, directions[0])) {
    KorFprintf(stderr, "\n\nCall to %s with invalid first direction : %d\n", function,
               directions[0]);
    return false;
  }
  if (!ValidDirection(r, directions[1])) {
    KorFprintf(stderr, "\n\nCall to %s with invalid second direction : %d\n", function,
               directions[1]);
    return false;
  }
  return true;
}

int EvaluateValue(NdSpline* r, const double* x, double* value) {
  *value = Value(*r, x);
  return 1;
}

int EvaluateFirst(const char* function, NdSpline* r, int direction, const double* x, double* out) {
  if (!CheckDirection(function, *r, direction)) return 0;
  // Stairs are refused with 0 and no message, and the output is left as it was; the functions
  // giving all derivatives at once report zeros and success instead.
  if (r->kind == kNdStairs) return 0;
  *out = FirstDerivative(*r, direction, x);
  return 1;
}

int EvaluateSecond(const char* function, NdSpline* r, const int* directions, const double* x,
                   double* out) {
  if (!CheckDirections(function, *r, directions)) return 0;
  // A linear spline has no curvature along a single axis, so this is a successful zero, answered
  // without locating the point or changing the hints.
  if (r->kind == kNdStairs || (r->kind == kNdLinear && directions[0] == directions[1])) {
    *out = 0.0;
    return 1;
  }
  *out = SecondDerivative(*r, directions, x);
  return 1;
}

// Coordinates given as addresses.
void ReadCoordinates(const NdSpline& r, va_list args, double* x) {
  for (int i = 0; i < r.givenDimension; ++i) x[i] = *va_arg(args, double*);
}

// Fills I[i] with the integral of the linear interpolant from 0 to x[i], whether or not 0 lies on
// the grid. The array belongs to the record.
void ComputeNdIntegrals(NdSpline& r) {
  int n = r.sizes[0];
  const double* x = r.axes[0];
  const double* y = r.table;
  auto* I =
      static_cast<double*>(KorMalloc(sizeof(double) * static_cast<size_t>(n), "ComputeIntegrals"));
  double zero = 0.0;
  int k = getint(&zero, x, &n);
  int position = k;
  const int extrapolate = 1;
  // The interpolant's value at 0, extended linearly if 0 is outside the grid.
  double w = linter1d(&zero, x, y, &n, &position, &extrapolate);
  if (k == -1 || k == 0) {
    I[0] = (w + y[0]) * x[0] / 2;
  } else {
    // The integral from 0 to x[k] is found first, then the cells between x[0] and x[k] are taken
    // off. For x = -2, -1, 1 and y = 1 throughout, k is 1: -1 minus 1 gives I[0] = -2, and the
    // running sum continues with -1 and 1.
    I[0] = (w + y[k]) * x[k] / 2;
    for (int i = 0; i < k; ++i) I[0] -= (y[i] + y[i + 1]) * (x[i + 1] - x[i]) / 2;
  }
  for (int i = 1; i < n; ++i) I[i] = I[i - 1] + (y[i - 1] + y[i]) * (x[i] - x[i - 1]) / 2;
  r.integrals = I;
}

}  // namespace

// Like the other entry points, returns 1 on success and 0 on failure; when the handle is not
// resolved, the output is not written.
int spleval(const int* handle, const double* x, double* value) {
  NdSpline* r = NdSplineOfHandle("spleval", *handle);
  return r ? EvaluateValue(r, x, value) : 0;
}

int splevalv(const int* handle, ...) {
  NdSpline* r = NdSplineOfHandle("splevalv", *handle);
  if (!r) return 0;
  double x[kNdSplineMaxDimension];
  va_list args;
  va_start(args, handle);
  ReadCoordinates(*r, args, x);
  double* value = va_arg(args, double*);
  va_end(args);
  return EvaluateValue(r, x, value);
}

int splevald(const int* handle, const int* direction, const double* x, double* derivative) {
  NdSpline* r = NdSplineOfHandle("splevald", *handle);
  return r ? EvaluateFirst("splevald", r, *direction, x, derivative) : 0;
}

int splevalvd(const int* handle, const int* direction, ...) {
  NdSpline* r = NdSplineOfHandle("splevalvd", *handle);
  if (!r) return 0;
  double x[kNdSplineMaxDimension];
  va_list args;
  va_start(args, direction);
  ReadCoordinates(*r, args, x);
  double* derivative = va_arg(args, double*);
  va_end(args);
  return EvaluateFirst("splevalvd", r, *direction, x, derivative);
}

int splevald2(const int* handle, const int* directions, const double* x, double* derivative) {
  NdSpline* r = NdSplineOfHandle("splevald2", *handle);
  return r ? EvaluateSecond("splevald2", r, directions, x, derivative) : 0;
}

int splevalvd2(const int* handle, const int* directions, ...) {
  NdSpline* r = NdSplineOfHandle("splevalvd2", *handle);
  if (!r) return 0;
  double x[kNdSplineMaxDimension];
  va_list args;
  va_start(args, directions);
  ReadCoordinates(*r, args, x);
  double* derivative = va_arg(args, double*);
  va_end(args);
  return EvaluateSecond("splevalvd2", r, directions, x, derivative);
}

int splevalalld(const int* handle, const double* x, double* derivatives) {
  NdSpline* r = NdSplineOfHandle("splevalalld", *handle);
  if (!r) return 0;
  AllFirst(*r, x, derivatives);
  return 1;
}

int splevalvalld(const int* handle, ...) {
  NdSpline* r = NdSplineOfHandle("splevalvalld", *handle);
  if (!r) return 0;
  double x[kNdSplineMaxDimension];
  double out[kNdSplineMaxDimension];
  va_list args;
  va_start(args, handle);
  ReadCoordinates(*r, args, x);
  AllFirst(*r, x, out);
  for (int i = 0; i < r->givenDimension; ++i) *va_arg(args, double*) = out[i];
  va_end(args);
  return 1;
}

// The array must hold D * (D + 1) / 2 numbers for the caller's D axes, removed ones included, in
// the row order of PackedIndex.
int splevalalld2(const int* handle, const double* x, double* derivatives) {
  NdSpline* r = NdSplineOfHandle("splevalalld2", *handle);
  if (!r) return 0;
  AllSecond(*r, x, derivatives);
  return 1;
}

int splevalvalld2(const int* handle, ...) {
  NdSpline* r = NdSplineOfHandle("splevalvalld2", *handle);
  if (!r) return 0;
  double x[kNdSplineMaxDimension];
  double out[kNdSplineMaxDimension * (kNdSplineMaxDimension + 1) / 2];
  va_list args;
  va_start(args, handle);
  ReadCoordinates(*r, args, x);
  AllSecond(*r, x, out);
  int D = r->givenDimension;
  for (int i = 0; i < D * (D + 1) / 2; ++i) *va_arg(args, double*) = out[i];
  va_end(args);
  return 1;
}

int splevali(const int* handle, const double* x, double* integral) {
  NdSpline* r = NdSplineOfHandle("splevali", *handle);
  if (!r) return 0;
  // The test uses the internal dimension, so a spline given with more axes passes when all but one
  // were removed.
  if (r->dimension > 1) {
    KorFprintf(stderr, "\n\nCall to splevali with spline of dimension greater than 1.\n");
    return 0;
  }
  if (r->kind == kNdCubic) {
    KorFprintf(stderr, "\n\nCall to splevali for cubic spline.\n");
    return 0;
  }
  // The integrals are built at the first request and reused until splsetpt discards them.
  if (!r->integrals) ComputeNdIntegrals(*r);
  Evaluation ev;
  Locate(*r, x, true, ev);
  PrepareGrid(*r, ev);
  int n = r->sizes[0];
  const double* axis = r->axes[0];
  const double* y = r->table;
  // Stairs are integrated like their linear interpolant, which a held end clamps.
  if (r->intervals[0] == n - 1) {
    // PrepareGrid leaves stairs on n - 1 at a held upper end, but the trapezoid below needs a cell
    // with a point on either side.
    r->intervals[0] = std::max(n - 2, 0);
    r->coordinates[0] = axis[n - 1];
  }
  int k = r->intervals[0];
  double c = r->coordinates[0];
  // On a grid point the stored integral is exact, and y[k + 1] is not read, which matters for a
  // held single-point axis that has no second value.
  if (c == axis[k]) {
    *integral = r->integrals[k];
  } else {
    // Adds the trapezoid from the grid point to c. With axis 0, 2 and values 0, 4, c = 1 gives v =
    // 2 and adds (2 + 0) * 1 / 2 = 1. For c below axis[k] the piece is negative.
    double v = LinInterp2(c, axis[k], axis[k + 1], y[k], y[k + 1]);
    *integral = r->integrals[k] + (v + y[k]) * (c - axis[k]) / 2;
  }
  return 1;
}

int splsetpt(const int* handle, const int* indices, const double* value) {
  NdSpline* r = NdSplineOfHandle("splsetpt", *handle);
  if (!r) return 0;
  if (r->kind == kNdCubic) {
    KorFprintf(stderr, "\n\nCall to splsetpt for cubic spline.\n");
    return 0;
  }
  // Indices are zero-based and follow the internal axis order, and all are checked before the
  // table is written.
  for (int i = 0; i < r->dimension; ++i)
    if (indices[i] < 0 || indices[i] >= r->sizes[i]) {
      KorFprintf(stderr, "\n\nCall to splsetpt with invalid grid index %d on axis %d\n", indices[i],
                 i + 1);
      return 0;
    }
  r->table[NdLinearIndex(indices, r->sizes, r->dimension)] = *value;
  // Integrals of the old values would no longer match the table.
  std::free(r->integrals);
  // The null pointer makes the next splevali compute them again.
  r->integrals = nullptr;
  return 1;
}

int splxtime(const int* handle, const int* axis, const int* flag) {
  NdSpline* r = NdSplineOfHandle("splxtime", *handle);
  if (!r) return 0;
  // The axis here is zero-based and internal, unlike the 1-based directions of the derivative
  // functions.
  if (*axis < 0 || *axis >= r->dimension) {
    KorFprintf(stderr, "\n\nCall to splxtime with invalid axis index %d\n", *axis);
    return 0;
  }
  // Setting the flag on a periodic axis is ignored but still returns 1. Coordinates there are
  // reduced, so a grid point is not an actual time: on an axis from 0 to 10, time 23 is seen as 3.
  if (!(*flag != 0 && r->boundaryCodes[2 * *axis] == 3)) r->timeAxis[*axis] = *flag;
  return 1;
}

int splextrapol(const int* handle, const double* x) {
  NdSpline* r = NdSplineOfHandle("splextrapol", *handle);
  if (!r) return 0;
  int mode = GetDisconMode();
  int result = 0;
  // One coordinate per internal axis, in internal order.
  for (int i = 0; i < r->dimension; ++i) {
    double v = x[i];
    double lo = r->axes[i][0];
    double hi = r->axes[i][r->sizes[i] - 1];
    int& state = r->extrapolationStates[i];
    int before = state;
    if (mode == 0) {
      // An end point itself counts as inside, so the state is nonzero only strictly beyond the
      // grid.
      state = v > hi ? 1 : v < lo ? -1 : 0;
    } else {
      // Outside mode 0 the stored state is kept and a departure from it is only reported; the
      // state moves on at the next call in mode 0.
      bool crossed =
          (state == 1 && v <= hi) || (state == -1 && v >= lo) || (state == 0 && (v < lo || v > hi));
      if (crossed) ReportChange(1);
    }
    // The result is 1 only when a coordinate has newly gone outside or changed from one side to
    // the other, not while it stays out or when it returns.
    if (state != 0 && state != before) result = 1;
  }
  return result;
}

namespace {

// Corners of the axes 0 .. axis below the table position offset: the half with bit axis 0
// first, then the one a grid step further along the axis.
void GatherNested(const NdSpline& r, int axis, long long offset, double* out) {
  if (axis < 0) {
    *out = r.table[offset];
    return;
  }
  // Adds this axis's share of the table index; once all axes are done, offset is the complete
  // position of one corner.
  const long long low = offset + static_cast<long long>(r.intervals[axis]) * r.strides[axis];
  GatherNested(r, axis - 1, low, out);
  GatherNested(r, axis - 1, low + r.strides[axis], out + (1 << axis));
}

}  // namespace

// Bit i of a corner's place stands for axis i, the same layout GridCombination builds for the
// identity arrangement. The intervals must already be prepared so that interval + 1 exists on each
// axis.
void GatherCornersNested(NdSpline* r) { GatherNested(*r, r->dimension - 1, 0, r->corners); }

// Returns 1 when the stored interval had to change and 0 when it still holds x. The axis needs at
// least one point.
int RefreshInterval(double x, const double* axis, int n, int* interval) {
  int k = *interval;
  // A stored interval may not fit this axis, so it is limited before being used as an index. With
  // k = 7 and n = 5 it becomes 4; if x is at or above axis[4] it stays 4 and the change is
  // reported.
  const int clamped = std::clamp(k, -1, n - 1);
  const bool inside = clamped == -1      ? x < axis[0]
                      : clamped == n - 1 ? x >= axis[n - 1]
                                         : axis[clamped] <= x && x < axis[clamped + 1];
  *interval = clamped;
  if (inside) return clamped != k ? 1 : 0;
  *interval = getint_bisect(&x, axis, &n);
  return 1;
}
