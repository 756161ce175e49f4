// The Helmholtz coefficient record with its built-in table, the assembly of the reduced
// residual Helmholtz energy times T and its derivatives in density and temperature, and the
// single-phase properties of EOS kind 3.
#include <cmath>
#include <cstring>

#include "tpf_helmholtz.h"
#include "tpf_internal.h"
#include "twophase.h"

namespace {

int helmIndex = -1;

}  // namespace

// --- the coefficient record -------------------------------------------------------------------

TpfHelm* InitGlobalTPFHelmIfNecessary() {
  auto* r = static_cast<TpfHelm*>(TpfFindModuleRecord(&helmIndex));
  if (!r)
    r = static_cast<TpfHelm*>(TpfModuleRecord(&helmIndex, "TPF_helm", "InitGlobalTPFHelm",
                                              sizeof(TpfHelm), ResetGlobalTPFHelm));
  TpfAssert(r != nullptr, "TPF_helm != NULL", "tpf_helmholtz");
  return r;
}

TpfHelm* GetGlobalTPFHelm() { return static_cast<TpfHelm*>(TpfFindModuleRecord(&helmIndex)); }

void ResetGlobalTPFHelm(int, void* record) {
  if (record) std::memset(record, 0, sizeof(TpfHelm));
}

void helmholtz_coef_init() {
  TpfHelm* h = InitGlobalTPFHelmIfNecessary();
  for (int i = 0; i < TPF_HELM_ROWS; ++i) {
    const double* B = tpf_helm_builtin_blocks[i];
    const int P = static_cast<int>(B[1]), G = static_cast<int>(B[2]), N = P + G;
    h->family[i] = static_cast<int>(B[0]);
    h->n_power[i] = P;
    h->n_gauss[i] = G;
    const int tail = 4 * P + 9 * G + 3;
    h->power_table[i] = static_cast<int>(B[tail]);
    h->reduction[i] = static_cast<int>(B[tail + 1]);
    if (h->reduction[i] > 2) {
      h->ecs_count[i] = static_cast<int>(B[tail + 2]);
      for (int k = 0; k < 9; ++k) h->ecs_coef[i][k] = B[tail + 3 + k];
      h->ecs_omega[i][0] = B[tail + 12];
      h->ecs_omega[i][1] = B[tail + 13];
      for (int k = 0; k < 3; ++k) {
        h->ecs_f[i][k] = B[tail + 14 + k];
        h->ecs_h[i][k] = B[tail + 17 + k];
      }
      h->ecs_zc[i][0] = B[tail + 20];
      h->ecs_zc[i][1] = B[tail + 21];
    }
    for (int k = 0; k < P; ++k) {
      h->n[i][k] = B[3 + k];
      h->t[i][k] = B[3 + N + k];
      h->d[i][k] = B[3 + 2 * N + k];
      h->l[i][k] = B[3 + 3 * N + k];
    }
    for (int j = 0; j < G; ++j) {
      h->gauss_n[i][j] = B[3 + P + j];
      h->gauss_t[i][j] = B[3 + N + P + j];
      h->gauss_d[i][j] = B[3 + 2 * N + P + j];
      h->gauss_l[i][j] = B[3 + 3 * N + P + j];
      h->gauss_m[i][j] = B[3 + 4 * N + j];
      h->gauss_alpha[i][j] = B[3 + 4 * N + G + j];
      h->gauss_beta[i][j] = B[3 + 4 * N + 2 * G + j];
      h->gauss_gamma[i][j] = B[3 + 4 * N + 3 * G + j];
      h->gauss_eps[i][j] = B[3 + 4 * N + 4 * G + j];
    }
  }
}

// --- assembly ---------------------------------------------------------------------------------

namespace {

enum Derivative { PHI, PHI_D, PHI_T, PHI_DD, PHI_TT, PHI_DT, PHI_DDD, PHI_TTT, PHI_DTT, PHI_DDT };

using Family = double (*)(const double*, const double*, const int*);
constexpr Family kPower[10] = {helm1_phir_,     helm1_phir_d_,  helm1_phir_t_,   helm1_phir_dd_,
                               helm1_phir_tt_,  helm1_phir_dt_, helm1_phir_ddd_, helm1_phir_ttt_,
                               helm1_phir_dtt_, helm1_phir_ddt_};
constexpr Family kGauss[10] = {helm2_phir_,     helm2_phir_d_,  helm2_phir_t_,   helm2_phir_dd_,
                               helm2_phir_tt_,  helm2_phir_dt_, helm2_phir_ddd_, helm2_phir_ttt_,
                               helm2_phir_dtt_, helm2_phir_ddt_};

// The reduced variables of a state and, for the mapped reductions, their derivatives.
struct State {
  double delta, tau;
  double dT = 0, dr = 0, tT = 0, tr = 0, dTT = 0, tTT = 0, drT = 0, trT = 0;
  int family;
  const int* row;
  double Phi(Derivative k) const {
    double value = kPower[k](&delta, &tau, row);
    if (family == 2) value += kGauss[k](&delta, &tau, row);
    return value;
  }
};

State Reduce(const double* rho, const double* T, int family, int reduction, const int* row,
             const int* e) {
  State s{};
  s.family = family;
  s.row = row;
  if (reduction == 1) {
    s.delta = *rho;
    s.tau = *T;
  } else if (reduction == 2) {
    const TpfEosRecord* r = tpf_get_eos(*e);
    s.delta = *rho * r->reduceV;
    s.tau = r->reduceT / *T;
  } else if (reduction == 3) {
    double tTTT, dTTT, dTTr, dTTr2;
    ecs_map3_(rho, T, &s.delta, &s.tau, &s.tT, &s.dT, &s.dr, &s.tTT, &s.dTT, &s.drT, &tTTT, &dTTT,
              &dTTr, &dTTr2, row, e);
  } else {
    double tTTT, dTTT, tTTr, dTTr, tTTr2, dTTr2;
    ecs_map4_(rho, T, &s.delta, &s.tau, &s.tT, &s.dT, &s.tr, &s.dr, &s.tTT, &s.dTT, &s.trT, &s.drT,
              &tTTT, &dTTT, &tTTr, &dTTr, &tTTr2, &dTTr2, row, e);
  }
  return s;
}

// A row without a known reduction (the empty rows) has no residual part.
bool Known(int reduction) { return reduction >= 1 && reduction <= 4; }

}  // namespace

double helm_a_(const double* rho, const double* T, int family, int reduction, const int* row,
               const int* e) {
  if (!Known(reduction)) return 0;
  const State s = Reduce(rho, T, family, reduction, row, e);
  return *T * s.Phi(PHI);
}

double helm_a_t_(const double* rho, const double* T, int family, int reduction, const int* row,
                 const int* e) {
  if (!Known(reduction)) return 0;
  const State s = Reduce(rho, T, family, reduction, row, e);
  if (reduction == 1) return s.Phi(PHI) + *T * s.Phi(PHI_T);
  if (reduction == 2) return s.Phi(PHI) - s.tau * s.Phi(PHI_T);
  return s.Phi(PHI) + *T * (s.tT * s.Phi(PHI_T) + s.dT * s.Phi(PHI_D));
}

double helm_a_r_(const double* rho, const double* T, int family, int reduction, const int* row,
                 const int* e) {
  if (!Known(reduction)) return 0;
  const State s = Reduce(rho, T, family, reduction, row, e);
  if (reduction == 1) return *T * s.Phi(PHI_D);
  if (reduction == 2) return *T * tpf_get_eos(*e)->reduceV * s.Phi(PHI_D);
  return *T * (s.tr * s.Phi(PHI_T) + s.dr * s.Phi(PHI_D));
}

double helm_a_tt_(const double* rho, const double* T, int family, int reduction, const int* row,
                  const int* e) {
  if (!Known(reduction)) return 0;
  const State s = Reduce(rho, T, family, reduction, row, e);
  if (reduction == 1) return 2 * s.Phi(PHI_T) + *T * s.Phi(PHI_TT);
  if (reduction == 2) return s.tau * s.tau / *T * s.Phi(PHI_TT);
  return (2 * s.tT + *T * s.tTT) * s.Phi(PHI_T) + (2 * s.dT + *T * s.dTT) * s.Phi(PHI_D) +
         *T * (s.tT * s.tT * s.Phi(PHI_TT) + s.dT * s.dT * s.Phi(PHI_DD) +
               2 * s.tT * s.dT * s.Phi(PHI_DT));
}

double helm_a_rr_(const double* rho, const double* T, int family, int reduction, const int* row,
                  const int* e) {
  if (!Known(reduction)) return 0;
  const State s = Reduce(rho, T, family, reduction, row, e);
  if (reduction == 1) return *T * s.Phi(PHI_DD);
  if (reduction == 2) {
    const double V = tpf_get_eos(*e)->reduceV;
    return *T * V * V * s.Phi(PHI_DD);
  }
  return *T * (s.tr * s.tr * s.Phi(PHI_TT) + 2 * s.tr * s.dr * s.Phi(PHI_DT) +
               s.dr * s.dr * s.Phi(PHI_DD));
}

double helm_a_rt_(const double* rho, const double* T, int family, int reduction, const int* row,
                  const int* e) {
  if (!Known(reduction)) return 0;
  const State s = Reduce(rho, T, family, reduction, row, e);
  if (reduction == 1) return s.Phi(PHI_D) + *T * s.Phi(PHI_DT);
  if (reduction == 2) return tpf_get_eos(*e)->reduceV * (s.Phi(PHI_D) - s.tau * s.Phi(PHI_DT));
  return (s.dr + *T * s.drT) * s.Phi(PHI_D) + (s.tr + *T * s.trT) * s.Phi(PHI_T) +
         *T * (s.tT * s.tr * s.Phi(PHI_TT) + s.dT * s.dr * s.Phi(PHI_DD) +
               (s.tT * s.dr + s.dT * s.tr) * s.Phi(PHI_DT));
}

double helm_a_rrr_(const double* rho, const double* T, int family, int reduction, const int* row,
                   const int* e) {
  if (!Known(reduction)) return 0;
  const State s = Reduce(rho, T, family, reduction, row, e);
  if (reduction == 1) return *T * s.Phi(PHI_DDD);
  if (reduction == 2) {
    const double V = tpf_get_eos(*e)->reduceV;
    return *T * V * V * V * s.Phi(PHI_DDD);
  }
  const double dr = s.dr, tr = s.tr;
  return *T * (dr * dr * dr * s.Phi(PHI_DDD) + 3 * dr * dr * tr * s.Phi(PHI_DDT) +
               3 * dr * tr * tr * s.Phi(PHI_DTT) + tr * tr * tr * s.Phi(PHI_TTT));
}

// --- single-phase properties of kind 3 -------------------------------------------------------

namespace {

struct Row {
  int family, reduction;
  double R;
};

Row RowOf(const int* row, const int* e) {
  const TpfHelm* h = GetGlobalTPFHelm();
  return {h->family[*row], h->reduction[*row], tpf_get_eos(*e)->specificGasConstant};
}

}  // namespace

double helmholtz_p_(const double* rho, const double* T, const int* row, const int* e) {
  const Row k = RowOf(row, e);
  return k.R * *rho * (*T + *rho * helm_a_r_(rho, T, k.family, k.reduction, row, e));
}

double helmholtz_dpdt_(const double* rho, const double* T, const int* row, const int* e) {
  const Row k = RowOf(row, e);
  return k.R * *rho * (1 + *rho * helm_a_rt_(rho, T, k.family, k.reduction, row, e));
}

double helmholtz_dpdv_(const double* rho, const double* T, const int* row, const int* e) {
  const Row k = RowOf(row, e);
  const double r = *rho;
  return -k.R * r * r *
         (*T + 2 * r * helm_a_r_(rho, T, k.family, k.reduction, row, e) +
          r * r * helm_a_rr_(rho, T, k.family, k.reduction, row, e));
}

double helmholtz_d2pdv2_(const double* rho, const double* T, const int* row, const int* e) {
  const Row k = RowOf(row, e);
  const double r = *rho;
  return k.R * r * r * r *
         (2 * *T + 6 * r * helm_a_r_(rho, T, k.family, k.reduction, row, e) +
          6 * r * r * helm_a_rr_(rho, T, k.family, k.reduction, row, e) +
          r * r * r * helm_a_rrr_(rho, T, k.family, k.reduction, row, e));
}

double helmholtz_u_(const double* rho, const double* T, const int* row, const int* e) {
  const Row k = RowOf(row, e);
  return k.R * (helm_a_(rho, T, k.family, k.reduction, row, e) -
                *T * helm_a_t_(rho, T, k.family, k.reduction, row, e));
}

double helmholtz_a_(const double* rho, const double* T, const int* row, const int* e) {
  const Row k = RowOf(row, e);
  return k.R * helm_a_(rho, T, k.family, k.reduction, row, e);
}

double helmholtz_h_(const double* rho, const double* T, const int* row, const int* e) {
  return helmholtz_u_(rho, T, row, e) + helmholtz_p_(rho, T, row, e) / *rho;
}

double helmholtz_s_(const double* rho, const double* T, const int* row, const int* e) {
  const Row k = RowOf(row, e);
  return -k.R * helm_a_t_(rho, T, k.family, k.reduction, row, e);
}

double helmholtz_g_(const double* rho, const double* T, const int* row, const int* e) {
  const Row k = RowOf(row, e);
  return k.R * (helm_a_(rho, T, k.family, k.reduction, row, e) +
                *rho * helm_a_r_(rho, T, k.family, k.reduction, row, e));
}

double helmholtz_dadrho_(const double* rho, const double* T, const int* row, const int* e) {
  const Row k = RowOf(row, e);
  return k.R * helm_a_r_(rho, T, k.family, k.reduction, row, e);
}

double helmholtz_minus_a_(const double* rho, const double* T, const int* row, const int* e) {
  const Row k = RowOf(row, e);
  return -k.R * (*T * std::log(*rho) + helm_a_(rho, T, k.family, k.reduction, row, e));
}

double helmholtz_dudv_(const double* rho, const double* T, const int* row, const int* e) {
  const Row k = RowOf(row, e);
  return k.R * *rho * *rho *
         (*T * helm_a_rt_(rho, T, k.family, k.reduction, row, e) -
          helm_a_r_(rho, T, k.family, k.reduction, row, e));
}

double helmholtz_cv_(const double* rho, const double* T, const int* row, const int* e) {
  const Row k = RowOf(row, e);
  return -k.R * *T * helm_a_tt_(rho, T, k.family, k.reduction, row, e);
}

double helmholtz_cvtot_(const double* rho, const double* T, const int* row, const int* e) {
  return helmholtz_cv_(rho, T, row, e);
}

namespace {

void Point(double pk, double rho, double Tk, double* p, double* v, double* T, const int* e) {
  *p = 1000 * pk;
  *v = 1 / (tpf_get_eos(*e)->molarMass * rho);
  *T = Tk;
}

}  // namespace

void helmholtz_crit_(double* p, double* v, double* T, const int* e) {
  const TpfEosRecord* r = tpf_get_eos(*e);
  Point(r->critP, r->critRho, r->critT, p, v, T, e);
}

void helmholtz_triple_(double* p, double* v, double* T, const int* e) {
  const TpfEosRecord* r = tpf_get_eos(*e);
  Point(r->tripleP, r->tripleRho, r->tripleT, p, v, T, e);
}

void helmholtz_limits_(double* p, double* v, double* T, const int* e) {
  const TpfEosRecord* r = tpf_get_eos(*e);
  Point(r->maxP, r->maxRho, r->maxT, p, v, T, e);
}
