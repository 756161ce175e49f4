// Properties of mixtures: which gases take part, specific heats and enthalpy, the Wilke
// mixing of viscosity and conductivity and the fraction-weighted sums of fixed-step runs, the
// isentropic flow function, the energy balance of a gas volume against closed forms, the
// common enthalpy reference, and the refusal of mixture sizes beyond the registry.
#include "engine_test_support.h"
#include "gas_test_data.h"

namespace {

class MixturePropertiesTest : public EngTest {
 protected:
  void Mixture(int mode) {
    Ok([&] { ASSERT_TRUE(RegisterFileMixture(mode, 1)); });
    capture.Clear();
  }
  static double Single(double (*entry)(const double*, const double*, const int*, const int*), int g,
                       double T) {
    const double p = 1e5;
    const int m = 1;
    return entry(&p, &T, &m, &g);
  }
  static void FixedStep(bool on) { SetFixedStepRun(on ? 204 : 0); }
};

const int kMix = 1;
const double kP = 2e5;

TEST_F(MixturePropertiesTest, GasesThatTakePart) {
  Mixture(1);
  // A negative fraction counts in h and the "all gases" gas constants, not in cp or density.
  const double y[3] = {1.1, -0.1, 0}, r[3] = {287, 300, 290}, T = 500;
  Ok([&] {
    EXPECT_NEAR(engmixrho_(&kP, &T, y, 3, &kMix, r), kP / (315.7 * T), 1e-12);
    const double cp = 1.1 * 1067.4;
    EXPECT_NEAR(engmixcp_(&kP, &T, y, 3, &kMix), cp, 1e-9);
    EXPECT_NEAR(engmixgamma_(&kP, &T, y, 3, &kMix, r), cp / (cp - 285.7), 1e-12);
    EXPECT_NEAR(engmixcritratio_(&kP, &T, y, 3, &kMix, r), -0.16896 * cp / (cp - 285.7) + 0.76564,
                1e-12);
    EXPECT_NEAR(engmixh_(&kP, &T, y, 3, &kMix), (1.1 * 1067.4 - 0.1 * 3500.8) * (T - 298.15), 1e-7);
    EXPECT_NEAR(engmixr_(y, 3, &kMix), 1.1 * 288.2979 - 0.1 * 72.9343, 1e-10);
    EXPECT_NEAR(engmixcv_(&kP, &T, y, 3, &kMix), 1.1 * (1067.4 - 288.2979), 1e-9);
    EXPECT_NEAR(engmixmu_(&kP, &T, y, 3, &kMix), 1.1 * 3.20103e-05, 1e-18);
    EXPECT_NEAR(engmixlambda_(&kP, &T, y, 3, &kMix), 1.1 * 0.0480227, 1e-15);
    const double nu = 1.1 * 3.20103e-05 / (kP / ((1.1 * 287 - 0.1 * 300) * T));
    EXPECT_NEAR(engmixnu_(&kP, &T, y, 3, &kMix, r), nu, 1e-15);
  });
}

TEST_F(MixturePropertiesTest, SpecificHeatsOfTheLinearAndPnLaws) {
  const double y[3] = {0.6, 0.1, 0.3}, T = 650;
  for (int mode : {2, 3}) {
    Mixture(mode);
    Ok([&] {
      double cp = 0, h = 0, r = 0;
      for (int g = 1; g <= 3; ++g) {
        cp += y[g - 1] * Single(enggascp_, g, T);
        h += y[g - 1] * Single(enggash_, g, T);
        r += y[g - 1] * enggetr_(&kMix, &g);
      }
      EXPECT_NEAR(engmixcp_(&kP, &T, y, 3, &kMix), cp, 1e-9) << mode;
      EXPECT_NEAR(engmixcv_(&kP, &T, y, 3, &kMix), cp - r, 1e-9) << mode;
      EXPECT_NEAR(engmixh_(&kP, &T, y, 3, &kMix), h, 1e-7) << mode;
    });
    EndRun();
  }
}

// Wilke's rule with weights w: sum_i w_i x_i / sum_j w_j phi_ij.
double Wilke(const std::vector<double>& w, const std::vector<double>& x,
             const std::vector<double>& M, bool conductivity) {
  double sum = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    if (!(w[i] > 0)) continue;
    double d = 0;
    for (size_t j = 0; j < w.size(); ++j) {
      if (!(w[j] > 0)) continue;
      const double ratio =
          x[i] / x[j] * std::pow(M[conductivity ? i : j] / M[conductivity ? j : i], 0.5);
      d += w[j] * std::pow(1 + std::sqrt(ratio), 2) / std::sqrt(8 * (1 + M[i] / M[j]));
    }
    sum += w[i] * x[i] / d;
  }
  return sum;
}

TEST_F(MixturePropertiesTest, WilkeMixingOfPnAndJanafGasesAndTheFixedStepSum) {
  const std::vector<double> y = {0.7, 0.05, 0.25};
  const double T = 700;
  for (int mode : {3, 4}) {
    Mixture(mode);
    Ok([&] {
      std::vector<double> mu(3), lambda(3), M(3);
      for (int g = 1; g <= 3; ++g) {
        mu[g - 1] = Single(enggasmu_, g, T);
        M[g - 1] = enggetmolarmass_(&kMix, &g);
        // Conductivity of a gas alone, by the fraction-weighted sum: the law's value.
        const double alone[3] = {g == 1 ? 1.0 : 0, g == 2 ? 1.0 : 0, g == 3 ? 1.0 : 0};
        FixedStep(true);
        lambda[g - 1] = engmixlambda_(&kP, &T, alone, 3, &kMix);
        FixedStep(false);
      }
      // Mass fractions are the weights of these laws; the constant 2.8284271 stands for sqrt(8).
      EXPECT_REL(engmixmu_(&kP, &T, y.data(), 3, &kMix), Wilke(y, mu, M, false), 1e-7) << mode;
      EXPECT_REL(engmixlambda_(&kP, &T, y.data(), 3, &kMix), Wilke(y, lambda, M, true), 1e-7)
          << mode;
      FixedStep(true);
      EXPECT_REL(engmixmu_(&kP, &T, y.data(), 3, &kMix), 0.7 * mu[0] + 0.05 * mu[1] + 0.25 * mu[2],
                 1e-14);
      EXPECT_REL(engmixlambda_(&kP, &T, y.data(), 3, &kMix),
                 0.7 * lambda[0] + 0.05 * lambda[1] + 0.25 * lambda[2], 1e-14);
      const double one[3] = {1, 0, 0};
      const double sum = engmixmu_(&kP, &T, one, 3, &kMix);
      FixedStep(false);
      // With one gas the two rules agree: its phi is 4 / (2.8284271 sqrt 2).
      EXPECT_REL(engmixmu_(&kP, &T, one, 3, &kMix), sum, 1e-7);
    });
    EndRun();
  }
}

TEST_F(MixturePropertiesTest, FlowFunctionOfTheIsentropicNozzle) {
  Mixture(1);
  const double y[3] = {1, 0, 0}, r[3] = {288.2979, 72.9343, 290.783}, T = 300;
  const double cp = 1067.4, R = 288.2979, g = cp / (cp - R);
  Ok([&] {
    for (double pr : {0.5, 0.9, 0.999}) {
      // Mass flow per area, upstream pressure and 1/sqrt(T) of a nozzle at pressure ratio pr.
      const double expected =
          std::sqrt(2 * g / (R * (g - 1)) * (std::pow(pr, 2 / g) - std::pow(pr, (g + 1) / g)));
      EXPECT_REL(engmixflowfn_(&pr, &kP, &T, y, 3, &kMix, r), expected, 1e-13) << pr;
    }
    const double one = 1, above = 1.2;
    EXPECT_EQ(engmixflowfn_(&one, &kP, &T, y, 3, &kMix, r), 0.0);
    const double back = engmixflowfn_(&above, &kP, &T, y, 3, &kMix, r);
    EXPECT_TRUE(std::isfinite(back));
    EXPECT_GT(back, 0);
  });
}

TEST_F(MixturePropertiesTest, VolumeBalanceAgainstClosedForms) {
  Mixture(1);
  const double r[3] = {288.2979, 72.9343, 290.783};
  const double cp = 1067.4, R = 288.2979, cv = cp - R;
  Ok([&] {
    // Adiabatic compression of a closed volume of air: dT/dt = -(gamma - 1) T (dV/dt) / V.
    const double V = 1e-3, T = 300, p = 1.2e5, mass = p * V / (R * T), y[3] = {1, 0, 0};
    const double mi[3] = {mass, 0, 0}, zero[3] = {0, 0, 0}, none = 0, dV = -2e-3;
    double dT = 0, dpV = 0, dy[3];
    engmixdtdt_(&dT, &dpV, zero, &none, dy, &T, &p, mi, &mass, y, &mass, &none, &none, &dV, &none,
                3, &kMix, r);
    EXPECT_REL(dT, -(cp / cv - 1) * T * dV / V, 1e-12);
    EXPECT_REL(dpV, mass * R * dT, 1e-12);
    EXPECT_EQ(dy[0], 0);

    // Filling a rigid volume with air at Tin: dT/dt = mdot (cp Tin - cv T) / (M cv).
    const double tin = 350, mdot = 0.01, hdot = mdot * cp * (tin - 298.15);
    const double dmi[3] = {mdot, 0, 0}, noVolume = 0;
    engmixdtdt_(&dT, &dpV, dmi, &mdot, dy, &T, &p, mi, &mass, y, &mass, &mdot, &hdot, &noVolume,
                &none, 3, &kMix, r);
    EXPECT_REL(dT, mdot * (cp * tin - cv * T) / (mass * cv), 1e-11);
    EXPECT_REL(dpV, mass * R * dT + R * T * mdot, 1e-11);

    // Fuel entering air changes the fractions by (dm_i - y_i dm) / m; heat raises T.
    const double fuel[3] = {0, mdot, 0}, heat = 50;
    engmixdtdt2_(&dT, &dpV, fuel, &mdot, dy, &T, &p, mi, &mass, y, &mass, &none, &none, &noVolume,
                 &heat, 3, &kMix, r);
    EXPECT_REL(dy[0], -mdot / mass, 1e-14);
    EXPECT_REL(dy[1], mdot / mass, 1e-14);
    // dT/dt from the first law: M cv dT/dt = Q - M (du/dy) dy/dt with u_i = h_i - r_i T.
    const double u1 = cp * (T - 298.15) - R * T, u2 = 3500.8 * (T - 298.15) - 72.9343 * T;
    EXPECT_REL(dT, (heat - mass * (u2 - u1) * mdot / mass) / (mass * cv), 1e-11);
  });
}

TEST_F(MixturePropertiesTest, CommonEnthalpyReferenceAndUpwindCopy) {
  Mixture(2);
  Ok([] { EXPECT_EQ(engmixtrefh_(3, &kMix), 298.15); });
  Stops([] {
    const int two = 2;
    EngGetGas(&kMix, &two)->tRefEnthalpy = 300;
    engmixtrefh_(3, &kMix);
  });
  EXPECT_EQ(
      Err(),
      "\nThe gas mixture is not computed with the same reference temperature for the gas 2.\n");
  const double a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  double dest[3] = {0, 0, 0};
  const double zero = 0, back = -1e-9;
  engupwindcopy_(3, &zero, a, b, dest);
  EXPECT_EQ(dest[2], 3);
  engupwindcopy_(2, &back, a, b, dest);
  EXPECT_EQ(dest[0], 4);
  EXPECT_EQ(dest[1], 5);
  EXPECT_EQ(dest[2], 3);
}

TEST_F(MixturePropertiesTest, MixtureSizesBeyondTheRegistryStopTheRun) {
  Mixture(1);
  std::vector<double> y(101, 0.0);
  y[0] = 1;
  const double T = 300;
  Stops([&] { engmixcp_(&kP, &T, y.data(), 4, &kMix); });
  EXPECT_EQ(Err(),
            "\nengmixcp_: 4 gases asked of mixture 1, which holds 3.\nTerminating the program.\n");
  capture.Clear();
  Stops([&] { engmixmu_(&kP, &T, y.data(), 101, &kMix); });
  EXPECT_EQ(
      Err(),
      "\nengmixmu_: 101 gases asked of mixture 1, which holds 3.\nTerminating the program.\n");
  capture.Clear();
  const int outside = 200;
  Stops([&] { engmixh_(&kP, &T, y.data(), 3, &outside); });
  EXPECT_EQ(Err(),
            "\nengmixh_: 3 gases asked of mixture 200, which holds 0.\nTerminating the program.\n");
  Ok([&] { EXPECT_EQ(engmixcp_(&kP, &T, y.data(), 0, &kMix), 0.0); });
}

TEST_F(MixturePropertiesTest, SaturationInsideTheMixtureRules) {
  std::vector<double> pn = GasData(3, 0);
  pn[6] = 1e-14;  // reference conductivity below the floor
  pn[5] = 1e-14;  // and the viscosity
  pn[9] = -5;     // cp polynomial negative
  const int one = 1;
  // The registration does not compare cp with r: the gas of negative cp registers as it is.
  Ok([&] { EngRegister3GasProp(pn.data(), "Air", &kMix, &one); });
  capture.Clear();
  const double y[1] = {1}, T = 300;
  Ok([&] {
    EXPECT_EQ(engmixcp_(&kP, &T, y, 1, &kMix), 0.0);
    EXPECT_EQ(engmixcp_(&kP, &T, y, 1, &kMix), 0.0);
    FixedStep(true);
    EXPECT_EQ(engmixmu_(&kP, &T, y, 1, &kMix), 1e-10);
    EXPECT_EQ(engmixlambda_(&kP, &T, y, 1, &kMix), 1e-10);
    EXPECT_EQ(engmixlambda_(&kP, &T, y, 1, &kMix), 1e-10);
    FixedStep(false);
  });
  EXPECT_EQ(
      Err(),
      "\nError in the data of gas 1 in mixture 1.\n\nHeat capacity is saturated to 0.\n"
      "\nError in data of gas 1 in mixture 1.\n\nAbsolute viscosity is saturated to 1.e-10.\n"
      "\nError in data of gas 1 in mixture 1.\n\nThermal conductivity is saturated to 1.e-10.\n");
}

}  // namespace
