// Computational nodes: the cached thermodynamic state of a fluid-network point at its last
// (p, rho), its validity check, cached transport properties, value limiting with a held
// state, the isentropic enthalpy change between two nodes and the (p, h) and (p, s) flashes.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "korcore.h"
#include "matrix_utils.h"
#include "tpf_internal.h"
#include "tpf_models.h"
#include "twophase.h"

namespace {

// Node records sit in one array owned by the library root and are addressed by index. A state
// entry passes p and rho through the fluid's optional initial state, then recomputes the record
// only if either differs from the stored pair, so the derivative readers further down return
// whatever the last update left behind and must follow a state call. Functions fetch the record
// again after calling property routines instead of holding on to a pointer, because adding a node
// may move the array. The isentropic step and the flashes use Newton iterations in temperature and
// volume, and each keeps its last solution as the next start. kUnset marks cache keys that no
// accepted state can match.
constexpr double kUnset = -1000;

// One-phase derivatives at (rho, T): (dp/dT)_v, (dp/dv)_T, cv and cp.
struct Derivatives {
  // Holding rho constant is the same as holding v constant, so the density-based property calls
  // serve these volume derivatives directly.
  double dpdT, dpdv, cv, cp;
};

Derivatives DerivativesAt(double rho, double T, const int* slot) {
  Derivatives d;
  d.dpdT = tpf_dpdt_2_(&rho, &T, slot);
  d.dpdv = tpf_dpdv_2_(&rho, &T, slot);
  d.cv = tpf_cv_2_(&rho, &T, slot);
  // The general relation cp = cv - T (dp/dT)^2 / (dp/dv). In a stable phase dp/dv is negative,
  // which makes cp larger than cv; it must not be zero here.
  d.cp = d.cv - T * d.dpdT * d.dpdT / d.dpdv;
  return d;
}

// Needs rho, T, x, both saturated densities and volumes, uV, uL and dpdTsat already stored in the
// record; UpdateNode fills them before the call.
void TwoPhaseState(TpfCnumRecord* n, const TpfEosRecord* r, int e, const int* slot) {
  const double rho = n->rho, T = n->T;
  const bool mixture = r->componentCount > 1;
  if (mixture) {
    const TpfHelmholtzSatOps& helm = tpf_models.helmholtz;
    // A mixture's pressure changes with volume even inside the dome, so both derivatives come from
    // the two-phase routines of its equation. The record's dpdTsat is only a placeholder for
    // mixtures and is not read here.
    TpfNeed(helm.dpdtSat, "helmholtz_dpdtsat_")(&T, &rho, &n->dpdT, &r->eosModel, &e);
    TpfNeed(helm.dpdv2ph, "helmholtz_dpdv2ph_")(&T, &rho, &n->dpdv, &r->eosModel, &e);
  } else {
    // The pressure of a pure fluid in the dome depends on T alone: its slope is that of the
    // saturation curve and it does not react to volume.
    n->dpdT = n->dpdTsat;
    n->dpdv = 0;
  }
  const Derivatives V = DerivativesAt(n->rhoV, T, slot), L = DerivativesAt(n->rhoL, T, slot);
  n->dpdTV = V.dpdT;
  n->dpdvV = V.dpdv;
  n->cvV = V.cv;
  n->cpV = V.cp;
  n->dpdTL = L.dpdT;
  n->dpdvL = L.dpdv;
  n->cvL = L.cv;
  n->cpL = L.cp;
  if (mixture) {
    double cv2ph = 0;
    if (r->eosKind == TPF_EOS_HELMHOLTZ_MIX) {
      TpfNeed(tpf_models.mixture.cv2ph, "cpexp_helmholtz_cv2ph_")(&T, &rho, &cv2ph, &r->eosModel,
                                                                  &e);
      n->cv = TpfNeed(tpf_models.idealGas.cv0Mix, "cpexp_cv0_mix_")(&T, &r->cpModel, &e) + cv2ph;
    } else {
      TpfNeed(tpf_models.helmholtz.cv2ph, "helmholtz_cv2ph_")(&T, &rho, &cv2ph, &r->eosModel, &e);
      n->cv = TpfNeed(tpf_models.idealGas.cv0, "cpexp_cv0_")(&T, &r->cpModel, &e) + cv2ph;
    }
  } else {
    // Heating at constant total volume moves each phase along the saturation curve, so each cv
    // gains -T (dpdTsat - dpdT)^2 / dpdv, a positive term because dpdv is negative. The two
    // corrected values are then weighted by mass with the quality x.
    const double dV = n->dpdTsat - n->dpdTV, dL = n->dpdTsat - n->dpdTL;
    const double cvV = n->cvV - T * dV * dV / n->dpdvV;
    const double cvL = n->cvL - T * dL * dL / n->dpdvL;
    n->cv = cvL + n->x * (cvV - cvL);
  }
  // At fixed T and p both u and v are linear in x, so their ratio of phase differences is the
  // slope across the dome.
  n->dudv = (n->uV - n->uL) / (n->vV - n->vL);
  // A mass-weighted mean of the saturated values, not a derivative: the one-phase cp formula would
  // divide by dpdv, which is zero for a pure fluid in the dome.
  n->cp = n->x * n->cpV + (1 - n->x) * n->cpL;
}

void ReportValidity(TpfCnumRecord* n, const TpfFluidRecord* f, TpfIconesp* root) {
  const bool hot = n->T >= f->maxT, pressure = n->p >= f->maxP, dense = n->rho >= f->maxRho;
  // Low temperature counts only for states at least as dense as the saturated vapour; thinner
  // vapour below the triple temperature is not reported.
  const bool cold = n->T <= f->tripleT && n->rho >= n->rhoV;
  if (n->T <= 0) RequestPanicStepReduction();
  // With checkMode 0 the first violation sets the action and prints, and reported keeps the node
  // quiet afterwards. The action stays set even if the state returns to the valid range. The exit
  // for action 2 waits for a later call with checkMode not 0.
  if (root->checkMode == 0) {
    if ((hot || pressure || dense || cold) && !n->reported) {
      n->action = f->validityAction;
      n->reported = 1;
      if (hot) {
        KorFprintf(stderr, "\nThe temperature (%6.2f K) exceeds the validity domain", n->T);
        KorFprintf(stderr, "\nMax = %6.2f K\n", f->maxT);
      }
      if (pressure) {
        KorFprintf(stderr, "\nThe pressure (%9.2f barA) exceeds the validity domain", n->p * 1e-5);
        KorFprintf(stderr, "\nMax = %6.2f barA\n", f->maxP * 1e-5);
      }
      if (dense) {
        KorFprintf(stderr, "\nThe density (%6.2f kg/m**3) exceeds the validity domain", n->rho);
        KorFprintf(stderr, "\nMax = %6.2f kg/m**3\n", f->maxRho);
      }
      if (cold) {
        KorFprintf(stderr, "\nThe temperature (%6.2f K) exceeds the validity domain", n->T);
        KorFprintf(stderr, "\nMin = %6.2f K\n", f->tripleT);
      }
      std::fflush(stderr);
    }
  } else if (n->action == 2) {
    KorFprintf(stderr, "\nFatal error !\n");
    KorFprintf(stderr, "\nTerminating the program.\n");
    std::fflush(stderr);
    KorExit(1);
  }
}

// Recomputes the state of a node from its p and rho.
void UpdateNode(int node) {
  // Reads p and rho from the record, so the caller must store them first. One pass finds the
  // saturation state, decides the phase by density, fills the matching fields and ends with the
  // validity check.
  TpfCnumRecord* n = tpf_get_cnum(node);
  const int slot = n->fluidSlot;
  const TpfFluidRecord* f = tpf_get_fluid(slot);
  const int e = f->firstEos;
  const TpfEosRecord* r = tpf_get_eos(e);
  double p = n->p, rho = n->rho, rhoV, rhoL, Tsat, x;
  double dpdTsat;
  if (r->componentCount > 1) {
    tpf_sat_prho_(&p, &rho, &rhoV, &rhoL, &Tsat, &x, &slot);
    // A mixture has no single saturation slope, so the field gets -1, which tpf_cnum_state3_ also
    // hands to its callers.
    dpdTsat = -1;
  } else {
    dpdTsat = tpf_dpdtsat_2_(&p, &rhoV, &rhoL, &Tsat, &slot);
  }
  n = tpf_get_cnum(node);
  n->dpdTsat = dpdTsat;
  n->rhoV = rhoV;
  n->rhoL = rhoL;
  n->vV = 1 / rhoV;
  n->vL = 1 / rhoL;
  n->Tsat = Tsat;
  double u;
  // Strict comparisons: a density exactly equal to a saturated one is treated as one-phase, with x
  // of 1 or 0.
  if (rhoV < rho && rho < rhoL) {
    // The mass quality (v - vL) / (vV - vL) written in densities. With rhoV = 10, rhoL = 1000 and
    // rho = 20 it is 980 / 990 * 10 / 20 = 0.495.
    n->x = (rhoL - rho) / (rhoL - rhoV) * rhoV / rho;
    n->phase = 1;
    n->T = Tsat;
    double uV, uL;
    tpf_usat_(&Tsat, &rhoV, &rhoL, &uV, &uL, &slot);
    n = tpf_get_cnum(node);
    // The phase energies must be in the record before TwoPhaseState, which forms dudv from them.
    n->uV = uV;
    n->uL = uL;
    TwoPhaseState(n, r, e, &slot);
    u = uL + n->x * (uV - uL);
  } else {
    n->x = rho <= rhoV ? 1 : 0;
    // The node's last temperature is usually the closest start for the solver. Outside the range,
    // as with the -1000 of a new node, the saturation temperature is used instead.
    const double start = (n->Tguess > r->minT && n->Tguess < f->maxT) ? n->Tguess : Tsat;
    const double T = tpf_temp_(&p, &rho, &start, &slot);
    const Derivatives d = DerivativesAt(rho, T, &slot);
    const double dudv = tpf_dudv_2_(&rho, &T, &slot);
    u = tpf_u_2_(&rho, &T, &slot);
    // The saturated-phase derivatives and energies are not touched in this branch, so they keep
    // the values of the node's last two-phase update.
    n = tpf_get_cnum(node);
    n->T = T;
    n->dpdT = d.dpdT;
    n->dpdv = d.dpdv;
    n->cv = d.cv;
    n->cp = d.cp;
    n->dudv = dudv;
    // The critical pressure of the equation record is in kPa while p is in Pa. Phase 3 needs both
    // p and T at or above critical; otherwise the density decides between vapour (2) and liquid
    // (0). Phase 1 is the two-phase state.
    if (p >= r->critP * 1000 && T >= r->critT)
      n->phase = 3;
    else
      n->phase = rho <= rhoV ? 2 : 0;
  }
  n->h = u + p / rho;
  // Becomes the start temperature of the next one-phase update.
  n->Tguess = n->T;
  ReportValidity(n, f, TpfRoot("tpf_cnum_update"));
}

// The initial state of a node from its fluid record; false when none applies. With a
// split, the saturated state at (p, rho) goes to the caller's outputs.
bool InitialState(TpfCnumRecord* n, double* p, double* rho, bool split, double* rhoV, double* rhoL,
                  double* T, double* x) {
  // Sources are tried in order: given p and rho, then mass over volume, then the split of a
  // two-phase filling. The saturation outputs are written only when splitting, so callers that
  // pass split as false may pass null pointers for them.
  TpfIconesp* root = TpfRoot("tpf_cnum_state");
  const TpfFluidRecord* f = tpf_get_fluid(n->fluidSlot);
  if (!root->initFromFluid || f->initMode == 0 || !initnec()) return false;
  if (n->initFromPRho) {
    *p = f->initPressure;
    *rho = f->initDensity;
    return true;
  }
  const bool fromMass = n->initFromMass != 0;
  const bool splitting = split && (n->splitToLiquid || n->splitToVapour);
  if (!fromMass && !splitting) return false;
  // The mean density divides by this volume, so a volume of zero or less drops the initial state
  // and leaves the caller's p and rho alone.
  if (f->initVolume <= 0) {
    KorFprintf(stderr,
               "\nThe initial volume (%g m**3) of two-phase fluid %d is not positive: the "
               "initial state from mass is not used.\n",
               f->initVolume, n->fluidSlot);
    return false;
  }
  *p = f->initPressure;
  *rho = f->initMass / f->initVolume;
  // Starting from mass takes precedence: the node gets the mean density even if a split flag is
  // set too.
  if (fromMass) return true;
  const int slot = n->fluidSlot;
  tpf_sat_prho_(p, rho, rhoV, rhoL, T, x, &slot);
  const double total = n->splitTotal;
  // Shares the total by volume fraction and puts the node on the saturated density of its own
  // phase. With rhoV = 10, rhoL = 1000, rho = 505 and a total of 2, each side gets 2 * 495 / 990 =
  // 1. At or below rhoV the liquid gets 0 and the vapour the total; at or above rhoL neither the
  // amount nor rho is changed.
  if (*rho < *rhoL) {
    const bool inside = *rhoV < *rho;
    if (n->splitToLiquid) {
      n->splitAmount = inside ? total * (*rho - *rhoV) / (*rhoL - *rhoV) : 0;
      if (inside) *rho = *rhoL;
    } else {
      n->splitAmount = inside ? total * (*rhoL - *rho) / (*rhoL - *rhoV) : total;
      if (inside) *rho = *rhoV;
    }
  }
  return true;
}

// The update steps shared by the state entries; current marks the node as the last one.
void UpdateEntry(int node, double* p, double* rho, bool current, bool split, double* rhoV,
                 double* rhoL, double* T, double* x) {
  // p and rho are in-out: an initial state that applies replaces the caller's values as well as
  // the node's.
  TpfIconesp* root = TpfRoot("tpf_cnum_state");
  TpfCnumRecord* n = tpf_get_cnum(node);
  if (current) root->currentNode = node;
  double ip = *p, irho = *rho;
  if (InitialState(n, &ip, &irho, split, rhoV, rhoL, T, x)) {
    *p = ip;
    *rho = irho;
  }
  n = tpf_get_cnum(node);
  // A non-positive input asks the solver for a smaller step and leaves the record as it was, so
  // the entry functions then return the previous state.
  if (*rho <= 0 || *p <= 0) {
    RequestPanicStepReduction();
    return;
  }
  // An exact comparison, so repeated calls with the same pair cost nothing. It also means that a
  // new start temperature alone does not trigger a recomputation.
  if (*p != n->p || *rho != n->rho) {
    n->p = *p;
    n->rho = *rho;
    n->v = 1 / *rho;
    UpdateNode(node);
  }
}

}  // namespace

int tpf_cnum_(const int* slot) {
  tpf_get_fluid(*slot);
  TpfIconesp* root = TpfRoot("tpf_cnum_");
  const int count = root->nodeCount + 1;
  // realloc may move the records, so a TpfCnumRecord pointer taken before this call must not be
  // used after it. The root keeps its old array until the result is known to be non-null.
  auto* nodes = static_cast<TpfCnumRecord*>(
      std::realloc(root->nodes, sizeof(TpfCnumRecord) * static_cast<size_t>(count)));
  if (!nodes) memoryerror("tpf_cnum_");
  root->nodes = nodes;
  root->nodeCount = count;
  TpfCnumRecord* n = &nodes[count - 1];
  std::memset(static_cast<void*>(n), 0, sizeof *n);
  // Negative keys force the first computation: UpdateEntry rejects non-positive p and rho, so the
  // first accepted pair always differs from the stored one.
  n->p = n->rho = kUnset;
  n->muT = n->muRho = n->muPairT = kUnset;
  n->lambdaT = n->lambdaRho = n->lambdaPairT = kUnset;
  n->Tguess = kUnset;
  n->fluidSlot = *slot;
  return count - 1;
}

void tpf_cnum_state_(const int* node, double* p, double* rho, double* T, double* h, double* x,
                     double* vV, double* vL, double* Tsat, int* action) {
  UpdateEntry(*node, p, rho, true, false, nullptr, nullptr, nullptr, nullptr);
  const TpfCnumRecord* n = tpf_get_cnum(*node);
  *T = n->T;
  *h = n->h;
  *x = n->x;
  *vV = n->vV;
  *vL = n->vL;
  *Tsat = n->Tsat;
  *action = n->action;
}

int tpf_cnum_state2_(const int* node, double* p, double* rho, double* T, double* h, double* x,
                     double* rhoV, double* rhoL, double* Tsat, int* action) {
  // The only entry that allows the split. InitialState may use rhoV, rhoL, T and x as working
  // outputs; they are overwritten from the record below.
  UpdateEntry(*node, p, rho, true, true, rhoV, rhoL, T, x);
  const TpfCnumRecord* n = tpf_get_cnum(*node);
  *T = n->T;
  *h = n->h;
  *x = n->x;
  *rhoV = n->rhoV;
  *rhoL = n->rhoL;
  *Tsat = n->Tsat;
  *action = n->action;
  return n->action;
}

void tpf_cnum_state3_(const int* node, double* p, double* rho, double* T, double* h, double* x,
                      double* vV, double* vL, double* dpdTsat, int* slot, int* action) {
  UpdateEntry(*node, p, rho, true, false, nullptr, nullptr, nullptr, nullptr);
  const TpfCnumRecord* n = tpf_get_cnum(*node);
  *T = n->T;
  *h = n->h;
  *x = n->x;
  *vV = n->vV;
  *vL = n->vL;
  *dpdTsat = n->dpdTsat;
  *slot = n->fluidSlot;
  *action = n->action;
}

void tpf_cnum_state4_(const int* node, double* p, double* rho, const double* Tstart, int* action) {
  TpfCnumRecord* n = tpf_get_cnum(*node);
  // The start must be in the record before the update, which reads it only for a one-phase state.
  // This entry does not make the node the current one.
  n->tGuessGiven = 1;
  n->Tguess = *Tstart;
  UpdateEntry(*node, p, rho, false, false, nullptr, nullptr, nullptr, nullptr);
  *action = tpf_get_cnum(*node)->action;
}

double tpf_cnum_derivs_(const double*, const double*, double* dpdT, double* dpdv, double* cv,
                        const int* node) {
  // The two unnamed arguments are ignored: the values belong to the node's last update, not to the
  // state passed in.
  const TpfCnumRecord* n = tpf_get_cnum(*node);
  *dpdT = n->dpdT;
  *dpdv = n->dpdv;
  *cv = n->cv;
  return n->cp;
}

void tpf_cnum_phase_derivs_(const double*, const double*, const double*, double* dpdTV,
                            double* dpdTL, double* dpdvV, double* dpdvL, double* cvV, double* cvL,
                            double* cpV, double* cpL, const int* node) {
  // Refreshed only by two-phase updates; for a node that is now one-phase these are older values,
  // or zeros if it was never in the dome.
  const TpfCnumRecord* n = tpf_get_cnum(*node);
  *dpdTV = n->dpdTV;
  *dpdTL = n->dpdTL;
  *dpdvV = n->dpdvV;
  *dpdvL = n->dpdvL;
  *cvV = n->cvV;
  *cvL = n->cvL;
  *cpV = n->cpV;
  *cpL = n->cpL;
}

double tpf_cnum_mu_(const double* rho, const double* T, const int* node) {
  TpfCnumRecord* n = tpf_get_cnum(*node);
  // One-entry cache with exact keys. The keys are written after the value is computed, together
  // with it.
  if (*T == n->muT && *rho == n->muRho) return n->muValue;
  const int slot = n->fluidSlot;
  const double mu = tpf_mu_2_(rho, T, &slot);
  n = tpf_get_cnum(*node);
  n->muValue = mu;
  n->muT = *T;
  n->muRho = *rho;
  return mu;
}

double tpf_cnum_lambda_(const double* rho, const double* T, const int* node) {
  TpfCnumRecord* n = tpf_get_cnum(*node);
  if (*T == n->lambdaT && *rho == n->lambdaRho) return n->lambdaValue;
  const int slot = n->fluidSlot;
  const double lambda = tpf_lambda_2_(rho, T, &slot, node);
  n = tpf_get_cnum(*node);
  n->lambdaValue = lambda;
  n->lambdaT = *T;
  n->lambdaRho = *rho;
  return lambda;
}

void tpf_cnum_mu_lv_(const double* rhoA, const double* rhoB, const double* T, double* muA,
                     double* muB, const int* node) {
  // The pair belongs to its temperature alone: new densities at the same temperature give the
  // pair of the last computation.
  TpfCnumRecord* n = tpf_get_cnum(*node);
  if (*T != n->muPairT) {
    const int slot = n->fluidSlot;
    double a, b;
    tpf_mu_lv_2_(rhoA, rhoB, T, &a, &b, &slot);
    n = tpf_get_cnum(*node);
    n->muA = a;
    n->muB = b;
    n->muPairT = *T;
  }
  *muA = n->muA;
  *muB = n->muB;
}

void tpf_cnum_lambda_lv_(const double* rhoA, const double* rhoB, const double* T, double* lambdaA,
                         double* lambdaB, const int* node) {
  TpfCnumRecord* n = tpf_get_cnum(*node);
  // As with the viscosity pair, only the temperature is the key; changed densities at the same T
  // return the stored pair.
  if (*T != n->lambdaPairT) {
    const int slot = n->fluidSlot;
    double a, b;
    tpf_lambda_lv_2_(rhoA, rhoB, T, &a, &b, &slot, node);
    n = tpf_get_cnum(*node);
    n->lambdaA = a;
    n->lambdaB = b;
    n->lambdaPairT = *T;
  }
  *lambdaA = n->lambdaA;
  *lambdaB = n->lambdaB;
}

int tpf_check_cnum_fluid_(const int* node, const int* slot) {
  // Only reports the mismatch and returns 1; stopping is left to the caller.
  if (tpf_get_cnum(*node)->fluidSlot == *slot) return 0;
  KorFprintf(stderr, "\nThere are at least two components connected together");
  KorFprintf(stderr, "\nwhich have two different index of fluid ");
  KorFprintf(stderr, "\nThis is not allowed. \n");
  return 1;
}

double tpf_limit_disc_(const double* value, const double* low, const double* high, int* state) {
  const TpfIconesp* root = TpfRoot("tpf_limit_disc_");
  const double x = *value, lo = *low, hi = *high;
  // States are 0 below the range, 1 inside and 2 above. Early calls set the state directly from
  // the value.
  if (IsFirstCall() || root->callCount < 3) *state = lo > x ? 0 : x > hi ? 2 : 1;
  // Only with checkMode 0 may the state change, by one transition per call. Otherwise the branch
  // is held so the result stays smooth: with limits 0 and 1, state 1 and x = 1.2, the function
  // returns 1.2 and reports a discontinuity; with checkMode 0 the state becomes 2 and the result
  // is 1.
  if (root->checkMode == 0) {
    if (*state == 0 && x > lo)
      *state = 1;
    else if (*state == 2 && hi > x)
      *state = 1;
    else if (*state == 1 && lo > x)
      *state = 0;
    else if (*state == 1 && x > hi)
      *state = 2;
  }
  const int changed = 1;
  if (*state == 0) {
    if (x > lo) ReportDiscontinuity(&changed);
    return lo;
  }
  if (*state == 2) {
    if (hi > x) ReportDiscontinuity(&changed);
    return hi;
  }
  if (lo > x || x > hi) ReportDiscontinuity(&changed);
  return x;
}

// --- isentropic states and flashes -----------------------------------------------------------

namespace {

// Rejects NaN only; infinities pass.
bool IsNumber(double x) { return !std::isnan(x); }

// Enthalpy of the two-phase mixture at quality x on the saturation of node 2.
double MixtureEnthalpy(double x, double rhoV, double rhoL, double Tsat, double p, const int* slot) {
  const double hV = tpf_u_2_(&rhoV, &Tsat, slot) + p / rhoV;
  const double hL = tpf_u_2_(&rhoL, &Tsat, slot) + p / rhoL;
  return hL + x * (hV - hL);
}

// Solves the 2 x 2 Newton system rows (a11, a12), (a21, a22) for (first, second). A singular
// matrix gives zero steps, which end the iteration as converged at its current values.
void Solve2(double a11, double a12, double a21, double a22, double r1, double r2, double* d1,
            double* d2) {
  const int two = 2;
  // Stored column by column, so a21 comes before a12.
  double A[4] = {a11, a21, a12, a22};
  const double b[2] = {r1, r2};
  double x[2];
  matsol(&two, A, b, x);
  *d1 = x[0];
  *d2 = x[1];
}

}  // namespace

double tpf_dhis_comp(const double* p1, const double* p2, double* rho1, double* rho2,
                     const int* node1, const int* node2) {
  // Local copies, because the state entry may overwrite the pressures it is given. rho1 and rho2
  // are passed through and can change for the caller.
  double pa = *p1, pb = *p2;
  double T1, h1, x1, rhoV1, rhoL1, Tsat1, T2, h2, x2, rhoV2, rhoL2, Tsat2;
  int action;
  tpf_cnum_state2_(node1, &pa, rho1, &T1, &h1, &x1, &rhoV1, &rhoL1, &Tsat1, &action);
  tpf_cnum_state2_(node2, &pb, rho2, &T2, &h2, &x2, &rhoV2, &rhoL2, &Tsat2, &action);
  const int slot = tpf_get_cnum(*node1)->fluidSlot;
  const int phase1 = tpf_get_cnum(*node1)->phase;
  double s1;
  // Inside the dome the entropy is weighted by quality from the saturated values; elsewhere it
  // follows from rho1 and T1.
  if (phase1 == 1) {
    const double sV = tpf_s_2_(&rhoV1, &Tsat1, &slot), sL = tpf_s_2_(&rhoL1, &Tsat1, &slot);
    s1 = sL + x1 * (sV - sL);
  } else {
    s1 = tpf_s_2_(rho1, &T1, &slot);
  }
  const double sV2 = tpf_s_2_(&rhoV2, &Tsat2, &slot), sL2 = tpf_s_2_(&rhoL2, &Tsat2, &slot);
  const TpfFluidRecord* f = tpf_get_fluid(slot);
  const double pc = f->critP, Tc = f->critT;
  // The end state lies in the dome at node 2's pressure, so no iteration is needed: entropy gives
  // the quality, and quality gives the density. With sL2 = 1000, sV2 = 2000, s1 = 1900, rhoV2 = 10
  // and rhoL2 = 1000, x is 0.9 and rho is 10000 / 901 = 11.1.
  auto twoPhase = [&](bool bothNodes, bool store) {
    const double x = (s1 - sL2) / (sV2 - sL2);
    const double rho = rhoV2 * rhoL2 / (rhoV2 + x * (rhoL2 - rhoV2));
    if (store && IsNumber(rho) && IsNumber(Tsat2)) {
      TpfCnumRecord* a = tpf_get_cnum(*node1);
      a->isenRho = rho;
      a->isenT = Tsat2;
      if (bothNodes) {
        TpfCnumRecord* b = tpf_get_cnum(*node2);
        b->isenRho = rho;
        b->isenT = Tsat2;
      }
    }
    return MixtureEnthalpy(x, rhoV2, rhoL2, Tsat2, pb, &slot) - h1;
  };
  auto storeStart = [&](double rho, double T) {
    for (const int* node : {node1, node2}) {
      TpfCnumRecord* n = tpf_get_cnum(*node);
      n->isenRho = rho;
      n->isenT = T;
    }
  };
  // The first call has no earlier solution to start from. Below critical pressure the entropy
  // decides: node 1's state for liquid, the dew point for superheated vapour, and the direct
  // result in between.
  if (IsFirstCall()) {
    if (pb <= pc) {
      if (sL2 > s1)
        storeStart(*rho1, T1);
      else if (s1 > sV2)
        storeStart(rhoV2, Tsat2);
      else
        return twoPhase(true, true);
    } else if (pa > pc || phase1 == 0) {
      storeStart(*rho1, T1);
    } else {
      // From a non-liquid state at or below critical pressure to a pressure above it, node 1's
      // state may be a poor start. The temperature at pb is solved at density rhoV2 and, if that
      // entropy exceeds s1, also at rho1; the line through both points is then evaluated at s1.
      // With rho1 = 40, sb = 2000, rhoV2 = 200, sa = 1600 and s1 = 1500 the start density is 240.
      const double start = 1.01 * Tc;
      const int one = 1;
      int passes;
      const double Ta = tpf_prho_to_t_(&pb, &rhoV2, &start, &one, &passes, &slot);
      const double sa = tpf_s_2_(&rhoV2, &Ta, &slot);
      if (sa > s1) {
        const double Tb = tpf_prho_to_t_(&pb, rho1, &T1, &one, &passes, &slot);
        const double sb = tpf_s_2_(rho1, &Tb, &slot);
        storeStart(*rho1 - (rhoV2 - *rho1) / (sa - sb) * (sb - s1),
                   Tb - (Ta - Tb) / (sa - sb) * (sb - s1));
      } else {
        storeStart(rhoV2, Ta);
      }
    }
  }
  // In mode 1 the stored start is not replaced, so repeated calls begin from the same point.
  const bool outsideOutput = GetDisconMode() != 1;
  double rho = tpf_get_cnum(*node1)->isenRho, T = tpf_get_cnum(*node1)->isenT;
  // The phase is chosen again on each call, as the pressures may have moved since the start was
  // stored. A liquid start lighter than the saturated liquid is moved to it, so that Newton's
  // method begins outside the dome.
  if (pc > pa && pc > pb) {
    if (sL2 > s1) {
      if (rhoL2 > rho) {
        rho = rhoL2;
        T = Tsat2;
      }
    } else if (s1 > sV2) {
      // A start denser than the saturated vapour lies in the dome: begin at the dew point.
      if (rho > rhoV2) {
        rho = rhoV2;
        T = Tsat2;
      }
    } else {
      return twoPhase(false, outsideOutput);
    }
  }
  // Newton's method on s = s1 and p = pb with T and v as unknowns. The rows use ds/dT = cv / T and
  // ds/dv = dp/dT. If 100 passes do not converge, the last values are used without a message.
  for (int pass = 0; pass < 100; ++pass) {
    const double cv = tpf_cv_2_(&rho, &T, &slot), dpdT = tpf_dpdt_2_(&rho, &T, &slot);
    const double dpdv = tpf_dpdv_2_(&rho, &T, &slot);
    double dT, dv;
    Solve2(cv / T, dpdT, dpdT, dpdv, s1 - tpf_s_2_(&rho, &T, &slot), pb - tpf_p_2_(&rho, &T, &slot),
           &dT, &dv);
    const double rv = dv * rho, rT = dT / T;
    // A step that would cut T or v by more than half is damped, which keeps both positive.
    // Doubling rho is halving v. The pass then restarts without testing convergence.
    if (rv < -0.5 || rT < -0.5) {
      if (std::fabs(rT) > std::fabs(rv)) {
        T *= 0.5;
        rho = rho / (1 - 0.5 * dv * rT * rho);
      } else {
        rho *= 2;
        T += -0.5 * dT * rv;
      }
      continue;
    }
    // The step is in volume, so v + dv is written in density: rho = 10 and dv = 0.025 give 10 /
    // 1.25 = 8, a volume of 0.125.
    rho = rho / (1 + rho * dv);
    T += dT;
    if (std::fabs(rT) <= 1e-14 && std::fabs(rv) <= 1e-14) break;
  }
  const double hEnd = tpf_u_2_(&rho, &T, &slot) + pb / rho;
  // A NaN result is not stored, since it would spoil the start of later calls.
  if (outsideOutput && IsNumber(rho) && IsNumber(T)) {
    TpfCnumRecord* a = tpf_get_cnum(*node1);
    a->isenRho = rho;
    a->isenT = T;
  }
  return hEnd - h1;
}

namespace {

// Saturated volumes, temperature and the given property (h or s) of both phases at p.
struct SatStates {
  double vV, vL, Tsat, yV, yL;
};

SatStates SatForEnthalpy(double p, double h, const int* slot) {
  SatStates s;
  double rhoV, rhoL;
  // Returns densities, while the flash works in volumes; the property calls with _2_ in their
  // names take density and the plain ones used in the flash take volume.
  tpf_sat_ph_(&p, &h, &rhoV, &rhoL, &s.Tsat, slot);
  s.vV = 1 / rhoV;
  s.vL = 1 / rhoL;
  s.yV = tpf_u_2_(&rhoV, &s.Tsat, slot) + p * s.vV;
  s.yL = tpf_u_2_(&rhoL, &s.Tsat, slot) + p * s.vL;
  return s;
}

SatStates SatForEntropy(double p, const int* slot) {
  SatStates s;
  // Called for the saturated volumes and temperature; the slope it returns is not needed.
  tpf_dpdtsat_(&p, &s.vV, &s.vL, &s.Tsat, slot);
  s.yV = tpf_s_(&s.vV, &s.Tsat, slot);
  s.yL = tpf_s_(&s.vL, &s.Tsat, slot);
  return s;
}

enum class Flash { enthalpy, entropy };

// The common structure of the two flashes; y is h or s.
void RunFlash(Flash kind, const double* p, const double* y, double* v, double* T, double* cache,
              const int* slot) {
  // The cache holds four values: v, T, and the p and y they were solved for. The first two also
  // serve as the Newton start for a new pair.
  const TpfFluidRecord* f = tpf_get_fluid(*slot);
  const double vmin = f->minV, Tmax = f->maxT, pc = f->critP, Tc = f->critT, vc = f->critV;
  const bool outsideOutput = GetDisconMode() != 1;
  auto saturation = [&]() {
    return kind == Flash::enthalpy ? SatForEnthalpy(*p, *y, slot) : SatForEntropy(*p, slot);
  };
  // The two-phase result at p; stored in the cache (v, T) when store.
  auto twoPhase = [&](const SatStates& s, bool store) {
    *T = s.Tsat;
    *v = s.vL + (*y - s.yL) / (s.yV - s.yL) * (s.vV - s.vL);
    if (store) {
      cache[0] = *v;
      cache[1] = *T;
    }
  };
  double vi = cache[0], Ti = cache[1];
  if (IsFirstCall()) {
    // Without an earlier solution, start at the saturated state of the phase that y points to, or
    // return at once if y lies between the saturated values.
    if (*p <= pc) {
      const SatStates s = saturation();
      if (s.yL > *y) {
        vi = s.vL;
        Ti = s.Tsat;
      } else if (*y > s.yV) {
        vi = s.vV;
        Ti = s.Tsat;
      } else {
        twoPhase(s, true);
        return;
      }
    } else {
      // Above critical pressure there is no saturated state to start from, so a dense state
      // slightly above the critical temperature is used, kept within the fluid's maximum.
      vi = vc / 2;
      Ti = std::fmin(Tc + 10, Tmax);
    }
    cache[0] = vi;
    cache[1] = Ti;
  } else if (*p == cache[2] && *y == cache[3]) {
    *v = cache[0];
    *T = cache[1];
    return;
  }
  if (*p <= pc) {
    const SatStates s = saturation();
    if (s.yL > *y) {
      // A stored volume on the wrong side of the saturated one would start the one-phase iteration
      // inside the dome, so it is moved to the boundary. The vapour case below mirrors this.
      if (vi > s.vL) {
        vi = s.vL;
        Ti = s.Tsat;
      }
    } else if (*y > s.yV) {
      if (vi < s.vV) {
        vi = s.vV;
        Ti = s.Tsat;
      }
    } else {
      twoPhase(s, outsideOutput);
      return;
    }
  }
  const int passes = kind == Flash::enthalpy ? 50 : 100;
  for (int pass = 0; pass < passes; ++pass) {
    const double cv = tpf_cv_(&vi, &Ti, slot), dpdT = tpf_dpdt_(&vi, &Ti, slot);
    const double dpdv = tpf_dpdv_(&vi, &Ti, slot);
    const double pr = *p - tpf_p_(&vi, &Ti, slot);
    double dT, dv;
    if (kind == Flash::enthalpy) {
      // The enthalpy row uses dh/dT = cv + v dp/dT and dh/dv = T dp/dT + v dp/dv; the second row
      // is the pressure.
      Solve2(cv + vi * dpdT, Ti * dpdT + vi * dpdv, dpdT, dpdv, *y - tpf_h_(&vi, &Ti, slot), pr,
             &dT, &dv);
      // A step may at most halve or double each variable: with vi = 0.1, a dv of -0.08 becomes
      // -0.05. The new values are then held within vmin and Tmax.
      dv = std::fmin(std::fmax(dv, -0.5 * vi), vi);
      dT = std::fmin(std::fmax(dT, -0.5 * Ti), Ti);
      vi = vi + dv <= vmin ? vmin : vi + dv;
      Ti = std::fmax(std::fmin(Ti + dT, Tmax), 0.0);
      if (std::fabs(dv / vi) <= 1e-14 && std::fabs(dT / Ti) <= 1e-14) break;
    } else {
      Solve2(cv / Ti, dpdT, dpdT, dpdv, *y - tpf_s_(&vi, &Ti, slot), pr, &dT, &dv);
      const double rv = dv / vi, rT = dT / Ti;
      bool damped = false;
      // Here only shrinking steps are damped; growth is limited just by Tmax and, for volume, not
      // at all. A damped pass cannot count as converged.
      if (rv < -0.5 || rT < -0.5) {
        damped = true;
        if (std::fabs(rT) > std::fabs(rv)) {
          Ti *= 0.5;
          vi -= 0.5 * dv * rT;
        } else {
          vi *= 0.5;
          Ti -= 0.5 * dT * rv;
        }
      } else {
        vi += dv;
        Ti += dT;
      }
      if (vi <= vmin) vi = vmin;
      if (Ti > Tmax) Ti = Tmax;
      if (!damped && std::fabs(rv) <= 1e-14 && std::fabs(rT) <= 1e-14) break;
    }
  }
  *v = vi;
  *T = Ti;
  // The solution is kept with its p and y, so an identical request can return without iterating.
  // Mode 1 and NaN volumes leave the cache as it was.
  if (outsideOutput && IsNumber(vi)) {
    cache[0] = vi;
    cache[1] = Ti;
    cache[2] = *p;
    cache[3] = *y;
  }
}

}  // namespace

void tpf_ph_flash(const double* p, const double* h, double* v, double* T, double* cache,
                  const int* slot) {
  // The cache does not record whether its fourth value is h or s, so the enthalpy and entropy
  // flashes need separate caches of four doubles.
  RunFlash(Flash::enthalpy, p, h, v, T, cache, slot);
}

void tpf_ps_flash(const double* p, const double* s, double* v, double* T, double* cache,
                  const int* slot) {
  RunFlash(Flash::entropy, p, s, v, T, cache, slot);
}
