// Zero-flow point, mirroring and reversal of flow tables before they become splines.
#include "flow_table_shaping.h"

#include <algorithm>
#include <cstddef>

#include "kormessage.h"

namespace {

// The level can only rise: a 1 for an added point does not hide an earlier 2 for a non-zero flow.
void RaiseWarning(int* warning, int level) {
  if (*warning < level) *warning = level;
}

constexpr const char* kNonZeroFlowAtZero =
    "\nThe input table %s contains a point which leads to a non-zero                                     flow rate at zero pressure drop.\n";
constexpr const char* kAddedSo =
    "\nIt is added so that the flow rate is zero for a zero pressure drop.\n";
constexpr const char* kAddedToEnsure =
    "\nIt is added so as to ensure zero flow rate at zero pressure drop.\n";

// Number of rows (blocks) of a table whose first axis has n values.
size_t RowCount(const FlowGrid& t, size_t n) { return n == 0 ? 0 : t.values.size() / n; }

// A curve given in decreasing order of its abscissae, put into increasing order together with
// its rows of flows (stride: the distance between rows). Curves must be monotonic for their
// splines, so reversing sorts them.
void IncreasingOrder(double* x, double* flows, size_t n, size_t rows, size_t stride) {
  // Comparing the two ends is enough for a monotonic curve. Abscissae 2, 1, 0 with flows 8, 5, 0
  // become 0, 1, 2 with flows 0, 5, 8.
  if (n < 2 || !(x[0] > x[n - 1])) return;
  std::reverse(x, x + n);
  for (size_t r = 0; r < rows; ++r) std::reverse(flows + r * stride, flows + r * stride + n);
}

// -x(n-1) .. -x(first), then x(0) .. x(n-1) with a 0 between the two halves when withZero.
void MirrorCurve(const double* x, size_t n, size_t first, bool withZero, std::vector<double>* out) {
  // The decrement sits in the test, so i runs from n - 1 down to first and the unsigned index is
  // not used below zero. Callers apply this to abscissae and flows alike, which gives flow(-x) =
  // -flow(x).
  for (size_t i = n; i-- > first;) out->push_back(-x[i]);
  if (withZero) out->push_back(0);
  out->insert(out->end(), x, x + n);
}

// Reversing together with the change of sign keeps an increasing curve increasing: 0, 1, 2 becomes
// -2, -1, 0. Abscissae and flows must both go through it to stay paired.
void ReverseCurve(double* x, size_t n) {
  std::reverse(x, x + n);
  for (size_t i = 0; i < n; ++i) x[i] = -x[i];
}

// Slice s covers the points from offsets[s] up to, but not including, offsets[s + 1]. Counts 3 and
// 2 give 0, 3, 5; the extra last element spares the last slice a special case.
std::vector<size_t> Offsets(const std::vector<int>& counts) {
  std::vector<size_t> offsets(counts.size() + 1, 0);
  for (size_t s = 0; s < counts.size(); ++s)
    offsets[s + 1] = offsets[s] + static_cast<size_t>(counts[s]);
  return offsets;
}

// Status of a zero slice among slices [first, last): 1 none, -1 zero flows, -2 a non-zero flow.
int ZeroSliceStatus(const std::vector<double>& sliceValues, const std::vector<double>& flows,
                    const std::vector<size_t>& offsets, size_t first, size_t last) {
  int status = 1;
  for (size_t s = first; s < last; ++s) {
    if (sliceValues[s] != 0) continue;
    // A -2 is final: flows 0, 4, 0 in a zero slice give -2, as the last 0 cannot turn it back to
    // -1.
    for (size_t p = offsets[s]; p < offsets[s + 1]; ++p)
      if (status != -2) status = flows[p] == 0 ? -1 : -2;
  }
  return status;
}

// The zero slice: flow 0 at the smallest, middle and largest abscissa of the table.
bool ZeroSliceAbscissae(const std::vector<double>& x, double* three) {
  if (x.empty()) return false;
  // The abscissae of all slices follow one another and are not sorted as a whole, so both ends are
  // searched for. A smallest 2 and a largest 10 give 2, 6, 10.
  auto [low, high] = std::minmax_element(x.begin(), x.end());
  three[0] = *low;
  three[1] = (*low + *high) / 2;
  three[2] = *high;
  return true;
}

}  // namespace

// Counts the values that come before zero in the direction of the axis: -2, -1, 3 gives 2, and the
// decreasing 3, 1 also gives 2, which is behind its last value. The direction is judged by the
// first two values, so the axis must be monotonic. An empty axis, or one starting with two equal
// values, gives 0.
int ZeroInsertionIndex(const double* axis, int n) {
  if (n <= 0) return 0;
  bool decreasing = n >= 2 && axis[0] > axis[1];
  if (n >= 2 && axis[0] == axis[1]) return 0;
  int index = 0;
  while (index < n && (decreasing ? axis[index] > 0 : axis[index] < 0)) ++index;
  return index;
}

// Returns -1 only for a non-zero flow at zero drop. Otherwise position is -1 when the zero point
// exists, or the index for InsertZeroDpPoint, together with a warning of level 1.
int FindZeroDpPoint(const char* name, const FlowGrid& table, int* position, int* zeroIndex,
                    int* warning) {
  *position = 0;
  *zeroIndex = 0;
  const int n = table.sizes.empty() ? 0 : table.sizes[0];
  const size_t rows = RowCount(table, static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    if (table.axes[k] != 0) continue;
    *zeroIndex = k;
    *position = -1;
    for (size_t r = 0; r < rows; ++r) {
      // The first axis varies fastest, so the flows at drop k lie n apart, one in each row. All of
      // them must be zero, not just the one in the first row.
      double flow = table.values[r * n + k];
      if (flow != 0) {
        KorFprintf(stderr, kNonZeroFlowAtZero, name);
        KorFprintf(stderr, "\nPlease check the point (%lf, %lf).\n", table.axes[k], flow);
        RaiseWarning(warning, 2);
        return -1;
      }
    }
  }
  if (*position == -1) return 0;
  *position = ZeroInsertionIndex(table.axes.data(), n);
  KorFprintf(stderr, "\nThe input table %s does not contain a point at zero pressure drop.\n",
             name);
  KorFprintf(stderr, "%s", kAddedSo);
  RaiseWarning(warning, 1);
  return 0;
}

// Each row gets its zero at the same place as the axis, so the flows are rebuilt. Axis 1, 2 with
// rows 5, 8 and 6, 9 and position 0 becomes axis 0, 1, 2 with rows 0, 5, 8 and 0, 6, 9.
void InsertZeroDpPoint(FlowGrid& table, int position) {
  if (position < 0 || table.sizes.empty()) return;
  const size_t n = static_cast<size_t>(table.sizes[0]);
  const size_t rows = RowCount(table, n);
  const size_t p = static_cast<size_t>(position);
  table.axes.insert(table.axes.begin() + static_cast<std::ptrdiff_t>(p), 0.0);
  std::vector<double> values;
  values.reserve(rows * (n + 1));
  for (size_t r = 0; r < rows; ++r) {
    const double* row = table.values.data() + r * n;
    values.insert(values.end(), row, row + p);
    values.push_back(0);
    values.insert(values.end(), row + p, row + n);
  }
  table.values = std::move(values);
  ++table.sizes[0];
}

// Expects the zero point in the table and no negative drops. After sorting, zero is the first
// point, and starting the negative half at index 1 keeps it from appearing twice: 3 points become
// 2 * 3 - 1 = 5.
void MirrorSymmetricTable(FlowGrid& table) {
  if (table.sizes.empty() || table.sizes[0] == 0) return;
  const size_t n = static_cast<size_t>(table.sizes[0]);
  const size_t rows = RowCount(table, n);
  IncreasingOrder(table.axes.data(), table.values.data(), n, rows, n);
  std::vector<double> axes;
  MirrorCurve(table.axes.data(), n, 1, false, &axes);
  // The other axes follow unchanged behind the mirrored first axis.
  axes.insert(axes.end(), table.axes.begin() + static_cast<std::ptrdiff_t>(n), table.axes.end());
  std::vector<double> values;
  for (size_t r = 0; r < rows; ++r) MirrorCurve(table.values.data() + r * n, n, 1, false, &values);
  table.axes = std::move(axes);
  table.values = std::move(values);
  table.sizes[0] = static_cast<int>(2 * n - 1);
}

void ReverseTableDirection(FlowGrid& table) {
  if (table.sizes.empty()) return;
  const size_t n = static_cast<size_t>(table.sizes[0]);
  const size_t rows = RowCount(table, n);
  ReverseCurve(table.axes.data(), n);
  for (size_t r = 0; r < rows; ++r) ReverseCurve(table.values.data() + r * n, n);
}

// The search stops at the first slice with a non-zero flow at zero, so positions is complete only
// when 0 is returned.
int FindZeroDpPointT1D(const char* name, const FlowSlices& slices, std::vector<int>* positions,
                       int* warning) {
  const std::vector<size_t> offsets = Offsets(slices.counts);
  positions->assign(slices.counts.size(), 0);
  for (size_t s = 0; s < slices.counts.size(); ++s) {
    int state = 0;
    for (size_t p = offsets[s]; p < offsets[s + 1]; ++p)
      if (slices.x[p] == 0) state = slices.flows[p] == 0 ? -1 : -2;
    // Up to here 0 means that no zero abscissa was met. The index put in its place may be 0 again,
    // now meaning insertion at the front, so any value from 0 up marks a missing point.
    if (state == 0) state = ZeroInsertionIndex(slices.x.data() + offsets[s], slices.counts[s]);
    (*positions)[s] = state;
    int number = static_cast<int>(s) + 1;
    if (state >= 0) {
      KorFprintf(
          stderr,
          "\nThe input table %s \n             does not contain a point at zero abscissa for slice %d.\n",
          name, number);
      KorFprintf(stderr, "%s", kAddedToEnsure);
      RaiseWarning(warning, 1);
    } else if (state == -2) {
      KorFprintf(
          stderr,
          "\nThe input table %s \n             contains a point at zero abscissa which leads to a non-zero             flow rate at zero pressure drop (see slice %d).\n",
          name, number);
      RaiseWarning(warning, 2);
      return -1;
    }
  }
  return 0;
}

void InsertZeroDpPointT1D(FlowSlices& slices, const std::vector<int>& positions) {
  const std::vector<size_t> offsets = Offsets(slices.counts);
  std::vector<double> x;
  std::vector<double> flows;
  for (size_t s = 0; s < slices.counts.size(); ++s) {
    size_t first = offsets[s];
    size_t end = offsets[s + 1];
    // The value end + 1 is out of reach of the loop and stands for no insertion. The loop includes
    // end because the zero may belong behind the last point: a slice -2, -1 has position 2, which
    // is end.
    size_t insertAt = positions[s] >= 0 ? first + static_cast<size_t>(positions[s]) : end + 1;
    for (size_t p = first; p <= end; ++p) {
      if (p == insertAt) {
        x.push_back(0);
        flows.push_back(0);
      }
      if (p < end) {
        x.push_back(slices.x[p]);
        flows.push_back(slices.flows[p]);
      }
    }
    if (positions[s] >= 0) ++slices.counts[s];
  }
  slices.x = std::move(x);
  slices.flows = std::move(flows);
}

void MirrorSymmetricT1D(FlowSlices& slices, const std::vector<int>& positions) {
  const std::vector<size_t> offsets = Offsets(slices.counts);
  std::vector<double> x;
  std::vector<double> flows;
  for (size_t s = 0; s < slices.counts.size(); ++s) {
    size_t c = static_cast<size_t>(slices.counts[s]);
    double* sx = slices.x.data() + offsets[s];
    double* sf = slices.flows.data() + offsets[s];
    // Sorting may make the stored position stale as an index, but only the test for -1 is needed
    // below. With a zero point present, sorting brings it to the front, where the mirroring
    // expects it.
    IncreasingOrder(sx, sf, c, 1, c);
    bool hasZero = positions[s] == -1;
    MirrorCurve(sx, c, hasZero ? 1 : 0, !hasZero, &x);
    MirrorCurve(sf, c, hasZero ? 1 : 0, !hasZero, &flows);
    // Slice 0, 1, 2 shares its zero and gives 2 * 3 - 1 = 5 points; slice 1, 2 has one added and
    // gives 2 * 2 + 1 = 5.
    slices.counts[s] = static_cast<int>(hasZero ? 2 * c - 1 : 2 * c + 1);
  }
  slices.x = std::move(x);
  slices.flows = std::move(flows);
}

void ReverseDirectionT1D(FlowSlices& slices) {
  const std::vector<size_t> offsets = Offsets(slices.counts);
  for (size_t s = 0; s < slices.counts.size(); ++s) {
    size_t c = static_cast<size_t>(slices.counts[s]);
    ReverseCurve(slices.x.data() + offsets[s], c);
    ReverseCurve(slices.flows.data() + offsets[s], c);
  }
}

// The pressure drop is the second axis here, so the table needs at least two axes and a zero drop
// concerns a row of N flows in every block. position ends as -1 when the row exists, as the index
// to insert at, or as -2 when a flow in it is not zero.
int FindZeroDpRow(const char* name, const FlowGrid& table, int* position, int* zeroIndex,
                  int* warning) {
  *position = 0;
  *zeroIndex = -1;
  const size_t N = static_cast<size_t>(table.sizes[0]);
  const size_t M = static_cast<size_t>(table.sizes[1]);
  const double* dp = table.axes.data() + N;
  for (size_t m = 0; m < M; ++m) {
    if (dp[m] == 0) {
      *zeroIndex = static_cast<int>(m);
      *position = -1;
    }
  }
  if (*zeroIndex >= 0) {
    const size_t blocks = N * M == 0 ? 0 : table.values.size() / (N * M);
    const size_t z = static_cast<size_t>(*zeroIndex);
    for (size_t k = 0; k < blocks; ++k) {
      for (size_t j = 0; j < N; ++j) {
        // With 4 openings and 3 drops, the flow for k = 1, z = 2, j = 1 is element 12 + 8 + 1 =
        // 21.
        if (table.values[k * N * M + z * N + j] == 0) continue;
        KorFprintf(stderr, kNonZeroFlowAtZero, name);
        // A block after the first implies a third axis, whose values start at N + M. In the first
        // block there may be none to print.
        if (k == 0)
          KorFprintf(stderr, "\nPlease check the point (x=%lf, dp=%lf).\n", table.axes[j], dp[z]);
        else
          KorFprintf(stderr, "\nPlease check the point (x=%lf, dp=%lf, T=%lf).\n", table.axes[j],
                     dp[z], table.axes[N + M + k]);
        RaiseWarning(warning, 2);
        *position = -2;
        return -1;
      }
    }
    return 0;
  }
  *position = ZeroInsertionIndex(dp, static_cast<int>(M));
  KorFprintf(stderr, "\nThe input table %s does not contain points at zero pressure drop.\n", name);
  KorFprintf(stderr, "%s", kAddedSo);
  RaiseWarning(warning, 1);
  return 0;
}

void InsertZeroDpRow(FlowGrid& table, int position) {
  if (position < 0) return;
  const size_t N = static_cast<size_t>(table.sizes[0]);
  const size_t M = static_cast<size_t>(table.sizes[1]);
  const size_t p = static_cast<size_t>(position);
  const size_t blocks = N * M == 0 ? 0 : table.values.size() / (N * M);
  // The drops start behind the N openings, hence N + p. The block count above was taken with the
  // old M, before the row is added.
  table.axes.insert(table.axes.begin() + static_cast<std::ptrdiff_t>(N + p), 0.0);
  std::vector<double> values;
  values.reserve(blocks * N * (M + 1));
  for (size_t k = 0; k < blocks; ++k) {
    const double* block = table.values.data() + k * N * M;
    // A block is copied as the p rows before the new one, N zeros and the remaining rows. For N =
    // 2, M = 2 and p = 0, flows 1, 2, 3, 4 become 0, 0, 1, 2, 3, 4.
    values.insert(values.end(), block, block + p * N);
    values.insert(values.end(), N, 0.0);
    values.insert(values.end(), block + p * N, block + M * N);
  }
  table.values = std::move(values);
  ++table.sizes[1];
}

int FindZeroDpSlice(const char* name, const FlowSlices& slices, int* status, int* warning) {
  const std::vector<size_t> offsets = Offsets(slices.counts);
  *status = ZeroSliceStatus(slices.sliceValues, slices.flows, offsets, 0, slices.counts.size());
  if (*status == 1) {
    KorFprintf(stderr,
               "\nThe input table %s \n          does not contain a slice at zero pressure drop.\n",
               name);
    KorFprintf(stderr, "%s", kAddedToEnsure);
    RaiseWarning(warning, 1);
  } else if (*status == -2) {
    KorFprintf(
        stderr,
        "\nThe input table %s \n          contains a slice at zero pressure drop which leads to a non-zero          flow rate.\n",
        name);
    RaiseWarning(warning, 2);
    return -1;
  }
  return 0;
}

// To be called only for status 1, otherwise the table would hold two slices at zero. The three
// points span the abscissae of the whole table, and an empty table stays empty.
void AppendZeroDpSlice(FlowSlices& slices) {
  double three[3];
  if (!ZeroSliceAbscissae(slices.x, three)) return;
  slices.counts.push_back(3);
  slices.sliceValues.push_back(0);
  slices.x.insert(slices.x.end(), three, three + 3);
  slices.flows.insert(slices.flows.end(), 3, 0.0);
}

int FindZeroDpSliceT3D(const char* name, const FlowSliceSets& sets, std::vector<int>* status,
                       int* warning) {
  const std::vector<size_t> offsets = Offsets(sets.pointsPerSlice);
  status->assign(sets.slicesPerSet.size(), 1);
  size_t first = 0;
  for (size_t i = 0; i < sets.slicesPerSet.size(); ++i) {
    // Slices of all sets are numbered in one sequence, so first and last mark those of set i: sets
    // of 2 and 3 slices cover 0 to 1 and 2 to 4.
    size_t last = first + static_cast<size_t>(sets.slicesPerSet[i]);
    int st = ZeroSliceStatus(sets.sliceValues, sets.flows, offsets, first, last);
    (*status)[i] = st;
    int number = static_cast<int>(i) + 1;
    if (st == 1) {
      KorFprintf(
          stderr,
          "\nThe input table %s \n             does not contain a slice at zero pressure drop for set %d.\n",
          name, number);
      KorFprintf(stderr, "%s", kAddedToEnsure);
      RaiseWarning(warning, 1);
    } else if (st == -2) {
      KorFprintf(
          stderr,
          "\nThe input table %s \n             contains a slice at zero pressure drop which leads to a non-zero             flow rate (see set %d).\n",
          name, number);
      RaiseWarning(warning, 2);
      return -1;
    }
    first = last;
  }
  return 0;
}

// A new slice goes to the end of its own set, which can be in the middle of the arrays, so the
// record is rebuilt rather than appended to. status must have one element per set, as
// FindZeroDpSliceT3D leaves it.
void AppendZeroDpSliceT3D(FlowSliceSets& sets, const std::vector<int>& status) {
  double three[3];
  if (!ZeroSliceAbscissae(sets.x, three)) return;
  const std::vector<size_t> offsets = Offsets(sets.pointsPerSlice);
  FlowSliceSets out;
  out.setValues = sets.setValues;
  size_t first = 0;
  for (size_t i = 0; i < sets.slicesPerSet.size(); ++i) {
    size_t last = first + static_cast<size_t>(sets.slicesPerSet[i]);
    for (size_t s = first; s < last; ++s) {
      out.pointsPerSlice.push_back(sets.pointsPerSlice[s]);
      out.sliceValues.push_back(sets.sliceValues[s]);
      out.x.insert(out.x.end(), sets.x.begin() + static_cast<std::ptrdiff_t>(offsets[s]),
                   sets.x.begin() + static_cast<std::ptrdiff_t>(offsets[s + 1]));
      out.flows.insert(out.flows.end(),
                       sets.flows.begin() + static_cast<std::ptrdiff_t>(offsets[s]),
                       sets.flows.begin() + static_cast<std::ptrdiff_t>(offsets[s + 1]));
    }
    int slices = sets.slicesPerSet[i];
    // Sets of 2 and 3 slices with status 1 and -1 end up with 3 slices each.
    if (status[i] == 1) {
      ++slices;
      out.pointsPerSlice.push_back(3);
      out.sliceValues.push_back(0);
      out.x.insert(out.x.end(), three, three + 3);
      out.flows.insert(out.flows.end(), 3, 0.0);
    }
    out.slicesPerSet.push_back(slices);
    first = last;
  }
  // The record is replaced only now, because the loop and the offsets refer to the old arrays.
  sets = std::move(out);
}
