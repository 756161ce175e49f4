// Tables of up to three axes: records, axis preparation and location, line interpolation,
// values and accessors.
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "nuv_tables.h"
#include "table_eval.h"

namespace {

// A negative nz counts as 0, and an unknown axis has no points, so callers cover both cases with
// one test of n.
int32_t CountOf(const NUV_Table2D* t, int32_t axis) {
  switch (axis) {
    case 0:
      return static_cast<int32_t>(t->nx);
    case 1:
      return static_cast<int32_t>(t->ny);
    case 2:
      return t->nz > 0 ? t->nz : 0;
    default:
      return 0;
  }
}

// The result may be null for a one-point axis, which needs no points, so callers look at the count
// before they dereference it.
const double* PointsOf(const NUV_Table2D* t, int32_t axis) {
  switch (axis) {
    case 0:
      return t->xAxis;
    case 1:
      return t->yAxis;
    case 2:
      return t->zAxis;
    default:
      return nullptr;
  }
}

// Lines are numbered layer by layer: with ny = 4, line j = 1 of layer k = 2 is 1 + 4 * 2 = 9. The
// same number selects the row of values, the coefficients and the scale cache.
int32_t LineIndex(const NUV_Table2D* t, int32_t j, int32_t k) {
  return j + static_cast<int32_t>(t->ny) * k;
}

const NUV_InterpCoefficients* LineCoefficients(const NUV_Table2D* t, int32_t j, int32_t k) {
  return t->coefficients ? t->coefficients[LineIndex(t, j, k)] : nullptr;
}

// Interpolation of `op` (value, slope or curvature) along one axis. Off the first axis only
// the linear and constant methods exist: a cubic or corner method there reads as linear.
double LineInterp(int op, double t, const double* v, const NUV_Table2D* table,
                  const NUV_TableAxisState* as, int32_t o, int32_t j, int32_t k, int32_t axis) {
  if (!v || !table || !as) return 0.0;
  const int32_t n = CountOf(table, axis);
  const double* a = PointsOf(table, axis);
  // Points are required from two points on; a one-point axis is answered further down without
  // reading them.
  if (n <= 0 || (n > 1 && !a)) return 0.0;
  int32_t method = as->method;
  if (axis != 0 && method != NUV_INTERP_CONSTANT) method = NUV_INTERP_LINEAR;
  // b counts points of the whole axis, while v may be a short buffer; the offset o translates
  // between them, so v[b + o] is the ordinate at a[b].
  const int32_t b = as->interval;
  const int32_t periodic = (as->flags & NUV_RANGE_PERIODIC) != 0;
  double r = 0.0;
  if (as->flags & NUV_RANGE_EXTRAPOLATE) {
    // Outside the range the curve continues as a straight line.
    if (op == nuv_tables::kCurvature) return 0.0;
    // NUV_TableAxisLocate has chosen the interval to match: n - 2 above the range, or n - 1 for a
    // constant axis, and 0 below it.
    const bool above = t > a[n - 1];
    const double aa = above ? a[n - 1] : a[0];
    double slope = 0.0;
    if (method == NUV_INTERP_CUBIC) {
      // The end tangent is the cubic's own slope taken at the end point aa, not at t.
      slope = NUV_CubicSlope(aa, b, a, v, LineCoefficients(table, j, k), periodic, nullptr, 0);
    } else if (method != NUV_INTERP_CONSTANT) {
      const double lo = above ? a[n - 2] : a[0], hi = above ? a[n - 1] : a[1];
      slope = (v[b + o + 1] - v[b + o]) / NUV_GuardedSpacing(hi - lo, lo, hi);
    }
    if (op == nuv_tables::kSlope) {
      r = slope;
    } else {
      // Above the range the end ordinate is the right end of interval n - 2, but a constant axis
      // already sits on the last point. Example with points 0, 1, 2 and ordinates 0, 1, 3 at t =
      // 4: b = 1, slope = 2, va = 3, so r = 3 + (4 - 2) * 2 = 7.
      const double va = above && method != NUV_INTERP_CONSTANT ? v[b + o + 1] : v[b + o];
      r = va + (t - aa) * slope;
    }
  } else {
    // The axis has not been located, so there is no ordinate to index.
    if (b < 0) return 0.0;
    if (as->next == b) {
      // A single point, or the last point of a constant axis: no interval to interpolate.
      r = op == nuv_tables::kValue ? v[b + o] : 0.0;
    } else if (op == nuv_tables::kValue && !NUV_IsCornerKind(method) && t == a[b]) {
      // At a point the stored ordinate is returned exactly, free of rounding. Corner kinds are
      // excluded because they round the curve off at the point itself.
      r = v[b + o];
    } else if (NUV_IsCornerKind(method)) {
      // The nearer point supplies the corner: between 1 and 2.5, t = 1.9 is 0.6 from the right end
      // and 0.9 from the left, so m = b + 1. A tie goes to the left point.
      const int32_t m = a[b + 1] - t < t - a[b] ? b + 1 : b;
      NUV_InterpLine view;
      // Corner kinds survive on the first axis alone, since the others were reduced to linear
      // above; hence axis 0 in the view and no offset on m.
      NUV_TableLineView(table, &view, 0, j, k, table->scaleCaches);
      r = NUV_CornerKernel(method, op, &view, t, m, a[m]);
      // The kernel's value is relative to the ordinate of corner m; slope and curvature need no
      // such shift.
      if (op == nuv_tables::kValue) r += v[m];
    } else if (method == NUV_INTERP_LINEAR) {
      if (op == nuv_tables::kValue) {
        r = v[b + o] + (t - a[b]) * (v[b + o + 1] - v[b + o]) / (a[b + 1] - a[b]);
      } else if (op == nuv_tables::kSlope) {
        // Curvature has no branch here and keeps the 0 that r started with.
        r = (v[b + o + 1] - v[b + o]) / NUV_GuardedSpacing(a[b + 1] - a[b], a[b], a[b + 1]);
      }
    } else if (method == NUV_INTERP_CUBIC) {
      const NUV_InterpCoefficients* c = LineCoefficients(table, j, k);
      if (op == nuv_tables::kValue) {
        r = NUV_CubicValue(t, b, a, v, c, periodic, nullptr, 0);
      } else if (op == nuv_tables::kSlope) {
        r = NUV_CubicSlope(t, b, a, v, c, periodic, nullptr, 0);
      } else {
        r = NUV_CubicCurvature(t, b, a, v, c, periodic);
      }
    } else if (method == NUV_INTERP_CONSTANT && op == nuv_tables::kValue) {
      // Slope and curvature of a constant axis match no branch and stay 0.
      r = v[b + o];
    }
  }
  // The point mirror 2 v0 - f(2 a0 - t) keeps the slope of f and flips its curvature.
  if (as->flags & NUV_RANGE_MIRROR) {
    // v[0] must hold the quantity at the first point of the axis, whatever the interval. With v[0]
    // = 1 and an image value of 3 the result is 2 * 1 - 3 = -1.
    if (op == nuv_tables::kValue) r = 2.0 * v[0] - r;
    if (op == nuv_tables::kCurvature) r = -r;
  }
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records

int32_t NUV_CopyTables2D(NUV_Table2D* destination, const NUV_Table2D* source, int32_t count,
                         NUV_AllocFn allocate) {
  if (!destination || !source || count <= 0) return 0;
  int32_t failed = 0;
  for (int32_t k = 0; k < count; ++k) {
    NUV_Table2D& t = destination[k];
    // The record is copied member by member, so its pointers still refer to the source's data,
    // which has to outlive the copy. A cache array the destination already held is overwritten
    // here and must be released beforehand.
    t = source[k];
    // The scale caches are the one part each copy gets for itself.
    t.scaleCaches = NUV_NewScaleCaches(t.scaleCacheCount, allocate);
    if (t.scaleCacheCount > 0 && !t.scaleCaches) {
      // A count of 0 keeps NUV_TableLineView from handing out caches that do not exist. The loop
      // goes on, so the remaining tables are still copied.
      t.scaleCacheCount = 0;
      failed = 1;
    }
  }
  return failed;
}

void NUV_FreeTableStates(NUV_Table2D* tables, int32_t count, NUV_ReleaseFn release) {
  if (!tables) return;
  // The release function has to match the allocator given to NUV_CopyTables2D.
  if (!release) release = std::free;
  for (int32_t k = 0; k < count; ++k) {
    if (tables[k].scaleCaches) release(tables[k].scaleCaches);
    // Clearing the pointer makes a second call harmless, and NUV_TableLineView tests it before it
    // uses the count.
    tables[k].scaleCaches = nullptr;
  }
}

void NUV_ClearTableScales(NUV_Table2D* tables, int32_t count) {
  // The arrays stay allocated and owned by their tables; a null tables pointer ends the loop
  // before its first pass.
  for (int32_t k = 0; tables && k < count; ++k)
    NUV_ClearScaleCaches(tables[k].scaleCaches, tables[k].scaleCacheCount);
}

// ---------------------------------------------------------------------------------------------
// Axes

void NUV_TableAxisInit(const NUV_Table2D* table, NUV_TableAxisState* axis, int32_t axisIndex) {
  if (!axis) return;
  // -1 marks an axis that has not been located; LineInterp answers 0 for it.
  axis->interval = -1;
  axis->next = -1;
  const bool known = table && table->axes && axisIndex >= 0 && axisIndex <= 2;
  axis->method = known ? table->axes[axisIndex].method : 0;
  // The low three bits are replaced by the table's and the higher ones kept, so the caller must
  // have given flags a value before this call.
  axis->flags = (axis->flags & ~7) | (known ? table->axes[axisIndex].flags & 7 : 0);
}

// Brings t into the range where the flags allow it and returns the argument to look up. It also
// changes the meaning of the flags: before the call they say what is permitted, afterwards
// EXTRAPOLATE means that t lies outside the range and MIRROR that t was reflected. Locating,
// interpolation and the indicator rely on that, so this has to run first.
double NUV_TableAxisArgument(double t, const NUV_Table2D* table, NUV_TableAxisState* axis,
                             int32_t axisIndex) {
  if (!table || !axis) return t;
  const int32_t n = CountOf(table, axisIndex);
  const double* a = PointsOf(table, axisIndex);
  if (n <= 1 || !a || (t >= a[0] && t <= a[n - 1])) {
    axis->flags &= ~(NUV_RANGE_EXTRAPOLATE | NUV_RANGE_MIRROR);
    return t;
  }
  const double a0 = a[0], aL = a[n - 1], period = aL - a0;
  if (axis->flags & NUV_RANGE_PERIODIC) {
    // fmod keeps the sign of its first operand, so one correction by a period is enough. For a
    // range from -1 to 4, t = 9.5 gives 4 + 0.5 = 4.5 and then -0.5; t = -2.5 gives 4 - 1.5 = 2.5
    // at once; t = 9 stays on the last point, 4.
    t = aL + std::fmod(t - a0, period);
    if (t < a0) {
      t += period;
    } else if (t > aL) {
      t -= period;
    }
    axis->flags &= ~(NUV_RANGE_EXTRAPOLATE | NUV_RANGE_MIRROR);
    return t;
  }
  if (axis->flags & NUV_RANGE_MIRROR) {
    // Mirrored below the range; with the extrapolation flag an image inside the range stops
    // extrapolating. Above the range the mirror does not apply.
    if (t < a0) {
      // For a range from 0 to 4, t = -3 has the image 3 and is interpolated, while t = -6 has the
      // image 6 and keeps the extrapolation flag if it was set.
      if (t >= a0 - period) axis->flags &= ~NUV_RANGE_EXTRAPOLATE;
      t = 2.0 * a0 - t;
    } else {
      axis->flags &= ~NUV_RANGE_MIRROR;
    }
  }
  return t;
}

// A missing table, slot or axis, or a single point, gives interval 0 and leaves the slot
// unwritten.
int32_t NUV_TableFindInterval(double t, int32_t axisIndex, const NUV_Table2D* table, int32_t* slot,
                              int16_t lastPoint, int16_t free) {
  if (!table || !slot) return 0;
  const int32_t n = CountOf(table, axisIndex);
  const double* a = PointsOf(table, axisIndex);
  if (n <= 1 || !a) return 0;
  return NUV_SearchInterval(a, n, t, slot, lastPoint != 0, free != 0);
}

// Expects t and the flags as NUV_TableAxisArgument left them, and sets interval and next together.
// They are equal where there is nothing to interpolate: on a single point or on the last point of
// a constant axis.
void NUV_TableAxisLocate(double t, int32_t axisIndex, const NUV_Table2D* table, int32_t* slot,
                         NUV_TableAxisState* axis, int32_t free) {
  if (!table || !axis) return;
  const int32_t n = CountOf(table, axisIndex);
  const double* a = PointsOf(table, axisIndex);
  if (n == 1) {
    axis->interval = axis->next = 0;
    axis->flags &= ~NUV_RANGE_EXTRAPOLATE;
    return;
  }
  if (n <= 0 || !a) {
    axis->interval = axis->next = -1;
    return;
  }
  const bool constant = axis->method == NUV_INTERP_CONSTANT;
  if (axis->flags & NUV_RANGE_EXTRAPOLATE) {
    // The interval follows from the side alone, without a search, so the slot keeps the interval
    // of the last lookup inside the range.
    axis->interval = t > a[n - 1] ? (constant ? n - 1 : n - 2) : 0;
  } else {
    // Without a slot the search gets a local one that remembers no earlier interval.
    int32_t scratch = -1;
    axis->interval =
        NUV_TableFindInterval(t, axisIndex, table, slot ? slot : &scratch, constant, free != 0);
  }
  axis->next = axis->interval > n - 2 ? axis->interval : axis->interval + 1;
}

void NUV_TableAxisIndicator(double t, double* indicator, const NUV_Table2D* table,
                            const NUV_TableAxisState* axis, int32_t axisIndex) {
  if (!indicator || !table || !axis) return;
  const int32_t n = CountOf(table, axisIndex);
  const double* a = PointsOf(table, axisIndex);
  double r;
  if (n <= 0 || !a || axis->method == NUV_INTERP_CUBIC || NUV_IsCornerKind(axis->method) ||
      axis->interval == axis->next || axis->interval < 0) {
    r = 1.0;
  } else if (axis->flags & NUV_RANGE_EXTRAPOLATE) {
    const double aL = a[n - 1];
    // The sign above the range is opposite to that of the last interval. With three points the
    // last interval is 1 and negative inside, so t - aL is positive; with two points it is
    // positive inside and aL - t is negative.
    r = t > aL ? ((n & 1) ? -(aL - t) : aL - t) : t - a[0];
  } else {
    const int32_t i = axis->interval;
    r = (t - a[i]) * (a[i + 1] - t);
    if (i & 1) r = -r;
  }
  *indicator = (axis->flags & NUV_RANGE_MIRROR) ? -r : r;
}

// A missing axis reports DBL_MAX here and -DBL_MAX from NUV_TableAxisLast, so its range reads as
// empty, with the first point above the last.
double NUV_TableAxisFirst(const NUV_Table2D* table, int32_t axisIndex) {
  if (!table || axisIndex < 0 || axisIndex > 2 || CountOf(table, axisIndex) == 0 ||
      !PointsOf(table, axisIndex))
    return DBL_MAX;
  return PointsOf(table, axisIndex)[0];
}

double NUV_TableAxisLast(const NUV_Table2D* table, int32_t axisIndex) {
  if (!table || axisIndex < 0 || axisIndex > 2) return -DBL_MAX;
  const int32_t n = CountOf(table, axisIndex);
  if (n == 0 || !PointsOf(table, axisIndex)) return -DBL_MAX;
  return PointsOf(table, axisIndex)[n - 1];
}

int32_t NUV_TableAxisCount(const NUV_Table2D* table, int32_t axisIndex) {
  return table ? CountOf(table, axisIndex) : 0;
}

// An index outside the axis gives 0, which a real point can also be; NUV_TableAxisCount tells the
// two apart.
double NUV_TableAxisPoint(const NUV_Table2D* table, int32_t axisIndex, int32_t i) {
  if (!table || i < 0 || i >= CountOf(table, axisIndex) || !PointsOf(table, axisIndex)) return 0.0;
  return PointsOf(table, axisIndex)[i];
}

bool NUV_TableAxisIsCorner(const NUV_TableAxisState* axis) {
  return axis && NUV_IsCornerKind(axis->method);
}

// Compares the whole flag word, so periodic combined with another flag gives false.
bool NUV_TableAxisIsPeriodicOnly(const NUV_TableAxisState* axis) {
  return axis && axis->flags == NUV_RANGE_PERIODIC;
}

// Rows count from 1 and columns from 0: row 1, column 0 is rows[0][0]. No upper bound is known
// here, so the caller must keep both within the data.
double NUV_TableRowElement(int32_t row, int32_t column, const double* const* rows) {
  if (!rows || row < 1 || column < 0 || !rows[row - 1]) return 0.0;
  return rows[row - 1][column];
}

// ---------------------------------------------------------------------------------------------
// Lines

void NUV_TableLineView(const NUV_Table2D* table, NUV_InterpLine* view, int32_t axisIndex, int32_t j,
                       int32_t k, NUV_ScaleCache* caches) {
  if (!table || !view) return;
  const int32_t line = LineIndex(table, j, k);
  view->n = CountOf(table, axisIndex);
  view->x = table->xAxis;
  view->y = table->values ? table->values + static_cast<size_t>(table->nx) * line : nullptr;
  view->coefficients = LineCoefficients(table, j, k);
  // A line without a cache of its own gets null, which includes the lines of a table whose cache
  // allocation failed.
  view->scaleCache =
      caches && static_cast<uint32_t>(line) < table->scaleCacheCount ? &caches[line] : nullptr;
}

double NUV_TableLineValue(double t, const double* values, const NUV_Table2D* table,
                          const NUV_TableState*, const NUV_TableAxisState* axis, int32_t offset,
                          int32_t j, int32_t k, int32_t axisIndex) {
  return LineInterp(nuv_tables::kValue, t, values, table, axis, offset, j, k, axisIndex);
}

double NUV_TableLineSlope(double t, const double* values, const NUV_Table2D* table,
                          const NUV_TableState* state, const NUV_TableAxisState* axis,
                          int32_t offset, int32_t j, int32_t k, int32_t axisIndex) {
  // The state is tested for null but not read otherwise; NUV_TableLineValue ignores it altogether.
  if (!state) return 0.0;
  return LineInterp(nuv_tables::kSlope, t, values, table, axis, offset, j, k, axisIndex);
}

double NUV_TableLineCurvature(double t, const double* values, const NUV_Table2D* table,
                              const NUV_TableState* state, const NUV_TableAxisState* axis,
                              int32_t offset, int32_t j, int32_t k, int32_t axisIndex) {
  if (!state) return 0.0;
  return LineInterp(nuv_tables::kCurvature, t, values, table, axis, offset, j, k, axisIndex);
}

// ---------------------------------------------------------------------------------------------
// Tensor-product evaluation

namespace nuv_tables {

// An axis with one point may lack its point array. The checks build on each other: a lookup over
// three axes needs the first two to be complete as well.
bool Usable(const NUV_Table2D* table, int axes) {
  if (!table || !table->axes || !table->values || table->nx == 0 ||
      (table->nx > 1 && !table->xAxis))
    return false;
  if (axes >= 2 && (table->ny == 0 || (table->ny > 1 && !table->yAxis))) return false;
  if (axes >= 3 && (table->nz <= 0 || (table->nz > 1 && !table->zAxis))) return false;
  return true;
}

// GCC 12 at -O3 threads the axis-range check of NUV_TableAxisInit into a path on which it
// takes e.axes[a] for out of bounds, reporting the subscripts 0 to 2 of the three axes (a
// false -Warray-bounds that goes with -fno-thread-jumps); every call passes 0, 1 or 2.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
void Prepare(Eval& e, int a, double t, NUV_TableState* state, double* indicators,
             const NUV_MessageData* md, bool forceFree) {
  Axis& axis = e.axes[a];
  // NUV_TableAxisInit keeps the higher flag bits, so they must start from a known value.
  axis.s.flags = 0;
  NUV_TableAxisInit(e.table, &axis.s, a);
  // Has to precede the locating step, which reads the flags this call adjusts.
  axis.t = NUV_TableAxisArgument(t, e.table, &axis.s, a);
  // A constant axis holds its interval during continuous integration with an indicator.
  const bool held = axis.s.method == NUV_INTERP_CONSTANT && indicators && !(md && md->event);
  // The slot lives in the caller's state, so the interval carries over from one evaluation to the
  // next; that is what a held axis falls back on.
  NUV_TableAxisLocate(axis.t, a, e.table, &state->axes[a].interval, &axis.s, forceFree || !held);
  if (indicators) NUV_TableAxisIndicator(axis.t, &indicators[a], e.table, &axis.s, a);
}
#pragma GCC diagnostic pop

// The pointer is to the start of a full line, so the axis interval indexes it directly and the
// offset is 0.
double LineOp(const Eval& e, int op, int32_t j, int32_t k) {
  const double* line =
      e.table->values + static_cast<size_t>(e.table->nx) * LineIndex(e.table, j, k);
  return LineInterp(op, e.axes[0].t, line, e.table, &e.axes[0].s, 0, j, k, 0);
}

namespace {

// The first-axis quantity of layer k interpolated along the second axis. A mirrored second axis
// takes line 0's quantity as the base of its point mirror.
double AlongSecond(const Eval& e, int op, int32_t k) {
  const Axis& y = e.axes[1];
  const int32_t c = y.s.interval, c2 = y.s.next;
  double v[3];
  v[0] = (y.s.flags & NUV_RANGE_MIRROR) ? LineOp(e, op, 0, k) : 0.0;
  v[1] = LineOp(e, op, c, k);
  v[2] = c2 == c ? v[1] : LineOp(e, op, c2, k);
  // The offset 1 - c maps interval c to v[1] and its neighbour to v[2]: for c = 3 it is -2, and
  // v[3 - 2] is v[1]. kValue is right for slopes and curvatures too, since op was already applied
  // to the lines.
  return LineInterp(kValue, y.t, v, e.table, &y.s, 1 - c, 0, k, 1);
}

// Difference quotient of the first-axis quantity across the second-axis interval.
double QuotientSecond(const Eval& e, int op, int32_t k) {
  const Axis& y = e.axes[1];
  const int32_t c = y.s.interval, c2 = y.s.next;
  if (y.s.method == NUV_INTERP_CONSTANT || c == c2) return 0.0;
  // Also holds outside the range, where c is the boundary interval whose line is continued, and
  // for a mirrored axis, since the point mirror keeps slopes.
  return (LineOp(e, op, c2, k) - LineOp(e, op, c, k)) / (e.table->yAxis[c2] - e.table->yAxis[c]);
}

}  // namespace

double Layer(const Eval& e, LayerQuantity q, int32_t k) {
  return q.quotient ? QuotientSecond(e, q.op, k) : AlongSecond(e, q.op, k);
}

// Repeats the scheme of the second axis one level up: w holds layer 0 for a mirror, then the
// layers on both sides of z. With both axes mirrored this costs up to nine line evaluations
// instead of the usual four.
double AlongThird(const Eval& e, LayerQuantity q) {
  const Axis& z = e.axes[2];
  const int32_t g = z.s.interval, g2 = z.s.next;
  double w[3];
  w[0] = (z.s.flags & NUV_RANGE_MIRROR) ? Layer(e, q, 0) : 0.0;
  w[1] = Layer(e, q, g);
  w[2] = g2 == g ? w[1] : Layer(e, q, g2);
  return LineInterp(kValue, z.t, w, e.table, &z.s, 1 - g, 0, 0, 2);
}

// With a quotient in q as well, this is the mixed partial in y and z.
double QuotientThird(const Eval& e, LayerQuantity q) {
  const Axis& z = e.axes[2];
  const int32_t g = z.s.interval, g2 = z.s.next;
  if (z.s.method == NUV_INTERP_CONSTANT || g == g2) return 0.0;
  return (Layer(e, q, g2) - Layer(e, q, g)) / (e.table->zAxis[g2] - e.table->zAxis[g]);
}

}  // namespace nuv_tables

using namespace nuv_tables;

double NUV_Table1DValue(double x, const NUV_Table2D* table, NUV_TableState* state,
                        double* indicators, const NUV_MessageData* md) {
  if (!state || !Usable(table, 1)) return 0.0;
  // A single point is answered without preparing the axis, so neither the state nor the indicator
  // is written.
  if (table->nx == 1) return table->values[0];
  Eval e{table, state, {}};
  Prepare(e, 0, x, state, indicators, md, false);
  return LineOp(e, kValue, 0, 0);
}

double NUV_Table2DValue(double x, double y, const NUV_Table2D* table, NUV_TableState* state,
                        double* indicators, const NUV_MessageData* md) {
  if (!table || !state || table->ny == 0) return 0.0;
  // A table with one line is looked up along x alone, so y is ignored and the second indicator
  // stays unwritten.
  if (table->ny == 1) return NUV_Table1DValue(x, table, state, indicators, md);
  if (!Usable(table, 2)) return 0.0;
  Eval e{table, state, {}};
  Prepare(e, 0, x, state, indicators, md, false);
  Prepare(e, 1, y, state, indicators, md, false);
  return Layer(e, {false, kValue}, 0);
}

double NUV_Table2DLookup(const NUV_Table2D* table, NUV_TableState* state, const NUV_MessageData* md,
                         double* indicators, double x, double y) {
  return NUV_Table2DValue(x, y, table, state, indicators, md);
}

double NUV_Table3DValue(const NUV_Table2D* table, NUV_TableState* state, const NUV_MessageData* md,
                        double* indicators, double x, double y, double z) {
  if (!table || !state || table->nz <= 0) return 0.0;
  // Likewise one layer drops z and leaves the third axis's state and indicator alone.
  if (table->nz == 1) return NUV_Table2DValue(x, y, table, state, indicators, md);
  if (!Usable(table, 3)) return 0.0;
  Eval e{table, state, {}};
  Prepare(e, 0, x, state, indicators, md, false);
  Prepare(e, 1, y, state, indicators, md, false);
  Prepare(e, 2, z, state, indicators, md, false);
  return AlongThird(e, {false, kValue});
}
