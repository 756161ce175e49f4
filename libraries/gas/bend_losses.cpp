// Pressure-drop coefficients of pipe bends from the Idelchik bend data: zeta = A1 B1 C1 kRe,
// A1 of the bend angle, B1 of the ratio R/D of bend radius to diameter, C1 of the aspect
// ratio of the cross-section and kRe the Reynolds correction, plus the wall friction of the
// bend length. The data tables become splines on first use in a run, shared by all bends.
#include <cmath>
#include <cstdlib>

#include "koratexit.h"
#include "kormessage.h"
#include "loss_internal.h"
#include "splines.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

constexpr int kA1Count = 11;
// Angles are in degrees, whereas geta1b1 receives radians and converts before the lookup.
constexpr double kA1Angle[kA1Count] = {0, 20, 30, 45, 60, 75, 90, 110, 130, 150, 180};
constexpr double kA1[kA1Count] = {0, 0.31, 0.45, 0.6, 0.78, 0.9, 1.0, 1.13, 1.2, 1.28, 1.4};

constexpr int kB1Count = 21;
constexpr double kB1RadiusRatio[kB1Count] = {0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.25, 1.5, 2,  4, 6,
                                             8,   10,  15,  20,  25,  30,  35,   40,  45, 50};
constexpr double kB1[kB1Count] = {1.18, 0.77, 0.51, 0.37, 0.28, 0.21, 0.19, 0.17, 0.15, 0.11, 0.09,
                                  0.07, 0.07, 0.06, 0.05, 0.05, 0.04, 0.04, 0.03, 0.03, 0.03};

constexpr int kC1Count = 12;
constexpr double kC1AspectRatio[kC1Count] = {0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4, 5, 6, 7, 8};
constexpr double kC1[kC1Count] = {1.3, 1.17, 1.09, 1.0, 0.9, 0.85, 0.85, 0.9, 0.95, 0.98, 1.0, 1.0};

constexpr int kKReReCount = 12;
constexpr int kKReRatioCount = 3;
constexpr double kKReRe[kKReReCount] = {1e4, 1.4e4, 2e4,   3e4, 4e4, 6e4,
                                        8e4, 1e5,   1.4e5, 2e5, 3e5, 4e5};
constexpr double kKReRadiusRatio[kKReRatioCount] = {0.5, 0.55, 0.7};
// One row per R/D, the Reynolds number running fastest.
constexpr double kKRe[kKReRatioCount][kKReReCount] = {
    {1.4, 1.33, 1.26, 1.19, 1.14, 1.09, 1.06, 1.04, 1.0, 1.0, 1.0, 1.0},     // 0.5
    {1.67, 1.58, 1.49, 1.4, 1.34, 1.26, 1.21, 1.19, 1.17, 1.14, 1.06, 1.0},  // 0.55
    {2.0, 1.89, 1.77, 1.64, 1.56, 1.46, 1.38, 1.3, 1.15, 1.02, 1.0, 1.0},    // 0.7
};

constexpr int kStraight = 1;
constexpr int kHeld = 2;
constexpr int kNoReport = 0;

// Reynolds grid of the bend tables.
constexpr double kBendReMin = 10;
constexpr double kBendReMax = 1e8;
constexpr int kLogarithmicGrid = 2;
constexpr int kPointsPerDecade = 10;

// A negative handle means that the spline is not built yet; the builders test for that before they
// create one.
IdelchikSplines splines;

// Every handle unset and the callback to be registered again by the next run.
void UnsetIdelchikSplines(int, int) { splines = IdelchikSplines{}; }

void UnsetBendAngleSplines(int, int) {
  splines.a1 = -1;
  splines.b1 = -1;
}

// One end code serves both ends of the curve. A negative result means that no spline was made.
int IdelchikCurve(int n, const double* x, const double* y, int ends) {
  return lsplinit_(&n, x, y, &ends, &ends);
}

int BuildC1() {
  // A failed build leaves the handle negative, so the next call tries again.
  if (splines.c1 < 0) splines.c1 = IdelchikCurve(kC1Count, kC1AspectRatio, kC1, kHeld);
  return splines.c1;
}

int BuildKRe() {
  if (splines.kRe < 0) {
    // Reynolds number is the first axis because it runs fastest in kKRe; swapping the axes would
    // pair the values with the wrong nodes.
    int n1 = kKReReCount;
    int n2 = kKReRatioCount;
    splines.kRe =
        lsplinit2_(&n1, &n2, kKReRe, kKReRadiusRatio, &kKRe[0][0], &kHeld, &kHeld, &kHeld, &kHeld);
  }
  return splines.kRe;
}

// A bend's zeta table (as zeta or converted to Cq) through the store.
template <class Register>
int BendTable(const char* caller, double* angle, const double* R, const double* D,
              const double* roughness, const double* aspectRatio, Register registerPoints) {
  double* zeta = nullptr;
  double* Re = nullptr;
  int n = 0;
  const char* message = nullptr;
  int kind = kLogarithmicGrid;
  int density = kPointsPerDecade;
  // Nothing has to be freed on failure, since bendzetaRe sets both arrays to null first and fills
  // them in only on success.
  if (bendzetaRe(&zeta, &Re, &n, &kBendReMin, &kBendReMax, &kind, &density, angle, R, D, roughness,
                 aspectRatio, &message) < 0) {
    KorFprintf(stderr, "error in %s: %s", caller, message);
    return -1;
  }
  // Frees both arrays once the callback has returned, also when it throws. The callback may change
  // the points but must not keep pointers to them.
  struct Owned {
    double* zeta;
    double* Re;
    ~Owned() {
      std::free(zeta);
      std::free(Re);
    }
  } owned{zeta, Re};
  return registerPoints(zeta, Re, n);
}

}  // namespace

IdelchikSplines& GetIdelchikSplines() { return splines; }

void RegisterIdelchikReset() {
  // The flag sits in the same struct that the reset clears, so one registration is made per run
  // and the next run makes its own.
  if (splines.resetRegistered) return;
  KorInstallAtEnd(UnsetIdelchikSplines, 0);
  splines.resetRegistered = true;
}

double geta1b1(const double* angle, const double* R, const double* D, double* A1, double* B1) {
  // Testing a1 alone is enough, because both handles are stored together, and only after both
  // splines exist.
  if (splines.a1 < 0) {
    int a1 = IdelchikCurve(kA1Count, kA1Angle, kA1, kStraight);
    int b1 = a1 < 0 ? -1 : IdelchikCurve(kB1Count, kB1RadiusRatio, kB1, kStraight);
    if (b1 < 0) {
      KorFprintf(stderr, "\ngeta1b1 error: unable to initialize Idel'cik data.");
      *A1 = *B1 = 0;
      return 0;
    }
    splines.a1 = a1;
    splines.b1 = b1;
    KorResetIntAtEnd(&splines.a1, -1);
    KorResetIntAtEnd(&splines.b1, -1);
    KorInstallAtEnd(UnsetBendAngleSplines, 0);
  }
  // A bend of pi/2 with R = D looks up 90 degrees and ratio 1, giving A1 = 1.0, B1 = 0.21 and a
  // product of 0.21.
  double degrees = *angle * 180 / kPi;
  double radiusRatio = *R / *D;
  *A1 = getlspl(&splines.a1, &degrees, &kNoReport);
  *B1 = getlspl(&splines.b1, &radiusRatio, &kNoReport);
  return *A1 * *B1;
}

// Fills a table of zeta over Re for an angle in degrees. It returns 0 and hands two malloc-style
// arrays to the caller, or returns -1 with a message and leaves both null. The geometric factors
// are computed once; only the Reynolds correction and the wall friction vary along the grid.
int bendzetaRe(double** zeta, double** Re, int* n, const double* ReMin, const double* ReMax,
               const int* gridKind, const int* density, double* angle, const double* R,
               const double* D, const double* roughness, const double* aspectRatio,
               const char** message) {
  *zeta = *Re = nullptr;
  *n = 0;
  int count;
  if (*gridKind == 1) {
    count = *density;
  } else {
    // The density counts points per decade, and each logarithm is cut to a whole number before
    // subtracting. From 10 to 1e8 at 10 per decade this gives (8 - 1) * 10 = 70 intervals and 71
    // points.
    count =
        (static_cast<int>(std::log10(*ReMax)) - static_cast<int>(std::log10(*ReMin))) * *density;
  }
  int points = count + 1;
  LossWorkArray zetaValues(points, "bendzetaRe");
  LossWorkArray grid(points, "bendzetaRe");
  if (*gridKind == 1) {
    // On the even grid the density is the total number of intervals, so it must not be 0: a
    // density of 4 from 0 to 100 gives steps of 25 and 5 points.
    double step = (*ReMax - *ReMin) / count;
    for (int i = 0; i < points; ++i) grid[i] = *ReMin + i * step;
  } else {
    FillLogReynoldsGrid(std::log10(*ReMin), 1.0 / *density, points, grid.get());
  }
  RegisterIdelchikReset();
  // A1 is 0 at angle 0, and a smooth bend would then have zeta 0, which getbendcq cannot invert.
  // The replacement is written to the caller's variable.
  if (*angle <= 0) *angle = 1e-5;
  double radians = *angle * kPi / 180;
  double A1 = 0;
  double B1 = 0;
  double A1B1 = geta1b1(&radians, R, D, &A1, &B1);
  double C1 = 1;
  // The C1 table has 1.0 at aspect ratio 1, so this case needs no spline.
  if (*aspectRatio != 1) {
    if (BuildC1() < 0) {
      *message = "unable to initialize Idel'cik data for C1.";
      return -1;
    }
    C1 = getlspl(&splines.c1, aspectRatio, &kNoReport);
  }
  if (BuildKRe() < 0) {
    *message = "unable to initialize Idel'cik data for kRe.";
    return -1;
  }
  int friction = harpstring(roughness);
  double radiusRatio = *R / *D;
  for (int i = 0; i < points; ++i) {
    double kRe = 1;
    double wall = 0;
    // Zero roughness stands for a smooth bend: kRe stays 1 and no friction is added, so zeta is
    // the same at each Reynolds number.
    if (*roughness != 0) {
      kRe = getlspl2_(&splines.kRe, &grid[i], &radiusRatio, &kNoReport);
      // Angle times R / D is the arc length in diameters: 90 degrees at R / D = 2 gives about
      // 3.14, which multiplies the friction factor.
      wall = radians * GetHarpFrictionFactor(&friction, &grid[i]) * *R / *D;
    }
    zetaValues[i] = A1B1 * C1 * kRe + wall;
  }
  *n = points;
  *zeta = zetaValues.release();
  *Re = grid.release();
  return 0;
}

int getbendzeta(double* angle, const double* R, const double* D, const double* roughness,
                const double* aspectRatio) {
  // The angle is not const because bendzetaRe may replace it.
  return BendTable("getbendzeta", angle, R, D, roughness, aspectRatio,
                   [&](double* zeta, double* Re, int n) {
                     const int linear = 2;
                     return SetUpZetaTable(D, zeta, Re, &linear, &n);
                   });
}

int getbendcq(double* angle, const double* R, const double* D, const double* roughness,
              const double* aspectRatio) {
  return BendTable("getbendcq", angle, R, D, roughness, aspectRatio,
                   [&](double* zeta, double* Re, int n) {
                     // Cq is the inverse square root of zeta, so 0.25 becomes 2. The conversion
                     // overwrites the zeta array, which BendTable frees after the registration.
                     for (int i = 0; i < n; ++i) zeta[i] = 1 / std::sqrt(zeta[i]);
                     const int linear = 2;
                     return SetUpCqTable(D, zeta, Re, &linear, &n);
                   });
}
