// Registration of gases from gas data arrays: the building of a record, the data checks,
// the preparation of the arrays from the files, the Wilke factors, and the index checks of
// the submodels.
#include <cstdlib>

#include "engine_test_support.h"
#include "gas_internal.h"
#include "gas_test_data.h"

namespace {

using GasRegistrationTest = EngTest;

// Gives the values of one gas file, chosen by mode and zero-based gas, in the form registration
// takes. A file starts with a file code, while registration wants a model code, so the first value
// goes through engfindgasmodel_; with "libeng", for example, 31 becomes 30.
std::vector<double> Data(int mode, int gas) {
  std::vector<double> v = PowertrainGasFile(mode, gas).values;
  v[0] = engfindgasmodel_(static_cast<int>(v[0]), "", "libeng");
  return v;
}

// Supplies the addresses the entry point wants from plain numbers, both one-based in these tests.
// The status comes back as it is: 0 for a registered gas, 2 for a refused one.
int Register(const std::vector<double>& data, const char* name, int m, int g) {
  return EngRegister3GasProp(data.data(), name, &m, &g);
}

// Tail that follows the specific message when a data value is refused. An unknown model code ends
// with a different text.
const std::string kCheck = "\nCheck the gas properties.\n";

TEST_F(GasRegistrationTest, ThreeGasesOfTheEngineMixture) {
  Ok([] {
    AtEndRegistry* ends = GetAtEndRegistry(GetGlobalSystem());
    // Counts how often the release function stands in the at-end list. It captures ends by
    // reference, so the later reassignment of ends is seen here too, and the null checks let it
    // run before a registry exists.
    auto releases = [&] {
      int n = 0;
      for (int i = 0; ends && ends->atEnd && i < ends->atEnd->size; ++i)
        if (ends->atEnd->entries[i].function == reinterpret_cast<void (*)()>(EngFreeGprops)) ++n;
      return n;
    };
    EXPECT_EQ(releases(), 0);
    const char* names[3] = {"Air", "Fuel", "Burned"};
    // Data counts gases from 0 and registration from 1, hence the g - 1. Three registrations must
    // leave one release entry, not three.
    for (int g = 1; g <= 3; ++g) EXPECT_EQ(Register(Data(1, g - 1), names[g - 1], 1, g), 0);
    ends = GetAtEndRegistry(GetGlobalSystem());
    EXPECT_EQ(releases(), 1);
    EngGprops* r = EngGetGprops();
    EXPECT_EQ(r->mixtureKind[1], 1);
    EXPECT_EQ(r->gasCount[1], 3);
    EXPECT_EQ(r->firstGas[1], 1);
    for (int g = 0; g < 3; ++g) {
      EXPECT_EQ(r->gases[1][g].mixtureSize, 3);
      EXPECT_EQ(r->gases[1][g].tRefEnthalpy, 298.15);
      EXPECT_EQ(r->gases[1][g].hrefinit, 1);
    }
    EXPECT_EQ(EngRegistration().engineLibrary, 1);
  });
  capture.Clear();
  // Gas 2 of mixture 1 is still there from the previous block, so a second registration under the
  // same indices gives status 2 and leaves the run going.
  Ok([] { EXPECT_EQ(Register(Data(1, 1), "Fuel", 1, 2), 2); });
  EXPECT_EQ(Err(), "\nA species with index 2 in mixture 1 is defined twice in your system.\n");
  // Ending the run calls the release entry counted above, which is what brings engineLibrary back
  // from 1 to 0.
  EndRun();
  EXPECT_EQ(EngRegistration().engineLibrary, 0);  // cleared by the release
}

// Each case spoils one value of an otherwise good air file and expects the one message belonging
// to it. The position is the index in the data array, where 0 holds the model code.
TEST_F(GasRegistrationTest, DataChecksOfEachModel) {
  struct Case {
    int mode;      // gas properties mode of the air file: 1 constant, 2 linear, 3 PN, 4 Janaf
    int position;  // value changed
    double value;
    // Still holds a %d for the mixture index, since the mixture changes from case to case and is
    // known when the case runs.
    std::string message;
  };
  const std::string g = " of the gas with index 1 (Air) in mixture ";
  const Case cases[] = {
      {3, 1, -1, "\nReference pressure" + g + "%d is negative."},
      {3, 2, -1, "\nReference temperature" + g + "%d is negative."},
      {3, 4, 0, "\nPerfect gas constant" + g + "%d is null or negative."},
      {3, 7, 3000,
       "\nAllowed temperature range for absolute viscosity calculation" + g +
           "%d is null or negative."},
      {3, 7, -5,
       "\nAt least one temperature for absolute viscosity calculation" + g + "%d is negative."},
      {4, 22, 2000,
       "\nAllowed temperature range for thermal conductivity" + g +
           "%d is not in the temperature range."},
      {4, 22, -1,
       "\nAt least one temperature for thermal conductivity calculation" + g + "%d is negative."},
      {3, 5, -1, "\nAbsolute viscosity" + g + "%d is negative."},
      {3, 6, -1, "\nThermal conductivity" + g + "%d is negative."},
      {4, 2, 7000,
       "\nAllowed temperature range for Cp calculation" + g + "%d is null or negative."},
      {4, 4, 100,
       "\nIntermediate temperature for Cp calculation" + g + "%d is not in the temperature range."},
      {4, 2, -10, "\nAt least one temperature for Cp calculation" + g + "%d is negative."},
      {1, 4, -1, "\nPerfect gas constant" + g + "%d is null or negative."},
      {1, 2, -1, "\nAbsolute viscosity" + g + "%d is negative."},
      {1, 3, -1, "\nThermal conductivity" + g + "%d is negative."},
      {2, 5, 0, "\nPerfect gas constant" + g + "%d is null or negative."},
  };
  int m = 1;
  // Each case gets a mixture of its own by counting m up. Reusing mixture 1 would bring the
  // "defined twice" refusal instead of the data message. The 16 cases take mixtures 1 to 16.
  for (const Case& c : cases) {
    std::vector<double> data = Data(c.mode, 0);
    data[c.position] = c.value;
    capture.Clear();
    Ok([&] { EXPECT_EQ(Register(data, "Air", m, 1), 2); });
    char expected[256];
    // The message serves as the format string, so its text may hold no percent sign besides the
    // one %d. For the first case the result ends in "mixture 1 is negative."
    std::snprintf(expected, sizeof expected, c.message.c_str(), m);
    EXPECT_EQ(Err(), expected + kCheck) << c.mode << " " << c.position;
    Ok([&] { EXPECT_EQ(EngGetGprops()->gases[m][0].defined, 1); });  // stays marked as built
    ++m;
  }
  // The specific heat is not compared with the gas constant: a constant cp equal to r, a
  // linear cp below it at T2 and a PN cp scale below it are registered.
  const struct {
    int mode, position;
    double value;
  } passing[] = {{1, 1, -1}, {2, 4, 100}, {3, 3, 200}};
  // The counter m runs on from the refused cases, so these three use mixtures 17 to 19 and meet no
  // gas that is already marked as built.
  for (const auto& c : passing) {
    std::vector<double> data = Data(c.mode, 0);
    data[c.position] = c.value < 0 ? data[4] : c.value;  // -1: the constant cp takes r
    capture.Clear();
    Ok([&] { EXPECT_EQ(Register(data, "Air", m, 1), 0) << c.mode; });
    EXPECT_EQ(Err(), "") << c.mode;
    ++m;
  }
}

// Three data sets are spoiled in different ways: a negative molar mass, two equal temperatures,
// and a model code that does not exist. They go to different mixtures, and since the output is not
// cleared in between, the expected text also fixes the order of the messages.
TEST_F(GasRegistrationTest, BuildRefusals) {
  std::vector<double> janaf = Data(4, 0), linear = Data(2, 0), unknown = Data(1, 0);
  janaf[1] = -28;
  linear[2] = linear[1];
  unknown[0] = 77;
  Ok([&] {
    EXPECT_EQ(Register(janaf, "Air", 1, 1), 2);
    EXPECT_EQ(Register(linear, "Air", 2, 1), 2);
    EXPECT_EQ(Register(unknown, "Air", 3, 1), 2);
  });
  EXPECT_EQ(
      Err(),
      "\nThe molar mass of the gas with index 1 in mixture 1 is null or negative.\n" + kCheck +
          "\nIntake and exhaust temperature of the gas with index 1 in mixture 2 are the same.\n" +
          kCheck +
          "\nBuilding gas structure.\n"
          "\nUnknown gas model for the gas with index 1 in mixture 3.\n"
          "\nFile may be corrupted.\n");
  capture.Clear();
  Ok([&] {
    // Mixture 0 lies inside the registry, so the gas index alone causes the refusal: 101 is one
    // past the 100 gases a mixture can hold.
    const int m = 0, g = 101;
    EXPECT_EQ(EngRegister3GasProp(Data(1, 0).data(), "Air", &m, &g), 2);
  });
  EXPECT_EQ(Err(),
            "\nEngRegisterGasProp: gas 101 of mixture 0 is outside the gas registry "
            "(mixtures 0 to 100, at most 100 gases).\n");
}

TEST_F(GasRegistrationTest, ObsoleteDataLackTheFormationEnthalpy) {
  std::vector<double> pn = PowertrainGasFile(3, 1).values;  // fuel, -208700 at the end
  // The file values are used without Data, so the model code is set by hand. The minus sign marks
  // the obsolete form of model 3, as -30 and -3000 do for the other models.
  pn[0] = -3;
  pn.back() = 999;  // not part of obsolete data
  Ok([&] {
    const int m = 1, g = 2;
    ASSERT_EQ(EngRegister3GasProp(pn.data(), "Fuel", &m, &g), 0);
    // Had the last value been read, this would give 999. Obsolete data leave the formation
    // enthalpy at 0, yet the gas is registered with status 0.
    EXPECT_EQ(enggethformation_(&m, &g), 0);
    EXPECT_EQ(EngGetGas(&m, &g)->degree, 3);
  });
}

// Covers two steps before registration: turning a file code into a model code for a given library,
// and comparing the number of values with the chosen property option. In the table a current file
// gives its code less one (31 gives 30), an obsolete one gives a negative code with a warning, and
// an unknown code or library gives 0.
TEST_F(GasRegistrationTest, FileCodesAndValueCounts) {
  struct Code {
    int file;
    const char* library;
    int model;
    std::string messages;
  };
  const Code codes[] = {
      {31, "libeng", 30, ""},
      {4, "libexh", 3, ""},
      {3001, "libgte", 3000, ""},
      {301, "libeng", 300, ""},
      {30, "libeng", -30,
       "\nThe file used for the Air gas properties is obsolete.\n"
       "\nUse the updated file stored in: $KOR\\libeng\\data\\Data_gas_v2\\\n"},
      {3000, "libgte", -3000,
       "\nThe file used for the Air gas properties is obsolete.\n"
       "\nUse the updated file stored in: $KOR\\libgte\\data\\data_gas\\\n"},
      {31, "libfoo", 0, "\nlib name specified in argument of engfindgasmodel_ is not proper.\n"},
      {5, "libeng", 0,
       "\nThe file used for the Air gas properties is corrupted.\n\nProperties gas model is "
       "unknown.\n"},
  };
  for (const Code& c : codes) {
    capture.Clear();
    Ok([&] { EXPECT_EQ(engfindgasmodel_(c.file, "Air", c.library), c.model) << c.file; });
    EXPECT_EQ(Err(), c.messages) << c.file;
  }
  struct Count {
    // Status 0 means the count fits, 1 that surplus values are ignored, and 2 that the file can't
    // be used. For PN data 19 values give 0, 20 give 1 and 18 give 2. Status 2 also reports a
    // model that disagrees with the option, or an option that is unknown.
    int model, count, option, status;
    std::string messages;
  };
  const std::string pnHead = "\nFor PN property files, the standard number of properties is 19.\n";
  const Count counts[] = {
      {3, 19, 3, 0, ""},
      {-3, 19, 3, 0, ""},
      {3, 20, 3, 1,
       pnHead + "\nThe number of properties available in the Air gas file is 20.\n"
                "\nThe extra properties will not be used to create the Air gas structure.\n"
                "\nPlease check the gas properties files.\n"},
      {3, 18, 3, 2,
       pnHead + "\nThe number of properties available in the Air gas file is 18.\n"
                "\nSome properties are missing to create the Air gas structure.\n"
                "\nPlease check the gas properties files.\n"},
      {30, 19, 3, 2,
       "\nFile for the Air gas properties is not consistent with the gas properties parameter "
       "chosen.\n\nThe PN property should be used for the gas properties.\n"},
      {3, 30, 4, 2,
       "\nFile for the Air gas properties is not consistent with the gas properties parameter "
       "chosen.\n\nThe Janaf-Yaws property should be used for the gas properties.\n"},
      {300, 6, 1, 0, ""},
      {3000, 11, 2, 0, ""},
      {300, 6, 5, 2, "\nGas properties are unknown\n"},
  };
  for (const Count& c : counts) {
    capture.Clear();
    Ok([&] { EXPECT_EQ(EngCheckPropertyCount(c.model, c.count, "Air", c.option), c.status); });
    EXPECT_EQ(Err(), c.messages) << c.model << " " << c.count << " " << c.option;
  }
}

TEST_F(GasRegistrationTest, MolarMassCorrection) {
  // The copy is taken before the correction, which changes the array in place; without it there
  // would be nothing to compare the scaled values with.
  std::vector<double> janaf = Data(4, 0), original = janaf;
  Ok([&] { EXPECT_EQ(eng_correct_M_mass(janaf.data(), 28.85264), 0); });
  EXPECT_EQ(janaf[1], 28.85264);
  // About 1.00044. The 14 values at positions 5 to 18 grow by this factor, and those from 19 on
  // must stay as they were.
  const double f = 28.85264 / 28.84;
  for (int i = 5; i <= 18; ++i) EXPECT_DOUBLE_EQ(janaf[i], original[i] * f) << i;
  for (int i = 19; i < 30; ++i) EXPECT_EQ(janaf[i], original[i]) << i;
  // cp per unit mass is unchanged: r scales as 1/M and the coefficients as M.
  std::vector<double> constant = Data(1, 0), linear = Data(2, 0), pn = Data(3, 0);
  Ok([&] {
    EXPECT_EQ(eng_correct_M_mass(constant.data(), 28.85264), 0);
    EXPECT_EQ(eng_correct_M_mass(linear.data(), 28.85264), 0);
    EXPECT_EQ(eng_correct_M_mass(pn.data(), 28.85264), 0);
  });
  // These three models hold the gas constant rather than the molar mass, so the correction
  // replaces it by 8314.51 / 28.85264, about 288.17. It sits at position 4 in constant and PN data
  // and at position 5 in linear data.
  EXPECT_EQ(constant[4], 8314.51 / 28.85264);
  EXPECT_EQ(linear[5], 8314.51 / 28.85264);
  EXPECT_EQ(pn[4], 8314.51 / 28.85264);
  // Two values are enough because both codes are turned away before any property is touched. The
  // statuses differ: 1 for NASA data, which are left alone, and 2 for -3, which registration
  // accepts but the correction does not know.
  double nasa[2] = {30000, 1}, old[2] = {-3, 1};
  capture.Clear();
  Ok([&] {
    EXPECT_EQ(eng_correct_M_mass(nasa, 28), 1);
    EXPECT_EQ(eng_correct_M_mass(old, 28), 2);
  });
  EXPECT_EQ(Err(),
            "NASA properties are chosen.\nNothing is done in eng_correct_M_mass.\n"
            "\nGas properties are unknown\n");
}

TEST_F(GasRegistrationTest, WilkeFactorsBetweenBuiltGasesInAnyOrder) {
  Ok([] {
    const char* names[3] = {"Air", "Fuel", "Burned"};
    // Gas 3 is built while gases 1 and 2 do not exist yet, so its factors towards them can't be
    // computed at that moment. Each later gas must therefore complete both directions of its pairs
    // with the gases already built.
    for (int g : {3, 1, 2}) ASSERT_EQ(Register(Data(1, g - 1), names[g - 1], 1, g), 0);
    EngGprops* r = EngGetGprops();
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        // Row i is the numerator and column j the denominator, so the table is not symmetric. On
        // the diagonal the ratio is 1, which gives the factors 1 and the square root of 2.
        const double ratio = r->gases[1][i].molarMass / r->gases[1][j].molarMass;
        EXPECT_NEAR(r->gases[1][i].massRatioSqrt[j], std::sqrt(ratio), 1e-14) << i << j;
        EXPECT_NEAR(r->gases[1][i].massRatioSqrt1[j], std::sqrt(1 + ratio), 1e-14) << i << j;
      }
  });
}

TEST_F(GasRegistrationTest, IndexChecksOfTheSubmodels) {
  Ok([] {
    for (int g = 1; g <= 3; ++g) ASSERT_EQ(Register(Data(2, g - 1), "gas", 4, g), 0);
    // A gas index of -1 is replaced through the pointer by 1, the first gas of the mixture. That
    // is why g is a variable here while m is constant.
    int g = -1;
    const int m = 4;
    engcheckmixture_(&m, &g);
    EXPECT_EQ(g, 1);
    g = 3;
    engcheckmixture_(&m, &g);
    EXPECT_EQ(EngCheckGasIndex(&m, &g), 0);
    EXPECT_EQ(EngIsGasValid(&m, &g, 1), 1);
    EXPECT_EQ(EngIsGasValid(&m, &g, 2), 0);
    // Mixture indices outside the tables, and gas 5 of a mixture of three, give 0 without a
    // message, as the empty output checked below confirms.
    for (int mix : {0, 101}) EXPECT_EQ(EngIsGasValid(&mix, &g, 1), 0);
    const int five = 5;
    EXPECT_EQ(EngIsGasValid(&m, &five, 1), 0);
  });
  EXPECT_EQ(Err(), "");
  struct Stop {
    // The kind tells which mixture the caller needs: 1 for three engine gases, 2 for twelve, 3 for
    // the exhaust library, 0 for no particular one. Mixture 4 exists but holds three engine gases,
    // so kinds 2 and 3 stop on it.
    int m, g, kind;
    std::string messages;
  };
  const Stop stops[] = {
      {4, 1, 2,
       "\nThe 12 gas mixture index 4 for WDR-Engine is not set properly."
       "\nA submodel ENG12MDXX for gas definition should be included in your circuit.\n"},
      {9, 1, 1,
       "\nThe 3 gas mixture index 9 for WDR-Engine is not set properly."
       "\nA submodel ENGMDXX for gas definition should be included in your circuit.\n"},
      {4, 1, 3,
       "\nThe 12 gas mixture index 4 for WDR-Exhaust is not set properly."
       "\nA submodel EXHMDXX for gas definition should be included in your circuit.\n"},
      {4, 4, 1,
       "\nA gas with index 4 is not set."
       "\nYou should define this gas with a gas properties definition submodel (***MD0*).\n"},
      {-3, 1, 0,
       "\nThe mixture index -3 is not set properly."
       "\nA submodel for gas definition should be included in your circuit.\n"},
  };
  for (const Stop& s : stops) {
    capture.Clear();
    // The check takes the gas index through a pointer that is not to a constant, so it is given a
    // copy and the table stays unchanged.
    int g = s.g;
    Stops([&] { EngCheckMixtureIndex(&s.m, &g, s.kind); });
    EXPECT_EQ(Err(), s.messages) << s.m << " " << s.kind;
  }
  capture.Clear();
  // Unlike EngCheckMixtureIndex, this check prints its message and returns 2, leaving the caller
  // to decide whether to go on.
  Ok([] {
    const int empty = 8, m = 4, zero = 0;
    EXPECT_EQ(EngCheckGasIndex(&empty, &zero), 2);
    EXPECT_EQ(EngCheckGasIndex(&m, &zero), 2);
  });
  EXPECT_EQ(Err(),
            "Mixture with index 8 is not set properly.\n"
            "\nA submodel for gas definition should be included in your circuit.\n"
            "\nThe gas with index 0 in mixture 4 is not set."
            "\nThis gas should be defined in a gas properties definition submodel.\n");
  capture.Clear();
  Stops([] {
    const int m = 4, g = 1;
    // The kind must be 1 to 4 here, so 5 fails the assertion and stops the run.
    // EngCheckMixtureIndex, in contrast, takes a kind of 0.
    EngIsGasValid(&m, &g, 5);
  });
  EXPECT_EQ(Err(), "\nAssertion failed: flag > 0 && flag < 5\n");
}

TEST_F(GasRegistrationTest, LiquidDataOfTheFuelGas) {
  const int three = 3, fifteen = 15;
  EXPECT_EQ(EngFuelGasIndex(&three), 2);
  EXPECT_EQ(EngFuelGasIndex(&fifteen), 1);
  const int m = 2, g = 1;
  Stops([&] { EngGetLiquidGas(&m, &g); });
  EXPECT_EQ(Err(),
            "\nNo fluid is defined for the WDR-Engine."
            "\nA Submodel ENGMDXX for gas and liquid properties definition should be "
            "included in your circuit.\n");
  // The values read below come from positions 0, 1, 3, 5, 6 and 7. The last one, 4.9, shows that
  // the fluid index is cut to an integer and not rounded: the gas gets 4.
  const double record[8] = {1, 700, -1, 2000, -1, 3e5, 300, 4.9};
  Ok([&] {
    ASSERT_EQ(Register(Data(1, 0), "Air", 2, 1), 0);
    EngRegisterLiquid(record, 12, &m);  // gas 1 for a mixture of 12
    const EngGas& gas = EngGetLiquidGas(&m, &g)[0];
    EXPECT_EQ(gas.isLiquid, 1);
    EXPECT_EQ(gas.liquidKind, 1);
    EXPECT_EQ(gas.liquidDensity, 700);
    EXPECT_EQ(gas.liquidCp, 2000);
    EXPECT_EQ(gas.latentHeat, 3e5);
    EXPECT_EQ(gas.latentHeatTemp, 300);
    EXPECT_EQ(gas.thFluidIndex, 4);
    double latent = 0;
    EXPECT_EQ(enggetlatentheat_(&m, &g, &latent), 0);
    EXPECT_EQ(latent, 3e5);
  });
  capture.Clear();
  const int two = 2;
  // Mixture 2 now has a liquid, so the message names the missing liquid 2 rather than saying that
  // no fluid is defined at all.
  Stops([&] { EngGetLiquidGas(&m, &two); });
  EXPECT_EQ(Err(),
            "\nThe liquid with index 2 is not set for WDR-Engine."
            "\nYou should define this liquid in a ENGMDXX submodel of fluid properties.\n");
}

TEST_F(GasRegistrationTest, FormationEnthalpiesAndSpeciesOutOfOrder) {
  Ok([] {
    for (int g = 1; g <= 3; ++g) ASSERT_EQ(Register(Data(1, g - 1), "gas", 1, g), 0);
    const double values[3] = {1, 2, 3};
    const int m = 1;
    // Returns the number of values set, not a status, so 3 is the good result here. The new values
    // replace the enthalpies that came with the gas data.
    EXPECT_EQ(EngSetFormationEnthalpies(values, 3, &m), 3);
    for (int g = 1; g <= 3; ++g) EXPECT_EQ(enggethformation_(&m, &g), g);
  });
  capture.Clear();
  Ok([] {
    const int unregistered = 3, g = 1;
    const double composition[1] = {1};
    // Mixture 3 was not registered, and a species can't create its mixture by itself, so the gas
    // data are refused although they are valid.
    EXPECT_EQ(EngRegisterSpecies(Data(1, 0).data(), "x", composition, &unregistered, &g), 2);
  });
  EXPECT_EQ(Err(),
            "The mixture should be registered before registering the gas.\n"
            "Use the Register***MixtureProp utility.\n");
}

}  // namespace
