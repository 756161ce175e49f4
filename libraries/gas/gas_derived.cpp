// Derived gas properties: heat-capacity ratio, isentropic exponent and its mean over an
// expansion, critical pressure ratio, isentropic end temperature and flow parameter, kinematic
// viscosity, compressibility factor, expansion coefficient and speed of sound. A perfect gas
// takes the textbook forms, every other gas the real-gas derivatives.
#include <cmath>

#include "gas_internal.h"

namespace {

// -p (dv/dp)_T / (gamma v): 1/gamma for a perfect gas.
double InverseExponent(const double* p, const double* T, int* index) {
  const double v = 1 / yeb_rho_(p, T, index);
  // Dividing the isothermal derivative by gamma turns it into the isentropic one, so the result is
  // -(p/v)(dv/dp)_s. The three factors must belong to the same (p, T).
  return -*p * yeb_dvdp_(p, T, index) / (yeb_gamma_(p, T, index) * v);
}

}  // namespace

double yeb_gamma_(const double* p, const double* T, int* index) {
  return yeb_cp_(p, T, index) / yeb_cv_(p, T, index);
}

double yeb_inv_kappa_(const double* p, const double* T, int* index) {
  const TpGas* gas = GasForEvaluation(index);
  // GasForEvaluation has already replaced an index of -1, so the calls from here on receive the
  // resolved gas.
  if (gas->eosind == EOSIND_PERFECT) return 1 / yeb_gamma_(p, T, index);
  return InverseExponent(p, T, index);
}

double yeb_mean_inv_kappa_(const double* x, const double* p, const double* T, int* index) {
  const TpGas* gas = GasForEvaluation(index);
  if (gas->eosind == EOSIND_PERFECT) return 1 / yeb_gamma_(p, T, index);
  const double e1 = InverseExponent(p, T, index);
  const double gamma = yeb_gamma_(p, T, index);
  // With T dp/dT = p, as in a perfect gas, n would be (gamma - 1)/gamma: gamma = 1.4 and x = 0.5
  // give T2 = 0.82 T. It is taken at the start state and held constant over the expansion.
  const double n = (gamma - 1) * *p / (gamma * *T * yeb_dpdT_(p, T, index));
  const double p2 = *x * *p, T2 = *T * std::pow(*x, n);
  const double e2 = InverseExponent(&p2, &T2, index);
  return (e1 + e2) / 2;
}

double yeb_critical_ratio_(const double* p, const double* T, int* index) {
  const double gamma = yeb_gamma_(p, T, index);
  // For gamma = 1.4 this is (2/2.4)^3.5 = 0.528.
  return std::pow(2 / (gamma + 1), gamma / (gamma - 1));
}

double yeb_isentropic_T_(const double* p1, const double* T1, const double* p2, int* index) {
  const TpGas* gas = GasForEvaluation(index);
  const double gamma = yeb_gamma_(p1, T1, index);
  double n = (gamma - 1) / gamma;
  // Yields the same exponent as n in yeb_mean_inv_kappa_, so the two must change together.
  if (gas->eosind != EOSIND_PERFECT) n /= *T1 * yeb_dpdT_(p1, T1, index) / *p1;
  return *T1 * std::pow(*p2 / *p1, n);
}

double yeb_isentropic_flux_(const double* x, const double* p, const double* T, int* index) {
  const double e = yeb_mean_inv_kappa_(x, p, T, index);
  const double rho = yeb_rho_(p, T, index);
  const double lx = std::log(*x);
  // The powers are formed from ln x, so x must be positive. With e below 1 the difference turns
  // negative for x above 1; fabs keeps the root real, and the caller has to supply the flow
  // direction. x = 1 gives 0.
  return std::sqrt(
      std::fabs(2 / (1 - e) * (rho * *T / *p) * (std::exp(2 * e * lx) - std::exp((1 + e) * lx))));
}

double yeb_nu_(const double* p, const double* T, int* index) {
  return yeb_mu_(p, T, index) / yeb_rho_(p, T, index);
}

double yeb_z_(const double* p, const double* T, int* index) {
  const double v = 1 / yeb_rho_(p, T, index);
  return realgas_z_(&v, p, T, index);
}

double yeb_alpha_(const double* p, const double* T, int* index) {
  return yeb_dvdT_(p, T, index) * yeb_rho_(p, T, index);
}

double yeb_sound_speed_(const double* p, const double* T, int* index) {
  // Called for its effect on the index only; the record itself is not needed here.
  GasForEvaluation(index);
  const double v = 1 / yeb_rho_(p, T, index);
  return realgas_sound_speed_(&v, p, T, index);
}

double realgas_sound_speed_(const double* v, const double* p, const double* T, int* index) {
  const TpGas* gas = GasForEvaluation(index);
  const double gamma = yeb_gamma_(p, T, index);
  if (gas->eosind == EOSIND_PERFECT) return std::sqrt(gamma * *gas->gasConstant * *T);
  // (dv/dp)_T is negative in a stable state, hence the minus sign. Putting in -v/p gives gamma p
  // v, which matches the perfect-gas branch.
  return std::sqrt(-gamma * *v * *v / yeb_dvdp_(p, T, index));
}
