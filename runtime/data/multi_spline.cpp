// Multiple splines (a family of curves z_k(x) attached to values y_k, interpolated
// linearly in y) and multiple 3-D splines (multiple splines attached to values z_s,
// interpolated linearly in z).
#include <cstdlib>
#include <utility>
#include <vector>

#include "discon.h"
#include "korexit.h"
#include "korsystem.h"
#include "numerics.h"
#include "periodic.h"
#include "spline_internal.h"
#include "splines.h"

namespace {

// An index handed out by msplinit_ or m3dsplinit_ is the position of the record in one of these
// two registries; the two numberings are independent.
MultiSplineRegistry multi{};
MultiSpline3dRegistry multi3d{};

// Passed to AppendSplineRecord as the cleanup function of the registry. Members are indices of
// splines created elsewhere, so only the index array is released, not the curves. Clearing the
// pointer and count makes a second run do nothing and makes later lookups refuse old indices.
void FreeMultiSplines(int, int) {
  for (int i = 0; i < multi.count; ++i) {
    std::free(multi.records[i].members);
    std::free(multi.records[i].y);
  }
  std::free(multi.records);
  multi.records = nullptr;
  multi.count = 0;
}

// Same scheme for the 3-D registry; the slices are indices into multi, whose records
// FreeMultiSplines releases.
void FreeMultiSplines3d(int, int) {
  for (int i = 0; i < multi3d.count; ++i) {
    std::free(multi3d.records[i].slices);
    std::free(multi3d.records[i].z);
  }
  std::free(multi3d.records);
  multi3d.records = nullptr;
  multi3d.count = 0;
}

// A record that a refused creation left in the registry holds no members and is refused
// like an index that was never handed out.
MultiSpline& CheckMulti(const char* function, int index) {
  // The range is tested first, so the record is read only when it exists. The evaluators rely on
  // KorExit to end the program here, since they use the returned record without another test.
  if (index < 0 || index >= multi.count || !multi.records[index].members) {
    KorFprintf(stderr, "\n\nCall to %s with invalid index %d\n", function, index);
    KorFprintf(stderr, "No multiple spline with this index has been created.\n");
    KorFprintf(stderr, "Terminating program.\n\n");
    KorExit(1);
  }
  return multi.records[index];
}

// line is the second message, supplied by the evaluator so that it can word it for its own kind of
// spline.
MultiSpline3d& CheckMulti3d(const char* function, const char* line, int index) {
  if (index < 0 || index >= multi3d.count || !multi3d.records[index].slices) {
    KorFprintf(stderr, "\n\nCall to %s with invalid index %d\n", function, index);
    KorFprintf(stderr, "%s", line);
    KorFprintf(stderr, "Terminating program.\n\n");
    KorExit(1);
  }
  return multi3d.records[index];
}

bool ValidIndicator(int v) { return v >= 1 && v <= 3; }

// left, right, top and bottom in this order.
bool CheckIndicators(int left, int right, int top, int bottom) {
  const char* heads[] = {"\n\nFor multiple splines the left-hand data out of range",
                         "\n\nFor multiple splines the right-hand data out of range",
                         "\n\nFor multiple splines the top data out of range",
                         "\n\nFor multiple splines the bottom data out of range"};
  int values[] = {left, right, top, bottom};
  for (int k = 0; k < 4; ++k)
    if (!ValidIndicator(values[k])) {
      KorFprintf(stderr, "%s", heads[k]);
      KorFprintf(stderr, " indicator must be 1, 2 or 3.\n\n");
      return false;
    }
  return true;
}

bool CheckType(int type) {
  if (type == 0 || type == 1) return true;
  KorFprintf(stderr, "\n\nFor multiple splines, the spline type");
  KorFprintf(stderr, " indicator must be 0 or 1.\n\n");
  return false;
}

// Prints and returns; the creating function then frees its arrays and returns -1.
void ReportStructureFailure() {
  KorFprintf(stderr, "\nError in multiple spline structure initialisation.\n");
  KorFprintf(stderr, "Terminating program\n\n");
}

// The interval of the outer coordinate u in the member ordinates ys: from scratch on the
// first call, else from the memory of the evaluation kind.
int LocateOuter(double u, const double* ys, int n, int memory) {
  if (IsFirstCall()) return getint(&u, ys, &n);
  int k = memory;
  getint_from(&u, ys, &n, &k);
  return k;
}

// Discontinuity handling of the outer coordinate: outside mode 0 the kept interval is
// used (a periodic coordinate moved by one period when it wrapped) and a change reported.
void KeepOuter(int* k, double* u, int* memory, int n, int periodic, double period) {
  // -2 marks a memory with no interval yet. It differs from -1, which is a real result meaning
  // below the first ordinate. A fresh memory therefore takes the located interval in any mode.
  if (GetDisconMode() != 0 && *memory != -2) {
    if (*k != *memory) {
      ReportChange(1);
      // The shift needs both the old and the new interval, so it comes before k is overwritten. It
      // brings u back beside the kept interval, where the blend would otherwise extrapolate across
      // a whole period.
      if (periodic) *u += PeriodWrap(*memory, *k, n) * period;
    }
    *k = *memory;
  } else {
    *memory = *k;
  }
}

// Weights each value by the distance to the opposite end. With 10 at 2 and 20 at 4, u = 2.5 gives
// (10*1.5 + 20*0.5)/2 = 12.5. Outside the interval the same formula extends the line: u = 5 gives
// 25. ua and ub must differ.
double Blend(double u, double ua, double ub, double va, double vb) {
  return (va * (ub - u) + vb * (u - ua)) / (ub - ua);
}

// Linear blend in the outer coordinate of the member quantities member(j).
template <class Member>
double BlendMembers(const double* ys, int n, int k, double u, int top, int bottom, Member member) {
  auto pair = [&](int a) { return Blend(u, ys[a], ys[a + 1], member(a), member(a + 1)); };
  if (k <= -1) return bottom == 1 ? pair(0) : member(0);
  if (k >= n - 1) return top == 1 ? pair(n - 2) : member(n - 1);
  return pair(k);
}

// Derivative along the outer coordinate of the same blend.
template <class Member>
double SlopeMembers(const double* ys, int n, int k, int top, int bottom, Member member) {
  auto secant = [&](int a) { return (member(a + 1) - member(a)) / (ys[a + 1] - ys[a]); };
  if (k <= -1) return bottom == 1 ? secant(0) : 0.0;
  if (k >= n - 1) return top == 1 ? secant(n - 2) : 0.0;
  return secant(k);
}

// The interval to use and the coordinate to blend with, after any periodic reduction and any shift
// to the kept interval.
struct Outer {
  int k;
  double u;
};

// Common first step of the evaluators: reduce a periodic coordinate, locate its interval, then
// apply the discontinuity rule. The caller passes the memory of its own kind of evaluation. Unless
// disc is 1 that memory is only a starting point for the search and is not changed.
Outer PrepareMulti(MultiSpline& r, double y, int disc, int* memory) {
  double u = r.top == 3 ? PeriodicReduce(&y, r.y, &r.n) : y;
  int k = LocateOuter(u, r.y, r.n, *memory);
  if (disc == 1) KeepOuter(&k, &u, memory, r.n, r.top == 3, r.period);
  return {k, u};
}

// Counterpart of PrepareMulti for z, working on the ordinates and period of the 3-D record.
Outer Prepare3d(MultiSpline3d& r, double z, int disc, int* memory) {
  double u = r.top == 3 ? PeriodicReduce(&z, r.z, &r.n) : z;
  int k = LocateOuter(u, r.z, r.n, *memory);
  if (disc == 1) KeepOuter(&k, &u, memory, r.n, r.top == 3, r.period);
  return {k, u};
}

}  // namespace

MultiSplineRegistry* GetMultiSplineRegistry() { return &multi; }
MultiSpline3dRegistry* GetMultiSpline3dRegistry() { return &multi3d; }

// Creates a family from curves stored one after another: x and z hold the points of all curves,
// counts the number in each, y one ordinate per curve. The data are checked before a record is
// appended, apart from duplicate y-values, which show up only after sorting. Returns the index of
// the family or -1.
int msplinit_(const int* n, const int* counts, const double* x, const double* y, const double* z,
              const int* top, const int* bottom, const int* leftEnd, const double* leftSlope,
              const int* rightEnd, const double* rightSlope, const int* left, const int* right,
              const int* type) {
  int count = *n;
  if (count < 2) {
    KorFprintf(stderr, "\n\nFor multiple splines there must be");
    KorFprintf(stderr, " at least 2 splines!\n\n");
    return -1;
  }
  for (int k = 0; k < count; ++k)
    if (counts[k] < 2) {
      KorFprintf(stderr, "\n\nFor multiple splines, each spline must");
      KorFprintf(stderr, " have at least 2 data points.\n");
      KorFprintf(stderr, "This is not the case for the spline # %d\n\n", k + 1);
      return -1;
    }
  // start[k] is the offset of curve k in x and z, with one extra entry for the end. Counts 3, 2, 4
  // give 0, 3, 5, 9, so curve 1 occupies items 3 and 4.
  std::vector<size_t> start(static_cast<size_t>(count) + 1, 0);
  for (int k = 0; k < count; ++k) start[k + 1] = start[k] + static_cast<size_t>(counts[k]);
  for (int k = 0; k < count; ++k) {
    // findbadnum gives the 1-based position of the first bad value, or 0 when there is none. It
    // runs before the order and equality tests because comparisons with NaN are false and would
    // mislead them.
    if (int bad = findbadnum(counts[k], x + start[k])) {
      KorFprintf(stderr, "\n\nError in multiple splines: the %dth x-value", bad);
      KorFprintf(stderr, " of the spline # %d is NaN of Inf.", k + 1);
      return -1;
    }
    if (int bad = findbadnum(counts[k], z + start[k])) {
      KorFprintf(stderr, "\n\nError in multiple splines: the %dth z-value", bad);
      KorFprintf(stderr, " of the spline # %d is NaN of Inf.", k + 1);
      return -1;
    }
  }
  if (int bad = findbadnum(count, y)) {
    KorFprintf(stderr, "\n\nError in multiple splines: the %dth y-value is NaN of Inf.", bad);
    return -1;
  }
  for (int k = 0; k < count; ++k) {
    const double* xk = x + start[k];
    int increasing = 0, at = 0;
    // at is the 0-based item where the order breaks, hence at + 1 and at + 2 in the message. The
    // direction found is not used here.
    if (!CheckMonotonic(xk, counts[k], &increasing, &at)) {
      KorFprintf(stderr, "\n\nError in multiple splines: the x-values");
      KorFprintf(stderr, " of the spline # %d are not", k + 1);
      KorFprintf(stderr,
                 " strictly monotonic (see items %d and %d which values are %g and %g).\n\n",
                 at + 1, at + 2, xk[at], xk[at + 1]);
      return -1;
    }
  }
  if (!CheckType(*type) || !CheckIndicators(*left, *right, *top, *bottom)) return -1;
  // A curve periodic in x must close exactly: its first and last z-values are compared without
  // tolerance.
  if (*left == 3)
    for (int k = 0; k < count; ++k)
      if (z[start[k]] != z[start[k + 1] - 1]) {
        KorFprintf(stderr, "\n\nError in multiple splines: ");
        KorFprintf(stderr, "for cyclic linear splines the first and ");
        KorFprintf(stderr, "last z-values must be the same.\n");
        KorFprintf(stderr, "This is not the case in the spline %d.\n\n", k + 1);
        return -1;
      }
  // A periodic y closes the family itself, so the first and last curves as given must agree point
  // by point in z. Their counts are compared first, so the loop can index both curves alike.
  if (*top == 3 || *bottom == 3) {
    int last = count - 1;
    if (counts[last] != counts[0]) {
      KorFprintf(stderr, "\n\nError in multiple splines: ");
      KorFprintf(stderr, "for cyclic linear splines the first and ");
      KorFprintf(stderr, "last splines must have the same number of points.\n\n");
      return -1;
    }
    for (int i = 0; i < counts[0]; ++i)
      if (z[start[0] + i] != z[start[last] + i]) {
        KorFprintf(stderr, "\n\nError in multiple splines: ");
        KorFprintf(stderr, "for cyclic linear splines the first and ");
        KorFprintf(stderr, "last z-values must be the same.\n\n");
        return -1;
      }
  }

  const char* where = "CreateMultiSplineSpace";
  // The record exists from here on. A later refusal frees the two local arrays and leaves the
  // record without members, so CheckMulti rejects it and the positions of other records do not
  // move.
  int index = AppendSplineRecord(&multi, FreeMultiSplines, where);
  auto* members =
      static_cast<int32_t*>(KorMalloc(sizeof(int32_t) * static_cast<size_t>(count), where));
  auto* ys = static_cast<double*>(KorMalloc(sizeof(double) * static_cast<size_t>(count), where));
  for (int k = 0; k < count; ++k) {
    ys[k] = y[k];
    // The end conditions and slopes go to splinit_ alone; the linear kind has no use for them. The
    // returned index belongs to the library that made it, so the evaluators must choose their
    // functions by the recorded type.
    members[k] = *type == 1 ? splinit_(&counts[k], x + start[k], z + start[k], leftEnd, leftSlope,
                                       rightEnd, rightSlope, left, right)
                            : lsplinit_(&counts[k], x + start[k], z + start[k], left, right);
    if (members[k] < 0) {
      ReportStructureFailure();
      std::free(members);
      std::free(ys);
      return -1;
    }
  }
  // The y-values may come in any order. Members move along with their ordinates: y = 3, 1, 2 with
  // members 7, 8, 9 becomes 1, 2, 3 with 8, 9, 7.
  for (int i = 0; i + 1 < count; ++i)
    for (int j = i + 1; j < count; ++j)
      if (ys[i] > ys[j]) {
        std::swap(ys[i], ys[j]);
        std::swap(members[i], members[j]);
      }
  // After sorting, what fails here is a duplicate ordinate, which would make the divisor in Blend
  // zero.
  for (int i = 0; i + 1 < count; ++i)
    if (!(ys[i] < ys[i + 1])) {
      KorFprintf(stderr, "\n\nError in multiple splines: the y-values are not");
      KorFprintf(stderr, " strictly monotonic (see items which values are %g).\n\n", ys[i]);
      std::free(members);
      std::free(ys);
      return -1;
    }
  MultiSpline& r = multi.records[index];
  // Setting members is what makes the record usable, so it waits until every check has passed.
  r.members = members;
  r.y = ys;
  r.n = count;
  r.top = *top;
  r.bottom = *bottom;
  r.type = *type;
  // Value, x-derivative and y-derivative keep separate intervals, so one kind of evaluation
  // neither consumes nor hides a change that another has yet to report.
  r.valueMemory = r.yDerivMemory = r.xDerivMemory = -2;
  // Distance between the outermost ordinates, by which KeepOuter shifts a wrapped coordinate.
  r.period = ys[count - 1] - ys[0];
  return index;
}

// Evaluates the two curves around y at x and blends them in y; one curve is enough where an end is
// held. A member of type 1 takes no discontinuity flag, while a linear one receives disc and can
// treat its own x-intervals.
double getmspl_(const int* index, const double* x, const double* y, const int* disc) {
  MultiSpline& r = CheckMulti("getmspl_", *index);
  Outer o = PrepareMulti(r, *y, *disc, &r.valueMemory);
  auto member = [&](int j) {
    return r.type == 1 ? getspl(&r.members[j], x) : getlspl(&r.members[j], x, disc);
  };
  return BlendMembers(r.y, r.n, o.k, o.u, r.top, r.bottom, member);
}

// The blend weights do not depend on x, so the x-derivative of the family is the same blend
// applied to the members' x-derivatives.
double getmspdx_(const int* index, const double* x, const double* y, const int* disc) {
  MultiSpline& r = CheckMulti("getmspdx_", *index);
  Outer o = PrepareMulti(r, *y, *disc, &r.xDerivMemory);
  auto member = [&](int j) {
    return r.type == 1 ? getspd(&r.members[j], x) : getlspd(&r.members[j], x, disc);
  };
  return BlendMembers(r.y, r.n, o.k, o.u, r.top, r.bottom, member);
}

// Uses curve values, not curve derivatives: the y-derivative is their secant over the interval. It
// is constant between two ordinates and jumps at them, hence a memory of its own.
double getmspdy_(const int* index, const double* x, const double* y, const int* disc) {
  MultiSpline& r = CheckMulti("getmspdy_", *index);
  Outer o = PrepareMulti(r, *y, *disc, &r.yDerivMemory);
  auto member = [&](int j) {
    return r.type == 1 ? getspl(&r.members[j], x) : getlspl(&r.members[j], x, disc);
  };
  return SlopeMembers(r.y, r.n, o.k, r.top, r.bottom, member);
}

// Creates one multiple spline per z-value and keeps their indices as slices. curves gives the
// number of curves in each slice; counts and y have one entry per curve over all slices, x and w
// one per point. w holds the function values, which msplinit_ receives as its z.
int m3dsplinit_(const int* n, const int* /*total*/, const int* counts, const int* curves,
                const double* x, const double* y, const double* z, const double* w, const int* top,
                const int* bottom, const int* leftEnd, const double* leftSlope, const int* rightEnd,
                const double* rightSlope, const int* left, const int* right, const int* type) {
  int count = *n;
  if (count < 2) {
    KorFprintf(stderr, "\n\nFor multiple splines there must be");
    KorFprintf(stderr, " at least 2 splines in the z-direction!\n\n");
    return -1;
  }
  for (int s = 0; s < count; ++s)
    if (curves[s] < 2) {
      KorFprintf(stderr, "\n\nFor multiple splines, each z-direction must");
      KorFprintf(stderr, " have at least 2 data points.\n");
      KorFprintf(stderr, "This is not the case for the spline # %d\n\n", s + 1);
      return -1;
    }
  // Tested once before the record is appended, although msplinit_ repeats the tests for each
  // slice.
  if (!CheckType(*type) || !CheckIndicators(*left, *right, *top, *bottom)) return -1;

  int index = AppendSplineRecord(&multi3d, FreeMultiSplines3d, "CreateMultiSplineSpace");
  const char* where = "CreateMultiSpline3dSpace";
  auto* slices =
      static_cast<int32_t*>(KorMalloc(sizeof(int32_t) * static_cast<size_t>(count), where));
  auto* zs = static_cast<double*>(KorMalloc(sizeof(double) * static_cast<size_t>(count), where));
  size_t curve = 0;
  size_t point = 0;
  for (int s = 0; s < count; ++s) {
    zs[s] = z[s];
    // top and bottom serve twice: inside a slice for y, and in the record below for z. Both outer
    // directions therefore share the same out-of-range behaviour.
    slices[s] = msplinit_(&curves[s], counts + curve, x + point, y + curve, w + point, top, bottom,
                          leftEnd, leftSlope, rightEnd, rightSlope, left, right, type);
    if (slices[s] < 0) {
      ReportStructureFailure();
      std::free(slices);
      std::free(zs);
      return -1;
    }
    // point must advance while curve still marks the start of this slice, because the sum reads
    // counts from there. With curves 2, 3 and counts 4, 5, 3, 3, 2, the second slice starts at
    // curve 2 and point 9.
    for (int c = 0; c < curves[s]; ++c) point += static_cast<size_t>(counts[curve + c]);
    curve += static_cast<size_t>(curves[s]);
  }
  int increasing = 0, at = 0;
  // Tested in the order given, before sorting, so unlike the y-values of a slice the z-values may
  // not be shuffled.
  if (!CheckMonotonic(zs, count, &increasing, &at)) {
    KorFprintf(stderr, "\n\nError in multiple splines: the z-values are not");
    KorFprintf(stderr, " strictly monotonic (see items %d and %d which values are %g and %g).\n\n",
               at + 1, at + 2, zs[at], zs[at + 1]);
    std::free(slices);
    std::free(zs);
    return -1;
  }
  // Puts the ordinates in rising order for the interval search, with slices following their
  // z-values.
  for (int i = 0; i + 1 < count; ++i)
    for (int j = i + 1; j < count; ++j)
      if (zs[i] > zs[j]) {
        std::swap(zs[i], zs[j]);
        std::swap(slices[i], slices[j]);
      }
  MultiSpline3d& r = multi3d.records[index];
  r.slices = slices;
  r.z = zs;
  r.n = count;
  r.top = *top;
  r.bottom = *bottom;
  // As in msplinit_, -2 means no interval yet; here a fourth memory serves the z-derivative.
  r.valueMemory = r.zDerivMemory = r.yDerivMemory = r.xDerivMemory = -2;
  r.period = zs[count - 1] - zs[0];
  return index;
}

namespace {
const char* kNoMulti3d = "No multiple 3d spline with this index has been created.\n";
}

// Nested interpolation: getmspl_ blends in y within each slice needed, and the results are blended
// in z. Inside the range this evaluates two slices of two curves each. With disc 1, the z-interval
// is kept in this record and the y-intervals in the records of the slices.
double getm3dspl_(const int* index, const double* x, const double* y, const double* z,
                  const int* disc) {
  MultiSpline3d& r = CheckMulti3d("getm3dspl_", kNoMulti3d, *index);
  Outer o = Prepare3d(r, *z, *disc, &r.valueMemory);
  auto slice = [&](int j) { return getmspl_(&r.slices[j], x, y, disc); };
  return BlendMembers(r.z, r.n, o.k, o.u, r.top, r.bottom, slice);
}

// The z-weights do not depend on x, so the x-derivatives of the slices are blended like values.
double getm3dspdx_(const int* index, const double* x, const double* y, const double* z,
                   const int* disc) {
  MultiSpline3d& r = CheckMulti3d("getm3dspdx_", kNoMulti3d, *index);
  Outer o = Prepare3d(r, *z, *disc, &r.xDerivMemory);
  auto slice = [&](int j) { return getmspdx_(&r.slices[j], x, y, disc); };
  return BlendMembers(r.z, r.n, o.k, o.u, r.top, r.bottom, slice);
}

// Each slice supplies its secant in y and the secants are blended in z, so the result varies
// linearly with z inside an interval but jumps at the y-ordinates of the slices.
double getm3dspdy_(const int* index, const double* x, const double* y, const double* z,
                   const int* disc) {
  MultiSpline3d& r = CheckMulti3d("getm3dspdy_", kNoMulti3d, *index);
  Outer o = Prepare3d(r, *z, *disc, &r.yDerivMemory);
  auto slice = [&](int j) { return getmspdy_(&r.slices[j], x, y, disc); };
  return BlendMembers(r.z, r.n, o.k, o.u, r.top, r.bottom, slice);
}

// Secant in z between slice values. The slices are evaluated by getmspl_, so their y-intervals are
// shared with getm3dspl_, while the z-interval has its own memory here.
double getmspdz_(const int* index, const double* x, const double* y, const double* z,
                 const int* disc) {
  MultiSpline3d& r =
      CheckMulti3d("getmspdz_", "No multiple spline with this index has been created.\n", *index);
  Outer o = Prepare3d(r, *z, *disc, &r.zDerivMemory);
  auto slice = [&](int j) { return getmspl_(&r.slices[j], x, y, disc); };
  return SlopeMembers(r.z, r.n, o.k, r.top, r.bottom, slice);
}
