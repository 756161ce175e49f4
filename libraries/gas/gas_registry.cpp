// Gas registry of a system: the root in the "PN_Gas_Props" slot, creation and release of gas
// records, index checks and the small queries.
#include <cstdlib>
#include <cstring>

#include "expression_object.h"
#include "gas_internal.h"
#include "koratexit.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "properties.h"

namespace {

// The value -1 means not looked up yet. Only the slot number is kept here; the root itself is
// fetched through the slot each time.
int globalPropsIdx = -1;  // registry slot of the root, process-wide

// Returns the address of the slot rather than the root, so that InitGlobalPropsIfNecessary can
// store a new root in it.
void** GasPropsSlot() {
  if (globalPropsIdx < 1) globalPropsIdx = KorGetPropertyIndex("PN_Gas_Props");
  return KorGetPropertySlot(globalPropsIdx);
}

// Takes the pointer by reference so that the owner's field becomes null; a second release then
// does nothing.
template <class T>
void FreeAndClear(T*& p) {
  std::free(p);
  p = nullptr;
}

// The count must be the number of blocks actually stored, which is why FreeTpGas passes the store
// counts and not the range counts of the working fields.
void FreeBlocks(double**& blocks, int32_t& count) {
  if (blocks)
    for (int k = 0; k < count; ++k) std::free(blocks[k]);
  FreeAndClear(blocks);
  count = 0;
}

// Releases the owned arrays and then the record, leaving the caller's pointer null. gmState is
// left alone because it belongs to someone else, and the working arrays such as species and wilkeA
// are not freed through their own fields.
void FreeGasMixture(GasMixture*& m) {
  if (!m) return;
  FreeAndClear(m->speciesStore);
  FreeAndClear(m->wilkeAStore);
  FreeAndClear(m->wilkeBStore);
  FreeAndClear(m->moleFractionStore);
  FreeAndClear(m->massFractionStore);
  FreeAndClear(m->liquidFluids);
  FreeAndClear(m->extension2);
  FreeAndClear(m->extension1);
  FreeAndClear(m->liquidHOffsets);
  FreeAndClear(m->liquidSOffsets);
  for (void*& e : m->extensions) FreeAndClear(e);
  FreeAndClear(m);
}

}  // namespace

void GasAssert(bool condition, const char* text, const char* source) {
  if (condition) return;
  KorFprintf(stderr, "\nAssertion failed: %s (%s)\n", text, source);
  KorExit(1);
}

// A null name leaves the field as it was. strncpy writes no terminator when the name fills the
// field, so the last byte is set by hand and longer names are cut to 511 characters.
void CopyGasName(char* field, const char* name) {
  if (!name) return;
  std::strncpy(field, name, kGasNameSize - 1);
  field[kGasNameSize - 1] = '\0';
}

GasProps* GetGasProps() { return static_cast<GasProps*>(*GasPropsSlot()); }

void InitGlobalPropsIfNecessary() {
  void** slot = GasPropsSlot();
  if (*slot) return;
  auto* root = static_cast<GasProps*>(KorCalloc(1, sizeof(GasProps), "InitGlobalPropsIfNecessary"));
  *slot = root;
  // The handler is given the slot, not the root, so it releases whatever root the slot holds when
  // it runs and can clear the slot afterwards.
  KorInstallFreeAtEnd(FreeGlobalGasProps, slot);
  OptsRG2_init();
}

// The index counts from 1 and must not exceed gasCount, which is not checked here;
// GasForEvaluation does that. The pointer is valid only until yebcgp next enlarges the array.
TpGas* GetTpGas(int index) {
  GasProps* root = GetGasProps();
  GAS_ASSERT(root != nullptr);
  GAS_ASSERT(root->tp_gases != nullptr);
  return &root->tp_gases[index - 1];
}

int GetDefaultGasIndex() {
  GasProps* root = GetGasProps();
  GAS_ASSERT(root != nullptr);
  GAS_ASSERT(root->tp_gases != nullptr);
  return root->defaultGas;
}

TpGas* yebcgp(int index, const char* submodelName, const int* instance, const int* tpGasFlag) {
  GAS_ASSERT((*tpGasFlag == TPGAS_NORMAL) || (*tpGasFlag == TPGAS_OBSOLETE_V1500) ||
             (*tpGasFlag == TPGAS_USERDEF) || (*tpGasFlag == TPGAS_HOMO) ||
             (*tpGasFlag == TPGAS_TPF) || (*tpGasFlag == TPGAS_MIXT_PN) ||
             (*tpGasFlag == TPGAS_MIXT_GM));
  GAS_ASSERT(index >= 1);
  InitGlobalPropsIfNecessary();
  GasProps* root = GetGasProps();
  if (root->gasCount < index) {
    // Growing may move all the records, so pointers to gases obtained earlier must be fetched
    // again. The new tail is zeroed so that skipped slots read as unused: going from 2 gases to
    // index 5 leaves gases 3 and 4 undefined.
    root->tp_gases = static_cast<TpGas*>(
        KorRealloc(root->tp_gases, sizeof(TpGas) * static_cast<size_t>(index), "yebcgp"));
    std::memset(root->tp_gases + root->gasCount, 0,
                sizeof(TpGas) * static_cast<size_t>(index - root->gasCount));
    root->gasCount = index;
  }
  TpGas* gas = &root->tp_gases[index - 1];
  // An index can be used again only after its gas was released, which sets the flag back to
  // TPGAS_UNUSED.
  if (gas->gasTypeFlag != TPGAS_UNUSED) {
    KorFprintf(stderr, "Warning: gas with index %d is already defined.\n", index);
    KorFprintf(stderr, "Fatal Error.\n");
    KorExit(1);
  }
  std::memset(gas, 0, sizeof(TpGas));
  gas->gasTypeFlag = *tpGasFlag;
  if (root->defaultGas == 0 || root->defaultGas > index) root->defaultGas = index;

  gas->eosStore = static_cast<double*>(KorCalloc(4, sizeof(double), "yebcgp"));
  gas->muOldStore = static_cast<double*>(KorCalloc(kOldLawSize, sizeof(double), "yebcgp"));
  gas->lamOldStore = static_cast<double*>(KorCalloc(kOldLawSize, sizeof(double), "yebcgp"));
  gas->rmStore = static_cast<double*>(KorCalloc(2, sizeof(double), "yebcgp"));
  // The working fields point into the owned storage. Release goes through the store fields, so a
  // working pointer may be redirected without losing the allocation.
  gas->eosConstants = gas->eosStore;
  gas->muOldLaw = gas->muOldStore;
  gas->lamOldLaw = gas->lamOldStore;
  gas->gasConstant = &gas->rmStore[0];
  gas->molarMass = &gas->rmStore[1];
  CopyGasName(gas->name, "undefined name");
  CopyGasName(gas->submodelName, submodelName ? submodelName : "undefined (obsolete submodel)");
  gas->instance = instance ? *instance : -1;
  gas->lawHandle = -1;
  // Has to be set explicitly: the zero left by memset would mean EOSIND_PERFECT, and a gas without
  // data would pass the check in GasRhoEos.
  gas->eosind = EOSIND_UNUSED;
  ResetGasVolumeCache(gas);
  return gas;
}

void FreeTpGas(TpGas* gas) {
  FreeAndClear(gas->rmStore);
  FreeAndClear(gas->eosStore);
  FreeAndClear(gas->cpBoundStore);
  FreeBlocks(gas->cpBlockStore, gas->cpBlockStoreCount);
  FreeAndClear(gas->muBoundStore);
  FreeBlocks(gas->muBlockStore, gas->muBlockStoreCount);
  FreeAndClear(gas->muOldStore);
  FreeAndClear(gas->lamBoundStore);
  FreeBlocks(gas->lamBlockStore, gas->lamBlockStoreCount);
  FreeAndClear(gas->lamOldStore);
  // These fields are only cleared, not freed, since the memory they refer to is released through
  // the stores above.
  gas->gasConstant = gas->molarMass = gas->eosConstants = nullptr;
  gas->cpBounds = gas->muBounds = gas->lamBounds = nullptr;
  gas->cpBlocks = gas->muBlocks = gas->lamBlocks = nullptr;
  gas->muOldLaw = gas->lamOldLaw = nullptr;
  gas->cpRangeCount = gas->muRangeCount = gas->lamRangeCount = 0;
  if (gas->mixture) {
    GAS_ASSERT(IsMixtureKind(gas->gasTypeFlag));
    FreeGasMixture(gas->mixture);
  }
  // The slot stays in the array, so the indices of the other gases do not change and this one can
  // be created again.
  gas->gasTypeFlag = TPGAS_UNUSED;
}

void DestroyTpGas(const int* index) {
  TpGas* gas = GetTpGas(*index);
  GAS_ASSERT(gas->gasTypeFlag != TPGAS_UNUSED);
  FreeTpGas(gas);
}

void FreeGlobalGasProps(int /*code*/, void* slot) {
  auto** global_props_ptr = static_cast<GasProps**>(slot);
  GAS_ASSERT(global_props_ptr != nullptr);
  GasProps* root = *global_props_ptr;
  if (!root) return;
  if (root->tp_gases) {
    for (int k = 0; k < root->gasCount; ++k)
      if (root->tp_gases[k].gasTypeFlag != TPGAS_UNUSED) FreeTpGas(&root->tp_gases[k]);
    std::free(root->tp_gases);
  }
  std::free(root);
  *global_props_ptr = nullptr;
}

int yeb_check_gas_index_(int* index) {
  InitGlobalPropsIfNecessary();
  GasProps* root = GetGasProps();
  if (root->gasCount == 0) {
    KorFprintf(stderr, "\nPneumatic data of gas is not set.");
    KorFprintf(stderr,
               "\nA Submodel PNGD00x for gas properties definition should be included in your "
               "circuit.\n");
    KorExit(1);
  }
  // An index of -1 asks for the default gas, the lowest one created. The caller's variable is
  // overwritten with the real index, so later calls with it skip this search.
  if (*index == -1) {
    // A default whose slot was freed since is looked for again.
    if (root->defaultGas != 0 && root->tp_gases[root->defaultGas - 1].gasTypeFlag == TPGAS_UNUSED)
      root->defaultGas = 0;
    if (root->defaultGas == 0) {
      for (int k = 0; k < root->gasCount && root->defaultGas == 0; ++k)
        if (root->tp_gases[k].gasTypeFlag != TPGAS_UNUSED) root->defaultGas = k + 1;
      if (root->defaultGas == 0) {
        KorFprintf(stderr, "\n%d pneumatic gas are defined, but none of them is active. \n",
                   root->gasCount);
        KorFprintf(stderr, " This should not happen! Please contact support.\n");
        KorExit(1);
      }
    }
    *index = root->defaultGas;
    return *index;
  }
  if (*index < 1 || *index > root->gasCount ||
      root->tp_gases[*index - 1].gasTypeFlag == TPGAS_UNUSED) {
    KorFprintf(stderr, "\nPneumatic gas type index %d is not set.", *index);
    KorFprintf(stderr, "\nYou should define this gas in a PNGD00x submodel of gas properties.\n");
    KorExit(1);
  }
  return *index;
}

// The first test is the quick path for a valid index and changes nothing. Everything else goes to
// yeb_check_gas_index_, which either resolves -1 or ends the program, so *index is usable when
// this returns.
TpGas* GasForEvaluation(int* index) {
  GasProps* root = GetGasProps();
  if (root && *index >= 1 && *index <= root->gasCount &&
      root->tp_gases[*index - 1].gasTypeFlag != TPGAS_UNUSED)
    return &root->tp_gases[*index - 1];
  yeb_check_gas_index_(index);
  return GetTpGas(*index);
}

// Unlike the evaluation path, this neither creates the root nor ends the program, and it answers 0
// for -1 even when a default gas exists.
int yeb_gas_is_defined_(const int* index) {
  GasProps* root = GetGasProps();
  if (!root || !root->tp_gases || *index < 1 || *index > root->gasCount) return 0;
  return root->tp_gases[*index - 1].gasTypeFlag != TPGAS_UNUSED ? 1 : 0;
}

int yeb_gas_eos_kind_(int* index) {
  const TpGas* gas = GasForEvaluation(index);
  if (gas->gasTypeFlag == TPGAS_USERDEF) return 2;
  // A two-phase gas still has EOSIND_UNUSED here and so reports 1, like the cubic equations.
  return gas->eosind != EOSIND_PERFECT ? 1 : 0;
}

int yeb_get_gas_param_(const int* selector, double* value, const int* index) {
  // The copy keeps the caller's index unchanged when -1 is resolved to the default gas. An unknown
  // selector returns 2 and leaves *value untouched.
  int checked = *index;
  const TpGas* gas = GasForEvaluation(&checked);
  switch (*selector) {
    case 1:
      *value = *gas->gasConstant;
      return 0;
    case 2:
      *value = *gas->molarMass;
      return 0;
    case 3:
      *value = gas->extraConstant;
      return 0;
    default:
      return 2;
  }
}

TpGas* yeb_create_user_gas_(int index) {
  const int kind = TPGAS_USERDEF;
  return yebcgp(index, nullptr, nullptr, &kind);
}

TpGas* yeb_set_user_eos_(int index) {
  TpGas* gas = GetTpGas(index);
  gas->eosind = EOSIND_USERDEF;
  return gas;
}

int yeb_read_gas_law_file_(const char* text, const int* index) {
  char variable[] = "T";
  char* names[] = {variable};
  const int handle = InterpretExpression(text, 1, names, 1, 1, 1, 1);
  // The handle is stored before it is tested, so a failed read replaces an earlier law with -1,
  // the code for none. The return value is 1 on success and 0 on failure.
  GetTpGas(*index)->lawHandle = handle;
  if (handle == -1) {
    KorFprintf(stderr, "\nWarning: Did not manage to read file %s.\n", text);
    return 0;
  }
  return 1;
}
