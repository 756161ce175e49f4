// Critical enhancement of the thermal conductivity: the simplified crossover form of Olchowy
// and Sengers with the fluid's own parameters, or, for a fluid without them, the special
// enhancements of ammonia, R123, methane and helium (none for the others). The first form
// evaluates the fluid slot's specific-volume dispatchers and viscosity, the second the
// density dispatchers and the viscosity cached in a computational node.
#include <cmath>

#include "tpf_transport.h"
#include "twophase.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The properties the enhancement needs at (rho, T) of a slot, in one family of dispatchers.
struct Eos {
  // Fluid slot of the EOS record, which the dispatchers take; it is not the EOS index n.
  int slot;
  const int* node;                             // null: specific-volume dispatchers and tpf_mu_
  double dpdrho(double rho, double T) const {  // Pa per kg/m3
    if (node) return tpf_dpdrho_2_(&rho, &T, &slot);
    const double v = 1 / rho;
    return tpf_dpdrho_(&v, &T, &slot);
  }
  double dpdt(double rho, double T) const {  // Pa/K
    if (node) return tpf_dpdt_2_(&rho, &T, &slot);
    const double v = 1 / rho;
    return tpf_dpdt_(&v, &T, &slot);
  }
  void cvcp(double rho, double T, double* cv, double* cp) const {  // J/(kg K)
    if (node) {
      *cv = tpf_cv_2_(&rho, &T, &slot);
      const double dpdT = tpf_dpdt_2_(&rho, &T, &slot), dpdv = tpf_dpdv_2_(&rho, &T, &slot);
      *cp = *cv - T * dpdT * dpdT / dpdv;
      return;
    }
    const double v = 1 / rho;
    *cv = tpf_cvtot_(&v, &T, &slot);
    *cp = tpf_cp_(&v, &T, &slot);
  }
  double mu(double rho, double T) const {  // Pa s
    if (node) return tpf_cnum_mu_(&rho, &T, node);
    const double v = 1 / rho, one = 1;
    return tpf_mu_(nullptr, &v, &T, &one, &slot);
  }
};

double Crossover(const TpfEosRecord* r, const Eos& eos, double T, double rho) {
  const double rhoM = rho / r->molarMassT, Mkg = r->molarMassT / 1000;
  const double X = 1 / eos.dpdrho(rho, T);
  // The same derivative at the reference temperature, scaled by Tref/T, is the background to
  // subtract, so only the critical part of the compressibility remains.
  const double Xref = (r->critTref / T) / eos.dpdrho(rho, r->critTref);
  double D = X - Xref;
  // Without a positive excess there is no enhancement. The return also keeps a negative base out
  // of the fractional power and a zero xi out of the divisions below.
  if (D <= 0) return 0;
  D *= r->critP * rhoM / (r->critRho * r->critRho * Mkg) * r->critInvGamma0;
  const double xi = r->critXi0 * std::pow(D, r->critNu / r->critGamma);
  double cv, cp;
  eos.cvcp(rho, T, &cv, &cp);
  // From J/(kg K) to J/(mol K), because the final product uses the molar density.
  cv *= Mkg;
  cp *= Mkg;
  const double qxi = r->critQd * xi;
  const double Omega = 2 / kPi * ((cp - cv) / cp * std::atan(qxi) + cv / cp * qxi);
  const double y = qxi * r->critRho / rhoM;
  // For small qxi both Omega and Omega0 approach 2/pi * qxi, so their difference, and with it the
  // enhancement, fades out away from the critical point.
  const double Omega0 = 2 / kPi * (1 - std::exp(-1 / (1 / qxi + y * y / 3)));
  const double kB = r->gasConstant / 6.0221367e23;
  const double eta = eos.mu(rho, T);  // Pa s
  return rhoM * 1000 * cp * r->critRd * kB * T / (6 * kPi * eta * xi) * (Omega - Omega0);
}

double Ammonia(const TpfEosRecord* r, double T, double rho) {
  const double rhoM = rho / r->molarMassT;
  const double dT = std::fabs(T - 405.4) / 405.4;
  double d = dT;
  // Close to 405.4 K but outside 9.6..18 mol/L the distance is held at 0.002, which bounds the
  // negative powers of d. At 405.5 K and 5 mol/L, 0.002 replaces 0.000247.
  if (404.4 < T && T < 406.5 && (rhoM < 9.6 || rhoM > 18)) d = 0.002;
  // These values stand only when d is 0, that is at exactly 405.4 K and 9.6..18 mol/L, where the
  // powers and the logarithm of d would be infinite.
  double L = 100, W = -100;
  if (d != 0) {
    const double Ga = 1e5 * (2.18 - 0.12 / std::exp(17.8 * dT));
    const double Gb =
        1.656792e-23 * T * T * Ga * Ga * 4.23e-9 / std::pow(d, 1.24) * (1 + 1.429 * std::sqrt(dT));
    const double Gc = 18.84954 * 1e-5 * (2.6 + 1.6 * dT);
    const double Gx = 1.34e-10 / std::pow(d, 0.63);
    L = Gb / (Gc * Gx * (1 + std::sqrt(dT))) * std::exp(-36 * dT * dT);
    W = 143.35 + 16.5 * std::log(d);
  }
  // The other branch is a bell-shaped profile around 225.6 kg/m3. Here its value at 141 kg/m3
  // (225.6 - 141 = 84.6) is scaled by (rho/141)^2, so the two forms agree at 141 and the
  // enhancement goes to zero with the density.
  if (rhoM / r->critRho < 0.6) return L * W * W / (W * W + 84.6 * 84.6) * (rho / 141) * (rho / 141);
  return L * W * W / (W * W + (rho - 225.6) * (rho - 225.6));
}

double R123(const TpfEosRecord* r, double T, double rho) {
  const double rhoM = rho / r->molarMassT;
  const double a = 456.831 / T - 1, b = rhoM / 3.596417 - 1;
  // The fourth power makes the peak flat in temperature: a = 0.1 alone lowers it by only 1
  // percent, exp(-0.01).
  return 0.00486742 * std::exp(-100 * a * a * a * a - 7.08535 * b * b);
}

double Methane(const TpfEosRecord* r, const Eos& eos, double T, double rho) {
  const double M = r->molarMassT, rhoM = rho / M;
  const double Tc = r->critT, rhoc = r->critRho;
  // The ratio of dp/dT to its ideal-gas value would be 0/0 at zero density; its limit there is 1.
  const double Pt = std::fabs(rhoM) <= 1e-12 ? 1 : eos.dpdt(rho, T) / 1000 / (8.31451 * rhoM);
  const double Pr = eos.dpdrho(rho, T) * M / 1000 / (8.31451 * T);
  double chi = 0.28631 * (rhoM / rhoc) * (Tc / T) / Pr;
  // A negative dp/drho, as between the spinodals, would give NaN in the fractional power below; a
  // large value takes its place.
  if (chi < 0) chi = 100000;
  const double eta = eos.mu(rho, T) * 1e6;
  const double dr = (rhoc - rhoM) / rhoc;
  return 0.001 * (91.855 / (eta * (Tc / T) * (Tc / T))) * Pt * Pt * std::pow(chi, 0.4681) *
         std::exp(-(2.646 * std::sqrt(std::fabs((Tc - T) / Tc)) + 2.678 * dr * dr));
}

double Helium(const TpfEosRecord* r, const Eos& eos, double T, double rho) {
  if (T < 3.5 || T > 12) return 0;
  const double rhoM = rho / r->molarMassT, Mkg = r->molarMassT / 1000;
  const double dR = std::fabs((rho - 69.158) / 69.158), dT = std::fabs((T - 5.18992) / 5.18992);
  // Isothermal compressibility 1 / (rho dp/drho) in 1/Pa; the two factors of 1000 cancel.
  double K = 0.001 / (eos.dpdrho(rho, T) * Mkg * rhoM);
  // Elliptic distance from the critical point: s reaches 1 at 20 percent off in temperature alone
  // or 25 percent off in density alone.
  const double s = (5 * dT) * (5 * dT) + (4 * dR) * (4 * dR);
  // Near the critical point the scaled equation takes over (not at the critical density
  // itself, where its density factor vanishes).
  if (s < 1 && dR > 0) {
    const double beta = 0.3554, delta = 4.304, gammaE = 1.1743, x0 = 0.392, e1 = 2.8461,
                 e2 = 0.27156;
    const double y = std::pow(dT / dR, 1 / beta);
    const double u = (y + x0) / x0;
    const double u2b = std::pow(u, 2 * beta);
    const double w = std::pow(1 + e2 * u2b, (gammaE - 1) * 0.5 / beta);
    const double m = e1 * u * w;
    const double q = e1 * w / x0 + e1 * e2 / x0 * u2b * w / (1 + e2 * u2b) * (gammaE - 1);
    const double E = delta * m - y * q / beta;
    const double Kp = (69.158 / rho) * (69.158 / rho) / (E * std::pow(dR, delta - 1)) / 227460;
    // Linear blend that meets the EOS value at s = 1. With dT = 0.1 and dR near 0, s = 0.25 and
    // the scaled equation has weight 0.75.
    K = s * K + (1 - s) * Kp;
  }
  // Written as a negated condition so that a NaN in K or rho also returns 0 and never reaches the
  // square root.
  if (!(rho > 0 && K >= 0)) return 0;
  const double dpdT = eos.dpdt(rho, T);
  return T * T * std::sqrt(K) / (rho * eos.mu(rho, T)) * dpdT * dpdT *
         std::exp(-18.66 * dT * dT - 4.25 * dR * dR * dR * dR) * 1.2924514424609265e-16;
}

double Enhancement(const double* T, const double* rho, const int* n, const int* node) {
  const TpfEosRecord* r = tpf_get_eos(*n);
  const Eos eos{r->fluidSlot, node};
  // A positive critNu marks a record with its own crossover parameters and takes precedence over
  // the component cases.
  if (r->critNu > 0) return Crossover(r, eos, *T, *rho);
  // The first component alone decides; a record without components falls to the default.
  switch (r->componentCount >= 1 ? r->components[0] : 0) {
    case 7:
      return Ammonia(r, *T, *rho);
    case 10:
      return R123(r, *T, *rho);
    case 28:
      return Methane(r, eos, *T, *rho);
    case 36:
      return Helium(r, eos, *T, *rho);
    default:
      return 0;
  }
}

}  // namespace

double tpf_lambda_crit_(const double* T, const double* rho, const int* n) {
  return Enhancement(T, rho, n, nullptr);
}

double tpf_lambda_crit_2_(const double* T, const double* rho, const int* n, const int* node) {
  return Enhancement(T, rho, n, node);
}
