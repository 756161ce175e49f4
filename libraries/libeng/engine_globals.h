// The engine-wide record of a model instance and its accessors, the process-wide flow
// accuracy, and the text parsers of the engine definition.
//
// EngGlobals is where the engine submodels meet without calling each other: the engine
// definition stores the cylinders, cycle, crank geometry and initial phasing; the valve
// definition stores the valve data; cylinder heads and chambers read their cylinder's data
// and declare themselves; the global angle publishes the engine speed. It lives in the
// property slot "ENG_Globals" of the current system, is created with its defaults on first
// access and released at the end of the run.
//
// Conventions: cylinder numbers k are 1 to 20 and passed by value; slots of the indexed
// reals and claims are 0 to 99 and passed by address; reals and integers in the callers'
// arrays are numbered from 1 in the comments. An accessor given a cylinder number or a slot
// outside its table stops the run with a message. Texts are borrowed: the record keeps the
// callers' pointers (parameter texts that live as long as the model instance).
#pragma once

#include <cstdint>
#include <vector>

constexpr int ENG_MAX_CYLINDERS = 20;
constexpr int ENG_INDEXED_SLOTS = 100;
constexpr int ENG_COMPRESSOR_FILE_KINDS = 7;
constexpr int ENG_TURBINE_FILE_KINDS = 3;

// Preprocessed data files of the registered compressors or turbines, one list per file kind
// and one entry per registered submodel.
template <int Kinds>
struct EngFileRegistry {
  std::vector<const char*> files[Kinds];
  std::vector<int32_t> instances;
  std::vector<const char*> names;
  int32_t count = 0;
};

struct EngGlobals {
  double engineSpeed;          // |engine speed| [rev/min] published by ENGGLBAS21
  int32_t ambientPressureSet;  // 1 once set through its entry
  double ambientPressure;      // [Pa]
  int32_t airPathLibrary;      // 1 this library ("ENG"), 2 the CFD1D library
  int32_t cylinderCount;       // 0 while no engine definition is stored
  int32_t strokeCount;         // 2 to 4
  int32_t wallHeatModel;       // wall heat exchange model of the definition minus 1 (0 to 3)
  int32_t cylHeadDeclared[ENG_MAX_CYLINDERS];
  int32_t chamberDeclared[ENG_MAX_CYLINDERS];
  int32_t crankshaftDeclared[ENG_MAX_CYLINDERS];
  int32_t otherDeclared[ENG_MAX_CYLINDERS];
  const char* valveDefOwner;
  int32_t valveDefOwnerInstance;
  int32_t valveDefCount;
  int32_t cfd1dNoticePrinted;
  double valveAngles[4];     // valve definition reals 1 to 4 (lift-law angles, degree)
  double valveExtReals[4];   // extension reals of valve model code 4
  int32_t valveLeadInts[4];  // valve definition integers 1 to 4
  int32_t valveExtLeadInts[2];
  double valveReals[16];  // valve definition reals 5 to 20
  int32_t valveModel;     // 0 none, 1 to 4, 11 to 13 or 21 to 23
  int32_t valveInts[12];  // valve definition integers 6 to 17
  int32_t valveExtInts[8];
  double cylinderAngle[ENG_MAX_CYLINDERS];   // initial crank angle [rad], 0 at TDC
  double pistonPosition[ENG_MAX_CYLINDERS];  // initial piston position [m], <= 0
  int32_t engineDefGeneration;               // 1 (14 reals) or 2 (17 reals)
  int32_t engineDefCount;                    // definitions stored by eng_set_engine_def2_
  // Slots 1 to 17 at indices 0 to 16: stroke, bore, rod length [m], compression ratio,
  // squish height [m], piston and head surfaces [m2], wall heat coefficients of model 2 (1),
  // 3 (2) and 4 (4), TDC angle delay [rad], total offset [m], crank radius [m].
  double engineDef[17];
  EngFileRegistry<ENG_COMPRESSOR_FILE_KINDS> compressors;
  EngFileRegistry<ENG_TURBINE_FILE_KINDS> turbines;
  int32_t auxInt;
  int32_t auxCounter1;
  int32_t auxCounter2;
  double* auxRealTarget;
  double auxReal;
  double indexedReal[ENG_INDEXED_SLOTS];
  int32_t indexClaims[ENG_INDEXED_SLOTS];
};

// --- Record -----------------------------------------------------------------------------------
EngGlobals* EngGetGlobals();
void EngSetGlobalsDefaults(EngGlobals* globals);
// End-of-run release: frees the record and empties the slot, so that the next access
// creates a fresh record with the defaults.
void EngFreeGlobals(int exitCode, void* globals);
void eng_reset_globals_();

// --- Engine definition ------------------------------------------------------------------------
// reals: slots 1 to 14; ints: strokes, wall heat model minus 1; n angles [rad] and positions [m].
void eng_set_engine_def_(const int* cylinders, const double* reals, const int* ints,
                         const double* angles, const double* positions);
// The same with 17 reals and a third integer, the generation; counts the definition.
void eng_set_engine_def2_(const int* cylinders, const double* reals, const int* ints,
                          const double* angles, const double* positions);
int eng_check_engdef_count_();  // 2 when more than one definition was stored, else 0
int eng_get_nbcyl_();
int eng_get_nbstrokes_();
int eng_get_engdef_generation_();
double eng_get_first_cyl_angle_();  // [rad]
// out = angle of k minus angle of cylinder 1 [rad].
void eng_get_cyl_phase_(double* out, int* unused, int k);
// out = stroke, rod length, angle of k, piston position of k.
void eng_get_crank_data_(double* out, int* unused, int k);
// ... then TDC delay, total offset, crank radius.
void eng_get_crank_data_offset_(double* out, int* unused, int k);
// As eng_get_crank_data_offset_ with the angle of k relative to cylinder 1.
void eng_get_crank_data_rel_(double* out, int* unused, int k);
// reals (11): relative angle of k, stroke, bore, compression ratio, squish height, piston and
// head surfaces, four wall heat coefficients of the model; ints (2): strokes, wall model.
void eng_get_chamber_data_(double* reals, int* ints, int k);

// --- Declarations per cylinder: each returns the new count of cylinder k --------------------
int eng_declare_cylhead_(int k);
int eng_declare_chamber_(int k);
int eng_declare_crankshaft_(int k);
int eng_declare_other_(int k);
// Sums over cylinders 1 to the cylinder count.
int eng_count_cylheads_();
int eng_count_chambers_();
int eng_count_crankshafts_();
int eng_count_other_();

// --- Valve definition -------------------------------------------------------------------------
void eng_set_valvedef3_(const double* reals, const int* ints);     // 20 reals, 18 integers
void eng_set_valvedef_(const double* reals, const int* ints);      // 18 reals, 16 integers
void eng_set_valvedef_ext_(const double* reals, const int* ints);  // 22 reals, 26 integers
void eng_set_valvedef_owner_(const char* name, const int* instance);
int eng_check_valvedef_count_();  // 2 when more than one valve definition was stored, else 0
int eng_get_valve_model_();
// reals (5): the four lift-law angles, relative angle of k; ints (4): valve integers 1 to 4.
void eng_get_valve_timing_(double* reals, int* ints, int k);
void eng_get_valve_timing_ext_(double* reals, int* ints, int k);
void eng_get_valve_flow_(double* reals, int* ints, int unused);
void eng_get_valve_handles_(double* unused, int* ints, int unusedCylinder);
// The valve data of the cylinder head ENGCYLH031 (valve model codes 21 to 23).
void eng_get_valve_flow3_(double* reals, int* ints, int unused);
void eng_warn_cfd1d_airpath_();

// --- Preprocessed file names: a name shared by two submodels is a fatal stop ------------------
void eng_check_compfile(const int* instance, const char* name, char** files);  // 7 names
void eng_check_turbfile(const int* instance, const char* name, char** files);  // 3 names

// --- Running data -----------------------------------------------------------------------------
void eng_set_engine_speed_(const double* speed);
double eng_get_engine_speed_();
void eng_set_ambient_pressure_(const double* pressure);
double eng_get_ambient_pressure_(int* isSet);
void eng_clear_index_claims_();               // slots 1 to 99; slot 0 keeps its count
int eng_claim_index_(const int* slot);        // new claim count, -1 for a slot outside 0..99
int eng_check_index_claim_(const int* slot);  // 0 when claimed exactly once, else -1
void eng_set_indexed_real_(const int* slot, const double* value);
double eng_get_indexed_real_(const int* slot);
int eng_next_aux_counter1_();
int eng_next_aux_counter2_();
int eng_get_aux_counter1_();
int eng_get_aux_counter2_();
void eng_set_aux_real_target_(double* target);
void eng_write_aux_real_target_(const double* value);
void eng_set_aux_real_(const double* value);
double eng_get_aux_real_();
void eng_set_aux_int_(int value);
int eng_get_aux_int_();
// Standard molar enthalpies of formation of O, H and OH [kJ/mol].
void eng_get_formation_enthalpies_(double* out);

// --- Flow accuracy: one pressure ratio below 1 for the whole process, 0.99 until ENGAC01 ------
void eng_set_flow_accuracy_(const double* value);
double eng_get_flow_accuracy_();

// --- Parsers of the engine definition ---------------------------------------------------------
// Cylinder numbers of a firing order such as "1-3-4-2": numbers separated by runs of ' ', ';',
// '-' and '_'. Stores at most nbCylinders numbers, counts every number in *found; *status is
// 2 at any other character, else 0. A number too long for a cylinder is stored as 999.
void eng_parse_firing_order_(const char* text, int* numbers, const int* nbCylinders, int* found,
                             int* status);
// Integers of every non-empty piece between ' ', ';', '_' and '-' (leading digits, 0 when
// there are none); returns how many were stored. numbers must hold one per piece.
int eng_parse_int_list_(const char* text, int* numbers);
