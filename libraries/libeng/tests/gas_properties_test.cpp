// Properties of single gases against hand calculations from the gas data files: the
// constant, linear, PN and Janaf laws, their continuation beyond the validity ranges
// (checked by finite differences), the enthalpy reference, the saturation of unphysical
// values and the once-only range warnings.
#include <functional>

#include "engine_test_support.h"
#include "gas_test_data.h"

namespace {

constexpr double kT0 = 298.15;

class GasPropertiesTest : public EngTest {
 protected:
  // Mixture 1 of the gas properties mode (1 constant, 2 linear, 3 PN, 4 Janaf).
  void Mixture(int mode) {
    Ok([&] { ASSERT_TRUE(RegisterFileMixture(mode, 1)); });
    capture.Clear();
  }
  static double Cp(int g, double T, double p = 1e5) { return Call(enggascp_, g, T, p); }
  static double H(int g, double T, double p = 1e5) { return Call(enggash_, g, T, p); }
  static double Mu(int g, double T, double p = 1e5) { return Call(enggasmu_, g, T, p); }
  static double Call(double (*entry)(const double*, const double*, const int*, const int*), int g,
                     double T, double p) {
    const int m = 1;
    double result = 0;
    KorGuard([&] { result = entry(&p, &T, &m, &g); });
    return result;
  }
};

// Simpson's rule over [a, b] with 2000 intervals.
double Integral(const std::function<double(double)>& f, double a, double b) {
  const int n = 2000;
  const double h = (b - a) / n;
  double sum = f(a) + f(b);
  for (int i = 1; i < n; ++i) sum += f(a + i * h) * (i % 2 ? 4 : 2);
  return sum * h / 3;
}

double Derivative(const std::function<double(double)>& f, double x, double h = 1e-3) {
  return (f(x + h) - f(x - h)) / (2 * h);
}

TEST_F(GasPropertiesTest, ConstantModel) {
  Mixture(1);
  for (double T : {250.0, 298.15, 900.0}) {
    EXPECT_EQ(Cp(1, T), 1067.4);
    EXPECT_NEAR(H(1, T), 1067.4 * (T - kT0), 1e-9);
    EXPECT_EQ(Mu(1, T), 3.20103e-05);
  }
  EXPECT_EQ(H(3, kT0), 0.0);
  const int m = 1, g = 1;
  const double p = 2e5, T = 400;
  Ok([&] {
    EXPECT_EQ(enggetr_(&m, &g), 288.2979);
    EXPECT_NEAR(enggasrho_(&p, &T, &m, &g), 2e5 / (288.2979 * 400), 1e-12);
    EXPECT_EQ(enggettrefh_(&m, &g), kT0);
    EXPECT_EQ(enggethconst_(&m, &g), 0.0);
    EXPECT_EQ(enggetngas_(&m), 3);
  });
}

TEST_F(GasPropertiesTest, LinearModelThroughItsTwoDataPoints) {
  Mixture(2);
  // Fuel: cp 1637.91 at 295 K and 3263.36 at 700 K; viscosity 5.42873e-06 and 1.2751e-05.
  auto line = [](double f1, double f2, double T) {
    return f1 + (f2 - f1) * (T - 295) / (700 - 295);
  };
  for (double T : {295.0, 500.0, 700.0, 1200.0}) {
    EXPECT_NEAR(Cp(2, T), line(1637.91, 3263.36, T), 1e-9) << T;
    EXPECT_NEAR(Mu(2, T), line(5.42873e-06, 1.2751e-05, T), 1e-18) << T;
    // h is the area under the straight cp line from 298.15 K: a trapezoid.
    const double h = (T - kT0) * (line(1637.91, 3263.36, T) + line(1637.91, 3263.36, kT0)) / 2;
    EXPECT_NEAR(H(2, T), h, 1e-7) << T;
  }
}

TEST_F(GasPropertiesTest, PnModelInsideItsRange) {
  Mixture(3);
  // Air: cpRef 1011.74, polynomial 0.992575 + 0.000231235 d - 4.73062e-08 d^2 with d = T - 300.
  auto cp = [](double T) {
    const double d = T - 300;
    return 1011.74 * (0.992575 + 0.000231235 * d - 4.73062e-08 * d * d);
  };
  for (double T : {250.0, 800.0, 2000.0}) {
    const double d = T - 300;
    EXPECT_NEAR(Cp(1, T), cp(T), 1e-9) << T;
    EXPECT_REL(H(1, T), Integral(cp, kT0, T), 1e-12) << T;
    const double x = 0.0315593 + 0.00060847 * d - 1.64915e-07 * d * d;
    EXPECT_REL(Mu(1, T), 1.84e-05 * std::pow(10.0, x), 1e-13) << T;
  }
  EXPECT_NEAR(H(1, kT0), 0, 1e-9);
}

TEST_F(GasPropertiesTest, PnModelContinuesBeyondItsRange) {
  Mixture(3);
  auto cp = [](double T) { return Cp(1, T); };
  auto h = [](double T) { return H(1, T); };
  auto mu = [](double T) { return Mu(1, T); };
  for (double bound : {200.0, 2500.0}) {
    const double side = bound < 1000 ? -1 : 1, reach = bound < 1000 ? 100 : 400;
    // Continuous at the bound, straight beyond it with the law's slope there.
    EXPECT_NEAR(cp(bound + side * 1e-7), cp(bound - side * 1e-7), 1e-6);
    const double slope = (cp(bound - side * 1e-3) - cp(bound - side * 2e-3)) / (side * 1e-3);
    EXPECT_NEAR((cp(bound + side * reach) - cp(bound)) / (side * reach), slope,
                1e-5 * std::fabs(slope) + 1e-9);
    const double a = bound + side * 20, b = bound + side * 60, c = bound + side * 100;
    EXPECT_NEAR(cp(a) - 2 * cp(b) + cp(c), 0, 1e-9);
    EXPECT_NEAR(mu(a) - 2 * mu(b) + mu(c), 0, 1e-18);
    EXPECT_NEAR(mu(bound + side * 1e-7), mu(bound - side * 1e-7), 1e-13);
    // The enthalpy stays the integral of the continued cp.
    for (double T : {bound + side * 1e-2, bound + side * 90})
      EXPECT_NEAR(Derivative(h, T), cp(T), 1e-5) << T;
  }
}

TEST_F(GasPropertiesTest, JanafModelSwitchesSetsAtTheMidTemperature) {
  Mixture(4);
  // Air: M 28.84; low set below 1000 K, high set from 1000 K.
  const double r = 8314.51 / 28.84;
  const double low[5] = {3.58377638120596, -0.000727005926044864, 1.67057137771479e-06,
                         -1.09206566722999e-10, -4.31764136282686e-13};
  const double high[5] = {3.10130900254001, 0.00124137471506081, -4.18815639414009e-07,
                          6.64158045301612e-11, -3.91274004157294e-15};
  auto poly = [](const double* a, double T) {
    return a[0] + a[1] * T + a[2] * T * T + a[3] * T * T * T + a[4] * T * T * T * T;
  };
  for (double T : {300.0, 600.0, 999.0}) EXPECT_REL(Cp(1, T), r * poly(low, T), 1e-14) << T;
  for (double T : {1000.0, 2500.0, 5999.0}) EXPECT_REL(Cp(1, T), r * poly(high, T), 1e-14) << T;
  auto cp = [](double T) { return Cp(1, T); };
  auto h = [](double T) { return H(1, T); };
  EXPECT_NEAR(h(kT0), 0, 1e-9);
  // Below 1000 K the enthalpy is the integral of the low-set cp from 298.15 K.
  EXPECT_REL(h(900), Integral(cp, kT0, 900), 1e-12);
  for (double T : {150.0, 500.0, 1500.0, 5000.0, 6500.0})
    EXPECT_NEAR(Derivative(h, T), cp(T), 1e-4) << T;
  // Beyond 6000 K cp goes on straight.
  EXPECT_NEAR(cp(7000) - 2 * cp(7500) + cp(8000), 0, 1e-8);
  EXPECT_NEAR(cp(6000 + 1e-7), cp(6000 - 1e-7), 1e-5);
  // Yaws viscosity in units of 1e-7 Pa s inside 150..1550 K.
  for (double T : {300.0, 1200.0})
    EXPECT_REL(Mu(1, T), (42.33443 + 0.4980166 * T - 8.649005e-05 * T * T) * 1e-7, 1e-14);
  auto mu = [](double T) { return Mu(1, T); };
  EXPECT_NEAR(mu(100) - 2 * mu(120) + mu(140), 0, 1e-18);
  EXPECT_NEAR(mu(150 - 1e-7), mu(150 + 1e-7), 1e-13);
}

TEST_F(GasPropertiesTest, EnthalpyConstantOfEachModel) {
  Mixture(4);
  // Janaf: the low set's a6 lowered by h/r at 298.15 K, so that h/r = polynomial part + a6.
  const double a[5] = {3.58377638120596, -0.000727005926044864, 1.67057137771479e-06,
                       -1.09206566722999e-10, -4.31764136282686e-13};
  auto part = [&](double T) {
    return a[0] * T + a[1] * T * T / 2 + a[2] * std::pow(T, 3) / 3 + a[3] * std::pow(T, 4) / 4 +
           a[4] * std::pow(T, 5) / 5;
  };
  const int m = 1, g = 1;
  Ok([&] { EXPECT_NEAR(enggethconst_(&m, &g), -part(kT0), 1e-9); });
  EndRun();
  Mixture(2);
  Ok([&] {
    // Linear: h = a T + b T^2 / 2 + constant.
    const double T = 500;
    const double b = (1081.79 - 1011.53) / 405, intercept = 1011.53 - b * 295;
    EXPECT_NEAR(enggethconst_(&m, &g), H(1, T) - intercept * T - b * T * T / 2, 1e-7);
  });
}

TEST_F(GasPropertiesTest, UnphysicalValuesSaturateWithOneReport) {
  std::vector<double> janaf = GasData(4, 0), pn = GasData(3, 0);
  janaf[9] = -1e-12;  // high-set a5: cp turns negative far beyond 6000 K
  pn[5] = 1e-13;      // reference viscosity below the floor
  const int m = 2, one = 1, two = 2;
  Ok([&] {
    ASSERT_EQ(EngRegister3GasProp(janaf.data(), "Air", &m, &one), 0);
    ASSERT_EQ(EngRegister3GasProp(pn.data(), "Air", &m, &two), 0);
  });
  capture.Clear();
  const double p = 1e5;
  double hot = 20000, cold = -5, cool = 300;
  Ok([&] {
    EXPECT_EQ(enggascp_(&p, &hot, &m, &one), 0.0);
    EXPECT_EQ(enggascp_(&p, &hot, &m, &one), 0.0);
    EXPECT_EQ(enggasmu_(&p, &cool, &m, &two), 1e-10);
    EXPECT_EQ(enggasmu_(&p, &cool, &m, &two), 1e-10);
  });
  EXPECT_EQ(
      Err(),
      "\nError in data of gas 1 in mixture 2.\n\nSpecific heat is saturated to 0.\n"
      "\nError in data of gas 2 in mixture 2.\n\nAbsolute viscosity is saturated to 1.e-10.\n");
  capture.Clear();
  // At T <= 0 the value is saturated silently and the flag stays clear.
  const int three = 3;
  Ok([&] {
    EngGas* gas = nullptr;
    ASSERT_EQ(EngRegister3GasProp(GasData(1, 0).data(), "Air", &m, &three), 0);
    gas = EngGetGas(&m, &three);
    gas->cpRef = -3;
    EXPECT_EQ(enggascp_(&p, &cold, &m, &three), 0.0);
    EXPECT_EQ(gas->warnFlags[5], 0);
  });
  EXPECT_EQ(Err(), "");
}

TEST_F(GasPropertiesTest, RangeWarningsOncePerGasAndSide) {
  Mixture(3);
  const double p = 1e5;
  const int m = 1;
  auto check = [&](double T) { Ok([&] { engchecktrange_(&p, &T, 3, &m); }); };
  check(200);  // the bound itself gives no minimum warning
  EXPECT_EQ(Err(), "");
  check(150);
  std::string expected;
  for (int g = 1; g <= 3; ++g)
    expected += "\nWarning: minimum temperature allowed has been reached\n\nusing gas " +
                std::to_string(g) + " in mixture 1.\n\nLinear extrapolation is made\n";
  EXPECT_EQ(Err(), expected);
  capture.Clear();
  check(100);
  check(2500);
  check(3000);
  EXPECT_EQ(Err().size(), expected.size());  // the three maximum warnings only
  EXPECT_NE(Err().find("\nWarning: maximum temperature allowed has been reached\n\nusing gas 2"),
            std::string::npos);
  EndRun();

  Mixture(4);
  check(140);  // below the viscosity, conductivity and cp ranges of air: one warning
  const std::string air =
      "\nWarning: minimum absolute viscosity temperature allowed has been reached\n"
      "\nusing gas 1 in mixture 1.\n\nLinear extrapolation is made\n";
  EXPECT_EQ(Err().substr(0, air.size()), air);
  capture.Clear();
  check(100);  // also below the conductivity and cp ranges: no second minimum warning
  EXPECT_EQ(Err(), "");
  check(1520);  // above the air conductivity range (1500 K) only
  const std::string conductivity =
      "\nWarning: maximum thermal conductivity temperature allowed has been reached\n"
      "\nusing gas 1 in mixture 1.\n";
  EXPECT_EQ(Err().substr(0, conductivity.size()), conductivity);
}

}  // namespace
