// Single-phase property dispatch: each entry reads the slot's first EOS record and adds the
// equation-of-state part of its kind, the ideal-gas part of its heat-capacity set and the
// fluid's offsets; transport and surface tension dispatch on the record's model kinds.
#include <cmath>

#include "tpf_internal.h"
#include "tpf_models.h"
#include "tpf_transport.h"
#include "twophase.h"

namespace {

// Turns a fluid slot, a temperature and a volume or density into a property value. The public
// entries go through small helpers that find the fluid's EOS record, pick a function from the
// tpf_models tables by the record's kind and convert the state to the variable that function
// expects. Entries ending in _2_ take a density. Energies and entropy add ideal-gas share, EOS
// part and offset, and cp, the speed of sound, a and g are then combined from those results. An
// EOS kind not listed here yields null, which EosPart turns into 0.
const TpfStateOps* StateOps(int kind) {
  switch (kind) {
    case TPF_EOS_MBWR:
    case TPF_EOS_SIMPLE:
    case TPF_EOS_HELMHOLTZ:
    case TPF_EOS_PENG_ROBINSON:
    case TPF_EOS_HELMHOLTZ_MIX:
      return &tpf_models.state[kind];
    default:
      return nullptr;
  }
}

// One value for each function slot used from TpfStateOps; a and minusA are separate slots, and
// neither is derived from the other here.
enum class Part { p, dpdv, dpdt, dudv, cv, u, h, s, a, minusA };

TpfStateFunction Slot(const TpfStateOps& ops, Part part) {
  switch (part) {
    case Part::p:
      return TpfNeed(ops.p, "p");
    case Part::dpdv:
      return TpfNeed(ops.dpdv, "dpdv");
    case Part::dpdt:
      return TpfNeed(ops.dpdt, "dpdt");
    case Part::dudv:
      return TpfNeed(ops.dudv, "dudv");
    case Part::cv:
      return TpfNeed(ops.cv, "cv");
    case Part::u:
      return TpfNeed(ops.u, "u");
    case Part::h:
      return TpfNeed(ops.h, "h");
    case Part::s:
      return TpfNeed(ops.s, "s");
    case Part::a:
      return TpfNeed(ops.a, "a");
    case Part::minusA:
      return TpfNeed(ops.minusA, "minus_a");
  }
  return nullptr;
}

// The equation-of-state part of record e at a state given as a specific volume
// (byVolume) or as a density; 0 for a kind without a module.
double EosPart(const TpfEosRecord* r, int e, Part part, double state, bool byVolume, double T) {
  const TpfStateOps* ops = StateOps(r->eosKind);
  if (!ops) return 0;
  // The simple kind answers 0 for these parts before its slots are consulted, so tpf_phir_eos_ and
  // tpf_minus_a_2_ give 0 for it.
  if (r->eosKind == TPF_EOS_SIMPLE && (part == Part::minusA || part == Part::a)) return 0;
  // Inverts only when the caller's variable differs from the module's: a volume of 0.05 becomes 20
  // for a module that takes density, and stays 0.05, without rounding, for one that takes volume.
  // The state must not be zero when it is inverted.
  const double x = (ops->takesVolume != 0) == byVolume ? state : 1 / state;
  return Slot(*ops, part)(&x, &T, &r->eosModel, &e);
}

// The EOS kind decides between the mixture and the plain functions. IdealU and IdealS choose by
// the same test, which keeps cv, u and s of one record on the same ideal-gas set.
double IdealCv(const TpfEosRecord* r, int e, double T) {
  const TpfIdealGasOps& ig = tpf_models.idealGas;
  if (r->eosKind == TPF_EOS_HELMHOLTZ_MIX)
    return TpfNeed(ig.cv0Mix, "cpexp_cv0_mix_")(&T, &r->cpModel, &e);
  return TpfNeed(ig.cv0, "cpexp_cv0_")(&T, &r->cpModel, &e);
}

double IdealU(const TpfEosRecord* r, int e, double T) {
  const TpfIdealGasOps& ig = tpf_models.idealGas;
  if (r->eosKind == TPF_EOS_HELMHOLTZ_MIX)
    return TpfNeed(ig.u0Mix, "cpexp_u0_mix_")(&T, &r->cpModel, &e);
  return TpfNeed(ig.u0, "cpexp_u0_")(&T, &r->cpModel, &e);
}

double IdealS(const TpfEosRecord* r, int e, double rho, double T) {
  const TpfIdealGasOps& ig = tpf_models.idealGas;
  if (r->eosKind == TPF_EOS_HELMHOLTZ_MIX)
    return TpfNeed(ig.s0Mix, "cpexp_s0_mix_")(&rho, &T, &r->cpModel, &e);
  return TpfNeed(ig.s0, "cpexp_s0_")(&rho, &T, &r->cpModel, &e);
}

// Carries the EOS index beside the record because the module functions take that index, by
// address, as well as the model number.
struct Fluid {
  const TpfFluidRecord* fluid;
  const TpfEosRecord* eos;
  int e;
};

// Goes from the slot to the fluid record and on to its first EOS record; the fluid record is
// dereferenced at once, so slot must name a fluid that is already set up.
Fluid FluidOf(const int* slot) {
  const TpfFluidRecord* f = tpf_get_fluid(*slot);
  return {f, tpf_get_eos(f->firstEos), f->firstEos};
}

double Eos(const int* slot, Part part, double state, bool byVolume, double T) {
  const Fluid f = FluidOf(slot);
  return EosPart(f.eos, f.e, part, state, byVolume, T);
}

// Neither offset enters, since hOffset and sOffset are constants and drop out of a temperature
// derivative.
double Cv(const int* slot, double state, bool byVolume, double T) {
  const Fluid f = FluidOf(slot);
  return IdealCv(f.eos, f.e, T) + EosPart(f.eos, f.e, Part::cv, state, byVolume, T);
}

// part is u or h, but the ideal share is the internal energy in both cases. The difference h - u
// therefore comes wholly from the module's two slots, so its h slot has to contain the full p v,
// including the ideal-gas R T.
double U(const int* slot, Part part, double state, bool byVolume, double T) {
  const Fluid f = FluidOf(slot);
  return IdealU(f.eos, f.e, T) + EosPart(f.eos, f.e, part, state, byVolume, T) + f.fluid->hOffset;
}

double S(const int* slot, double state, bool byVolume, double T) {
  const Fluid f = FluidOf(slot);
  // The ideal-gas entropy takes a density whatever the caller had, whereas EosPart does its own
  // conversion and gets the state as given.
  const double rho = byVolume ? 1 / state : state;
  return IdealS(f.eos, f.e, rho, T) + EosPart(f.eos, f.e, Part::s, state, byVolume, T) +
         f.fluid->sOffset;
}

}  // namespace

double tpf_p_(const double* v, const double* T, const int* slot) {
  return Eos(slot, Part::p, *v, true, *T);
}
double tpf_p_2_(const double* rho, const double* T, const int* slot) {
  return Eos(slot, Part::p, *rho, false, *T);
}
double tpf_dpdv_(const double* v, const double* T, const int* slot) {
  return Eos(slot, Part::dpdv, *v, true, *T);
}
double tpf_dpdv_2_(const double* rho, const double* T, const int* slot) {
  return Eos(slot, Part::dpdv, *rho, false, *T);
}
double tpf_dpdrho_(const double* v, const double* T, const int* slot) {
  // From v = 1/rho follows dv/drho = -v^2, hence the sign and the factor. With v = 0.5 and dp/dv =
  // -8 the result is 2; the density form gets the same from rho = 2 as 8 / 4.
  return -Eos(slot, Part::dpdv, *v, true, *T) * *v * *v;
}
double tpf_dpdrho_2_(const double* rho, const double* T, const int* slot) {
  return -Eos(slot, Part::dpdv, *rho, false, *T) / (*rho * *rho);
}
double tpf_dpdt_(const double* v, const double* T, const int* slot) {
  return Eos(slot, Part::dpdt, *v, true, *T);
}
double tpf_dpdt_2_(const double* rho, const double* T, const int* slot) {
  return Eos(slot, Part::dpdt, *rho, false, *T);
}
double tpf_dudv_(const double* v, const double* T, const int* slot) {
  return Eos(slot, Part::dudv, *v, true, *T);
}
double tpf_dudv_2_(const double* rho, const double* T, const int* slot) {
  return Eos(slot, Part::dudv, *rho, false, *T);
}
double tpf_minus_a_2_(const double* rho, const double* T, const int* slot) {
  return Eos(slot, Part::minusA, *rho, false, *T);
}
double tpf_cv_(const double* v, const double* T, const int* slot) { return Cv(slot, *v, true, *T); }
double tpf_cvtot_(const double* v, const double* T, const int* slot) {
  return Cv(slot, *v, true, *T);
}
double tpf_cv_2_(const double* rho, const double* T, const int* slot) {
  return Cv(slot, *rho, false, *T);
}
double tpf_u_(const double* v, const double* T, const int* slot) {
  return U(slot, Part::u, *v, true, *T);
}
double tpf_u_2_(const double* rho, const double* T, const int* slot) {
  return U(slot, Part::u, *rho, false, *T);
}
double tpf_h_(const double* v, const double* T, const int* slot) {
  return U(slot, Part::h, *v, true, *T);
}
double tpf_h_2_(const double* rho, const double* T, const int* slot) {
  return U(slot, Part::h, *rho, false, *T);
}
double tpf_s_(const double* v, const double* T, const int* slot) { return S(slot, *v, true, *T); }
double tpf_s_2_(const double* rho, const double* T, const int* slot) {
  return S(slot, *rho, false, *T);
}
double tpf_a_(const double* v, const double* T, const int* slot) {
  // Built from u and s rather than from the module's a slot, so it includes the ideal-gas share
  // and is shifted by hOffset - T * sOffset; tpf_g_ is shifted by the same amount.
  return tpf_u_(v, T, slot) - *T * tpf_s_(v, T, slot);
}
double tpf_g_(const double* v, const double* T, const int* slot) {
  return tpf_h_(v, T, slot) - *T * tpf_s_(v, T, slot);
}

double tpf_cp_(const double* v, const double* T, const int* slot) {
  const double dpdt = tpf_dpdt_(v, T, slot);
  // At a stable state dp/dv is negative, which puts cp above cv; it must not be zero. For p = R T
  // / v the subtracted term is -R, giving cp = cv + R.
  return tpf_cv_(v, T, slot) - *T * dpdt * dpdt / tpf_dpdv_(v, T, slot);
}

void tpf_cp_lv_(const double*, const double* T, const double* vA, const double* vB, double* cpA,
                double* cpB, const int* slot) {
  *cpA = tpf_cp_(vA, T, slot);
  *cpB = tpf_cp_(vB, T, slot);
}

double tpf_w_(const double* v, const double* T, const int* slot) {
  const double cv = tpf_cv_(v, T, slot), dpdt = tpf_dpdt_(v, T, slot);
  const double dpdv = tpf_dpdv_(v, T, slot);
  const double cp = cv - *T * dpdt * dpdt / dpdv;
  // This is w^2 = -v^2 (dp/dv) cp/cv. cp is formed above from the derivatives already fetched,
  // because tpf_cp_ would evaluate them a second time. With cp/cv positive, dp/dv has to be
  // negative for a real root.
  return *v * std::sqrt(-dpdv * cp / cv);
}

double tpf_phir_eos_(const double* rho, const double* T, const int* e) {
  const TpfEosRecord* r = tpf_get_eos(*e);
  // Here e is an EOS record index, not a fluid slot. Dividing the specific a part by R T makes it
  // dimensionless.
  return EosPart(r, *e, Part::a, *rho, false, *T) / (r->specificGasConstant * *T);
}

double tpf_z_eos_(const double* rho, const double* T, const int* e) {
  const TpfEosRecord* r = tpf_get_eos(*e);
  return EosPart(r, *e, Part::p, *rho, false, *T) / (*rho * r->specificGasConstant * *T);
}

double tpf_cv0_eos_(const double* T, const int* e) { return IdealCv(tpf_get_eos(*e), *e, *T); }

// --- transport ------------------------------------------------------------------------------

namespace {

// muKind picks the law and muModel its parameter set; kinds 1 and 5 also need the EOS index, and
// an unlisted kind gives 0.
double Viscosity(const int* slot, double rho, double T) {
  const Fluid f = FluidOf(slot);
  const TpfTransportOps& tr = tpf_models.transport;
  const int* model = &f.eos->muModel;
  switch (f.eos->muKind) {
    case 1:
      return compmu_mu(&T, &rho, model, &f.e);
    case 2:
      return TpfNeed(tr.hydrogenMu, "hydrogen_mu")(&T, &rho, model);
    case 3: {
      const double v = 1 / rho;
      // The simple law takes the volume first and the temperature second, unlike the T, rho order
      // of the other cases. Both are pointers to double, so swapping them would still compile.
      return TpfNeed(tr.simpleMu, "simple_mu")(&v, &T, model);
    }
    case 4:
      return TpfNeed(tr.waterMu, "water_mu")(&T, &rho, model);
    case 5:
      return TpfNeed(tr.ecsMu, "ecs_mu")(&T, &rho, model, &f.e);
    default:
      return 0;
  }
}

// Sending the simple law through Viscosity would invert the volume twice, and 1 / (1 / v) need not
// give back exactly v.
double ViscosityV(const int* slot, double v, double T) {
  // The simple fluid takes the volume as given; every other law the density.
  if (FluidOf(slot).eos->muKind == 3) {
    const Fluid f = FluidOf(slot);
    return TpfNeed(tpf_models.transport.simpleMu, "simple_mu")(&v, &T, &f.eos->muModel);
  }
  return Viscosity(slot, 1 / v, T);
}

// node null: the forms without a node (tpf_lambda_, tpf_lambda_lv_).
double Conductivity(const int* slot, double rho, double T, const int* node, bool byVolume,
                    double v) {
  // Every caller supplies rho, but v counts only when byVolume is true; the density entries pass 0
  // for it, so no other case may read it. node matters only for kinds 1 and 6, where null selects
  // the form without a node.
  const Fluid f = FluidOf(slot);
  const TpfTransportOps& tr = tpf_models.transport;
  const int* model = &f.eos->lambdaModel;
  switch (f.eos->lambdaKind) {
    case 1:
      return node ? complam_lambda2(&T, &rho, model, &f.e, node)
                  : complam_lambda(&T, &rho, model, &f.e);
    case 2:
      return TpfNeed(tr.speclamLambda, "speclam_lambda")(&T, &rho, model);
    case 3:
      return younglam_lambda(&T, &rho, model, &f.e);
    case 4: {
      const double vv = byVolume ? v : 1 / rho;
      return TpfNeed(tr.simpleLambda, "simple_lambda")(&vv, &T, model);
    }
    case 5:
      return TpfNeed(tr.waterLambda, "water_lambda")(&T, &rho, model);
    case 6:
      return node ? TpfNeed(tr.ecsLambdaNode, "ecs_lambda_node")(node, &T, &rho, model, &f.e)
                  : TpfNeed(tr.ecsLambda, "ecs_lambda")(&T, &rho, model, &f.e);
    default:
      return 0;
  }
}

}  // namespace

double tpf_mu_(const double*, const double* v, const double* T, const double*, const int* slot) {
  return ViscosityV(slot, *v, *T);
}

double tpf_mu_2_(const double* rho, const double* T, const int* slot) {
  return Viscosity(slot, *rho, *T);
}

double tpf_nu_(const double*, const double* v, const double* T, const double*, const int* slot) {
  // Kinematic viscosity is mu / rho, written as mu times v: 1.8e-5 at v = 0.8 gives 1.44e-5.
  return ViscosityV(slot, *v, *T) * *v;
}

void tpf_mu_lv_(const double*, const double* T, const double* vA, const double* vB, double* muA,
                double* muB, const int* slot) {
  *muA = ViscosityV(slot, *vA, *T);
  *muB = ViscosityV(slot, *vB, *T);
}

void tpf_nu_lv_(const double*, const double* T, const double* vA, const double* vB, double* nuA,
                double* nuB, const int* slot) {
  *nuA = ViscosityV(slot, *vA, *T) * *vA;
  *nuB = ViscosityV(slot, *vB, *T) * *vB;
}

void tpf_mu_lv_2_(const double* rhoA, const double* rhoB, const double* T, double* muA, double* muB,
                  const int* slot) {
  *muA = Viscosity(slot, *rhoA, *T);
  *muB = Viscosity(slot, *rhoB, *T);
}

double tpf_lambda_(const double*, const double* v, const double* T, const double*,
                   const int* slot) {
  // The volume travels beside its inverse so that the simple law receives it unrounded.
  return Conductivity(slot, 1 / *v, *T, nullptr, true, *v);
}

double tpf_lambda_2_(const double* rho, const double* T, const int* slot, const int* node) {
  return Conductivity(slot, *rho, *T, node, false, 0);
}

void tpf_lambda_lv_(const double*, const double* T, const double* vA, const double* vB,
                    double* lambdaA, double* lambdaB, const int* slot) {
  *lambdaA = Conductivity(slot, 1 / *vA, *T, nullptr, true, *vA);
  *lambdaB = Conductivity(slot, 1 / *vB, *T, nullptr, true, *vB);
}

void tpf_lambda_lv_2_(const double* rhoA, const double* rhoB, const double* T, double* lambdaA,
                      double* lambdaB, const int* slot, const int* node) {
  *lambdaA = Conductivity(slot, *rhoA, *T, node, false, 0);
  *lambdaB = Conductivity(slot, *rhoB, *T, node, false, 0);
}

double tpf_sigma_(const double*, const double* T, const int* slot) {
  const Fluid f = FluidOf(slot);
  const int* model = &f.eos->sigmaModel;
  // Temperature is the only state variable here; kinds 1 and 2 also take the EOS index, and an
  // unlisted kind gives 0.
  switch (f.eos->sigmaKind) {
    case 1:
      return sigma_power_law(T, model, &f.e);
    case 2:
      return sigma_correlation(T, model, &f.e);
    case 3:
      return TpfNeed(tpf_models.transport.simpleSigma, "simple_sigma")(T, model);
    default:
      return 0;
  }
}
