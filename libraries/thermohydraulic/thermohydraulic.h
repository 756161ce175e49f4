// Thermal-hydraulic liquid properties: the fluid registry and its th_fluid records, fluid
// definition and settings, nodes, property evaluation with cavitation and aeration
// corrections, the aerated liquid, the Tait law, gas and vapour phases, property splines
// and the master-to-slave fluid transfer file.
//
// Units: pressure in Pa (absolute), temperature in degC, density kg/m3, viscosity Pa s,
// cp J/(kg K), conductivity W/(m K), bulk modulus Pa, enthalpy J/kg, entropy J/(kg K).
// Law texts take "T" in degC and "P" in barA.
//
// Fluids are identified by an index from 1; -1 stands for the lowest index defined. The
// gas and engine libraries call the entries at (p, T, fluid index), every argument by
// address, for example
//
//     double p = 1e5, t = 40.0;
//     int fi = 1;
//     double rho = tfrhopti_(&p, &t, &fi), h = tfh_(&p, &t, &fi), cp = tfcp_(&p, &t, &fi);
//
// Each such call builds a temporary node on the stack. Setters return 0 (success),
// 1 (warning) or 2 (error) and leave the decision to stop to the caller; errors found
// while evaluating a property stop the run through KorExit(1).
#pragma once

#include <cstdint>
#include <cstdio>

struct ThhNode;
struct th_fluid;

// User laws at (p, T, fi), some with the cavitation mode as a fourth argument.
using ThUserLaw = double (*)(double* p, double* t, int* fi);
using ThUserLawCav = double (*)(double* p, double* t, int* fi, int* cavMode);
// Node overrides and node hooks.
using ThNodeLaw = double (*)(ThhNode* node);
using ThNodeDestroy = void (*)(ThhNode* node);
using ThNodeBindHook = void (*)(double* p, double* t, int* fi, double* idIn, double* idOut);
// End-of-run hook pair of a fluid: (fi, the fluid table).
using ThFluidHook = void (*)(int* fi, th_fluid* fluids);
// Slots that nothing in this library sets or calls.
using ThSpareSlot = void (*)();

constexpr int kThTitleLength = 256;
constexpr int kThNodeNameSize = 64;

struct th_fluid {
  char title[kThTitleLength + 1];
  double amb_temp;
  double xg0;
  double gas_poly_n, gas_poly_inv_n;
  double mu_gas;
  double psat;
  double pvaph, pvapl;
  double mu_vap;
  double vap_molar_mass;
  double rho_gas0;
  double rho_vap0;
  double rho_liq0;
  double degree;  // 2 reduced polynomials, 20 full polynomials, 200 none
  double p_ref, t_ref;
  double v_ref, visc_ref, cp_ref, lam_ref;
  double p_min, p_max, t_min, t_max;
  double v_coef[11];
  double h_coef[15];
  double visc_coef[15];
  double cp_coef[10];
  double lam_coef[11];
  int32_t bdftype;  // 0 polynomials, 1 Tait law with constant B, 2 and above B(T)
  double tait_rho, tait_alpha, tait_c, tait_b0, tait_b1, tait_b2, tait_b3;
  double cp_c0, cp_c1, cp_c2;
  int32_t cp_law_kind;  // 1 the polynomial gives cp, 0 the sound speed
  int32_t visc_kind;    // law text unit: 1 dynamic (cP), otherwise kinematic (cSt)
  int32_t visc_mode;    // 0 polynomial, 2 law text, 3 Walther law
  char* visc_str;
  int32_t visc_law;
  int32_t lam_mode;  // 0 polynomial, 2 law text
  char* lam_str;
  int32_t lam_law;
  int32_t gamma_spline;
  int32_t inuse;
  int32_t is_userd;  // 0 none, 1 placeholder functions, 2 user laws, 3 node overrides
  int32_t p_min_reached, p_max_reached, t_min_reached, t_max_reached;
  int32_t rho_liq_limit, rho_limit, mu_limit, cp_limit, lam_limit, bulk_limit, gamma_limit;
  int32_t registering;
  char* pvaph2T_str;
  char* pvapl2T_str;
  int32_t pvaph_law, pvapl_law;
  ThUserLawCav user_rho;
  ThUserLaw user_slot2, user_slot3;
  ThUserLawCav user_mu;
  ThUserLaw user_cp, user_lam;
  ThUserLawCav user_bulk;
  ThUserLaw user_alpha, user_h, user_s;
  int32_t cav_mode;  // 0 none, 1 aerated liquid, 2 constant vapour pressures, 3 laws
  int32_t thh_mode;
  int32_t inittemp;  // 1 global, 2 local initial temperature
  int32_t isos_spline;
  double cp_gas, cp_vap;
  double lam_gas, lam_vap;
  double xu0;
  double tau_aer, tau_diss;
  int32_t aer_model;  // 1 constant gas content, 2 gas transport, 3 with dynamics
  ThFluidHook user_init, user_exit;
  ThNodeLaw node_rho, node_mu, node_cp, node_lam, node_bulk, node_alpha, node_h, node_s,
      node_bulk_ad, node_gamma, node_void, node_release, node_release_dp, node_vap, node_vap_dp,
      node_aer_rate;
  ThNodeDestroy node_destroy;
  ThSpareSlot spare_fn_1;
  ThNodeLaw node_xueq, node_isos_temp;
  ThSpareSlot spare_fn_2[3];
  ThNodeBindHook node_bind_hook;
  ThSpareSlot spare_fn_3[15];
  int32_t gamma_reported;
  double p0, t0;
  double cp_p_ref, cp_t_ref;
  double h_p_ref, h_t_ref, h_ref, s_ref;
  double h_offset, s_offset;
  double visc_walther_a, visc_walther_b, visc_walther_c;
  int32_t psat_law;  // 1 constant psat, 2 from the gas content and the solubility
  double solubility;
  ThSpareSlot spare_fn_4[2];
  int32_t aer_dyn_mode;  // 1 built-in rates, 2 rate expressions
  char* dynaera_str;
  int32_t dynaera_law;
  char* dyndiss_str;
  int32_t dyndiss_law;
  double* output_acc_1;
  double* output_acc_2;
};

// Root of the fluid registry ("THH_Fluid").
struct ThhProps {
  th_fluid* th_fluids;  // fluid index fi is element fi - 1
  int32_t number_of_th_fluids;
  int32_t lowest_fi;
  int32_t no_warnings;
  int32_t no_pvap_update;
};

struct ThhNode {
  void* user_data;
  double* p;
  double p_init;
  double* t;
  double t_init;
  double* xtot;
  double xtot_own;
  double* xu;
  double xu_own;
  double* dpdt;
  double* dtdt;
  double* dxtotdt;
  double* dxudt;
  int32_t ind_isos_temp;
  int32_t xu_init_mode;
  th_fluid* fluid;
  int32_t fi;
  char submodel[kThNodeNameSize];
  int32_t instance;
  int32_t role;  // 0, 3 integrated by the owner; 1 algebraic; 2 passive or temporary
  int32_t is_new;
  int32_t rho_ok, rho_liq_ok, rho_gas_ok, rho_vap_ok, h_ok, mu_ok, nu_ok, release_ok;
  double last_p, last_t, last_xtot, last_xu;
  double rho, rho_liq, rho_gas, rho_vap, mu, nu, h, release;
};

// Root of the node registry ("THH_Nodes").
struct ThhNodes {
  ThhNode* thh_nodes;
  int32_t number_of_thh_nodes;
};

// Root of the aerated-liquid module ("THH_RB_Props").
struct RbThhProps {
  th_fluid* th_fluids;
};

// Field accessors GetThFluid_<field> and SetThFluid_<field>, one pair per field and per
// array element (SetThFluid_v_coef_3 ...). The text setters store the pointer they are
// given, which the record then owns.
// clang-format off
#define TH_FLUID_SCALAR_FIELDS(X)                                                         \
  X(double, amb_temp) X(double, xg0) X(double, gas_poly_n) X(double, gas_poly_inv_n)      \
  X(double, mu_gas) X(double, psat) X(double, pvaph) X(double, pvapl) X(double, mu_vap)   \
  X(double, vap_molar_mass) X(double, rho_gas0) X(double, rho_vap0) X(double, rho_liq0)   \
  X(double, degree) X(double, p_ref) X(double, t_ref) X(double, p0) X(double, t0)         \
  X(double, cp_p_ref) X(double, cp_t_ref) X(double, h_p_ref) X(double, h_t_ref)           \
  X(double, h_ref) X(double, s_ref) X(double, v_ref) X(double, visc_ref) X(double, cp_ref) \
  X(double, lam_ref) X(double, p_min) X(double, p_max) X(double, t_min) X(double, t_max)
#define TH_FLUID_ARRAY_FIELDS(X)                                                          \
  X(v_coef, 0) X(v_coef, 1) X(v_coef, 2) X(v_coef, 3) X(v_coef, 4) X(v_coef, 5)          \
  X(v_coef, 6) X(v_coef, 7) X(v_coef, 8) X(v_coef, 9) X(v_coef, 10)                      \
  X(h_coef, 0) X(h_coef, 1) X(h_coef, 2) X(h_coef, 3) X(h_coef, 4) X(h_coef, 5)          \
  X(h_coef, 6) X(h_coef, 7) X(h_coef, 8) X(h_coef, 9) X(h_coef, 10) X(h_coef, 11)        \
  X(h_coef, 12) X(h_coef, 13) X(h_coef, 14)                                              \
  X(visc_coef, 0) X(visc_coef, 1) X(visc_coef, 2) X(visc_coef, 3) X(visc_coef, 4)        \
  X(visc_coef, 5) X(visc_coef, 6) X(visc_coef, 7) X(visc_coef, 8) X(visc_coef, 9)        \
  X(visc_coef, 10) X(visc_coef, 11) X(visc_coef, 12) X(visc_coef, 13) X(visc_coef, 14)   \
  X(cp_coef, 0) X(cp_coef, 1) X(cp_coef, 2) X(cp_coef, 3) X(cp_coef, 4) X(cp_coef, 5)    \
  X(cp_coef, 6) X(cp_coef, 7) X(cp_coef, 8) X(cp_coef, 9)                                \
  X(lam_coef, 0) X(lam_coef, 1) X(lam_coef, 2) X(lam_coef, 3) X(lam_coef, 4)             \
  X(lam_coef, 5) X(lam_coef, 6) X(lam_coef, 7) X(lam_coef, 8) X(lam_coef, 9)             \
  X(lam_coef, 10)
#define TH_FLUID_MODE_FIELDS(X)                                                           \
  X(int32_t, bdftype) X(double, tait_rho) X(double, tait_alpha) X(double, tait_c)         \
  X(double, tait_b0) X(double, tait_b1) X(double, tait_b2) X(double, tait_b3)             \
  X(double, cp_c0) X(double, cp_c1) X(double, cp_c2) X(int32_t, cp_law_kind)              \
  X(int32_t, visc_kind) X(int32_t, visc_mode) X(char*, visc_str) X(int32_t, visc_law)     \
  X(int32_t, lam_mode) X(char*, lam_str) X(int32_t, lam_law) X(int32_t, gamma_spline)     \
  X(int32_t, is_userd) X(int32_t, registering) X(char*, pvaph2T_str)                      \
  X(char*, pvapl2T_str) X(int32_t, pvaph_law) X(int32_t, pvapl_law) X(int32_t, cav_mode)  \
  X(int32_t, thh_mode) X(int32_t, inittemp) X(int32_t, isos_spline) X(double, cp_gas)     \
  X(double, cp_vap) X(double, lam_gas) X(double, lam_vap) X(double, xu0)                  \
  X(double, tau_aer) X(double, tau_diss) X(int32_t, aer_model) X(char*, dynaera_str)      \
  X(char*, dyndiss_str)
// clang-format on

extern "C" {

#define TH_DECLARE_SCALAR(type, field)            \
  type GetThFluid_##field(const th_fluid* fluid); \
  th_fluid* SetThFluid_##field(th_fluid* fluid, type value);
#define TH_DECLARE_ELEMENT(field, i)                      \
  double GetThFluid_##field##_##i(const th_fluid* fluid); \
  th_fluid* SetThFluid_##field##_##i(th_fluid* fluid, double value);
TH_FLUID_SCALAR_FIELDS(TH_DECLARE_SCALAR)
TH_FLUID_ARRAY_FIELDS(TH_DECLARE_ELEMENT)
TH_FLUID_MODE_FIELDS(TH_DECLARE_SCALAR)
#undef TH_DECLARE_SCALAR
#undef TH_DECLARE_ELEMENT

// --- Registry -------------------------------------------------------------------------------
void InitGlobalThhPropsIfNecessary();
ThhProps* GetGlobalThhProps();  // the root of the current system, or null
void CreateThFluidProp(int fi);
void CheckThFluidIndex(int* fi);
int IsThFluidDefined(int* fi);
int GetNumberOfThFluids();
th_fluid* GetThFluid(int* fi);
void FreeGlobalThhProps(int code, void* slot);
int SetOwnedString(char** destination, const char* source);
th_fluid* SetThFluidTitle(th_fluid* fluid, const char* text);
const char* GetThFluidTitle(const th_fluid* fluid);

// --- Fluid definition ------------------------------------------------------------------------
void RegisterThFluidCharData_(double* values, char* title, int fi, int cav_mode);
void RegisterThFluidUserDefined_(int fi);
th_fluid* RegisterThFluidTitle_(char* title, int* fi);
int RegisterThFluidAerationProp_(int* cav_mode, double* gas_content, double* n, double* mu_gas,
                                 double* pvaph, double* pvapl, double* mu_vap,
                                 double* vap_molar_mass, double* rho_gas0, double* cp_gas,
                                 double* cp_vap, double* lam_gas, double* lam_vap, char* pvaph_text,
                                 char* pvapl_text, int* aer_model, double* tau_aer,
                                 double* tau_diss, int* fi);
int RegisterThFluidBdCoefs_(double* tait, int* cp_law_kind, double* cp, int* fi);
void RegisterThFluidViscCoefs_(double* values, int* fi);
void RegisterThFluidLamCoefs_(double* values, int* fi);
void RegisterThFluidHsRef_(double* p, double* t, double* h, double* s, int* fi);
void RegisterThFluidRefState_(double* pt, int* fi);
void RegisterThFluidCpRefState_(double* pt, int* fi);
void RegisterThFluidRange_(double* range, int* fi);
// 0, or 2 with a message when the two points give no Walther law (the fluid is unchanged).
int RegisterThFluidViscWalther_(double* t1, double* nu1, double* t2, double* nu2, double* c,
                                int* fi);
int registerFilenameOrExpressionAsViscosity(int* visc_kind, char* text, int* fi);
int registerThermalConductivityAsFilenameOrExpression(char* text, int* fi);
void ComputeThFluidHOffset_(int* fi);
void ComputeThFluidSOffset_(int* fi);
double GetNodeHOffset(ThhNode* node);
double tfhoffsetnode_(double* id);

// --- Reports ---------------------------------------------------------------------------------
void tfnodemessage(ThhNode* node, int is_warning, const char* text);
void tfnodeerror(ThhNode* node, const char* text);
void tfnodewarning(ThhNode* node, const char* text);
ThhProps* GetThhFluidRoot();
int tfgetnowarnings();
void tfsetnowarnings(int value);
double tfuser_rho(double* p, double* t, int* fi);
double tfuser_mu(double* p, double* t, int* fi);
double tfuser_cp(double* p, double* t, int* fi);
double tfuser_lam(double* p, double* t, int* fi);
double tfuser_alpha(double* p, double* t, int* fi);
double tfuser_h(double* p, double* t, int* fi);
double tfuser_s(double* p, double* t, int* fi);
double tfuser_any(void* any);
void tfcheckrangepti_(double* p, double* t, int* fi);
char* GetFileNameFromText(FILE* file, void* unused);

// --- Modes, aeration and dissolution settings -------------------------------------------------
int RegisterThFluidModes_(double* amb_temp, int* thh_mode, int* inittemp, int* fi);
int tfsetmode(int* fi, int* mode);
int tfsetinittemp(int* fi, int* inittemp);
int tfsetaerdyn(int* aer_model, double* tau_aer, double* tau_diss, int* fi);
int tfsetdynaeradiss_(int* aer_dyn_mode, char* aeration, char* dissolution, int* fi);
int tfgetaermodel(int* fi);
int tfsetsolubility(int* psat_law, double* solubility, int* fi);
double tfpsat(ThhNode* node);
double tfpsatnode_(double* id);

// --- Nodes -------------------------------------------------------------------------------------
void InitGlobalThhNodesIfNecessary();
ThhNodes* GetGlobalThhNodes();
// The node of a number; a number that names no node stops the run with a message.
ThhNode* GetThhNode(int id);
void FreeGlobalThhNodes(int code, void* slot);
void tfupdatenodefluids();
void tfcreatethhnode(ThhNode** node, int* id);
void tfregisternode2(double* p, double* t, double* xtot, double* xu, int* fi, int role, double* id,
                     int* aeropt, int* xu_init_mode, int* err, const char* name, int instance);
void tfregisternode_(double* p, double* t, double* xtot, double* xu, int* fi, int* role, double* id,
                     int* aeropt, int* xu_init_mode, int* err);
double tfupdatenode_(double* p, double* t, double* xtot, double* xu, double* id);
void tfbindnode_(double* p, double* t, int* fi, double* id_in, double* id_out);
void tfregisterptnode_(double* p, double* t, int* fi);
void tfbindnodeall_(double* id, double* p, double* t, double* xtot, double* xu, double* dpdt,
                    double* dtdt, double* dxtotdt, double* dxudt);
void tffilltempnode(ThhNode* node, double* p, double* t, int fi);
void tffilltempnode2(ThhNode* node, double* p, double* t, int fi, double* xtot, double* xu);
void tfrefreshnodecache(ThhNode* node);
double tfxueq(ThhNode* node);
double tfxueqnode_(double* id);
void tfinittempnode(ThhNode* node);
void tfinittemppti(double* p, double* t_out, double* p_init, double* t_init, int* fi);
void tfreinitnodetemp(ThhNode* node);
int tfreinittemp_(int* fi);
void tfreinitalltemps_();
int tfgetmode_(int* fi);
int tfgetinittemp(int* fi);
double tfgetambt(int* fi);
void tfenablestate(double* state);
void tfdisablestate(double* state);
double tfnodelastp_(double* id);
double tfnodelastt_(double* id);
double tfnodexu_(double* id);
double tfnodexu(ThhNode* node);
double tfnodextot_(double* id);
double tfnodextot(ThhNode* node);
int tfnodefi_(double* id);
int tfnodefi(ThhNode* node);
ThhNode* tfnodeptr_(double* id);
double tfnodep(ThhNode* node);
double tfnodet(ThhNode* node);
th_fluid* tfnodefluid(ThhNode* node);
const char* tfnodename(ThhNode* node);
int tfnodeinstance(ThhNode* node);
double tfnodepinit(ThhNode* node);
double tfnodetinit(ThhNode* node);
void tfnodesetdpdt(ThhNode* node, double value);
void tfnodesetdtdt(ThhNode* node, double value);
void tfnodesetdxtotdt(ThhNode* node, double value);
void tfnodesetdxudt(ThhNode* node, double value);
void* tfptrget(void** slot);
void** tfptrset(void** slot, void* pointer);

// --- Liquid properties on a node ---------------------------------------------------------------
double tfrho(ThhNode* node);
double tfrholiq(ThhNode* node);
double tfvs(ThhNode* node);
double tfmu(ThhNode* node);
double tfnu(ThhNode* node);
double tfcp(ThhNode* node);
double tflam(ThhNode* node);
double tfbulkmix(ThhNode* node);
double tfbulk(ThhNode* node);
double tfbulkliq(ThhNode* node);
double tfalpha(ThhNode* node);
double tfalphaliq(ThhNode* node);
double tfh(ThhNode* node);
double tfhliq(ThhNode* node);
double tfs(ThhNode* node);
double tfsliq(ThhNode* node);
double tfgamma(ThhNode* node);
double tfgammab(ThhNode* node, double bulk);
double tfbulkad(ThhNode* node);
double tfbulkadmix(ThhNode* node);
double tfdiff(ThhNode* node);
void tfcheckrange(ThhNode* node);

// The same by node number, at (p, T, fi) and at (p, T, fi, xtot, xu); either fraction
// address of the last form may be null.
#define TH_DECLARE_PROPERTY_FORMS(name)             \
  double name##node_(double* id);                   \
  double name##pti_(double* p, double* t, int* fi); \
  double name##pti2_(double* p, double* t, int* fi, double* xtot, double* xu);
TH_DECLARE_PROPERTY_FORMS(tfrho)
TH_DECLARE_PROPERTY_FORMS(tfvs)
TH_DECLARE_PROPERTY_FORMS(tfmu)
TH_DECLARE_PROPERTY_FORMS(tfnu)
TH_DECLARE_PROPERTY_FORMS(tfcp)
TH_DECLARE_PROPERTY_FORMS(tflam)
TH_DECLARE_PROPERTY_FORMS(tfbulk)
TH_DECLARE_PROPERTY_FORMS(tfbulkmix)
TH_DECLARE_PROPERTY_FORMS(tfgamma)
TH_DECLARE_PROPERTY_FORMS(tfbulkad)
TH_DECLARE_PROPERTY_FORMS(tfbulkadmix)
TH_DECLARE_PROPERTY_FORMS(tfalpha)
TH_DECLARE_PROPERTY_FORMS(tfh)
TH_DECLARE_PROPERTY_FORMS(tfs)
TH_DECLARE_PROPERTY_FORMS(tfdiff)
#undef TH_DECLARE_PROPERTY_FORMS
double tfrholiqpti_(double* p, double* t, int* fi);
double tfbulkliqpti_(double* p, double* t, int* fi);
double tfcp_(double* p, double* t, int* fi);
double tflam_(double* p, double* t, int* fi);
double tfalpha_(double* p, double* t, int* fi);
double tfh_(double* p, double* t, int* fi);
double tfdiff_(double* p, double* t, int* fi);
// At 101300 Pa and 20 degC.
double tfrhostd_(int* fi);
double tfnustd_(int* fi);
double tfbulkliqstd_(int* fi);

// --- Cavitation and aeration corrections (constant or law vapour pressures) ---------------------
double tfsmooth9(double* v);
double tfsmooth7(double* v);
double tfsmooth9d(double* v);
double tfsmooth7d(double* v);
double tfrelease(ThhNode* node);
double tfreleasenode_(double* id);
double tfreleasepti_(double* p, double* t, int* fi);
double tfreleasedp(ThhNode* node);
double tfreleasedpnode_(double* id);
double tfreleasedx(ThhNode* node);
double tfreleasedt(ThhNode* node);
double tfvapfrac(ThhNode* node);
double tfvapfracpti_(double* p, double* t, int* fi);
double tfvapfracdp(ThhNode* node);
double tfvapfracdt(ThhNode* node, double* dpvaphdt);
double tfdpvaphdt(ThhNode* node);
double tfrhocorr(ThhNode* node, double rho_l);
double tfmucorr(ThhNode* node, double rho_l, double mu_l);
double tfcpcorr(ThhNode* node, double cp_l);
double tflamcorr(ThhNode* node, double lambda_l);
double tfbulkcorr(ThhNode* node, double rho_l, double bulk_l);
double tfalphacorr(ThhNode* node, double rho_l, double alpha_l);
double tfhcorr(ThhNode* node, double h_l);
double tfscorr(ThhNode* node, double s_l);
double tfsvap(ThhNode* node);
double tfbulkcompliance(ThhNode* node);
double tfrhocorrpti_(double* p, double* t, int* fi, double rho_l);
double tfmucorrpti_(double* p, double* t, int* fi, double rho_l, double mu_l);
double tfcpcorrpti_(double* p, double* t, int* fi, double cp_l);
double tflamcorrpti_(double* p, double* t, int* fi, double lambda_l);
double tfbulkcorrpti_(double* p, double* t, int* fi, double rho_l, double bulk_l);
double tfalphacorrpti_(double* p, double* t, int* fi, double rho_l, double alpha_l);
double tfhcorrpti_(double* p, double* t, int* fi, double h_l);
double tfscorrpti_(double* p, double* t, int* fi, double s_l);

// --- Aerated liquid (cavitation mode 1) ---------------------------------------------------------
void InitGlobalRbThhPropsIfNecessary();
void UpdateGlobalRbThhProps(th_fluid* fluids);
void FreeGlobalRbThhProps(int code, void* slot);
double rbgasvolfrac0(ThhNode* node);
double rbrhogas(ThhNode* node);
double rbrhovap(ThhNode* node);
double rbvapmassfrac(ThhNode* node);
void rbvapmassfracderiv(ThhNode* node, double* rho_l, double* rho_v, double* alpha_l,
                        double* inv_tk, double* dpsidp, double* dpsidt);
double rbhvap(ThhNode* node);
double rbsvap(ThhNode* node);
double rbvoidfrac(ThhNode* node);
double rbrhocorr(ThhNode* node, double rho_l);
double rbmucorr(ThhNode* node, double rho_l, double mu_l);
double rbalphacorr(ThhNode* node, double rho_l, double alpha_l);
double rblamcorr(ThhNode* node, double lambda_l);
double rbcpcorr(ThhNode* node, double cp_l);
double rbhcorr(ThhNode* node, double h_l);
double rbscorr(ThhNode* node, double s_l);
double rbbulkcorr(ThhNode* node, double rho_l, double bulk_l);
double rbbulkcompliance(ThhNode* node);
double rbrhocorrpti_(double* p, double* t, int* fi, double rho_l);
double rbmucorrpti_(double* p, double* t, int* fi, double rho_l, double mu_l);
double rbalphacorrpti_(double* p, double* t, int* fi, double rho_l, double alpha_l);
double rblamcorrpti_(double* p, double* t, int* fi, double lambda_l);
double rbcpcorrpti_(double* p, double* t, int* fi, double cp_l);
double rbhcorrpti_(double* p, double* t, int* fi, double h_l);
double rbscorrpti_(double* p, double* t, int* fi, double s_l);
double rbbulkcorrpti_(double* p, double* t, int* fi, double rho_l, double bulk_l);
double rbdvolrate(ThhNode* node);
double rbdenergyrate(ThhNode* node);
double rbvapentropydp(ThhNode* node);
void rbvapderivs(ThhNode* node, double* w, double* e_p, double* e_t);

// --- Property laws ------------------------------------------------------------------------------
double tfgetambtdefault();
int tfinitlawstring(const char* text, const char* const* units);
int thh_set_pvap_laws_(char* pvaph_text, char* pvapl_text, int* fi);
int tfupdatepvap(double* t, int* fi);
void tfsetpsat(double* value, int* fi);
int RegisterThFluidBdProp_(int* fi, char* name, double* ranges, double* tait, double* cp,
                           int* cp_kind, int* visc_kind, int* visc_mode, char* visc_text,
                           int* lam_mode, char* lam_text, int* bdftype);
void tfshiftvisclaw(int* fi, double* p_old, double* t_old, double* p_new, double* t_new);
void tfshiftlamlaw(int* fi, double* p_old, double* t_old, double* p_new, double* t_new);
th_fluid* tfregisteraeratedliquid(int fi, int cav_mode, double amb_temp, double pvaph, double pvapl,
                                  double vap_molar_mass, double mu_gas, double mu_vap,
                                  double gas_content, double n, double rho_gas0);
void tfregisteruserfluid(int* fi, ThUserLawCav rho, ThUserLaw slot2, ThUserLaw slot3,
                         ThUserLawCav mu, ThUserLaw cp, ThUserLaw lam, ThUserLawCav bulk,
                         ThUserLaw alpha, ThUserLaw h);
void tfregisteruserfluid2(int* fi, ThUserLawCav rho, ThUserLawCav mu, ThUserLaw cp, ThUserLaw lam,
                          ThUserLawCav bulk, ThUserLaw alpha, ThUserLaw h);
void tfregisteruserfluid3(int* fi, ThNodeLaw rho, ThNodeLaw mu, ThNodeLaw cp, ThNodeLaw lam,
                          ThNodeLaw bulk, ThNodeLaw alpha, ThNodeLaw h, ThNodeLaw s,
                          ThNodeLaw bulk_ad, ThNodeLaw gamma, ThNodeLaw void_fraction);
double tfgetxu0(int* fi);
void tfregisteroutput1_(double* out, int* fi);
void tfregisteroutput2_(double* out, int* fi);
void tfaddoutput1_(double* value, int* fi);
void tfaddoutput2_(double* value, int* fi);
// values: the two exchange values of the caller's node.
void tfaddnodeoutputs_(double* values, int* fi);

// --- Tait law ------------------------------------------------------------------------------------
double taitrho(ThhNode* node);
double taitvs(ThhNode* node);
double taitbulk(ThhNode* node);
double taitdrhodp(ThhNode* node);
double taitdrhodt(ThhNode* node);
double taitd2rhodt2(ThhNode* node);
double taitcp(ThhNode* node);
double taitcppcorr(ThhNode* node);
double taitalpha(ThhNode* node);
double taitgamma(ThhNode* node);
double taith(ThhNode* node);
double taits(ThhNode* node);
double tfsound(ThhNode* node);
double tfsoundspti_(double* p, double* t, int* fi);
double tfsoundspti2_(double* p, double* t, int* fi, double* xtot, double* xu);
double tfsoundnode_(double* id);
double tfdvsdppti_(double* p, double* t, int* fi);
double tfdvsdtpti_(double* p, double* t, int* fi);

// --- Undissolved gas and vapour ------------------------------------------------------------------
double tfrhogas(ThhNode* node);
double tfrhogaspti_(double* p, double* t, int* fi);
double tfrhovap(ThhNode* node);
double tfrhovappti_(double* p, double* t, int* fi);
double tfhgas(ThhNode* node);
double tfhvap(ThhNode* node);
double tfvoidfraction(ThhNode* node);
double tfvoidfractionnode_(double* id);
double tfgascontent(ThhNode* node);
double tfaerationrate(ThhNode* node);
double tfaerationratenode_(double* id);
double tfdvolrate(ThhNode* node);
double tfdvolratenode_(double* id);
double tfdenergyrate(ThhNode* node);
double tfdenergyratenode_(double* id);
double tfisentropicvapcorr(ThhNode* node);
// outputs[10]: R, dR/dp, V, dV/dp, rho_liq0, rho_vap0 and four reference-volume terms.
void tfaeratedstate(ThhNode* node, double r, double* outputs);

// --- Property splines ----------------------------------------------------------------------------
int tfcreate_gamma_spline_(int* fi);
double tfgammaspline(ThhNode* node);
int tfcreate_isentropic_temp_spline(int* fi);
double tfisentropictemppti_(double* p_end, double* p_start, double* t_start, int* fi);
int tfcreate_isentropic_temp_node_(ThhNode* node);
double tfisentropictemp(ThhNode* node);
double tfisentropicresidual(double* t);
int tf_create_iso_patrho_(double* p_start, double* t_start, int* fi);

// --- Transfer file -------------------------------------------------------------------------------
void WriteThhFluidTransferFile();
void ReadThhFluidTransferFile(const char* base_name, int batch, const char* extension);
void ReadThhFluidRecord(FILE* file, int fi);

}  // extern "C"
