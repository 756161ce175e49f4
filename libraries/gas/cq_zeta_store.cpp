// The process-wide store of loss-coefficient tables: zeta over the pressure-drop number X as a
// spline of ln(zeta) over ln(X), Cq over X and Cq over the Reynolds number on linear axes
// with the origin as first point, and zeta tables made from friction laws. A flow solver
// forms X = dp / (rho nu^2) before it knows the flow, looks the coefficient up and then
// computes the flow.
#include <cmath>
#include <cstdlib>
#include <limits>

#include "expression_object.h"
#include "koratexit.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "loss_internal.h"
#include "splines.h"

namespace {

// The one store shared by all set-ups and lookups of the process. The slots 0 to count - 1 are
// filled, and the index a set-up returns is simply the slot number, so entries must never be
// reordered or removed during a run.
CqZetaTableStore store{};

// Back to the all-zero state after the free: with capacity 0 again, the next set-up reallocates
// from a null pointer and installs this hook anew. The splines behind the handles are not released
// here.
void FreeCqZetaTables(int, int) {
  std::free(store.entries);
  store = CqZetaTableStore{};
}

// The reference points into the array that MakeCqZetaTableRoom may move, so it must not be kept
// across a set-up.
const CqZetaTable& CheckedEntry(const int* index, const char* message) {
  if (*index < 0 || *index >= store.count) {
    KorFprintf(stderr, "%s", message);
    KorExit(1);
  }
  return store.entries[*index];
}

// Cubic splines carry slope 0 at the last point and a straight continuation at both ends;
// linear splines hold their end values.
int LossSpline(int kind, int n, const double* x, const double* y, int firstEnd, double firstSlope) {
  if (kind == 1) {
    const int given = 2;
    const double lastSlope = 0;
    const int straight = 1;
    return splinit_(&n, x, y, &firstEnd, &firstSlope, &given, &lastSlope, &straight, &straight);
  }
  const int held = 2;
  return lsplinit_(&n, x, y, &held, &held);
}

// The handle goes to the reader of the kind it was built with, so the stored kind must be the one
// passed to LossSpline. x and the result are on the axes of the table: logarithms for zeta, plain
// values for Cq.
double EvaluateLossSpline(const CqZetaTable& t, double x) {
  if (t.splineKind == 1) return getspl(&t.handle, &x);
  const int noReport = 0;
  return getlspl(&t.handle, &x, &noReport);
}

// The point checks shared by the three set-ups: every coefficient and Reynolds number must
// be above 0.
bool CheckPositivePoints(const char* header, const double* coefficient, const double* Re, int n) {
  // Stops at the first bad point and reports it counted from 1. The set-ups rely on this test
  // before they take logarithms or divide by a coefficient.
  for (int i = 0; i < n; ++i) {
    if (coefficient[i] <= 0) {
      KorFprintf(stderr, "%s", header);
      KorFprintf(
          stderr,
          "\nThe input table contains a point with negative pressure drop coefficient (%lf).",
          coefficient[i]);
      KorFprintf(stderr, "\nCheck point # %d", i + 1);
      return false;
    }
    if (Re[i] <= 0) {
      KorFprintf(stderr, "%s", header);
      KorFprintf(
          stderr,
          "\nThe input table contains a point with a negative Reynolds (%lf). All points must have Re>0.",
          Re[i]);
      KorFprintf(stderr, "\nCheck point # %d", i + 1);
      return false;
    }
  }
  return true;
}

constexpr const char* kZetaHeader = "\nError detected in SetUpZetaTable utility:";
constexpr const char* kCqHeader = "\nError detected in SetUpCqTable utility:";
constexpr const char* kCqReHeader = "\nError detected in SetUpCqReTable utility:";

// Reynolds grid of the zeta tables made from friction laws: 10 points per decade from 10,
// the exponents made by repeated addition.
constexpr double kLawGridFirstRe = 10;
constexpr double kLawGridLastRe = 1e10;
constexpr double kLawGridStep = 0.1;

// (10 - 1) * 10 = 90 points. The last one is 10^9.9, as the upper limit itself is left out. The
// factor 10 is the inverse of kLawGridStep, so the two must change together.
int LawGridCount() {
  return static_cast<int>((std::log10(kLawGridLastRe) - std::log10(kLawGridFirstRe)) * 10);
}

}  // namespace

CqZetaTableStore* GetCqZetaTableStore() { return &store; }

// Must run before CommitCqZetaTable, which does not test the capacity. The release hook is
// installed while the capacity is still 0, hence once per filling of the store and not at each
// growth.
void MakeCqZetaTableRoom(const char* where) {
  if (store.count < store.capacity) return;
  if (store.capacity == 0) KorInstallAtEnd(FreeCqZetaTables, 0);
  store.capacity += 10;
  store.entries = static_cast<CqZetaTable*>(
      KorRealloc(store.entries, sizeof(CqZetaTable) * static_cast<size_t>(store.capacity), where));
}

// Called last in a set-up, so a refused table leaves the count unchanged and its slot is used by
// the next one.
int CommitCqZetaTable(const CqZetaTable& entry) {
  store.entries[store.count] = entry;
  return store.count++;
}

void FillLogReynoldsGrid(double firstExponent, double step, int count, double* Re) {
  double e = firstExponent;
  for (int i = 0; i < count; ++i) {
    Re[i] = std::pow(10.0, e);
    e += step;
  }
}

int SetUpZetaTable(const double* D, const double* zeta, const double* Re, const int* kind,
                   const int* n) {
  const char* where = "SetUpZetaTable";
  MakeCqZetaTableRoom(where);
  int count = *n;
  if (!CheckPositivePoints(kZetaHeader, zeta, Re, count)) return -1;
  for (int i = 0; i + 1 < count; ++i) {
    // Re sqrt(zeta) rises exactly when X does, because X is its square over 2 D^2. A rising Re
    // alone is not enough: Re 1000 with zeta 0.5 gives 707, but Re 2000 with zeta 0.1 gives 632
    // and is refused.
    double here = Re[i] * std::sqrt(zeta[i]);
    double next = Re[i + 1] * std::sqrt(zeta[i + 1]);
    // Written as a negation so that a NaN in either product is refused as well.
    if (!(here < next)) {
      KorFprintf(stderr, "%s", kZetaHeader);
      KorFprintf(stderr,
                 "\nThe input table contains a point with invalid Reynolds / zeta evolution.");
      KorFprintf(stderr,
                 "\nYou must ensure that (Re[i]*sqrt(zeta[i])) < ( Re[i+1]*sqrt(zeta[i+1])).");
      KorFprintf(stderr, "\nPlease check points %d and %d:", i, i + 1);
      KorFprintf(stderr, "\nwhere Re[%d]= %lf, zeta[%d]= %lf, Re[%d]/Cq[%d]= %lf", i, Re[i], i,
                 zeta[i], i, i, here);
      KorFprintf(stderr, "\nand   Re[%d]= %lf, zeta[%d]= %lf, Re[%d]/Cq[%d]= %lf", i + 1, Re[i + 1],
                 i + 1, zeta[i + 1], i + 1, i + 1, next);
      return -1;
    }
  }
  LossWorkArray x(count, where);
  LossWorkArray y(count, where);
  double firstX = 0;
  for (int i = 0; i < count; ++i) {
    // For example zeta 0.5, Re 1000 and D 0.1 give X = 2.5e7, stored as ln(X) = 17.03.
    double X = zeta[i] * Re[i] * Re[i] / 2 / *D / *D;
    // Kept without the logarithm, since get_zeta_from_table_ compares and scales with X itself.
    if (i == 0) firstX = X;
    x[i] = std::log(X);
    y[i] = std::log(zeta[i]);
  }
  // zeta proportional to 1/X at the first point: the laminar law.
  int handle = LossSpline(*kind, count, x.get(), y.get(), 2, -1);
  if (handle < 0) {
    KorFprintf(stderr, "%s", kZetaHeader);
    KorFprintf(stderr, "\nUnable to set up spline for zeta(Re).");
    return -1;
  }
  return CommitCqZetaTable(CqZetaTable{*D, firstX, *kind, handle, 0, 0});
}

int SetUpCqTable(const double* D, const double* Cq, const double* Re, const int* kind,
                 const int* n) {
  const char* where = "SetUpCqTable";
  MakeCqZetaTableRoom(where);
  int count = *n;
  if (!CheckPositivePoints(kCqHeader, Cq, Re, count)) return -1;
  for (int i = 0; i + 1 < count; ++i) {
    // X of a Cq table is (Re/Cq)^2 / (2 D^2), so a rising Re/Cq keeps the abscissas rising.
    double here = Re[i] / Cq[i];
    double next = Re[i + 1] / Cq[i + 1];
    if (!(here < next)) {
      KorFprintf(stderr, "%s", kCqHeader);
      KorFprintf(stderr,
                 "\nThe input table contains a point with invalid Reynolds / Cq evolution.");
      KorFprintf(stderr, "\nYou must ensure that (Re[i]/Cq[i]) < ( Re[i+1]/Cq[i+1]).");
      KorFprintf(stderr, "\nPlease check points %d and %d:", i, i + 1);
      KorFprintf(stderr, "\nwhere Re[%d]= %lf, cq[%d]= %lf, Re[%d]/Cq[%d]= %lf", i, Re[i], i, Cq[i],
                 i, i, here);
      KorFprintf(stderr, "\nand   Re[%d]= %lf, cq[%d]= %lf, Re[%d]/Cq[%d]= %lf", i + 1, Re[i + 1],
                 i + 1, Cq[i + 1], i + 1, i + 1, next);
      return -1;
    }
  }
  // One place more than the input for the origin, which precedes the first point because every X
  // is above 0.
  LossWorkArray x(count + 1, where);
  LossWorkArray y(count + 1, where);
  x[0] = y[0] = 0;
  for (int i = 0; i < count; ++i) {
    // Cq 0.6 at Re 600 gives Re/Cq = 1000, and with D 0.1 X = 5e7.
    x[i + 1] = (1 / (Cq[i] * Cq[i])) * Re[i] * Re[i] / 2 / *D / *D;
    y[i + 1] = Cq[i];
  }
  // A natural end at the origin: a slope imposed there would turn Cq negative on these
  // linear axes.
  int handle = LossSpline(*kind, count + 1, x.get(), y.get(), 1, 0);
  if (handle < 0) {
    KorFprintf(stderr, "%s", kCqHeader);
    KorFprintf(stderr, "\nUnable to set up spline for Cq(Re).");
    return -1;
  }
  return CommitCqZetaTable(CqZetaTable{*D, 0, *kind, handle, 0, 0});
}

// The abscissa is Re itself, so no diameter enters and 0 is stored for it. Points are expected in
// order of increasing Re.
int SetUpCqReTable(const double* Cq, const double* Re, const int* kind, const int* n) {
  int count = *n;
  if (!CheckPositivePoints(kCqReHeader, Cq, Re, count)) return -1;
  const char* where = "SetUpCqReTable";
  MakeCqZetaTableRoom(where);
  LossWorkArray x(count + 1, where);
  LossWorkArray y(count + 1, where);
  x[0] = y[0] = 0;
  for (int i = 0; i < count; ++i) {
    x[i + 1] = Re[i];
    y[i + 1] = Cq[i];
  }
  int handle = LossSpline(*kind, count + 1, x.get(), y.get(), 1, 0);
  if (handle < 0) {
    KorFprintf(stderr, "%s", kCqReHeader);
    KorFprintf(stderr, "\nUnable to set up spline for Cq(Re).");
    return -1;
  }
  return CommitCqZetaTable(CqZetaTable{0, 0, *kind, handle, 0, 0});
}

// tableD is the diameter that scales X in the table, while D belongs to the pipe and enters
// through L / D.
int SetUpZetaPipeFriction2_(const double* tableD, const double* D, const double* L,
                            const int* law) {
  int count = LawGridCount();
  LossWorkArray Re(count, "SetUpZetaPipeFriction2_ for Re");
  LossWorkArray zeta(count, "SetUpZetaFanningFactor_ for zeta");
  FillLogReynoldsGrid(std::log10(kLawGridFirstRe), kLawGridStep, count, Re.get());
  for (int i = 0; i < count; ++i) {
    // Starts at 0 so that a point left unset by streval gives zeta 0, which CheckPositivePoints
    // refuses.
    double darcy = 0;
    streval(law, &Re[i], &darcy);
    zeta[i] = darcy * *L / *D;
  }
  const int cubic = 1;
  return SetUpZetaTable(tableD, zeta.get(), Re.get(), &cubic, &count);
}

int SetUpZetaFromFanningFactor_(const double* D, const double* L, const int* kind, const int* law,
                                const double* multiplier) {
  int count = LawGridCount();
  LossWorkArray Re(count, "SetUpZetaFromFanningFactor_ for Re");
  LossWorkArray zeta(count, "SetUpZetaFromFanningFactor_ for zeta");
  FillLogReynoldsGrid(std::log10(kLawGridFirstRe), kLawGridStep, count, Re.get());
  for (int i = 0; i < count; ++i) {
    double fanning = 0;
    if (!streval(law, &Re[i], &fanning)) {
      KorFprintf(stderr, "\nError detected in SetUpZetaFromFanningFactor_ utility:");
      KorFprintf(
          stderr,
          "\nUnable to generate properly a spline from this Fanning friction factor table or expression.");
      return -1;
    }
    // Four times the Fanning factor is the Darcy factor: 0.005 with L 10, D 0.1 and multiplier 1
    // gives zeta 2.
    zeta[i] = *multiplier * fanning * 4 * (*L / *D);
  }
  return SetUpZetaTable(D, zeta.get(), Re.get(), kind, &count);
}

void get_zeta_from_table_(const double* X, double* zeta, const int* index) {
  const CqZetaTable& t = CheckedEntry(index, "\nCall to get_zeta_from_table_ with invalid index\n");
  // Keeps the division by x below away from zero and from negative values.
  double x = *X > 0 ? *X : std::numeric_limits<double>::denorm_min();
  // The 1/X law is applied here and not left to the spline, so linear tables, which hold their end
  // value, follow it too. With firstX 1000 and zeta 64 there, X = 500 gives 128; at firstX the
  // factor is 1 and the curve has no step.
  if (x <= t.firstX) {
    *zeta = std::exp(EvaluateLossSpline(t, std::log(t.firstX))) * t.firstX / x;
    return;
  }
  *zeta = std::exp(EvaluateLossSpline(t, std::log(x)));
}

void get_cq_from_table_(const double* x, double* Cq, const int* index) {
  const CqZetaTable& t = CheckedEntry(index, "\nCall to get_cq_from_table_ with invalid index\n");
  *Cq = EvaluateLossSpline(t, *x);
}

void get_flow_from_zeta_table_(const double* dp, const double* D, const double* A, double* Re,
                               double* v, double* Q, double* zeta, const double* rho,
                               const double* nu, const int* index) {
  if (*dp == 0) {
    *Re = *v = *Q = *zeta = 0;
    return;
  }
  double magnitude = std::fabs(*dp);
  // Equals zeta Re^2 / (2 D^2) for the flow sought, which is why zeta can be found before the
  // speed is known.
  double X = magnitude / *nu / *nu / *rho;
  get_zeta_from_table_(&X, zeta, index);
  // Solves dp = zeta rho v^2 / 2 for v. With dp 200, rho 1000 and zeta 0.4 the speed is 1. Re is
  // formed from this unsigned speed and stays positive for a negative dp, unlike v and Q.
  double speed = std::sqrt(magnitude * (2 / *rho / *zeta));
  *Re = speed * *D / *nu;
  *v = *dp < 0 ? -speed : speed;
  *Q = *v * *A;
}
