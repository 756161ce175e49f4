// The simple water-like fluid (EOS kind 2): an ideal-gas vapour, a liquid of constant bulk
// modulus and thermal-pressure coefficient, and a saturation curve from the integrated
// Clausius-Clapeyron equation through the normal boiling point. Specific volumes in m3/kg.
//
// Inside the dome (between the saturated volumes at T) the state is a mixture of the two
// saturated phases: the pressure is the saturation pressure, its derivatives and du/dv are 0,
// and the energies and cv follow the lever rule on the saturated states.
#include <cmath>

#include "korcore.h"
#include "tpf_internal.h"
#include "tpf_simplefluid.h"

namespace {

// Computes the properties of a simplified water from closed formulas, with no iteration. The state
// functions of v and T start from SatAt, directly or through simplef_u_ and simplef_p_; it finds
// the saturation state at T and picks the phase. A single-phase law is then evaluated at v, or at
// both saturated ends and joined by Lever. The inverse functions simplef_pv_to_t_ and
// simplef_pt_to_v_ start from the saturation state at p instead. The whole saturation curve rests
// on the constant B, which is kept in the module record and filled by B(), not by simplef_init_.
constexpr double r = 461.90777777777777;
constexpr double T0 = 373.15;
// Equals 1 / T0 and has to change with it; vV0 is likewise r * T0 / p0.
constexpr double invT0 = 0.0026798874447273215;
constexpr double p0 = 101320;
constexpr double rhoL0 = 958.39;
constexpr double K = 2.2e9;
constexpr double Ka = 1650220;
constexpr double LoverT0 = 6047.701996516147;
constexpr double vV0 = 1.701153644668158;
constexpr double vL0 = 1 / 958.39;
// Equals 2000 - r, so it has to follow a change of r.
constexpr double cvVapour = 1538.0922222222223;

int simplefIndex = -1;

TpfSimplef* Record() { return static_cast<TpfSimplef*>(TpfFindModuleRecord(&simplefIndex)); }

// B, recomputed on the first evaluation of a run.
double B() {
  TpfSimplef* s = InitGlobalTPFSimplefIfNecessary();
  // LoverT0 / (vV0 - vL0) is the Clapeyron slope dp/dT at T0, about 3557 Pa/K. The curve p0 *
  // exp(-B * (1/T - 1/T0)) has the slope B * p0 / T0^2 there, and equating the two gives B of
  // about 4889 K.
  if (IsFirstCall()) s->B = LoverT0 / (vV0 - vL0) * T0 * T0 / p0;
  return s->B;
}

// Exact inverse of the liquid branch of Pressure, so the two must be changed together. At p0 and
// T0 the exponent is 0 and the result is 1 / 958.39.
double LiquidVolume(double p, double T) { return std::exp(-(p - p0 - Ka * (T - T0)) / K) / rhoL0; }

enum Phase { LIQUID = 0, VAPOUR = 1, TWO_PHASE = 2 };

struct Sat {
  double p, vV, vL;
  Phase phase;
};

Sat SatAt(double v, double T) {
  Sat s{};
  simplef_sat_t_(&T, &s.vV, &s.vL, &s.p);
  // The boundary volumes count as single phase, so TWO_PHASE implies vL < v < vV and Quality never
  // divides by zero.
  s.phase = v <= s.vL ? LIQUID : v >= s.vV ? VAPOUR : TWO_PHASE;
  return s;
}

double Quality(double v, const Sat& s) { return (v - s.vL) / (s.vV - s.vL); }

// The single-phase laws of one phase at (v, T) given the saturation state at T.
double Pressure(Phase phase, double v, double T) {
  return phase == LIQUID ? p0 - K * std::log(rhoL0 * v) + Ka * (T - T0) : r * T / v;
}

double Energy(Phase phase, double v, double T, const Sat& s) {
  const double base = 2000 - r * (T - T0);
  if (phase == VAPOUR) return base;
  // D is the slope dp/dT of the saturation curve at T, and dv * (T * D - p) is the energy
  // difference between saturated vapour and saturated liquid.
  const double D = B() * s.p / (T * T), dv = s.vV - s.vL;
  // The remaining terms integrate Ka * T0 - p0 + K * log(rhoL0 * v) from vL to v and cancel at v =
  // vL. The literal is K + p0 - Ka * T0, so it must be recomputed when one of these constants
  // changes.
  return base - T * dv * (D - s.p / T) - 1584321727 * (v - s.vL) +
         K * (v * std::log(rhoL0 * v) - s.vL * std::log(rhoL0 * s.vL));
}

double Entropy(Phase phase, double v, double T, const Sat& s) {
  const double base = 2000 - r / T + r * std::log(v);
  if (phase == VAPOUR) return base;
  const double D = B() * s.p / (T * T);
  return base - (s.vV - s.vL) * D + Ka * (v - s.vV);
}

// The liquid value is the temperature derivative of the liquid part of Energy at fixed v, with the
// constant vapour value in place of the derivative of its base. It does not depend on v, only on
// T.
double HeatCapacity(Phase phase, double T, const Sat& s) {
  if (phase == VAPOUR) return cvVapour;
  const double b = B();
  // D2 is dD/dT, from differentiating B * p / T^2 with p itself moving along the curve.
  const double D = b * s.p / (T * T), D2 = D * (b / (T * T) - 2 / T);
  // dvl and dvv are the changes of the saturated volumes with T. Each follows from D = (dp/dT at
  // constant v) + (dp/dv) * (dv/dT), solved for the last factor with the derivatives of that
  // phase.
  const double dvl = (D - Ka) / (-K / s.vL);
  const double dvv = (D - r / s.vV) / (-r * T / (s.vV * s.vV));
  // The last product comes from the moving lower limit vL of the integral in Energy; its literal
  // is Ka * T0 - p0.
  return cvVapour - T * ((dvv - dvl) * (D - s.p / T) + (s.vV - s.vL) * D2) +
         (-615678273 - K * std::log(rhoL0 * s.vL)) * dvl;
}

// Lever rule of a phase law over the saturated states.
template <class F>
double Lever(double v, const Sat& s, F law) {
  // With vL = 0.001, vV = 1.001 and v = 0.251, x is 0.25. The conductivities 0.679 and 0.025 then
  // give 0.679 - 0.25 * 0.654 = 0.5155.
  const double x = Quality(v, s);
  const double lo = law(LIQUID, s.vL), hi = law(VAPOUR, s.vV);
  return lo + x * (hi - lo);
}

}  // namespace

TpfSimplef* InitGlobalTPFSimplefIfNecessary() {
  auto* s = Record();
  if (!s)
    s = static_cast<TpfSimplef*>(TpfModuleRecord(&simplefIndex, "TPF_simplef",
                                                 "InitGlobalTPFSimplef", sizeof(TpfSimplef),
                                                 ResetGlobalTPFSimplef));
  TpfAssert(s != nullptr, "TPF_simplef != NULL", "tpf_simplefluid");
  return s;
}

void ResetGlobalTPFSimplef(int, void* record) {
  // The refill is triggered by IsFirstCall() in B(), not by finding this 0.
  if (record) static_cast<TpfSimplef*>(record)->B = 0;
}

void simplef_init_(const int*, const int*) {}

// Solves the curve of simplef_sat_t_ for T, so p = p0 gives 373.15 K. p must be positive for the
// logarithm. The returned slope B * p / T^2 is the derivative of that same curve.
double simplef_dpdtsat_(const double* p, double* vV, double* vL, double* Tsat) {
  const double b = B();
  *Tsat = 1 / (invT0 - std::log(*p / p0) / b);
  *vV = r * *Tsat / *p;
  *vL = LiquidVolume(*p, *Tsat);
  return b * *p / (*Tsat * *Tsat);
}

void simplef_sat_t_(const double* T, double* vV, double* vL, double* psat) {
  *psat = p0 * std::exp(-B() * (1 / *T - invT0));
  *vV = r * *T / *psat;
  *vL = LiquidVolume(*psat, *T);
}

double simplef_p_(const double* v, const double* T, const int*) {
  const Sat s = SatAt(*v, *T);
  return s.phase == TWO_PHASE ? s.p : Pressure(s.phase, *v, *T);
}

double simplef_dpdv_(const double* v, const double* T, const int*) {
  const Sat s = SatAt(*v, *T);
  if (s.phase == TWO_PHASE) return 0;
  return s.phase == LIQUID ? -K / *v : -r * *T / (*v * *v);
}

// Follows from simplef_dpdv_ by multiplying with -v^2, since rho = 1 / v: -K / v becomes K * v,
// and -r * T / v^2 becomes r * T.
double simplef_dpdrho_(const double* v, const double* T, const int*) {
  const Sat s = SatAt(*v, *T);
  if (s.phase == TWO_PHASE) return 0;
  return s.phase == LIQUID ? K * *v : r * *T;
}

double simplef_dpdt_(const double* v, const double* T, const int*) {
  const Sat s = SatAt(*v, *T);
  if (s.phase == TWO_PHASE) return 0;
  return s.phase == LIQUID ? Ka : r / *v;
}

double simplef_dudv_(const double* v, const double* T, const int*) {
  const Sat s = SatAt(*v, *T);
  return s.phase == LIQUID ? 615779593 + K * std::log(rhoL0 * *v) : 0;
}

double simplef_u_(const double* v, const double* T, const int*) {
  const Sat s = SatAt(*v, *T);
  const auto u = [&](Phase phase, double vv) { return Energy(phase, vv, *T, s); };
  return s.phase == TWO_PHASE ? Lever(*v, s, u) : u(s.phase, *v);
}

// Needs no lever rule of its own: inside the dome p does not change with v, so u + p * v is
// already linear in v.
double simplef_h_(const double* v, const double* T, const int* sub) {
  return simplef_u_(v, T, sub) + simplef_p_(v, T, sub) * *v;
}

double simplef_s_(const double* v, const double* T, const int*) {
  const Sat s = SatAt(*v, *T);
  const auto en = [&](Phase phase, double vv) { return Entropy(phase, vv, *T, s); };
  return s.phase == TWO_PHASE ? Lever(*v, s, en) : en(s.phase, *v);
}

double simplef_cv_(const double* v, const double* T, const int*) {
  const Sat s = SatAt(*v, *T);
  const auto cv = [&](Phase phase, double) { return HeatCapacity(phase, *T, s); };
  return s.phase == TWO_PHASE ? Lever(*v, s, cv) : cv(s.phase, *v);
}

// Transport properties are constants per phase; inside the dome the lever rule on the
// saturated states.
double simplef_mu_(const double* v, const double* T, const int*) {
  const Sat s = SatAt(*v, *T);
  const auto mu = [](Phase phase, double) { return phase == LIQUID ? 2.819e-4 : 1.227e-5; };
  return s.phase == TWO_PHASE ? Lever(*v, s, mu) : mu(s.phase, *v);
}

double simplef_lambda_(const double* v, const double* T, const int*) {
  const Sat s = SatAt(*v, *T);
  const auto lambda = [](Phase phase, double) { return phase == LIQUID ? 0.679 : 0.025; };
  return s.phase == TWO_PHASE ? Lever(*v, s, lambda) : lambda(s.phase, *v);
}

double simplef_sigma_(const double*, const int*) { return 0.05892; }

void simplef_crit_(double* p, double* v, double* T) {
  *p = 3e7;
  *v = 0.002;
  *T = 600;
}

void simplef_triple_(double* p, double* v, double* T) {
  *p = 1;
  *v = 0.001;
  *T = 173.15;
}

void simplef_limits_(double* p, double* v, double* T) {
  *p = 1e6;
  *v = 1.0 / 1200;
  *T = 1007;
}

double simplef_pv_to_t_(const double* p, const double* v, double* T, const int*, const int*) {
  double vV, vL, Ts;
  simplef_dpdtsat_(p, &vV, &vL, &Ts);
  if (*v <= vL)
    *T = T0 + (*p - p0 + K * std::log(rhoL0 * *v)) / Ka;
  else if (*v >= vV)
    *T = *p * *v / r;
  else
    *T = Ts;
  return *T;
}

// p and T cannot fix a volume inside the dome, so a state exactly on the curve is returned as
// liquid. At p = 101320, 300 K gives about 9.88e-4 and 400 K about 1.824 m3/kg.
double simplef_pt_to_v_(const double* p, const double* T, const int*, int* flag, const int*) {
  double vV, vL, Ts;
  simplef_dpdtsat_(p, &vV, &vL, &Ts);
  *flag = 0;
  return Ts >= *T ? LiquidVolume(*p, *T) : r * *T / *p;
}
