// The fuel stoichiometry table with its refusals, the obsolete fuel table, the heating
// values and air/fuel ratios of a species mixture's hydrocarbons, and the liquid fuel with
// constant or thermal-hydraulic properties.
#include <cstdlib>

#include "engine_test_support.h"
#include "flow_loss.h"
#include "gas_test_data.h"

namespace {

using FuelTableTest = EngTest;

TEST_F(FuelTableTest, StoresAndReturnsHydrocarbonsOfAFuel) {
  const double c[2] = {8, 7}, h[2] = {18, 16}, o[2] = {0, 1}, hv[2] = {44e6, 40e6},
               afr[2] = {15, 14};
  double c2[2], h2[2], o2[2], hv2[2], afr2[2];
  int status = -1;
  const int f = 100, two = 2, zero = 0, one = 1, fresh = 3;
  Ok([&] {
    EXPECT_EQ(fuel_sto_Oz_(&f, c, h, o, hv, afr, &status, &two), 2);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fuel_ret_Oz_(&f, c2, h2, o2, hv2, afr2, &status, &two), 2);
    EXPECT_EQ(status, 0);
    for (int e = 0; e < 2; ++e) {
      EXPECT_EQ(c2[e], c[e]);
      EXPECT_EQ(h2[e], h[e]);
      EXPECT_EQ(o2[e], o[e]);
      EXPECT_EQ(hv2[e], hv[e]);
      EXPECT_EQ(afr2[e], afr[e]);
    }
    fuel_ret_Oz_(&fresh, c2, h2, o2, hv2, afr2, &status, &one);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(c2[0], 0);
    EXPECT_EQ(afr2[0], 0);
    fuel_ret_Oz_(&f, c2, h2, o2, hv2, afr2, &status, &zero);
    EXPECT_EQ(status, 1);
  });
  EXPECT_EQ(
      Err(),
      "\nError when retrieving hydrocarbons stoichiometric                          properties.\n");
  capture.Clear();
  // Sizes beyond the table are refused before anything is written.
  const int five = 5, beyond = 101, negative = -1;
  double big[5] = {1, 2, 3, 4, 5};
  Ok([&] {
    EXPECT_EQ(fuel_sto_Oz_(&f, big, big, big, big, big, &status, &five), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(fuel_sto_Oz_(&beyond, c, h, o, hv, afr, &status, &one), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(fuel_ret_Oz_(&negative, c2, h2, o2, hv2, afr2, &status, &one), 0);
    EXPECT_EQ(status, 1);
    fuel_ret_Oz_(&f, c2, h2, o2, hv2, afr2, &status, &two);
    EXPECT_EQ(c2[1], 7);
  });
  EXPECT_EQ(Err(),
            "\nFuel index 100 with 5 hydrocarbons does not fit the fuel table (fuels 0 to 100, at "
            "most 4 hydrocarbons).\n"
            "\nFuel index 101 with 1 hydrocarbons does not fit the fuel table (fuels 0 to 100, at "
            "most 4 hydrocarbons).\n"
            "\nFuel index -1 with 1 hydrocarbons does not fit the fuel table (fuels 0 to 100, at "
            "most 4 hydrocarbons).\n");
  EndRun();
  Ok([&] {
    fuel_ret_Oz_(&f, c2, h2, o2, hv2, afr2, &status, &one);  // a fresh table after the run
    EXPECT_EQ(c2[0], 0);
  });
}

TEST_F(FuelTableTest, ObsoleteTableWarnsOnEveryCall) {
  const double q[4][2] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  double out[4][2] = {};
  int status = -1;
  const int f = 99, two = 2, zero = 0;
  Ok([&] {
    fuel_sto_(&f, q[0], q[1], q[2], q[3], &status, &two);
    EXPECT_EQ(status, 0);
    fuel_ret_(&f, out[0], out[1], out[2], out[3], &status, &two);
    EXPECT_EQ(status, 0);
    fuel_ret_(&f, out[0], out[1], out[2], out[3], &status, &zero);
    EXPECT_EQ(status, 1);
  });
  EXPECT_EQ(out[3][1], 8);
  EXPECT_EQ(out[1][0], 3);
  const std::string sto =
      "\nWarning: fuel_sto_() is an obsolete utility used for the mixture definition.\n"
      "\nIt is incompatible with the WDR-Engine submodels and may generate inconsistent results.\n"
      "\nThe specific submodel using fuel_sto_() must be updated by using the fuel_sto_Oz_() "
      "utility instead.\n";
  const std::string ret =
      "\nWarning: fuel_ret_() is an obsolete utility used for the mixture definition.\n"
      "\nIt is incompatible with the WDR-Engine submodels and may generate inconsistent results.\n"
      "\nThe specific submodel using fuel_ret_() must be updated by using the fuel_ret_Oz_() "
      "utility instead.\n";
  EXPECT_EQ(Err(), sto + ret + ret);
  EndRun();
  Ok([&] { fuel_ret_(&f, out[0], out[1], out[2], out[3], &status, &two); });
  EXPECT_EQ(out[3][1], 8);  // process-wide, kept across runs
}

TEST_F(FuelTableTest, HeatingValuesAndAfrOfTheHydrocarbons) {
  const int m = 3, gases = 3, none = 0, hydrocarbons = 2, elements = 3, instance = 1;
  const int list[2] = {2, 3}, atoms[3] = {1, 6, 8};
  const double c[2] = {8, 1}, h[2] = {18, 4}, o[2] = {0, 0}, hv[2] = {44e6, 50e6},
               afr[2] = {15.05, 17.2};
  int status = 0;
  Ok([&] {
    ASSERT_EQ(
        CommonRegisterEngMixtureProp_(&m, &gases, &none, nullptr, &none, nullptr, &hydrocarbons,
                                      list, &elements, atoms, &instance, "SPECIES01", 4),
        0);
    fuel_sto_Oz_(&m, c, h, o, hv, afr, &status, &hydrocarbons);
    double* values = nullptr;
    ASSERT_EQ(EngGetHydrocarbonHeatingValues(&m, &values), 0);
    EXPECT_EQ(values[0], 44e6);
    EXPECT_EQ(values[1], 50e6);
    double given[2] = {0, 0};
    double* into = given;
    ASSERT_EQ(EngGetHydrocarbonAFR(&m, &into), 0);
    EXPECT_EQ(given[1], 17.2);
    std::free(values);
    int* listed = nullptr;
    ASSERT_EQ(EngGetHydrocarbons(&m, &listed), 0);
    EXPECT_EQ(listed[1], 3);
    std::free(listed);
  });
  const int empty = 4;
  double* values = nullptr;
  Ok([&] { EXPECT_EQ(EngGetHydrocarbonHeatingValues(&empty, &values), 2); });
  std::free(values);
}

TEST_F(FuelTableTest, SmallUtilities) {
  double v[12];
  EXPECT_EQ(EngDefaultSpeciesValues(v), v);
  const double expected[12] = {0,          0,         0,    0, -238.918952, -113.8048,
                               -393.14956, 89.771904, 33.1, 0, -45.94,      606.68};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(v[i], expected[i]) << i;
  const double angle = 1.2, R = 0.05, D = 0.04;
  double a1 = 0, b1 = 0, a2 = 0, b2 = 0;
  Ok([&] { EXPECT_EQ(enggeta1b1_(&angle, &R, &D, &a1, &b1), geta1b1(&angle, &R, &D, &a2, &b2)); });
  EXPECT_EQ(a1, a2);
  EXPECT_EQ(b1, b2);
}

class LiquidFuelTest : public EngTest {
 protected:
  // The engine mixture of constant gases with the liquid fuel record on gas 2.
  void Mixture(int kind, int fluid) {
    Ok([&] {
      ASSERT_TRUE(RegisterFileMixture(1, kMix));
      const double record[8] = {static_cast<double>(kind), 692, 0, 2090, 0, 307000, 298.15,
                                static_cast<double>(fluid)};
      EngRegisterLiquid(record, 3, &kMix);
    });
    capture.Clear();
  }
  static constexpr int kMix = 1, kFuel = 2;
};

TEST_F(LiquidFuelTest, ConstantLiquidFromTheVapourLessTheLatentHeat) {
  Mixture(1, 0);
  const double T = 320, p = 3e5, bar = 1e5;
  Ok([&] {
    // Liquid at T: vapour at the reference temperature, less the latent heat, plus cp (T - Tv).
    const double hv = 3500.8 * (298.15 - 298.15);
    EXPECT_NEAR(engliqh_(&p, &T, &kMix, &kFuel), hv - 307000 + 2090 * (T - 298.15), 1e-8);
    EXPECT_NEAR(engliqhp_(&p, &T, &kMix, &kFuel),
                hv - 307000 + 2090 * (T - 298.15) + (p - 1e5) / 692, 1e-8);
    EXPECT_EQ(engliqhp_(&bar, &T, &kMix, &kFuel), engliqh_(&bar, &T, &kMix, &kFuel));
    EXPECT_EQ(engliqrho_(&p, &T, &kMix, &kFuel), 692);
    EXPECT_EQ(engliqcp_(&p, &T, &kMix, &kFuel), 2090);
    EXPECT_EQ(engfuelliqh_(&p, &T, 3, &kMix), engliqh_(&p, &T, &kMix, &kFuel));
    EXPECT_EQ(engfuelliqhp_(&p, &T, 3, &kMix), engliqhp_(&p, &T, &kMix, &kFuel));
  });
  const int air = 1;
  Stops([&] { engliqh_(&p, &T, &kMix, &air); });
  EXPECT_EQ(Err(),
            "\nThe liquid with index 1 is not set for WDR-Engine."
            "\nYou should define this liquid in a ENGMDXX submodel of fluid properties.\n");
}

TEST_F(LiquidFuelTest, ThermalHydraulicLiquidInDegreesCelsius) {
  Ok([] { DefineOil(4); });
  Mixture(0, 4);
  double p = 3e5, T = 330;
  double pc = p, tc = T - 273.15, bar = 1e5, tv = 298.15 - 273.15;
  int fluid = 4;
  Ok([&] {
    EXPECT_EQ(engliqrho_(&p, &T, &kMix, &kFuel), tfrhopti_(&pc, &tc, &fluid));
    EXPECT_EQ(engliqcp_(&p, &T, &kMix, &kFuel), tfcp_(&pc, &tc, &fluid));
    EXPECT_EQ(engliqh_(&p, &T, &kMix, &kFuel), tfh_(&pc, &tc, &fluid));
    const double hv = 0;  // vapour enthalpy at the reference temperature 298.15 K
    EXPECT_NEAR(engliqhp_(&p, &T, &kMix, &kFuel),
                hv - 307000 + tfh_(&pc, &tc, &fluid) - tfh_(&bar, &tv, &fluid), 1e-8);
    EXPECT_EQ(engfuelliqrho_(&p, &T, 3, &kMix), engliqrho_(&p, &T, &kMix, &kFuel));
    EXPECT_EQ(engfuelliqcp_(&p, &T, 3, &kMix), engliqcp_(&p, &T, &kMix, &kFuel));
  });
  EXPECT_EQ(p, 3e5);  // the caller's values are not touched
  EXPECT_EQ(T, 330);
}

TEST_F(LiquidFuelTest, UnknownLiquidKindGivesZeroWithAMessage) {
  Mixture(3, 0);
  const double p = 1e5, T = 300;
  Ok([&] { EXPECT_EQ(engliqrho_(&p, &T, &kMix, &kFuel), 0.0); });
  EXPECT_EQ(Err(), "\nUnknown kind 3 of liquid properties of the gas with index 2 in mixture 1.\n");
}

}  // namespace
