// Creation, axis reordering and release of n-dimensional stairs and linear splines, and
// the creation steps that the cubic kind shares.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "koratexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "ndspline_internal.h"
#include "numerics.h"
#include "periodic.h"

namespace {

// Handles are indices into records. Growing the block may move it, so an NdSpline pointer must not
// be kept across a later creation, while the handle stays good.
NdSplineRegistry registry{};

// ReleaseNdSpline nulls both pointers but leaves the record in place, and this state marks the
// slot as reusable.
bool IsFree(const NdSpline& r) { return !r.axes && !r.table; }

// Resetting records to null matters beyond the free: the next creation then sees a fresh registry
// and installs this handler again.
void FreeNdSplines(int, int) {
  for (int i = 0; i < registry.count; ++i) ReleaseNdSpline(&registry.records[i]);
  std::free(registry.records);
  registry.records = nullptr;
  registry.count = 0;
}

template <class T>
T* NewArray(long long count, const char* where) {
  // A count of zero still requests one element, so an axis without points does not ask for an
  // empty block.
  return static_cast<T*>(KorCalloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(T), where));
}

// The product is formed in 64 bits so that PlanNdAxes can compare it with INT_MAX before positions
// and strides are kept as int.
long long TableSize(const int* sizes, int d) {
  long long product = 1;
  for (int k = 0; k < d; ++k) product *= sizes[k];
  return product;
}

// Covers the removed axes too, so it must run again whenever sizes change. Sizes {3, 4, 2} give
// strides 1, 3, 12.
void ComputeStrides(NdSpline* r) {
  int stride = 1;
  for (int k = 0; k < r->givenDimension; ++k) {
    r->strides[k] = stride;
    stride *= r->sizes[k];
  }
}

// Takes the first free slot (or one more) and allocates the arrays of a record of D axes.
NdSpline* CreateNdSplineSpace(int D, const int* sizes) {
  int slot = -1;
  for (int i = 0; i < registry.count; ++i)
    if (IsFree(registry.records[i])) {
      slot = i;
      break;
    }
  if (slot < 0) {
    // Read before the reallocation, since afterwards the pointer no longer tells whether the end
    // handler still has to be installed.
    bool fresh = registry.records == nullptr;
    registry.records = static_cast<NdSpline*>(
        KorRealloc(registry.records, sizeof(NdSpline) * static_cast<size_t>(registry.count + 1),
                   "CreateLinearSplineSpace"));
    slot = registry.count++;
    if (fresh) KorInstallAtEnd(FreeNdSplines, 0);
  }
  NdSpline* r = &registry.records[slot];
  // Reallocated memory holds arbitrary bytes. The optional arrays must start as null, because the
  // release functions free whatever is there and PermuteValues skips what is null.
  std::memset(static_cast<void*>(r), 0, sizeof(NdSpline));
  r->index = slot;
  r->method = 1;
  r->axes = NewArray<double*>(D, "CreateLinearSplineSpace");
  for (int k = 0; k < D; ++k) r->axes[k] = NewArray<double>(sizes[k], "CreateLinearSplineSpace");
  const char* where = "CreateSplineSpace";
  r->table = NewArray<double>(TableSize(sizes, D), where);
  r->sizes = NewArray<int32_t>(D, where);
  r->boundaryCodes = NewArray<int32_t>(2 * D, where);
  r->axisOrder = NewArray<int32_t>(D, where);
  r->inverseOrder = NewArray<int32_t>(D, where);
  r->strides = NewArray<int32_t>(D, where);
  r->coefficientStrides = NewArray<int32_t>(D, where);
  r->hints = NewArray<int32_t>(2 * D, where);
  r->timeAxis = NewArray<int32_t>(D, where);
  r->extrapolationStates = NewArray<int32_t>(D, where);
  r->intervals = NewArray<int32_t>(D, where);
  r->coordinates = NewArray<double>(D, where);
  // Sized for the caller's D axes, although cornerCount may shrink later when one-point axes are
  // removed.
  r->corners = NewArray<double>(1LL << D, where);
  return r;
}

// Points that do not change the function of a one-dimensional spline are dropped: for a
// linear spline the interior points between intervals of equal slope, for stairs the
// points whose value repeats the one before (the last point of a periodic axis stays).
void CompactNdSpline1D(NdSpline* r) {
  int n = r->sizes[0];
  if (n <= 2) return;
  const double* x = r->axes[0];
  double* y = r->table;
  std::vector<char> keep(static_cast<size_t>(n), 1);
  if (r->kind == kNdLinear) {
    for (int i = 1; i + 1 < n; ++i) {
      // Both slopes use the original neighbours, even dropped ones, and are compared exactly. With
      // x = 0, 1, 2, 3 and y = 0, 1, 2, 5 the slopes are 1, 1, 3, so only the point at x = 1 goes.
      double before = (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
      double after = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
      if (before == after) keep[i] = 0;
    }
  } else {
    // Code 3 means periodic here because csplinitnd has already raised the stairs codes by one.
    // The last point of such an axis marks the end of the period and must survive.
    bool periodic = r->boundaryCodes[0] == 3;
    for (int i = 1; i < n; ++i)
      if (y[i] == y[i - 1] && !(periodic && i == n - 1)) keep[i] = 0;
  }
  int kept = 0;
  // Compacts in place: kept never exceeds i, so a point is read before its place can be
  // overwritten.
  for (int i = 0; i < n; ++i)
    if (keep[i]) {
      r->axes[0][kept] = x[i];
      y[kept] = y[i];
      ++kept;
    }
  if (kept == n) return;
  r->sizes[0] = kept;
  r->axes[0] = static_cast<double*>(
      KorRealloc(r->axes[0], sizeof(double) * kept, "CreateLinearSplineSpace"));
  r->table = static_cast<double*>(KorRealloc(r->table, sizeof(double) * kept, "CreateSplineSpace"));
  // The stride of every axis after the first depends on the size that has just shrunk.
  ComputeStrides(r);
}

// Compares the first and last layers along the axis, exactly and without tolerance. It visits the
// positions whose index on the axis is 0: with n = 3 and stride 2, position 1 is compared with 1 +
// 2*2 = 5.
bool CheckCyclicAxis(const NdSpline* r, int axis) {
  int n = r->sizes[axis];
  int stride = r->strides[axis];
  long long total = TableSize(r->sizes, r->givenDimension);
  for (long long p = 0; p < total; ++p) {
    if ((p / stride) % n != 0) continue;
    if (r->table[p] != r->table[p + static_cast<long long>(n - 1) * stride]) return false;
  }
  return true;
}

// Grid index along every axis of table position p.
void GridIndices(long long p, const int* sizes, int d, int* indices) {
  // The inverse of NdLinearIndex: with sizes {3, 4}, position 7 gives 7 % 3 = 1 and then 7 / 3 =
  // 2, so the indices are (1, 2).
  for (int k = 0; k < d; ++k) {
    indices[k] = static_cast<int>(p % sizes[k]);
    p /= sizes[k];
  }
}

// order[k] is the present axis that becomes axis k. The coordinate arrays change places by
// pointer, but the table has to be rewritten because its first axis must still vary fastest.
void PermuteNdTable(NdSpline* r, const int* order) {
  int d = r->dimension;
  bool identity = true;
  for (int k = 0; k < d; ++k) identity = identity && order[k] == k;
  if (identity) return;
  int sizes[kNdSplineMaxDimension];
  double* axes[kNdSplineMaxDimension];
  for (int k = 0; k < d; ++k) {
    sizes[k] = r->sizes[order[k]];
    axes[k] = r->axes[order[k]];
  }
  long long total = TableSize(r->sizes, d);
  double* table = NewArray<double>(total, "CreateSplineSpace");
  int old[kNdSplineMaxDimension];
  int moved[kNdSplineMaxDimension];
  for (long long p = 0; p < total; ++p) {
    GridIndices(p, r->sizes, d, old);
    // The same grid point is addressed in both layouts: its index on new axis k is its old index
    // on axis order[k].
    for (int k = 0; k < d; ++k) moved[k] = old[order[k]];
    table[NdLinearIndex(moved, sizes, d)] = r->table[p];
  }
  std::free(r->table);
  r->table = table;
  // Stored only after the copy loop, which still decodes positions with the old sizes.
  for (int k = 0; k < d; ++k) {
    r->sizes[k] = sizes[k];
    r->axes[k] = axes[k];
  }
}

template <class T>
void PermuteValues(T* values, int stride, const int* order, int d) {
  // The cubic extrapolation modes do not exist yet when korsplinitnd reorders the axes, so a null
  // array is simply skipped.
  if (!values) return;
  T copy[2 * kNdSplineMaxDimension];
  for (int k = 0; k < d * stride; ++k) copy[k] = values[k];
  for (int k = 0; k < d; ++k)
    for (int s = 0; s < stride; ++s) values[k * stride + s] = copy[order[k] * stride + s];
}

// Checks the range only, so a released slot is still returned. Callers that need a live spline
// test IsFree themselves or go through NdSplineOfHandle.
NdSpline* SlotOf(const char* entry, int handle) {
  if (handle < 0 || handle >= registry.count) {
    KorFprintf(stderr, "\n\nCall to %s with invalid index %d\n", entry, handle);
    return nullptr;
  }
  return &registry.records[handle];
}

}  // namespace

NdSplineRegistry* GetNdSplineRegistry() { return &registry; }

// Has to pass before anything else looks at the axes, since the creation code works with fixed
// arrays of kNdSplineMaxDimension entries.
bool CheckNdDimension(const char* entry, int D) {
  if (D >= 9) {
    KorFprintf(stderr, "\n\nCall to %s with dim=%d.", entry, D);
    KorFprintf(stderr, "\nMaximum dimension is %d.\n", kNdSplineMaxDimension);
    return false;
  }
  if (D < 1) {
    KorFprintf(stderr, "\nThe dimension of splines must be strictly positive.\n");
    return false;
  }
  return true;
}

// PlanNdAxes counts only axes of two or more points as effective, except that one axis is always
// kept. A minimum of 2 therefore fails here only when no axis has two points.
bool CheckMinimumPoints(const char* kind, int minimum, const int* sizes, const NdAxisPlan& plan) {
  for (int i = 0; i < plan.effective; ++i)
    if (sizes[plan.order[i]] < minimum) {
      KorFprintf(stderr,
                 "\n\n%s interpolation requires at least %d data points in each direction.\n", kind,
                 minimum);
      KorFprintf(stderr, "Please check axis %d.\n\n", i + 1);
      return false;
    }
  // A removed axis without any point would leave a table without values.
  for (int k = 0; k < plan.dimension; ++k)
    if (sizes[k] < 1) {
      KorFprintf(stderr,
                 "\n\nSpline interpolation requires at least %d data point in each direction.\n",
                 1);
      KorFprintf(stderr, "Please check axis %d.\n\n", k + 1);
      return false;
    }
  return true;
}

// Puts the axes of two or more points first and the others behind them, both in their given order.
// Sizes {1, 5, 1, 4} give order {1, 3, 0, 2}, effective 2 and moved 4.
bool PlanNdAxes(int D, const int* sizes, NdAxisPlan* plan) {
  if (TableSize(sizes, D) > INT_MAX) {
    KorFprintf(stderr, "\n\nThe spline table has too many values (%lld).\n", TableSize(sizes, D));
    return false;
  }
  plan->dimension = D;
  int next = 0;
  for (int k = 0; k < D; ++k)
    if (sizes[k] >= 2) plan->order[next++] = k;
  // When every axis has a single point, one still counts as effective, so the dimension never
  // becomes 0.
  plan->effective = next > 0 ? next : 1;
  for (int k = 0; k < D; ++k)
    if (sizes[k] < 2) plan->order[next++] = k;
  plan->moved = 0;
  for (int k = 0; k < D; ++k)
    if (plan->order[k] != k) ++plan->moved;
  return true;
}

// Builds the record in the caller's axis order with all D axes. The entry functions then reorder
// it, set its kind and cut the dimension, in that order. All checks but the cyclic one come before
// a slot is taken, so those refusals leave the registry untouched.
NdSpline* CreateNdSpline(int D, const int* sizes, const double* const* axes, const double* table,
                         const int* codes, int disc) {
  if (D < 1) {
    KorFprintf(stderr, "\nThe dimension of splines must be strictly positive.\n");
    return nullptr;
  }
  for (int k = 0; k < 2 * D; ++k)
    if (codes[k] < 1 || codes[k] > 4) {
      KorFprintf(stderr, "\n\nSpline interpolation requires the boundary condition");
      KorFprintf(stderr, " indicator be in range 1 to 4.\n\n");
      KorFprintf(stderr, "Please check the boundary conditions of axis %d.\n\n", k / 2 + 1);
      return nullptr;
    }
  for (int k = 0; k < D; ++k)
    if (int bad = findbadnum(sizes[k], axes[k])) {
      KorFprintf(stderr, "\n\nNaN or Inf found in axis data.\n");
      KorFprintf(stderr, "Please check item %d of axis %d.\n\n", bad, k + 1);
      return nullptr;
    }
  long long total = TableSize(sizes, D);
  // The cast to int relies on PlanNdAxes having refused larger tables, so that function must be
  // called first.
  if (int bad = findbadnum(static_cast<int>(total), table)) {
    KorFprintf(stderr, "\n\nNaN or Inf found in table data.\n");
    KorFprintf(stderr, "Please check item %d of table array.\n\n", bad);
    return nullptr;
  }
  int increasing[kNdSplineMaxDimension];
  for (int k = 0; k < D; ++k) {
    int at = 0;
    if (!CheckMonotonic(axes[k], sizes[k], &increasing[k], &at)) {
      KorFprintf(stderr, "\n\nSpline interpolation requires strictly monotonic x values.\n");
      KorFprintf(stderr, "Please check items %d and %d (resp. %g and %g) of axis %d.\n\n", at + 1,
                 at + 2, axes[k][at], axes[k][at + 1], k + 1);
      return nullptr;
    }
  }
  NdSpline* r = CreateNdSplineSpace(D, sizes);
  // Provisional: each entry function sets the final kind after this returns.
  r->kind = kNdLinear;
  r->dimension = r->givenDimension = D;
  r->discontinuityFlag = disc;
  r->cornerCount = 1 << D;
  // The loop runs over 2 D entries, so it fills the interval hints and the period counts behind
  // them alike.
  for (int k = 0; k < 2 * D; ++k) {
    r->boundaryCodes[k] = codes[k];
    r->hints[k] = -2;
  }
  int coefficientStride = 1;
  for (int k = 0; k < D; ++k) {
    r->sizes[k] = sizes[k];
    r->intervals[k] = -1;
    r->axisOrder[k] = r->inverseOrder[k] = k;
    r->coefficientStrides[k] = coefficientStride;
    coefficientStride *= 4;
  }
  ComputeStrides(r);
  // Every axis of the record increases; the codes keep their meaning of lowest and
  // highest coordinate.
  for (int k = 0; k < D; ++k)
    for (int i = 0; i < sizes[k]; ++i)
      r->axes[k][i] = axes[k][increasing[k] ? i : sizes[k] - 1 - i];
  int indices[kNdSplineMaxDimension];
  // p runs over the record's layout, and the indices of decreasing axes are mirrored to find the
  // caller's value. On such an axis of 4 points, record index 0 reads the caller's index 3.
  for (long long p = 0; p < total; ++p) {
    GridIndices(p, sizes, D, indices);
    for (int k = 0; k < D; ++k)
      if (!increasing[k]) indices[k] = sizes[k] - 1 - indices[k];
    r->table[p] = table[NdLinearIndex(indices, sizes, D)];
  }
  for (int k = 0; k < D; ++k) {
    int* c = &r->boundaryCodes[2 * k];
    // A period concerns both ends, so code 3 at either end makes the whole axis periodic.
    if (c[0] != 3 && c[1] != 3) continue;
    c[0] = c[1] = 3;
    if (!CheckCyclicAxis(r, k)) {
      KorFprintf(stderr, "\n\nFor cyclic mode, the first and");
      KorFprintf(stderr, " the last u values must be identical.\n");
      KorFprintf(stderr, "Check the values of u in direction %d\n", k + 1);
      // This check needs the finished table and strides, so it runs with the slot already taken,
      // and the slot has to be given back.
      ReleaseNdSpline(r);
      return nullptr;
    }
  }
  return r;
}

// Works on the first r->dimension axes, so creation calls it before SetNdSplineDim, while the
// one-point axes still count and can be moved to the end.
void ReorderNdSpline(NdSpline* r, const int* order) {
  int d = r->dimension;
  int composed[kNdSplineMaxDimension];
  // Composes with earlier reorderings so that axisOrder still names the caller's axes: axisOrder
  // {2, 0, 1} with order {1, 2, 0} becomes {0, 1, 2}.
  for (int i = 0; i < d; ++i) composed[i] = r->axisOrder[order[i]];
  for (int i = 0; i < d; ++i) {
    r->axisOrder[i] = composed[i];
    r->inverseOrder[composed[i]] = i;
  }
  PermuteValues(r->boundaryCodes, 2, order, d);
  PermuteValues(r->extrapolationModes, 2, order, d);
  PermuteValues(r->timeAxis, 1, order, d);
  PermuteValues(r->extrapolationStates, 1, order, d);
  PermuteValues(r->hints, 1, order, d);
  PermuteValues(r->hints + r->givenDimension, 1, order, d);
  PermuteNdTable(r, order);
  ComputeStrides(r);
}

// Only ever lowers the dimension. The removed axes have one point each and lie behind the others,
// so the table and the strides of the remaining axes stay correct.
void SetNdSplineDim(NdSpline* r, int d) {
  if (d < r->dimension) {
    r->dimension = d;
    r->cornerCount = 1 << d;
  }
}

void ReleaseNdSpline(NdSpline* r) {
  // Must come before the dimension is cleared below, because the lengths of the derivative lists
  // are computed from it.
  ReleaseCubicWork(r);
  if (r->axes)
    for (int k = 0; k < r->givenDimension; ++k) std::free(r->axes[k]);
  auto release = [](auto** p) {
    std::free(*p);
    *p = nullptr;
  };
  release(&r->axes);
  release(&r->table);
  release(&r->sizes);
  release(&r->boundaryCodes);
  release(&r->axisOrder);
  release(&r->inverseOrder);
  release(&r->strides);
  release(&r->coefficientStrides);
  release(&r->hints);
  release(&r->timeAxis);
  release(&r->extrapolationStates);
  release(&r->corners);
  release(&r->intervals);
  release(&r->coordinates);
  release(&r->integrals);
  release(&r->coefficients);
  release(&r->extrapolationModes);
  release(&r->moments);
  release(&r->momentSystem);
  release(&r->powerCoefficients);
  r->dimension = 0;
  r->cornerCount = 0;
}

int csplinitnd(const int* dimension, const int* sizes, const double* const* axes,
               const double* table, const int* codes, const int* disc) {
  int D = *dimension;
  NdAxisPlan plan;
  if (!CheckNdDimension("csplinitnd", D) || !PlanNdAxes(D, sizes, &plan)) return -1;
  if (!CheckMinimumPoints("Constant", 1, sizes, plan)) return -1;
  int raised[2 * kNdSplineMaxDimension];
  for (int k = 0; k < 2 * D; ++k) {
    if (codes[k] != 1 && codes[k] != 2) {
      KorFprintf(stderr, "\n\nConstant interpolation requires the boundary condition");
      KorFprintf(stderr, " indicator be in range 1 to 2.\n\n");
      KorFprintf(stderr, "Please check the boundary conditions of axis %d.\n\n", k / 2 + 1);
      return -1;
    }
    raised[k] = codes[k] + 1;  // 2 hold, 3 periodic
  }
  NdSpline* r = CreateNdSpline(D, sizes, axes, table, raised, *disc);
  if (!r) return -1;
  // The order of these steps matters: the axes move while all still count, the kind is set before
  // CompactNdSpline1D picks its test by it, and compaction needs the single effective axis in
  // place 0.
  if (plan.moved) ReorderNdSpline(r, plan.order);
  r->kind = kNdStairs;
  SetNdSplineDim(r, plan.effective);
  if (plan.effective == 1) CompactNdSpline1D(r);
  return r->index;
}

int lsplinitnd(const int* dimension, const int* sizes, const double* const* axes,
               const double* table, const int* codes, const int* disc) {
  int D = *dimension;
  NdAxisPlan plan;
  if (!CheckNdDimension("lsplinitnd", D) || !PlanNdAxes(D, sizes, &plan)) return -1;
  if (!CheckMinimumPoints("Linear", 2, sizes, plan)) return -1;
  NdSpline* r = CreateNdSpline(D, sizes, axes, table, codes, *disc);
  if (!r) return -1;
  if (plan.moved) ReorderNdSpline(r, plan.order);
  r->kind = kNdLinear;
  SetNdSplineDim(r, plan.effective);
  if (plan.effective == 1) CompactNdSpline1D(r);
  return r->index;
}

int splfree(const int* handle) {
  NdSpline* r = SlotOf("splfree", *handle);
  if (!r) return 0;
  // Freeing a slot twice is accepted and returns 1, since all pointers are null after the first
  // release.
  ReleaseNdSpline(r);
  return 1;
}

int splreorder(const int* handle, const int* order) {
  NdSpline* r = SlotOf("splreorder", *handle);
  if (!r) return 0;
  if (IsFree(*r)) {
    KorFprintf(stderr, "\n\nThe spline %d seems to be freed.\n", *handle);
    return 0;
  }
  // The cubic coefficient blocks and the order of a spline with removed axes would not
  // follow a new order.
  if (r->kind == kNdCubic || r->dimension < r->givenDimension) {
    KorFprintf(stderr, "\n\nCall to splreorder: spline %d is cubic or has removed axes.\n",
               *handle);
    return 0;
  }
  int d = r->dimension;
  bool seen[kNdSplineMaxDimension] = {};
  // d entries within 0..d-1 and without repeats form a permutation. The whole order is checked
  // before anything moves, so a refusal leaves the spline as it was.
  for (int i = 0; i < d; ++i) {
    if (order[i] < 0 || order[i] >= d || seen[order[i]]) {
      KorFprintf(stderr, "\n\nCall to splreorder with an order that is no permutation of 0..%d.\n",
                 d - 1);
      return 0;
    }
    seen[order[i]] = true;
  }
  ReorderNdSpline(r, order);
  return 1;
}

// The pointer returned holds only until the next creation, which may move the records.
NdSpline* NdSplineOfHandle(const char* entry, int handle) {
  NdSpline* r = SlotOf(entry, handle);
  if (r && IsFree(*r)) {
    KorFprintf(stderr, "\n\nThe spline %d seems to be freed.\n", handle);
    return nullptr;
  }
  return r;
}
