// Reading flow and loss tables into records, and their n-dimensional splines.
#include "flow_table_io.h"

#include <cstdlib>

#include "ndspline.h"
#include "table.h"

namespace {

// Takes over a reader's malloc'ed array of n elements.
template <class T>
std::vector<T> Adopt(T* data, size_t n) {
  // The array is freed in every case, so the caller's pointer must not be used afterwards. A null
  // pointer gives an empty vector whatever n is.
  std::vector<T> v;
  if (data) v.assign(data, data + n);
  std::free(data);
  return v;
}

size_t Sum(const std::vector<int>& counts) {
  size_t total = 0;
  // A negative count adds nothing; cast to size_t it would become a huge length.
  for (int c : counts) total += static_cast<size_t>(c > 0 ? c : 0);
  return total;
}

}  // namespace

bool ReadFlowGrid(const char* name, int dimension, const char* const* units, FlowGrid* table) {
  // The reader takes the dimension by address, so a copy is passed, and the record is filled from
  // d rather than from the argument.
  int d = dimension;
  int* sizes = nullptr;
  double* axes = nullptr;
  double* values = nullptr;
  int ok = rtablendu(name, &d, &sizes, &axes, &values, units);
  // Some arrays may be set even when others are not. Freeing a null pointer does nothing, so all
  // are released alike.
  if (!ok || !sizes || !axes || !values || d < 1) {
    std::free(sizes);
    std::free(axes);
    std::free(values);
    return false;
  }
  table->dimension = d;
  table->sizes = Adopt(sizes, static_cast<size_t>(d));
  // Axes lie end to end, so their lengths add up, while the flows fill the grid and need the
  // product: sizes 3 and 4 give 7 axis values and 12 flows.
  size_t axisCount = 0;
  size_t valueCount = 1;
  for (int s : table->sizes) {
    axisCount += static_cast<size_t>(s);
    valueCount *= static_cast<size_t>(s);
  }
  table->axes = Adopt(axes, axisCount);
  table->values = Adopt(values, valueCount);
  return true;
}

bool ReadFlowSlices(const char* name, const char* const* units, FlowSlices* slices) {
  int* counts = nullptr;
  double* x = nullptr;
  double* sliceValues = nullptr;
  double* flows = nullptr;
  int n = rtablemdu(name, &counts, &x, &sliceValues, &flows, units);
  if (n <= 0) {
    std::free(counts);
    std::free(x);
    std::free(sliceValues);
    std::free(flows);
    return false;
  }
  slices->counts = Adopt(counts, static_cast<size_t>(n));
  // The length of x and flows follows from the counts alone, so the counts have to be taken over
  // first.
  size_t points = Sum(slices->counts);
  slices->x = Adopt(x, points);
  slices->sliceValues = Adopt(sliceValues, static_cast<size_t>(n));
  slices->flows = Adopt(flows, points);
  return true;
}

bool ReadFlowSliceSets(const char* name, const char* const* units, FlowSliceSets* sets) {
  int parts = 0;
  int* pointsPerSlice = nullptr;
  int* slicesPerSet = nullptr;
  double* x = nullptr;
  double* sliceValues = nullptr;
  double* setValues = nullptr;
  double* flows = nullptr;
  int n = rtablem3du(name, &parts, &pointsPerSlice, &slicesPerSet, &x, &sliceValues, &setValues,
                     &flows, units);
  if (parts <= 0 || n <= 0) {
    std::free(pointsPerSlice);
    std::free(slicesPerSet);
    std::free(x);
    std::free(sliceValues);
    std::free(setValues);
    std::free(flows);
    return false;
  }
  // parts is the number of sets and n the number of slices over all sets, so setValues has parts
  // elements and sliceValues has n.
  sets->slicesPerSet = Adopt(slicesPerSet, static_cast<size_t>(parts));
  sets->pointsPerSlice = Adopt(pointsPerSlice, static_cast<size_t>(n));
  size_t points = Sum(sets->pointsPerSlice);
  sets->x = Adopt(x, points);
  sets->sliceValues = Adopt(sliceValues, static_cast<size_t>(n));
  sets->setValues = Adopt(setValues, static_cast<size_t>(parts));
  sets->flows = Adopt(flows, points);
  return true;
}

int FlowGridSpline(const FlowGrid& table, int splineKind, const int* codes, const double* endValues,
                   const int* extModes, int disc) {
  // These are pointers into table.axes, one per axis: for sizes 3 and 4 they point to elements 0
  // and 3.
  std::vector<const double*> axes;
  size_t offset = 0;
  for (int s : table.sizes) {
    axes.push_back(table.axes.data() + offset);
    offset += static_cast<size_t>(s);
  }
  int dimension = table.dimension;
  if (splineKind == 2)
    return lsplinitnd(&dimension, table.sizes.data(), axes.data(), table.values.data(), codes,
                      &disc);
  if (splineKind == 1)
    return splinitnd(&dimension, table.sizes.data(), axes.data(), table.values.data(), codes,
                     endValues, extModes, &disc);
  return -1;
}

void ConvertLitresPerMinute(std::vector<double>* flows, double density) {
  // The change is made in place, so a second call on the same flows would scale them twice.
  for (double& v : *flows) v = v * density / 60000;
}
