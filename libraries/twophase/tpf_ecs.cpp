// Extended corresponding states: the reduced variables of the reference fluid (the EOS record
// after the fluid's own) at a fluid state, with their derivatives in T and rho, for the rows
// whose reduction is 3 (temperature-only shape factors) or 4 (temperature and density), and
// the acentric-factor shape factors; every mapping is cached in "TPF_ecs" on (T, rho, row).
#include <cmath>
#include <cstring>

#include "tpf_helmholtz.h"
#include "tpf_internal.h"
#include "twophase.h"

namespace {

// Each public function asks Hit whether its cache slot already holds this row and state, on a miss
// computes the values and marks them with Keep, and then copies them to its outputs. Throughout, e
// is the fluid's EOS record and e + 1 the reference fluid's, while row selects the coefficients in
// the Helmholtz module's record. Both that record and the one here must exist before a mapping is
// called. The two derivative maps share storage, so filling one cancels the other's key.
int ecsIndex = -1;

// The values index rowKey and stateKey, whose five entries SetInitialState fills. MAP3 and MAP4
// have separate keys but write the same map entries, while VALUE has entries 2 and 3 to itself.
enum Slot { MAP3, MAP4, VALUE, SHAPE_F, SHAPE_H };

void SetInitialState(TpfEcs* r) {
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  for (int i = 0; i < 5; ++i) {
    r->rowKey[i] = -1;
    r->stateKey[i] = {-1.0, -1.0};
  }
}

TpfEcs* Record() { return static_cast<TpfEcs*>(TpfFindModuleRecord(&ecsIndex)); }

// The comparison is exact, so the smallest change in T or rho means a new calculation.
bool Hit(const TpfEcs* r, Slot s, double T, double rho, int row) {
  return r->rowKey[s] == row && r->stateKey[s].T == T && r->stateKey[s].rho == rho;
}

void Keep(TpfEcs* r, Slot s, double T, double rho, int row) {
  r->rowKey[s] = row;
  r->stateKey[s] = {T, rho};
}

struct Data {
  const double* c;
  double g0, g1, g2;
  double K;    // reducing density of the reference fluid in kg/m3
  double Tr0;  // reducing temperature of the reference fluid
};

// The last three of the row's coefficients are g0, g1 and g2, found from the end, so the count
// must be at least 3. rho is the fluid's mass density, which is why the reference's reducing
// density is scaled by the fluid's molar mass and not by the reference's own.
Data DataOf(int row, int e) {
  const TpfHelm* h = GetGlobalTPFHelm();
  const double* c = h->ecs_coef[row];
  const int k = h->ecs_count[row];
  const TpfEosRecord* fluid = tpf_get_eos(e);
  const TpfEosRecord* ref = tpf_get_eos(e + 1);
  return {c, c[k - 3], c[k - 2], c[k - 1], ref->reduceRho * fluid->molarMass, ref->reduceT};
}

}  // namespace

TpfEcs* InitGlobalTPFEcsIfNecessary() {
  auto* r = Record();
  if (!r) {
    r = static_cast<TpfEcs*>(TpfModuleRecord(&ecsIndex, "TPF_ecs", "InitGlobalTPFEcs",
                                             sizeof(TpfEcs), ResetGlobalTPFEcs));
    SetInitialState(r);
  }
  TpfAssert(r != nullptr, "TPF_ecs != NULL", "tpf_ecs");
  return r;
}

TpfEcs* GetGlobalTPFEcs() { return Record(); }

void ResetGlobalTPFEcs(int, void* record) {
  if (record) SetInitialState(static_cast<TpfEcs*>(record));
}

void ecs_map3_(const double* rho, const double* T, double* delta, double* tau, double* tau_T,
               double* delta_T, double* delta_r, double* tau_TT, double* delta_TT, double* delta_rT,
               double* tau_TTT, double* delta_TTT, double* delta_TTr, double* delta_TTr2,
               const int* row, const int* e) {
  TpfEcs* r = Record();
  // Even entries belong to tau and odd ones to delta: 0 and 1 the values, 4 to 7 the first
  // derivatives in T and rho, 8 to 11 the TT and rT ones, and 12 to 17 the third ones, with TTr
  // stored twice.
  double* m = r->map;
  if (!Hit(r, MAP3, *T, *rho, *row)) {
    const Data k = DataOf(*row, *e);
    const double* c = k.c;
    const double t = *T, lnT = std::log(t), x = *rho;
    const double H = 1 / (c[2] + c[3] * lnT);
    const double I = c[1] * t * H;
    const double I1 = c[1] * H * (1 - c[3] * H);
    const double I2 = c[1] * c[3] * H * H * (2 * c[3] * H - 1) / t;
    const double I3 = c[1] * c[3] * H * H * (1 - 6 * c[3] * c[3] * H * H) / (t * t);
    m[0] = k.Tr0 / I;
    m[1] = (k.g0 + k.g1 * lnT) * x / k.K;
    m[4] = -k.Tr0 * I1 / (I * I);
    m[8] = -k.Tr0 * (I2 * I - 2 * I1 * I1) / (I * I * I);
    m[12] = -k.Tr0 * (I3 * I * I - 6 * I1 * I2 * I + 6 * I1 * I1 * I1) / (I * I * I * I);
    m[5] = k.g1 * x / (t * k.K);
    m[6] = 0;
    m[7] = (k.g0 + k.g1 * lnT) / k.K;
    m[9] = -k.g1 * x / (t * t * k.K);
    m[10] = 0;
    m[11] = k.g1 / (t * k.K);
    m[13] = 2 * k.g1 * x / (t * t * t * k.K);
    m[14] = m[16] = 0;
    m[15] = m[17] = -k.g1 / (t * t * k.K);
    Keep(r, MAP3, *T, *rho, *row);
    // The entries shared with ecs_map4_ have just been overwritten, so its key is dropped;
    // otherwise a call at its earlier state would hit and return these values.
    r->rowKey[MAP4] = -1;
  }
  *delta = m[1];
  *tau = m[0];
  *tau_T = m[4];
  *delta_T = m[5];
  *delta_r = m[7];
  *tau_TT = m[8];
  *delta_TT = m[9];
  *delta_rT = m[11];
  *tau_TTT = m[12];
  *delta_TTT = m[13];
  *delta_TTr = m[15];
  *delta_TTr2 = m[17];
}

void ecs_map4_(const double* rho, const double* T, double* delta, double* tau, double* tau_T,
               double* delta_T, double* tau_r, double* delta_r, double* tau_TT, double* delta_TT,
               double* tau_rT, double* delta_rT, double* tau_TTT, double* delta_TTT,
               double* tau_TTr, double* delta_TTr, double* tau_TTr2, double* delta_TTr2,
               const int* row, const int* e) {
  TpfEcs* r = Record();
  double* m = r->map;
  if (!Hit(r, MAP4, *T, *rho, *row)) {
    const Data k = DataOf(*row, *e);
    const double* c = k.c;
    const double t = *T, lnT = std::log(t), x = *rho, Tr0 = k.Tr0;
    // tau is Tr0 M4 N, and U is d(M4 N)/dT, using dN/dT = -c1 N^2; the higher T derivatives reuse
    // U. M4 is linear in rho, so c[5] alone carries the density derivatives of tau.
    const double M4 = c[2] + c[3] * lnT + c[4] * t + c[5] * x;
    const double N = 1 / (c[0] + c[1] * t);
    const double U = N * (c[3] / t + c[4] - c[1] * M4 * N);
    const double g = k.g0 + k.g1 * lnT + k.g2 * t;
    m[0] = Tr0 * M4 * N;
    m[1] = g * x / k.K;
    m[4] = Tr0 * U;
    m[6] = Tr0 * c[5] * N;
    m[8] = Tr0 * (-c[3] * N / (t * t) - 2 * c[1] * N * U);
    m[10] = -Tr0 * c[1] * c[5] * N * N;
    m[12] = Tr0 * (2 * c[3] * N / (t * t * t) + 3 * c[1] * c[3] * N * N / (t * t) +
                   6 * c[1] * c[1] * N * N * U);
    m[14] = m[16] = 2 * Tr0 * c[1] * c[1] * c[5] * N * N * N;
    m[5] = x * (k.g1 / t + k.g2) / k.K;
    m[7] = g / k.K;
    m[9] = -k.g1 * x / (t * t * k.K);
    m[11] = (k.g1 / t + k.g2) / k.K;
    m[13] = 2 * k.g1 * x / (t * t * t * k.K);
    m[15] = m[17] = -k.g1 / (t * t * k.K);
    Keep(r, MAP4, *T, *rho, *row);
    // Cancels the ecs_map3_ result for the same reason: its entries now hold this mapping.
    r->rowKey[MAP3] = -1;
  }
  *delta = m[1];
  *tau = m[0];
  *tau_T = m[4];
  *delta_T = m[5];
  *tau_r = m[6];
  *delta_r = m[7];
  *tau_TT = m[8];
  *delta_TT = m[9];
  *tau_rT = m[10];
  *delta_rT = m[11];
  *tau_TTT = m[12];
  *delta_TTT = m[13];
  *tau_TTr = m[14];
  *delta_TTr = m[15];
  *tau_TTr2 = m[16];
  *delta_TTr2 = m[17];
}

void ecs_map4_value_(const double* rho, const double* T, double* delta, double* tau, const int* row,
                     const int* e) {
  TpfEcs* r = Record();
  // Neither derivative map writes entries 2 and 3, so this result outlives calls to them and their
  // keys can stay as they are.
  if (!Hit(r, VALUE, *T, *rho, *row)) {
    const Data k = DataOf(*row, *e);
    const double* c = k.c;
    const double lnT = std::log(*T);
    r->map[2] = k.Tr0 * (c[2] + c[3] * lnT + c[4] * *T + c[5] * *rho) / (c[0] + c[1] * *T);
    r->map[3] = (k.g0 + k.g1 * lnT + k.g2 * *T) * *rho / k.K;
    Keep(r, VALUE, *T, *rho, *row);
  }
  *tau = r->map[2];
  *delta = r->map[3];
}

void ecs_shape_f_(const double* rho, const double* T, double* f, double* f_T, double* f_TT,
                  double* f_r, double* f_rr, double* f_rT, const int* row, const int* e) {
  TpfEcs* r = Record();
  double* s = r->shapeF;
  if (!Hit(r, SHAPE_F, *T, *rho, *row)) {
    const TpfHelm* h = GetGlobalTPFHelm();
    const TpfEosRecord* fluid = tpf_get_eos(*e);
    // critRho is multiplied by the molar mass to give a mass density that can be compared with
    // rho.
    const double Tc = fluid->critT, rc = fluid->critRho * fluid->molarMass;
    const double Tc0 = tpf_get_eos(*e + 1)->critT;
    const double Tr = *T / Tc, dw = h->ecs_omega[*row][1] - h->ecs_omega[*row][0];
    const double* c = h->ecs_f[*row];
    // At T = Tc and rho = rc the logarithm is 0, leaving f = Tc / Tc0 * (1 + dw * c[0] + c[2]).
    s[0] = Tc / Tc0 * (1 + dw * (c[0] + c[1] * std::log(Tr)) + c[2] * *rho / rc);
    s[1] = dw * c[1] / (Tr * Tc0);
    s[2] = -dw * c[1] / (Tr * Tr * Tc * Tc0);
    s[3] = c[2] * (Tc / Tc0) / rc;
    s[4] = s[5] = 0;
    Keep(r, SHAPE_F, *T, *rho, *row);
  }
  *f = s[0];
  *f_T = s[1];
  *f_TT = s[2];
  *f_r = s[3];
  *f_rr = s[4];
  *f_rT = s[5];
}

void ecs_shape_h_(const double* rho, const double* T, double* hOut, double* h_T, double* h_TT,
                  double* h_r, double* h_rr, double* h_rT, const int* row, const int* e) {
  TpfEcs* r = Record();
  double* s = r->shapeH;
  if (!Hit(r, SHAPE_H, *T, *rho, *row)) {
    const TpfHelm* h = GetGlobalTPFHelm();
    const TpfEosRecord* fluid = tpf_get_eos(*e);
    const TpfEosRecord* ref = tpf_get_eos(*e + 1);
    const double Tc = fluid->critT, ratio = ref->critRho / fluid->critRho;
    const double Tr = *T / Tc, dw = h->ecs_omega[*row][1] - h->ecs_omega[*row][0];
    const double Z = h->ecs_zc[*row][0] / h->ecs_zc[*row][1];
    const double* c = h->ecs_h[*row];
    s[0] = ratio * (Z * (1 + dw * (c[0] + c[1] * std::log(Tr))) + c[2] * Tr);
    // The h2 term is linear in the reduced temperature: its derivatives are included.
    s[1] = ratio * (Z * dw * c[1] / (Tr * Tc) + c[2] / Tc);
    // Only the logarithm contributes here, because the term linear in Tr has no second derivative.
    s[2] = -ratio * Z * dw * c[1] / (Tr * Tr * Tc * Tc);
    // h does not depend on rho, hence the zeros, but the key contains rho, so a new density still
    // leads to a recalculation.
    s[3] = s[4] = s[5] = 0;
    Keep(r, SHAPE_H, *T, *rho, *row);
  }
  *hOut = s[0];
  *h_T = s[1];
  *h_TT = s[2];
  *h_r = s[3];
  *h_rr = s[4];
  *h_rT = s[5];
}
