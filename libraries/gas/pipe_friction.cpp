// The Darcy friction-factor diagram of pipes: built-in friction factors over a Reynolds grid
// and 18 relative roughnesses, the laminar law 64/Re below Re = 2000, turned per set of
// arguments into a cubic spline of ln(lambda) over ln(Re) (or over the logarithm of the
// pressure-gradient number) that is cached for the run and evaluated at every model
// evaluation.
#include <array>
#include <cmath>
#include <cstdlib>

#include "flow_loss.h"
#include "koratexit.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "numerics.h"
#include "splines.h"

namespace {

// Produces friction factors and pressure gradients of pipes and ducts from splines built on
// demand. The diagram tables are assembled at compile time; a set-up function first searches the
// single cache for its exact arguments, and on a miss mixes two roughness rows, applies the shape
// factor, takes logarithms and stores the new spline's index with the arguments. Kind 1 uses the
// 19-point grid, the other kinds the 41-point grid that resolves the transition. The evaluation
// functions take the index a set-up function returned, so set-up must run first.
constexpr int kRoughnessCount = 18;
// Must stay ascending for the search in RoughnessRow and in the row order of the friction tables.
// MakeGrid2Table also relies on positions: index 7 is 0.001 and index 13 is 0.015.
constexpr double kRoughness[kRoughnessCount] = {0,    5e-5,  1e-4,  2e-4,  4e-4,  6e-4,
                                                8e-4, 0.001, 0.002, 0.004, 0.006, 0.008,
                                                0.01, 0.015, 0.02,  0.03,  0.04,  0.05};

// Also the first point of grid 1, whose entry is 64 / 2000 = 0.032, so the laminar formula and the
// spline meet there without a jump.
constexpr double kReMin = 2000;
constexpr double kReMax = 1e8;
constexpr double kLaminarCoefficient = 64;
// The cap equals 64 / 1e-6, so it joins the laminar law continuously and keeps Re = 0 from being a
// divisor.
constexpr double kLaminarCap = 6.4e7;  // 64/Re for Re below 1e-6
constexpr double kLaminarCapRe = 1e-6;

// --- Grid 1: 19 Reynolds numbers from 2000 ------------------------------------------------------
constexpr int kGrid1Count = 19;
constexpr double kGrid1Re[kGrid1Count] = {2000, 3000, 4000, 6000, 1e4, 2e4, 4e4, 6e4, 1e5, 2e5,
                                          4e5,  6e5,  1e6,  2e6,  4e6, 6e6, 1e7, 2e7, 1e8};

// Friction factors at Re = 3000 .. 1e8, one row per roughness; the 2000 column is laminar.
constexpr double kGrid1Turbulent[kRoughnessCount][kGrid1Count - 1] = {
    {0.04, 0.04, 0.038, 0.033, 0.027, 0.023, 0.021, 0.018, 0.016, 0.014, 0.013, 0.012, 0.011, 0.01,
     0.01, 0.01, 0.01, 0.01},  // 0
    {0.04, 0.04, 0.038, 0.033, 0.027, 0.023, 0.021, 0.018, 0.016, 0.014, 0.013, 0.012, 0.011, 0.01,
     0.01, 0.01, 0.01, 0.01},  // 5e-5
    {0.04, 0.04, 0.038, 0.033, 0.027, 0.023, 0.021, 0.018, 0.016, 0.014, 0.013, 0.012, 0.011, 0.011,
     0.011, 0.012, 0.012, 0.012},  // 0.0001
    {0.04, 0.04, 0.038, 0.033, 0.027, 0.023, 0.021, 0.018, 0.016, 0.014, 0.013, 0.012, 0.012, 0.013,
     0.014, 0.014, 0.014, 0.014},  // 0.0002
    {0.04, 0.04, 0.038, 0.033, 0.027, 0.023, 0.021, 0.018, 0.016, 0.014, 0.014, 0.014, 0.015, 0.016,
     0.016, 0.016, 0.016, 0.016},  // 0.0004
    {0.04, 0.04, 0.038, 0.033, 0.027, 0.023, 0.021, 0.018, 0.016, 0.015, 0.016, 0.017, 0.017, 0.017,
     0.017, 0.017, 0.017, 0.017},  // 0.0006
    {0.04, 0.04, 0.038, 0.033, 0.027, 0.023, 0.021, 0.018, 0.016, 0.016, 0.017, 0.018, 0.019, 0.019,
     0.019, 0.019, 0.019, 0.019},  // 0.0008
    {0.04, 0.04, 0.038, 0.033, 0.027, 0.023, 0.021, 0.018, 0.017, 0.018, 0.018, 0.02, 0.02, 0.02,
     0.02, 0.02, 0.02, 0.02},  // 0.001
    {0.04, 0.04, 0.038, 0.033, 0.027, 0.023, 0.021, 0.021, 0.021, 0.022, 0.023, 0.023, 0.023, 0.023,
     0.023, 0.023, 0.023, 0.023},  // 0.002
    {0.04, 0.04, 0.038, 0.033, 0.027, 0.025, 0.025, 0.026, 0.028, 0.028, 0.028, 0.028, 0.028, 0.028,
     0.028, 0.028, 0.028, 0.028},  // 0.004
    {0.04, 0.04, 0.038, 0.033, 0.028, 0.028, 0.029, 0.03, 0.032, 0.032, 0.032, 0.032, 0.032, 0.032,
     0.032, 0.032, 0.032, 0.032},  // 0.006
    {0.04, 0.04, 0.038, 0.033, 0.03, 0.032, 0.033, 0.035, 0.035, 0.035, 0.035, 0.035, 0.035, 0.035,
     0.035, 0.035, 0.035, 0.035},  // 0.008
    {0.04, 0.04, 0.038, 0.033, 0.032, 0.035, 0.036, 0.038, 0.038, 0.038, 0.038, 0.038, 0.038, 0.038,
     0.038, 0.038, 0.038, 0.038},  // 0.01
    {0.04, 0.04, 0.038, 0.037, 0.039, 0.042, 0.044, 0.044, 0.044, 0.044, 0.044, 0.044, 0.044, 0.044,
     0.044, 0.044, 0.044, 0.044},  // 0.015
    {0.04, 0.04, 0.041, 0.042, 0.044, 0.048, 0.049, 0.049, 0.049, 0.049, 0.049, 0.049, 0.049, 0.049,
     0.049, 0.049, 0.049, 0.049},  // 0.02
    {0.04, 0.044, 0.046, 0.05, 0.056, 0.057, 0.057, 0.057, 0.057, 0.057, 0.057, 0.057, 0.057, 0.057,
     0.057, 0.057, 0.057, 0.057},  // 0.03
    {0.044, 0.052, 0.055, 0.06, 0.065, 0.065, 0.065, 0.065, 0.065, 0.065, 0.065, 0.065, 0.065,
     0.065, 0.065, 0.065, 0.065, 0.065},  // 0.04
    {0.052, 0.06, 0.063, 0.069, 0.072, 0.072, 0.072, 0.072, 0.072, 0.072, 0.072, 0.072, 0.072,
     0.072, 0.072, 0.072, 0.072, 0.072},  // 0.05
};

// --- Grid 2: 41 Reynolds numbers from 1400 ------------------------------------------------------
constexpr int kGrid2Count = 41;
// The three blocks must add up to the grid size: 4 + 22 + 15 = 41.
constexpr int kGrid2LaminarCount = 4;      // 1400 .. 1900
constexpr int kGrid2TransitionCount = 22;  // 2000 .. 6000
constexpr int kGrid2TurbulentCount = 15;   // 1e4 .. 1e8: grid 1 from its column 4
constexpr int kGrid1FirstTurbulentColumn = 4;

// Transition block: one row for every roughness up to 0.01, one row for each larger one.
constexpr int kTransitionSharedRows = 13;
// Each row starts at Re = 2000 with 0.032, the laminar value, so the block continues the 64/Re
// entries before it. The columns are unevenly spaced and follow the order of MakeGrid2Re.
constexpr double kGrid2Transition[6][kGrid2TransitionCount] = {
    {0.032,  0.031,  0.0332, 0.038, 0.0387, 0.0391, 0.0404, 0.0405, 0.0405, 0.0405, 0.0404, 0.0404,
     0.0402, 0.0398, 0.0394, 0.039, 0.0385, 0.0382, 0.0378, 0.0376, 0.0372, 0.0369},  // 0 to 0.01
    {0.032,  0.031,  0.0332, 0.038, 0.0387, 0.0391, 0.0404, 0.0405, 0.0405, 0.0405, 0.0404, 0.0404,
     0.0402, 0.0398, 0.0394, 0.039, 0.0385, 0.0382, 0.0379, 0.0377, 0.0375, 0.0374},  // 0.015
    {0.032,  0.031,  0.0332, 0.038,  0.0387, 0.0391, 0.0404, 0.0405, 0.0405, 0.0405, 0.0404, 0.0402,
     0.0402, 0.0402, 0.0402, 0.0402, 0.0402, 0.0402, 0.0402, 0.0402, 0.0402, 0.0402},  // 0.02
    {0.032,  0.031,  0.0332, 0.038,  0.0387, 0.0391, 0.0404, 0.041, 0.0417, 0.0424, 0.0431, 0.0435,
     0.0439, 0.0443, 0.0446, 0.0449, 0.0452, 0.0455, 0.0458, 0.046, 0.0463, 0.0464},  // 0.03
    {0.032,  0.031,  0.0337, 0.041,  0.0423, 0.0432, 0.0445, 0.0471, 0.0486, 0.05,  0.0511, 0.0517,
     0.0525, 0.0531, 0.0536, 0.0541, 0.0544, 0.0547, 0.055,  0.0552, 0.0554, 0.0556},  // 0.04
    {0.032,  0.0313, 0.036,  0.0451, 0.0471, 0.0488, 0.052,  0.0539, 0.0559, 0.0571, 0.0581, 0.0592,
     0.0596, 0.0602, 0.0607, 0.0613, 0.0618, 0.0623, 0.0628, 0.0632, 0.0637, 0.0642},  // 0.05
};

constexpr std::array<double, kGrid2Count> MakeGrid2Re() {
  std::array<double, kGrid2Count> re{1400, 1600, 1800, 1900, 2000, 2100, 2400, 2600, 2700, 2800};
  int i = 10;
  // Gives 16 points at indices 10 to 25. The steps are whole numbers, exact in a double, so 6000
  // is reached exactly and included.
  for (double r = 3000; r <= 6000; r += 200) re[i++] = r;
  for (int k = kGrid1FirstTurbulentColumn; k < kGrid1Count; ++k) re[i++] = kGrid1Re[k];
  return re;
}
constexpr std::array<double, kGrid2Count> kGrid2Re = MakeGrid2Re();
// Stops the build when the counted block sizes and the grid drift apart: index 4 opens the
// transition block, 25 closes it and 26 opens the turbulent one.
static_assert(kGrid2Re[kGrid2LaminarCount] == 2000 && kGrid2Re[25] == 6000 && kGrid2Re[26] == 1e4 &&
              kGrid2Re[kGrid2Count - 1] == 1e8);

using FrictionRows = std::array<std::array<double, kGrid2Count>, kRoughnessCount>;

// Friction factors of a grid, laminar entries 64/Re included.
constexpr FrictionRows MakeGrid1Table() {
  // Rows are as wide as grid 2, so for grid 1 the columns 19 to 40 stay zero and readers must stop
  // at the grid's count.
  FrictionRows t{};
  for (int r = 0; r < kRoughnessCount; ++r) {
    t[r][0] = kLaminarCoefficient / kGrid1Re[0];
    // The turbulent table has no 2000 column, hence the shift by one: k = 1 (Re = 3000) reads its
    // column 0.
    for (int k = 1; k < kGrid1Count; ++k) t[r][k] = kGrid1Turbulent[r][k - 1];
  }
  return t;
}

constexpr FrictionRows MakeGrid2Table() {
  FrictionRows t{};
  for (int r = 0; r < kRoughnessCount; ++r) {
    for (int k = 0; k < kGrid2LaminarCount; ++k) t[r][k] = kLaminarCoefficient / kGrid2Re[k];
    // Rows 0 to 12 share block 0, and rows 13 to 17 take blocks 1 to 5.
    int block = r < kTransitionSharedRows ? 0 : r - kTransitionSharedRows + 1;
    for (int k = 0; k < kGrid2TransitionCount; ++k)
      t[r][kGrid2LaminarCount + k] = kGrid2Transition[block][k];
    // The extra -1 again allows for the absent 2000 column: k = 0 reads column 3, the entry for Re
    // = 1e4.
    for (int k = 0; k < kGrid2TurbulentCount; ++k)
      t[r][kGrid2LaminarCount + kGrid2TransitionCount + k] =
          kGrid1Turbulent[r][kGrid1FirstTurbulentColumn + k - 1];
  }
  // Where grid 2 reads the diagram differently from grid 1: Re = 1e5 for roughnesses up to
  // 0.001, and Re = 6e5 for 0.001.
  constexpr int column1e5 = kGrid2LaminarCount + kGrid2TransitionCount + 4;
  constexpr int column6e5 = kGrid2LaminarCount + kGrid2TransitionCount + 7;
  constexpr int row0001 = 7;
  // Replaces 0.018 copied from grid 1 in rows 0 to 7, so it has to come after the copy loops.
  for (int r = 0; r <= row0001; ++r) t[r][column1e5] = 0.019;
  t[row0001][column6e5] = 0.019;
  return t;
}

constexpr FrictionRows kGrid1Table = MakeGrid1Table();
constexpr FrictionRows kGrid2Table = MakeGrid2Table();
// Ties the two replaced columns to their Reynolds numbers: 4 + 22 + 4 = 30 and 4 + 22 + 7 = 33.
static_assert(kGrid2Re[30] == 1e5 && kGrid2Re[33] == 6e5);

// A view of the static tables that owns nothing; count limits both the Reynolds numbers and the
// used columns of each row.
struct FrictionGrid {
  int count;
  const double* re;
  const FrictionRows* table;
};

constexpr FrictionGrid kGrid1{kGrid1Count, kGrid1Re, &kGrid1Table};
constexpr FrictionGrid kGrid2{kGrid2Count, kGrid2Re.data(), &kGrid2Table};

// Both kinds of entry live in one cache, so each search has to compare this type before the other
// fields can be trusted as its key.
enum FrictionEntryType : int32_t { kReynoldsTable = 1, kScaledPressureTable = 2 };

PipeFrictionTableCache cache{};

// Resetting the whole struct after the free drops the dangling pointer and the counts, so a later
// set-up allocates and registers this callback afresh.
void FreePipeFrictionTables(int, int) {
  std::free(cache.entries);
  cache = PipeFrictionTableCache{};
}

// Registers the release only on the first allocation, then grows by 10 entries, for instance when
// the 11th is requested. Growth may move the array, so a returned reference holds only until the
// next call; the set-up functions fill their entry before another is made. The entry is cleared
// because reallocated memory is not.
PipeFrictionTable& NewCacheEntry(const char* where) {
  if (cache.count == cache.capacity) {
    if (cache.capacity == 0) KorInstallAtEnd(FreePipeFrictionTables, 0);
    cache.capacity += 10;
    cache.entries = static_cast<PipeFrictionTable*>(KorRealloc(
        cache.entries, sizeof(PipeFrictionTable) * static_cast<size_t>(cache.capacity), where));
  }
  PipeFrictionTable& entry = cache.entries[cache.count++];
  entry = PipeFrictionTable{};
  return entry;
}

bool KnownKind(int kind) { return kind >= 1 && kind <= 4; }

// The friction factors of the grid for a roughness, interpolated linearly between the rows.
void RoughnessRow(const FrictionGrid& grid, double roughness, double* lambda) {
  // Finds the first row whose roughness is not below the wanted one. For 0.003 that is 0.004, so
  // the weight is 0.5 and grid 1 at Re = 1e5 gives (0.021 + 0.026) / 2 = 0.0235.
  int j = 0;
  while (j < kRoughnessCount && kRoughness[j] < roughness) ++j;
  const FrictionRows& t = *grid.table;
  // Outside the tabulated roughnesses the end row is held; this also keeps j - 1 and j valid
  // indices below.
  if (j == 0 || j == kRoughnessCount) {
    const auto& row = t[j == 0 ? 0 : kRoughnessCount - 1];
    for (int k = 0; k < grid.count; ++k) lambda[k] = row[k];
    return;
  }
  double w = (roughness - kRoughness[j - 1]) / (kRoughness[j] - kRoughness[j - 1]);
  for (int k = 0; k < grid.count; ++k) lambda[k] = (1 - w) * t[j - 1][k] + w * t[j][k];
}

// Kind 4 gets 1 here like the circular pipe, because its multiplier is applied at evaluation in
// GetPipeFrictionGradient.
double ShapeFactor(int kind, double shape1, double shape2, double re) {
  if (kind == 2) return RectDuctFrictionRatio(shape1, &re);
  if (kind == 3) return AnnulusFrictionRatio(shape1, shape2, &re);
  return 1;
}

// Cubic spline of y over x with slope -1 at the first point (the laminar law) and 0 at the
// last; circular-pipe tables continue their end cubics, the others straight lines.
int FrictionSpline(int kind, int n, const double* x, const double* y) {
  // The code 2 goes with a prescribed end slope. Slope -1 fits both tables: ln(64/Re) falls by 1
  // per unit of ln(Re), and since lambda Re^2 = 64 Re in laminar flow, lambda also varies as one
  // over the pressure-gradient number.
  const int given = 2;
  const double firstSlope = -1;
  const double lastSlope = 0;
  const int extrapolation = kind == 1 ? 2 : 1;
  return splinit_(&n, x, y, &given, &firstSlope, &given, &lastSlope, &extrapolation,
                  &extrapolation);
}

}  // namespace

PipeFrictionTableCache* GetPipeFrictionTableCache() { return &cache; }

// Returns the spline index, or -1 for an unknown kind, in which case topLambda is left untouched
// and no entry is made. Arguments are matched by exact equality, so a roughness differing in the
// last bit builds another spline.
int SetUpPipeFrictionTable_Re(double roughness, int kind, double shape1, double shape2,
                              double* topLambda) {
  if (!KnownKind(kind)) return -1;
  for (int i = 0; i < cache.count; ++i) {
    const PipeFrictionTable& e = cache.entries[i];
    if (e.entryType == kReynoldsTable && e.roughness == roughness && e.kind == kind &&
        e.shape1 == shape1 && e.shape2 == shape2) {
      *topLambda = e.topLambda;
      return e.splineIndex;
    }
  }
  PipeFrictionTable& entry = NewCacheEntry("SetUpPipeFrictionTable_Re");
  const FrictionGrid& grid = kind == 1 ? kGrid1 : kGrid2;
  double lambda[kGrid2Count];
  double x[kGrid2Count];
  double y[kGrid2Count];
  RoughnessRow(grid, roughness, lambda);
  for (int k = 0; k < grid.count; ++k) {
    // The factor is taken at each grid point because the duct ratios depend on Re; topLambda below
    // therefore includes it.
    lambda[k] *= ShapeFactor(kind, shape1, shape2, grid.re[k]);
    x[k] = std::log(grid.re[k]);
    y[k] = std::log(lambda[k]);
  }
  entry.roughness = roughness;
  entry.kind = kind;
  entry.shape1 = shape1;
  entry.shape2 = shape2;
  entry.topLambda = lambda[grid.count - 1];
  entry.entryType = kReynoldsTable;
  entry.splineIndex = FrictionSpline(kind, grid.count, x, y);
  *topLambda = entry.topLambda;
  return entry.splineIndex;
}

// Passes zero shapes, so it shares entries with a kind 1 request that also gives zeros.
int SetUpHarpFrictionTable_Re(double roughness, double* topLambda) {
  return SetUpPipeFrictionTable_Re(roughness, 1, 0, 0, topLambda);
}

// Tabulates lambda over the pressure gradient instead of Re, so that a known gradient yields
// lambda without iterating on the velocity. The property scale b and the diameter enter the
// abscissa and are thus part of the cache key: a new value of either builds a new spline.
int SetUpPipeFrictionTable_ScalePress(double roughness, double b, int kind, double D, double shape1,
                                      double shape2, FrictionScaleBounds* bounds) {
  if (!KnownKind(kind)) return -1;
  for (int i = 0; i < cache.count; ++i) {
    const PipeFrictionTable& e = cache.entries[i];
    if (e.entryType == kScaledPressureTable && e.roughness == roughness && e.propertyScale == b &&
        e.kind == kind && e.shape1 == shape1 && e.shape2 == shape2 && e.diameter == D) {
      *bounds = e.bounds;
      return e.splineIndex;
    }
  }
  PipeFrictionTable& entry = NewCacheEntry("SetUpPipeFrictionTable_ScalePress");
  const FrictionGrid& grid = kind == 1 ? kGrid1 : kGrid2;
  const int n = grid.count;
  double lambda[kGrid2Count];
  double X[kGrid2Count];
  RoughnessRow(grid, roughness, lambda);
  // Follows from lambda rho v^2 / (2 D) with v written through Re, where b stands for mu^2 / rho.
  // For Re = 2000, lambda = 0.032, b = 2.5e-10 and D = 0.01 it gives 16 Pa/m.
  for (int k = 0; k < n; ++k) X[k] = lambda[k] * b * grid.re[k] * grid.re[k] / 2 / D / D / D;
  // Holds the values before the shape factor, which is applied only to the spline points below.
  entry.bounds = FrictionScaleBounds{X[0], X[n - 1], lambda[n - 1]};
  double x[kGrid2Count];
  double y[kGrid2Count];
  for (int k = 0; k < n; ++k) {
    double factor = ShapeFactor(kind, shape1, shape2, grid.re[k]);
    // The gradient is proportional to lambda, so the same factor multiplies both coordinates.
    x[k] = std::log(X[k] * factor);
    y[k] = std::log(lambda[k] * factor);
  }
  entry.roughness = roughness;
  entry.propertyScale = b;
  entry.kind = kind;
  entry.shape1 = shape1;
  entry.shape2 = shape2;
  entry.diameter = D;
  entry.entryType = kScaledPressureTable;
  entry.splineIndex = FrictionSpline(kind, n, x, y);
  *bounds = entry.bounds;
  return entry.splineIndex;
}

int SetUpHarpFrictionTable_ScalePress(double roughness, double b, double D,
                                      FrictionScaleBounds* bounds) {
  return SetUpPipeFrictionTable_ScalePress(roughness, b, 1, D, 0, 0, bounds);
}

double GetPipeFrictionTable_ReMin() { return kReMin; }
double GetPipeFrictionTable_ReMax() { return kReMax; }

int harpstring(const double* roughness) {
  double top = 0;
  int index = SetUpHarpFrictionTable_Re(*roughness, &top);
  // The kind passed on is 1, so the -1 for an unknown kind cannot occur; a negative index here
  // comes from the spline set-up.
  if (index < 0) {
    KorFprintf(stderr, "\nUnable to initialize friction factor table in harpstring.");
    KorFprintf(stderr, "\nTerminating program.\n\n");
    KorExit(1);
  }
  return index;
}

double GetHarpFrictionFactor(const int* index, const double* Re) {
  double re = *Re;
  // Below 2000 the spline is not used: Re = 1000 gives 0.064. A negative Re falls under the cap
  // limit and gives 6.4e7, so callers pass the magnitude.
  if (!(re >= kReMin)) return re < kLaminarCapRe ? kLaminarCap : kLaminarCoefficient / re;
  // Above 1e8 the value at the end of the table is held.
  double x = std::log(re < kReMax ? re : kReMax);
  return std::exp(getspl(index, &x));
}

double GetHarpFrictionGradient(double Re, double* lambda, double v, double c, double rho, double D,
                               double f, const int* index) {
  *lambda = GetHarpFrictionFactor(index, &Re);
  // With Re = |v| D f / c, putting 64/Re into the general formula cancels |v|. The gradient is
  // then linear in v and goes to zero with it, without the cap on lambda taking part.
  if (Re < kReMin) return -32 * c * v * rho / (D * D * f);
  return -*lambda * v * std::fabs(v) * rho / (2 * D);
}

double GetPipeFrictionGradient(double Re, int kind, double* lambda, double multiplier, double v,
                               double rho, double D, const int* index) {
  if (kind == 1) {
    *lambda = GetHarpFrictionFactor(index, &Re);
  } else {
    // No laminar branch here: below 1400 the spline continues as a straight line of slope -1, so
    // halving Re doubles lambda until the cap applies.
    double x = std::log(Re < kReMax ? Re : kReMax);
    // Kinds 2 and 3 already carry their shape factor in the spline, so a multiplier given for them
    // is ignored.
    double m = kind == 4 ? multiplier : 1;
    double l = m * std::exp(getspl(index, &x));
    *lambda = l > kLaminarCap ? kLaminarCap : l;
  }
  // v |v| keeps the sign of the velocity, so the gradient opposes the flow in either direction.
  return -*lambda * v * std::fabs(v) * rho / (2 * D);
}

// Ratio to the circular-pipe friction factor, from separate laminar and turbulent fits blended
// over Re 1500 to 2500. For a = 1 the fits give 0.8849 and 0.9976, for a = 0 they give 1.4995 and
// 1.0941.
double RectDuctFrictionRatio(double a, const double* Re) {
  double laminar = ((-0.8378 * a + 2.1453) * a - 1.9221) * a + 1.4995;
  double turbulent = -0.0965 * a + 1.0941;
  const double from = 1500;
  const double to = 2500;
  return smoothblend2(&laminar, &turbulent, Re, &from, &to);
}

// Needs k below 1, because log(k) is a divisor in the laminar part. With k = 0.5 and e = 0 that
// part is 0.25 / (1.25 - 1.082), about 1.488.
double AnnulusFrictionRatio(double k, double e, const double* Re) {
  double P = (((((-30.66 * k + 103.23) * k - 137.53) * k + 93.333) * k - 35.794) * k + 8.8911) * k +
             0.0111;
  double eccentricity = 1 + P * e;
  double laminar =
      (1 - k) * (1 - k) / (1 + k * k + (1 - k * k) / std::log(k)) / (eccentricity * eccentricity);
  // Both fits give 1 for e = 0 and lower the turbulent ratio as e grows: at e = 1 they give 0.7703
  // and 0.7.
  double E = k < 0.7 ? ((0.7093 * e - 1.1635) * e + 0.2245) * e + 1
                     : 1 - 0.9 * e * e * (1 - (2.0 / 3.0) * e);
  // Coefficients h4 .. h0 of H(k) by Reynolds band.
  static constexpr double kBands[4][5] = {
      {-0.247, 0.6245, -0.5959, 0.2831, 1.0019},  // Re <= 50000
      {-0.158, 0.4104, -0.418, 0.2263, 1.001},    // up to 500000
      {-0.053, 0.1852, -0.2548, 0.1777, 1.0002},  // up to 5000000
      {-0.029, 0.0973, -0.1473, 0.1263, 0.9999},  // above
  };
  double re = *Re;
  // A limit belongs to the lower band, so Re = 50000 still uses the first row.
  const double* h = kBands[re <= 50000 ? 0 : re <= 500000 ? 1 : re <= 5000000 ? 2 : 3];
  // The bands are not blended: at k = 0.5, H goes from 1.0571 in the first band to 1.0511 in the
  // second.
  double H = (((h[0] * k + h[1]) * k + h[2]) * k + h[3]) * k + h[4];
  double turbulent = E * H;
  const double from = 1800;
  const double to = 3500;
  return smoothblend2(&laminar, &turbulent, Re, &from, &to);
}
