// The Peng-Robinson equation of state with volume translation (EOS kind 5): residual
// properties, saturation at T refined by one equal-pressure and equal-area Newton step,
// saturation at p from the saturation curves, the two-phase pressure and the inversions.
#include <cmath>

#include "korcore.h"
#include "splines.h"
#include "tpf_helmholtz.h"
#include "tpf_internal.h"
#include "twophase.h"

namespace {

const double kSqrt2 = std::sqrt(2.0);

// Per-call snapshot of one EOS record in the units of the formulas. The pointer r stays in it
// because At and Slope read the saturation curves through the record, so a Pr is only usable while
// that record exists.
struct Pr {
  double R, a, b, c, kappa, Tc, pc, vc, M;
  const TpfEosRecord* r;
  double At(int which, double x) const { return getspl(&r->satSplines[which], &x); }
  double Slope(int which, double x) const { return getspd(&r->satSplines[which], &x); }
};

// The record holds kPa, mol/L and g/mol. Pressure is scaled to Pa, while mol/L times g/mol is
// already kg/m3: 10 mol/L at 44 g/mol gives 440 kg/m3, so vc is 1/440 m3/kg.
Pr PrOf(const int* e) {
  const TpfEosRecord* r = tpf_get_eos(*e);
  return {r->specificGasConstant,
          r->prA,
          r->prB,
          r->prShift,
          r->prKappa,
          r->critT,
          1000 * r->critP,
          1 / (r->molarMass * r->critRho),
          r->molarMass,
          r};
}

// The state quantities of a density and temperature.
struct State {
  double v, vp, alpha, alpha1, alpha2, h, L;
};

// Everything below works on the translated volume vp = v + c, not on v. The logarithms of the
// callers need vp > b, and T must be positive because of the square root and the divisions by sq.
State StateOf(const Pr& k, double rho, double T) {
  State s{};
  s.v = 1 / rho;
  s.vp = s.v + k.c;
  const double sq = std::sqrt(T / k.Tc), f = 1 + k.kappa * (1 - sq);
  s.alpha = f * f;
  s.alpha1 = -k.kappa * f / (k.Tc * sq);
  // Second temperature derivative of alpha. It contains no f because the terms in kappa squared
  // times sq cancel when alpha1 is differentiated.
  s.alpha2 = k.kappa * (1 + k.kappa) / (2 * T * std::sqrt(T * k.Tc));
  s.h = s.vp * s.vp + 2 * k.b * s.vp - k.b * k.b;
  // h factors into the two brackets of this quotient, so the derivative of L with respect to v is
  // 2 sqrt(2) b / h. That makes L / (2 sqrt(2) b) the volume integral of 1/h, zero at infinite
  // volume and negative at finite volume.
  s.L = std::log((s.vp + k.b * (1 - kSqrt2)) / (s.vp + k.b * (1 + kSqrt2)));
  return s;
}

}  // namespace

double peng_robinson_p_(const double* rho, const double* T, const int* e) {
  const Pr k = PrOf(e);
  const State s = StateOf(k, *rho, *T);
  return k.R * *T / (s.vp - k.b) - k.a * s.alpha / s.h;
}

double peng_robinson_dpdt_(const double* rho, const double* T, const int* e) {
  const Pr k = PrOf(e);
  const State s = StateOf(k, *rho, *T);
  return k.R / (s.vp - k.b) - k.a * s.alpha1 / s.h;
}

double peng_robinson_dpdv_(const double* rho, const double* T, const int* e) {
  const Pr k = PrOf(e);
  const State s = StateOf(k, *rho, *T);
  const double w = s.vp - k.b;
  return -k.R * *T / (w * w) + 2 * k.a * s.alpha * (s.vp + k.b) / (s.h * s.h);
}

double peng_robinson_d2pdv2_(const double* rho, const double* T, const int* e) {
  const Pr k = PrOf(e);
  const State s = StateOf(k, *rho, *T);
  const double w = s.vp - k.b;
  return 2 * k.R * *T / (w * w * w) -
         2 * k.a * s.alpha * (3 * s.vp * s.vp + 6 * k.b * s.vp + 5 * k.b * k.b) / (s.h * s.h * s.h);
}

// Integral of dudv from infinite volume to v, hence zero for the dilute gas. The repulsive term of
// the pressure is proportional to T and contributes nothing.
double peng_robinson_u_(const double* rho, const double* T, const int* e) {
  const Pr k = PrOf(e);
  const State s = StateOf(k, *rho, *T);
  return k.a * (s.alpha - *T * s.alpha1) * s.L / (2 * kSqrt2 * k.b);
}

double peng_robinson_a_(const double* rho, const double* T, const int* e) {
  const Pr k = PrOf(e);
  const State s = StateOf(k, *rho, *T);
  return -k.R * *T * std::log(1 - k.b / s.vp) + k.a * s.alpha * s.L / (2 * kSqrt2 * k.b);
}

// Adds the full p v without subtracting R T, so the result tends to R T, not to zero, at low
// density.
double peng_robinson_h_(const double* rho, const double* T, const int* e) {
  return peng_robinson_u_(rho, T, e) + peng_robinson_p_(rho, T, e) / *rho;
}

double peng_robinson_s_(const double* rho, const double* T, const int* e) {
  const Pr k = PrOf(e);
  const State s = StateOf(k, *rho, *T);
  return k.R * std::log((s.vp - k.b) / s.v) - k.a * s.alpha1 * s.L / (2 * kSqrt2 * k.b);
}

// An antiderivative of the pressure over v at constant T. Only differences between two volumes on
// the same isotherm have a meaning; the saturation step uses them as the area under the isotherm.
double peng_robinson_minus_a_(const double* rho, const double* T, const int* e) {
  const Pr k = PrOf(e);
  const State s = StateOf(k, *rho, *T);
  return k.R * *T * std::log(s.vp - k.b) - k.a * s.alpha * s.L / (2 * kSqrt2 * k.b);
}

double peng_robinson_dudv_(const double* rho, const double* T, const int* e) {
  const Pr k = PrOf(e);
  const State s = StateOf(k, *rho, *T);
  return k.a * (s.alpha - *T * s.alpha1) / s.h;
}

// Temperature derivative of peng_robinson_u_: the two alpha1 terms cancel and only alpha2 remains.
// The ideal-gas part is not included.
double peng_robinson_cv_(const double* rho, const double* T, const int* e) {
  const Pr k = PrOf(e);
  const State s = StateOf(k, *rho, *T);
  return -k.a * *T * s.alpha2 * s.L / (2 * kSqrt2 * k.b);
}

void peng_robinson_alpha_(const double* T, double* alpha, double* alphaT, const int* e) {
  const Pr k = PrOf(e);
  const double sq = std::sqrt(*T / k.Tc), f = 1 + k.kappa * (1 - sq);
  *alpha = f * f;
  *alphaT = -k.kappa * f / (k.Tc * sq);
}

// Splits the pressure at fixed volume into p = A T + B alpha(T), so that NewtonT computes the
// volume terms once and updates only alpha in its loop.
void peng_robinson_vcoef_(const double* v, double* A, double* B, const int* e) {
  const Pr k = PrOf(e);
  const double vp = *v + k.c;
  *A = k.R / (vp - k.b);
  *B = -k.a / (vp * vp + 2 * k.b * vp - k.b * k.b);
}

// --- saturation at T ----------------------------------------------------------------------------

namespace {

struct PhaseValues {
  double p, p1, p2, m;
};

PhaseValues ValuesAt(double v, double T, const int* e) {
  const double rho = 1 / v;
  return {peng_robinson_p_(&rho, &T, e), peng_robinson_dpdv_(&rho, &T, e),
          peng_robinson_d2pdv2_(&rho, &T, e), peng_robinson_minus_a_(&rho, &T, e)};
}

// Rescales a linear volume step so that the second-order pressure change p1 d + p2 d d / 2 equals
// the change p1 step that the linear model predicted. With g = 1 and q = 1.5, z is 4 and y is 2/3:
// 2/3 + 0.75 x 4/9 = 1. The sign of the root is chosen so that y tends to 1 as the curvature
// vanishes. Without a real root or without curvature the step stays as it is.
double Scale(double step, double p1, double p2) {
  const double q = p2 * step * step, g = p1 * step, z = g * (g + 2 * q);
  if (z < 0 || q == 0) return step;
  const double y = g > 0 ? (-g + std::sqrt(z)) / q : (-g - std::sqrt(z)) / q;
  return y >= 0 ? y * step : step;
}

// Selects what given means and how the two phase pressures are blended: a specific volume, a
// vapour fraction, or nothing with equal weights. Only BY_VOLUME writes x.
enum Weight { BY_VOLUME, BY_QUALITY, HALF };

// Saturation at T: the start volumes from the curves, one corrected Newton step, the pressure
// at the weight. Returns false above Tc (outputs set to the critical point).
bool SaturationAtT(const double* T, Weight weight, double given, double* vV, double* vL, double* p,
                   double* x, const int* e) {
  const Pr k = PrOf(e);
  if (*T > k.Tc) {
    *p = k.pc;
    *vV = k.vc;
    *vL = -1;
    // vL = -1 marks that there is no separate liquid, and callers test its sign. x is left
    // untouched on this path.
    return false;
  }
  const double pspl = k.At(TPF_SAT_P_T_LIQ, *T);
  double vv, vl;
  if (weight == BY_QUALITY) {
    vl = 1 / k.At(TPF_SAT_RHO_T_LIQ, *T);
    vv = 1 / k.At(TPF_SAT_RHO_T_VAP, *T);
  } else {
    vl = 1 / k.At(TPF_SAT_RHO_P_LIQ, pspl);
    vv = 1 / k.At(TPF_SAT_RHO_P_VAP, pspl);
  }
  const PhaseValues V = ValuesAt(vv, *T, e), Lq = ValuesAt(vl, *T, e);
  const double D = Lq.p - V.p, E = D / (vv - vl);
  // D is the pressure difference between the phases. G compares twice the mean pressure under the
  // isotherm, area over volume difference, with the sum of the two end pressures. Both vanish at
  // equilibrium.
  const double G = 2 * (V.m - Lq.m) / (vv - vl) - (Lq.p + V.p);
  const double H = E * (Lq.p1 + V.p1) - 2 * Lq.p1 * V.p1;
  const double dvv = Scale((-G * Lq.p1 - D * (E + Lq.p1)) / H, V.p1, V.p2);
  const double dvl = Scale((D * (V.p1 + E) - G * V.p1) / H, Lq.p1, Lq.p2);
  vv += dvv;
  vl += dvl;
  const double rv = 1 / vv, rl = 1 / vl;
  const double pv = peng_robinson_p_(&rv, T, e), pl = peng_robinson_p_(&rl, T, e);
  double w = 0.5;
  if (weight == BY_VOLUME) {
    // With vl = 0.001, vv = 0.101 and v = 0.026 the fraction is 0.25. It is not limited to 0..1,
    // so a volume outside the two-phase range extrapolates the pressure below.
    w = (given - vl) / std::fabs(vv - vl);
    *x = w;
  } else if (weight == BY_QUALITY) {
    w = given;
  }
  // After a single step the two phase pressures may still differ slightly, so the weight decides
  // which one dominates.
  double ps = pl + w * (pv - pl);
  // The cubic can give negative pressures on an isotherm; when that makes the blend negative, the
  // value from the curve replaces it.
  if ((pl < 0 && ps < 0) || (pv < 0 && ps < 0)) ps = pspl;
  *vV = vv;
  *vL = vl;
  *p = ps;
  return true;
}

}  // namespace

void peng_robinson_sat_tv_(const double* T, const double* v, double* vV, double* vL, double* p,
                           double* x, const int*, const int* e) {
  SaturationAtT(T, BY_VOLUME, *v, vV, vL, p, x, e);
}

void peng_robinson_sat_tx_(const double* T, const double* x, double* vV, double* vL, double* p,
                           const int*, const int* e) {
  double unused;
  SaturationAtT(T, BY_QUALITY, *x, vV, vL, p, &unused, e);
}

void peng_robinson_sat_t_(const double* T, double* vV, double* vL, double* p, const int*,
                          const int* e) {
  double unused;
  if (SaturationAtT(T, HALF, 0, vV, vL, p, &unused, e)) {
    const double pc = PrOf(e).pc;
    if (*p > pc) *p = pc;
  }
}

// --- saturation at p ----------------------------------------------------------------------------

double peng_robinson_dpdtsat_dv_(const double* p, double* vV, double* vL, double* dvVdp,
                                 double* dvLdp, double* T, const int*, const int* e) {
  const Pr k = PrOf(e);
  if (*p >= k.pc) {
    *T = k.Tc;
    *vV = k.vc;
    *vL = -1;
    return 0;
  }
  *T = k.At(TPF_SAT_T_P_LIQ, *p);
  // The volumes come straight from the curves, without the Newton step used at given T. Their
  // pressure derivatives follow from d(1/rho)/dp = -rho'/rho^2.
  const double rl = k.At(TPF_SAT_RHO_P_LIQ, *p), rv = k.At(TPF_SAT_RHO_P_VAP, *p);
  *vL = 1 / rl;
  *vV = 1 / rv;
  *dvLdp = -k.Slope(TPF_SAT_RHO_P_LIQ, *p) / (rl * rl);
  *dvVdp = -k.Slope(TPF_SAT_RHO_P_VAP, *p) / (rv * rv);
  // The curve stores T as a function of p, hence the reciprocal. At or above the critical pressure
  // the function returns 0 earlier and leaves dvVdp and dvLdp unset.
  return 1 / k.Slope(TPF_SAT_T_P_LIQ, *p);
}

double peng_robinson_dpdtsat_(const double* p, double* vV, double* vL, double* T, const int* set,
                              const int* e) {
  double a, b;
  return peng_robinson_dpdtsat_dv_(p, vV, vL, &a, &b, T, set, e);
}

void peng_robinson_sat_p_(const double* p, double* vV, double* vL, double* T, const int* set,
                          const int* e) {
  peng_robinson_dpdtsat_(p, vV, vL, T, set, e);
}

double peng_robinson_dpdtsat_2_(const double* p, double* rhoV, double* rhoL, double* T,
                                const int* set, const int* e) {
  const Pr k = PrOf(e);
  if (*p >= k.pc) {
    *T = k.Tc;
    *rhoV = k.M * k.r->critRho;
    *rhoL = -1;
    return 0;
  }
  double vV, vL;
  const double slope = peng_robinson_dpdtsat_(p, &vV, &vL, T, set, e);
  *rhoV = 1 / vV;
  *rhoL = 1 / vL;
  return slope;
}

double peng_robinson_p2ph_(double* psat, const double* v, const double* T, const int*,
                           const int* e) {
  const Pr k = PrOf(e);
  const double rho = 1 / *v;
  if (*T >= k.Tc) {
    *psat = k.pc;
    return peng_robinson_p_(&rho, T, e);
  }
  double ps = k.At(TPF_SAT_P_T_LIQ, *T);
  // Inverts the T(p) curve by Newton steps relative to ps, starting from the p(T) curve. The two
  // curves are separate fits, and the result has to agree with T(p), which the functions of given
  // pressure use. The loop ends after at most 52 passes, converged or not.
  for (int pass = 0; pass <= 51; ++pass) {
    const double r = (*T - k.At(TPF_SAT_T_P_LIQ, ps)) / (ps * k.Slope(TPF_SAT_T_P_LIQ, ps));
    ps *= 1 + r;
    if (std::fabs(r) < 1e-14) break;
  }
  *psat = ps;
  const double vl = 1 / k.At(TPF_SAT_RHO_P_LIQ, ps), vv = 1 / k.At(TPF_SAT_RHO_P_VAP, ps);
  const double x = (*v - vl) / (vv - vl);
  // A fraction from 0 to 1, ends included, means two-phase and gives the saturation pressure;
  // otherwise the equation of state is evaluated at the given density.
  return x > 1 || x < 0 ? peng_robinson_p_(&rho, T, e) : ps;
}

// --- inversions ---------------------------------------------------------------------------------

namespace {

// Newton iteration on density with a curvature correction. The caller must set passes to 0, since
// the limit counts from its value; at the limit the last iterate is returned without any signal.
// The result is a volume, not a density.
double Density(double p, double T, double rho, int* passes, const int* e) {
  for (;;) {
    ++*passes;
    double dp = p - peng_robinson_p_(&rho, &T, e);
    const double P1 = peng_robinson_dpdv_(&rho, &T, e), P2 = peng_robinson_d2pdv2_(&rho, &T, e);
    const double kq = (-P2 - 2 * rho * P1) * dp / (P1 * P1);
    // Solves the second-order expansion of p in density instead of the linear one, only where this
    // shortens the step. For kq = -4 the factor is (1 - 3) / -4 = 0.5. The 1.001 threshold avoids
    // dividing by a kq near zero.
    if (1 - 2 * kq > 1.001) dp *= (1 - std::sqrt(1 - 2 * kq)) / kq;
    const double d = -dp * rho / P1;
    bool converged = false;
    // d is the relative density change. Limiting it to a factor between 0.05 and 2 keeps the
    // density positive, and a limited step never counts as converged.
    if (d < -0.95) {
      rho *= 0.05;
    } else if (d > 1) {
      rho *= 2;
    } else {
      rho *= 1 + d;
      converged = std::fabs(d) < 1e-14;
    }
    if (converged || *passes > 50) return 1 / rho;
  }
}

// Starts just outside the two-phase range, 1 % denser than the saturated liquid or 1 % thinner
// than the vapour, to approach the root from the side of the wanted phase. liquid must not be set
// above Tc, where vL is -1 and the start would be negative.
double Start(double T, bool liquid, double vVp, const int* set, const int* e) {
  if (!liquid) return 0.99 / vVp;
  double vV, vL, ps;
  peng_robinson_sat_t_(&T, &vV, &vL, &ps, set, e);
  return 1.01 / vL;
}

}  // namespace

double peng_robinson_pt_to_v_(const double* p, const double* T, const int* set, int* passes,
                              const int* e) {
  double vV, vL, Ts;
  peng_robinson_dpdtsat_(p, &vV, &vL, &Ts, set, e);
  const double Tc = PrOf(e).Tc;
  // Above the critical pressure there is no saturation temperature, so Tc separates the
  // liquid-like from the vapour-like start.
  const bool liquid = (vL > 0 && *T <= Ts) || (vL <= 0 && *T < Tc);
  *passes = 0;
  return Density(*p, *T, Start(*T, liquid, vV, set, e), passes, e);
}

double peng_robinson_pt_to_v2_(const double* p, const double* T, int* phase, int* warning,
                               const int* set, const int* e) {
  *warning = 0;
  double vV, vL, Ts;
  peng_robinson_dpdtsat_(p, &vV, &vL, &Ts, set, e);
  const int vapour = *T > Ts ? 1 : 0;
  // A flag of -1 switches the tracking off, as for the Helmholtz fluids: a caller that only
  // wants the volume gets neither warnings nor discontinuities.
  TpfTrackPhase(vapour, phase, warning, vL > 0, "\nWarning: saturation curve crossed ! ");
  const double Tc = PrOf(e).Tc;
  const bool liquid = vL > 0 ? vapour == 0 : *T < Tc;
  int passes = 0;
  return Density(*p, *T, Start(*T, liquid, vV, set, e), &passes, e);
}

namespace {

double NewtonT(double p, double rho, double t, double tolerance, int* passes, const int* e) {
  const double v = 1 / rho;
  double A, B;
  peng_robinson_vcoef_(&v, &A, &B, e);
  *passes = 0;
  for (;;) {
    double alpha, alpha1;
    peng_robinson_alpha_(&t, &alpha, &alpha1, e);
    double step = (p - (A * t + B * alpha)) / (A + B * alpha1);
    // Limiting the step to half of t keeps the temperature positive, as the square root in alpha
    // requires: from 300 K a step of -400 K becomes -150 K.
    if (step > 0.5 * t) step = 0.5 * t;
    if (step < -0.5 * t) step = -0.5 * t;
    t += step;
    ++*passes;
    if (std::fabs(step / t) < tolerance || *passes > 20) return t;
  }
}

}  // namespace

double peng_robinson_pv_to_t_(const double* p, const double* rho, const double* Tguess,
                              const int* useGuess, int* passes, const int* set, const int* e) {
  double vV, vL, Ts;
  peng_robinson_sat_p_(p, &vV, &vL, &Ts, set, e);
  const double v = 1 / *rho;
  // Strictly between the saturated volumes the temperature is the saturation value and no
  // iteration is needed. The test on vL excludes pressures at or above the critical one.
  if (vL > 0 && vL < v && v < vV) {
    *passes = 0;
    return Ts;
  }
  return NewtonT(*p, *rho, *useGuess == 1 ? *Tguess : Ts, 1e-10, passes, e);
}

// Has no two-phase test: inside the dome it returns the temperature at which the equation of state
// itself gives p, unlike peng_robinson_pv_to_t_.
double peng_robinson_temp_(const double* p, const double* rho, const double* Tstart, int* passes,
                           const int* e) {
  return NewtonT(*p, *rho, *Tstart, 1e-13, passes, e);
}

void peng_robinson_crit_(double* p, double* v, double* T, const int* e) {
  const Pr k = PrOf(e);
  *p = k.pc;
  *v = k.vc;
  *T = k.Tc;
}

void peng_robinson_triple_(double* p, double* v, double* T, const int* e) {
  const TpfEosRecord* r = tpf_get_eos(*e);
  *p = 1000 * r->tripleP;
  *v = 1 / (r->molarMass * r->tripleRho);
  *T = r->tripleT;
}

// p and T are upper limits, but v is the lower one, as it is the reciprocal of the greatest
// density.
void peng_robinson_limits_(double* p, double* v, double* T, const int* e) {
  const TpfEosRecord* r = tpf_get_eos(*e);
  *p = 1000 * r->maxP;
  *v = 1 / (r->molarMass * r->maxRho);
  *T = r->maxT;
}
