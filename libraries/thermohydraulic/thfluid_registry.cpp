// The fluid registry: the ThhProps root of a system, the creation of th_fluid records with
// their defaults, the resolution and check of fluid indices, the end-of-run clean-up and
// the field accessors.
#include <cstdlib>
#include <cstring>

#include "th_internal.h"

namespace {

// Stays -1 until ThhPropsSlot first asks for the index, which is the state ThRegistryIndexKnown
// tests.
int globalThhPropsIdx = -1;

// An index of 1 or more is kept for later calls; while the stored one is below 1, each call looks
// it up again.
void** ThhPropsSlot() {
  if (globalThhPropsIdx < 1) globalThhPropsIdx = KorGetPropertyIndex("THH_Fluid");
  return KorGetPropertySlot(globalThhPropsIdx);
}

// Creates the root when there is none, so callers use the result without a null test.
// GetGlobalThhProps alone may return null.
ThhProps* RequireRoot() {
  InitGlobalThhPropsIfNecessary();
  return GetGlobalThhProps();
}

// The memset has to come first, since it would wipe the defaults. Laws and splines start at -1
// because 0 is not a failure value for a spline handle: only negative ones are. Text pointers are
// cleared without being freed, so the record must not own texts.
void SetCreationDefaults(th_fluid* fluid) {
  std::memset(fluid, 0, sizeof(th_fluid));
  fluid->psat = kThDefaultPsat;
  fluid->visc_law = -1;
  fluid->lam_law = -1;
  fluid->gamma_spline = -1;
  fluid->inuse = 1;
  fluid->thh_mode = 1;
  fluid->isos_spline = -1;
  fluid->aer_model = 1;
  fluid->psat_law = 1;
  fluid->aer_dyn_mode = 1;
  fluid->dynaera_law = -1;
  fluid->dyndiss_law = -1;
}

void FreeOwnedTexts(th_fluid* fluid) {
  for (char** text : {&fluid->visc_str, &fluid->lam_str, &fluid->pvaph2T_str, &fluid->pvapl2T_str,
                      &fluid->dynaera_str, &fluid->dyndiss_str}) {
    std::free(*text);
    *text = nullptr;
  }
}

}  // namespace

// Code after a call relies on the condition, so a failure ends the run.
void ThRequire(bool holds, const char* condition) {
  if (holds) return;
  KorFprintf(stderr, "\nInvalid call of the thermal-hydraulic library: %s does not hold.\n",
             condition);
  KorExit(1);
}

// Tells only that the index was asked for, not that a root or a fluid exists.
int ThRegistryIndexKnown() { return globalThhPropsIdx != -1; }

ThhProps* GetGlobalThhProps() { return static_cast<ThhProps*>(*ThhPropsSlot()); }

// Returns null for a missing root, a missing table or an index out of range. It does not look at
// inuse, so the record of an index that was skipped is returned too.
th_fluid* ThFindFluid(int fi) {
  ThhProps* root = GetGlobalThhProps();
  if (!root || !root->th_fluids || fi < 1 || fi > root->number_of_th_fluids) return nullptr;
  return &root->th_fluids[fi - 1];
}

// The zeroed root means no table, no fluids and a lowest_fi of 0, read elsewhere as "not known".
// The clean-up is registered with the slot, not the root, so that it can clear the slot as well.
void InitGlobalThhPropsIfNecessary() {
  void** slot = ThhPropsSlot();
  if (*slot) return;
  auto* root =
      static_cast<ThhProps*>(KorCalloc(1, sizeof(ThhProps), "InitGlobalThhPropsIfNecessary"));
  *slot = root;
  KorInstallFreeAtEnd(FreeGlobalThhProps, slot);
}

// The table has a record for every index up to the highest one created. If fluid 3 comes first,
// records 1 and 2 exist with inuse 0; creating fluid 2 later fills its gap without growing the
// table and lowers lowest_fi from 3 to 2. Growth moves the table, so th_fluid pointers taken
// earlier must be fetched again.
void CreateThFluidProp(int fi) {
  ThRequire(fi >= 1, "fi >= 1");
  ThhProps* root = RequireRoot();
  if (root->number_of_th_fluids < fi) {
    // A new zeroed table: records that move keep their contents.
    auto* table = static_cast<th_fluid*>(
        KorCalloc(static_cast<size_t>(fi), sizeof(th_fluid), "CreateThFluidProp"));
    if (root->th_fluids) {
      std::memcpy(table, root->th_fluids,
                  static_cast<size_t>(root->number_of_th_fluids) * sizeof(th_fluid));
      // Only the old block is freed: the copied records now hold the text pointers.
      std::free(root->th_fluids);
    }
    root->th_fluids = table;
    root->number_of_th_fluids = fi;
  } else if (root->th_fluids[fi - 1].inuse == 1) {
    KorFprintf(stderr, "\nThe same index of fluid (%d) is defined in several TFFDx submodels", fi);
    KorFprintf(stderr, "\nThis should not happen.\n");
    KorExit(1);
  }
  SetCreationDefaults(&root->th_fluids[fi - 1]);
  if (root->lowest_fi == 0 || fi < root->lowest_fi) root->lowest_fi = fi;
  UpdateGlobalRbThhProps(root->th_fluids);
  // The table may have moved: nodes take their record addresses again.
  tfupdatenodefluids();
}

// Replaces -1 in the caller's variable by the lowest fluid in use; a caller that must keep the -1
// passes a copy. On return the index names a record in use.
void CheckThFluidIndex(int* fi) {
  ThhProps* root = RequireRoot();
  if (root->number_of_th_fluids == 0) {
    KorFprintf(stderr, "\nThermoFluid Data not set, TH FLUID submodel");
    KorFprintf(stderr, "\nTFFDx should be included in your circuit.\n");
    KorExit(1);
  }
  if (*fi == -1) {
    if (root->lowest_fi == 0) {
      for (int i = 0; i < root->number_of_th_fluids && root->lowest_fi == 0; ++i)
        if (root->th_fluids[i].inuse == 1) root->lowest_fi = i + 1;
      if (root->lowest_fi == 0) {
        KorFprintf(stderr, "\n%d ThermoFluid are defined", root->number_of_th_fluids);
        KorFprintf(stderr, " but none of them is active. \nTHIS SHOULD NOT");
        KorFprintf(stderr, " HAPPEN!, please contact support.\n");
        KorExit(1);
      }
    }
    *fi = root->lowest_fi;
    return;
  }
  // The range tests come first because the last test reads the record.
  if (*fi < 1 || *fi > root->number_of_th_fluids || root->th_fluids[*fi - 1].inuse != 1) {
    KorFprintf(stderr, "\nThermoFluid %d not set. You should define", *fi);
    KorFprintf(stderr, "\nthis fluid in a TH FLUID submodel TFFDx.\n");
    KorExit(1);
  }
}

// An index below 1 skips the record test and gives 1 as soon as a table exists; this covers -1,
// the request for the lowest fluid.
int IsThFluidDefined(int* fi) {
  ThhProps* root = RequireRoot();
  if (!root->th_fluids || *fi > root->number_of_th_fluids) return 0;
  if (*fi >= 1 && root->th_fluids[*fi - 1].inuse != 1) return 0;
  return 1;
}

// This is the highest index created, gaps included, not the number of records in use.
int GetNumberOfThFluids() {
  ThhProps* root = GetGlobalThhProps();
  return root ? root->number_of_th_fluids : 0;
}

// Does not resolve -1, so CheckThFluidIndex goes first where that value can occur. The pointer
// holds until CreateThFluidProp grows the table.
th_fluid* GetThFluid(int* fi) {
  ThhProps* root = GetGlobalThhProps();
  ThRequire(root && root->th_fluids, "GetGlobalThhProps()->th_fluids != NULL");
  ThRequire(*fi >= 1 && *fi <= root->number_of_th_fluids,
            "1 <= fi <= GetGlobalThhProps()->number_of_th_fluids");
  return &root->th_fluids[*fi - 1];
}

void FreeGlobalThhProps(int, void* slot) {
  auto** rootSlot = static_cast<void**>(slot);
  ThRequire(rootSlot && *rootSlot, "global_thh_props_ptr != NULL");
  auto* root = static_cast<ThhProps*>(*rootSlot);
  if (root->th_fluids) {
    // The exit hooks receive the whole table, so all of them run before the next loop frees the
    // first text.
    for (int i = 0; i < root->number_of_th_fluids; ++i) {
      th_fluid* fluid = &root->th_fluids[i];
      if (fluid->inuse == 1 && fluid->user_init && fluid->user_exit) {
        int fi = i + 1;
        fluid->user_exit(&fi, root->th_fluids);
      }
    }
    for (int i = 0; i < root->number_of_th_fluids; ++i) FreeOwnedTexts(&root->th_fluids[i]);
    std::free(root->th_fluids);
    root->th_fluids = nullptr;
  }
  std::free(root);
  *rootSlot = nullptr;
}

// The block is reused when the present text is at least as long as the new one: "abcdef" to "xy"
// keeps it, and a following "abcd" allocates again because only the length 2 can be measured. A
// source inside the destination is never longer, so it is not freed before the copy. If allocation
// fails, the old text is gone and the destination is null.
int SetOwnedString(char** destination, const char* source) {
  ThRequire(destination && source, "destination != NULL && source != NULL");
  const size_t length = std::strlen(source);
  if (!*destination || std::strlen(*destination) < length) {
    std::free(*destination);
    *destination = static_cast<char*>(std::malloc(length + 1));
    if (!*destination) return -1;
  }
  std::memmove(*destination, source, length + 1);  // the source may be the destination
  return 0;
}

th_fluid* SetThFluidTitle(th_fluid* fluid, const char* text) {
  // strncpy writes no terminator when the text fills the limit, hence the next line; longer titles
  // are cut.
  std::strncpy(fluid->title, text ? text : "", kThTitleLength);
  fluid->title[kThTitleLength] = '\0';
  return fluid;
}

const char* GetThFluidTitle(const th_fluid* fluid) { return fluid->title; }

// For a field x this defines GetThFluid_x and SetThFluid_x. The setter returns the record, so
// calls can be chained.
#define TH_DEFINE_SCALAR(type, field)                                     \
  type GetThFluid_##field(const th_fluid* fluid) { return fluid->field; } \
  th_fluid* SetThFluid_##field(th_fluid* fluid, type value) {             \
    fluid->field = value;                                                 \
    return fluid;                                                         \
  }
// The index is pasted into the name, so the lists must give it as a plain number: field a with 2
// becomes GetThFluid_a_2.
#define TH_DEFINE_ELEMENT(field, i)                                                  \
  double GetThFluid_##field##_##i(const th_fluid* fluid) { return fluid->field[i]; } \
  th_fluid* SetThFluid_##field##_##i(th_fluid* fluid, double value) {                \
    fluid->field[i] = value;                                                         \
    return fluid;                                                                    \
  }
TH_FLUID_SCALAR_FIELDS(TH_DEFINE_SCALAR)
TH_FLUID_ARRAY_FIELDS(TH_DEFINE_ELEMENT)
TH_FLUID_MODE_FIELDS(TH_DEFINE_SCALAR)
#undef TH_DEFINE_SCALAR
#undef TH_DEFINE_ELEMENT
