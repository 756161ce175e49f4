// Valve flow data over the lift (flow coefficient or effective area) read from an expression
// or a table file, and the geometric flow area of a poppet valve in its three regimes.
#include <cmath>
#include <cstdlib>

#include "engine_valves.h"
#include "expression.h"
#include "korcore.h"
#include "splines.h"
#include "table.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// What distinguishes the two readers: the check at zero lift and the texts of the refusals.
struct DataKind {
  bool (*expressionAtZeroLiftOk)(double value);
  bool checkSplineAtZeroLift;
  const char* expressionRefused;
  const char* unreadable;
};

bool CoefficientAtZeroLift(double value) { return value >= 0 && value <= 1; }
bool AreaAtZeroLift(double value) { return value == 0; }

const DataKind kFlowCoefficient = {CoefficientAtZeroLift, false,
                                   "\nFlow coefficient must have a value between 0 and 1.\n",
                                   "\nImpossible to read the information for Cq parameter.\n"};
const DataKind kEffectiveArea = {AreaAtZeroLift, true,
                                 "\nEffective area for no lift must be zero.\n",
                                 "\nImpossible to read the information for Seff parameter.\n"};

// Tries the text as an expression first and only then as a table file. The return code tells the
// caller what *handle refers to: an expression, a linear spline or a cubic spline. *message is
// written only when kEngValveDataError is returned.
int ReadValveData(const DataKind& kind, const char* text, int splineType, int outOfRange,
                  int* handle, const char** message) {
  // The expression may use a single variable, the lift, under the name L.
  char variable[] = "L";
  char* names[] = {variable};
  const double zeroLift = 0;
  *handle = expinitquiet(GetGlobalSystem(), text, 1, names, 1);
  // Text that parses as an expression settles the choice: if its value at zero lift is refused,
  // the table reader is not tried.
  if (*handle >= 0) {
    if (kind.expressionAtZeroLiftOk(EvaluateExpression(*handle, &zeroLift)))
      return kEngValveExpression;
    *message = kind.expressionRefused;
    return kEngValveDataError;
  }
  int n = 0;
  double *x = nullptr, *y = nullptr;
  rtable1d(text, &n, &x, &y);
  if (n == -1) {
    *message = kind.unreadable;
    return kEngValveDataError;
  }
  int result;
  // Stays 0 when the kind asks for no spline check, so the test after the arrays are freed passes.
  double atZero = 0;
  if (splineType == 0) {
    *handle = lsplinit_(&n, x, y, &outOfRange, &outOfRange);
    if (*handle < 0) {
      *message = "\nImpossible to build a linear spline.\n";
      result = kEngValveDataError;
    } else {
      const int noReport = 0;
      if (kind.checkSplineAtZeroLift) atZero = getlspl(handle, &zeroLift, &noReport);
      result = kEngValveLinearSpline;
    }
  } else if (splineType == 1) {
    // outOfRange reaches only the linear spline; the cubic one is built with the fixed value 2 at
    // both ends.
    const int natural = 1, heldCubic = 2;
    const double noSlope = 0;
    *handle = splinit_(&n, x, y, &natural, &noSlope, &natural, &noSlope, &heldCubic, &heldCubic);
    if (*handle < 0) {
      *message = "\nImpossible to build a cubic spline.\n";
      result = kEngValveDataError;
    } else {
      if (kind.checkSplineAtZeroLift) atZero = getspl(handle, &zeroLift);
      result = kEngValveCubicSpline;
    }
  } else {
    *message = "Choice of linear and cubic splines must be either 0 or 1\n";
    result = kEngValveDataError;
  }
  // Both arrays are released here on each path that follows a successful read, including a refused
  // spline type, which is why the branches above set result instead of returning.
  std::free(x);
  std::free(y);
  if (result != kEngValveDataError && kind.checkSplineAtZeroLift && atZero != 0) {
    *message = "\nThe effective area for zero lift must be zero.\n";
    return kEngValveDataError;
  }
  return result;
}

}  // namespace

int eng_read_valve_cq(const char* text, int splineType, int outOfRange, int* handle,
                      const char** message) {
  return ReadValveData(kFlowCoefficient, text, splineType, outOfRange, handle, message);
}

int eng_read_valve_seff(const char* text, int splineType, int outOfRange, int* handle,
                        const char** message) {
  return ReadValveData(kEffectiveArea, text, splineType, outOfRange, handle, message);
}

// At the first lift the cone and curtain areas of eng_valve_geometric_area are equal; at the
// second the curtain equals the port. With Dv = 30, Ds = 6, w = 2 and a 45 degree seat the lifts
// are 4 and about 7.35, so the result is 1. A negative value under the root gives NaN, the
// comparison fails and the result is -1.
int eng_valve_regime_lifts(double Dv, double Ds, double w, const double* seat, double* firstLift,
                           double* secondLift) {
  const double cosBeta = seat[0], sinBeta = seat[1], tanBeta = seat[2];
  const double Dm = Dv - w, Dp = Dv - 2 * w;
  const double port = Dp * Dp - Ds * Ds;
  *firstLift = w / sinBeta / cosBeta;
  *secondLift = w * tanBeta + std::sqrt(port * port / 16 / (Dm * Dm) - w * w);
  return *secondLift >= *firstLift ? 1 : -1;
}

double eng_valve_geometric_area(double Dv, double Ds, double w, const double* seat,
                                const double* lift) {
  const double cosBeta = seat[0], sinBeta = seat[1], tanBeta = seat[2];
  const double Dm = Dv - w, Dp = Dv - 2 * w, L = *lift;
  const double port = 0.7853981633974483 * (Dp * Dp - Ds * Ds);
  const double rise = L - w * tanBeta;
  const double curtain = kPi * Dm * std::sqrt(rise * rise + w * w);
  const double cone = kPi * L * cosBeta * (Dp + L * cosBeta * sinBeta);
  // The smallest area governs. With Dv = 30, Ds = 6, w = 2 and a 45 degree seat, a lift of 2 gives
  // a cone of about 120, a curtain of 176 and a port of 503, so 120 is returned; at a lift of 10
  // the port is the smallest.
  const double least = curtain >= port ? port : curtain;
  return cone >= least ? least : cone;
}
