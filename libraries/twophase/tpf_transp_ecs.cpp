// Conformal state of extended corresponding states: the state of a reference fluid with the
// same reduced residual Helmholtz energy and compressibility factor as the fluid, found by a
// damped Newton search on the reference's Helmholtz equation, the shape factors f = T / T0
// and h = rho0 / rho of the fluid (and of each component of a blend), and the Lennard-Jones
// parameters of the dilute-gas parts. Both results are cached in "TPF_transp_ecs".
#include <cmath>

#include "tpf_helmholtz.h"
#include "tpf_internal.h"
#include "tpf_transport.h"
#include "twophase.h"

namespace {

int transpEcsIndex = -1;

void SetInitialState(TpfTranspEcs* r) {
  r->t0 = r->rho0 = r->f = r->h = -1.0;
  for (int i = 0; i < 3; ++i) r->fComp[i] = r->hComp[i] = r->epsK[i] = r->sigma[i] = -1.0;
  r->keyT = r->keyRho = -1.0;
  r->keyEos = r->keyLj = -1;
  r->passes = 0;
}

TpfTranspEcs* Record() { return static_cast<TpfTranspEcs*>(TpfFindModuleRecord(&transpEcsIndex)); }

// Residual Helmholtz energy and its derivatives of a row: the power terms, plus the Gaussian
// terms for a row of family 2.
struct Terms {
  int row;
  bool gauss;
  double phir(double d, double t) const {
    return helm1_phir_(&d, &t, &row) + (gauss ? helm2_phir_(&d, &t, &row) : 0);
  }
  double d(double d, double t) const {
    return helm1_phir_d_(&d, &t, &row) + (gauss ? helm2_phir_d_(&d, &t, &row) : 0);
  }
  double dd(double d, double t) const {
    return helm1_phir_dd_(&d, &t, &row) + (gauss ? helm2_phir_dd_(&d, &t, &row) : 0);
  }
  double t(double d, double t) const {
    return helm1_phir_t_(&d, &t, &row) + (gauss ? helm2_phir_t_(&d, &t, &row) : 0);
  }
  double dt(double d, double t) const {
    return helm1_phir_dt_(&d, &t, &row) + (gauss ? helm2_phir_dt_(&d, &t, &row) : 0);
  }
};

// Step limited to 20 % of the current value, in the direction of the step (zero: positive).
double Limited(double step, double value) {
  const double size = std::fmin(std::fabs(step), 0.2 * value);
  return step < 0 ? -size : size;
}

// The dilute-gas case away from the critical point: the shape factors are the ratios of the
// critical constants.
bool SimpleCase(double Z, double R, double T0, double rho0, const TpfEosRecord* ref) {
  return Z > 0.3 && Z * R * T0 * rho0 < 1.1 * ref->critP && rho0 < ref->critRho;
}

}  // namespace

TpfTranspEcs* InitGlobalTPFTranspEcs() {
  auto* r = static_cast<TpfTranspEcs*>(
      TpfModuleRecord(&transpEcsIndex, "TPF_transp_ecs", "InitGlobalTPFTranspEcs",
                      sizeof(TpfTranspEcs), ResetGlobalTPFTranspEcs));
  SetInitialState(r);
  return r;
}

TpfTranspEcs* InitGlobalTPFTranspEcsIfNecessary() {
  TpfTranspEcs* r = Record();
  if (!r) r = InitGlobalTPFTranspEcs();
  TpfAssert(r != nullptr, "TPF_TranspEcs != NULL", "tpf_transp_ecs");
  return r;
}

void ResetGlobalTPFTranspEcs(int, void* record) {
  if (record) SetInitialState(static_cast<TpfTranspEcs*>(record));
}

void transp_ecs_conformal_(double* rho, double* T, const double* phir, const double* Z,
                           const int* e) {
  const TpfEosRecord* r = tpf_get_eos(*e);
  const Terms terms{r->eosModel, GetGlobalTPFHelm()->family[r->eosModel] == 2};
  double tau = r->reduceT / *T, delta = *rho / r->reduceRho;
  int pass = 0;
  while (pass < 50) {
    ++pass;
    const double value = terms.phir(delta, tau);
    const double D = delta * terms.d(delta, tau), DD = delta * delta * terms.dd(delta, tau);
    if (1 + 2 * D + DD < 0) {
      // Mechanically unstable: move the state instead of solving.
      if (delta * r->reduceRho > r->critRho)
        delta *= 1.04;
      else
        tau *= 0.96;
      continue;
    }
    const double F1 = *phir - value, F2 = *Z - 1 - D;
    if (std::fabs(F1) + std::fabs(F2) < 1e-7) break;
    const double J = terms.t(delta, tau), L = D / delta, M = delta * terms.dt(delta, tau);
    const double N = (DD + D) / delta, det = J * N - M * L;
    double dDelta, dTau;
    if (std::fabs(det) < 1e-16) {
      dDelta = -0.05 * delta;
      dTau = 0.05 * tau;
    } else {
      dDelta = (J * F2 - M * F1) / det;
      dTau = (N * F1 - L * F2) / det;
    }
    const double S = std::fabs(dTau) + std::fabs(dDelta);
    tau += Limited(dTau, tau);
    delta += Limited(dDelta, delta);
    if (S < 1e-12) break;
  }
  if (TpfTranspEcs* record = Record()) record->passes = pass;
  // A search that used all its passes leaves the caller's estimate, also when its last pass
  // converged.
  if (pass >= 50) return;
  *T = r->reduceT / tau;
  *rho = delta * r->reduceRho;
}

void transp_ecs_shape_factors_(const double* T, const double* rho, const double* Z,
                               const double* phir, const int* n, double* T0, double* rho0,
                               double* f, double* h, double* fComp, double* hComp) {
  TpfTranspEcs* c = InitGlobalTPFTranspEcsIfNecessary();
  if (!(*T == c->keyT && *rho == c->keyRho && *n == c->keyEos)) {
    const TpfEosRecord* e = tpf_get_eos(*n);
    const int refIndex = *n + 2;
    const TpfEosRecord* ref = tpf_get_eos(refIndex);
    const double rhoM = *rho / e->molarMass;
    double t0 = *T * ref->critT / e->critT, r0 = rhoM * ref->critRho / e->critRho;
    double F, H;
    if (SimpleCase(*Z, e->gasConstant, t0, r0, ref)) {
      F = e->critT / ref->critT;
      H = ref->critRho / e->critRho;
    } else {
      transp_ecs_conformal_(&r0, &t0, phir, Z, &refIndex);
      F = *T / t0;
      H = r0 / rhoM;
    }
    c = Record();
    c->t0 = t0;
    c->rho0 = r0;
    c->f = F;
    c->h = H;
    c->fComp[0] = F;
    c->hComp[0] = H;
    const int count = tpf_get_eos(*n)->componentCount;
    for (int i = 0; count > 1 && i < count && i < 3; ++i) {
      const int ci = *n + 4 + 4 * i;
      const TpfEosRecord* fluid = tpf_get_eos(*n);
      const TpfEosRecord* comp = tpf_get_eos(ci);
      double ti = *T * comp->critT / fluid->critT, ri = rhoM * comp->critRho / fluid->critRho;
      double fi, hi;
      if (SimpleCase(*Z, fluid->gasConstant, ti, ri, comp)) {
        fi = comp->critT * F / fluid->critT;
        hi = H * fluid->critRho / comp->critRho;
      } else {
        transp_ecs_conformal_(&ri, &ti, phir, Z, &ci);
        fi = ti * F / *T;
        hi = rhoM * H / ri;
      }
      c = Record();
      c->fComp[i] = fi;
      c->hComp[i] = hi;
    }
    c->keyT = *T;
    c->keyRho = *rho;
    c->keyEos = *n;
  }
  *T0 = c->t0;
  *rho0 = c->rho0;
  *f = c->f;
  *h = c->h;
  for (int i = 0; i < 3; ++i) {
    fComp[i] = c->fComp[i];
    hComp[i] = c->hComp[i];
  }
}

void transp_ecs_lj_params_(double* epsK, double* sigma, const int* n) {
  TpfTranspEcs* c = InitGlobalTPFTranspEcsIfNecessary();
  if (*n != c->keyLj) {
    // A record without Lennard-Jones data scales those of its reference fluid.
    auto of = [](int e, double* eps, double* sig) {
      const TpfEosRecord* r = tpf_get_eos(e);
      if (r->ljSigma != 0 || r->ljEpsK != 0) {
        *eps = r->ljEpsK;
        *sig = r->ljSigma;
        return;
      }
      const TpfEosRecord* ref = tpf_get_eos(e + 2);
      r = tpf_get_eos(e);
      *eps = ref->ljEpsK * r->critT / ref->critT;
      *sig = ref->ljSigma * std::cbrt(ref->critRho / r->critRho);
    };
    double eps[3] = {c->epsK[0], c->epsK[1], c->epsK[2]};
    double sig[3] = {c->sigma[0], c->sigma[1], c->sigma[2]};
    const int count = tpf_get_eos(*n)->componentCount;
    if (count > 1) {
      for (int i = 0; i < count && i < 3; ++i) of(*n + 4 + 4 * i, &eps[i], &sig[i]);
    } else {
      of(*n, &eps[0], &sig[0]);
    }
    c = Record();
    for (int i = 0; i < 3; ++i) {
      c->epsK[i] = eps[i];
      c->sigma[i] = sig[i];
    }
    c->keyLj = *n;
  }
  for (int i = 0; i < 3; ++i) {
    epsK[i] = c->epsK[i];
    sigma[i] = c->sigma[i];
  }
}
