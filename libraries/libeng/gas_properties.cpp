// Properties of one gas of an engine mixture: cp, h, mu and lambda by the gas's property
// model (PN, Janaf, constant, linear, NASA), continued beyond the validity ranges, with the
// saturation of unphysical values, the plain accessors of a gas record and the once-only
// range warnings of a mixture.
//
// Beyond a validity bound Tx a law continues from Tx: cp, mu and lambda linearly with the
// law's slope there, h quadratically so that dh/dT stays the continued cp.
#include <cmath>

#include "gas_internal.h"
#include "gas_library.h"

namespace {

// Turns a base-10 exponent into a natural one: exp(kLn10 * x) equals 10^x. The same factor returns
// in PnMu when that power is differentiated.
constexpr double kLn10 = 2.302585092994046;
constexpr double kMuFloor = 1e-10;
// Pressure that the single-gas entries hand to the laws in place of their own unnamed pressure
// argument. Only the NASA branch passes p on, so for the other models the value has no effect.
constexpr double kOneBar = 100000;

// Stops the run when a law is asked of a record of another model, because the same coefficient
// arrays mean different things from model to model.
void RequireModel(const EngGas* gas, int degree, const char* text) {
  if (gas->degree == degree) return;
  KorFprintf(stderr, "\nAssertion failed: %s\n", text);
  KorExit(1);
}

// PN: the bound that T has passed, if any (the bounds themselves count as passed).
bool PnOutside(const EngGas& g, double T, double* bound) {
  // Exactly at a bound the continuation is used, but there T - x is 0, so it yields the same value
  // as the law itself. *bound is left unwritten when the result is false.
  if (T <= g.tMinMu)
    *bound = g.tMinMu;
  else if (T >= g.tMaxMu)
    *bound = g.tMaxMu;
  else
    return false;
  return true;
}

// Takes d = T - tRef, not a temperature; callers subtract tRef first. The polynomial is a
// dimensionless factor on cpRef.
double PnCpIn(const EngGas& g, double d) {
  const double* c = g.coefLow;
  return g.cpRef * (c[0] + c[1] * d + c[2] * d * d);
}

double PnCpSlope(const EngGas& g, double d) {
  return g.cpRef * (g.coefLow[1] + 2 * g.coefLow[2] * d);
}

// Integral of PnCpIn over d, plus two terms that do not vary with T. c[5] is the offset
// EngInitEnthalpy_ chooses so that h is 0 at tRefEnthalpy; changing the constant part here moves
// every PN enthalpy unless that offset is computed again.
double PnHIn(const EngGas& g, double T) {
  const double* c = g.coefLow;
  const double d = T - g.tRef;
  return g.cpRef * d * (c[0] + c[1] * d / 2 + c[2] * d * d / 3) + g.cpRef * c[0] * g.tRef + c[5];
}

double PnCp(const EngGas& g, double T) {
  double x;
  if (!PnOutside(g, T, &x)) return PnCpIn(g, T - g.tRef);
  const double dx = x - g.tRef;
  return PnCpIn(g, dx) + PnCpSlope(g, dx) * (T - x);
}

double PnMu(const EngGas& g, double T) {
  const double* m = g.muCoef;
  double x;
  if (!PnOutside(g, T, &x)) {
    const double d = T - g.tRef;
    return g.muRef * std::exp(kLn10 * (m[0] + m[1] * d + m[2] * d * d));
  }
  const double dx = x - g.tRef;
  const double t = std::exp(kLn10 * (m[0] + m[1] * dx + m[2] * dx * dx));
  // Tangent to 10^q at the bound: the derivative of 10^q is ln(10) * q' * 10^q, with q' = m[1] + 2
  // * m[2] * dx. Far enough from the bound this line can go below zero, which enggasmu_ catches
  // with its floor.
  return g.muRef * (t + kLn10 * (m[1] + 2 * m[2] * dx) * t * (T - x));
}

double PnLambda(const EngGas& g, double T) {
  const double* l = g.lambdaCoef;
  const double d = T - g.tRef;
  double x;
  if (!PnOutside(g, T, &x)) return g.lambdaRef * (l[0] + l[1] * d + l[2] * d * d);
  const double dx = x - g.tRef;
  // The tangent at dx, multiplied out. l0 + l1 dx + l2 dx^2 + (l1 + 2 l2 dx)(d - dx) collapses to
  // this form, so value and slope both meet the inner law at the bound.
  return g.lambdaRef * ((l[1] + 2 * l[2] * dx) * d - l[2] * dx * dx + l[0]);
}

// Janaf: the coefficient set in force at T and the bound of the cp range it has passed.
struct JanafSet {
  const double* a;
  bool outside;
  // Filled in even when T is inside the range, so it has a use only while outside is true.
  double bound;
};

JanafSet JanafAt(const EngGas& g, double T) {
  // T equal to tMidCp takes the high set. With bounds 200, 1000 and 6000, T = 150 gives the low
  // set, outside, bound 200; T = 1000 gives the high set, inside; T = 6500 gives the high set,
  // outside, bound 6000.
  if (T < g.tMidCp) return {g.coefLow, T < g.tMinCp, g.tMinCp};
  return {g.coefHigh, T > g.tMaxCp, g.tMaxCp};
}

double JanafP(const double* a, double T) {
  return a[0] + T * (a[1] + T * (a[2] + T * (a[3] + T * a[4])));
}

double JanafPSlope(const double* a, double T) {
  return a[1] + T * (2 * a[2] + T * (3 * a[3] + T * 4 * a[4]));
}

// Term-by-term integral of JanafP with a[5] as its constant. The result is h divided by r, so
// EngGasHLaw multiplies it by gas.r; the two polynomials must change together or dh/dT no longer
// equals cp.
double JanafHOverRIn(const double* a, double T) {
  return T * (a[0] + T * (a[1] * 0.5 +
                          T * (a[2] * 0.3333333333333333 + T * (a[3] * 0.25 + T * a[4] * 0.2)))) +
         a[5];
}

double JanafCp(const EngGas& g, double T) {
  const JanafSet s = JanafAt(g, T);
  if (!s.outside) return g.r * JanafP(s.a, T);
  return g.r * (JanafP(s.a, s.bound) + JanafPSlope(s.a, s.bound) * (T - s.bound));
}

double JanafHOverR(const EngGas& g, double T) {
  const JanafSet s = JanafAt(g, T);
  if (!s.outside) return JanafHOverRIn(s.a, T);
  const double dt = T - s.bound;
  // Integrating the linear cp continuation gives these three terms: h/r at the bound, cp/r there
  // times dt, and half the cp/r slope times dt squared.
  return JanafHOverRIn(s.a, s.bound) + JanafP(s.a, s.bound) * dt +
         0.5 * JanafPSlope(s.a, s.bound) * dt * dt;
}

double PnEnthalpy(const EngGas& g, double T) {
  double x;
  if (!PnOutside(g, T, &x)) return PnHIn(g, T);
  const double dx = x - g.tRef, dt = T - x;
  return PnHIn(g, x) + PnCpIn(g, dx) * dt + 0.5 * PnCpSlope(g, dx) * dt * dt;
}

// A quadratic law c0 + c1 T + c2 T^2, continued linearly beyond [low, high].
double QuadraticInRange(const double* c, double low, double high, double T) {
  if (T > low && T < high) return c[0] + T * (c[1] + T * c[2]);
  const double x = T <= low ? low : high;
  // Tangent at x, multiplied out. With c = {0, 0, 1}, high = 10 and T = 12 it gives 20 * 12 - 100
  // = 140, which is the value 100 at the bound plus slope 20 times 2.
  return (c[1] + 2 * c[2] * x) * T - c[2] * x * x + c[0];
}

// Once-only message pair about gas g of mixture m, under warning flag entry (1 to 6).
void WarnOnce(EngGas& gas, int entry, double T, int g, int m, const char* second) {
  // Written as !(T > 0) so that a NaN temperature is also passed over. The flag stays clear in
  // that case, and a later call with a positive T can still report.
  if (gas.warnFlags[entry - 1] != 0 || !(T > 0)) return;
  KorFprintf(stderr, "\nError in data of gas %d in mixture %d.\n", g, m);
  KorFprintf(stderr, "%s", second);
  gas.warnFlags[entry - 1] = 1;
}

// Sets the flag but does not test it; engchecktrange_ tests it before calling, and that is what
// keeps the message from repeating.
void RangeWarning(EngGas& gas, int entry, const char* text, int g, int m) {
  KorFprintf(stderr, "%s", text);
  KorFprintf(stderr, "\nusing gas %d in mixture %d.\n", g, m);
  KorFprintf(stderr, "\nLinear extrapolation is made\n");
  gas.warnFlags[entry - 1] = 1;
}

}  // namespace

// --- NASA gases, evaluated by the gas library ------------------------------------------------

double EngNasaCp(const EngGas& gas, double p, double T) {
  // The yeb_ functions take every argument by address. The id is copied because the record is
  // const here, and p and T are already local copies.
  int id = gas.nasaGasId;
  return yeb_cp_(&p, &T, &id);
}

double EngNasaEnthalpy(const EngGas& gas, double p, double T) {
  int id = gas.nasaGasId;
  return yeb_h_(&p, &T, &id);
}

double EngNasaMu(const EngGas& gas, double p, double T) {
  int id = gas.nasaGasId;
  return yeb_mu_(&p, &T, &id);
}

double EngNasaLambda(const EngGas& gas, double p, double T) {
  int id = gas.nasaGasId;
  return yeb_lam_(&p, &T, &id);
}

double EngNasaEnthalpyConstant(const EngGas& gas, double T) {
  const int id = gas.nasaGasId, selector = 1;
  double* block = nullptr;
  double r = 0;
  // block is null until this call has been given its address, so the call has to come before
  // block[7] is read below.
  yeb_get_cp_range_(&T, &block, &id);
  yeb_get_gas_param_(&selector, &r, &id);
  return block[7] - gas.hRefNasa / r;
}

// --- Laws -------------------------------------------------------------------------------------

double EngGasCpLaw(const EngGas& gas, int model, double p, double T) {
  switch (model) {
    case ENG_GAS_PN:
      return PnCp(gas, T);
    case ENG_GAS_JANAF:
      return JanafCp(gas, T);
    case ENG_GAS_CONSTANT:
      return gas.cpRef;
    case ENG_GAS_LINEAR:
      return gas.coefLow[0] + gas.coefLow[1] * T;
    case ENG_GAS_NASA:
      return EngNasaCp(gas, p, T);
    default:
      return 0;
  }
}

double EngGasHLaw(const EngGas& gas, int model, double p, double T) {
  switch (model) {
    case ENG_GAS_PN:
      return PnEnthalpy(gas, T);
    case ENG_GAS_JANAF:
      return gas.r * JanafHOverR(gas, T);
    case ENG_GAS_CONSTANT:
      return gas.cpRef * (T - gas.tRefEnthalpy);
    case ENG_GAS_LINEAR:
      return 0.5 * gas.coefLow[1] * T * T + gas.coefLow[0] * T + gas.coefLow[5];
    case ENG_GAS_NASA:
      // hRefNasa is the library enthalpy at tRefEnthalpy, stored by EngInitEnthalpy_. Before that
      // has run, the difference is not referred to the common zero point.
      return EngNasaEnthalpy(gas, p, T) - gas.hRefNasa;
    default:
      return 0;
  }
}

double EngGasMuLaw(const EngGas& gas, int model, double p, double T) {
  switch (model) {
    case ENG_GAS_PN:
      return PnMu(gas, T);
    case ENG_GAS_JANAF:
      return QuadraticInRange(gas.muCoef, gas.tMinMu, gas.tMaxMu, T);
    case ENG_GAS_CONSTANT:
      return gas.muRef;
    case ENG_GAS_LINEAR:
      return gas.muCoef[0] + gas.muCoef[1] * T;
    case ENG_GAS_NASA:
      return EngNasaMu(gas, p, T);
    default:
      // An unknown model yields exactly the floor, so enggasmu_ treats it like a saturated
      // viscosity and warns.
      return kMuFloor;
  }
}

double EngGasLambdaLaw(const EngGas& gas, int model, double p, double T) {
  switch (model) {
    case ENG_GAS_PN:
      return PnLambda(gas, T);
    case ENG_GAS_JANAF:
      return QuadraticInRange(gas.lambdaCoef, gas.tMinLambda, gas.tMaxLambda, T);
    case ENG_GAS_CONSTANT:
      return gas.lambdaRef;
    case ENG_GAS_LINEAR:
      return gas.lambdaCoef[0] + gas.lambdaCoef[1] * T;
    case ENG_GAS_NASA:
      return EngNasaLambda(gas, p, T);
    default:
      return 0;
  }
}

double EngJanafHOverR(const double* T, const EngGas* gas) {
  RequireModel(gas, ENG_GAS_JANAF, "gas->degree == Janaf");
  return JanafHOverR(*gas, *T);
}

double EngPnEnthalpy(const double* T, const EngGas* gas) {
  RequireModel(gas, ENG_GAS_PN, "gas->degree == PN");
  return PnEnthalpy(*gas, *T);
}

// --- Single-gas entries -----------------------------------------------------------------------

double enggascp_(const double*, const double* T, const int* m, const int* g) {
  EngGas& gas = EngGasAt(EngGetGprops(), *m, *g);
  double cp = EngGasCpLaw(gas, gas.degree, kOneBar, *T);
  // The negated comparison is true for NaN as well as for negative values, so both come back as 0.
  // A law value of exactly 0 also triggers the warning below.
  if (!(cp >= 0)) cp = 0;
  if (cp == 0) WarnOnce(gas, 6, *T, *g, *m, "\nSpecific heat is saturated to 0.\n");
  return cp;
}

double enggash_(const double*, const double* T, const int* m, const int* g) {
  const EngGas& gas = EngGasAt(EngGetGprops(), *m, *g);
  return EngGasHLaw(gas, gas.degree, kOneBar, *T);
}

double enggasmu_(const double*, const double* T, const int* m, const int* g) {
  EngGas& gas = EngGasAt(EngGetGprops(), *m, *g);
  double mu = EngGasMuLaw(gas, gas.degree, kOneBar, *T);
  // NaN fails the comparison too and becomes the floor. The equality test that follows is exact
  // because mu has just been assigned that very constant.
  if (!(mu >= kMuFloor)) mu = kMuFloor;
  if (mu == kMuFloor)
    WarnOnce(gas, 5, *T, *g, *m, "\nAbsolute viscosity is saturated to 1.e-10.\n");
  return mu;
}

double enggetr_(const int* m, const int* g) { return EngGasAt(EngGetGprops(), *m, *g).r; }

double enggasrho_(const double* p, const double* T, const int* m, const int* g) {
  // Perfect gas law, p / (r T). For p = 101325, r = 287 and T = 300 it gives about 1.177.
  return *p / enggetr_(m, g) / *T;
}

double enggettrefh_(const int* m, const int* g) {
  return EngGasAt(EngGetGprops(), *m, *g).tRefEnthalpy;
}

double enggetmolarmass_(const int* m, const int* g) {
  return EngGasAt(EngGetGprops(), *m, *g).molarMass;
}

double enggethformation_(const int* m, const int* g) {
  return EngGasAt(EngGetGprops(), *m, *g).hFormation;
}

int enggetlatentheat_(const int* m, const int* g, double* latentHeat) {
  *latentHeat = EngGasAt(EngGetGprops(), *m, *g).latentHeat;
  return 0;
}

double enggethconst_(const int* m, const int* g) {
  const EngGas& gas = EngGasAt(EngGetGprops(), *m, *g);
  switch (gas.degree) {
    case ENG_GAS_JANAF:
      // Picks the set in force at tRefEnthalpy, with the same strict comparison as JanafAt.
      return gas.tMidCp > gas.tRefEnthalpy ? gas.coefLow[5] : gas.coefHigh[5];
    case ENG_GAS_NASA:
      return EngNasaEnthalpyConstant(gas, gas.tRefEnthalpy);
    default:
      return gas.coefLow[5];
  }
}

int enggetngas_(const int* m) { return EngGetGprops()->gasCount[*m]; }

void engchecktrange_(const double*, const double* T, int n, const int* m) {
  EngGas* gases = EngMixtureGases(*m, n, "engchecktrange_");
  // Has to come before gases[0] is read for the model.
  if (n <= 0) return;
  // The first gas decides the model for the whole loop, so the bounds of the other gases are read
  // as belonging to that model.
  const int model = gases[0].degree;
  const double t = *T;
  for (int g = 1; g <= n; ++g) {
    EngGas& gas = gases[g - 1];
    int* flags = gas.warnFlags;
    if (model == ENG_GAS_PN) {
      if (flags[0] == 0 && gas.tMinMu > t)
        RangeWarning(gas, 1, "\nWarning: minimum temperature allowed has been reached\n", g, *m);
      if (flags[1] == 0 && t >= gas.tMaxMu)
        RangeWarning(gas, 2, "\nWarning: maximum temperature allowed has been reached\n", g, *m);
    } else if (model == ENG_GAS_JANAF) {
      // One flag serves all three lower bounds. With tMinMu = 200 and tMinLambda = 250, T = 240
      // reports conductivity, and a later fall below 200 stays silent. The upper bounds share
      // flags[1] in the same way.
      if (flags[0] == 0) {
        if (t <= gas.tMinMu)
          RangeWarning(gas, 1,
                       "\nWarning: minimum absolute viscosity temperature allowed has been "
                       "reached\n",
                       g, *m);
        else if (t <= gas.tMinLambda)
          RangeWarning(gas, 1,
                       "\nWarning: minimum thermal conductivity temperature allowed has been "
                       "reached\n",
                       g, *m);
        else if (t <= gas.tMinCp)
          RangeWarning(gas, 1,
                       "\nWarning: minimum specific heat temperature allowed has been reached\n", g,
                       *m);
      }
      if (flags[1] == 0) {
        if (t >= gas.tMaxMu)
          RangeWarning(gas, 2,
                       "\nWarning: maximum absolute viscosity temperature allowed has been "
                       "reached\n",
                       g, *m);
        else if (t >= gas.tMaxLambda)
          RangeWarning(gas, 2,
                       "\nWarning: maximum thermal conductivity temperature allowed has been "
                       "reached\n",
                       g, *m);
        else if (t >= gas.tMaxCp)
          RangeWarning(gas, 2,
                       "\nWarning: maximum specific heat temperature allowed has been reached\n", g,
                       *m);
      }
    }
  }
}
