// MBWR saturation from the fluid's saturation splines with one equal-pressure and
// equal-Gibbs-energy correction, pressure in the two-phase region, specific volume from
// (p, T) with phase tracking, temperature from (p, rho), the critical-point search and the
// registration of user MBWR fluids.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "korcore.h"
#include "matrix_utils.h"
#include "splines.h"
#include "table.h"
#include "tpf_internal.h"
#include "tpf_mbwr.h"
#include "twophase.h"

namespace {

// Critical constants in SI units beside the record whose saturation splines they bound. The record
// pointer is borrowed from the EOS table, not owned.
struct Curves {
  const TpfEosRecord* r;
  double Tc;
  double pc;  // Pa
  double vc;  // m3/kg
  double Spline(int which, double x) const { return getspl(&r->satSplines[which], &x); }
  double Slope(int which, double x) const { return getspd(&r->satSplines[which], &x); }
};

Curves CurvesOf(const int* e) {
  const TpfEosRecord* r = tpf_get_eos(*e);
  // The record keeps pressure in kPa and density in mol/L. A molar mass of 20 with 10 mol/L gives
  // 200 kg/m3, so vc is 0.005 m3/kg.
  return {r, r->critT, 1000 * r->critP, 1 / (r->molarMass * r->critRho)};
}

double ExpFactor(const int* n, const int* e, double rho) {
  const double d = rho / tpf_get_eos(*e)->molarMass;
  // With element 33 stored as in mbwrx_user_init, this is exp(-(rho/gamma)^2), about 0.368 when
  // rho equals gamma.
  return std::exp(mbwr_coef_row(*n)[33] * d * d);
}

// Pressure, (dp/dv)_T, (d2p/dv2)_T and minus the density part of A at one phase.
struct Phase {
  double P, P1, P2, A;
};

Phase PhaseAt(const MbwrTCoefs* coefs, double v, const double* T, const int* n, const int* e) {
  const double rho = 1 / v;
  // The pressure function wants the exponential factor already divided by T squared, while the
  // three other functions take T itself. coefs must belong to this same T.
  const double eT2 = ExpFactor(n, e, rho) / (*T * *T);
  return {mbwr_t_p(coefs, &rho, &eT2, n, e), mbwr_t_dpdv(coefs, &rho, T, n, e),
          mbwr_t_d2pdv2(coefs, &rho, T, n, e), mbwr_t_minus_a(coefs, &rho, T, n, e)};
}

// Scales a Newton step so that the quadratic model of the pressure change matches the
// linear one (left unscaled where no such factor exists).
double ScaledStep(double dv, const Phase& ph) {
  // The factor s solves c1*s + c2*s*s/2 = c1. With c1 = 1 and c2 = 1.5, D is 4 and s = (-1 +
  // 2)/1.5 = 0.667; the check is 0.667 + 0.333 = 1.
  const double c1 = ph.P1 * dv, c2 = ph.P2 * dv * dv;
  const double D = c1 * (c1 + 2 * c2);
  if (D < 0 || c2 == 0) return dv;
  // The sign of the root follows c1 so that s tends to 1 as the curvature term vanishes; the other
  // root would jump far from the Newton step.
  const double s = c1 > 0 ? (-c1 + std::sqrt(D)) / c2 : (-c1 - std::sqrt(D)) / c2;
  return s >= 0 ? dv * s : dv;
}

enum class Weight { quality, given, mean };

// The shared correction step; returns false above the critical temperature (critical
// values stored). At the critical temperature itself the splines give one state for both
// phases and the correction would divide by their zero difference: the critical values too.
bool CorrectedSaturation(const double* T, Weight weight, const double* v, const double* xIn,
                         double* vV, double* vL, double* p, double* xOut, const int* n,
                         const int* e) {
  const Curves c = CurvesOf(e);
  if (*T >= c.Tc) {
    *p = c.pc;
    *vV = c.vc;
    *vL = -1;
    // The entry points below drop this result, so their callers recognise the case by vL = -1. The
    // quality is not written on this path.
    return false;
  }
  const double p0 = c.Spline(TPF_SAT_P_T_LIQ, *T);
  double rhoL, rhoV;
  // With a given quality the start densities are read directly at T. Otherwise they are read at
  // p0, on the same pressure-based curves that SplineSaturationAtP uses.
  if (weight == Weight::given) {
    rhoL = c.Spline(TPF_SAT_RHO_T_LIQ, *T);
    rhoV = c.Spline(TPF_SAT_RHO_T_VAP, *T);
  } else {
    rhoL = c.Spline(TPF_SAT_RHO_P_LIQ, p0);
    rhoV = c.Spline(TPF_SAT_RHO_P_VAP, p0);
  }
  double volV = 1 / rhoV, volL = 1 / rhoL;
  MbwrTCoefs coefs;
  // The temperature-dependent coefficients are computed once and serve all four phase evaluations,
  // since T stays fixed during the correction.
  mbwr_t_coefs(T, n, e, &coefs);
  const Phase L = PhaseAt(&coefs, volL, T, n, e), V = PhaseAt(&coefs, volV, T, n, e);
  const double I = L.P - V.P;
  const double J = I / (volV - volL);
  // The difference of the A terms over the volume gap is the equal-area pressure between the
  // phases. G is twice that minus the sum of the two phase pressures, so it is zero at
  // equilibrium, as is I.
  const double G = 2 * (V.A - L.A) / (volV - volL) - (L.P + V.P);
  const double N = J * (L.P1 + V.P1) - 2 * L.P1 * V.P1;
  const double dvV = (-G * L.P1 - I * (J + L.P1)) / N;
  const double dvL = (I * (V.P1 + J) - G * V.P1) / N;
  volV += ScaledStep(dvV, V);
  volL += ScaledStep(dvL, L);
  // One step need not bring the two pressures together exactly, so both are evaluated again at the
  // new volumes and blended by w below.
  const double PV = PhaseAt(&coefs, volV, T, n, e).P, PL = PhaseAt(&coefs, volL, T, n, e).P;
  double w = 0.5;
  // The quality is 0 at the liquid volume and 1 at the vapour volume: volumes 0.001 and 0.101 with
  // v = 0.026 give 0.25. It is not clipped, so a v outside the pair gives a value below 0 or above
  // 1.
  if (weight == Weight::quality) w = (*v - volL) / std::fabs(volV - volL);
  if (weight == Weight::given) w = *xIn;
  // Pressures of 100000 and 100200 Pa with w = 0.25 give 100050 Pa. If a phase pressure and the
  // blend are both negative, the spline pressure p0 replaces the blend.
  const double weighted = PL + w * (PV - PL);
  *p = ((PL < 0 || PV < 0) && weighted < 0) ? p0 : weighted;
  if (weight == Weight::mean && *p > c.pc) *p = c.pc;
  if (xOut) *xOut = w;
  *vV = volV;
  *vL = volL;
  return true;
}

// Saturated state at p from the pressure splines (densities); the result is dp/dT.
double SplineSaturationAtP(const double* p, double* rhoV, double* rhoL, double* Tsat, double* drhoV,
                           double* drhoL, const int* e) {
  const Curves c = CurvesOf(e);
  if (*p >= c.pc) {
    *Tsat = c.Tc;
    *rhoV = c.r->molarMass * c.r->critRho;
    *rhoL = -1;
    // drhoV decides for both derivative pointers, so callers pass both or neither.
    if (drhoV) *drhoV = *drhoL = 0;
    return 0;
  }
  *Tsat = c.Spline(TPF_SAT_T_P_LIQ, *p);
  // The spline gives T as a function of p, so its slope is dT/dp and has to be inverted.
  const double slope = 1 / c.Slope(TPF_SAT_T_P_LIQ, *p);
  *rhoL = c.Spline(TPF_SAT_RHO_P_LIQ, *p);
  *rhoV = c.Spline(TPF_SAT_RHO_P_VAP, *p);
  if (drhoV) {
    *drhoL = c.Slope(TPF_SAT_RHO_P_LIQ, *p);
    *drhoV = c.Slope(TPF_SAT_RHO_P_VAP, *p);
  }
  return slope;
}

// Damped Newton iteration on the density at fixed T from the start density rho.
double VolumeIteration(const double* p, const double* T, double rho, int* passes, const int* n,
                       const int* e) {
  MbwrTCoefs coefs;
  mbwr_t_coefs(T, n, e, &coefs);
  *passes = 0;
  for (;;) {
    ++*passes;
    const double eT2 = ExpFactor(n, e, rho) / (*T * *T);
    const double P = mbwr_t_p(&coefs, &rho, &eT2, n, e);
    const double Pv = mbwr_t_dpdv(&coefs, &rho, T, n, e);
    const double Pvv = mbwr_t_d2pdv2(&coefs, &rho, T, n, e);
    double dp = *p - P;
    // c measures the curvature of the pressure in density, built from the volume derivatives by
    // the chain rule with rho = 1/v. It is relative to the plain Newton step.
    const double c = (-Pvv - 2 * Pv * rho) * dp / (Pv * Pv);
    const double Q = 1 - 2 * c;
    // The quadratic correction is used only where it shortens the step: c = -4 gives Q = 9 and a
    // factor (1 - 3)/-4 = 0.5. Near c = 0 the quotient would lose precision, so the plain step
    // stays.
    if (Q > 1.001) dp = dp * (1 - std::sqrt(Q)) / c;
    const double g = -dp * rho / Pv;
    bool converged = false;
    // g is the relative density change. A fall beyond 95 % or a rise beyond 100 % is cut, which
    // keeps rho positive, and a cut step never counts as converged.
    if (g < -0.95) {
      rho *= 0.05;
    } else if (g > 1) {
      rho *= 2;
    } else {
      rho *= 1 + g;
      converged = std::fabs(g) < 1e-14;
    }
    // After 51 passes the last density is returned even if it has not converged; the caller can
    // only judge by the pass count.
    if (converged || *passes >= 51) break;
  }
  return 1 / rho;
}

// Newton iteration on T at fixed density with the exponential factor fixed.
double TemperatureIteration(const double* p, const double* rho, double T, int* passes,
                            double tolerance, const int* n, const int* e) {
  // The factor depends on density alone, so it stays valid for every temperature tried in the
  // loop.
  const double ef = ExpFactor(n, e, *rho);
  for (;;) {
    const double P = mbwr_p_e(rho, &T, &ef, n, e);
    const double dP = mbwr_dpdt_e(rho, &T, &ef, n, e);
    double dT = (*p - P) / dP;
    // A step is held to half of the current T, which keeps T positive: from 300 K a step of -400 K
    // becomes -150 K.
    if (dT > T / 2) dT = T / 2;
    if (dT < -T / 2) dT = -T / 2;
    T += dT;
    // The count is only increased here, so callers have to set it to zero first. The loop ends
    // after 21 passes at the latest.
    ++*passes;
    if (std::fabs(dT / T) < tolerance || *passes > 20) break;
  }
  return T;
}

}  // namespace

void mbwr_sat_at_tv(const double* T, const double* v, double* vV, double* vL, double* p, double* x,
                    const int* n, const int* e) {
  // Finds the quality from v and uses it to blend the two phase pressures; at or above Tc, x keeps
  // whatever the caller had in it.
  CorrectedSaturation(T, Weight::quality, v, nullptr, vV, vL, p, x, n, e);
}

void mbwr_sat_at_tx(const double* T, const double* x, double* vV, double* vL, double* p,
                    const int* n, const int* e) {
  CorrectedSaturation(T, Weight::given, nullptr, x, vV, vL, p, nullptr, n, e);
}

void mbwr_sat_at_t(const double* T, double* vV, double* vL, double* p, const int* n, const int* e) {
  // Takes the plain average of the two phase pressures, limited to the critical pressure.
  CorrectedSaturation(T, Weight::mean, nullptr, nullptr, vV, vL, p, nullptr, n, e);
}

double mbwr_sat_at_p(const double* p, double* vV, double* vL, double* Tsat, const int*,
                     const int* e) {
  double rhoV, rhoL;
  // Only the splines are used, without the correction step, which is why the model index is
  // unnamed. The -1 liquid mark must be passed on as it is, not inverted.
  const double slope = SplineSaturationAtP(p, &rhoV, &rhoL, Tsat, nullptr, nullptr, e);
  *vV = 1 / rhoV;
  *vL = rhoL == -1 ? -1 : 1 / rhoL;
  return slope;
}

double mbwr_sat_at_p_rho(const double* p, double* rhoV, double* rhoL, double* Tsat, const int*,
                         const int* e) {
  return SplineSaturationAtP(p, rhoV, rhoL, Tsat, nullptr, nullptr, e);
}

double mbwr_sat_at_p_deriv(const double* p, double* vV, double* vL, double* Tsat, double* dvVdp,
                           double* dvLdp, const int*, const int* e) {
  double rhoV, rhoL, drhoV, drhoL;
  // The volume derivatives below follow from dv/dp = -(drho/dp)/rho^2. At or above the critical
  // pressure both density derivatives are 0 and the liquid mark -1 squares to 1, so both results
  // are zero.
  const double slope = SplineSaturationAtP(p, &rhoV, &rhoL, Tsat, &drhoV, &drhoL, e);
  *vV = 1 / rhoV;
  *vL = rhoL == -1 ? -1 : 1 / rhoL;
  *dvVdp = -drhoV / (rhoV * rhoV);
  *dvLdp = -drhoL / (rhoL * rhoL);
  return slope;
}

void mbwr_sat_at_p_tv(const double* p, double* vV, double* vL, double* Tsat, const int* n,
                      const int* e) {
  mbwr_sat_at_p(p, vV, vL, Tsat, n, e);
}

double mbwr_p_two_phase(double* psat, const double* v, const double* T, const int* n,
                        const int* e) {
  const Curves c = CurvesOf(e);
  const double rho = 1 / *v;
  if (*T >= c.Tc) {
    *psat = c.pc;
    return mbwr_p(&rho, T, n, e);
  }
  double p = c.Spline(TPF_SAT_P_T_LIQ, *T);
  // Newton steps invert the T(p) spline, starting from the separate p(T) spline. The resulting
  // pressure is therefore consistent with the saturation temperature that the functions at given p
  // return.
  for (int pass = 0; pass <= 51; ++pass) {
    const double r = (*T - c.Spline(TPF_SAT_T_P_LIQ, p)) / (p * c.Slope(TPF_SAT_T_P_LIQ, p));
    p *= 1 + r;
    if (std::fabs(r) < 1e-14) break;
  }
  *psat = p;
  const double vL = 1 / c.Spline(TPF_SAT_RHO_P_LIQ, p), vV = 1 / c.Spline(TPF_SAT_RHO_P_VAP, p);
  const double x = (*v - vL) / (vV - vL);
  // Outside the dome the equation of state gives the pressure, but psat still holds the saturation
  // value. Exactly on either boundary the saturation pressure is returned.
  if (x > 1 || x < 0) return mbwr_p(&rho, T, n, e);
  return p;
}

double mbwr_pt_to_v(const double* p, const double* T, const int* n, int* passes, const int* e) {
  const Curves c = CurvesOf(e);
  double vV, vL, Tsat;
  mbwr_sat_at_p(p, &vV, &vL, &Tsat, n, e);
  const bool subcritical = *p < c.pc;
  double rho;
  // At or above the critical pressure Tsat is Tc, so the liquid side is then chosen by T < Tc. In
  // both cases the start density lies 1 % above the saturated liquid at T.
  if ((subcritical && *T <= Tsat) || (!subcritical && *T < c.Tc)) {
    double tvV, tvL, tp;
    mbwr_sat_at_t(T, &tvV, &tvL, &tp, n, e);
    rho = 1.01 / tvL;
  } else {
    // Starting 1 % below the vapour density keeps the iteration on the gas side; above the
    // critical pressure vV is the critical volume.
    rho = 0.99 / vV;
  }
  return VolumeIteration(p, T, rho, passes, n, e);
}

double mbwr_pt_to_v2(const double* p, const double* T, int* phase, int* warning, const int* n,
                     const int* e) {
  const Curves c = CurvesOf(e);
  *warning = 0;
  double rhoV, rhoL, Tsat;
  mbwr_sat_at_p_rho(p, &rhoV, &rhoL, &Tsat, n, e);
  // 1 is the vapour side and 0 the liquid side, with T equal to Tsat counted as liquid.
  const int newPhase = *T > Tsat ? 1 : 0;
  if (*phase != -1) {
    if (IsFirstCall()) {
      *phase = newPhase;
    } else if (GetDisconMode() == 0 && *phase != newPhase) {
      *phase = newPhase;
      if (*p < c.pc) {
        KorFprintf(stderr, "\nWarning: saturation curve crossed  ");
        *warning = 1;
      }
    }
    // The phases can still differ here only in a non-zero discontinuity mode. The stored phase is
    // then kept and the change reported, while the start density below follows newPhase.
    if (*phase != newPhase) {
      const int changed = 1;
      ReportDiscontinuity(&changed);
    }
  }
  double rho;
  if (*p < c.pc) {
    if (newPhase == 1) {
      rho = 0.99 * rhoV;
    } else {
      double tvV, tvL, tp;
      mbwr_sat_at_t(T, &tvV, &tvL, &tp, n, e);
      rho = 1.01 / tvL;
    }
  } else if (c.Tc > *T) {
    double tvV, tvL, tp;
    mbwr_sat_at_t(T, &tvV, &tvL, &tp, n, e);
    rho = 1.01 / tvL;
  } else {
    rho = 0.99 * rhoV;
  }
  int passes = 0;
  return VolumeIteration(p, T, rho, &passes, n, e);
}

double mbwr_prho_to_t(const double* p, const double* rho, const double* Tstart,
                      const int* startFlag, int* passes, const int* n, const int* e) {
  double vV, vL, Tsat;
  mbwr_sat_at_p(p, &vV, &vL, &Tsat, n, e);
  const double T = *startFlag == 1 ? *Tstart : Tsat;
  *passes = 0;
  const double v = 1 / *rho;
  // Inside the dome the temperature is the saturation one and no iteration runs. The test vL > 0
  // shuts out the -1 mark used at or above the critical pressure.
  if (vL > 0 && vL < v && v < vV) return Tsat;
  return TemperatureIteration(p, rho, T, passes, 1e-10, n, e);
}

double mbwr_prho_to_t2(const double* p, const double* rho, const double* Tstart, int* passes,
                       const int* n, const int* e) {
  *passes = 0;
  // There is no dome test here: the result is the equation's own temperature, reached from the
  // caller's start value.
  return TemperatureIteration(p, rho, *Tstart, passes, 1e-13, n, e);
}

void mbwr_critical_point(double* p, double* v, double* T, const int* e) {
  const TpfEosRecord* r = tpf_get_eos(*e);
  *p = 1000 * r->critP;
  *v = 1 / (r->molarMass * r->critRho);
  *T = r->critT;
}

void mbwr_triple_point(double* p, double* v, double* T, const int* e) {
  const TpfEosRecord* r = tpf_get_eos(*e);
  *p = 1000 * r->tripleP;
  *v = 1 / (r->molarMass * r->tripleRho);
  *T = r->tripleT;
}

void mbwr_limit_point(double* p, double* v, double* T, const int* e) {
  const TpfEosRecord* r = tpf_get_eos(*e);
  *p = 1000 * r->maxP;
  *v = 1 / (r->molarMass * r->maxRho);
  *T = r->maxT;
}

void mbwr_find_critical(double* p, double* v, double* T, const int* mode, const int* n,
                        const int* e) {
  mbwr_critical_point(p, v, T, e);
  double relV = 1, relT = 1;
  int counter = 1;
  const int two = 2;
  for (;;) {
    const double rho = 1 / *v;
    // The critical point is where the first and second volume derivatives of p vanish together.
    // The matrix below is the Jacobian of v^3*p2/T and v^2*p1/T with the common factors divided
    // out; its extra terms fade at the solution.
    const double p1 = mbwr_dpdv(&rho, T, n, e), p2 = mbwr_d2pdv2(&rho, T, n, e);
    const double p3 = mbwr_d3pdv3(&rho, T, n, e), p2T = mbwr_d3pdv2dt(&rho, T, n, e);
    const double p1T = mbwr_d2pdvdt(&rho, T, n, e);
    // Column-major 2 x 2 system in (dv, dT).
    double A[4] = {p3 + 3 * p2 / *v, p2 + 2 * p1 / *v, p2T - p2 / *T, p1T - p1 / *T};
    const double b[2] = {-p2, -p1};
    double step[2];
    matsol(&two, A, b, step);
    if (*mode == 1) {
      *v += step[0];
      *T += step[1];
      relV = step[0] / *v;
      relT = step[1] / *T;
    } else {
      // Outside mode 1 a variable moves by at most 10 % per pass: a relative step of 0.5 is cut to
      // about 0.1, while one of 0.001 passes almost unchanged.
      relV = step[0] / *v;
      relT = step[1] / *T;
      *v *= 1 + 0.1 * std::tanh(10 * relV);
      *T *= 1 + 0.1 * std::tanh(10 * relT);
    }
    ++counter;
    if ((std::fabs(relV) < 1e-15 && std::fabs(relT) < 1e-15) || counter > 10000) break;
  }
  const double rho = 1 / *v;
  *p = mbwr_p(&rho, T, n, e);
  const double M = tpf_get_eos(*e)->molarMass;
  // Latin-1 like every text inside the runtime: the message hook hands it on in UTF-8.
  KorPrintf("\n");
  KorPrintf("\nPoint CRITIQUE:\n");
  KorPrintf("----------------\n");
  KorPrintf("\n");
  KorPrintf("Pression    critique = %17.16e Pa\n", *p);
  // A hex escape takes in every hex digit after it. Here it ends at the r; before a letter from a
  // to f the literal would have to be split.
  KorPrintf("Temp\xe9rature critique = %17.16e K\n", *T);
  KorPrintf("Volume sp\xe9. critique = %17.16e m**3/kg\n\n", *v);
  KorPrintf("Pression    critique = %17.16e kPa\n", *p / 1000);
  KorPrintf("Temp\xe9rature critique = %17.16e K\n", *T);
  KorPrintf("Densit\xe9.    critique = %17.16e mol/l\n\n", 1 / (*v * M));
  KorPrintf("nombre d'it\xe9rations fruit 3 = %d\n", counter);
  KorPrintf("err. rel. Vc         = %4.3e\n", relV);
  KorPrintf("err. rel. Tc         = %4.3e\n", relT);
}

void mbwr_find_t(const double* v, double* T, double* p, const int* n, int* passes, const int* e) {
  *T = 10 * tpf_get_eos(*e)->critT;
  *passes = 0;
  const double rho = 1 / *v;
  for (;;) {
    const double a = mbwr_dpdv(&rho, T, n, e), b = mbwr_dpdt(&rho, T, n, e);
    const double F = 1 + *T * rho * b * a;
    const double D =
        rho * (b * a - *T * b * mbwr_d2pdvdt(&rho, T, n, e) + *T * a * mbwr_d2pdt2(&rho, T, n, e));
    // The relative step goes through 0.5*tanh(2g), which is close to g for small steps and limits
    // a change of T to 50 %, so T stays positive.
    const double g = -F / (D * *T);
    *T *= 1 + 0.5 * std::tanh(2 * g);
    if (std::fabs(g) < 1e-14) break;
    if (++*passes > 1000) break;
  }
  *p = mbwr_p(&rho, T, n, e);
}

// --- user MBWR fluids -----------------------------------------------------------------------

int mbwr_new_user_fluid(const int* count) {
  // This only works out a row index, for example 14 for a count of 1; the count itself is not
  // changed here.
  if (*count + 13 < TPF_MBWR_ROWS) return *count + 13;
  KorFprintf(stderr, "\nReaching the maximum number of TPF MBWR user fluids (%d).\n", *count - 1);
  return -1;
}

int mbwrx_user_init(const int* e, const double* molarMass, const double* gammaDensity,
                    const double* Tc, const double* pc, const double* rhoc,
                    const char* coefficientFile, const char* saturationFile) {
  if (*gammaDensity == 0) {
    KorFprintf(stderr, "\nGamma can not be equal to 0.\n");
    KorFprintf(stderr, "\nUnable to initialize user TPF MBWR.\n");
    return -1;
  }
  double* row = mbwr_user_row(tpf_get_eos(*e)->eosModel);
  const double ratio = *gammaDensity / *molarMass;
  // Elements 32 and 33 hold gamma squared in (mol/L)^2 and its negative inverse, which is why a
  // zero gamma is refused above.
  row[32] = ratio * ratio;
  row[33] = -1 / row[32];
  int count = 0;
  double *x = nullptr, *y = nullptr;
  rtable1d(coefficientFile, &count, &x, &y);
  if (count < 0) {
    KorFprintf(stderr, "\nUnable to read user TPF MBWR coefficients.\n");
    return -1;
  }
  if (count > 16)
    KorFprintf(stderr,
               "\nWarning: user TPF MBWR coefficient file %s has %d rows; only the first 16 "
               "are read.\n",
               coefficientFile, count);
  // Each file row fills two neighbouring coefficients, the sixteenth going to elements 30 and 31.
  // The limit of 16 protects the gamma terms already stored in 32 and 33.
  for (int i = 0; i < count && i < 16; ++i) {
    row[2 * i] = x[i];
    row[2 * i + 1] = y[i];
  }
  std::free(x);
  std::free(y);
  int rows = 0, columns = 0;
  double* values = nullptr;
  tpf_read_table_file(saturationFile, &rows, &columns, &values);
  if (rows < 0) {
    KorFprintf(stderr, "\nUnable to read user TPF MBWR saturation data.\n");
    return -1;
  }
  if (columns < 4) {
    std::free(values);
    KorFprintf(stderr, "\nUser TPF MBWR saturation data file must contain at least 4 columns.\n");
    return -1;
  }
  const size_t m = static_cast<size_t>(rows) + 1;
  std::vector<double> T(m), p(m), rhoL(m), rhoV(m);
  // The table is stored column by column: temperature, pressure, liquid volume, vapour volume. The
  // volumes are inverted because the splines work with densities.
  for (int i = 0; i < rows; ++i) {
    T[i] = values[i];
    p[i] = values[rows + i];
    rhoL[i] = 1 / values[2 * rows + i];
    rhoV[i] = 1 / values[3 * rows + i];
  }
  std::free(values);
  // The critical point is appended as the last point with one density for both phases, so the
  // curves meet where the functions above switch to critical values. Its pressure is converted
  // from kPa to match the Pa of the table.
  T[rows] = *Tc;
  p[rows] = 1000 * *pc;
  rhoL[rows] = rhoV[rows] = *molarMass * *rhoc;
  const int points = rows + 1;
  // One pressure column serves for both pressure arguments, so liquid and vapour share a single
  // saturation pressure.
  if (tpf_sat_curves_init(e, &points, T.data(), p.data(), p.data(), rhoL.data(), rhoV.data()) ==
      -1) {
    KorFprintf(stderr, "\nFatal error in mbwrx_user_init");
    return -1;
  }
  return 0;
}
