// Loss coefficients of changes of cross-section, registered as linear zeta tables in the Cq
// and zeta store: sudden expansions and contractions over Reynolds number and area ratio
// (Idelchik data), conical convergents (a local loss by relative length and angle plus wall
// friction) and conical diffusers (an expansion loss by area ratio and angle plus wall
// friction).
#include <array>
#include <cmath>

#include "kormessage.h"
#include "loss_internal.h"
#include "splines.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// LossSpline treats any kind other than 1 as linear, so the tabulated points are joined by
// straight lines in ln(zeta) over ln(X).
constexpr int kLinearKind = 2;
constexpr int kNoReport = 0;

// --- Sudden expansion and contraction: zeta over Re (fastest) and area ratio small/large -------
constexpr int kRatioCount = 11;
// Row axis of both the expansion and the contraction table; a change here needs a matching row in
// each.
constexpr double kSectionRatio[kRatioCount] = {0.01, 0.1, 0.2, 0.3, 0.4, 0.5,
                                               0.6,  0.7, 0.8, 0.9, 0.99};

constexpr int kExpansionReCount = 18;
constexpr double kExpansionRe[kExpansionReCount] = {
    10, 15, 20, 30, 40, 50, 100, 200, 500, 750, 1000, 1250, 1500, 2000, 2500, 3000, 5000, 10000};
// One row per area ratio, one column per Reynolds number: ratio 0.5 at Re 100 is row 5, column 6,
// which holds 0.9. The rows must stay contiguous, because the spline set-up receives the address
// of the first cell.
constexpr double kExpansionZeta[kRatioCount][kExpansionReCount] = {
    {3.12, 3.33, 3.08, 2.66, 2.41, 2.26, 2, 1.98, 2.11, 2.43, 2.47, 2.41, 2.13, 1.97, 1.62, 1.27,
     1.06, 1.06},  // 0.01
    {3.1, 3.2, 3, 2.4, 2.15, 1.95, 1.7, 1.65, 1.7, 1.9, 2, 1.94, 1.82, 1.6, 1.28, 1, 0.81,
     0.81},  // 0.1
    {3.1, 3.2, 2.8, 2.2, 1.85, 1.65, 1.4, 1.3, 1.3, 1.5, 1.6, 1.56, 1.45, 1.25, 0.95, 0.7, 0.64,
     0.64},  // 0.2
    {3.1, 3.1, 2.6, 2, 1.6, 1.4, 1.2, 1.1, 1.1, 1.24, 1.3, 1.24, 1.13, 0.95, 0.76, 0.6, 0.5,
     0.5},  // 0.3
    {3.1, 3, 2.4, 1.8, 1.5, 1.3, 1.1, 1, 0.85, 0.98, 1.05, 1.02, 0.94, 0.8, 0.57, 0.4, 0.36,
     0.36},  // 0.4
    {3.1, 2.8, 2.3, 1.65, 1.35, 1.15, 0.9, 0.75, 0.65, 0.81, 0.9, 0.88, 0.79, 0.65, 0.43, 0.3, 0.25,
     0.25},  // 0.5
    {3.1, 2.7, 2.15, 1.55, 1.25, 1.05, 0.8, 0.6, 0.4, 0.51, 0.6, 0.6, 0.58, 0.5, 0.33, 0.23, 0.16,
     0.16},  // 0.6
    {3.09, 2.37, 1.8, 1.24, 0.98, 0.82, 0.63, 0.46, 0.31, 0.39, 0.46, 0.46, 0.44, 0.38, 0.25, 0.18,
     0.12, 0.12},  // 0.7
    {3.08, 2.03, 1.46, 0.94, 0.72, 0.58, 0.46, 0.32, 0.21, 0.27, 0.32, 0.32, 0.3, 0.26, 0.18, 0.13,
     0.09, 0.09},  // 0.8
    {3.07, 1.7, 1.11, 0.63, 0.45, 0.35, 0.28, 0.18, 0.12, 0.15, 0.18, 0.18, 0.16, 0.14, 0.1, 0.07,
     0.05, 0.05},  // 0.9
    {3.06, 1.4, 0.8, 0.36, 0.21, 0.14, 0.13, 0.05, 0.04, 0.04, 0.05, 0.05, 0.04, 0.03, 0.03, 0.03,
     0.02, 0.02},  // 0.99
};

// May not exceed kExpansionReCount, which sizes the work array in SectionTable.
constexpr int kContractionReCount = 17;
constexpr double kContractionRe[kContractionReCount] = {
    10, 20, 30, 40, 50, 100, 200, 500, 1000, 2000, 3000, 4000, 5000, 8000, 10000, 100000, 1e6};
constexpr double kContractionZeta[kRatioCount][kContractionReCount] = {
    {5, 3.28, 2.54, 2.14, 1.9, 1.36, 1.09, 0.91, 0.77, 0.61, 0.86, 0.9, 0.88, 0.57, 0.57, 0.57,
     0.57},  // 0.01
    {5, 3.2, 2.4, 2, 1.8, 1.3, 1.04, 0.82, 0.64, 0.5, 0.63, 0.8, 0.75, 0.45, 0.5, 0.45,
     0.45},                                                                                   // 0.1
    {5, 3.1, 2.3, 1.84, 1.62, 1.2, 0.95, 0.7, 0.5, 0.4, 0.47, 0.6, 0.6, 0.4, 0.4, 0.4, 0.4},  // 0.2
    {5, 2.95, 2.15, 1.7, 1.5, 1.1, 0.85, 0.6, 0.44, 0.3, 0.33, 0.55, 0.55, 0.35, 0.35, 0.35,
     0.35},                                                                                // 0.3
    {5, 2.8, 2, 1.6, 1.4, 1, 0.78, 0.5, 0.35, 0.25, 0.26, 0.45, 0.5, 0.3, 0.3, 0.3, 0.3},  // 0.4
    {5, 2.7, 1.8, 1.46, 1.3, 0.9, 0.65, 0.42, 0.3, 0.2, 0.2, 0.4, 0.42, 0.25, 0.25, 0.25,
     0.25},  // 0.5
    {5, 2.6, 1.7, 1.35, 1.2, 0.8, 0.56, 0.35, 0.24, 0.15, 0.15, 0.35, 0.35, 0.2, 0.2, 0.2,
     0.2},  // 0.6
    {5, 2.25, 1.42, 1.09, 0.96, 0.61, 0.43, 0.27, 0.18, 0.12, 0.12, 0.27, 0.27, 0.15, 0.15, 0.15,
     0.15},  // 0.7
    {4.99, 1.91, 1.14, 0.84, 0.71, 0.43, 0.29, 0.19, 0.13, 0.08, 0.09, 0.2, 0.19, 0.11, 0.11, 0.11,
     0.11},  // 0.8
    {4.99, 1.5, 0.8, 0.58, 0.47, 0.24, 0.16, 0.1, 0.07, 0.05, 0.06, 0.12, 0.1, 0.06, 0.06, 0.06,
     0.06},  // 0.9
    {4.98, 1.25, 0.6, 0.35, 0.25, 0.07, 0.04, 0.03, 0.02, 0.02, 0.03, 0.05, 0.04, 0.03, 0.02, 0.02,
     0.02},  // 0.99
};

// --- Convergent: local loss over l/D0 (rows) and the angle in degrees (columns) ------------------
constexpr int kConvRowCount = 6;
constexpr int kConvAngleCount = 9;
constexpr double kConvLength[kConvRowCount] = {0.025, 0.05, 0.075, 0.1, 0.15, 0.6};
constexpr double kConvAngle[kConvAngleCount] = {0, 10, 20, 30, 40, 60, 100, 140, 180};
// The columns for 0 and 180 degrees hold 0.5 in every row, so the length matters between these two
// angles alone.
constexpr double kConvZeta[kConvRowCount][kConvAngleCount] = {
    {0.5, 0.47, 0.45, 0.43, 0.41, 0.4, 0.42, 0.45, 0.5},   // 0.025
    {0.5, 0.45, 0.41, 0.36, 0.33, 0.3, 0.35, 0.42, 0.5},   // 0.05
    {0.5, 0.42, 0.35, 0.3, 0.26, 0.23, 0.3, 0.4, 0.5},     // 0.075
    {0.5, 0.39, 0.32, 0.25, 0.22, 0.18, 0.27, 0.38, 0.5},  // 0.1
    {0.5, 0.37, 0.27, 0.2, 0.16, 0.15, 0.25, 0.37, 0.5},   // 0.15
    {0.5, 0.27, 0.18, 0.13, 0.11, 0.12, 0.23, 0.36, 0.5},  // 0.6
};
// Also the smallest cell of the table, so it takes effect where a bracket weight outside [0, 1]
// extrapolates below the data.
constexpr double kConvFloor = 0.11;

// --- Diffusers: expansion loss over the area ratio inlet/outlet and the angle in degrees ---------
constexpr int kDiffRowCount = 11;
constexpr double kDiffRatio[kDiffRowCount] = {0,    0.05, 0.075, 0.1, 0.15, 0.2,
                                              0.25, 0.3,  0.4,   0.5, 0.6};
// Needed for angles below the first column: the third table at ratio 0 and 1 degree extrapolates
// from 0.03 and 0.08 to about -0.003, which is raised to 0.01.
constexpr double kDiffFloor = 0.01;

constexpr int kDiff3AngleCount = 14;
constexpr double kDiff3Angle[kDiff3AngleCount] = {3,  6,  8,  10, 12, 14, 16,
                                                  20, 24, 30, 40, 60, 90, 180};
using Diff3Table = std::array<std::array<double, kDiff3AngleCount>, kDiffRowCount>;
// Rows follow kDiffRatio and columns kDiff3Angle. The first table is derived from this one, so an
// edit here changes zdiff1 as well as zdiff3, apart from the three cells replaced below.
constexpr Diff3Table kDiff3Zeta = {{
    {0.03, 0.08, 0.11, 0.15, 0.19, 0.23, 0.27, 0.36, 0.47, 0.65, 0.92, 1.15, 1.1, 1.02},   // 0
    {0.03, 0.07, 0.1, 0.14, 0.16, 0.2, 0.24, 0.32, 0.42, 0.58, 0.83, 1.04, 0.99, 0.92},    // 0.05
    {0.03, 0.07, 0.09, 0.13, 0.16, 0.19, 0.23, 0.3, 0.4, 0.55, 0.79, 0.99, 0.95, 0.88},    // 0.075
    {0.03, 0.07, 0.09, 0.12, 0.15, 0.18, 0.22, 0.29, 0.38, 0.52, 0.75, 0.93, 0.89, 0.83},  // 0.1
    {0.02, 0.06, 0.08, 0.11, 0.14, 0.17, 0.2, 0.26, 0.34, 0.46, 0.67, 0.84, 0.79, 0.74},   // 0.15
    {0.02, 0.05, 0.07, 0.1, 0.12, 0.15, 0.17, 0.23, 0.3, 0.41, 0.59, 0.74, 0.7, 0.65},     // 0.2
    {0.02, 0.05, 0.06, 0.08, 0.1, 0.13, 0.15, 0.2, 0.26, 0.35, 0.47, 0.65, 0.62, 0.58},    // 0.25
    {0.02, 0.04, 0.05, 0.07, 0.09, 0.11, 0.13, 0.18, 0.23, 0.31, 0.4, 0.57, 0.54, 0.5},    // 0.3
    {0.01, 0.03, 0.04, 0.06, 0.07, 0.08, 0.1, 0.13, 0.17, 0.23, 0.33, 0.41, 0.39, 0.37},   // 0.4
    {0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.07, 0.09, 0.12, 0.16, 0.23, 0.29, 0.28, 0.26},  // 0.5
    {0.01, 0.01, 0.02, 0.03, 0.03, 0.04, 0.05, 0.06, 0.08, 0.1, 0.15, 0.18, 0.17, 0.16},   // 0.6
}};

// The first table differs from the third in three cells.
constexpr Diff3Table MakeDiff1Table() {
  Diff3Table t = kDiff3Zeta;
  t[3][0] = 0.02;  // ratio 0.1, 3 degrees
  t[6][1] = 0.04;  // ratio 0.25, 6 degrees
  t[8][3] = 0.05;  // ratio 0.4, 10 degrees
  return t;
}
constexpr Diff3Table kDiff1Zeta = MakeDiff1Table();

constexpr int kDiff2AngleCount = 17;
// The second table has its own angle axis, starting at 2 degrees, so the angles must be passed
// along with the table they belong to.
constexpr double kDiff2Angle[kDiff2AngleCount] = {2,  4,  6,  8,  10, 12, 14, 16, 18,
                                                  20, 24, 28, 32, 40, 60, 90, 180};
constexpr double kDiff2Zeta[kDiffRowCount][kDiff2AngleCount] = {
    {0.03, 0.06, 0.1, 0.14, 0.19, 0.23, 0.29, 0.34, 0.4, 0.45, 0.59, 0.73, 0.89, 1.05, 1.1, 1.1,
     1.1},  // 0
    {0.03, 0.05, 0.09, 0.13, 0.17, 0.21, 0.26, 0.31, 0.36, 0.4, 0.53, 0.66, 0.8, 0.94, 0.99, 0.99,
     0.99},  // 0.05
    {0.03, 0.05, 0.08, 0.12, 0.16, 0.2, 0.25, 0.29, 0.34, 0.38, 0.5, 0.62, 0.76, 0.9, 0.94, 0.94,
     0.94},  // 0.075
    {0.02, 0.05, 0.08, 0.11, 0.15, 0.19, 0.24, 0.28, 0.32, 0.36, 0.48, 0.59, 0.72, 0.85, 0.89, 0.89,
     0.89},  // 0.1
    {0.02, 0.04, 0.07, 0.1, 0.14, 0.17, 0.21, 0.24, 0.29, 0.32, 0.42, 0.52, 0.64, 0.76, 0.79, 0.79,
     0.79},  // 0.15
    {0.02, 0.04, 0.06, 0.09, 0.12, 0.15, 0.18, 0.22, 0.26, 0.29, 0.38, 0.47, 0.57, 0.67, 0.7, 0.7,
     0.7},  // 0.2
    {0.02, 0.03, 0.06, 0.08, 0.11, 0.13, 0.16, 0.19, 0.22, 0.25, 0.33, 0.41, 0.5, 0.59, 0.62, 0.62,
     0.62},  // 0.25
    {0.01, 0.03, 0.05, 0.07, 0.09, 0.11, 0.14, 0.17, 0.2, 0.22, 0.29, 0.36, 0.44, 0.51, 0.54, 0.54,
     0.54},  // 0.3
    {0.01, 0.02, 0.04, 0.05, 0.07, 0.08, 0.1, 0.12, 0.14, 0.16, 0.21, 0.26, 0.32, 0.38, 0.4, 0.4,
     0.4},  // 0.4
    {0.01, 0.01, 0.02, 0.03, 0.05, 0.06, 0.07, 0.08, 0.1, 0.11, 0.15, 0.18, 0.22, 0.26, 0.27, 0.27,
     0.27},  // 0.5
    {0.01, 0.01, 0.02, 0.02, 0.03, 0.04, 0.05, 0.05, 0.06, 0.07, 0.09, 0.12, 0.14, 0.17, 0.18, 0.18,
     0.18},  // 0.6
};

// Reynolds grid of the convergent and diffuser tables: 1 .. 9 times 10 .. 1e7, then 1e8.
constexpr int kSectionReCount = 64;
// Seven decades of 9 values plus the closing 1e8 make the 64 entries.
constexpr std::array<double, kSectionReCount> MakeSectionRe() {
  std::array<double, kSectionReCount> re{};
  int i = 0;
  // Powers of ten up to 1e7 are exact in a double, so the comparison includes the last decade
  // reliably.
  for (double decade = 10; decade <= 1e7; decade *= 10)
    for (int m = 1; m <= 9; ++m) re[i++] = m * decade;
  // i is 63 here, the last slot.
  re[i] = 1e8;
  return re;
}
constexpr std::array<double, kSectionReCount> kSectionRe = MakeSectionRe();
// Fails the build if the count and the loops no longer agree.
static_assert(kSectionRe[62] == 9e7 && kSectionRe[63] == 1e8);

// Interval of x among the increasing values a[0..n-1] with its weight: the first interval
// below a[0], the last at or above a[n-1]; w may then lie outside [0, 1].
struct Bracket {
  // Lower end of the interval. Readers also access index + 1, so it may be at most n - 2.
  int index;
  double weight;
};

// Needs at least two strictly increasing values, or the division has no valid interval. On the
// convergent angles 25 gives index 2 and weight 0.5; 200 gives index 7 and weight 1.5. An x equal
// to an inner grid value starts the interval above it with weight 0.
Bracket FindBracket(const double* a, int n, double x) {
  int j = 0;
  while (j < n - 2 && x >= a[j + 1]) ++j;
  return {j, (x - a[j]) / (a[j + 1] - a[j])};
}

// Weight 0 returns low and weight 1 returns high; outside that range the line through both is
// continued.
double Blend(double low, double high, double w) { return (1 - w) * low + w * high; }

// A value of a table of rows over angles: the row blended by its bracket, then interpolated
// linearly over the angle.
template <class Row>
double RowAngleValue(const Row* rows, Bracket row, const double* angles, int angleCount,
                     double degrees) {
  // The angle is bracketed once, and the same pair of columns is used in both rows.
  Bracket a = FindBracket(angles, angleCount, degrees);
  const Row& low = rows[row.index];
  const Row& high = rows[row.index + 1];
  // Convergent table at l/D0 = 0.125 and 25 degrees: rows 0.1 and 0.15 average to 0.295 at 20
  // degrees and to 0.225 at 30 degrees, and the angle weight 0.5 then gives 0.26.
  double first = Blend(low[a.index], high[a.index], row.weight);
  double second = Blend(low[a.index + 1], high[a.index + 1], row.weight);
  return Blend(first, second, a.weight);
}

// Rows of a diffuser table: between the bracketing ratios inside [0, 0.6], else the 0.6 row.
Bracket DiffuserRow(double r) {
  // A ratio such as 0.8 skips the bracket search, which would extrapolate. Weight 1 on the
  // interval from row 9 selects row 10 alone, while its index still leaves a valid upper row.
  // Negative ratios and NaN take this path too.
  if (r >= 0 && r <= kDiffRatio[kDiffRowCount - 1])
    return FindBracket(kDiffRatio, kDiffRowCount, r);
  return {kDiffRowCount - 2, 1};
}

template <class Row>
double DiffuserValue(const Row* rows, const double* angles, int angleCount, const double* smallArea,
                     const double* largeArea, const double* angle) {
  // The angle arrives in radians, the table axes are in degrees.
  double degrees = 180 * *angle / kPi;
  double value =
      RowAngleValue(rows, DiffuserRow(*smallArea / *largeArea), angles, angleCount, degrees);
  return value > kDiffFloor ? value : kDiffFloor;
}

// index refers to the cached handle itself, so the spline is built on the first call and reused
// afterwards. A failed build leaves it negative, and the next call tries again after printing the
// message.
int SectionSpline(int& index, int reCount, const double* re, const double* zeta,
                  const char* failure) {
  RegisterIdelchikReset();
  if (index < 0) {
    int n1 = reCount;
    int n2 = kRatioCount;
    const int straight = 1;
    const int held = 2;
    index = lsplinit2_(&n1, &n2, re, kSectionRatio, zeta, &straight, &straight, &held, &held);
    if (index < 0) KorFprintf(stderr, "%s", failure);
  }
  return index;
}

// Zeta of the section at every Reynolds number of its table, as a linear zeta table.
int SectionTable(int& index, int reCount, const double* re, const double* ratio, const double* D) {
  // Sized for the longer of the two Reynolds grids; the 17 contraction points fit in the 18
  // places. A longer grid needs a larger array.
  double zeta[kExpansionReCount];
  // Fixes the area ratio and reads the surface at the grid's own Reynolds numbers, turning the
  // two-variable data into a curve over Re for this one section.
  for (int i = 0; i < reCount; ++i) zeta[i] = getlspl2_(&index, &re[i], ratio, &kNoReport);
  // The point checks of the store apply here as well, and their -1 is passed on to the caller.
  return SetUpZetaTable(D, zeta, re, &kLinearKind, &reCount);
}

// Wall friction of a conical section plus its local part, at the 64 Reynolds numbers.
int ConicalTable(const double* roughness, double n, double alpha, double local, const double* D) {
  // No test of the handle is needed, because harpstring stops the run when it cannot build the
  // table.
  int friction = harpstring(roughness);
  double zeta[kSectionReCount];
  // The friction part varies with Re, the local part is the same at every point. With a friction
  // factor of 0.02, n = 0.25 and alpha = 30 degrees the wall adds 0.02 * 0.9375 / (8 * 0.2588),
  // about 0.0091.
  for (int i = 0; i < kSectionReCount; ++i)
    zeta[i] =
        GetHarpFrictionFactor(&friction, &kSectionRe[i]) * (1 - n * n) / (8 * std::sin(alpha / 2)) +
        local;
  int count = kSectionReCount;
  return SetUpZetaTable(D, zeta, kSectionRe.data(), &kLinearKind, &count);
}

}  // namespace

// Calling it again is cheap, as an existing handle is kept. Nothing is returned, so a failure
// shows through the message and the handle that stays negative.
void create_spl_expZetaReRatio_() {
  SectionSpline(
      GetIdelchikSplines().expansion, kExpansionReCount, kExpansionRe, &kExpansionZeta[0][0],
      "\ncreate_spl_expZetaReRatio_ error: unable to initialize Idelchik data for expansion pressure loss coefficient.");
}

void create_spl_contZetaReRatio_() {
  SectionSpline(
      GetIdelchikSplines().contraction, kContractionReCount, kContractionRe,
      &kContractionZeta[0][0],
      "\ncreate_spl_contZetaReRatio_ error: unable to initialize Idelchik data for contraction pressure loss coefficient.");
}

// Reads the cached handle without building it, so create_spl_expZetaReRatio_ must have run earlier
// in the same run.
double get_spl_expZetaReRatio_(const double* Re, const double* ratio) {
  return getlspl2_(&GetIdelchikSplines().expansion, Re, ratio, &kNoReport);
}

// Depends in the same way on an earlier create_spl_contZetaReRatio_.
double get_spl_contZetaReRatio_(const double* Re, const double* ratio) {
  return getlspl2_(&GetIdelchikSplines().contraction, Re, ratio, &kNoReport);
}

int SetUpZetaExpansion_(const double* ratio, const double* D) {
  // Must come first: SectionTable evaluates the handle and does not create it.
  create_spl_expZetaReRatio_();
  return SectionTable(GetIdelchikSplines().expansion, kExpansionReCount, kExpansionRe, ratio, D);
}

int SetUpZetaContraction_(const double* ratio, const double* D) {
  create_spl_contZetaReRatio_();
  return SectionTable(GetIdelchikSplines().contraction, kContractionReCount, kContractionRe, ratio,
                      D);
}

int getconvzeta(const double* l, const double* D1, const double* D0, const double* angle,
                const double* roughness) {
  double alpha = *angle * kPi / 180;
  // Smaller over larger diameter, so its square n lies between 0 and 1 for a real convergent.
  double ratio = *D0 / *D1;
  double n = ratio * ratio;
  // The tabulated loss is scaled by the change of area. D0 0.05 and D1 0.1 give n = 0.25, so a
  // zconv value of 0.26 becomes 0.195.
  double local = zconv(l, D0, &alpha) * (1 - n);
  return ConicalTable(roughness, n, alpha, local, D0);
}

int getdiffzeta(const double*, const double* largeD, const double* smallD, const double* angle,
                const double* roughness) {
  double alpha = *angle * kPi / 180;
  // zdiff3 uses nothing but the quotient of the two areas, which equals n below.
  double smallArea = kPi * *smallD * *smallD / 4;
  double largeArea = kPi * *largeD * *largeD / 4;
  double ratio = *smallD / *largeD;
  double n = ratio * ratio;
  // No factor 1 - n here, unlike the convergent, because the area ratio is already an axis of the
  // table. For diameters 0.05 and 0.1 at 10 degrees the ratio is 0.25 and the loss 0.08.
  double expansion = zdiff3(&smallArea, &largeArea, &alpha);
  return ConicalTable(roughness, n, alpha, expansion, smallD);
}

double zconv(const double* l, const double* D0, const double* angle) {
  double degrees = 180 * *angle / kPi;
  double r = *l / *D0;
  // Above l/D0 = 0.6 the last row is held. Below 0.025 the first two rows are extrapolated with a
  // negative weight: at l = 0 the weight is -1, and 60 degrees gives 2 * 0.4 - 0.3 = 0.5. Between
  // the limits the ordinary bracket applies.
  Bracket row;
  if (r > kConvLength[kConvRowCount - 1])
    row = {kConvRowCount - 2, 1};
  else if (r < kConvLength[0])
    row = {0, (r - kConvLength[0]) / (kConvLength[1] - kConvLength[0])};
  else
    row = FindBracket(kConvLength, kConvRowCount, r);
  double value = RowAngleValue(kConvZeta, row, kConvAngle, kConvAngleCount, degrees);
  return value > kConvFloor ? value : kConvFloor;
}

// Shares the angle axis of the third table; at ratio 0.1 and 3 degrees it gives 0.02 where zdiff3
// gives 0.03.
double zdiff1(const double* smallArea, const double* largeArea, const double* angle) {
  return DiffuserValue(kDiff1Zeta.data(), kDiff3Angle, kDiff3AngleCount, smallArea, largeArea,
                       angle);
}

// At ratio 0.45 and 11 degrees the rows 0.4 and 0.5 average to 0.06 at 10 degrees and 0.07 at 12
// degrees, so the result is 0.065.
double zdiff2(const double* smallArea, const double* largeArea, const double* angle) {
  return DiffuserValue(kDiff2Zeta, kDiff2Angle, kDiff2AngleCount, smallArea, largeArea, angle);
}

// The variant getdiffzeta builds on, so a change to its table alters the diffuser tables placed in
// the store.
double zdiff3(const double* smallArea, const double* largeArea, const double* angle) {
  return DiffuserValue(kDiff3Zeta.data(), kDiff3Angle, kDiff3AngleCount, smallArea, largeArea,
                       angle);
}
