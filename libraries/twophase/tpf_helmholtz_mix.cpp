// Helmholtz mixtures of fixed composition (EOS kind 6): residual single-phase properties from
// the mixture's reduced residual Helmholtz energy, and the two-phase states, pressure, heat
// capacity and inversions that read the mixture's saturation curves, where the pressure
// inside the dome is linear in density between the dew and the bubble point.
#include <cmath>

#include "splines.h"
#include "tpf_helmholtz.h"
#include "twophase.h"

namespace {

// rho and T are copies, so the accessors can pass their addresses on; set and e stay borrowed from
// the caller. The derivatives arrive already multiplied by their reduced variables, so the
// formulas below use them without further scaling.
struct Mix {
  double R, rho, T;
  const int* set;
  const int* e;
  double Phi() const { return helm_mix_phir_(&rho, &T, set, e); }
  double D() const { return helm_mix_phir_d_(&rho, &T, set, e); }
  double DD() const { return helm_mix_phir_dd_(&rho, &T, set, e); }
  double DDD() const { return helm_mix_phir_ddd_(&rho, &T, set, e); }
  double Tau() const { return helm_mix_phir_t_(&rho, &T, set, e); }
  double TT() const { return helm_mix_phir_tt_(&rho, &T, set, e); }
  double DT() const { return helm_mix_phir_dt_(&rho, &T, set, e); }
};

Mix At(const double* rho, const double* T, const int* set, const int* e) {
  return {tpf_get_eos(*e)->specificGasConstant, *rho, *T, set, e};
}

struct Curves {
  const TpfEosRecord* r;
  double Tc, pc, rhoc;
  double At(int which, double x) const { return getspl(&r->satSplines[which], &x); }
  double Slope(int which, double x) const { return getspd(&r->satSplines[which], &x); }
};

// critP is scaled by 1000 and critRho by the molar mass, so that pc and rhoc can stand in for the
// pressures and densities read from the curves.
Curves CurvesOf(const int* e) {
  const TpfEosRecord* r = tpf_get_eos(*e);
  return {r, r->critT, 1000 * r->critP, r->molarMass * r->critRho};
}

}  // namespace

double cpexp_helmholtz_p_(const double* rho, const double* T, const int* set, const int* e) {
  const Mix m = At(rho, T, set, e);
  return m.rho * m.R * m.T * (1 + m.D());
}

double cpexp_helmholtz_dpdt_(const double* rho, const double* T, const int* set, const int* e) {
  const Mix m = At(rho, T, set, e);
  // DT enters with a minus because the reduced inverse temperature falls as T rises.
  return m.rho * m.R * (1 + m.D() - m.DT());
}

double cpexp_helmholtz_dpdv_(const double* rho, const double* T, const int* set, const int* e) {
  const Mix m = At(rho, T, set, e);
  // With v = 1/rho, d/dv is -rho² d/drho, hence the sign and the squared density.
  return -m.rho * m.rho * m.R * m.T * (1 + 2 * m.D() + m.DD());
}

double cpexp_helmholtz_d2pdv2_(const double* rho, const double* T, const int* set, const int* e) {
  const Mix m = At(rho, T, set, e);
  // Applies -rho² d/drho once more to dpdv; with D, DD and DDD at zero the ideal-gas value
  // 2*rho³*R*T remains.
  return m.rho * m.rho * m.rho * m.R * m.T * (2 + 6 * m.D() + 6 * m.DD() + m.DDD());
}

double cpexp_helmholtz_u_(const double* rho, const double* T, const int* set, const int* e) {
  const Mix m = At(rho, T, set, e);
  return m.R * m.T * m.Tau();
}

double cpexp_helmholtz_a_(const double* rho, const double* T, const int* set, const int* e) {
  const Mix m = At(rho, T, set, e);
  return m.R * m.T * m.Phi();
}

double cpexp_helmholtz_h_(const double* rho, const double* T, const int* set, const int* e) {
  // p/rho uses the full pressure, so the ideal R*T is included here although u is residual only.
  return cpexp_helmholtz_u_(rho, T, set, e) + cpexp_helmholtz_p_(rho, T, set, e) / *rho;
}

double cpexp_helmholtz_s_(const double* rho, const double* T, const int* set, const int* e) {
  const Mix m = At(rho, T, set, e);
  return m.R * (m.Tau() - m.Phi());
}

double cpexp_helmholtz_minus_a_(const double* rho, const double* T, const int* set, const int* e) {
  const Mix m = At(rho, T, set, e);
  // The logarithm carries the ideal gas's density dependence, which cpexp_helmholtz_a_ leaves out;
  // rho must be positive.
  return -m.R * m.T * (std::log(m.rho) + m.Phi());
}

double cpexp_helmholtz_cv_(const double* rho, const double* T, const int* set, const int* e) {
  const Mix m = At(rho, T, set, e);
  return -m.R * m.TT();
}

double cpexp_helmholtz_dudv_(const double* rho, const double* T, const int* set, const int* e) {
  const Mix m = At(rho, T, set, e);
  // This is T*dp/dT - p: the 1 + D terms cancel and only DT remains.
  return -m.rho * m.R * m.T * m.DT();
}

// --- two-phase states -------------------------------------------------------------------------

void cpexp_helmholtz_sat_trho_(const double* T, const double* rho, double* rhoV, double* rhoL,
                               double* p, const int*, const int* e) {
  const Curves c = CurvesOf(e);
  // Above Tc, rhoL = -1 marks that there is no liquid branch. T equal to Tc still reads the curves
  // here, whereas the p2ph and cv2ph functions already treat it as supercritical.
  if (*T > c.Tc) {
    *p = c.pc;
    *rhoV = c.rhoc;
    *rhoL = -1;
    return;
  }
  *rhoV = c.At(TPF_SAT_RHO_T_VAP, *T);
  *rhoL = c.At(TPF_SAT_RHO_T_LIQ, *T);
  // A density on or outside a boundary takes that boundary's pressure. Inside, p follows the line
  // in rho, and both densities are then replaced by the ones read at that p, so they no longer
  // belong to T.
  if (*rho >= *rhoL) {
    *p = c.At(TPF_SAT_P_T_LIQ, *T);
  } else if (*rho <= *rhoV) {
    *p = c.At(TPF_SAT_P_T_VAP, *T);
  } else {
    *p = c.At(TPF_SAT_MEAN_SLOPE_T, *T) * *rho + c.At(TPF_SAT_MEAN_OFFSET_T, *T);
    *rhoV = c.At(TPF_SAT_RHO_P_VAP, *p);
    *rhoL = c.At(TPF_SAT_RHO_P_LIQ, *p);
  }
}

void cpexp_helmholtz_sat_tx_(const double* T, const double* x, double* rhoV, double* rhoL,
                             double* p, const int*, const int* e) {
  const Curves c = CurvesOf(e);
  if (*T > c.Tc) {
    *p = c.pc;
    *rhoV = c.rhoc;
    *rhoL = -1;
    return;
  }
  *rhoV = c.At(TPF_SAT_RHO_T_VAP, *T);
  *rhoL = c.At(TPF_SAT_RHO_T_LIQ, *T);
  if (*x <= 0) {
    *p = c.At(TPF_SAT_P_T_LIQ, *T);
  } else if (*x >= 1) {
    *p = c.At(TPF_SAT_P_T_VAP, *T);
  } else {
    // Specific volume is linear in quality, so this is 1 / (x/rhoV + (1-x)/rhoL). With rhoV = 10,
    // rhoL = 1000 and x = 0.5, rx = 10000/505, about 19.8, far closer to the vapour.
    const double rx = *rhoV * *rhoL / (*rhoV + *x * (*rhoL - *rhoV));
    *p = c.At(TPF_SAT_MEAN_SLOPE_T, *T) * rx + c.At(TPF_SAT_MEAN_OFFSET_T, *T);
  }
}

double cpexp_helmholtz_p2ph_(const double* rho, const double* T, double* psat, const int* set,
                             const int* e) {
  const Curves c = CurvesOf(e);
  if (*T >= c.Tc) {
    *psat = c.pc;
    return cpexp_helmholtz_p_(rho, T, set, e);
  }
  double rhoV, rhoL;
  helmholtz_sat_trho_spl_(T, rho, &rhoV, &rhoL, psat, set, e);
  if (rhoV < *rho && *rho < rhoL) return *psat;
  double ps = c.At(TPF_SAT_P_T_LIQ, *T);
  for (int pass = 0; pass <= 51; ++pass) {
    // Newton step, relative to ps, for the pressure at which the liquid T(p) curve returns T. The
    // direct p(T) curve only supplies the start, so the result agrees with the inverse curve used
    // by the density test below.
    const double r = (*T - c.At(TPF_SAT_T_P_LIQ, ps)) / (ps * c.Slope(TPF_SAT_T_P_LIQ, ps));
    ps *= 1 + r;
    if (std::fabs(r) < 1e-14) break;
  }
  *psat = ps;
  // Densities are checked again at the refined pressure: outside them the single-phase equation
  // applies, otherwise the bubble pressure is returned. In both cases psat holds the bubble
  // pressure.
  if (*rho > c.At(TPF_SAT_RHO_P_LIQ, ps) || *rho < c.At(TPF_SAT_RHO_P_VAP, ps))
    return cpexp_helmholtz_p_(rho, T, set, e);
  return ps;
}

void cpexp_helmholtz_cv2ph_(const double* T, const double* rho, double* cv, const int* set,
                            const int* e) {
  const Curves c = CurvesOf(e);
  if (*T >= c.Tc) {
    *cv = 0;
    return;
  }
  double rv, rl, p;
  helmholtz_sat_trho_spl_(T, rho, &rv, &rl, &p, set, e);
  // Quality from the lever rule in volume: rv = 10, rl = 1000, rho = 20 gives 9800/19800, about
  // 0.495. It is not clamped, so a density outside rv..rl extrapolates.
  const double x = rv * (rl - *rho) / (*rho * (rl - rv));
  const double dvv = -c.Slope(TPF_SAT_RHO_T_VAP, *T) / (rv * rv);
  const double dvl = -c.Slope(TPF_SAT_RHO_T_LIQ, *T) / (rl * rl);
  // Total volume is held constant, so quality must shift to offset the phases' own volume changes
  // along the saturation curves.
  const double dx = -(dvl + x * (dvv - dvl)) / (1 / rv - 1 / rl);
  // Change of u along the saturation curve: cv at fixed volume plus du/dv times the volume change.
  // Both are residual, so the ideal-gas cv is not part of the result.
  const double cvv =
      cpexp_helmholtz_cv_(&rv, T, set, e) + cpexp_helmholtz_dudv_(&rv, T, set, e) * dvv;
  const double cvl =
      cpexp_helmholtz_cv_(&rl, T, set, e) + cpexp_helmholtz_dudv_(&rl, T, set, e) * dvl;
  *cv = cvl + x * (cvv - cvl) +
        (cpexp_helmholtz_u_(&rv, T, set, e) - cpexp_helmholtz_u_(&rl, T, set, e)) * dx;
}

namespace {

// Enthalpy without the fluid's offset: ideal-gas internal energy plus the residual part.
double H(double rho, double T, const int* set, const int* e) {
  return cpexp_u0_mix_(&T, &tpf_get_eos(*e)->cpModel, e) + cpexp_helmholtz_h_(&rho, &T, set, e);
}

double Cp(double rho, double T, const int* set, const int* e) {
  const double dpdt = cpexp_helmholtz_dpdt_(&rho, &T, set, e);
  // dp/dv is negative in a stable state, so the subtraction raises the value above cv; it grows
  // without bound as dp/dv nears zero.
  return cpexp_helmholtz_cv_(&rho, &T, set, e) -
         T * dpdt * dpdt / cpexp_helmholtz_dpdv_(&rho, &T, set, e);
}

}  // namespace

void cpexp_helmholtz_sat_ph_(const double* p, const double* h, double* rhoV, double* rhoL,
                             double* T, const int* set, const int* e) {
  const Curves c = CurvesOf(e);
  if (*p >= c.pc) {
    *T = c.Tc;
    *rhoV = c.rhoc;
    *rhoL = -1;
    return;
  }
  const double Td = c.At(TPF_SAT_T_P_VAP, *p), Tb = c.At(TPF_SAT_T_P_LIQ, *p);
  const double hd = H(c.At(TPF_SAT_RHO_P_VAP, *p), Td, set, e);
  const double hb = H(c.At(TPF_SAT_RHO_P_LIQ, *p), Tb, set, e);
  double t;
  // Enthalpies at or beyond the bubble or dew point are pinned to that boundary's temperature,
  // with no iteration.
  if (*h <= hb) {
    t = Tb;
  } else if (*h >= hd) {
    t = Td;
  } else {
    // Start is linear in enthalpy: hb = 200, hd = 400, h = 250 begins a quarter of the way from Tb
    // to Td.
    t = Tb + (*h - hb) / (hd - hb) * (Td - Tb);
    // The bounds are sorted because the curves need not give Tb below Td.
    const double lo = Tb < Td ? Tb : Td, hi = Tb < Td ? Td : Tb;
    for (int pass = 0; pass <= 10; ++pass) {
      const double rv = c.At(TPF_SAT_RHO_T_VAP, t), rl = c.At(TPF_SAT_RHO_T_LIQ, t);
      const double drv = c.Slope(TPF_SAT_RHO_T_VAP, t), drl = c.Slope(TPF_SAT_RHO_T_LIQ, t);
      const double hv = H(rv, t, set, e), hl = H(rl, t, set, e);
      const double Kv = Cp(rv, t, set, e), Kl = Cp(rl, t, set, e);
      // Inverts the line p = slope*rho + offset at t, giving the mixture density that has pressure
      // p; the quality follows from it.
      const double rm = (*p - c.At(TPF_SAT_MEAN_OFFSET_T, t)) / c.At(TPF_SAT_MEAN_SLOPE_T, t);
      const double x = rv * (rl - rm) / (rm * (rl - rv));
      double D;
      helmholtz_dvdt2ph_(&t, &rm, &D, set, e);
      const double dx =
          rv * rl / (rl - rv) * (D + drl / (rl * rl) + x * (drv / (rv * rv) - drl / (rl * rl)));
      // The enthalpy miss is divided by a slope of two parts: the quality-weighted heat capacities
      // and the effect of the shifting quality.
      const double dT = (*h - (hl + x * (hv - hl))) / (Kl + x * (Kv - Kl) + (hv - hl) * dx);
      t += dT;
      if (t < lo) t = lo;
      if (t > hi) t = hi;
      // Tests the step before clamping, so an iterate held at a bound keeps going until the 11
      // passes run out. The last t is then used without any failure signal.
      if (std::fabs(dT) < 1e-12) break;
    }
  }
  *T = t;
  *rhoV = c.At(TPF_SAT_RHO_T_VAP, t);
  *rhoL = c.At(TPF_SAT_RHO_T_LIQ, t);
}

namespace {

// Solves the single-phase pressure equation for T at fixed density, with no check for the dome.
// The start must be positive.
double NewtonT(double p, double rho, double t, double tolerance, int* passes, const int* set,
               const int* e) {
  *passes = 0;
  for (;;) {
    double dT =
        (p - cpexp_helmholtz_p_(&rho, &t, set, e)) / cpexp_helmholtz_dpdt_(&rho, &t, set, e);
    // Limiting a step to half of t keeps t positive: from 300 an iterate can reach only 150 to
    // 450.
    if (dT > 0.5 * t) dT = 0.5 * t;
    if (dT < -0.5 * t) dT = -0.5 * t;
    t += dT;
    ++*passes;
    // The cap ends the loop after at most 21 steps, even if t has become NaN; a count of 21 is the
    // only hint that it may not have converged.
    if (std::fabs(dT / t) < tolerance || *passes > 20) return t;
  }
}

}  // namespace

double cpexp_helmholtz_temp_(const double* p, const double* rho, const double* Tstart, int* passes,
                             const int* set, const int* e) {
  return NewtonT(*p, *rho, *Tstart, 1e-13, passes, set, e);
}

double cpexp_helmholtz_pv_to_t_(const double* p, const double* rho, const double* Tguess,
                                const int* useGuess, int* passes, const int* set, const int* e) {
  double rhoV, rhoL, Ts;
  helmholtz_sat_prho_(p, rho, &rhoV, &rhoL, &Ts, set, e);
  // The sign test rejects the -1 marker for a missing liquid branch. Inside the dome Ts is already
  // the answer, and passes = 0 shows that nothing was iterated.
  if (rhoL > 0 && rhoV < *rho && *rho < rhoL) {
    *passes = 0;
    return Ts;
  }
  // Tguess is read only when useGuess is 1; otherwise the saturation temperature is the start.
  return NewtonT(*p, *rho, *useGuess == 1 ? *Tguess : Ts, 1e-10, passes, set, e);
}
