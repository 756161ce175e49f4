// The model slots of the two-phase library. A module joins the library by filling its
// entries in MakeModels; the dispatchers reach every model through this table. Modules whose
// functions have shorter argument lists than the slots join through the adapters below.
#include "tpf_models.h"

#include "tpf_fluid_data.h"
#include "tpf_helmholtz.h"
#include "tpf_ideal_gas.h"
#include "tpf_mbwr.h"
#include "tpf_simplefluid.h"
#include "tpf_transport.h"

namespace {

// --- simple fluid: volumes, no record arguments ----------------------------------------------
template <double (*F)(const double*, const double*, const int*)>
double SimpleState(const double* v, const double* T, const int* model, const int*) {
  // F is a template argument, so each instantiation is an ordinary function whose address fits the
  // slot. The EOS index is dropped, and v arrives as a volume only because takesVolume is set for
  // this kind.
  return F(v, T, model);
}
template <void (*F)(double*, double*, double*)>
void SimplePoint(double* p, double* v, double* T, const int*) {
  // The model index is dropped because the module's point functions do not take one.
  F(p, v, T);
}
double SimpleSatP(const double* p, double* vV, double* vL, double* T, const int*) {
  // The returned dp/dT is passed through; only the model index of the slot is left out.
  return simplef_dpdtsat_(p, vV, vL, T);
}
void SimpleSatT(const double* T, double* vV, double* vL, double* p, const int*) {
  simplef_sat_t_(T, vV, vL, p);
}
double SimplePtToV(const double* p, const double* T, int* phase, int* flag, const int* model) {
  return simplef_pt_to_v_(p, T, phase, flag, model);
}
double SimpleTemp(const double* p, const double* v, double* T, const int* flag, const int* model) {
  return simplef_pv_to_t_(p, v, T, flag, model);
}

// --- Peng-Robinson: no model argument --------------------------------------------------------
template <double (*F)(const double*, const double*, const int*)>
double PrState(const double* rho, const double* T, const int*, const int* e) {
  // The reverse of SimpleState: the model index is dropped and the EOS index kept, since the
  // module finds its fluid by e.
  return F(rho, T, e);
}
// The module's saturation and inversion functions expect an integer by address that these slots do
// not carry. A named constant is needed because a literal 0 would be taken as a null pointer.
const int kNoSet = 0;
void PrSatT(const double* T, double* vV, double* vL, double* p, const int* e) {
  peng_robinson_sat_t_(T, vV, vL, p, &kNoSet, e);
}
void PrSatTx(const double* T, const double* x, double* vV, double* vL, double* p, const int* e) {
  peng_robinson_sat_tx_(T, x, vV, vL, p, &kNoSet, e);
}
void PrSatTv(const double* T, const double* v, double* vV, double* vL, double* p, double* x,
             const int* e) {
  peng_robinson_sat_tv_(T, v, vV, vL, p, x, &kNoSet, e);
}
void PrSatP(const double* p, double* vV, double* vL, double* T, const int* e) {
  peng_robinson_sat_p_(p, vV, vL, T, &kNoSet, e);
}
double PrDpdtSat(const double* p, double* vV, double* vL, double* T, const int* e) {
  return peng_robinson_dpdtsat_(p, vV, vL, T, &kNoSet, e);
}
double PrDpdtSat2(const double* p, double* rhoV, double* rhoL, double* T, const int* e) {
  // Unlike PrDpdtSat, this gives densities. Both have the same C++ type, so the compiler cannot
  // tell if their slots are exchanged.
  return peng_robinson_dpdtsat_2_(p, rhoV, rhoL, T, &kNoSet, e);
}
double PrP2ph(const double* rho, const double* T, double* psat, const int* e) {
  // The slot passes density and puts psat last, while the module wants the specific volume and
  // psat first. At 200 kg/m3 the module receives 0.005 m3/kg.
  const double v = 1 / *rho;
  return peng_robinson_p2ph_(psat, &v, T, &kNoSet, e);
}
double PrPtToV(const double* p, const double* T, int* passes, const int* e) {
  return peng_robinson_pt_to_v_(p, T, &kNoSet, passes, e);
}
double PrPtToV2(const double* p, const double* T, int* phase, int* crossed, const int* e) {
  return peng_robinson_pt_to_v2_(p, T, phase, crossed, &kNoSet, e);
}
double PrPvToT(const double* p, const double* rho, const double* Tstart, const int* flag,
               int* passes, const int* e) {
  return peng_robinson_pv_to_t_(p, rho, Tstart, flag, passes, &kNoSet, e);
}

// --- ideal gas, data and module records ------------------------------------------------------
double S0Mix(const double* rho, const double* T, const int* set, const int* e) {
  // The module takes density and temperature by value, unlike the slots, so both are dereferenced
  // here.
  return cpexp_s0_mix_(*rho, *T, set, e);
}
// The caller's row number stays as it is; the fill decrements its own copy.
void FluidDataLoad(const int* fluidNumber, const int* variant, const int* tag, const int* slot,
                   const int* e) {
  int row = *fluidNumber;
  tpf_fluid_data_init_(&row, variant, tag, slot, e);
}
template <class R, R (*F)()>
void Init() {
  // The module functions return pointers of different types. Dropping the result gives them all
  // the same void signature, and R has to be named first because the type of F depends on it.
  F();
}

TpfModels MakeModels() {
  // Value initialisation sets every pointer to null and takesVolume to 0. An entry not filled
  // below therefore stays null, which is what TpfNeed tests for before a call.
  TpfModels m{};

  TpfStateOps& mbwr = m.state[TPF_EOS_MBWR];
  mbwr.takesVolume = 0;
  mbwr.p = mbwr_p;
  mbwr.dpdv = mbwr_dpdv;
  mbwr.dpdt = mbwr_dpdt;
  mbwr.dudv = mbwr_dudv;
  mbwr.cv = mbwr_cv_res;
  mbwr.u = mbwr_u_res;
  mbwr.h = mbwr_h_dep;
  mbwr.s = mbwr_s_res;
  mbwr.a = mbwr_a_res;
  mbwr.minusA = mbwr_minus_a;

  // The simple fluid takes the specific volume.
  TpfStateOps& simple = m.state[TPF_EOS_SIMPLE];
  // With this flag the dispatchers hand over 1/rho instead of rho. Without it the module would
  // read a density as a volume, and nothing in the types would show it.
  simple.takesVolume = 1;
  simple.p = SimpleState<simplef_p_>;
  simple.dpdv = SimpleState<simplef_dpdv_>;
  simple.dpdt = SimpleState<simplef_dpdt_>;
  simple.dudv = SimpleState<simplef_dudv_>;
  simple.cv = SimpleState<simplef_cv_>;
  simple.u = SimpleState<simplef_u_>;
  simple.h = SimpleState<simplef_h_>;
  simple.s = SimpleState<simplef_s_>;
  // Among the state entries only the simple fluid fills crit, triple and limits; for the other
  // kinds they stay null.
  simple.crit = SimplePoint<simplef_crit_>;
  simple.triple = SimplePoint<simplef_triple_>;
  simple.limits = SimplePoint<simplef_limits_>;
  // The list is positional and must follow the member order of TpfSimpleSatOps.
  m.simple = {SimpleSatP, SimpleSatT, SimplePtToV, SimpleTemp};

  TpfStateOps& helm = m.state[TPF_EOS_HELMHOLTZ];
  helm.p = helmholtz_p_;
  helm.dpdv = helmholtz_dpdv_;
  helm.dpdt = helmholtz_dpdt_;
  helm.dudv = helmholtz_dudv_;
  helm.cv = helmholtz_cv_;
  helm.u = helmholtz_u_;
  helm.h = helmholtz_h_;
  helm.s = helmholtz_s_;
  helm.a = helmholtz_a_;
  helm.minusA = helmholtz_minus_a_;
  // The order must match TpfHelmholtzSatOps exactly. Several neighbours share a type, such as
  // satTrho and satPrho, so a swapped pair would compile and silently solve the wrong problem.
  m.helmholtz = {helmholtz_sat_p_,    helmholtz_sat_px_,   helmholtz_sat_t_,  helmholtz_sat_tx_,
                 helmholtz_sat_trho_, helmholtz_sat_prho_, helmholtz_sat_ph_, helmholtz_dpdtsat_,
                 helmholtz_dpdv2ph_,  helmholtz_cv2ph_,    helmholtz_p2ph_,   helmholtz_pt_to_v_,
                 helmholtz_pt_to_v2_, helmholtz_pv_to_t_,  helmholtz_temp_};

  TpfStateOps& pr = m.state[TPF_EOS_PENG_ROBINSON];
  // takesVolume is not set for this kind, so it keeps the 0 from the value initialisation and the
  // functions receive a density.
  pr.p = PrState<peng_robinson_p_>;
  pr.dpdv = PrState<peng_robinson_dpdv_>;
  pr.dpdt = PrState<peng_robinson_dpdt_>;
  pr.dudv = PrState<peng_robinson_dudv_>;
  pr.cv = PrState<peng_robinson_cv_>;
  pr.u = PrState<peng_robinson_u_>;
  pr.h = PrState<peng_robinson_h_>;
  pr.s = PrState<peng_robinson_s_>;
  pr.a = PrState<peng_robinson_a_>;
  pr.minusA = PrState<peng_robinson_minus_a_>;
  // satT and satP have the same type here too, so their places in the list carry the only
  // distinction. The last entry needs no adapter because its arguments already fit the slot.
  m.pengRobinson = {PrSatT, PrSatTx, PrSatTv,  PrSatP,  PrDpdtSat,          PrDpdtSat2,
                    PrP2ph, PrPtToV, PrPtToV2, PrPvToT, peng_robinson_temp_};

  TpfStateOps& mix = m.state[TPF_EOS_HELMHOLTZ_MIX];
  mix.p = cpexp_helmholtz_p_;
  mix.dpdv = cpexp_helmholtz_dpdv_;
  mix.dpdt = cpexp_helmholtz_dpdt_;
  mix.dudv = cpexp_helmholtz_dudv_;
  mix.cv = cpexp_helmholtz_cv_;
  mix.u = cpexp_helmholtz_u_;
  mix.h = cpexp_helmholtz_h_;
  mix.s = cpexp_helmholtz_s_;
  mix.a = cpexp_helmholtz_a_;
  mix.minusA = cpexp_helmholtz_minus_a_;
  // Eight of the fifteen entries are the pure-fluid Helmholtz functions and seven are the
  // mixture's own. A change to a shared one, for instance helmholtz_pt_to_v_, therefore affects
  // both kinds.
  m.mixture = {helmholtz_sat_p_,        helmholtz_sat_px_,         helmholtz_sat_t_,
               cpexp_helmholtz_sat_tx_, cpexp_helmholtz_sat_trho_, helmholtz_sat_prho_,
               cpexp_helmholtz_sat_ph_, helmholtz_dpdtsat_,        helmholtz_dpdv2ph_,
               cpexp_helmholtz_cv2ph_,  cpexp_helmholtz_p2ph_,     helmholtz_pt_to_v_,
               helmholtz_pt_to_v2_,     cpexp_helmholtz_pv_to_t_,  cpexp_helmholtz_temp_};

  TpfIdealGasOps& ig = m.idealGas;
  ig.cv0 = cpexp_cv0_;
  ig.u0 = cpexp_u0_;
  ig.s0 = cpexp_s0_;
  ig.cv0Mix = cpexp_cv0_mix_;
  ig.u0Mix = cpexp_u0_mix_;
  // This is the one ideal-gas entry that goes through an adapter, because of its by-value
  // arguments.
  ig.s0Mix = S0Mix;
  ig.young2Cv0 = young2_cv0_;

  TpfTransportOps& tr = m.transport;
  tr.hydrogenMu = h2_mu_;
  tr.waterMu = water_mu_;
  tr.ecsMu = ecs_mu_;
  tr.speclamLambda = speclam_lambda_;
  tr.waterLambda = water_lambda_;
  tr.ecsLambda = ecs_lambda_;
  tr.ecsLambdaNode = ecs_lambda_2_;
  // These take volume first and then temperature, whereas hydrogenMu and waterMu take temperature
  // and then density. The pointer types are identical, so a mix-up would compile with the
  // arguments exchanged.
  tr.simpleMu = simplef_mu_;
  tr.simpleLambda = simplef_lambda_;
  tr.simpleSigma = simplef_sigma_;
  tr.lambdaCrit = tpf_lambda_crit_;
  tr.lambdaCrit2 = tpf_lambda_crit_2_;
  tr.speclamInit = speclam_init_;

  TpfDataOps& data = m.data;
  // The adapter gives the module a private copy of the row number, since the slot promises its
  // caller a constant.
  data.fluidDataLoad = FluidDataLoad;
  data.mbwrSatData = mbwr_sat_data_;
  data.helmholtzSatData = helmholtz_sat_data_;
  data.pengRobinsonSatData = peng_robinson_sat_data_;
  data.mixtureSatData = cpexp_mix_sat_data_;
  data.helmholtzCoefInit = helmholtz_coef_init;
  data.cpexpCoefInit = cpexp_coef_init;
  data.cpexpHelmholtzInit = cpexp_helmholtz_init;
  // No module is set up at this point; only the addresses are stored, so the order of these lines
  // has no effect on the order in which the modules are later initialised.
  data.initHelm = Init<TpfHelm*, InitGlobalTPFHelmIfNecessary>;
  data.initHelm1 = Init<TpfH1*, InitGlobalTPFHelm1IfNecessary>;
  data.initHelm2 = Init<TpfH2*, InitGlobalTPFHelm2IfNecessary>;
  data.initMix = Init<TpfMix*, InitGlobalTPFMixIfNecessary>;
  data.initEcs = Init<TpfEcs*, InitGlobalTPFEcsIfNecessary>;
  data.initCpexp = Init<TpfCpexp*, InitGlobalTPFCpexpIfNecessary>;
  data.initSimplef = Init<TpfSimplef*, InitGlobalTPFSimplefIfNecessary>;
  data.initCppolynom = Init<TpfCppolynom*, InitGlobalTPFCppolynomIfNecessary>;
  data.initJanaf = Init<TpfJanaf*, InitGlobalTPFJanafIfNecessary>;
  data.initSpeclam = Init<TpfSpeclam*, InitGlobalTPFSpeclamIfNecessary>;
  data.initYoung2 = Init<TpfYoung2*, InitGlobalTPFYoung2IfNecessary>;
  data.initTranspEcs = Init<TpfTranspEcs*, InitGlobalTPFTranspEcsIfNecessary>;

  return m;
}

}  // namespace

// The table is filled during static initialisation. Code running in the static initialisers of
// another source file may still find null entries, so it should not call through the table.
TpfModels tpf_models = MakeModels();
