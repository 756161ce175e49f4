/*
 * Keeps the engine-wide data that submodels share, in one record created on first use and held in
 * a property slot, with fatal checks on the cylinder and slot numbers that index it. One submodel
 * stores the engine definition and another the valve definition. The getters then cut out the
 * values needed for a cylinder or for the active valve model. Cylinder numbers are 1-based outside
 * and 0-based inside, and angles are mostly handed out relative to cylinder 1. Duplicates are
 * found by counting definitions, declarations and claims, and by comparing file names. The engine
 * definition must be stored before components are declared, because storing it sets the
 * declaration counts of its cylinders to zero.
 */
#include "engine_globals.h"

#include <cstring>

#include "korcore.h"

namespace {

int globalsIndex = -1;  // property number of "ENG_Globals", looked up once per process

// Stops the run when a cylinder number lies outside the cylinder table.
int CylinderSlot(int k, const char* entry) {
  if (k >= 1 && k <= ENG_MAX_CYLINDERS) return k - 1;
  KorFprintf(stderr, "\n%s: cylinder number %d is outside [1..%d].\n", entry, k, ENG_MAX_CYLINDERS);
  KorFprintf(stderr, "Terminating the program.\n");
  KorExit(1);
}

// Unlike cylinder numbers, slots are 0-based, so a valid slot is returned unchanged and 0 is
// accepted.
int IndexedSlot(const int* slot, const char* entry) {
  if (*slot >= 0 && *slot < ENG_INDEXED_SLOTS) return *slot;
  KorFprintf(stderr, "\n%s: slot %d is outside [0..%d].\n", entry, *slot, ENG_INDEXED_SLOTS - 1);
  KorFprintf(stderr, "Terminating the program.\n");
  KorExit(1);
}

// Zero cylinders is accepted. The upper bound keeps the per-cylinder loop of StoreEngineDef inside
// its arrays.
int CylinderCount(const int* cylinders, const char* entry) {
  if (*cylinders >= 0 && *cylinders <= ENG_MAX_CYLINDERS) return *cylinders;
  KorFprintf(stderr, "\n%s: number of cylinders %d is outside [0..%d].\n", entry, *cylinders,
             ENG_MAX_CYLINDERS);
  KorFprintf(stderr, "Terminating the program.\n");
  KorExit(1);
}

// The plain difference, not wrapped into one cycle: with 360 for cylinder 1 and 180 for cylinder
// 2, slot 1 gives -180. Slot 0 gives 0.
double RelativeAngle(const EngGlobals* g, int slot) {
  return g->cylinderAngle[slot] - g->cylinderAngle[0];
}

// realCount is 14 or 17 depending on the caller. After a 14-value store, engineDef[14..16] keep
// what they held before. Angles and positions need n entries each, and only the first n cylinders
// are touched.
void StoreEngineDef(EngGlobals* g, int n, const double* reals, int realCount, const int* ints,
                    const double* angles, const double* positions) {
  g->cylinderCount = n;
  std::memcpy(g->engineDef, reals, sizeof(double) * realCount);
  g->strokeCount = ints[0];
  g->wallHeatModel = ints[1];
  for (int i = 0; i < n; ++i) {
    g->cylHeadDeclared[i] = g->chamberDeclared[i] = 0;
    g->crankshaftDeclared[i] = g->otherDeclared[i] = 0;
    g->cylinderAngle[i] = angles[i];
    g->pistonPosition[i] = positions[i];
  }
}

// Returns the count after this declaration, so 1 means the first component of its kind on cylinder
// k and 2 or more a duplicate.
int Declare(int32_t* counts, int k, const char* entry) { return ++counts[CylinderSlot(k, entry)]; }

// Adds up only the cylinders of the current engine definition. A declaration for cylinder 5 of a
// 4-cylinder engine is stored but not counted, and without a definition the sum is 0.
int SumDeclared(const int32_t* counts) {
  const EngGlobals* g = EngGetGlobals();
  int sum = 0;
  for (int i = 0; i < g->cylinderCount; ++i) sum += counts[i];
  return sum;
}

// count is in elements, not bytes, and the two ranges must not overlap because memcpy does the
// work.
template <class T>
void Copy(T* to, const T* from, int count) {
  std::memcpy(to, from, sizeof(T) * count);
}

// The reals and integers that the three valve definition stores share (numbered from 1).
void StoreValveDefHead(EngGlobals* g, const double* reals, const int* ints) {
  ++g->valveDefCount;
  Copy(g->valveAngles, reals, 4);
  // reals[0..3] are the angles and reals[4..5] go to valveReals[0..1]. ints[0..3] are the leading
  // integers, ints[4] the valve model and ints[5..7] go to valveInts[0..2]. From reals[6] and
  // ints[8] on, the layouts differ and the callers continue.
  Copy(g->valveReals, reals + 4, 2);
  Copy(g->valveLeadInts, ints, 4);
  g->valveModel = ints[4];
  Copy(g->valveInts, ints + 5, 3);
}

// Short layout of eng_set_valvedef_ and eng_set_valvedef_ext_.
void StoreShortValveDef(EngGlobals* g, const double* reals, const int* ints) {
  StoreValveDefHead(g, reals, ints);
  // Needs 18 reals and 16 integers. This layout carries nothing for valveReals[2..3] and
  // valveInts[3], so those entries are skipped and the later ones land at the same positions as in
  // eng_set_valvedef3_.
  Copy(g->valveReals + 4, reals + 6, 12);
  Copy(g->valveInts + 4, ints + 8, 8);
}

// One file kind of a clash table: the kind's message and whether the name may be absent.
struct FileKind {
  const char* message;
  bool optional;
};

// The position in this table is also the index into the caller's files array and into
// registry.files, so the order is part of the interface.
constexpr FileKind kCompressorKinds[ENG_COMPRESSOR_FILE_KINDS] = {
    {"Two submodels have identical filename for the preprocessed pressure ratio.\n", false},
    {"Two submodels have identical filename for the preprocessed efficiency.\n", false},
    {"Two submodels have identical filename for the preprocessed sound speed ratio.\n", true},
    {"Two submodels have identical filename for the preprocessed surge line.\n", false},
    {"Two submodels have identical filename for the preprocessed choke line.\n", false},
    {"Two submodels have identical filename for the pressure ratio from SAE file.\n", false},
    {"Two submodels have identical filename for the efficiency.\n", false},
};

constexpr FileKind kTurbineKinds[ENG_TURBINE_FILE_KINDS] = {
    {"Two submodels have identical filename for the preprocessed corrected mass flow rate.\n",
     false},
    {"Two submodels have identical filename for the preprocessed efficiency.\n", false},
    {"Two submodels have identical filename for the preprocessed pressure ratio limit.\n", false},
};

bool Present(const char* name) { return name && name[0]; }

// A null name never clashes. Two empty names clash for a required kind, since strcmp finds them
// equal, but not for an optional one.
bool SameFile(const char* a, const char* b, bool optional) {
  if (!a || !b || (optional && (!Present(a) || !Present(b)))) return false;
  return std::strcmp(a, b) == 0;
}

// Compares the new submodel's names with those of every submodel registered before, kind by kind,
// so the same name under two different kinds is no clash. Only after all comparisons pass is the
// entry appended. The vectors run in parallel: position s in each belongs to the same submodel,
// and count must grow with them.
template <int Kinds>
void RegisterFiles(EngFileRegistry<Kinds>& registry, const FileKind (&kinds)[Kinds],
                   const char* entry, const int* instance, const char* name, char** files) {
  for (int s = 0; s < registry.count; ++s)
    for (int kind = 0; kind < Kinds; ++kind) {
      if (!SameFile(files[kind], registry.files[kind][s], kinds[kind].optional)) continue;
      KorFprintf(stderr, "%s", kinds[kind].message);
      KorFprintf(stderr, "Change the filename in %s instance %d or in %s instance %d.\n", name,
                 *instance, registry.names[s], registry.instances[s]);
      KorFprintf(stderr, "\nFatal error in %s.\n", entry);
      KorFprintf(stderr, "\nTerminating the program.\n");
      KorExit(1);
    }
  for (int kind = 0; kind < Kinds; ++kind) registry.files[kind].push_back(files[kind]);
  registry.instances.push_back(*instance);
  registry.names.push_back(name);
  ++registry.count;
}

}  // namespace

// --- Record -----------------------------------------------------------------------------------

EngGlobals* EngGetGlobals() {
  if (globalsIndex < 0) globalsIndex = KorGetPropertyIndex("ENG_Globals");
  void** slot = KorGetPropertySlot(globalsIndex);
  if (!*slot) {
    // Value initialisation comes first, so the defaults only need to set the fields that do not
    // start at zero.
    auto* globals = new EngGlobals{};
    EngSetGlobalsDefaults(globals);
    *slot = globals;
    // Installed only when a record is created, so each record gets one release call.
    KorInstallFreeAtEnd(EngFreeGlobals, globals);
  }
  return static_cast<EngGlobals*>(*slot);
}

void EngSetGlobalsDefaults(EngGlobals* g) {
  g->engineSpeed = 550.0;
  g->ambientPressure = 101300.0;
  g->strokeCount = 4;
  // eng_set_engine_def_ does not write the generation, so 1 stays in force until
  // eng_set_engine_def2_ stores another.
  g->engineDefGeneration = 1;
}

// The slot is cleared only if it still points to this record. EngGetGlobals then sees a null slot
// and builds a new record instead of returning a deleted one.
void EngFreeGlobals(int, void* globals) {
  void** slot = KorGetPropertySlot(globalsIndex);
  if (*slot == globals) *slot = nullptr;
  delete static_cast<EngGlobals*>(globals);
}

// Clears counts, claims and model choices but keeps the other stored data. The ambient pressure,
// for example, keeps its value while its set flag goes back to 0. strokeCount returns to its
// default of 4, not to 0.
void eng_reset_globals_() {
  EngGlobals* g = EngGetGlobals();
  g->auxCounter1 = g->auxCounter2 = 0;
  g->auxReal = 0;
  g->ambientPressureSet = 0;
  g->cylinderCount = 0;
  g->valveModel = 0;
  g->wallHeatModel = 0;
  g->strokeCount = 4;
  std::memset(g->indexClaims, 0, sizeof g->indexClaims);
  std::memset(g->cylHeadDeclared, 0, sizeof g->cylHeadDeclared);
  std::memset(g->chamberDeclared, 0, sizeof g->chamberDeclared);
  std::memset(g->crankshaftDeclared, 0, sizeof g->crankshaftDeclared);
  std::memset(g->otherDeclared, 0, sizeof g->otherDeclared);
}

// --- Engine definition ------------------------------------------------------------------------

void eng_set_engine_def_(const int* cylinders, const double* reals, const int* ints,
                         const double* angles, const double* positions) {
  const int n = CylinderCount(cylinders, "eng_set_engine_def_");
  StoreEngineDef(EngGetGlobals(), n, reals, 14, ints, angles, positions);
}

void eng_set_engine_def2_(const int* cylinders, const double* reals, const int* ints,
                          const double* angles, const double* positions) {
  const int n = CylinderCount(cylinders, "eng_set_engine_def2_");
  EngGlobals* g = EngGetGlobals();
  // Only this entry counts definitions, so eng_check_engdef_count_ reports error 2 from the second
  // call of eng_set_engine_def2_ on, and calls of eng_set_engine_def_ do not add to it.
  ++g->engineDefCount;
  g->engineDefGeneration = ints[2];
  StoreEngineDef(g, n, reals, 17, ints, angles, positions);
}

int eng_check_engdef_count_() { return EngGetGlobals()->engineDefCount > 1 ? 2 : 0; }
int eng_get_nbcyl_() { return EngGetGlobals()->cylinderCount; }
int eng_get_nbstrokes_() { return EngGetGlobals()->strokeCount; }
int eng_get_engdef_generation_() { return EngGetGlobals()->engineDefGeneration; }
double eng_get_first_cyl_angle_() { return EngGetGlobals()->cylinderAngle[0]; }

void eng_get_cyl_phase_(double* out, int*, int k) {
  const EngGlobals* g = EngGetGlobals();
  *out = RelativeAngle(g, CylinderSlot(k, "eng_get_cyl_phase_"));
}

// Fills four values. The angle here is the stored one, not relative to cylinder 1.
void eng_get_crank_data_(double* out, int*, int k) {
  const EngGlobals* g = EngGetGlobals();
  const int c = CylinderSlot(k, "eng_get_crank_data_");
  out[0] = g->engineDef[0];
  out[1] = g->engineDef[2];
  out[2] = g->cylinderAngle[c];
  out[3] = g->pistonPosition[c];
}

// Extends the crank data to seven values. The last three come from engineDef[14..16], which only
// eng_set_engine_def2_ supplies.
void eng_get_crank_data_offset_(double* out, int* unused, int k) {
  eng_get_crank_data_(out, unused, k);
  const EngGlobals* g = EngGetGlobals();
  out[4] = g->engineDef[14];
  out[5] = g->engineDef[15];
  out[6] = g->engineDef[16];
}

void eng_get_crank_data_rel_(double* out, int* unused, int k) {
  eng_get_crank_data_offset_(out, unused, k);
  // Replaces the absolute angle written by the call above. That call has already stopped the run
  // for a bad k, so k - 1 needs no second check.
  out[2] = RelativeAngle(EngGetGlobals(), k - 1);
}

void eng_get_chamber_data_(double* reals, int* ints, int k) {
  const EngGlobals* g = EngGetGlobals();
  const double* d = g->engineDef;
  reals[0] = RelativeAngle(g, CylinderSlot(k, "eng_get_chamber_data_"));
  reals[1] = d[0];            // stroke
  reals[2] = d[1];            // bore
  Copy(reals + 3, d + 3, 4);  // compression ratio, squish height, piston and head surfaces
  double* coefficients = reals + 7;
  // Fills reals[7..10] with zeros first because the models use one, two or four of them. With
  // model 2 the caller gets d[8], d[9], 0, 0, and with an unknown model four zeros.
  for (int i = 0; i < 4; ++i) coefficients[i] = 0;
  switch (g->wallHeatModel) {
    case 1:
      coefficients[0] = d[7];
      break;
    case 2:
      Copy(coefficients, d + 8, 2);
      break;
    case 3:
      Copy(coefficients, d + 10, 4);
      break;
    default:
      break;
  }
  ints[0] = g->strokeCount;
  ints[1] = g->wallHeatModel;
}

// --- Declarations -----------------------------------------------------------------------------

int eng_declare_cylhead_(int k) {
  return Declare(EngGetGlobals()->cylHeadDeclared, k, "eng_declare_cylhead_");
}
int eng_declare_chamber_(int k) {
  return Declare(EngGetGlobals()->chamberDeclared, k, "eng_declare_chamber_");
}
int eng_declare_crankshaft_(int k) {
  return Declare(EngGetGlobals()->crankshaftDeclared, k, "eng_declare_crankshaft_");
}
int eng_declare_other_(int k) {
  return Declare(EngGetGlobals()->otherDeclared, k, "eng_declare_other_");
}
int eng_count_cylheads_() { return SumDeclared(EngGetGlobals()->cylHeadDeclared); }
int eng_count_chambers_() { return SumDeclared(EngGetGlobals()->chamberDeclared); }
int eng_count_crankshafts_() { return SumDeclared(EngGetGlobals()->crankshaftDeclared); }
int eng_count_other_() { return SumDeclared(EngGetGlobals()->otherDeclared); }

// --- Valve definition -------------------------------------------------------------------------

void eng_set_valvedef3_(const double* reals, const int* ints) {
  EngGlobals* g = EngGetGlobals();
  StoreValveDefHead(g, reals, ints);
  // The full layout: reals[6..19] fill valveReals[2..15], ints[8] fills valveInts[3] and
  // ints[9..16] fill valveInts[4..11].
  Copy(g->valveReals + 2, reals + 6, 14);
  g->valveInts[3] = ints[8];
  Copy(g->valveInts + 4, ints + 9, 8);
  // The 18th integer is read only for model codes above 20, so callers with lower codes may pass
  // 17.
  if (ints[4] > 20) g->airPathLibrary = ints[17];
}

void eng_set_valvedef_(const double* reals, const int* ints) {
  StoreShortValveDef(EngGetGlobals(), reals, ints);
}

void eng_set_valvedef_ext_(const double* reals, const int* ints) {
  EngGlobals* g = EngGetGlobals();
  StoreShortValveDef(g, reals, ints);
  // Only model 4 needs the longer arrays of 22 reals and 26 integers. For other models nothing
  // past the short layout is read, and extension values stored earlier stay.
  if (ints[4] != 4) return;
  Copy(g->valveExtReals, reals + 18, 4);
  Copy(g->valveExtLeadInts, ints + 16, 2);
  Copy(g->valveExtInts, ints + 18, 8);
}

void eng_set_valvedef_owner_(const char* name, const int* instance) {
  EngGlobals* g = EngGetGlobals();
  // Only the pointer is kept, so the name must stay valid until eng_warn_cfd1d_airpath_ has
  // printed it.
  g->valveDefOwner = name;
  g->valveDefOwnerInstance = *instance;
}

int eng_check_valvedef_count_() { return EngGetGlobals()->valveDefCount > 1 ? 2 : 0; }
int eng_get_valve_model_() { return EngGetGlobals()->valveModel; }

void eng_get_valve_timing_(double* reals, int* ints, int k) {
  const EngGlobals* g = EngGetGlobals();
  Copy(reals, g->valveAngles, 4);
  reals[4] = RelativeAngle(g, CylinderSlot(k, "eng_get_valve_timing_"));
  Copy(ints, g->valveLeadInts, 4);
}

void eng_get_valve_timing_ext_(double* reals, int* ints, int k) {
  eng_get_valve_timing_(reals, ints, k);
  const EngGlobals* g = EngGetGlobals();
  Copy(reals + 5, g->valveExtReals, 2);
  // For models other than 4, reals[7..8] and ints[4..5] are left as the caller had them.
  if (g->valveModel != 4) return;
  Copy(reals + 7, g->valveExtReals + 2, 2);
  Copy(ints + 4, g->valveExtLeadInts, 2);
}

// The output layout depends on the valve model, so the caller must read it by the same model: 8
// reals and 2 integers for model 1, 8 and 11 for model 2, integers only (9) for model 3. Any other
// model, including 4, gives a single zero in each array. The cylinder number is ignored because
// the data hold for all cylinders.
void eng_get_valve_flow_(double* reals, int* ints, int) {
  const EngGlobals* g = EngGetGlobals();
  const int32_t* vi = g->valveInts;
  switch (g->valveModel) {
    case 1:
      Copy(reals, g->valveReals, 2);
      Copy(reals + 2, g->valveReals + 10, 6);
      Copy(ints, vi, 2);
      break;
    case 2:
      Copy(reals, g->valveReals, 2);
      // Models 1 and 2 take their six further reals from different places: model 1 from
      // valveReals[10..15], model 2 from valveReals[4..9].
      Copy(reals + 2, g->valveReals + 4, 6);
      Copy(ints, vi, 3);
      Copy(ints + 3, vi + 4, 8);
      break;
    case 3:
      ints[0] = vi[2];
      Copy(ints + 1, vi + 4, 8);
      break;
    default:
      reals[0] = 0;
      ints[0] = 0;
      break;
  }
}

// Writes 9 integers, or 17 for model 4, so the caller's array must be sized for the model. The
// reals are not touched.
void eng_get_valve_handles_(double*, int* ints, int) {
  const EngGlobals* g = EngGetGlobals();
  ints[0] = g->valveInts[2];
  Copy(ints + 1, g->valveInts + 4, 8);
  if (g->valveModel == 4) Copy(ints + 9, g->valveExtInts, 8);
}

void eng_get_valve_flow3_(double* reals, int* ints, int) {
  const EngGlobals* g = EngGetGlobals();
  const double* vr = g->valveReals;
  const int32_t* vi = g->valveInts;
  int code = g->valveModel;
  // Codes 11 to 13 and 21 to 23 share the same three layouts: 12 and 22 both become 2. The higher
  // family also returns the air path library, at ints[12], which lies behind the longest integer
  // block (12 values in case 2). Codes 1 to 4 become negative and end in the default branch.
  if (code > 20) {
    ints[12] = g->airPathLibrary;
    code -= 20;
  } else {
    code -= 10;
  }
  // Valve diameters, or the equivalent diameters, by the reference area option.
  auto diameters = [&] {
    // Option 1 writes reals[0..7], any other option only reals[0..1]. The data that follow start
    // at reals[8] in both cases, so their position does not depend on the option.
    if (vi[3] == 1) {
      Copy(reals, vr, 2);
      Copy(reals + 2, vr + 4, 6);
    } else {
      Copy(reals, vr + 2, 2);
    }
  };
  // The stored order is changed for the caller: valveInts[2..3] come first, then valveInts[0..1].
  const int32_t heads[4] = {vi[2], vi[3], vi[0], vi[1]};
  switch (code) {
    case 1:
      diameters();
      Copy(reals + 8, vr + 10, 6);
      Copy(ints, heads, 4);
      break;
    case 2:
      diameters();
      Copy(reals + 8, vr + 10, 2);
      Copy(ints, heads, 4);
      Copy(ints + 4, vi + 4, 8);
      break;
    case 3:
      ints[0] = vi[2];
      Copy(ints + 1, vi + 4, 8);
      // Here valveInts[0..1] move behind the eight handles, and valveInts[3] is not returned.
      Copy(ints + 9, vi, 2);
      break;
    default:
      reals[0] = 0;
      ints[0] = 0;
      break;
  }
}

void eng_warn_cfd1d_airpath_() {
  EngGlobals* g = EngGetGlobals();
  // The notice appears once per globals record; eng_reset_globals_ does not bring it back.
  if (g->cfd1dNoticePrinted) return;
  g->cfd1dNoticePrinted = 1;
  const char* owner = g->valveDefOwner ? g->valveDefOwner : "";
  KorFprintf(stderr, "\nAir path library is set to ENG in %s but you are using CFD1D.\n", owner);
  KorFprintf(stderr,
             "\nOnly one valve is considered to compute the effective area in CFD1D valves.\n");
  KorFprintf(stderr, "\nWarning in %s instance %d.\n", owner, g->valveDefOwnerInstance);
}

// --- Preprocessed file names ------------------------------------------------------------------

void eng_check_compfile(const int* instance, const char* name, char** files) {
  RegisterFiles(EngGetGlobals()->compressors, kCompressorKinds, "eng_check_compfile", instance,
                name, files);
}

void eng_check_turbfile(const int* instance, const char* name, char** files) {
  RegisterFiles(EngGetGlobals()->turbines, kTurbineKinds, "eng_check_turbfile", instance, name,
                files);
}

// --- Running data -----------------------------------------------------------------------------

void eng_set_engine_speed_(const double* speed) { EngGetGlobals()->engineSpeed = *speed; }
double eng_get_engine_speed_() { return EngGetGlobals()->engineSpeed; }

void eng_set_ambient_pressure_(const double* pressure) {
  EngGlobals* g = EngGetGlobals();
  g->ambientPressure = *pressure;
  // Tells a pressure given by the model from the default of 101300, which a comparison of values
  // could not do.
  g->ambientPressureSet = 1;
}

// The return value is usable even when *isSet is 0: it is then the default or the pressure kept
// over a reset.
double eng_get_ambient_pressure_(int* isSet) {
  const EngGlobals* g = EngGetGlobals();
  *isSet = g->ambientPressureSet == 1 ? 1 : 0;
  return g->ambientPressure;
}

void eng_clear_index_claims_() {
  EngGlobals* g = EngGetGlobals();
  // Starts at 1, so the claims on slot 0 survive; only eng_reset_globals_ clears them.
  for (int i = 1; i < ENG_INDEXED_SLOTS; ++i) g->indexClaims[i] = 0;
}

// A slot out of range gives -1 here instead of stopping the run. Otherwise the result is the
// number of claims so far, so 2 means that the slot was already taken.
int eng_claim_index_(const int* slot) {
  if (*slot < 0 || *slot >= ENG_INDEXED_SLOTS) return -1;
  return ++EngGetGlobals()->indexClaims[*slot];
}

// Succeeds only for exactly one claim: an unclaimed slot (0) and a doubly claimed one (2) both
// give -1. A slot out of range stops the run.
int eng_check_index_claim_(const int* slot) {
  return EngGetGlobals()->indexClaims[IndexedSlot(slot, "eng_check_index_claim_")] == 1 ? 0 : -1;
}

// Storing does not look at the claims; eng_check_index_claim_ has to be called separately.
void eng_set_indexed_real_(const int* slot, const double* value) {
  EngGetGlobals()->indexedReal[IndexedSlot(slot, "eng_set_indexed_real_")] = *value;
}

double eng_get_indexed_real_(const int* slot) {
  return EngGetGlobals()->indexedReal[IndexedSlot(slot, "eng_get_indexed_real_")];
}

// Incremented before it is returned, so the first number after a reset is 1.
int eng_next_aux_counter1_() { return ++EngGetGlobals()->auxCounter1; }
int eng_next_aux_counter2_() { return ++EngGetGlobals()->auxCounter2; }
int eng_get_aux_counter1_() { return EngGetGlobals()->auxCounter1; }
int eng_get_aux_counter2_() { return EngGetGlobals()->auxCounter2; }
// Keeps the caller's address without owning it. The variable must still exist at every later
// eng_write_aux_real_target_, and passing null makes that call stop the run.
void eng_set_aux_real_target_(double* target) { EngGetGlobals()->auxRealTarget = target; }

void eng_write_aux_real_target_(const double* value) {
  double* target = EngGetGlobals()->auxRealTarget;
  if (!target) {
    KorFprintf(stderr, "\neng_write_aux_real_target_: no target variable has been set.\n");
    KorFprintf(stderr, "Terminating the program.\n");
    KorExit(1);
  }
  *target = *value;
}

void eng_set_aux_real_(const double* value) { EngGetGlobals()->auxReal = *value; }
double eng_get_aux_real_() { return EngGetGlobals()->auxReal; }
void eng_set_aux_int_(int value) { EngGetGlobals()->auxInt = value; }
int eng_get_aux_int_() { return EngGetGlobals()->auxInt; }

// Constants in kJ/mol that do not depend on the globals record; out needs room for three values.
void eng_get_formation_enthalpies_(double* out) {
  out[0] = 249.18;   // O
  out[1] = 217.998;  // H
  out[2] = 38.99;    // OH
}
