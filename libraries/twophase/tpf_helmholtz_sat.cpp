// Saturation, two-phase states and state inversions of the Helmholtz fluids (EOS kinds 3 and
// 6). They read the ten saturation curves of the EOS record; for a pure fluid one Newton step
// on equal pressure and equal Gibbs energy sharpens the curve densities. A fluid with more
// than one component is a mixture: inside its dome the pressure is linear in density
// between the dew and the bubble point.
#include <cmath>

#include "korcore.h"
#include "splines.h"
#include "tpf_helmholtz.h"
#include "tpf_internal.h"
#include "twophase.h"

namespace {

// Answers saturation questions by spline look-ups on one EOS record, followed by Newton iterations
// where a curve cannot give the result directly. The saturation routines return the critical point
// with rhoL = -1 beyond the critical limit; later code tests the sign of rhoL to tell the two
// regions apart. The two-phase derivatives differentiate the same line p = a(T) rho + b(T) that
// Linear evaluates. The inversions ask the saturation routines for a phase and a start value, then
// iterate on the equation of state. Nothing is stored here between calls: the phase flag belongs
// to the caller.
struct Curves {
  const TpfEosRecord* r;
  bool mixture;
  double Tc, pc, rhoc;
  double At(int which, double x) const { return getspl(&r->satSplines[which], &x); }
  double Slope(int which, double x) const { return getspd(&r->satSplines[which], &x); }
  void Supercritical(double* a, double* rhoV, double* rhoL, bool temperature) const {
    *a = temperature ? Tc : pc;
    *rhoV = rhoc;
    *rhoL = -1;
  }
};

// The view holds a pointer into the record, so it must not outlive the EOS array. The factor 1000
// brings critP to the pressure unit of the curves, and molarMass times critRho turns a molar
// density into a mass density.
Curves CurvesOf(const int* e) {
  const TpfEosRecord* r = tpf_get_eos(*e);
  return {r, r->componentCount > 1, r->critT, 1000 * r->critP, r->molarMass * r->critRho};
}

// Pressure functions of the record's kind.
struct Eos {
  // Follows the EOS kind, whereas Curves::mixture follows the component count; the two flags are
  // set independently.
  bool mix;
  const int* row;
  const int* e;
  double P(double rho, double T) const {
    return mix ? cpexp_helmholtz_p_(&rho, &T, row, e) : helmholtz_p_(&rho, &T, row, e);
  }
  double Dv(double rho, double T) const {
    return mix ? cpexp_helmholtz_dpdv_(&rho, &T, row, e) : helmholtz_dpdv_(&rho, &T, row, e);
  }
  double Dv2(double rho, double T) const {
    return mix ? cpexp_helmholtz_d2pdv2_(&rho, &T, row, e) : helmholtz_d2pdv2_(&rho, &T, row, e);
  }
};

Eos EosOf(const int* row, const int* e) {
  return {tpf_get_eos(*e)->eosKind == TPF_EOS_HELMHOLTZ_MIX, row, e};
}

// Second-order scaling of a volume step with its phase's (dp/dv) and (d2p/dv2).
double Scale(double dv, double D, double E) {
  const double d = D * dv, q = E * dv * dv, F = d * (d + 2 * q);
  // Without a real root, or without curvature to divide by, the plain Newton step is kept.
  if (F < 0 || q == 0) return dv;
  // The sign of the root follows the sign of d, which picks the solution that tends to s = 1 as
  // the curvature vanishes.
  const double s = d > 0 ? (-d + std::sqrt(F)) / q : (-d - std::sqrt(F)) / q;
  return s >= 0 ? s * dv : dv;
}

// One Newton step on the equilibrium of a pure fluid at T.
void Correct(double T, double* rhoV, double* rhoL, const int* row, const int* e) {
  const double pv = helmholtz_p_(rhoV, &T, row, e), Dv = helmholtz_dpdv_(rhoV, &T, row, e);
  const double Ev = helmholtz_d2pdv2_(rhoV, &T, row, e), mv = helmholtz_minus_a_(rhoV, &T, row, e);
  const double pl = helmholtz_p_(rhoL, &T, row, e), Dl = helmholtz_dpdv_(rhoL, &T, row, e);
  const double El = helmholtz_d2pdv2_(rhoL, &T, row, e), ml = helmholtz_minus_a_(rhoL, &T, row, e);
  const double w = 1 / *rhoV - 1 / *rhoL;
  // A is the pressure mismatch per unit of volume gap, B the mismatch in Gibbs energy in pressure
  // units. If both phases already have the same pressure p, A is 0 and both steps reduce to (ps -
  // p) / D, where ps = -(ml - mv) / w is the equal-area pressure.
  const double A = (pl - pv) / w, B = -2 * (ml - mv) / w - (pl + pv);
  const double Q = A * (Dl + Dv) - 2 * Dl * Dv;
  double dvl = ((pl - pv) * (Dv + A) - B * Dv) / Q;
  double dvv = (-B * Dl - (pl - pv) * (Dl + A)) / Q;
  // Each phase is scaled with its own derivatives after both linear steps are known, since the two
  // steps come from one coupled system.
  dvl = Scale(dvl, Dl, El);
  dvv = Scale(dvv, Dv, Ev);
  *rhoV = 1 / (1 / *rhoV + dvv);
  *rhoL = 1 / (1 / *rhoL + dvl);
}

// Pressure at weight x between the corrected phases, the spline pressure p0 where the
// equation gives a negative mean with a negative phase pressure.
double Weighted(double x, double rhoV, double rhoL, double T, double p0, const Eos& eos) {
  const double Pv = eos.P(rhoV, T), Pl = eos.P(rhoL, T);
  const double N = Pl + x * (Pv - Pl);
  return N < 0 && (Pl < 0 || Pv < 0) ? p0 : N;
}

// Slope and offset depend on T alone, so the derivatives further down need just the spline slopes
// of these two curves.
double Linear(const Curves& c, double T, double rho) {
  return c.At(TPF_SAT_MEAN_SLOPE_T, T) * rho + c.At(TPF_SAT_MEAN_OFFSET_T, T);
}

}  // namespace

// For a mixture rho picks the bubble, dew or linear pressure; for a pure fluid it sets the weight
// between the phase pressures. At exactly Tc the curves are still evaluated, while the _spl_
// variant already returns the critical point there.
void helmholtz_sat_trho_(const double* T, const double* rho, double* rhoV, double* rhoL, double* p,
                         const int* row, const int* e) {
  const Curves c = CurvesOf(e);
  if (*T > c.Tc) return c.Supercritical(p, rhoV, rhoL, false);
  *rhoV = c.At(TPF_SAT_RHO_T_VAP, *T);
  *rhoL = c.At(TPF_SAT_RHO_T_LIQ, *T);
  if (c.mixture) {
    // Outside the dome the pressure is held at the nearer boundary value. Inside it the phase
    // densities are read again at the pressure found, so both phases belong to that pressure and
    // no longer to the curves at T.
    if (*rho >= *rhoL) {
      *p = c.At(TPF_SAT_P_T_LIQ, *T);
    } else if (*rho <= *rhoV) {
      *p = c.At(TPF_SAT_P_T_VAP, *T);
    } else {
      *p = Linear(c, *T, *rho);
      *rhoV = c.At(TPF_SAT_RHO_P_VAP, *p);
      *rhoL = c.At(TPF_SAT_RHO_P_LIQ, *p);
    }
    return;
  }
  const double p0 = c.At(TPF_SAT_P_T_LIQ, *T);
  Correct(*T, rhoV, rhoL, row, e);
  // Vapour mass fraction from the lever rule in volumes, using the corrected densities. With rhoV
  // = 1, rhoL = 5 and rho = 2 it is 3 * 1 / (4 * 2) = 0.375. It is not clamped, so a density
  // outside the dome extrapolates.
  const double x = (*rhoL - *rho) * *rhoV / ((*rhoL - *rhoV) * *rho);
  *p = Weighted(x, *rhoV, *rhoL, *T, p0, EosOf(row, e));
}

// Spline-only counterpart: no equation of state is evaluated, and inside a mixture's dome the
// densities stay those at T instead of being read again at p. helmholtz_cv2ph_ and helmholtz_p2ph_
// build on these densities at T.
void helmholtz_sat_trho_spl_(const double* T, const double* rho, double* rhoV, double* rhoL,
                             double* p, const int*, const int* e) {
  const Curves c = CurvesOf(e);
  if (*T >= c.Tc) return c.Supercritical(p, rhoV, rhoL, false);
  *rhoV = c.At(TPF_SAT_RHO_T_VAP, *T);
  *rhoL = c.At(TPF_SAT_RHO_T_LIQ, *T);
  if (c.mixture && *rho < *rhoL)
    *p = *rho <= *rhoV ? c.At(TPF_SAT_P_T_VAP, *T) : Linear(c, *T, *rho);
  else
    *p = c.At(TPF_SAT_P_T_LIQ, *T);
}

// Same path as helmholtz_sat_trho_, but the vapour fraction is given and the density is derived
// from it. The phase densities of a mixture stay the curve values at T.
void helmholtz_sat_tx_(const double* T, const double* x, double* rhoV, double* rhoL, double* p,
                       const int* row, const int* e) {
  const Curves c = CurvesOf(e);
  if (*T > c.Tc) return c.Supercritical(p, rhoV, rhoL, false);
  *rhoV = c.At(TPF_SAT_RHO_T_VAP, *T);
  *rhoL = c.At(TPF_SAT_RHO_T_LIQ, *T);
  if (c.mixture) {
    // The end points are tested first, so x at or beyond 0 and 1 gives the bubble or dew pressure.
    // Between them the mean density comes from volumes: rhoV = 1, rhoL = 5 and x = 0.375 give 5 /
    // (1 + 1.5) = 2.
    if (*x <= 0) {
      *p = c.At(TPF_SAT_P_T_LIQ, *T);
    } else if (*x >= 1) {
      *p = c.At(TPF_SAT_P_T_VAP, *T);
    } else {
      *p = Linear(c, *T, *rhoV * *rhoL / (*rhoV + *x * (*rhoL - *rhoV)));
    }
    return;
  }
  const double p0 = c.At(TPF_SAT_P_T_LIQ, *T);
  Correct(*T, rhoV, rhoL, row, e);
  *p = Weighted(*x, *rhoV, *rhoL, *T, p0, EosOf(row, e));
}

void helmholtz_sat_tx_spl_(const double* T, const double* x, double* rhoV, double* rhoL, double* p,
                           const int*, const int* e) {
  const Curves c = CurvesOf(e);
  if (*T >= c.Tc) return c.Supercritical(p, rhoV, rhoL, false);
  *rhoV = c.At(TPF_SAT_RHO_T_VAP, *T);
  *rhoL = c.At(TPF_SAT_RHO_T_LIQ, *T);
  // For a pure fluid x has no influence, because a single curve gives its pressure.
  if (c.mixture && *x > 0)
    *p = *x >= 1 ? c.At(TPF_SAT_P_T_VAP, *T)
                 : Linear(c, *T, *rhoV * *rhoL / (*rhoV + *x * (*rhoL - *rhoV)));
  else
    *p = c.At(TPF_SAT_P_T_LIQ, *T);
}

// With no density or fraction given, the pressure is the mean of the two phase pressures from the
// equation of state. The mixture densities go in uncorrected.
void helmholtz_sat_t_(const double* T, double* rhoV, double* rhoL, double* p, const int* row,
                      const int* e) {
  const Curves c = CurvesOf(e);
  if (*T > c.Tc) return c.Supercritical(p, rhoV, rhoL, false);
  const double p0 = (c.At(TPF_SAT_P_T_LIQ, *T) + c.At(TPF_SAT_P_T_VAP, *T)) / 2;
  *rhoV = c.At(TPF_SAT_RHO_T_VAP, *T);
  *rhoL = c.At(TPF_SAT_RHO_T_LIQ, *T);
  if (!c.mixture) Correct(*T, rhoV, rhoL, row, e);
  *p = Weighted(0.5, *rhoV, *rhoL, *T, p0, EosOf(row, e));
  // Close to the critical point the computed mean can exceed pc; the cap keeps the result inside
  // the range of the saturation curves.
  if (*p > c.pc) *p = c.pc;
}

void helmholtz_sat_t_spl_(const double* T, double* rhoV, double* rhoL, double* p, const int*,
                          const int* e) {
  const Curves c = CurvesOf(e);
  if (*T >= c.Tc) return c.Supercritical(p, rhoV, rhoL, false);
  *rhoV = c.At(TPF_SAT_RHO_T_VAP, *T);
  *rhoL = c.At(TPF_SAT_RHO_T_LIQ, *T);
  *p = c.mixture ? (c.At(TPF_SAT_P_T_VAP, *T) + c.At(TPF_SAT_P_T_LIQ, *T)) / 2
                 : c.At(TPF_SAT_P_T_LIQ, *T);
}

// Unlike the routines that start from T, the pressure-based ones take the pure-fluid densities
// from the curves without a Newton correction. The returned densities are those at the T found,
// not the rv and rl at p used for the case choice.
void helmholtz_sat_prho_(const double* p, const double* rho, double* rhoV, double* rhoL, double* T,
                         const int*, const int* e) {
  const Curves c = CurvesOf(e);
  if (*p >= c.pc) return c.Supercritical(T, rhoV, rhoL, true);
  if (!c.mixture) {
    *T = c.At(TPF_SAT_T_P_LIQ, *p);
  } else {
    const double rv = c.At(TPF_SAT_RHO_P_VAP, *p), rl = c.At(TPF_SAT_RHO_P_LIQ, *p);
    if (*rho >= rl) {
      *T = c.At(TPF_SAT_T_P_LIQ, *p);
    } else if (*rho <= rv) {
      *T = c.At(TPF_SAT_T_P_VAP, *p);
    } else {
      // The vapour fraction at p weights the dew and bubble temperatures into a start value for
      // the iteration.
      const double q = (rl - *rho) * rv / ((rl - rv) * *rho);
      double t = q * c.At(TPF_SAT_T_P_VAP, *p) + (1 - q) * c.At(TPF_SAT_T_P_LIQ, *p);
      for (int pass = 1; pass <= 12; ++pass) {
        const double a = c.At(TPF_SAT_MEAN_SLOPE_T, t), b = c.At(TPF_SAT_MEAN_OFFSET_T, t);
        const double da = c.Slope(TPF_SAT_MEAN_SLOPE_T, t), db = c.Slope(TPF_SAT_MEAN_OFFSET_T, t);
        // Newton step on a(t) rho + b(t) = p at fixed rho. The loop ends after at most 12 passes
        // and then keeps the last t without reporting failure.
        const double dT = (*p - a * *rho - b) / (da * *rho + db);
        t += dT;
        if (std::fabs(dT) < 1e-12) break;
      }
      *T = t;
    }
  }
  *rhoV = c.At(TPF_SAT_RHO_T_VAP, *T);
  *rhoL = c.At(TPF_SAT_RHO_T_LIQ, *T);
}

// The vapour fraction is fixed here and the density is not, so the mean density rx moves with the
// temperature and has to enter the Newton derivative.
void helmholtz_sat_px_(const double* p, const double* x, double* rhoV, double* rhoL, double* T,
                       const int*, const int* e) {
  const Curves c = CurvesOf(e);
  if (*p >= c.pc) return c.Supercritical(T, rhoV, rhoL, true);
  if (!c.mixture || *x <= 0) {
    *T = c.At(TPF_SAT_T_P_LIQ, *p);
  } else if (*x >= 1) {
    *T = c.At(TPF_SAT_T_P_VAP, *p);
  } else {
    double t = *x * c.At(TPF_SAT_T_P_VAP, *p) + (1 - *x) * c.At(TPF_SAT_T_P_LIQ, *p);
    for (int pass = 1; pass <= 12; ++pass) {
      const double rv = c.At(TPF_SAT_RHO_T_VAP, t), rl = c.At(TPF_SAT_RHO_T_LIQ, t);
      const double drv = c.Slope(TPF_SAT_RHO_T_VAP, t), drl = c.Slope(TPF_SAT_RHO_T_LIQ, t);
      const double rx = rv * rl / (rv + *x * (rl - rv));
      const double a = c.At(TPF_SAT_MEAN_SLOPE_T, t), b = c.At(TPF_SAT_MEAN_OFFSET_T, t);
      const double da = c.Slope(TPF_SAT_MEAN_SLOPE_T, t), db = c.Slope(TPF_SAT_MEAN_OFFSET_T, t);
      // The denominator is dp/dT of the line at constant x. From 1 / rx = x / rv + (1 - x) / rl
      // follows drx/dT = rx^2 (x drv / rv^2 + (1 - x) drl / rl^2), which is multiplied by a.
      const double dT =
          (*p - (a * rx + b)) /
          (da * rx + a * rx * rx * (*x * drv / (rv * rv) + (1 - *x) * drl / (rl * rl)) + db);
      t += dT;
      if (std::fabs(dT) < 1e-12) break;
    }
    *T = t;
  }
  *rhoV = c.At(TPF_SAT_RHO_T_VAP, *T);
  *rhoL = c.At(TPF_SAT_RHO_T_LIQ, *T);
}

// For a mixture the temperature is the midpoint of bubble and dew temperature, so a caller that
// must know the side of the dome needs the separate curves, as helmholtz_pt_to_v2_ does.
void helmholtz_sat_p_(const double* p, double* rhoV, double* rhoL, double* T, const int*,
                      const int* e) {
  const Curves c = CurvesOf(e);
  if (*p >= c.pc) return c.Supercritical(T, rhoV, rhoL, true);
  *T = c.mixture ? (c.At(TPF_SAT_T_P_LIQ, *p) + c.At(TPF_SAT_T_P_VAP, *p)) / 2
                 : c.At(TPF_SAT_T_P_LIQ, *p);
  *rhoV = c.At(TPF_SAT_RHO_T_VAP, *T);
  *rhoL = c.At(TPF_SAT_RHO_T_LIQ, *T);
}

namespace {

double H(double rho, double T, const int* row, const int* e) {
  return cpexp_u0_(&T, &tpf_get_eos(*e)->cpModel, e) + helmholtz_h_(&rho, &T, row, e);
}

// Uses cp = cv - T (dp/dT)^2 / (dp/dv). In a stable phase dp/dv is negative, so the result exceeds
// cv.
double Cp(double rho, double T, const int* row, const int* e) {
  const double dpdt = helmholtz_dpdt_(&rho, &T, row, e);
  return helmholtz_cvtot_(&rho, &T, row, e) - T * dpdt * dpdt / helmholtz_dpdv_(&rho, &T, row, e);
}

}  // namespace

// For a pure fluid h is not used, as T follows from p. For a mixture the temperature is iterated
// until the enthalpy of the two phases, mixed at the density that the line gives for p, equals h.
void helmholtz_sat_ph_(const double* p, const double* h, double* rhoV, double* rhoL, double* T,
                       const int* row, const int* e) {
  const Curves c = CurvesOf(e);
  if (*p >= c.pc) return c.Supercritical(T, rhoV, rhoL, true);
  if (!c.mixture) {
    *T = c.At(TPF_SAT_T_P_LIQ, *p);
  } else {
    const double Td = c.At(TPF_SAT_T_P_VAP, *p), Tb = c.At(TPF_SAT_T_P_LIQ, *p);
    const double hv0 = H(c.At(TPF_SAT_RHO_P_VAP, *p), Td, row, e);
    const double hl0 = H(c.At(TPF_SAT_RHO_P_LIQ, *p), Tb, row, e);
    double t;
    // Enthalpies outside the dome end at the bubble or dew temperature, which also keeps the
    // interpolation below within 0 to 1.
    if (*h <= hl0) {
      t = Tb;
    } else if (*h >= hv0) {
      t = Td;
    } else {
      t = Tb + (*h - hl0) / (hv0 - hl0) * (Td - Tb);
      // The limits are sorted because dew and bubble temperature may come in either order; the
      // clamp in the loop relies on lo <= hi.
      const double lo = Tb < Td ? Tb : Td, hi = Tb < Td ? Td : Tb;
      for (int pass = 1; pass <= 12; ++pass) {
        const double rv = c.At(TPF_SAT_RHO_T_VAP, t), rl = c.At(TPF_SAT_RHO_T_LIQ, t);
        const double drv = c.Slope(TPF_SAT_RHO_T_VAP, t), drl = c.Slope(TPF_SAT_RHO_T_LIQ, t);
        const double Hv = H(rv, t, row, e), Hl = H(rl, t, row, e);
        // Cv and Cl are the constant-pressure capacities of vapour and liquid, despite the look of
        // the first name. They stand in for the enthalpy slopes along the curves, so they affect
        // the speed of convergence while the residual fixes the root.
        const double Cv = Cp(rv, t, row, e), Cl = Cp(rl, t, row, e);
        // Solves the line for the density at the given p, and from it the vapour fraction y. The
        // name rm must stay the density at the current t, since helmholtz_dvdt2ph_ is evaluated
        // with it.
        const double rm = (*p - c.At(TPF_SAT_MEAN_OFFSET_T, t)) / c.At(TPF_SAT_MEAN_SLOPE_T, t);
        const double y = rv * (rl - rm) / (rm * (rl - rv));
        double V;
        helmholtz_dvdt2ph_(&t, &rm, &V, row, e);
        // The last part of the denominator is (Hv - Hl) dy/dT. It follows from y = (v - vl) / (vv
        // - vl), where V is the volume change at constant p and -drl / rl^2 and -drv / rv^2 are
        // the volume changes along the curves.
        const double dT = (*h - (Hl + y * (Hv - Hl))) /
                          (Cl + y * (Cv - Cl) +
                           (Hv - Hl) * (rv * rl / (rl - rv)) *
                               (V + drl / (rl * rl) + y * (drv / (rv * rv) - drl / (rl * rl))));
        t += dT;
        if (t < lo) t = lo;
        if (t > hi) t = hi;
        if (std::fabs(dT) < 1e-12) break;
      }
    }
    *T = t;
  }
  *rhoV = c.At(TPF_SAT_RHO_T_VAP, *T);
  *rhoL = c.At(TPF_SAT_RHO_T_LIQ, *T);
}

// From p = a rho + b and rho = 1 / v follows dp/dv = -a rho^2. For a = 2 and rho = 10 that is
// -200.
void helmholtz_dpdv2ph_(const double* T, const double* rho, double* value, const int*,
                        const int* e) {
  const Curves c = CurvesOf(e);
  *value = *T >= c.Tc ? 0 : -c.At(TPF_SAT_MEAN_SLOPE_T, *T) * *rho * *rho;
}

void helmholtz_dpdtsat_(const double* T, const double* rho, double* value, const int*,
                        const int* e) {
  const Curves c = CurvesOf(e);
  *value = *T >= c.Tc
               ? 0
               : c.Slope(TPF_SAT_MEAN_SLOPE_T, *T) * *rho + c.Slope(TPF_SAT_MEAN_OFFSET_T, *T);
}

// Holding p constant on the line gives dv/dT = (da rho + db) / (a rho^2), written here with one
// rho cancelled. A zero slope a has no finite result.
void helmholtz_dvdt2ph_(const double* T, const double* rho, double* value, const int*,
                        const int* e) {
  const Curves c = CurvesOf(e);
  if (*T >= c.Tc) {
    *value = 0;
    return;
  }
  const double a = c.At(TPF_SAT_MEAN_SLOPE_T, *T);
  *value =
      (c.Slope(TPF_SAT_MEAN_SLOPE_T, *T) + c.Slope(TPF_SAT_MEAN_OFFSET_T, *T) / *rho) / (a * *rho);
}

// Differentiates the mixed internal energy at constant volume: each phase changes along its
// saturation curve while mass moves between the phases. The density should lie inside the dome, as
// x is not clamped.
void helmholtz_cv2ph_(const double* T, const double* rho, double* value, const int* row,
                      const int* e) {
  const Curves c = CurvesOf(e);
  if (*T >= c.Tc) {
    *value = 0;
    return;
  }
  double rv, rl, p;
  helmholtz_sat_trho_spl_(T, rho, &rv, &rl, &p, row, e);
  const double x = rv * (rl - *rho) / (*rho * (rl - rv));
  const double dvv = -c.Slope(TPF_SAT_RHO_T_VAP, *T) / (rv * rv);
  const double dvl = -c.Slope(TPF_SAT_RHO_T_LIQ, *T) / (rl * rl);
  // Follows from keeping the total volume fixed: the volume change of the two phases must be
  // offset by the change dx of the vapour fraction.
  const double dx = -(dvl + x * (dvv - dvl)) / (1 / rv - 1 / rl);
  const double Uv = helmholtz_cvtot_(&rv, T, row, e) + helmholtz_dudv_(&rv, T, row, e) * dvv;
  const double Ul = helmholtz_cvtot_(&rl, T, row, e) + helmholtz_dudv_(&rl, T, row, e) * dvl;
  *value = Ul + x * (Uv - Ul) + (helmholtz_u_(&rv, T, row, e) - helmholtz_u_(&rl, T, row, e)) * dx;
}

// Takes rho before T, unlike its neighbours. It returns the pressure of the state and writes the
// saturation pressure separately; the two agree inside the dome.
double helmholtz_p2ph_(const double* rho, const double* T, double* psat, const int* row,
                       const int* e) {
  const Curves c = CurvesOf(e);
  if (*T >= c.Tc) {
    *psat = c.pc;
    return helmholtz_p_(rho, T, row, e);
  }
  if (c.mixture) {
    double rv, rl;
    helmholtz_sat_trho_spl_(T, rho, &rv, &rl, psat, row, e);
    if (rv < *rho && *rho < rl) return *psat;
  }
  double ps = c.At(TPF_SAT_P_T_LIQ, *T);
  for (int pass = 1; pass <= 52; ++pass) {
    // Newton step in ln p that inverts the curve T(p), so the result matches the pressure-based
    // curves read below. If T is 2 K above the curve value and ps times the slope is 20 K, b = 0.1
    // and ps grows by 10 %.
    const double b = (*T - c.At(TPF_SAT_T_P_LIQ, ps)) / (ps * c.Slope(TPF_SAT_T_P_LIQ, ps));
    ps *= 1 + b;
    if (std::fabs(b) < 1e-14) break;
  }
  *psat = ps;
  const double rv = c.At(TPF_SAT_RHO_P_VAP, ps), rl = c.At(TPF_SAT_RHO_P_LIQ, ps);
  return *rho > rl || *rho < rv ? helmholtz_p_(rho, T, row, e) : ps;
}

// --- inversions ---------------------------------------------------------------------------------

void TpfTrackPhase(int state, int* phase, int* crossed, bool subcritical, const char* warning) {
  if (*phase == -1) return;
  if (IsFirstCall()) {
    *phase = state;
  } else if (GetDisconMode() == 0 && state != *phase) {
    *phase = state;
    if (subcritical) {
      KorFprintf(stderr, "%s", warning);
      *crossed = 1;
    }
  }
  // Still unequal here means that the change was not accepted above, so the solver is told about
  // it.
  if (state != *phase) {
    const int changed = 1;
    ReportDiscontinuity(&changed);
  }
}

namespace {

// Density at (p, T) from a start density: Newton steps in ln rho on the quadratic expansion
// of the pressure, each step at most halving the density to 5 % or doubling it.
double Density(double p, double T, double rho, const Eos& eos, int* passes) {
  for (;;) {
    ++*passes;
    const double P = eos.P(rho, T), D = eos.Dv(rho, T), E = eos.Dv2(rho, T);
    double r = p - P;
    const double beta = (-E - 2 * D * rho) * r / (D * D), c = 1 - 2 * beta;
    // The quadratic root is taken where it shortens the step: beta = -4 gives c = 9 and a factor
    // (1 - 3) / -4 = 0.5. For c near or below 1 the linear step stays, which avoids dividing by a
    // tiny beta and a root of a negative number.
    if (c > 1.001) r = r * (1 - std::sqrt(c)) / beta;
    const double d = -r * rho / D;
    bool converged = false;
    // The limits keep rho positive, and a limited step never counts as converged.
    if (d < -0.95) {
      rho *= 0.05;
    } else if (d > 1) {
      rho *= 2;
    } else {
      rho *= 1 + d;
      converged = std::fabs(d) < 1e-14;
    }
    if (converged || *passes >= 51) return 1 / rho;
  }
}

// Starts on the dense side of the dome. T must be below the critical temperature, otherwise rl is
// -1 and the start would be negative.
double LiquidStart(double T, bool spline, const int* row, const int* e) {
  double rv, rl, ps;
  if (spline)
    helmholtz_sat_t_spl_(&T, &rv, &rl, &ps, row, e);
  else
    helmholtz_sat_t_(&T, &rv, &rl, &ps, row, e);
  return 1.01 * rl;
}

}  // namespace

double helmholtz_pt_to_v_(const double* p, const double* T, const int* row, int* passes,
                          const int* e) {
  double rv, rl, Ts;
  helmholtz_sat_p_(p, &rv, &rl, &Ts, row, e);
  const double Tc = tpf_get_eos(*e)->critT;
  // At or above the critical pressure rl is -1, and the critical temperature alone decides between
  // a liquid-like and a vapour-like start.
  const bool liquid = (rl > 0 && *T <= Ts) || (rl <= 0 && *T < Tc);
  const double start = liquid ? LiquidStart(*T, false, row, e) : 0.99 * rv;
  *passes = 0;
  return Density(*p, *T, start, EosOf(row, e), passes);
}

// Extends helmholtz_pt_to_v_ with mixture states inside the dome and with phase tracking. A state
// inside the dome returns early and leaves the stored phase as it was.
double helmholtz_pt_to_v2_(const double* p, const double* T, int* phase, int* crossed,
                           const int* row, const int* e) {
  *crossed = 0;
  double rv, rl, Ts;
  helmholtz_sat_p_(p, &rv, &rl, &Ts, row, e);
  const Curves c = CurvesOf(e);
  if (c.mixture && *T <= c.Tc && *p <= c.pc) {
    const double pd = c.At(TPF_SAT_P_T_VAP, *T), pb = c.At(TPF_SAT_P_T_LIQ, *T);
    const double a = c.At(TPF_SAT_MEAN_SLOPE_T, *T);
    // Both signs of the slope are handled, because they decide whether the dew or the bubble
    // pressure is the higher one. Inside, the line is solved for the volume: a = 2000 and p - b =
    // 200000 give v = 0.01.
    if ((a < 0 && pb < *p && *p < pd) || (a > 0 && pd < *p && *p < pb))
      return a / (*p - c.At(TPF_SAT_MEAN_OFFSET_T, *T));
    // Replaces the midpoint temperature from helmholtz_sat_p_ by the boundary on the side of p, so
    // that the comparison with T picks the proper phase.
    if ((a <= 0 && *p <= pb) || (a >= 0 && *p >= pb))
      Ts = c.At(TPF_SAT_T_P_LIQ, *p);
    else if ((a <= 0 && *p >= pd) || (a >= 0 && *p <= pd))
      Ts = c.At(TPF_SAT_T_P_VAP, *p);
  }
  const int state = *T > Ts ? 1 : 0;
  TpfTrackPhase(state, phase, crossed, rl > 0, "\nWarning: saturation curve crossed  ");
  double start;
  if (*p < c.pc)
    start = state == 0 ? LiquidStart(*T, c.mixture, row, e) : 0.99 * rv;
  else
    start = *T < c.Tc ? LiquidStart(*T, c.mixture, row, e) : 0.99 * rv;
  int passes = 0;
  return Density(*p, *T, start, EosOf(row, e), &passes);
}

namespace {

// Each step is limited to half the current temperature, so t stays positive: from 300 the next
// value lies between 150 and 450. After 21 passes the last value is returned without an error.
double NewtonT(double p, double rho, double t, double tolerance, int* passes, const int* row,
               const int* e) {
  *passes = 0;
  for (;;) {
    double dT = (p - helmholtz_p_(&rho, &t, row, e)) / helmholtz_dpdt_(&rho, &t, row, e);
    if (dT > t / 2) dT = t / 2;
    if (dT < -t / 2) dT = -t / 2;
    t += dT;
    ++*passes;
    if (std::fabs(dT / t) < tolerance || *passes > 20) return t;
  }
}

}  // namespace

double helmholtz_pv_to_t_(const double* p, const double* rho, const double* Tguess,
                          const int* useGuess, int* passes, const int* row, const int* e) {
  double rv, rl, Ts;
  // A mixture's temperature inside the dome varies with density, so it needs the routine that
  // takes rho; for a pure fluid p is enough.
  if (tpf_get_eos(*e)->componentCount > 1)
    helmholtz_sat_prho_(p, rho, &rv, &rl, &Ts, row, e);
  else
    helmholtz_sat_p_(p, &rv, &rl, &Ts, row, e);
  // Inside the dome the saturation temperature is the answer and passes = 0 shows that no
  // iteration ran. The test on rl excludes supercritical pressures, where Ts is the critical
  // temperature and serves as the start value.
  if (rl > 0 && rv < *rho && *rho < rl) {
    *passes = 0;
    return Ts;
  }
  return NewtonT(*p, *rho, *useGuess == 1 ? *Tguess : Ts, 1e-10, passes, row, e);
}

// Skips the dome check and relies on the caller's start temperature, so it suits single-phase
// states; the tolerance is tighter than in helmholtz_pv_to_t_.
double helmholtz_temp_(const double* p, const double* rho, const double* Tstart, int* passes,
                       const int* row, const int* e) {
  return NewtonT(*p, *rho, *Tstart, 1e-13, passes, row, e);
}
