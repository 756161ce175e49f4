// Loading of two-phase fluids: fluid slots with their EOS blocks, the initialisation of a
// fluid's equation-of-state and transport modules, its ten saturation curves, reference
// states and user fluids.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "korcore.h"
#include "splines.h"
#include "tpf_internal.h"
#include "tpf_mbwr.h"
#include "tpf_models.h"
#include "tpf_transport.h"
#include "twophase.h"

namespace {

// Creates fluid slots, fills their records and prepares what property calls later rely on. The
// newer path first reserves a slot and its EOS block and loads the database row, then a second
// call stores the start values, builds the saturation curves and sets the validity limits; the
// older path reuses the EOS block of a slot loaded before. Slots and EOS records live in two
// growing tables under one global root, so a record pointer may be stale after another fluid is
// added. Reference states are set afterwards as offsets on the slot, and user fluids take numbers
// from a separate counter.
template <class T>
T* Grow(T* table, int oldCount, int newCount, const char* where) {
  // The records are moved as raw bytes, so T must stay trivially copyable.
  auto* grown = static_cast<T*>(std::realloc(table, sizeof(T) * static_cast<size_t>(newCount)));
  if (!grown) memoryerror(where);
  // Only the added tail is cleared; loaded records keep their contents. The new count must exceed
  // the old one, or the unsigned size would wrap, and both callers test this first.
  std::memset(static_cast<void*>(grown + oldCount), 0,
              sizeof(T) * static_cast<size_t>(newCount - oldCount));
  return grown;
}

// Grows the fluid table to hold at least the given number of records (slot 0 included).
void GrowFluidTable(TpfIconesp* root, int records, const char* where) {
  if (records <= root->fluidRecords) return;
  root->fluids = Grow(root->fluids, root->fluidRecords, records, where);
  root->fluidRecords = records;
}

void LoadBuiltinFluid(const int* fluidNumber, const int* variant, const int* indexOfFluid,
                      int slot) {
  // Slot 1 owns the EOS records from 0 on, slot 2 the next block; slot 0 has none.
  const int e = TPF_EOS_PER_SLOT * (slot - 1);
  TpfNeed(tpf_models.data.fluidDataLoad, "tpf_fluid_data_load")(fluidNumber, variant, indexOfFluid,
                                                                &slot, &e);
}

// Validity limits of a freshly loaded slot (the last steps of both loaders).
void CompleteLimits(int slot) {
  // Reads the limits through the slot's EOS records, so those must be filled first. The largest
  // density is stored as the reciprocal of the smallest specific volume.
  double maxP, minV, maxT;
  tpf_get_limits_(&maxP, &minV, &maxT, &slot);
  TpfFluidRecord* f = tpf_get_fluid(slot);
  f->maxP = maxP;
  f->minV = minV;
  f->maxT = maxT;
  f->maxRho = 1 / minV;
  tpf_validity_action(&f->validityAction, &slot);
  f->reserved = 0;
  f->initVolume = 0.0;
}

// The earlier slot with the same index of fluid, or 0.
int EarlierSlotWithIndex(int slot) {
  const TpfFluidRecord* fluids = tpf_get_fluid_table();
  // Slot 0 is left out of the search, and the slot's own index must already have its final value
  // when this runs.
  for (int i = 1; i < slot; ++i)
    if (fluids[i].fluidIndex == fluids[slot].fluidIndex) return i;
  return 0;
}

}  // namespace

// First step of the newer loader: reserves the next slot, fills its EOS block and returns the slot
// number. Curves, limits and start values come only with tpf_load_init_lib_.
int tpfkor_props_init_3_(const int* fluidNumber, const int* indexOfFluid, const int* variant,
                         const int* instance) {
  InitGlobalTPFIconespIfNecessary();
  TpfIconesp* root = GetGlobalTPFIconesp();
  // The first table keeps the count as its slot (1 on a fresh root); later fluids advance it.
  if (root->fluids) ++root->fluidCount;
  const int slot = root->fluidCount;
  // One record more than the slot number, because slot 0 takes a place in the table.
  GrowFluidTable(root, slot + 1, "tpfkor_props_init_3_");
  const int eosCount = TPF_EOS_PER_SLOT * slot;
  if (eosCount > root->eosCount) {
    root->eos = Grow(root->eos, root->eosCount, eosCount, "tpfkor_props_init_3_");
    root->eosCount = eosCount;
  }
  root->fluids[slot].firstEos = TPF_EOS_PER_SLOT * (slot - 1);
  root->fluids[slot].fluidIndex = *indexOfFluid;
  root->fluids[slot].instance = *instance;
  // Both tables have reached their new size and the slot knows its first EOS record before the
  // database fill starts writing.
  LoadBuiltinFluid(fluidNumber, variant, indexOfFluid, slot);
  return slot;
}

// Shifts the indices of the second library by 100 so that both can share one index space: index 3
// stays 3 for library 0 and becomes 103 for library 1. Another library number is reported and
// gives -100; the run goes on.
int tpf_lib_index_to_fluid_index(const int* index, const int* libIndex) {
  if (*libIndex == 0) return *index;
  if (*libIndex == 1) return *index + 100;
  KorFprintf(stderr,
             "Error in fluid initialization for TPF fluid index %d: non handlded lib_index "
             "(value = %d). It should be %d for TPF, %d for PN.\n",
             *index, *libIndex, 0, 1);
  return -100;
}

// Gives action 1 for every slot; the slot argument is not read.
void tpf_validity_action(int* action, const int*) { *action = 1; }

// Second step of the newer loader, for a slot reserved by tpfkor_props_init_3_. The index is
// converted in place, so a repeated call with library 1 would add 100 again. A duplicate index is
// found only after the slot is fully initialised, and is reported by returning 2 instead of 0.
int tpf_load_init_lib_(const int* fluidNumber, const int* slot, const double* aux,
                       const double* Tinit, const int* initMode, const int* option,
                       const int* libIndex) {
  TpfFluidRecord* f = tpf_get_fluid(*slot);
  const int converted = tpf_lib_index_to_fluid_index(&f->fluidIndex, libIndex);
  f->initMode = *initMode - 1;
  f->option = *option;
  f->initAux0 = 0.0;
  f->initAux1 = *aux;
  f->initTemperature = *Tinit;
  f->fluidIndex = converted;
  f->fluidNumber = *fluidNumber;
  // A copy is passed because tpf_fluidprops_init may overwrite the slot number it is given.
  int s = *slot;
  tpf_fluidprops_init(&s);
  CompleteLimits(*slot);
  if (const int earlier = EarlierSlotWithIndex(*slot)) {
    KorFprintf(stderr, "\nIndex of fluid %d already used by another fluid (TPF_FP01 instance %d)",
               converted, tpf_get_fluid(earlier)->instance);
    KorFprintf(stderr, "\nproperty definition submodel !");
    return 2;
  }
  return 0;
}

// Returns the slot used, or -1 when an earlier slot has the same index; by then the slot has been
// filled and the count advanced.
int tpf_load_init_(const int* fluidNumber, const int* indexOfFluid, const double* aux,
                   const double* Tinit, const int* initMode) {
  InitGlobalTPFIconespIfNecessary();
  TpfIconesp* root = GetGlobalTPFIconesp();
  // The older loader's slot is the count itself, so after a newer-loader fluid it completes
  // that fluid's slot; it makes no EOS records.
  const int slot = root->fluidCount;
  // After one newer-loader fluid the count is 1 and the table has 2 records, so the first call
  // completes slot 1. The next call gets slot 2, which lies past the table and is appended.
  const bool appended = slot >= root->fluidRecords;
  root->fluidCount = slot + 1;
  GrowFluidTable(root, root->fluidCount, "tpf_load_init_");
  TpfFluidRecord* f = &root->fluids[slot];
  // A record of its own has no EOS block until it takes the one of the slot it names.
  if (appended) f->firstEos = -1;
  f->initMode = *initMode - 1;
  f->initAux0 = 0.0;
  f->initAux1 = *aux;
  f->initTemperature = *Tinit;
  f->fluidIndex = *indexOfFluid;
  f->fluidNumber = *fluidNumber - 1;
  // Its fluid is the EOS block of the slot that its index of fluid names (a number naming
  // no loaded slot stops the run), which it initialises.
  int n = *indexOfFluid;
  tpf_fluidprops_init(&n);
  // The record is fetched again after the initialisation, and the index is stored as n because
  // that call may have changed it.
  f = tpf_get_fluid(slot);
  f->fluidIndex = n;
  if (appended) f->firstEos = tpf_get_fluid(n)->firstEos;
  CompleteLimits(slot);
  if (EarlierSlotWithIndex(slot)) {
    KorFprintf(stderr, "\nIndex of fluid already used by another fluid ");
    KorFprintf(stderr, "\nproperty definition submodel ");
    return -1;
  }
  return slot;
}

void tpf_fluidprops_init(int* slot) {
  const int e = tpf_get_fluid(*slot)->firstEos;
  TpfEosRecord* r = tpf_get_eos(e);
  // This hook and the coefficient hook further down are optional and skipped when not set, unlike
  // the operations requested through TpfNeed.
  if (tpf_models.data.cpexpHelmholtzInit) tpf_models.data.cpexpHelmholtzInit();
  // A number beyond the built-in and user fluids makes the record the simple fluid and goes
  // on with the next user fluid number.
  const int limit = TPF_FIRST_USER_FLUID + TpfUserRoot()->userFluidCount;
  if (*slot < 0 || *slot >= limit) {
    *slot = limit;
    r->eosKind = TPF_EOS_SIMPLE;
    r->eosModel = r->cpKind = r->cpModel = 0;
    r->muKind = 3;
    r->muModel = 0;
    r->lambdaKind = 4;
    r->lambdaModel = 0;
    r->sigmaKind = 3;
    r->sigmaModel = 0;
  }
  tpf_fluidprops_eos_init(slot);
  if (tpf_models.data.cpexpCoefInit) tpf_models.data.cpexpCoefInit();
  // Only the transport kinds tested here need preparation; other kinds pass through untouched.
  if (r->muKind == 1) compmu_prepare(&r->muModel);
  if (r->muKind == 5) TpfNeed(tpf_models.data.helmholtzCoefInit, "helmholtz_coef_init")();
  if (r->lambdaKind == 1) complam_prepare(&r->lambdaModel, &e);
  if (r->lambdaKind == 2)
    TpfNeed(tpf_models.transport.speclamInit, "speclam_init")(&r->lambdaModel);
  if (r->lambdaKind == 6) TpfNeed(tpf_models.data.helmholtzCoefInit, "helmholtz_coef_init")();
}

// Gets the tabulated saturation points and the critical point from the module of the record's EOS
// kind. Each row has five values: temperature, liquid and vapor pressure, liquid and vapor
// specific volume. The rows are handed out by pointer and are not freed here. A kind without a
// table returns 2 with no rows.
int tpf_sat_data(const int* e, int* count, const double** rows, double* Tc, double* pc,
                 double* rhoc) {
  const TpfEosRecord* r = tpf_get_eos(*e);
  const TpfDataOps& data = tpf_models.data;
  const int* model = &r->eosModel;
  switch (r->eosKind) {
    case TPF_EOS_MBWR:
      return TpfNeed(data.mbwrSatData, "mbwr_sat_data_")(model, count, rows, Tc, pc, rhoc);
    case TPF_EOS_HELMHOLTZ:
      // The Helmholtz coefficients are set up before the tables of the Helmholtz kinds are
      // requested.
      TpfNeed(data.helmholtzCoefInit, "helmholtz_coef_init")();
      return TpfNeed(data.helmholtzSatData, "helmholtz_sat_data_")(model, count, rows, Tc, pc,
                                                                   rhoc);
    case TPF_EOS_PENG_ROBINSON:
      return TpfNeed(data.pengRobinsonSatData, "peng_robinson_sat_data_")(model, count, rows, Tc,
                                                                          pc, rhoc);
    case TPF_EOS_HELMHOLTZ_MIX:
      TpfNeed(data.helmholtzCoefInit, "helmholtz_coef_init")();
      return TpfNeed(data.mixtureSatData, "cpexp_mix_sat_data_")(model, count, rows, Tc, pc, rhoc);
    default:
      *count = 0;
      *rows = nullptr;
      *Tc = *pc = *rhoc = 0;
      return 2;
  }
}

int tpf_fluidprops_eos_init(const int* slot) {
  const int e = tpf_get_fluid(*slot)->firstEos;
  // User fluids have no built-in table, so they return without saturation curves.
  if (tpf_get_eos(e)->fluidNumber >= TPF_FIRST_USER_FLUID) return 0;
  int count = 0;
  const double* rows = nullptr;
  double Tc = 0, pc = 0, rhoc = 0;
  tpf_sat_data(&e, &count, &rows, &Tc, &pc, &rhoc);
  // One place more than the table has rows, for the critical point that closes both branches.
  const size_t n = static_cast<size_t>(count) + 1;
  std::vector<double> T(n), pL(n), pV(n), rhoL(n), rhoV(n);
  const bool mixture = tpf_get_eos(e)->componentCount > 1;
  for (int i = 0; i < count; ++i) {
    const double* row = rows + 5 * i;
    T[i] = row[0];
    // The tabulated pressures are provisional: both branches below replace them with pressures
    // from the equation of state, so that the curves agree with it.
    pL[i] = row[1];
    pV[i] = row[2];
    rhoL[i] = 1 / row[3];
    rhoV[i] = 1 / row[4];
    // A blend has different liquid and vapor pressures at one temperature, so each is evaluated at
    // its own tabulated density. A pure fluid has one pressure, found by refining both densities
    // together.
    if (mixture) {
      pL[i] = tpf_p_2_(&rhoL[i], &T[i], slot);
      pV[i] = tpf_p_2_(&rhoV[i], &T[i], slot);
    } else {
      tpf_sat_refine(&T[i], &rhoV[i], &rhoL[i], &pL[i], slot);
      pV[i] = pL[i];
    }
  }
  T[count] = Tc;
  // The table gives the critical pressure in kPa and the density in mol/L, while the curves use Pa
  // and kg/m3: 4000 kPa becomes 4000000 Pa, and 5 mol/L at 100 g/mol becomes 500 kg/m3. The point
  // is not refined, because equal volumes would make the refinement divide by zero.
  pL[count] = pV[count] = pc * 1000;
  rhoL[count] = rhoV[count] = tpf_get_eos(e)->molarMass * rhoc;
  const int points = count + 1;
  if (tpf_sat_curves_init(&e, &points, T.data(), pL.data(), pV.data(), rhoL.data(), rhoV.data()) ==
      -1) {
    KorFprintf(stderr, "\nFatal error in tpf_fluidprops_eos_init");
    KorFprintf(stderr, "\nTerminating program.\n");
    KorExit(1);
  }
  return 0;
}

// Iterates on the two specific volumes until both phases have the same pressure and the same Gibbs
// energy at T. The densities passed in are the starting guess and are overwritten, so they must
// lie on the correct branches; the pressure is output only.
int tpf_sat_refine(const double* T, double* rhoV, double* rhoL, double* p, const int* slot) {
  double bestV = *rhoV, bestL = *rhoL, bestError = 1.0;
  bool scored = false;
  for (int pass = 1; pass <= 9999; ++pass) {
    const double PV = tpf_p_2_(rhoV, T, slot), DV = tpf_dpdv_2_(rhoV, T, slot);
    const double MV = tpf_minus_a_2_(rhoV, T, slot);
    const double PL = tpf_p_2_(rhoL, T, slot), DL = tpf_dpdv_2_(rhoL, T, slot);
    const double ML = tpf_minus_a_2_(rhoL, T, slot);
    double vV = 1 / *rhoV, vL = 1 / *rhoL;
    // With ML and MV as minus the Helmholtz energy, (ML - MV) + PL * (vV - vL) is zero when the
    // Gibbs energies agree at equal pressure. This step drives it there by moving the liquid
    // volume.
    const double dvL = (-(ML - MV) - PL * (vV - vL)) / (DL * (vV - vL) - (PV - PL));
    // The vapor volume then moves so that its linearised pressure meets that of the shifted
    // liquid.
    const double dvV = ((PL - PV) + DL * dvL) / DV;
    const double startV = *rhoV, startL = *rhoL;
    vV += dvV;
    vL += dvL;
    *rhoV = 1 / vV;
    *rhoL = 1 / vL;
    // A density may change by at most 5 percent per pass, so 1000 stays within 950 to 1050. This
    // keeps a poor start from throwing a phase onto the other branch.
    bool clipped = false;
    auto clip = [&clipped](double* rho, double start) {
      if (*rho > 1.05 * start) {
        *rho = 1.05 * start;
        clipped = true;
      } else if (*rho < 0.95 * start) {
        *rho = 0.95 * start;
        clipped = true;
      }
    };
    clip(rhoV, startV);
    clip(rhoL, startL);
    // A clipped pass did not take its full step, so its size says nothing about convergence; it is
    // neither scored nor allowed to end the loop.
    if (!clipped) {
      const double eV = std::fabs(dvV / vV), eL = std::fabs(dvL / vL);
      if (eV < bestError) {
        bestError = eV;
        bestV = *rhoV;
        bestL = *rhoL;
        scored = true;
      }
      if (eV < 1e-14 && eL < 1e-14) break;
    }
    // When the tolerance of 1e-14 is never met, the densities of the pass with the smallest vapor
    // change are used. The pressure is evaluated after the loop and therefore belongs to the
    // densities returned.
    if (pass == 9999 && scored) {
      *rhoV = bestV;
      *rhoL = bestL;
    }
  }
  *p = tpf_p_2_(rhoL, T, slot);
  return 0;
}

// Builds the ten curves of one EOS record from n points, the last of which is the critical point,
// and keeps their handles in the record. Returns -1 when a curve cannot be made.
int tpf_sat_curves_init(const int* e, const int* n, const double* T, const double* pL,
                        const double* pV, const double* rhoL, const double* rhoV) {
  const int natural = 1, extrapolate = 1;
  const double zero = 0;
  auto spline = [&](const double* x, const double* y) {
    return splinit_(n, x, y, &natural, &zero, &natural, &zero, &extrapolate, &extrapolate);
  };
  int* handles = tpf_get_eos(*e)->satSplines;
  handles[TPF_SAT_P_T_LIQ] = spline(T, pL);
  handles[TPF_SAT_P_T_VAP] = spline(T, pV);
  handles[TPF_SAT_T_P_LIQ] = spline(pL, T);
  handles[TPF_SAT_T_P_VAP] = spline(pV, T);
  handles[TPF_SAT_RHO_T_LIQ] = spline(T, rhoL);
  handles[TPF_SAT_RHO_T_VAP] = spline(T, rhoV);
  handles[TPF_SAT_RHO_P_LIQ] = spline(pL, rhoL);
  handles[TPF_SAT_RHO_P_VAP] = spline(pV, rhoV);
  static const char* const kCurves[8] = {"P(T) liquid",   "P(T) vapor",    "T(P) liquid",
                                         "T(P) vapor",    "rho(T) liquid", "rho(T) vapor",
                                         "rho(P) liquid", "rho(P) vapor"};
  bool failed = false;
  // All eight handles are checked before returning, so each failed curve is named in the output.
  for (int i = 0; i < 8; ++i) {
    if (handles[i] < 0) {
      KorFprintf(stderr, "\nUnable to create %s saturation curve.", kCurves[i]);
      failed = true;
    }
  }
  if (failed) return -1;
  const size_t count = static_cast<size_t>(*n);
  std::vector<double> a(count), b(count);
  for (size_t i = 0; i + 1 < count; ++i) {
    // Straight line p = a * rho + b through the vapor and liquid points at one temperature.
    // Pressures 1000000 and 900000 at densities 1010 and 10 give a = 100 and b = 899000; for a
    // pure fluid a is 0 and b is the saturation pressure.
    a[i] = (pL[i] - pV[i]) / (rhoL[i] - rhoV[i]);
    b[i] = pV[i] - a[i] * rhoV[i];
  }
  // At the critical point both differences are zero, so the slope of the point before is reused.
  // This needs at least two points.
  a[count - 1] = a[count - 2];
  b[count - 1] = getspl(&handles[TPF_SAT_P_T_LIQ], &T[count - 1]);
  const int slope = spline(T, a.data());
  const int offset = spline(T, b.data());
  handles[TPF_SAT_MEAN_SLOPE_T] = slope;
  handles[TPF_SAT_MEAN_OFFSET_T] = offset;
  if (slope < 0) KorFprintf(stderr, "\nUnable to create a_T_Pv_Sat(T) mean saturation curve.");
  if (offset < 0) KorFprintf(stderr, "\nUnable to create b_T_Pv_Sat(T) mean saturation curve.");
  return slope < 0 || offset < 0 ? -1 : 0;
}

// --- reference states -----------------------------------------------------------------------

namespace {

// Copies the critical and triple points from the property functions into the slot's record.
void StorePoints(const int* slot) {
  double p, v, T;
  tpf_get_crit_(&p, &v, &T, slot);
  TpfFluidRecord* f = tpf_get_fluid(*slot);
  f->critP = p;
  f->critV = v;
  f->critT = T;
  tpf_get_triple_(&p, &v, &T, slot);
  f = tpf_get_fluid(*slot);
  f->tripleP = p;
  f->tripleV = v;
  f->tripleT = T;
}

// Sets the offsets so that h (and s when withEntropy) take the given values at the
// reference state of mode; h3 and s3 are the values of mode 3.
void SetReference(const double* T, const double* p, const double* h, const double* s, double h3,
                  double s3, int mode, bool withEntropy, const int* slot) {
  TpfFluidRecord* f = tpf_get_fluid(*slot);
  // The old offsets are cleared before any property call, so that an earlier reference does not
  // enter the differences taken below. A mode other than 1, 2 or 3 leaves them at zero.
  f->hOffset = 0;
  if (withEntropy) f->sOffset = 0;
  double hOffset = 0, sOffset = 0;
  // Mode 1 takes the state at the given pressure and temperature.
  if (mode == 1) {
    int phase = -1, flag = 0;
    const double v = tpf_pt_to_v2_(p, T, &phase, &flag, slot);
    hOffset = *h - tpf_h_(&v, T, slot);
    if (withEntropy) sOffset = *s - tpf_s_(&v, T, slot);
  } else if (mode == 2) {
    // Mode 2 takes saturated liquid (quality 0) at T; the given pressure is not used.
    const double x = 0;
    double rhoV, rhoL, psat;
    tpf_sat_tx_(T, &x, &rhoV, &rhoL, &psat, slot);
    hOffset = *h - tpf_h_2_(&rhoL, T, slot);
    if (withEntropy) sOffset = *s - tpf_s_2_(&rhoL, T, slot);
  } else if (mode == 3) {
    // Mode 3 takes 298 K at a huge volume, where the gas is practically ideal. T, p, h and s are
    // not used, only h3 and s3.
    const double v = 1e20, T298 = 298;
    hOffset = h3 - tpf_h_(&v, &T298, slot);
    if (withEntropy) sOffset = s3 - tpf_s_(&v, &T298, slot);
  }
  f = tpf_get_fluid(*slot);
  f->hOffset = hOffset;
  if (withEntropy) f->sOffset = sOffset;
  StorePoints(slot);
}

}  // namespace

void tpf_set_hs_ref_(const double* T, const double* p, const double* h, const double* s,
                     const int* mode, const int* slot) {
  // With zeros for h3 and s3, mode 3 makes enthalpy and entropy zero at its dilute 298 K state.
  SetReference(T, p, h, s, 0, 0, *mode, true, slot);
}

void tpf_set_h_ref_(const double* T, const double* p, const double* h, const int* mode,
                    const int* slot) {
  // The null entropy is never dereferenced, because every use depends on withEntropy; the slot's
  // entropy offset stays as it was.
  SetReference(T, p, h, nullptr, 0, 0, *mode, false, slot);
}

void tpf_set_hs_ref2_(const double* T, const double* p, const double* h, const double* s,
                      const double* h3, const double* s3, const int* mode, const int* slot) {
  SetReference(T, p, h, s, *h3, *s3, *mode, true, slot);
}

// --- user fluids ----------------------------------------------------------------------------

int tpf_next_user_fluid() {
  TpfFluidprops* root = TpfUserRoot();
  const int n = root->userFluidCount;
  // The test comes down to n reaching TPF_MAX_USER_FLUIDS, and it stops the run before a number is
  // given out.
  if (n + TPF_FIRST_USER_FLUID >= TPF_FIRST_USER_FLUID + TPF_MAX_USER_FLUIDS) {
    KorFprintf(stderr, "Maximum number of TPF user fluids (%d) has been reached.\n", n);
    KorFprintf(stderr, "Terminating program.\n");
    KorExit(1);
  }
  root->userFluidCount = n + 1;
  return TPF_FIRST_USER_FLUID + n;
}

// Takes the next user fluid number, fills the record belonging to it and asks the model modules
// for new entries. The first argument is ignored and the result is always 1.
int tpf_user_fluid_create(const int*, const int* eosKind, const int* cpKind, const int* muKind,
                          const int* lambdaKind, const int* sigmaKind) {
  const int u = tpf_next_user_fluid();
  TpfEosRecord* r = tpf_get_eos(tpf_user_eos_index(u));
  r->fluidNumber = u;
  r->eosKind = *eosKind;
  r->cpKind = *cpKind;
  r->muKind = *muKind;
  r->lambdaKind = *lambdaKind;
  r->sigmaKind = *sigmaKind;
  // The counter passed here already includes the new fluid, since tpf_next_user_fluid has advanced
  // it.
  r->eosModel = mbwr_new_user_fluid(&TpfUserRoot()->userFluidCount);
  r->cpModel = 0;
  r->muModel = compmu_new_user_fluid();
  // Only conductivity kinds 1 and 3 get a new model entry; for other kinds lambdaModel keeps its
  // value.
  if (*lambdaKind == 1) r->lambdaModel = complam_new_user_fluid();
  if (*lambdaKind == 3) r->lambdaModel = younglam_new_user_fluid();
  r->sigmaModel = sigma_new_user_fluid();
  return 1;
}

int tpf_user_fluid_define_(const int* slot, const int* eosKind, const int* cpKind,
                           const int* muKind, const int* lambdaKind, const int* sigmaKind,
                           const int* model) {
  const int ignored = 0;
  const int result =
      tpf_user_fluid_create(&ignored, eosKind, cpKind, muKind, lambdaKind, sigmaKind);
  if (result > 0) {
    // Two records are involved: the new user fluid's record was filled by the call above, while
    // the model number goes to the first EOS record of the given slot, for all five property
    // models.
    TpfEosRecord* r = tpf_get_first_eos(*slot);
    r->eosModel = r->cpModel = r->muModel = r->lambdaModel = r->sigmaModel = *model;
  }
  return result;
}
