// ENGMD02: the air, fuel and burned-gas mixture of the powertrain's fuel C8H18 from the
// compiled-in gas files, its stoichiometry, liquid fuel and fuel table, the parameter and file
// checks, and a second run after the release of the registry.
#include "engine_setup.h"

#include <limits>

namespace {

// Stoichiometric combustion of CxHyOz with air of 21 % oxygen and 79 % nitrogen by mole.
struct Stoichiometry {
  // Atoms of carbon, hydrogen and oxygen in one fuel molecule; octane is 8, 18, 0.
  double x, y, z;
  // For octane 12 * 8 + 1.008 * 18 = 114.144 g/mol.
  double FuelMass() const { return 12 * x + 1.008 * y + 16 * z; }
  // Each carbon atom takes one O2 and each hydrogen atom a quarter, while oxygen already in the
  // fuel lowers the need by half a mole per atom. Octane needs 8 + 4.5 = 12.5 moles.
  double OxygenMoles() const { return x + y / 4 - z / 2; }
  double AirMoles() const { return OxygenMoles() * 100 / 21; }
  // Mass of air over mass of fuel: 12.5 * 100 / 21 = 59.524 moles of air weigh about 1717.4 g, and
  // divided by 114.144 g this gives 15.046.
  double Afr() const { return AirMoles() * 28.85264 / FuelMass(); }
  double BurnedMolarMass() const {
    const double nitrogen = OxygenMoles() * 79 / 21;
    const double mass = x * 44.011 + y / 2 * 18.016 + nitrogen * 28.016;
    // Mass of the products over their moles. Octane leaves 8 CO2, 9 H2O and 47.024 N2, about
    // 1831.65 g in 64.024 moles, or 28.609 g/mol.
    return mass / (x + y / 2 + nitrogen);
  }
};

class MixtureDefinitionTest : public EngTest {
 protected:
  void SetUp() override {
    EngTest::SetUp();
    Ok([] { RegisterPowertrainGasFiles(); });
  }
};

const std::string kBanner = "\n--------------- Gas definition ---------------\n";
const std::string kRule = "\n------------------------------------------------\n";

TEST_F(MixtureDefinitionTest, OctaneMixtureOfTheConstantFiles) {
  MixtureDef def;
  Ok([&] { def.Pre(); });
  const Stoichiometry octane{8, 18, 0};
  EXPECT_NEAR(def.afr, octane.Afr(), 1e-12);
  // The literal checks the helper as well, in case the helper and the library shared the same
  // mistake.
  EXPECT_NEAR(def.afr, 15.0461, 5e-5);
  EXPECT_EQ(Out(),
            kBanner + "\nConstant fluid properties defined in ENGMD02 are used for liquid fuel.\n" +
                kRule);
  // The default definition uses gas mode 1, which prints this notice; tests that need an empty
  // error text choose another mode.
  EXPECT_EQ(Err(),
            "\nBe careful, 'constant' gas properties mode is used for the gas mixture index 1.\n"
            "\nThis can lead to inaccurate results if the gas temperature is different from the "
            "temperature at which the properties are set.\n"
            "\nPlease, refer to the documentation of ENGMD02 instance 1 for more details.\n");
  EXPECT_EQ(def.reals[3], 44300);  // still in kJ/kg
  Ok([&] {
    const int m = 1;
    EXPECT_EQ(enggetngas_(&m), 3);
    EXPECT_EQ(EngGetMixtureSize(1), 3);
    // The masses are in g/mol, so 8314.51 divided by them gives J/(kg K), about 288.17 for air.
    // Gas indices start at 1, hence the g - 1 into these arrays.
    const double molarMasses[3] = {28.85264, octane.FuelMass(), octane.BurnedMolarMass()};
    const char* names[3] = {"Air", "Fuel", "Burned"};
    for (int g = 1; g <= 3; ++g) {
      EXPECT_REL(enggetmolarmass_(&m, &g), molarMasses[g - 1], 1e-13) << g;
      EXPECT_REL(enggetr_(&m, &g), 8314.51 / molarMasses[g - 1], 1e-13) << g;
      EXPECT_STREQ(EngGetGas(&m, &g)->name, names[g - 1]);
      EXPECT_EQ(EngIsGasValid(&m, &g, 1), 1);
    }
    EXPECT_NEAR(octane.FuelMass(), 114.144, 1e-12);
    EXPECT_NEAR(octane.BurnedMolarMass(), 28.6089, 5e-5);
    const int fuel = 2, burned = 3;
    EXPECT_EQ(enggethformation_(&m, &fuel), -208700);
    EXPECT_EQ(enggethformation_(&m, &burned), -83197);
    // Fuel table entry of fuel index 1: one hydrocarbon with the heating value in J/kg.
    double c, h, o, hv, afr;
    // Starting from -1 makes the 0 below proof that the call wrote the status.
    int status = -1;
    const int k = 1;
    fuel_ret_Oz_(&m, &c, &h, &o, &hv, &afr, &status, &k);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(c, 8);
    EXPECT_EQ(h, 18);
    EXPECT_EQ(o, 0);
    // The table already holds J/kg after Pre, although the parameter itself stays in kJ/kg until
    // In has run.
    EXPECT_EQ(hv, 44300e3);
    EXPECT_EQ(afr, def.afr);
    // The liquid fuel on gas 2 with the constants of the parameters.
    const EngGas* liquid = EngGetGas(&m, &fuel);
    EXPECT_EQ(liquid->isLiquid, 1);
    EXPECT_EQ(liquid->liquidKind, 1);
    EXPECT_EQ(liquid->thFluidIndex, 0);
    const double p = 2e5, t = 320;
    // Density and heat capacity come back as the fixed parameter values, whatever pressure and
    // temperature are passed.
    EXPECT_EQ(engfuelliqrho_(&p, &t, 3, &m), 692);
    EXPECT_EQ(engfuelliqcp_(&p, &t, 3, &m), 2090);
    def.In();
  });
  EXPECT_EQ(def.reals[3], 44300e3);  // J/kg from the initialisation on
}

TEST_F(MixtureDefinitionTest, EveryGasPropertiesModeRegistersTheSameMolarMasses) {
  const Stoichiometry octane{8, 18, 0};
  for (int mode = 2; mode <= 4; ++mode) {
    MixtureDef def;
    def.ints[3] = mode;
    capture.Clear();
    Ok([&] { def.Pre(); });
    // Modes 2 to 4 print nothing, unlike the constant mode.
    EXPECT_EQ(Err(), "") << mode;
    EXPECT_NEAR(def.afr, octane.Afr(), 1e-12);
    Ok([&] {
      const int m = 1;
      const double molarMasses[3] = {28.85264, octane.FuelMass(), octane.BurnedMolarMass()};
      for (int g = 1; g <= 3; ++g) {
        EXPECT_REL(enggetmolarmass_(&m, &g), molarMasses[g - 1], 1e-13) << mode << " " << g;
        // The degree field tells the models apart: 3000 for mode 2, 3 for mode 3 and 30 for mode
        // 4.
        EXPECT_EQ(EngGetGas(&m, &g)->degree, mode == 2 ? 3000 : mode == 3 ? 3 : 30);
      }
    });
    // Each mode defines mixture 1 again, which within one run would stop as a species defined
    // twice. The run is therefore ended and the gas files registered anew before the next pass.
    EndRun();
    Ok([] { RegisterPowertrainGasFiles(); });
  }
}

TEST_F(MixtureDefinitionTest, RegistryIsReleasedAtTheEndOfTheRunAndFilledAgain) {
  MixtureDef def;
  Ok([&] { def.Pre(); });
  EndRun();
  Ok([] {
    const int m = 1, g = 1;
    EXPECT_EQ(enggetngas_(&m), 0);
    EXPECT_EQ(EngIsGasValid(&m, &g, 1), 0);
  });
  capture.Clear();
  Ok([] { RegisterPowertrainGasFiles(); });
  MixtureDef again;
  Ok([&] { again.Pre(); });
  // Only the double-definition message is excluded, because the constant-mode notice is expected
  // in the error text here.
  EXPECT_EQ(Err().find("defined twice"), std::string::npos) << Err();
  EXPECT_EQ(again.afr, def.afr);
  Ok([] {
    const int m = 1;
    EXPECT_EQ(enggetngas_(&m), 3);
  });
  // Within one run the same gases cannot be registered twice.
  capture.Clear();
  MixtureDef twice;
  // No EndRun separates this definition from the one before it, so its first species meets an
  // index already taken.
  Stops([&] { twice.Pre(); });
  EXPECT_NE(Err().find("\nA species with index 1 in mixture 1 is defined twice in your system.\n"),
            std::string::npos);
}

TEST_F(MixtureDefinitionTest, ParameterChecksWarnTwiceOrStop) {
  const std::string fatal = "\nFatal error in ENGMD02 instance 1.\nTerminating the program.\n";
  const std::string warning = "\nWarning in ENGMD02 instance 1.\n";
  struct Case {
    int real;  // index of a real parameter, or -1 - the index of an integer parameter
    double value;
    std::string messages;
  };
  // Values beyond a recommended range print the message and two warnings, and the run goes on;
  // values that make no sense stop it. A heating value of 2e6 warns, for example, while 0 is
  // fatal.
  const Case cases[] = {
      {0, 150, "\nThe x value in CxHyOz should be in range [0..100].\n" + warning + warning},
      {2, -1, "\nhe z value in CxHyOz must be positive.\n" + fatal},
      {3, 0, "\nThe fuel heating value must be strictly positive.\n" + fatal},
      {3, 2e6, "\nThe fuel heating value must be in range ]0..1e6] kJ/kg.\n" + warning + warning},
      {4, 6000,
       "\nThe constant density of liquid fuel must be in range ]0..5000] kg/m**3.\n" + warning +
           warning},
      {4, 0, "\nThe constant density of liquid fuel must be strictly positive.\n" + fatal},
      {7, 600,
       "\nThe reference temperature for fuel latent heat of evaporation must be in range "
       "]0..500] K.\n" +
           warning + warning},
      {-1 - 1, 0, "\nindex of thermal hydraulic fluid must be in range [1..100].\n" + fatal},
      {-1 - 0, 101, "\nmixture index must be in range [1..100].\n" + fatal},
      {-1 - 3, 5, "\ngas properties must be in range [1..4].\n" + fatal},
  };
  for (const Case& c : cases) {
    MixtureDef def;
    def.ints[3] = 2;  // linear: no 'constant' notice
    if (c.real >= 0)
      def.reals[c.real] = c.value;
    else
      def.ints[-1 - c.real] = static_cast<int>(c.value);
    capture.Clear();
    // The expected text decides the expected outcome, so a case cannot ask for a fatal message and
    // a normal return at once.
    const bool stops = c.messages.find("Fatal") != std::string::npos;
    if (stops)
      Stops([&] { def.Pre(); });
    else
      Ok([&] { def.Pre(); });
    EXPECT_EQ(Err(), c.messages) << c.real << " " << c.value;
    EndRun();
    Ok([] { RegisterPowertrainGasFiles(); });
  }
}

TEST_F(MixtureDefinitionTest, ThermalHydraulicLiquidFuel) {
  MixtureDef def;
  // Integer parameter 2 set to 1 selects the thermal-hydraulic liquid and parameter 1 gives its
  // index. The zero density set below would be fatal for a liquid with constant properties.
  def.ints[1] = 7;
  def.ints[2] = 1;
  def.reals[4] = 0;  // the constants are not checked for a thermal-hydraulic liquid
  Ok([&] { def.Pre(); });
  EXPECT_EQ(Out(), kBanner +
                       "\nStandard Thermal Hydraulic fluid properties defined in TFFDx are used "
                       "for liquid fuel with index 7.\n" +
                       kRule);
  Ok([] {
    const int m = 1, fuel = 2;
    const EngGas* liquid = EngGetGas(&m, &fuel);
    EXPECT_EQ(liquid->liquidKind, 0);
    EXPECT_EQ(liquid->thFluidIndex, 7);
  });
}

TEST_F(MixtureDefinitionTest, FileErrorsEndInTheFatalStop) {
  // This ending has a blank line between its two sentences, unlike the one of the parameter
  // checks.
  const std::string fatal = "\nFatal error in ENGMD02 instance 1.\n\nTerminating the program.\n";
  // A PN air file whose first value names the obsolete format, or no gas model at all (a value
  // no int holds among them).
  const std::string corrupted =
      "\nThe file used for the Air gas properties is corrupted.\n"
      "\nProperties gas model is unknown.\n";
  const double inf = std::numeric_limits<double>::infinity();
  // The value 2147483648 is one more than a 32-bit int holds, and infinities and NaN have no int
  // value either, so the model number has to be checked before it is converted.
  const struct {
    double first;
    std::string lines;
  } airFiles[] = {{3,
                   "\nThe file used for the Air gas properties is obsolete.\n"
                   "\nUse the updated file stored in: $KOR\\libeng\\data\\Data_gas_v2\\\n"},
                  {1e300, corrupted},
                  {-1e300, corrupted},
                  {inf, corrupted},
                  {-inf, corrupted},
                  {std::numeric_limits<double>::quiet_NaN(), corrupted},
                  {2147483648.0, corrupted},
                  {0.0, corrupted}};
  // The loop variable must stay a reference: its address minus the array start is the case index
  // used in the file name.
  for (const auto& file : airFiles) {
    // A name of its own each: the registry keeps the first data given a name.
    const std::string name = "old_air_" + std::to_string(&file - airFiles) + ".data";
    std::vector<double> values = PowertrainGasFile(3, 0).values;
    values[0] = file.first;
    values.pop_back();
    Ok([&] {
      rtable0d_add_embedded(name.c_str(), static_cast<int>(values.size()), values.data());
    });
    capture.Clear();
    MixtureDef old;
    old.ints[3] = 3;
    old.SetFile(6, name);
    Stops([&] { old.Pre(); });
    EXPECT_EQ(Err(), file.lines + fatal) << file.first;
  }

  // A Janaf file where a linear one is expected.
  capture.Clear();
  MixtureDef wrong;
  wrong.ints[3] = 2;
  wrong.SetFile(4, PowertrainGasFile(4, 1).name);
  // The stop comes before any gas is registered: the next definition uses mixture 1 again without
  // an EndRun and reports no duplicate.
  Stops([&] { wrong.Pre(); });
  EXPECT_EQ(Err(),
            "\nFile for the Fuel gas properties is not consistent with the gas properties "
            "parameter chosen.\n"
            "\nThe linear property should be used for the gas properties.\n" +
                fatal);

  // One value too many: the extra-values warning, and the run goes on.
  std::vector<double> extra = PowertrainGasFile(2, 2).values;
  // A linear file has 11 values, so this one has 12 and the last is ignored.
  extra.push_back(1);
  Ok([&] { rtable0d_add_embedded("long_bg.data", static_cast<int>(extra.size()), extra.data()); });
  capture.Clear();
  MixtureDef longer;
  longer.ints[3] = 2;
  longer.SetFile(5, "long_bg.data");
  Ok([&] { longer.Pre(); });
  EXPECT_EQ(Err(),
            "\nFor linear property files, the standard number of properties is 11.\n"
            "\nThe number of properties available in the Burned gas file is 12.\n"
            "\nThe extra properties will not be used to create the Burned gas structure.\n"
            "\nPlease check the gas properties files.\n"
            "\nWarning in ENGMD02 instance 1.\n");
  // The definition above succeeded and holds mixture 1, so the run must end before the next one.
  EndRun();
  Ok([] { RegisterPowertrainGasFiles(); });

  // A file that is nowhere.
  capture.Clear();
  MixtureDef missing;
  missing.SetFile(0, "no_such_air.data");
  Stops([&] { missing.Pre(); });
  // The definition is in constant mode, yet its notice is absent: the missing file stops the run
  // first.
  EXPECT_EQ(Err(), "\nImpossible to open file 'no_such_air.data'.\n" + fatal);
}

}  // namespace
