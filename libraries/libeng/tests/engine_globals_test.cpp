// The engine-wide record: defaults, the engine and valve definitions, per-cylinder
// declarations, the file-name registries, the running data, the release at the end of the
// run, and the refusal of cylinder numbers and slots outside the tables.
#include <array>

#include "engine_test_support.h"

namespace {

using EngGlobalsTest = EngTest;

// A definition of n cylinders whose reals are 1..17 and angles and positions k/10 and -k/100.
void StoreDefinition(int n, int strokes = 4, int wallModel = 3) {
  double reals[17];
  for (int i = 0; i < 17; ++i) reals[i] = i + 1;
  std::vector<double> angles(n), positions(n);
  for (int k = 0; k < n; ++k) {
    angles[k] = 0.1 * (k + 1);
    positions[k] = -0.01 * (k + 1);
  }
  const int ints[3] = {strokes, wallModel, 2};
  eng_set_engine_def2_(&n, reals, ints, angles.data(), positions.data());
}

TEST_F(EngGlobalsTest, DefaultsBeforeAnyDefinition) {
  Ok([] {
    EXPECT_EQ(eng_get_engine_speed_(), 550.0);
    int set = -1;
    EXPECT_EQ(eng_get_ambient_pressure_(&set), 101300.0);
    EXPECT_EQ(set, 0);
    EXPECT_EQ(eng_get_nbstrokes_(), 4);
    EXPECT_EQ(eng_get_nbcyl_(), 0);
    EXPECT_EQ(eng_get_engdef_generation_(), 1);
    EXPECT_EQ(eng_get_valve_model_(), 0);
    EXPECT_EQ(eng_check_engdef_count_(), 0);
    EXPECT_EQ(eng_check_valvedef_count_(), 0);
    double pressure = 2e5;
    eng_set_ambient_pressure_(&pressure);
    EXPECT_EQ(eng_get_ambient_pressure_(&set), 2e5);
    EXPECT_EQ(set, 1);
  });
}

TEST_F(EngGlobalsTest, SecondDefinitionIsCountedAndTheFirstLayoutIsNot) {
  Ok([] {
    StoreDefinition(4);
    EXPECT_EQ(eng_check_engdef_count_(), 0);
    EXPECT_EQ(eng_get_engdef_generation_(), 2);
    double reals[14] = {};
    const int ints[2] = {2, 0};
    const double angles[2] = {0, 1}, positions[2] = {0, 0};
    const int two = 2;
    eng_set_engine_def_(&two, reals, ints, angles, positions);
    EXPECT_EQ(eng_check_engdef_count_(), 0);
    EXPECT_EQ(eng_get_engdef_generation_(), 2);
    EXPECT_EQ(eng_get_nbstrokes_(), 2);
    StoreDefinition(4);
    EXPECT_EQ(eng_check_engdef_count_(), 2);
  });
}

TEST_F(EngGlobalsTest, DefinitionClearsTheDeclarationsOfItsCylindersOnly) {
  Ok([] {
    for (int k : {1, 2, 5}) eng_declare_cylhead_(k);
    EXPECT_EQ(eng_declare_chamber_(5), 1);
    EXPECT_EQ(eng_declare_chamber_(5), 2);
    StoreDefinition(4);
    EXPECT_EQ(eng_count_cylheads_(), 0);  // cylinders 1 to 4 cleared, 5 not summed
    EXPECT_EQ(eng_declare_cylhead_(5), 2);
    EXPECT_EQ(eng_declare_cylhead_(3), 1);
    EXPECT_EQ(eng_declare_crankshaft_(4), 1);
    EXPECT_EQ(eng_declare_other_(1), 1);
    EXPECT_EQ(eng_count_cylheads_(), 1);
    EXPECT_EQ(eng_count_crankshafts_(), 1);
    EXPECT_EQ(eng_count_other_(), 1);
    EXPECT_EQ(eng_count_chambers_(), 0);
  });
}

TEST_F(EngGlobalsTest, CrankAndChamberDataOfACylinder) {
  Ok([] {
    StoreDefinition(4, 4, 3);
    EXPECT_EQ(eng_get_first_cyl_angle_(), 0.1);
    double out[11];
    int unused = 0;
    eng_get_cyl_phase_(out, &unused, 1);
    EXPECT_EQ(out[0], 0.0);  // exactly
    eng_get_crank_data_offset_(out, &unused, 3);
    const std::array<double, 7> crank = {1, 3, 0.1 * 3, -0.03, 15, 16, 17};
    for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(out[i], crank[i]) << i;
    eng_get_crank_data_rel_(out, &unused, 3);
    EXPECT_DOUBLE_EQ(out[2], 0.3 - 0.1);
    int ints[2];
    eng_get_chamber_data_(out, ints, 2);
    const std::array<double, 11> chamber = {0.2 - 0.1, 1, 2, 4, 5, 6, 7, 11, 12, 13, 14};
    for (int i = 0; i < 11; ++i) EXPECT_DOUBLE_EQ(out[i], chamber[i]) << i;
    EXPECT_EQ(ints[0], 4);
    EXPECT_EQ(ints[1], 3);
  });
}

TEST_F(EngGlobalsTest, WallCoefficientsFollowTheHeatExchangeModel) {
  struct Case {
    int model;
    std::array<double, 4> coefficients;
  };
  for (const Case& c : {Case{0, {0, 0, 0, 0}}, Case{1, {8, 0, 0, 0}}, Case{2, {9, 10, 0, 0}},
                        Case{3, {11, 12, 13, 14}}, Case{7, {0, 0, 0, 0}}}) {
    Ok([&] {
      StoreDefinition(1, 4, c.model);
      double out[11];
      int ints[2];
      eng_get_chamber_data_(out, ints, 1);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(out[7 + i], c.coefficients[i]) << c.model;
      EXPECT_EQ(ints[1], c.model);
    });
  }
}

// Valve definition reals 1..20 are 100 + i, integers 1..18 are i, with the given model code.
void StoreValveDef(int model, int referenceArea) {
  double reals[20];
  int ints[18];
  for (int i = 0; i < 20; ++i) reals[i] = 101 + i;
  for (int i = 0; i < 18; ++i) ints[i] = i + 1;
  ints[4] = model;
  ints[8] = referenceArea;
  eng_set_valvedef3_(reals, ints);
}

TEST_F(EngGlobalsTest, ValveDataOfTheCylinderHeadFollowTheModelCode) {
  Ok([] {
    double reals[14] = {};
    int ints[13] = {};
    eng_get_valve_flow3_(reals, ints, 1);  // no valve definition: model 0
    EXPECT_EQ(reals[0], 0);
    EXPECT_EQ(ints[0], 0);

    StoreDefinition(2);
    StoreValveDef(21, 1);
    EXPECT_EQ(eng_check_valvedef_count_(), 0);
    EXPECT_EQ(eng_get_valve_model_(), 21);
    eng_get_valve_flow3_(reals, ints, 1);
    // Reals 5, 6 and 9 to 14, then 15 to 20; integers 8, 9, 6, 7 and the air path library.
    const std::array<double, 14> r1 = {105, 106, 109, 110, 111, 112, 113,
                                       114, 115, 116, 117, 118, 119, 120};
    for (int i = 0; i < 14; ++i) EXPECT_EQ(reals[i], r1[i]) << i;
    const std::array<int, 4> i1 = {8, 1, 6, 7};  // valveInts 4 is the reference area option 1
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ints[i], i1[i]) << i;
    EXPECT_EQ(ints[12], 18);

    StoreValveDef(22, 2);
    EXPECT_EQ(eng_check_valvedef_count_(), 2);
    eng_get_valve_flow3_(reals, ints, 1);
    EXPECT_EQ(reals[0], 107);  // equivalent diameters
    EXPECT_EQ(reals[1], 108);
    EXPECT_EQ(reals[8], 115);
    EXPECT_EQ(reals[9], 116);
    const std::array<int, 12> i2 = {8, 2, 6, 7, 10, 11, 12, 13, 14, 15, 16, 17};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(ints[i], i2[i]) << i;

    StoreValveDef(23, 1);
    eng_get_valve_flow3_(reals, ints, 1);
    const std::array<int, 11> i3 = {8, 10, 11, 12, 13, 14, 15, 16, 17, 6, 7};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(ints[i], i3[i]) << i;

    double timing[5];
    int lead[4];
    eng_get_valve_timing_(timing, lead, 2);
    const std::array<double, 5> t = {101, 102, 103, 104, 0.2 - 0.1};
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(timing[i], t[i]) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(lead[i], i + 1);
  });
}

TEST_F(EngGlobalsTest, ShortValveLayoutsAndTheirExtension) {
  Ok([] {
    double reals[22];
    int ints[26];
    for (int i = 0; i < 22; ++i) reals[i] = 201 + i;
    for (int i = 0; i < 26; ++i) ints[i] = 31 + i;
    ints[4] = 4;
    eng_set_valvedef_ext_(reals, ints);
    double t[9];
    int lead[6];
    eng_get_valve_timing_ext_(t, lead, 1);
    const std::array<double, 9> tr = {201, 202, 203, 204, 0, 219, 220, 221, 222};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(t[i], tr[i]) << i;
    EXPECT_EQ(lead[4], 47);
    EXPECT_EQ(lead[5], 48);
    double unused = 0;
    int handles[17];
    eng_get_valve_handles_(&unused, handles, 1);
    // valveInts 3 (integer 8), valveInts 5..12 (integers 9..16), the extension (19..26).
    const std::array<int, 17> h = {38, 39, 40, 41, 42, 43, 44, 45, 46,
                                   49, 50, 51, 52, 53, 54, 55, 56};
    for (int i = 0; i < 17; ++i) EXPECT_EQ(handles[i], h[i]) << i;

    ints[4] = 2;
    eng_set_valvedef_(reals, ints);
    double flow[8];
    int fi[11];
    eng_get_valve_flow_(flow, fi, 1);
    const std::array<double, 8> f = {205, 206, 207, 208, 209, 210, 211, 212};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(flow[i], f[i]) << i;
    const std::array<int, 11> fint = {36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(fi[i], fint[i]) << i;
    EXPECT_EQ(eng_check_valvedef_count_(), 2);
  });
}

TEST_F(EngGlobalsTest, IndexClaimsAndAuxiliaryValues) {
  Ok([] {
    int seven = 7, zero = 0, hundred = 100;
    eng_claim_index_(&seven);
    EXPECT_EQ(eng_check_index_claim_(&seven), 0);
    EXPECT_EQ(eng_claim_index_(&seven), 2);
    EXPECT_EQ(eng_check_index_claim_(&seven), -1);
    EXPECT_EQ(eng_claim_index_(&hundred), -1);
    eng_claim_index_(&zero);
    eng_clear_index_claims_();
    EXPECT_EQ(eng_check_index_claim_(&zero), 0);  // slot 0 keeps its count
    EXPECT_EQ(eng_check_index_claim_(&seven), -1);
    EXPECT_EQ(eng_claim_index_(&seven), 1);

    double value = 4.5, target = 0;
    eng_set_indexed_real_(&seven, &value);
    EXPECT_EQ(eng_get_indexed_real_(&seven), 4.5);
    eng_set_aux_real_target_(&target);
    eng_write_aux_real_target_(&value);
    EXPECT_EQ(target, 4.5);
    EXPECT_EQ(eng_next_aux_counter1_(), 1);
    EXPECT_EQ(eng_next_aux_counter1_(), 2);
    EXPECT_EQ(eng_get_aux_counter1_(), 2);
    EXPECT_EQ(eng_next_aux_counter2_(), 1);
    EXPECT_EQ(eng_get_aux_counter2_(), 1);
    eng_set_aux_int_(9);
    EXPECT_EQ(eng_get_aux_int_(), 9);
    eng_set_aux_real_(&value);
    eng_reset_globals_();
    EXPECT_EQ(eng_get_aux_counter1_(), 0);
    EXPECT_EQ(eng_get_aux_real_(), 0);
    EXPECT_EQ(eng_get_aux_int_(), 9);
    EXPECT_EQ(eng_check_index_claim_(&zero), -1);
    double formation[3];
    eng_get_formation_enthalpies_(formation);
    EXPECT_EQ(formation[0], 249.18);
    EXPECT_EQ(formation[1], 217.998);
    EXPECT_EQ(formation[2], 38.99);
  });
}

TEST_F(EngGlobalsTest, SharedPreprocessedFileNamesStopTheRun) {
  Text a1("pr1"), a2("eff1"), s1("ssr1"), b1("pr2"), b2("eff2"), surge("surge"), choke("choke");
  Text sae1("sae1"), sae2("sae2"), e1("e1"), e2("e2"), empty("");
  char* first[7] = {a1.get(),    a2.get(),   empty.get(), surge.get(),
                    choke.get(), sae1.get(), e1.get()};
  // No clash: absent sound speed ratio names, and the surge name used as a choke name.
  char* second[7] = {b1.get(),    b2.get(),   empty.get(), choke.get(),
                     surge.get(), sae2.get(), e2.get()};
  Text name1("TCCOMP1"), name2("TCCOMP2");
  const int one = 1, two = 2;
  Ok([&] {
    eng_check_compfile(&one, name1.get(), first);
    eng_check_compfile(&two, name2.get(), second);
  });
  EXPECT_EQ(Err(), "");
  char* third[7] = {b1.get(), s1.get(), empty.get(), b2.get(), e2.get(), sae1.get(), a1.get()};
  Stops([&] { eng_check_compfile(&two, name2.get(), third); });
  EXPECT_EQ(Err(),
            "Two submodels have identical filename for the pressure ratio from SAE file.\n"
            "Change the filename in TCCOMP2 instance 2 or in TCCOMP1 instance 1.\n"
            "\nFatal error in eng_check_compfile.\n\nTerminating the program.\n");
  EXPECT_EQ(EngGetGlobals()->compressors.count, 2);  // left as it was

  capture.Clear();
  char* turbine1[3] = {a1.get(), a2.get(), s1.get()};
  char* turbine2[3] = {b1.get(), b2.get(), s1.get()};
  Stops([&] {
    eng_check_turbfile(&one, name1.get(), turbine1);
    eng_check_turbfile(&two, name2.get(), turbine2);
  });
  EXPECT_EQ(Err(),
            "Two submodels have identical filename for the preprocessed pressure ratio limit.\n"
            "Change the filename in TCCOMP2 instance 2 or in TCCOMP1 instance 1.\n"
            "\nFatal error in eng_check_turbfile.\n\nTerminating the program.\n");
}

TEST_F(EngGlobalsTest, CfdAirPathNoticeOnce) {
  Text owner("ENGVDEF03");
  const int instance = 1;
  Ok([&] {
    eng_set_valvedef_owner_(owner.get(), &instance);
    eng_warn_cfd1d_airpath_();
    eng_warn_cfd1d_airpath_();
  });
  EXPECT_EQ(Err(),
            "\nAir path library is set to ENG in ENGVDEF03 but you are using CFD1D.\n"
            "\nOnly one valve is considered to compute the effective area in CFD1D valves.\n"
            "\nWarning in ENGVDEF03 instance 1.\n");
}

TEST_F(EngGlobalsTest, ReleasedAtTheEndOfTheRunAndIndependentPerSystem) {
  Ok([] {
    StoreDefinition(4);
    double speed = 1234;
    eng_set_engine_speed_(&speed);
  });
  GlobalSystem* first = system;
  GlobalSystem* other = MakeCurrent(3, 10, 3, 1);
  Ok([] {
    EXPECT_EQ(eng_get_nbcyl_(), 0);
    EXPECT_EQ(eng_get_engine_speed_(), 550.0);
    StoreDefinition(2);
  });
  SetGlobalSystem(first);
  Ok([] { EXPECT_EQ(eng_get_nbcyl_(), 4); });
  EndRun();
  Ok([] {
    EXPECT_EQ(eng_get_nbcyl_(), 0);  // a fresh record with the defaults
    EXPECT_EQ(eng_get_engine_speed_(), 550.0);
    EXPECT_EQ(eng_check_engdef_count_(), 0);
  });
  SetGlobalSystem(other);
  Ok([] { EXPECT_EQ(eng_get_nbcyl_(), 2); });
  SetGlobalSystem(first);
}

TEST_F(EngGlobalsTest, CylinderNumbersAndSlotsOutsideTheTablesStopTheRun) {
  Stops([] { eng_declare_cylhead_(21); });
  EXPECT_EQ(Err(),
            "\neng_declare_cylhead_: cylinder number 21 is outside [1..20].\n"
            "Terminating the program.\n");
  capture.Clear();
  Stops([] {
    double out[11];
    int ints[2];
    eng_get_chamber_data_(out, ints, 0);
  });
  EXPECT_EQ(Err(),
            "\neng_get_chamber_data_: cylinder number 0 is outside [1..20].\n"
            "Terminating the program.\n");
  capture.Clear();
  Stops([] {
    const int slot = -1;
    eng_get_indexed_real_(&slot);
  });
  EXPECT_EQ(Err(),
            "\neng_get_indexed_real_: slot -1 is outside [0..99].\n"
            "Terminating the program.\n");
  capture.Clear();
  Stops([] {
    const int slot = 100;
    const double v = 1;
    eng_set_indexed_real_(&slot, &v);
  });
  capture.Clear();
  Stops([] { StoreDefinition(21); });
  EXPECT_EQ(Err(),
            "\neng_set_engine_def2_: number of cylinders 21 is outside [0..20].\n"
            "Terminating the program.\n");
  Ok([] { EXPECT_EQ(eng_check_engdef_count_(), 0); });
  capture.Clear();
  Stops([] {
    const double v = 1;
    eng_write_aux_real_target_(&v);
  });
  EXPECT_EQ(Err(),
            "\neng_write_aux_real_target_: no target variable has been set.\n"
            "Terminating the program.\n");
}

}  // namespace
