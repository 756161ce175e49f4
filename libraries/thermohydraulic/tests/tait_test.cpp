// The Tait law against its closed form and the thermodynamic identities between its
// properties.
#include "th_test_support.h"

namespace {

class ThTait : public ThTest {};

struct TaitLaw {
  double rho_a, alpha, c, b0, b1, b2, b3, p0;
  double B(double tk) const { return b0 + b1 * tk + b2 * tk * tk + b3 * tk * tk * tk; }
  double Density(double p, double t) const {
    const double tk = t + 273.15;
    return rho_a * (1 - alpha * tk) / (1 - c * std::log(1 + (p - p0) / B(tk)));
  }
};

const TaitLaw kLaw{1092, 6.5e-4, 0.0894, 4e8, -6e5, 200, -0.1, 1e5};

struct State {
  double p, t;
};
const State kStates[] = {{1e5, 40}, {3e6, 10}, {2e7, 90}, {6e7, 140}, {5e3, -10}};

TEST_F(ThTait, DensityAndBulkModulusFollowTheClosedForm) {
  Ok([] { DefineTaitOil(1); });
  for (State s : kStates) {
    SCOPED_TRACE(testing::Message() << s.p << " " << s.t);
    const double rho = At(tfrhopti_, s.p, s.t, 1);
    EXPECT_REL(rho, kLaw.Density(s.p, s.t), 1e-14);
    EXPECT_REL(At(tfbulkpti_, s.p, s.t, 1), rho / DiffP(tfrhopti_, s.p, s.t, 1, 1e3), 1e-8);
    EXPECT_REL(At(tfalphapti_, s.p, s.t, 1), -DiffT(tfrhopti_, s.p, s.t, 1, 1e-3) / rho, 1e-7);
    EXPECT_REL(At(tfdvsdppti_, s.p, s.t, 1), DiffP(tfvspti_, s.p, s.t, 1, 1e3), 1e-7);
    EXPECT_REL(At(tfdvsdtpti_, s.p, s.t, 1), DiffT(tfvspti_, s.p, s.t, 1, 1e-3), 1e-7);
  }
  // At the reference pressure: rho0(T) and B / C.
  const double tk = 60 + 273.15;
  EXPECT_REL(At(tfrhopti_, 1e5, 60, 1), 1092 * (1 - 6.5e-4 * tk), 1e-15);
  EXPECT_REL(At(tfbulkpti_, 1e5, 60, 1), kLaw.B(tk) / 0.0894, 1e-14);
}

// dh = cp dT + v (1 - T alpha) dp and ds = cp / T dT - alpha v dp, with the Tait cp.
void ExpectTaitIdentities(int fi, double tolerance_t,
                          const std::vector<State>& states = {std::begin(kStates),
                                                              std::end(kStates)}) {
  for (State s : states) {
    SCOPED_TRACE(testing::Message() << s.p << " " << s.t);
    const double v = At(tfvspti_, s.p, s.t, fi), alpha = At(tfalphapti_, s.p, s.t, fi);
    const double cp = At(tfcppti_, s.p, s.t, fi), tk = s.t + 273.15;
    EXPECT_REL(DiffT(tfhpti_, s.p, s.t, fi, 1e-3), cp, tolerance_t);
    EXPECT_REL(tk * DiffT(tfspti_, s.p, s.t, fi, 1e-3), cp, tolerance_t);
    EXPECT_REL(DiffP(tfhpti_, s.p, s.t, fi, 1e3), v * (1 - tk * alpha), 1e-7);
    EXPECT_REL(DiffP(tfspti_, s.p, s.t, fi, 1e3), -alpha * v, 1e-7);
    // cp - cv = T alpha^2 B / rho, with cv = cp / gamma from the law's own gamma.
    const double gamma = At(tfgammapti_, s.p, s.t, fi), bulk = At(tfbulkpti_, s.p, s.t, fi);
    EXPECT_REL(cp - cp / gamma, tk * alpha * alpha * bulk * v, 1e-10);
  }
}

TEST_F(ThTait, PropertiesAreThermodynamicallyConsistent) {
  Ok([] { DefineTaitOil(1); });
  Ok([] { ExpectTaitIdentities(1, 1e-8); });
}

TEST_F(ThTait, ConsistentWithACpReferencePressureAwayFromTheDensityReference) {
  Ok([] { DefineTaitOil(1); });
  int fi = 1;
  double pt[2] = {3e7, 25};
  RegisterThFluidCpRefState_(pt, &fi);
  Ok([] { ExpectTaitIdentities(1, 1e-8); });
  EXPECT_NEAR(At(tfhpti_, 3e7, 25, 1), 0, 1e-9);
  EXPECT_NEAR(At(tfspti_, 3e7, 25, 1), 0, 1e-12);
  EXPECT_EQ(At(tfcppti_, 3e7, 70, 1), 1900 + 3 * 45 + 0.002 * 45 * 45);
}

TEST_F(ThTait, SoundSpeedPolynomialIsReproducedAtItsReferencePressure) {
  TaitValues values;
  values.cp_kind = 0;
  values.cp[0] = 1850;  // faster than the isothermal sound speed everywhere
  values.cp[1] = -2;
  values.cp[2] = 0.004;
  Ok([&] { DefineTaitOil(1, values); });
  for (double t : {0.0, 40.0, 100.0}) {
    const double dT = t - 40;
    EXPECT_REL(At(tfsoundspti_, 1e5, t, 1), 1850 - 2 * dT + 0.004 * dT * dT, 1e-12);
  }
  // The enthalpy integrates cp by Simpson's rule on one interval from T2: close to T2 the
  // rule is exact enough for the identities.
  const std::vector<State> nearReference = {{3e6, 42}, {2e7, 38}, {6e7, 45}};
  Ok([&] { ExpectTaitIdentities(1, 1e-7, nearReference); });
}

TEST_F(ThTait, SecondDensityDerivativeMatchesItsFiniteDifference) {
  Ok([] { DefineTaitOil(1); });
  for (State s : kStates) {
    double p = s.p, t = s.t, tp = s.t + 1e-3, tm = s.t - 1e-3;
    ThhNode node, up, down;
    int fi = 1;
    Ok([&] {
      tffilltempnode(&node, &p, &t, fi);
      tffilltempnode(&up, &p, &tp, fi);
      tffilltempnode(&down, &p, &tm, fi);
    });
    EXPECT_REL(taitd2rhodt2(&node), (taitdrhodt(&up) - taitdrhodt(&down)) / 2e-3, 1e-6);
    EXPECT_REL(taitvs(&node), 1 / taitrho(&node), 1e-15);
  }
}

TEST_F(ThTait, ConstantLawHasNoThermalExpansion) {
  TaitValues values;
  values.bdftype = 1;
  values.tait[1] = 0;
  Ok([&] { DefineTaitOil(1, values); });
  EXPECT_EQ(At(tfrhopti_, 2e7, 0, 1), At(tfrhopti_, 2e7, 100, 1));
  EXPECT_EQ(At(tfalphapti_, 2e7, 30, 1), 0);
  EXPECT_EQ(At(tfgammapti_, 2e7, 30, 1), 1);
  EXPECT_EQ(At(tfcppti_, 5e7, 70, 1), 1900 + 3 * 30);
  int fi = 1;
  double p = 2e7, t = 30;
  ThhNode node;
  Ok([&] { tffilltempnode(&node, &p, &t, fi); });
  EXPECT_EQ(taitd2rhodt2(&node), 0);
  EXPECT_EQ(taitdrhodt(&node), 0);
}

TEST_F(ThTait, GammaOfTheLawEqualsTheOneFromCpAlphaAndBulkModulus) {
  Ok([] {
    DefineTaitOil(1);
    DefineTaitOil(2, TaitValues{}, 2);
  });
  // Fluid 2 has constant vapour pressures but no gas: its corrections change nothing above
  // the vapour pressure, and its gamma comes from cp, alpha, B and rho.
  for (State s : {State{3e6, 10}, State{2e7, 90}}) {
    EXPECT_REL(At(tfgammapti_, s.p, s.t, 2), At(tfgammapti_, s.p, s.t, 1), 1e-11);
    EXPECT_REL(At(tfrhopti_, s.p, s.t, 2), At(tfrhopti_, s.p, s.t, 1), 1e-15);
  }
}

TEST_F(ThTait, VolumeDerivativesNeedATaitLaw) {
  Ok([] { DefineOil(1); });
  capture.Clear();
  EXPECT_EQ(Run([] { At(tfdvsdppti_, 1e5, 20, 1); }), 1);
  EXPECT_EQ(Err(), "tfdvsdppti_ supported only for TFFD4/TFFD04\n");
  capture.Clear();
  EXPECT_EQ(Run([] { At(tfdvsdtpti_, 1e5, 20, 1); }), 1);
  EXPECT_EQ(Err(), "tfdvsdtpti_ supported only for TFFD4/TFFD04\n");
}

TEST_F(ThTait, SoundSpeedOfAnyFluidComesFromTheAdiabaticModulus) {
  Ok([] { DefineOil(1); });
  const double c = At(tfsoundspti_, 2e7, 50, 1);
  EXPECT_REL(c * c, At(tfbulkadpti_, 2e7, 50, 1) / At(tfrhopti_, 2e7, 50, 1), 1e-14);
  EXPECT_REL(At(tfbulkadpti_, 2e7, 50, 1), At(tfgammapti_, 2e7, 50, 1) * At(tfbulkpti_, 2e7, 50, 1),
             1e-14);
  double p = 2e7, t = 50, x = 0, xu = 0;
  int fi = 1;
  EXPECT_EQ(tfsoundspti2_(&p, &t, &fi, &x, &xu), c);
}

}  // namespace
