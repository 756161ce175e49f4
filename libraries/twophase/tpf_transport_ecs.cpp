// Viscosity (kind 5) and thermal conductivity (kind 6) by extended corresponding states: the
// residual part of a reference fluid at the conformal state, scaled by the shape factors,
// with a fluid-specific density correction for pure fluids and one-fluid mixing rules for
// blends, plus a dilute-gas part from kinetic theory (Chapman-Enskog for the viscosity of a
// blend; translational and internal parts with an Eucken factor for the conductivity).
#include <algorithm>
#include <cmath>
#include <utility>

#include "tpf_internal.h"
#include "tpf_models.h"
#include "tpf_transport.h"
#include "twophase.h"

namespace {

constexpr int kViscRows = 32;
constexpr int kCondRows = 27;

// Density correction psi(rho_r) = c0 + c1 rho_r + c2 rho_r^2 by viscosity index.
constexpr double kPsi[kViscRows][3] = {{1.0272423, -0.0198493, 0},
                                       {0.795399, 0.0542658, 0},
                                       {1.0, 0, 0},
                                       {0.942765, 0.0144281, 0},
                                       {0.824547, 0.0640641, 0},
                                       {1.12216, -0.0273101, 0},
                                       {1.10195, -0.0294253, 0},
                                       {1.1529, -0.044154, 0},
                                       {0.59792, 0.282925, -0.0459644},
                                       {1.1998, -0.18137, 0.03851},
                                       {},
                                       {},
                                       {},
                                       {},
                                       {1.02599432, -0.0101642107, 0},
                                       {0.83, 0, 0},
                                       {1.14551, -0.0183121, -0.00549599},
                                       {0.390825, 0.626718, -0.138975},
                                       {},
                                       {},
                                       {0.41931, 0.428236, -0.0731587},
                                       {1.0, 0, 0}};

// Density correction chi(rho_r) = c0 + c1 rho_r + c2 rho_r^2 + c3 rho_r^3 by conductivity index.
constexpr double kChi[kCondRows][4] = {{1.075, -0.038574, 0, 0},
                                       {1.29424, -0.0924549, 0, 0},
                                       {1.0, 0, 0, 0},
                                       {1.1779, -0.20541, 0.06487, -0.006473},
                                       {0.961712, 0.0337897, 0, 0},
                                       {1.16272, -0.0437246, 0, 0},
                                       {0.275926, 0.181172, 0, 0},
                                       {},
                                       {},
                                       {},
                                       {},
                                       {0.8, 0, 0, 0},
                                       {1.24968, -0.0411947, 0, 0},
                                       {},
                                       {},
                                       {1.01979, 0.00432795, 0, 0},
                                       {1.0, 0, 0, 0}};

// Symmetric pair interactions of the blends; every pair not listed is zero.
struct ViscPair {
  int index, a, b;
  double k1, l1, k2, l2;
};
constexpr ViscPair kViscPairs[] = {{10, 0, 1, 0.0038, -0.0045, -0.0829, -0.0106},
                                   {11, 0, 2, 0.0038, -0.0045, -0.0829, -0.0106},
                                   {11, 1, 2, -0.4678, 0.0437, -0.0645, -0.0305}};
struct CondPair {
  int index, a, b;
  double k3, l3, a3;
};
constexpr CondPair kCondPairs[] = {{7, 1, 2, -0.15, 0.16, 0},
                                   {8, 0, 1, -0.15, 0.16, 0},
                                   {8, 1, 2, -0.09, 0.1, 0.08},
                                   {9, 0, 1, -0.15, 0.16, 0},
                                   {10, 0, 1, -0.15, 0.16, 0}};

template <class P, class F>
double PairValue(const P& pairs, int index, int i, int j, F field) {
  for (const auto& p : pairs)
    if (p.index == index && ((p.a == i && p.b == j) || (p.a == j && p.b == i))) return p.*field;
  return 0;
}

// One-fluid mixing of a blend: the sum over ordered pairs of x_a x_b f_ab^(1/2) M_ab^massPower
// h_ab^(4/3), with M_ab the harmonic mean of the effective molar masses and f_ab, h_ab the
// combined shape factors reduced by the pair's interaction values (k, l).
template <class PairValues>
double OneFluidSum(int count, const double* x, const double* Me, const double* fj, const double* hj,
                   double massPower, PairValues pair) {
  double S = 0;
  for (int a = 0; a < count; ++a)
    for (int b = 0; b < count; ++b) {
      const auto [k, l] = pair(a, b);
      const double Mab = 2 * Me[a] * Me[b] / (Me[a] + Me[b]);
      const double fab = std::sqrt(fj[a] * fj[b]) * (1 - k);
      const double root = std::cbrt(hj[a]) + std::cbrt(hj[b]);
      const double hab = 0.125 * root * root * root * (1 - l);
      S += x[a] * x[b] * std::sqrt(fab) * std::pow(Mab, massPower) * std::pow(hab, 4.0 / 3);
    }
  return S;
}

double Psi(int index, double rr) {
  TpfCheckModel(index, kViscRows, "extended corresponding states viscosity");
  const double* c = kPsi[index];
  return c[0] + rr * (c[1] + rr * c[2]);
}

double Chi(int index, double rr) {
  TpfCheckModel(index, kCondRows, "extended corresponding states conductivity");
  const double* c = kChi[index];
  return c[0] + rr * (c[1] + rr * (c[2] + rr * c[3]));
}

double Omega22(double Tstar) { return collision_omega_(2, 2, Tstar); }

// Dilute-gas viscosity of kinetic theory in micro-pascal seconds (M in g/mol, sigma in nm).
double EtaStar(double M, double T, double sigma, double epsK) {
  return 0.026692 * std::sqrt(M * T) / (sigma * sigma * Omega22(T / epsK));
}

// The smallest residual that enters a ratio of residuals: the residual part vanishes at zero
// density, and the effective molar masses of a blend are ratios of residual parts. The
// residual of the reference itself still scales the result unfloored.
constexpr double kResidualFloor = 1e-16;

// A residual as it enters a ratio: its own value, or the floor with its sign when it has
// vanished. (A viscosity residual is negative at low density and temperature, where the
// second viscosity virial coefficient is.)
double RatioResidual(double D) {
  return std::fabs(D) < kResidualFloor ? std::copysign(kResidualFloor, D) : D;
}

int Component(int n, int j) { return n + 4 + 4 * j; }

struct State {
  double phir, Z;
};
State StateOf(const double* rho, const double* T, const int* n) {
  return {tpf_phir_eos_(rho, T, n), tpf_z_eos_(rho, T, n)};
}

// Shape factors of a single fluid against the reference record refIndex (f, h) and against
// its shape record (f', h'): the record after it when its first component is another fluid
// (a fluid on a corresponding-states equation of state), else the record itself.
struct Mapping {
  double fp, h, hp;
};
Mapping MapResidual(double T, double rhoM, const State& s, int n, int refIndex) {
  auto estimate = [&](int other, double* Tx, double* rhox) {
    const TpfEosRecord* e = tpf_get_eos(n);
    const TpfEosRecord* o = tpf_get_eos(other);
    *Tx = T * o->critT / e->critT;
    *rhox = rhoM * o->critRho / e->critRho;
    return s.Z > 0.3 && s.Z * e->gasConstant * *Tx * *rhox < 1.1 * o->critP && *rhox < o->critRho;
  };
  double T0, rho0, f, h;
  if (estimate(refIndex, &T0, &rho0)) {
    f = tpf_get_eos(n)->critT / tpf_get_eos(refIndex)->critT;
    h = tpf_get_eos(refIndex)->critRho / tpf_get_eos(n)->critRho;
  } else {
    transp_ecs_conformal_(&rho0, &T0, &s.phir, &s.Z, &refIndex);
    f = T / T0;
    h = rho0 / rhoM;
  }
  const TpfEosRecord* e = tpf_get_eos(n);
  if (e->components[0] == e->fluidNumber) return {f, h, h};
  const int shape = n + 1;
  double T1, rho1;
  if (estimate(shape, &T1, &rho1)) {
    const TpfEosRecord* er = tpf_get_eos(n);
    const TpfEosRecord* sr = tpf_get_eos(shape);
    return {sr->critT * f / er->critT, h, h * er->critRho / sr->critRho};
  }
  transp_ecs_conformal_(&rho1, &T1, &s.phir, &s.Z, &shape);
  return {T1 * f / T, h, rhoM * h / rho1};
}

double ResidualMu(double T0, double rho0, int ref) {
  const int model = tpf_get_eos(ref)->muModel;
  return compmu_mu_excess(&T0, &rho0, &model, &ref);
}

// The residual conductivity of the reference is evaluated with the fluid's own record.
double ResidualLambda(double T0, double rho0, int ref, int n) {
  const int model = tpf_get_eos(ref)->lambdaModel;
  return complam_lambda_residual(&T0, &rho0, &model, &n);
}

bool OwnViscosityReference(const TpfEosRecord* r) { return r->muReference == r->fluidNumber; }
bool OwnConductivityReference(const TpfEosRecord* r) {
  return r->lambdaReference == r->fluidNumber;
}

// Molar ideal-gas heat capacity of record e with the gas constant R (J/(mol K)).
double Cp0Molar(double T, int e, double R) {
  return tpf_cv0_eos_(&T, &e) * tpf_get_eos(e)->molarMass / 1000 + R;
}

struct Conformal {
  State s;
  double T0, rho0, f, h, fj[3], hj[3], eps[3], sigma[3];
};
Conformal ConformalOf(const double* T, const double* rho, const int* n) {
  Conformal c{};
  c.s = StateOf(rho, T, n);
  transp_ecs_shape_factors_(T, rho, &c.s.Z, &c.s.phir, n, &c.T0, &c.rho0, &c.f, &c.h, c.fj, c.hj);
  transp_ecs_lj_params_(c.eps, c.sigma, n);
  return c;
}

double ConductivityOf(const double* T, const double* rho, const int* condIndex, const int* n,
                      const int* node) {
  const Conformal c = ConformalOf(T, rho, n);
  const TpfEosRecord* e = tpf_get_eos(*n);
  const int refIndex = *n + 3;
  const double M = e->molarMass, R = e->gasConstant, rhoM = *rho / M, t = *T;
  const double M0 = tpf_get_eos(refIndex)->molarMass;
  const int count = e->componentCount;
  double background;
  if (count <= 1) {
    const double rr = rhoM / e->critRho;
    const double rho0 = rhoM * c.h * Chi(*condIndex, rr);
    const double F = std::sqrt(c.f * M0 / M) * std::pow(c.h, -2.0 / 3);
    const double eta = EtaStar(M, t, c.sigma[0], c.eps[0]);
    const double translational = 0.015 * R * eta / (4 * M);
    const double internal = ecs_fint_(T, n) * eta / M * (Cp0Molar(t, *n, R) - 2.5 * R);
    background = internal + translational + ResidualLambda(c.T0, rho0, refIndex, *n) * F;
  } else {
    TpfCheckModel(*condIndex, kCondRows, "extended corresponding states conductivity");
    const double D0 = ResidualLambda(c.T0, c.rho0, refIndex, *n);
    const double D0Ratio = RatioResidual(D0);
    double x[3], Mj[3], Me[3], eta[3], inner[3], g[3];
    for (int j = 0; j < count && j < 3; ++j) {
      const int cj = Component(*n, j);
      const TpfEosRecord* r = tpf_get_eos(cj);
      x[j] = tpf_get_eos(*n)->fractions[j];
      Mj[j] = r->molarMass;
      const double Tj = t * c.fj[j] / c.f, rhoj = rhoM * c.h / c.hj[j];
      eta[j] = EtaStar(Mj[j], t, r->ljSigma, r->ljEpsK);
      inner[j] = ecs_fint_(T, &cj) * eta[j] / Mj[j] * (Cp0Molar(t, cj, R) - 2.5 * R);
      r = tpf_get_eos(cj);
      const int model = r->lambdaModel;
      double Dj;
      if (OwnConductivityReference(r)) {
        g[j] = complam_lambda_dilute(T, &model, &cj) - inner[j];
        Dj = complam_lambda_residual(&Tj, &rhoj, &model, &cj);
      } else {
        g[j] = 0.015 * R * eta[j] / (4 * Mj[j]);
        const double rhoMass = rhoj * Mj[j];
        Dj = ecs_lambda_res_(&Tj, &rhoMass, &model, &cj);
      }
      Dj = std::fmax(Dj, kResidualFloor);
      const double q = (D0Ratio / Dj) * std::sqrt(c.fj[j]) / std::pow(c.hj[j], 2.0 / 3);
      Me[j] = M0 * q * q;
    }
    const double S = OneFluidSum(count, x, Me, c.fj, c.hj, -0.5, [&](int a, int b) {
      return std::pair{PairValue(kCondPairs, *condIndex, b, a, &CondPair::k3),
                       PairValue(kCondPairs, *condIndex, b, a, &CondPair::l3)};
    });
    const double F = S / (c.h * c.h) * std::sqrt(M0);
    double dilute = 0;
    for (int j = 0; j < count; ++j) {
      double W = 0;
      for (int i = 0; i < count; ++i) {
        const double w = 1 + std::sqrt(eta[j] / eta[i]) * std::pow(Mj[j] / Mj[i], 0.25);
        W += x[i] * (1 - PairValue(kCondPairs, *condIndex, i, j, &CondPair::a3)) * w * w /
             std::sqrt(8 * (1 + Mj[j] / Mj[i]));
      }
      dilute += x[j] * (inner[j] + g[j]) / W;
    }
    background = dilute + D0 * F;
  }
  const double critical = node ? tpf_lambda_crit_2_(T, rho, n, node) : tpf_lambda_crit_(T, rho, n);
  return background + std::fmin(critical, background);
}

}  // namespace

double collision_omega_(int l, int s, double Tstar) {
  if (l == 1 && s == 1)
    return 1.06036 * std::pow(Tstar, -0.1561) + 0.193 * std::exp(-0.47635 * Tstar) +
           1.03587 * std::exp(-1.52996 * Tstar) + 1.76474 * std::exp(-3.89411 * Tstar);
  return 1.16145 * std::pow(Tstar, -0.14874) + 0.52487 * std::exp(-0.7732 * Tstar) +
         2.16178 * std::exp(-2.43787 * Tstar);
}

double ecs_mu_res_(const double* T, const double* rho, const int* viscIndex, const int* n) {
  const State s = StateOf(rho, T, n);
  const TpfEosRecord* e = tpf_get_eos(*n);
  const double M = e->molarMass, rhoc = e->critRho, rhoM = *rho / M;
  const int ref = *n + 2;
  const Mapping m = MapResidual(*T, rhoM, s, *n, ref);
  const double rr = rhoM * m.h / (m.hp * rhoc);
  const double rho0 = rhoM * m.h * Psi(*viscIndex, rr), T0 = *T / m.fp;
  const double M0 = tpf_get_eos(ref)->molarMass;
  return ResidualMu(T0, rho0, ref) * std::sqrt(m.fp * M / M0) * std::pow(m.hp, -2.0 / 3);
}

double ecs_lambda_res_(const double* T, const double* rho, const int* condIndex, const int* n) {
  const State s = StateOf(rho, T, n);
  const TpfEosRecord* e = tpf_get_eos(*n);
  const double M = e->molarMass, rhoc = e->critRho, rhoM = *rho / M;
  const int ref = *n + 3;
  const Mapping m = MapResidual(*T, rhoM, s, *n, ref);
  const double rr = rhoM * m.h / (m.hp * rhoc);
  const double rho0 = rhoM * m.h * Chi(*condIndex, rr), T0 = *T / m.fp;
  const double M0 = tpf_get_eos(ref)->molarMass;
  return ResidualLambda(T0, rho0, ref, *n) * std::sqrt(m.fp * M0 / M) * std::pow(m.hp, -2.0 / 3);
}

double ecs_mu0_mix_(const double* T, const int* viscIndex, const int* n) {
  TpfCheckModel(*viscIndex, kViscRows, "extended corresponding states viscosity");
  const int count = std::min(tpf_get_eos(*n)->componentCount, 3);
  double x[3], M[3], eps[3], sig[3];
  for (int i = 0; i < count; ++i) {
    const TpfEosRecord* r = tpf_get_eos(Component(*n, i));
    M[i] = r->molarMass;
    eps[i] = r->ljEpsK;
    sig[i] = r->ljSigma;
    x[i] = tpf_get_eos(*n)->fractions[i];
  }
  double Mp[3][3], A[3][3], eta[3][3];
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < count; ++k) {
      const double epsik =
          (1 - PairValue(kViscPairs, *viscIndex, k, i, &ViscPair::k1)) * std::sqrt(eps[i] * eps[k]);
      if (epsik == 0) return 0;
      const double sigik =
          0.5 * (1 - PairValue(kViscPairs, *viscIndex, k, i, &ViscPair::l1)) * (sig[i] + sig[k]);
      Mp[i][k] = 2 * M[i] * M[k] / (M[i] + M[k]);
      const double Ts = *T / epsik, g = std::sqrt(Mp[i][k] * *T) / (sigik * sigik);
      // (6/5) A* eta_ik with A* = Omega(2,2) / Omega(1,1): the diffusion term of the first
      // Chapman-Enskog approximation. The constant is 1.2 x 0.026692 = 0.03203; ten times it
      // (0.3203) would put R410A's dilute gas 4 % above the published blend values.
      A[i][k] = 1.2 * 0.026692 * g / collision_omega_(1, 1, Ts);
      eta[i][k] = 0.026692 * g / collision_omega_(2, 2, Ts);
    }
  // H y = 1 by Gauss-Jordan elimination in natural order.
  double H[3][4] = {};
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < count; ++j) {
      double sum = 0;
      for (int k = 0; k < count; ++k) {
        const double dij = i == j, dkj = k == j;
        sum += x[k] * Mp[i][k] * Mp[i][k] *
               (M[j] / (A[i][k] * M[k]) * (dij - dkj) + 0.5 * (dij + dkj) / eta[i][k]);
      }
      H[i][j] = sum / (M[i] * M[j]);
    }
    H[i][count] = 1;
  }
  double eta0[3];
  for (int i = 0; i < count; ++i) {
    int ci = Component(*n, i);
    const TpfEosRecord* r = tpf_get_eos(ci);
    if (OwnViscosityReference(r)) {
      const int model = r->muModel;
      eta0[i] = compmu_mu_dilute(T, &model, &ci);
    } else {
      eta0[i] = EtaStar(M[i], *T, sig[i], eps[i]) * 1e-6;
    }
  }
  for (int i = 0; i < count; ++i) {
    const double pivot = H[i][i];
    if (!(std::fabs(pivot) > 1e-300)) {
      // A singular system: the mole-fraction mean of the dilute viscosities.
      double mean = 0;
      for (int k = 0; k < count; ++k) mean += x[k] * eta0[k];
      return mean;
    }
    for (int j = i + 1; j <= count; ++j) H[i][j] /= pivot;
    H[i][i] = 1;
    for (int r = 0; r < count; ++r) {
      if (r == i) continue;
      const double factor = H[r][i];
      for (int j = i + 1; j <= count; ++j) H[r][j] -= factor * H[i][j];
      H[r][i] = 0;
    }
  }
  double result = 0;
  for (int i = 0; i < count; ++i) result += x[i] * H[i][count] * eta0[i] / eta[i][i];
  return result;
}

double ecs_mu_(const double* T, const double* rho, const int* viscIndex, const int* n) {
  const Conformal c = ConformalOf(T, rho, n);
  const TpfEosRecord* e = tpf_get_eos(*n);
  const int ref = *n + 2;
  const double M = e->molarMass, rhoM = *rho / M, t = *T;
  const double M0 = tpf_get_eos(ref)->molarMass;
  const int count = e->componentCount;
  if (count <= 1) {
    const double rr = rhoM / e->critRho;
    const double residual = ResidualMu(c.T0, rhoM * c.h * Psi(*viscIndex, rr), ref);
    const double dilute = EtaStar(M, t, c.sigma[0], c.eps[0]) * 1e-6;
    return dilute + residual * std::sqrt(c.f * M / M0) * std::pow(c.h, -2.0 / 3);
  }
  TpfCheckModel(*viscIndex, kViscRows, "extended corresponding states viscosity");
  const double D0 = ResidualMu(c.T0, c.rho0, ref);
  const double D0Ratio = RatioResidual(D0);
  double x[3], Me[3];
  for (int j = 0; j < count && j < 3; ++j) {
    int cj = Component(*n, j);
    const TpfEosRecord* r = tpf_get_eos(cj);
    x[j] = tpf_get_eos(*n)->fractions[j];
    const double Tj = t * c.fj[j] / c.f, rhoj = rhoM * c.h / c.hj[j];
    const int model = r->muModel;
    double Dj;
    if (OwnViscosityReference(r)) {
      Dj = compmu_mu_excess(&Tj, &rhoj, &model, &cj);
    } else {
      const double rhoMass = rhoj * r->molarMass;
      Dj = ecs_mu_res_(&Tj, &rhoMass, &model, &cj);
    }
    Dj = RatioResidual(Dj);
    const double q = (Dj / D0Ratio) / std::sqrt(c.fj[j]) * std::pow(c.hj[j], 2.0 / 3);
    Me[j] = M0 * q * q;
  }
  const double S = OneFluidSum(count, x, Me, c.fj, c.hj, 0.5, [&](int a, int b) {
    return std::pair{PairValue(kViscPairs, *viscIndex, b, a, &ViscPair::k2),
                     PairValue(kViscPairs, *viscIndex, b, a, &ViscPair::l2)};
  });
  const double F = S / (c.h * c.h) / std::sqrt(M0);
  return ecs_mu0_mix_(T, viscIndex, n) + D0 * F;
}

double ecs_fint_(const double* T, const int* n) {
  const double t = *T;
  switch (tpf_get_eos(*n)->fluidNumber) {
    case 4:
      return 7.0793e-4 + 1.3194e-6 * t;
    case 8:
      return 7.7817e-4 + 1.2636e-6 * t;
    case 9:
      return 4.36654e-4 + 1.78134e-6 * t;
    case 11:
      return 1.18189e-3 + 6.63334e-7 * t;
    case 14:
      return 1.0066e-3 + 1.3729e-6 * t;
    case 16:
      return 1.70267e-3 - 4.91063e-7 * t;
    case 17:
      return 1.00946e-3 + 1.21255e-6 * t;
    case 20:
      return 0.00115;
    case 21:
      return 1.6499e-3 - 3.28868e-7 * t;
    case 29:
      return 1.0398e-3 + 5.4024e-7 * t;
    default:
      return 0.00132;
  }
}

double ecs_lambda_(const double* T, const double* rho, const int* condIndex, const int* n) {
  return ConductivityOf(T, rho, condIndex, n, nullptr);
}

double ecs_lambda_2_(const int* node, const double* T, const double* rho, const int* condIndex,
                     const int* n) {
  return ConductivityOf(T, rho, condIndex, n, node);
}
