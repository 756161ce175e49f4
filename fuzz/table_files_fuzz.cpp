// Table files through every reader: 0D, 1D, nD, 2D, 3D, T1D, T3D, XY and line lists, the
// format and token queries, and the expression-or-table objects made from them. Each
// reader runs twice, the second time from the copy it cached.
#include <cstdlib>
#include <vector>

#include "expression_object.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "korstring.h"
#include "table.h"

namespace {

// Target units of every kind, so that a header with units is converted.
const char* const kUnits[] = {"Pa", "K", "m", "s", "kg", "bar", "degC", "N", "rad"};

// The first n target units in an array of exactly n entries, so that a reader that looks
// past the caller's list is caught.
std::vector<const char*> UnitList(int n) { return std::vector<const char*>(kUnits, kUnits + n); }

void ValueLists(const char* path) {
  int count = 0;
  double* values = nullptr;
  rtable0du(path, &count, &values, kUnits);
  // An empty list is a valid result: count 0 must still come with an array, and only -1 goes with
  // a null pointer.
  FUZZ_CHECK(count >= -1 && (count == -1) == (values == nullptr));
  FuzzTouch(values, count);
  // The caller owns the array. After a failed read the pointer is still null, which free accepts,
  // so no branch is needed.
  std::free(values);
}

void Curves(const char* path) {
  int count = 0;
  double *x = nullptr, *y = nullptr;
  rtable1du(path, &count, &x, &y, kUnits);
  // Unlike the value list above, a curve with zero points is not accepted: it is either -1 with
  // both pointers null, or at least one point with both arrays present.
  FUZZ_CHECK(count == -1 ? !x && !y : count >= 1 && x && y);
  FuzzTouch(x, count);
  FuzzTouch(y, count);
  std::free(x);
  std::free(y);
}

// The dimension goes in as a request and comes back as the result. A request of 0 leaves it to the
// file, a positive one asks for that dimension.
void Grids(const char* path, int requested) {
  int dimension = requested;
  int* sizes = nullptr;
  double *axes = nullptr, *values = nullptr;
  // The list is one entry longer than the requested dimension, so a request of 4 gets 5 units.
  // With the dimension left open it has just 2, while the file may describe more axes, so the
  // reader has to respect the length passed with the list.
  std::vector<const char*> units = UnitList(requested >= 1 ? requested + 1 : 2);
  if (rtablendu(path, &dimension, &sizes, &axes, &values, units.data(),
                static_cast<int>(units.size()))) {
    FUZZ_CHECK(dimension >= 1 && sizes && axes && values);
    // The axes lie end to end in one array and the values form the full grid: sizes 3 and 4 mean 7
    // axis entries and 12 values. Both totals are long long because the product of several int
    // sizes can exceed an int.
    long long sum = 0, product = 1;
    for (int k = 0; k < dimension; ++k) {
      FUZZ_CHECK(sizes[k] >= 1);
      sum += sizes[k];
      product *= sizes[k];
    }
    FuzzTouch(axes, sum);
    if (dimension >= 2) FuzzTouch(values, product);
  } else {
    // A failed read must hand over no arrays at all, not even a partly filled set.
    FUZZ_CHECK(!sizes && !axes && !values);
  }
  std::free(sizes);
  std::free(axes);
  std::free(values);
}

// The form without a count: with the dimension taken from the file, a list of 9 entries.
void GridsOfAnyDimension(const char* path) {
  // Zero asks for the dimension found in the file. No list length is passed here, so the result
  // may not exceed 8: eight axes and one more unit use up the 9 entries of kUnits.
  int dimension = 0;
  int* sizes = nullptr;
  double *axes = nullptr, *values = nullptr;
  if (rtablendu(path, &dimension, &sizes, &axes, &values, kUnits))
    FUZZ_CHECK(dimension >= 1 && dimension <= 8);
  std::free(sizes);
  std::free(axes);
  std::free(values);
}

void FixedGrids(const char* path) {
  int nx = 0, ny = 0, nz = 0;
  double *x = nullptr, *y = nullptr, *z = nullptr, *values = nullptr;
  rtable2du(path, &nx, &ny, &x, &y, &values, kUnits);
  if (nx >= 1) {
    // The first array is read over nx + ny entries although y is also returned as an allocation of
    // its own. With nx = 3 and ny = 4, x must hold at least 7 entries and y 4.
    FuzzTouch(x, nx + ny);
    FuzzTouch(y, ny);
    // The 1LL makes the multiplication run in long long, as nx * ny in int could overflow.
    FuzzTouch(values, 1LL * nx * ny);
  }
  std::free(x);
  std::free(y);
  std::free(values);
  // These pointers were just freed and are used again below. Cleared, they cannot be freed a
  // second time if the next reader leaves them untouched.
  x = y = values = nullptr;
  rtable3du(path, &nx, &ny, &nz, &x, &y, &z, &values, kUnits);
  if (nx >= 1) {
    FuzzTouch(x, nx + ny + nz);
    FuzzTouch(y, ny);
    FuzzTouch(z, nz);
    FuzzTouch(values, 1LL * nx * ny * nz);
  }
  std::free(x);
  std::free(y);
  std::free(z);
  std::free(values);
}

void SlicedCurves(const char* path) {
  int* sizes = nullptr;
  double *x = nullptr, *slices = nullptr, *y = nullptr;
  int count = rtablemdu(path, &sizes, &x, &slices, &y, kUnits);
  FUZZ_CHECK(count >= -1);
  long long points = 0;
  // The slices are stored one after another, so x and y are as long as all slice sizes together:
  // sizes 3 and 5 give 8 points. With a count of -1 the loop does not run and sizes is not read.
  for (int i = 0; i < count; ++i) points += sizes[i];
  FuzzTouch(slices, count);
  FuzzTouch(x, points);
  FuzzTouch(y, points);
  for (double* p : {x, slices, y}) std::free(p);
  std::free(sizes);
}

void SlicedSets(const char* path) {
  int parts = 0;
  int *points = nullptr, *perPart = nullptr;
  double *x = nullptr, *slices = nullptr, *partValues = nullptr, *values = nullptr;
  int count =
      rtablem3du(path, &parts, &points, &perPart, &x, &slices, &partValues, &values, kUnits);
  FUZZ_CHECK(count >= -1);
  if (count >= 0) {
    long long total = 0, counted = 0;
    for (int i = 0; i < count; ++i) total += points[i];
    for (int i = 0; i < parts; ++i) counted += perPart[i];
    // The slices are divided among the parts, so the numbers per part must add up to the slice
    // count: 5 slices in 2 parts may be split as 2 and 3.
    FUZZ_CHECK(counted == count);
    FuzzTouch(slices, count);
    FuzzTouch(partValues, parts);
    FuzzTouch(x, total);
    FuzzTouch(values, total);
  }
  for (double* p : {x, slices, partValues, values}) std::free(p);
  std::free(points);
  std::free(perPart);
}

void Matrices(const char* path) {
  int rows = 0, columns = 0;
  double* values = nullptr;
  std::vector<const char*> units = UnitList(3);
  if (rtablexyu(path, &rows, &columns, &values, ";,", units.data(), 3)) {
    // An empty matrix still needs a values array. A null pointer belongs to the failure branch,
    // where both counts must be -1.
    FUZZ_CHECK(rows >= 0 && columns >= 0 && values);
    FuzzTouch(values, 1LL * rows * columns);
  } else {
    FUZZ_CHECK(rows == -1 && columns == -1 && !values);
  }
  std::free(values);
}

void LinesAndHeader(const char* path) {
  for (int skip : {0, 1}) {
    int count = 0;
    // The reader takes a list of ints with its length; the loop variable serves as a list of one.
    char** lines = rtableml(path, &count, &skip, 1);
    FUZZ_CHECK(count >= -1 && (count <= 0 || lines));
    FuzzTouch(lines, count);
    if (lines) FreeStringList(lines, count);
  }
  // The result is dropped on purpose: the call is there to run the format query on the input.
  rtable_get_format(path);
  char** tokens = nullptr;
  int count = 0;
  rtable_get_tokens(path, &tokens, &count);
  FUZZ_CHECK(count >= 0 && (count == 0 || tokens));
  FuzzTouch(tokens, count);
  if (tokens) FreeStringList(tokens, count);
}

// An expression-or-table object over three named inputs, evaluated with its derivatives.
void Objects(const char* path) {
  // The names are writable arrays because the interface takes char**, to which string literals
  // cannot be passed.
  char a[] = "x", b[] = "y", c[] = "z";
  char* names[] = {a, b, c};
  int dimension = -1, count = 3, interpolation = 3, disc = 0;
  int codes[16], modes[16];
  double slopes[16] = {};
  for (int i = 0; i < 16; ++i) codes[i] = modes[i] = 1;
  const char* units[] = {"Pa", "K", "m", "s"};
  int handle =
      strinitu(path, &dimension, names, &count, &interpolation, codes, modes, slopes, &disc, units);
  // Input accepted neither as an expression nor as a table gives a negative handle, and there is
  // nothing to evaluate.
  if (handle < 0) return;
  const double inputs[] = {0.5, 1.5, -2.0};
  double outputs[512];
  streval(&handle, inputs, outputs);
  // Directions count from 1, one for each of the three names. The pair below asks for the mixed
  // second derivative in the first two.
  for (int direction = 1; direction <= 3; ++direction)
    strevald(&handle, &direction, inputs, outputs);
  const int pair[] = {1, 2};
  strevald2(&handle, pair, inputs, outputs);
}

}  // namespace

int FuzzTableFiles(const uint8_t* data, size_t size) {
  std::string file = FuzzWriteFile("table.txt", data, size);
  // The pointer refers into file, which must therefore outlive the run below.
  const char* path = file.c_str();
  FuzzRun([&] {
    for (int pass = 0; pass < 2; ++pass) {
      ValueLists(path);
      Curves(path);
      Grids(path, 0);
      Grids(path, 4);
      GridsOfAnyDimension(path);
      FixedGrids(path);
      SlicedCurves(path);
      SlicedSets(path);
      Matrices(path);
      LinesAndHeader(path);
    }
    Objects(path);
  });
  return 0;
}
