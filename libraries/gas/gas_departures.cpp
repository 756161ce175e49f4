// Partial derivatives and departure functions of the cubic equations of state, in closed
// form per equation, and the sensitivities of the volume and of the enthalpy departure to the
// constants a, b and r. Every quantity is per unit mass at a state (v, p, T) on the equation.
#include <cmath>

#include "gas_internal.h"
#include "gas_real.h"

namespace {

constexpr double kSqrt2 = 1.4142135623730951;

// Integral of b/(v(v+b)) from v to infinity, the volume term of the Redlich-Kwong and Soave
// departures. It needs v > 0 and v + b > 0.
double L(double v, double b) { return std::log(1 + b / v); }
// The Peng-Robinson counterpart of L: DP factors into the two terms of this quotient. For b > 0
// the logarithm is negative, so the formulas with LP carry the opposite sign to those with L.
double LP(double v, double b) { return std::log((v + b * (1 - kSqrt2)) / (v + b * (1 + kSqrt2))); }
double DP(double v, double b) { return v * v + 2 * v * b - b * b; }

// (dp/dv)_T of the equations 1 to 4.
double DpDv(const CubicTerms& e, double v, double T) {
  // Slope of the repulsion term r T/(v - b). With r T = 8, a = 3, b = 1, v = 3 it is -8/4 = -2,
  // and the van der Waals attraction adds 6/27, giving about -1.778.
  const double rep = -e.r * T / ((v - e.b) * (v - e.b));
  switch (e.eos) {
    case EOSIND_VDW:
      return 2 * e.a / (v * v * v) + rep;
    case EOSIND_RK:
      return rep + e.a * (2 * v + e.b) / (std::sqrt(T) * v * v * (v + e.b) * (v + e.b));
    case EOSIND_SRK:
      return rep + e.a * e.alpha * (2 * v + e.b) / (v * v * (v + e.b) * (v + e.b));
    // Peng-Robinson lands here, and so would a perfect gas: callers test IsCubic first.
    default: {
      const double d = DP(v, e.b);
      return rep + 2 * e.a * e.alpha * (v + e.b) / (d * d);
    }
  }
}

// Pressure slope over temperature at constant volume. The attraction contributes through the
// temperature derivative of its factor: -1/(2 T sqrt(T)) for Redlich-Kwong, alpha1 for the two
// alpha equations, nothing for van der Waals.
double DpDt(const CubicTerms& e, double v, double p, double T) {
  switch (e.eos) {
    case EOSIND_VDW:
      return e.r / (v - e.b);
    case EOSIND_RK:
      return e.r / (v - e.b) + e.a / (2 * T * std::sqrt(T) * v * (v + e.b));
    case EOSIND_SRK:
      return e.r / (v - e.b) - e.a * e.alpha1 / (v * (v + e.b));
    case EOSIND_PR:
      return e.r / (v - e.b) - e.a * e.alpha1 / DP(v, e.b);
    default:
      return p / T;
  }
}

// Relies on the four cubic equations having consecutive codes, van der Waals first and
// Peng-Robinson last.
bool IsCubic(int eos) { return eos >= EOSIND_VDW && eos <= EOSIND_PR; }

// The temperature function of the attraction term: 1, 1/sqrt(T), alpha.
double Theta(const CubicTerms& e, double T) {
  if (e.eos == EOSIND_VDW) return 1;
  if (e.eos == EOSIND_RK) return 1 / std::sqrt(T);
  return e.alpha;
}

CubicTerms CheckedTerms(const TpGas* gas, double T) {
  GAS_ASSERT(gas->eosind != EOSIND_UNUSED);
  return CubicTermsAt(gas, T);
}

}  // namespace

// Gathers the constants in the order a, b, m, Tc and evaluates alpha with its first two
// temperature derivatives. The gas constant is read through its pointer on each call.
CubicTerms CubicTermsAt(const TpGas* gas, double T) {
  CubicTerms e;
  e.eos = gas->eosind;
  e.r = *gas->gasConstant;
  e.a = gas->eosConstants[0];
  e.b = gas->eosConstants[1];
  e.m = gas->eosConstants[2];
  e.Tc = gas->eosConstants[3];
  // Neutral values for the equations without an alpha function, so that alpha is 1 and its
  // derivatives vanish.
  e.alpha = 1;
  e.alpha1 = 0;
  e.alpha2 = 0;
  if (e.eos == EOSIND_SRK || e.eos == EOSIND_PR) {
    const double tau = T / e.Tc;
    const double sq = std::sqrt(tau);
    // alpha is the square of f, and alpha1 and alpha2 follow by the chain rule. At T = Tc, f = 1,
    // so alpha = 1, alpha1 = -m/Tc and alpha2 = (m*m + m)/(2 Tc*Tc). T and Tc must be positive.
    const double f = 1 + e.m * (1 - sq);
    e.alpha = f * f;
    e.alpha1 = -(e.m / e.Tc) * f / sq;
    e.alpha2 = e.m * e.m / (2 * T * e.Tc) + f * e.m / sq / tau / (e.Tc * e.Tc) / 2;
  }
  return e;
}

double RealGasDpdT(const double* v, const double* p, const double* T, const TpGas* gas) {
  return DpDt(CheckedTerms(gas, *T), *v, *p, *T);
}

// Reciprocal of the isothermal slope, or -v/p for a perfect gas. It grows without bound towards
// the critical point, where that slope goes to zero.
double RealGasDvdp(const double* v, const double* p, const double* T, const TpGas* gas) {
  const CubicTerms e = CheckedTerms(gas, *T);
  if (!IsCubic(e.eos)) return -*v / *p;
  return 1 / DpDv(e, *v, *T);
}

double RealGasDvdT(const double* v, const double* p, const double* T, const TpGas* gas) {
  const CubicTerms e = CheckedTerms(gas, *T);
  const double V = *v;
  // Implicit derivative of (p + a/v^2)(v - b) = r T at constant pressure.
  if (e.eos == EOSIND_VDW) return e.r / (*p + e.a / (V * V) - 2 * e.a * (V - e.b) / (V * V * V));
  if (!IsCubic(e.eos)) return V / *T;
  // Triple product rule: (dv/dT)_p = -(dv/dp)_T (dp/dT)_v.
  return -RealGasDvdp(v, p, T, gas) * RealGasDpdT(v, p, T, gas);
}

// Integral of T (dp/dT)_v - p over the volume from infinity, the ideal-gas limit, to v. Dividing
// by b requires b to be non-zero for all but van der Waals.
double RealGasUDeparture(const double* v, const double* /*p*/, const double* T, const TpGas* gas) {
  const CubicTerms e = CheckedTerms(gas, *T);
  const double V = *v, t = *T;
  switch (e.eos) {
    case EOSIND_VDW:
      return -e.a / V;
    case EOSIND_RK:
      return -3 * e.a * L(V, e.b) / (2 * e.b * std::sqrt(t));
    case EOSIND_SRK:
      return e.a * (t * e.alpha1 - e.alpha) * L(V, e.b) / e.b;
    case EOSIND_PR:
      return e.a * (e.alpha - t * e.alpha1) * LP(V, e.b) / (2 * kSqrt2 * e.b);
    default:
      return 0;
  }
}

// Internal energy departure plus p v - r T, with p replaced by the equation of state; p itself is
// therefore only passed on. For van der Waals with r T = 8, a = 3, b = 1, v = 3: 4 - 2 = 2, which
// is u = -1 plus 11 - 8.
double RealGasHDeparture(const double* v, const double* p, const double* T, const TpGas* gas) {
  const CubicTerms e = CheckedTerms(gas, *T);
  const double V = *v, t = *T;
  const double rep = e.b * e.r * t / (V - e.b);
  switch (e.eos) {
    case EOSIND_VDW:
      return rep - 2 * e.a / V;
    case EOSIND_RK:
      return RealGasUDeparture(v, p, T, gas) + rep - e.a / (std::sqrt(t) * (V + e.b));
    case EOSIND_SRK:
      return RealGasUDeparture(v, p, T, gas) + rep - e.a * e.alpha / (V + e.b);
    case EOSIND_PR:
      return RealGasUDeparture(v, p, T, gas) - e.a * e.alpha * V / DP(V, e.b) + rep;
    default:
      return 0;
  }
}

double RealGasCpDeparture(const double* v, const double* p, const double* T, const TpGas* gas) {
  const CubicTerms e = CheckedTerms(gas, *T);
  const double V = *v, t = *T;
  if (e.eos == EOSIND_VDW) {
    const double x = 1 - e.b / V;
    // The van der Waals pressure is linear in T, so cv has no departure and only cp - cv - r
    // remains, folded into one fraction.
    return -e.r / (1 - e.r * t * V / (2 * e.a * x * x));
  }
  if (!IsCubic(e.eos)) return 0;
  const double dpdt = DpDt(e, V, *p, t);
  // cp - cv - r, from cp - cv = -T (dp/dT)^2/(dp/dv). The logarithmic term added below is the
  // departure of cv.
  const double dcp = -e.r - t * dpdt * dpdt / DpDv(e, V, t);
  switch (e.eos) {
    case EOSIND_RK:
      return 3 * e.a * L(V, e.b) / (4 * e.b * t * std::sqrt(t)) + dcp;
    case EOSIND_SRK:
      return e.a * t * e.alpha2 * L(V, e.b) / e.b + dcp;
    default:
      return -e.a * e.alpha2 * t * LP(V, e.b) / (2 * kSqrt2 * e.b) + dcp;
  }
}

// Departure from the ideal gas at the same T and p. The argument of the first logarithm equals p
// (v - b)/(r T) on the equation of state and must be positive; the second term integrates the
// temperature dependence of the attraction.
double RealGasSDeparture(const double* v, const double* /*p*/, const double* T, const TpGas* gas) {
  const CubicTerms e = CheckedTerms(gas, *T);
  const double V = *v, t = *T, rt = e.r * t;
  switch (e.eos) {
    case EOSIND_VDW:
      return e.r * std::log(1 - e.a * (V - e.b) / (rt * V * V));
    case EOSIND_RK:
      return e.r * std::log(1 - e.a * (V - e.b) / (std::sqrt(t) * rt * V * (V + e.b))) -
             e.a * L(V, e.b) / (2 * e.b * t * std::sqrt(t));
    case EOSIND_SRK:
      return e.r * std::log(1 - e.a * e.alpha * (V - e.b) / (rt * V * (V + e.b))) +
             e.a * e.alpha1 * L(V, e.b) / e.b;
    case EOSIND_PR:
      return e.r * std::log(1 - e.a * e.alpha * (V - e.b) / (rt * DP(V, e.b))) -
             e.a * e.alpha1 * LP(V, e.b) / (2 * kSqrt2 * e.b);
    default:
      return 0;
  }
}

double realgas_z_(const double* v, const double* p, const double* T, const int* index) {
  return *p * *v / (*GetTpGas(*index)->gasConstant * *T);
}

// Implicit derivative at constant p and T: the pressure change per unit of a, divided by the slope
// dp/dv, with both sides multiplied by (v - b)^2.
double realgas_dvda_(const double* v, const double* p, const double* T, const int* index) {
  const CubicTerms e = CheckedTerms(GetTpGas(*index), *T);
  const double V = *v, t = *T, rt = e.r * t;
  // On the equation of state this is (v - b)^2 times the attraction pressure, so a need not appear
  // below. With r T = 8, a = 3, b = 1, v = 3, p = 11/3 it is 4/3, and the van der Waals result is
  // 4/(8 - 72) = -0.0625.
  const double E = rt * (V - e.b) - *p * (V - e.b) * (V - e.b);
  const double vb2 = (V - e.b) * (V - e.b);
  switch (e.eos) {
    case EOSIND_VDW:
      return vb2 / (2 * V * E - rt * V * V);
    case EOSIND_RK:
    case EOSIND_SRK:
      return Theta(e, t) * vb2 / ((2 * V + e.b) * E - rt * V * (V + e.b));
    case EOSIND_PR:
      return e.alpha * vb2 /
             (2 * (V + e.b) * E - rt * (V + (1 - kSqrt2) * e.b) * (V + (1 + kSqrt2) * e.b));
    default:
      return 0;
  }
}

double realgas_dvdb_(const double* v, const double* p, const double* T, const int* index) {
  const CubicTerms e = CheckedTerms(GetTpGas(*index), *T);
  const double V = *v, t = *T, rt = e.r * t, P = *p;
  switch (e.eos) {
    case EOSIND_VDW: {
      // p + a/v^2 stands for r T/(v - b). With the same numbers w = 27 * 16 = 432 and the result
      // is 432/(432 - 48) = 1.125.
      const double w = V * V * V * (P + e.a / (V * V)) * (P + e.a / (V * V));
      return w / (w - 2 * e.a * rt);
    }
    case EOSIND_RK:
    case EOSIND_SRK:
      // Both sensitivities share the divisor dp/dv, so dv/db is dv/da times the ratio of the
      // pressure changes due to b and to a. Dividing by Theta takes out the factor dv/da contains.
      return -realgas_dvda_(v, p, T, index) * (V / Theta(e, t)) *
             (2 * rt * V / ((V - e.b) * (V - e.b)) - P);
    case EOSIND_PR:
      return -realgas_dvda_(v, p, T, index) *
             (rt * DP(V, e.b) / ((V - e.b) * (V - e.b)) + 2 * (V - e.b) * (rt / (V - e.b) - P)) /
             e.alpha;
    default:
      return 0;
  }
}

double realgas_dvdr_(const double* v, const double* p, const double* T, const int* index) {
  const CubicTerms e = CheckedTerms(GetTpGas(*index), *T);
  const double V = *v, t = *T, P = *p;
  // The volume polynomial left once r T/(v - b) is eliminated through the equation of state; it is
  // the same for the Soave and Peng-Robinson denominators.
  const double q = V * V - 2 * V * e.b - e.b * e.b;
  switch (e.eos) {
    case EOSIND_VDW:
      return V * V * V * t / (V * V * V * P - e.a * (V - 2 * e.b));
    case EOSIND_RK:
    case EOSIND_SRK: {
      const double W = (V * (V + e.b)) * (V * (V + e.b));
      return W * t / (W * P - e.a * Theta(e, t) * q);
    }
    case EOSIND_PR: {
      const double W = DP(V, e.b) * DP(V, e.b);
      return W * t / (W * P - e.a * e.alpha * q);
    }
    default:
      return t / P;
  }
}

// Derivative of the enthalpy departure at constant v and T; the change of v with r is not
// included. The same holds for the derivatives to a and b below.
double realgas_dhdr_(const double* v, const double* p, const double* T, const int* index) {
  const CubicTerms e = CheckedTerms(GetTpGas(*index), *T);
  const double V = *v, t = *T;
  switch (e.eos) {
    case EOSIND_VDW:
    case EOSIND_RK:
    case EOSIND_PR:
      return e.b * t / (V - e.b);
    case EOSIND_SRK:
      // Equals b T/(v - b) as well when p lies on the equation: the attraction part inside z
      // cancels against the last term.
      return t * (realgas_z_(v, p, T, index) - 1) + e.a * e.alpha / (e.r * (V + e.b));
    default:
      return 0;
  }
}

// The departure is linear in a, so this is its attraction part divided by a.
double realgas_dhda_(const double* v, const double* /*p*/, const double* T, const int* index) {
  const CubicTerms e = CheckedTerms(GetTpGas(*index), *T);
  const double V = *v, t = *T;
  switch (e.eos) {
    case EOSIND_VDW:
      return -2 / V;
    case EOSIND_RK:
      return -(1 / std::sqrt(t)) * (1 / (V + e.b) + 3 * L(V, e.b) / (2 * e.b));
    case EOSIND_SRK:
      return -e.alpha / (V + e.b) + (t * e.alpha1 - e.alpha) * L(V, e.b) / e.b;
    case EOSIND_PR:
      return (e.alpha - t * e.alpha1) * LP(V, e.b) / (2 * kSqrt2 * e.b) - e.alpha * V / DP(V, e.b);
    default:
      return 0;
  }
}

double realgas_dhdb_(const double* v, const double* /*p*/, const double* T, const int* index) {
  const CubicTerms e = CheckedTerms(GetTpGas(*index), *T);
  const double V = *v, t = *T, b = e.b, a = e.a;
  // Derivative to b of the repulsion part b r T/(v - b), common to the four cubic equations.
  const double rep = e.r * t * V / ((V - b) * (V - b));
  switch (e.eos) {
    case EOSIND_VDW:
      return rep;
    case EOSIND_RK:
      return rep + a / (std::sqrt(t) * (V + b) * (V + b)) -
             (3 * a / (2 * b * std::sqrt(t))) * (1 / (V + b) - L(V, b) / b);
    case EOSIND_SRK:
      return rep + a * e.alpha / ((V + b) * (V + b)) +
             a * (t * e.alpha1 - e.alpha) * (1 / (b * (V + b)) - L(V, b) / (b * b));
    case EOSIND_PR: {
      const double d = DP(V, b);
      // The first added term comes from DP in the p v part, the second from LP/b, where the
      // derivative of LP to b is -2 sqrt(2) v/DP.
      return rep + 2 * a * e.alpha * V * (V - b) / (d * d) -
             a * (e.alpha - t * e.alpha1) * (V / (b * d) + LP(V, b) / (2 * kSqrt2 * b * b));
    }
    default:
      return 0;
  }
}
