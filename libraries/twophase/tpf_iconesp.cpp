// Roots of the two-phase library in the property registry of the current system, the
// module-record pattern the modules share, and access to the fluid, EOS and node records.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "korcore.h"
#include "tpf_internal.h"
#include "tpf_models.h"
#include "tpf_transport.h"
#include "twophase.h"

namespace {

// Keeps the library's root records in property slots of the current system and hands out checked
// pointers into them. The property index is cached per process while the slot content belongs to a
// system, so the creating functions test both and allocate again when the slot is empty. Resets at
// the end of a run empty a root but leave it registered; a separate exit hook frees the memory.
// The lookups by fluid slot, EOS index and node go through these roots and end the program on an
// invalid index.
int iconespIndex = -1;
int fluidpropsIndex = -1;

// Named item that marks a system whose exit hook is already installed, which keeps the hook from
// being added twice.
constexpr const char* kAtExitMarker = "TPF_records_at_exit";

// Frees the library's records of the current system just before the system is destroyed:
// the end-of-run resets keep them registered from one run to the next.
void ReleaseRecordsAtExit() {
  GlobalSystem* system = GetGlobalSystem();
  if (!system || !system->properties) return;
  if (iconespIndex > 0) {
    auto* root = static_cast<TpfIconesp*>(system->properties[iconespIndex]);
    // The arrays have to go first, because the loop below frees the root that holds their
    // pointers.
    if (root) {
      std::free(root->eos);
      std::free(root->nodes);
      std::free(root->fluids);
    }
  }
  for (int i = 1; i < KOR_PROPERTY_NAME_COUNT; ++i) {
    const char* name = KorGetPropertyName(i);
    // The name prefix selects what is freed. A new property with this prefix must therefore be a
    // single heap block, or have its inner arrays released beforehand as above.
    if (name && std::strncmp(name, "TPF_", 4) == 0) {
      std::free(system->properties[i]);
      system->properties[i] = nullptr;
    }
  }
}

void InstallReleaseAtExit() {
  GlobalSystem* system = KorRequireSystem("tpf_init_globals");
  if (FindNamedItem(system, kAtExitMarker, 0)) return;
  AddNamedItem(system, kAtExitMarker, 0, nullptr);
  KorInstallAtExit(ReleaseRecordsAtExit);
}

// Leaves the eos, nodes and fluids pointers and their record counts alone, so it works both for a
// zeroed new root and in the middle of a reset. The value -1 in currentNode means that no node is
// selected.
void SetRootCreationValues(TpfIconesp* root) {
  for (void*& entry : root->table0) entry = nullptr;
  for (void*& entry : root->table1) entry = nullptr;
  root->checkMode = -1;
  root->settings0 = root->settings1 = root->initFromFluid = root->callCount = 0;
  root->settings4 = 0;
  root->real0 = root->real1 = 0.0;
  root->fluidCount = 1;
  root->nodeCount = 0;
  root->currentNode = -1;
}

}  // namespace

// --- shared helpers -------------------------------------------------------------------------

void TpfAssert(bool condition, const char* text, const char* source) {
  if (condition) return;
  KorFprintf(stderr, "\nAssertion failed: %s (%s)\n", text, source);
  KorExit(1);
}

// Valid indices run from 0 to size - 1: a size of 16 accepts 15 and rejects 16.
void TpfCheckModel(int model, int size, const char* table) {
  if (model >= 0 && model < size) return;
  KorFprintf(stderr, "\nInvalid index %d of the two-phase %s table (0 to %d).\n", model, table,
             size - 1);
  KorExit(1);
}

// Returns the module's record in the current system and creates it zero-filled on first use. The
// caller owns the cached index; the reset function is registered once per created record.
void* TpfModuleRecord(int* cachedIndex, const char* property, const char* creator,
                      unsigned long size, void (*reset)(int code, void* record)) {
  if (*cachedIndex > 0) {
    // An index from an earlier system can point to an empty slot here, and then the code goes on
    // to create a record.
    void** slot = KorGetPropertySlot(*cachedIndex);
    if (*slot) return *slot;
  }
  void* record = std::calloc(1, size);
  if (!record) memoryerror(creator);
  *cachedIndex = KorGetPropertyIndex(property);
  *KorGetPropertySlot(*cachedIndex) = record;
  KorInstallFreeAtEnd(reset, record);
  InstallReleaseAtExit();
  return record;
}

// Looks up without creating, so callers must handle a null result.
void* TpfFindModuleRecord(const int* cachedIndex) {
  if (*cachedIndex <= 0 || !GetGlobalSystem()) return nullptr;
  return *KorGetPropertySlot(*cachedIndex);
}

// std::cbrt also accepts negative arguments, where pow with an exponent of 1/3 gives NaN.
double TpfCbrt(double x) { return std::cbrt(x); }

// Factor from J/mol to J/kg for a molar mass in g/mol: 20 g/mol gives 50.
double TpfMolarToSpecific(int e) { return 1000 / tpf_get_eos(e)->molarMassT; }

// Removes trailing line-end characters in place, so "abc\r\n" becomes "abc"; the length test
// covers an empty line.
void TpfStripLineEnd(char* line) {
  size_t n = std::strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
}

void TpfMissingModel(const char* name) {
  KorFprintf(stderr, "\nTwo-phase model function %s is not available.\n", name);
  KorExit(1);
}

// --- roots ----------------------------------------------------------------------------------

TpfIconesp* InitGlobalTPFIconesp() {
  auto* root = static_cast<TpfIconesp*>(std::calloc(1, sizeof(TpfIconesp)));
  if (!root) memoryerror("InitGlobalTPFIconesp");
  SetRootCreationValues(root);
  iconespIndex = KorGetPropertyIndex("TPF_iconesp");
  *KorGetPropertySlot(iconespIndex) = root;
  InstallReleaseAtExit();
  return root;
}

void InitGlobalTPFIconespIfNecessary() {
  if (iconespIndex < 1 || !*KorGetPropertySlot(iconespIndex)) {
    TpfIconesp* root = InitGlobalTPFIconesp();
    // Registered together with the creation, so a root gets its reset once and not on each call.
    KorInstallFreeAtEnd(ResetTPFIconesp, root);
  }
  TpfAssert(GetGlobalTPFIconesp() != nullptr, "TPF_iconesp != NULL", "tpf_iconesp");
}

TpfIconesp* GetGlobalTPFIconesp() {
  if (iconespIndex == -1 || !GetGlobalSystem()) return nullptr;
  return static_cast<TpfIconesp*>(*KorGetPropertySlot(iconespIndex));
}

void ResetTPFIconesp(int, void* object) {
  auto* root = static_cast<TpfIconesp*>(object);
  if (!root) return;
  if (root->eos) {
    // Safe to call before the free, since the creation values do not touch the eos pointer.
    SetRootCreationValues(root);
    std::free(root->eos);
    root->eos = nullptr;
    root->eosCount = 0;
  }
  // The pointers are cleared after freeing because the root lives on: the exit hook frees the same
  // fields again, and the accessors test them for null.
  std::free(root->nodes);
  root->nodes = nullptr;
  std::free(root->fluids);
  root->fluids = nullptr;
  root->fluidRecords = 0;
}

TpfFluidprops* InitGlobalTPFFluidprops() {
  auto* root = static_cast<TpfFluidprops*>(std::calloc(1, sizeof(TpfFluidprops)));
  if (!root) memoryerror("InitGlobalTPFFluidprops");
  fluidpropsIndex = KorGetPropertyIndex("TPF_fluidprops");
  *KorGetPropertySlot(fluidpropsIndex) = root;
  InstallReleaseAtExit();
  return root;
}

void InitGlobalTPFFluidpropsIfNecessary() {
  if (fluidpropsIndex < 1 || !*KorGetPropertySlot(fluidpropsIndex)) {
    TpfFluidprops* root = InitGlobalTPFFluidprops();
    KorInstallFreeAtEnd(ResetTPFFluidprops, root);
  }
  TpfAssert(GetGlobalTPFFluidprops() != nullptr, "TPF_fluidprops != NULL", "tpf_fluidprops");
}

TpfFluidprops* GetGlobalTPFFluidprops() {
  if (fluidpropsIndex == -1 || !GetGlobalSystem()) return nullptr;
  return static_cast<TpfFluidprops*>(*KorGetPropertySlot(fluidpropsIndex));
}

// Resets just the count; the user EOS records keep their content.
void ResetTPFFluidprops(int, void* object) {
  if (auto* root = static_cast<TpfFluidprops*>(object)) root->userFluidCount = 0;
}

// Creates the root on demand, whereas TpfRoot ends the program when its root is absent.
TpfFluidprops* TpfUserRoot() {
  InitGlobalTPFFluidpropsIfNecessary();
  return GetGlobalTPFFluidprops();
}

TpfIconesp* TpfRoot(const char* where) {
  TpfIconesp* root = GetGlobalTPFIconesp();
  if (!root) {
    KorFprintf(stderr, "\nNo two-phase fluid is defined (%s).\n", where);
    KorExit(1);
  }
  return root;
}

void tpf_init_globals() {
  const TpfDataOps& data = tpf_models.data;
  // Entries of the data table may be null, and those modules are skipped. The modules called by
  // name are initialised regardless.
  auto ensure = [](void (*init)()) {
    if (init) init();
  };
  InitGlobalTPFComplamIfNecessary();
  InitGlobalTPFCompmuIfNecessary();
  ensure(data.initCppolynom);
  ensure(data.initEcs);
  ensure(data.initHelm1);
  ensure(data.initHelm2);
  ensure(data.initMix);
  ensure(data.initJanaf);
  ensure(data.initCpexp);
  InitGlobalTPFSigmaIfNecessary();
  ensure(data.initHelm);
  ensure(data.initSpeclam);
  InitGlobalTPFFluidpropsIfNecessary();
  ensure(data.initSimplef);
  ensure(data.initYoung2);
  InitGlobalTPFYounglamIfNecessary();
  ensure(data.initTranspEcs);
}

// --- record access --------------------------------------------------------------------------

TpfEosRecord* tpf_get_eos(int e) {
  if (e >= TPF_USER_EOS_BASE && e < TPF_USER_EOS_BASE + TPF_MAX_USER_FLUIDS)
    return &TpfUserRoot()->userEos[e - TPF_USER_EOS_BASE];
  TpfIconesp* root = TpfRoot("tpf_get_eos");
  if (!root->eos || e < 0 || e >= root->eosCount) {
    KorFprintf(stderr, "\nInvalid two-phase EOS record index %d.\n", e);
    KorExit(1);
  }
  return &root->eos[e];
}

// May be null while no fluid array is allocated, as the pointer is passed on unchecked.
TpfFluidRecord* tpf_get_fluid_table() { return TpfRoot("tpf_get_fluid_table")->fluids; }

TpfCnumRecord* tpf_get_cnum_table() { return TpfRoot("tpf_get_cnum_table")->nodes; }

// Returns null when no node is selected, in contrast to tpf_get_cnum, which ends the program.
TpfCnumRecord* tpf_get_current_cnum() {
  TpfIconesp* root = TpfRoot("tpf_get_current_cnum");
  if (root->currentNode >= 0 && root->currentNode < root->nodeCount)
    return &root->nodes[root->currentNode];
  return nullptr;
}

int tpf_get_current_cnum_index() { return TpfRoot("tpf_get_current_cnum_index")->currentNode; }

TpfFluidRecord* tpf_get_fluid(int slot) {
  TpfIconesp* root = TpfRoot("tpf_get_fluid");
  // Slots count from 1 and entry 0 is rejected, yet fluidRecords includes it: a value of 4 allows
  // slots 1 to 3.
  if (!root->fluids || slot < 1 || slot >= root->fluidRecords) {
    KorFprintf(stderr, "\nInvalid two-phase fluid slot %d.\n", slot);
    KorExit(1);
  }
  return &root->fluids[slot];
}

TpfEosRecord* tpf_get_first_eos(int slot) { return tpf_get_eos(tpf_get_fluid(slot)->firstEos); }

TpfCnumRecord* tpf_get_cnum(int node) {
  TpfIconesp* root = TpfRoot("tpf_get_cnum");
  // Nodes count from 0, unlike fluid slots.
  if (!root->nodes || node < 0 || node >= root->nodeCount) {
    KorFprintf(stderr, "\nInvalid two-phase computational node %d.\n", node);
    KorExit(1);
  }
  return &root->nodes[node];
}

// Maps the public fluid number to the index that tpf_get_eos understands; the third user number
// becomes TPF_USER_EOS_BASE + 2 and so userEos[2].
int tpf_user_eos_index(int number) {
  if (number < TPF_FIRST_USER_FLUID || number >= TPF_FIRST_USER_FLUID + TPF_MAX_USER_FLUIDS) {
    KorFprintf(stderr, "\nInvalid two-phase user fluid number %d.\n", number);
    KorExit(1);
  }
  return TPF_USER_EOS_BASE + number - TPF_FIRST_USER_FLUID;
}

// --- accessors by slot ----------------------------------------------------------------------

int tpf_get_eos_model_(const int* slot) { return tpf_get_first_eos(*slot)->eosModel; }
// These accessors read the first EOS record of the slot, so for a fluid with several records the
// others are not consulted.
int tpf_get_cp_model_(const int* slot) { return tpf_get_first_eos(*slot)->cpModel; }
int tpf_get_mu_model_(const int* slot) { return tpf_get_first_eos(*slot)->muModel; }
int tpf_get_lambda_model_(const int* slot) { return tpf_get_first_eos(*slot)->lambdaModel; }
int tpf_get_sigma_model_(const int* slot) { return tpf_get_first_eos(*slot)->sigmaModel; }
int tpf_get_fluid_number_(const int* slot) { return tpf_get_fluid(*slot)->fluidNumber; }

// Delivers the value both through M and as the return value.
double tpf_get_molar_mass_(double* M, const int* slot) {
  *M = tpf_get_first_eos(*slot)->molarMass;
  return *M;
}

namespace {

// Critical (which 0), triple (1) or limit (2) point of a slot.
void PointOf(int which, double* p, double* v, double* T, const int* slot) {
  const TpfEosRecord* r = tpf_get_first_eos(*slot);
  switch (r->eosKind) {
    case TPF_EOS_MBWR:
    case TPF_EOS_HELMHOLTZ:
    case TPF_EOS_PENG_ROBINSON:
    case TPF_EOS_HELMHOLTZ_MIX: {
      // The record holds pressure in thousands of the output unit and density per mole. A stored
      // 5000 becomes 5000000, and a molar mass of 20 with a density of 15 gives v = 1 / 300. For
      // the limit point v belongs to the largest density.
      const double pk = which == 0 ? r->critP : which == 1 ? r->tripleP : r->maxP;
      const double rho = which == 0 ? r->critRho : which == 1 ? r->tripleRho : r->maxRho;
      *p = pk * 1000;
      *v = 1 / (r->molarMass * rho);
      *T = which == 0 ? r->critT : which == 1 ? r->tripleT : r->maxT;
      return;
    }
    // Here the point comes from the model's own functions, and their results are passed on without
    // the factor 1000.
    case TPF_EOS_SIMPLE: {
      const TpfStateOps& ops = tpf_models.state[TPF_EOS_SIMPLE];
      const TpfPointFunction f = which == 0   ? TpfNeed(ops.crit, "simple_crit")
                                 : which == 1 ? TpfNeed(ops.triple, "simple_triple")
                                              : TpfNeed(ops.limits, "simple_limits");
      f(p, v, T, &r->eosModel);
      return;
    }
    // Kinds without a case yield zeros, so callers should test v before dividing by it.
    default:
      *p = *v = *T = 0;
  }
}

}  // namespace

void tpf_get_crit_(double* pc, double* vc, double* Tc, const int* slot) {
  PointOf(0, pc, vc, Tc, slot);
}
void tpf_get_triple_(double* p, double* v, double* T, const int* slot) {
  PointOf(1, p, v, T, slot);
}
void tpf_get_limits_(double* p, double* v, double* T, const int* slot) {
  PointOf(2, p, v, T, slot);
}

int tpf_get_init_mode_(const int* slot) { return tpf_get_fluid(*slot)->initMode; }

void tpf_get_init_values_(const int* slot, double* rho, double* p, double* T) {
  const TpfFluidRecord* f = tpf_get_fluid(*slot);
  *rho = f->initDensity;
  *p = f->initPressure;
  *T = f->initTemperature;
}

// Combines the values and the mode in one call; the mode is the return value.
int tpf_get_init_values2_(const int* slot, double* rho, double* p, double* T) {
  tpf_get_init_values_(slot, rho, p, T);
  return tpf_get_fluid(*slot)->initMode;
}
