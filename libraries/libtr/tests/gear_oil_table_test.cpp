/*
 * Checks the table of oil properties that each system keeps under a fluid index from 1 to 10. A
 * setter stores a value and counts the definition; the getter hands the value out when the count
 * is exactly one, and otherwise stops the run with a message. The temperature laws use the same
 * index but work from property splines or viscosity points; for the kinematic viscosity the set
 * defined last rules. Run yields the exit code of a fatal stop or nullopt, and capture gathers the
 * message text, so it is cleared before a new message is compared.
 */
#include "gear_oil_table.h"

#include <cmath>
#include <cstring>

#include "gear_test_support.h"
#include "splines.h"

namespace {

using OilTableTest = GearTest;

// kGetters, kSetters and kWords run in parallel: one index must mean the same property in all
// three, for example 3 for the visco pressure coefficient.
double (*const kGetters[])(const int*) = {tr_oil_get_density_,
                                          tr_oil_get_viscosity_,
                                          tr_oil_get_absolute_viscosity_,
                                          tr_oil_get_visco_pressure_coef_,
                                          tr_oil_get_bulk_modulus_,
                                          tr_oil_get_volume_,
                                          tr_oil_get_temperature_};
void (*const kSetters[])(const int*, const double*) = {tr_oil_set_density_,
                                                       tr_oil_set_viscosity_,
                                                       tr_oil_set_absolute_viscosity_,
                                                       tr_oil_set_visco_pressure_coef_,
                                                       tr_oil_set_bulk_modulus_,
                                                       tr_oil_set_volume_,
                                                       tr_oil_set_temperature_};
const char* const kWords[] = {
    "density",      "viscosity", "absolute viscosity", "visco pressure coefficient",
    "bulk modulus", "volume",    "temperature"};

TEST_F(OilTableTest, GettersAcceptAnItemDefinedExactlyOnce) {
  const int fluid = 3;
  for (int i = 0; i < 7; ++i) {
    // The values 10 to 16 differ per item, so a getter that reads a neighbouring field fails the
    // comparison.
    const double value = 10.0 + i;
    kSetters[i](&fluid, &value);
    double got = 0;
    EXPECT_EQ(Run([&] { got = kGetters[i](&fluid); }), std::nullopt) << kWords[i];
    EXPECT_EQ(got, value);
  }
  EXPECT_EQ(system->properties[64], GetGlobalTrOilSystem()) << "the table lives in TR_OIL";

  // Fluid 4 was never defined.
  const int other = 4;
  for (int i = 0; i < 7; ++i) {
    capture.Clear();
    // The table exists by now because of fluid 3, so this stop comes from a definition count of
    // zero and not from an absent table.
    EXPECT_EQ(Run([&] { kGetters[i](&other); }), 1);
    EXPECT_EQ(capture.Err(), UndefinedOil(kWords[i], 4));
  }

  // A second definition is stored, but the getter refuses the ambiguity.
  const double again = 99;
  // The loop already set the volume of fluid 3 to 15 (index 5), which makes this its second
  // definition.
  tr_oil_set_volume_(&fluid, &again);
  capture.Clear();
  EXPECT_EQ(Run([&] { tr_oil_get_volume_(&fluid); }), 1);
  EXPECT_EQ(capture.Err(),
            "\nFatal error : the oil volume is defined several times for fluid indexed 3. You "
            "must have a unique fluid data icon with a value of fluid index at 3.\n"
            "Terminating the program.\n");
  // Fluid 3 sits at element 2 because the arrays count from zero. Reading the field directly
  // bypasses the count, which shows that 99 replaced 15.
  EXPECT_EQ(GetGlobalTrOilSystem()->volume[2], 99);
}

TEST_F(OilTableTest, NoTableMeansUndefined) {
  // No setter has run in this system: the getter creates nothing and reports the item.
  const int fluid = 1;
  EXPECT_EQ(Run([&] { tr_oil_get_absolute_viscosity_(&fluid); }), 1);
  EXPECT_EQ(capture.Err(), UndefinedOil("absolute viscosity", 1));
  // A read must not allocate the table as a side effect.
  EXPECT_EQ(system->properties[64], nullptr);
}

TEST_F(OilTableTest, FluidIndexIsCheckedByEveryEntry) {
  const double value = 1;
  // 0 and 11 lie just outside the two ends of the range, and -5 would index before the start of an
  // array.
  for (int fluid : {0, 11, -5}) {
    const std::string expected = "\nFatal error : the gear box oil fluid index " +
                                 std::to_string(fluid) +
                                 " must be in range [1..10].\nTerminating the program.\n";
    capture.Clear();
    EXPECT_EQ(Run([&] { tr_oil_set_density_(&fluid, &value); }), 1);
    EXPECT_EQ(capture.Err(), expected);
    capture.Clear();
    EXPECT_EQ(Run([&] { tr_oil_get_density_(&fluid); }), 1);
    EXPECT_EQ(capture.Err(), expected);
    capture.Clear();
    const int disc = 0;
    // The index has to be checked before the splines or points are looked up, or the message about
    // an undeclared oil would appear instead.
    EXPECT_EQ(Run([&] { tr_oil_kinematic_viscosity_at_(&fluid, &value, &disc); }), 1);
    EXPECT_EQ(capture.Err(), expected);
  }
  const int ten = 10;
  EXPECT_EQ(Run([&] { tr_oil_set_density_(&ten, &value); }), std::nullopt);
}

TEST_F(OilTableTest, EndOfRunClearsTheCountersAndKeepsTheValues) {
  const int fluid = 2;
  DefineOil(fluid, 870, 4e-5, 0.002, 0.035, 2e-8);
  KorcallAtEnd(0);
  EXPECT_EQ(GetGlobalTrOilSystem()->density[1], 870);
  // The 870 is still stored, but with its count back at zero the getter treats it as undefined.
  EXPECT_EQ(Run([&] { tr_oil_get_density_(&fluid); }), 1);
  EXPECT_EQ(capture.Err(), UndefinedOil("density", 2));
  // A new definition counts from zero again.
  const double density = 880;
  // Without the reset this would be the second definition of the density and the getter below
  // would stop.
  tr_oil_set_density_(&fluid, &density);
  EXPECT_EQ(tr_oil_get_density_(&fluid), 880);
}

TEST_F(OilTableTest, EachSystemHasItsOwnTable) {
  const int fluid = 1;
  DefineOil(fluid, 870, 4e-5, 0.002, 0.035, 2e-8);
  // Keeps the system that holds the 870, so that it can be made current again after the other one
  // has been read.
  GlobalSystem* first = system;
  MakeCurrent(1, 1, 1, 0);
  EXPECT_EQ(Run([&] { tr_oil_get_density_(&fluid); }), 1);
  SetGlobalSystem(first);
  EXPECT_EQ(tr_oil_get_density_(&fluid), 870);
}

// ln(ln nu) = a + b ln T, the double-logarithmic law, at a temperature in kelvin.
double Walther(double a, double b, double kelvin) {
  // With b negative the viscosity falls as the oil warms: a = 20 and b = -3.3 give about 16.7 at
  // 313.15 K and 4.86 at 373.15 K.
  return std::exp(std::exp(a + b * std::log(kelvin)));
}

TEST_F(OilTableTest, ViscosityFitReproducesTheDoubleLogarithmicLaw) {
  const double a = 20.0, b = -3.3;
  const double temperatures[] = {313.15, 343.15, 373.15, 393.15};
  double viscosities[4];
  // The points lie exactly on the law, so a fit that recovers a and b must also reproduce it at
  // 330 K, between two of them.
  for (int i = 0; i < 4; ++i) viscosities[i] = Walther(a, b, temperatures[i]);
  const int n = 4;
  const double at = 330.0;
  double result = 0;
  int status = -1;
  tr_oil_viscosity_fit_(&at, &n, viscosities, temperatures, &result, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(result, Walther(a, b, at), 1e-10 * result);

  // Equal temperatures: no fit and a result of 0.
  const double same[] = {300, 300, 300};
  const int three = 3;
  // result still holds the value of the successful fit, so the 0 expected below proves that a
  // failed fit writes it.
  tr_oil_viscosity_fit_(&at, &three, viscosities, same, &result, &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(result, 0);
}

TEST_F(OilTableTest, KinematicViscosityFromThePointsOrTheSplines) {
  const int fluid = 5, disc = 0;
  const double a = 20.0, b = -3.3;
  const double kelvin[] = {313.15, 343.15, 373.15};
  const double nu[] = {Walther(a, b, kelvin[0]), Walther(a, b, kelvin[1]),
                       Walther(a, b, kelvin[2])};

  // Neither splines nor points.
  const double density = 870;
  // The density alone creates the table, so the stop below is due to the missing viscosity data.
  tr_oil_set_density_(&fluid, &density);
  double celsius = 40.0;
  EXPECT_EQ(Run([&] { tr_oil_kinematic_viscosity_at_(&fluid, &celsius, &disc); }), 1);
  EXPECT_EQ(capture.Err(),
            "\nIndex of oil for a thermal transmission component does not correspond to an oil "
            "declared with TROP2A submodel.\n\nCheck the submodel used for oil definition.\n");

  tr_oil_set_viscosity_points_(&fluid, kelvin, nu);
  // The caller's temperature is read, never written, also at a value whose round trip
  // through kelvin is not exact.
  for (double t : {40.0, 0.1, 55.5}) {
    celsius = t;
    const double got = tr_oil_kinematic_viscosity_at_(&fluid, &celsius, &disc);
    EXPECT_EQ(std::memcmp(&celsius, &t, sizeof t), 0);
    // The points are in kelvin while the argument is in degrees Celsius, hence the 273.15. The
    // factor 1e-6 scales the result: 16.7 at 40 degrees is returned as 1.67e-5.
    EXPECT_NEAR(got, Walther(a, b, t + 273.15) * 1e-6, 1e-10 * got);
  }
  celsius = kelvin[0] - 273.15;
  EXPECT_NEAR(tr_oil_kinematic_viscosity_at_(&fluid, &celsius, &disc), nu[0] * 1e-6, 1e-16);

  // Property splines over the temperature as given; defined after the points they rule.
  const int n = 2, hold = 2;
  const double tx[] = {0, 100}, rho[] = {900, 800}, kin[] = {100, 10}, third[] = {1, 3};
  const int hRho = lsplinit_(&n, tx, rho, &hold, &hold);
  const int hKin = lsplinit_(&n, tx, kin, &hold, &hold);
  const int hThird = lsplinit_(&n, tx, third, &hold, &hold);
  tr_oil_set_splines_(&fluid, &hRho, &hKin, &hThird);
  // A quarter of the way along the straight lines from 0 to 100: 900 - 25 = 875, 100 - 22.5 = 77.5
  // and 1 + 0.5 = 1.5. The dynamic viscosity is the product of the first two, with the 1e-6
  // scaling.
  celsius = 25;
  EXPECT_DOUBLE_EQ(tr_oil_density_at_(&fluid, &celsius, &disc), 875);
  EXPECT_DOUBLE_EQ(tr_oil_kinematic_viscosity_at_(&fluid, &celsius, &disc), 77.5e-6);
  EXPECT_DOUBLE_EQ(tr_oil_third_property_at_(&fluid, &celsius, &disc), 1.5);
  EXPECT_DOUBLE_EQ(tr_oil_dynamic_viscosity_at_(&fluid, &celsius, &disc), 875 * 77.5e-6);
  // Defined twice: the temperature laws take it all the same.
  tr_oil_set_splines_(&fluid, &hRho, &hKin, &hThird);
  EXPECT_DOUBLE_EQ(tr_oil_density_at_(&fluid, &celsius, &disc), 875);
  // Points defined again switch the kinematic viscosity back to the fit.
  tr_oil_set_viscosity_points_(&fluid, kelvin, nu);
  // At 40 degrees the spline would give 64e-6 and the fit gives about 16.7e-6, so the result tells
  // which source was used.
  celsius = 40;
  EXPECT_NEAR(tr_oil_kinematic_viscosity_at_(&fluid, &celsius, &disc), Walther(a, b, 313.15) * 1e-6,
              1e-14);

  // Three equal temperatures cannot be fitted.
  const int flat = 6;
  const double equal[] = {300, 300, 300};
  // The setter accepts the equal temperatures; the failure shows only when a viscosity is asked
  // for.
  tr_oil_set_viscosity_points_(&flat, equal, nu);
  capture.Clear();
  EXPECT_EQ(Run([&] { tr_oil_kinematic_viscosity_at_(&flat, &celsius, &disc); }), 1);
  EXPECT_EQ(capture.Err(),
            "\nUnable to compute coefficients alpha or beta for kinematic viscosity calculation: "
            "division by zero occured.\n\nCheck the parameters of the fluid data icon: kinematic "
            "viscosities nu1, nu2, nu3 and their corresponding temperatures.\n");
  // The density law needs the splines.
  capture.Clear();
  // Fluid 6 has viscosity points but no splines, and points supply no density.
  EXPECT_EQ(Run([&] { tr_oil_density_at_(&flat, &celsius, &disc); }), 1);
}

}  // namespace
