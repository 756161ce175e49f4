// Property splines: the ratio of specific heats, isentropic temperatures of the fluid and
// of a node, and p = f(rho).
#include "splines.h"

#include "ndspline.h"
#include "th_test_support.h"

namespace {

class ThSplines : public ThTest {};

// The grid of a caller's axis of an n-D spline.
std::vector<double> SplineAxis(int handle, int axis) {
  const NdSpline& s = GetNdSplineRegistry()->records[handle];
  for (int i = 0; i < s.dimension; ++i)
    if (s.axisOrder[i] == axis) return {s.axes[i], s.axes[i] + s.sizes[i]};
  return {};
}

TEST_F(ThSplines, GammaSplineInterpolatesTheComputedRatio) {
  Ok([] { DefineTaitOil(1, TaitValues{}, 0); });
  tfsetnowarnings(1);
  int fi = 1, status = -1;
  Ok([&] { status = tfcreate_gamma_spline_(&fi); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(tfgetnowarnings(), 0);
  const th_fluid* f = GetThFluid(&fi);
  ASSERT_GE(f->gamma_spline, 0);
  const std::vector<double> p = SplineAxis(f->gamma_spline, 0);
  ASSERT_EQ(p.size(), 50u);
  EXPECT_EQ(p.front(), 10000);
  EXPECT_EQ(p.back(), 1e8 - 1);
  for (double t : {15.0, 77.7}) {
    double pp = 3.3e7, tt = t;
    ThhNode node;
    Ok([&] { tffilltempnode(&node, &pp, &tt, fi); });
    EXPECT_REL(tfgammaspline(&node), taitgamma(&node), 1e-6);
    EXPECT_REL(tfbulkad(&node), tfgammaspline(&node) * tfbulk(&node), 1e-15);
  }
}

TEST_F(ThSplines, GasTransportHasNoGammaSpline) {
  Ok([] { DefineTaitOil(1, TaitValues{}, 2); });
  int fi = 1;
  GetThFluid(&fi)->aer_model = 2;
  int status = -1;
  Ok([&] { status = tfcreate_gamma_spline_(&fi); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(GetThFluid(&fi)->gamma_spline, -1);
  double p = 2e7, t = 30, x = 0, xu = 0;
  EXPECT_REL(tfbulkadpti2_(&p, &t, &fi, &x, &xu),
             tfgammapti2_(&p, &t, &fi, &x, &xu) * tfbulkpti2_(&p, &t, &fi, &x, &xu), 1e-12);
}

TEST_F(ThSplines, GammaPressureAxisOfAThreePhaseLiquid) {
  // The 15 points below pvaph run from 0.75 pvapl, whatever the size of the vapour pressures; a
  // pvapl of 0 is placed at 1000 Pa (no higher than pvaph), a pvaph of 0 at 1000 Pa.
  struct Case {
    double p_max, psat, pvaph, pvapl, lowest, high;
  };
  int fi = 0;
  for (Case c : {Case{1e8, 5e5, 2000, 1000, 750, 2000}, Case{4e5, 5e5, 2000, 1000, 750, 2000},
                 Case{1e8, 5e5, 2000, 0, 750, 2000}, Case{1e8, 5e5, 600, 400, 300, 600},
                 Case{4e5, 5e5, 40, 2, 1.5, 40}, Case{1e8, 5e5, 600, 0, 450, 600},
                 Case{1e8, 5e5, 0, 0, 750, 1000}}) {
    SCOPED_TRACE(testing::Message() << c.p_max << " " << c.pvaph << " " << c.pvapl);
    ++fi;
    TaitValues values;
    values.ranges[3] = c.p_max;
    Ok([&] { DefineTaitOil(fi, values, 2); });
    th_fluid* f = GetThFluid(&fi);
    f->psat = c.psat;
    f->pvaph = c.pvaph;
    f->pvapl = c.pvapl;
    int status = -1;
    Ok([&] { status = tfcreate_gamma_spline_(&fi); });
    ASSERT_EQ(status, 0);
    const std::vector<double> p = SplineAxis(f->gamma_spline, 0);
    ASSERT_EQ(p.size(), 50u);
    for (size_t i = 1; i < p.size(); ++i) ASSERT_GT(p[i], p[i - 1]) << i;
    EXPECT_NEAR(p.back(), c.p_max - 1, 1e-6 * c.p_max);
    EXPECT_NEAR(p[15], c.high, 1e-9);
    const bool abovePsat = c.p_max - 1 > c.psat;
    EXPECT_EQ(std::count(p.begin(), p.end(), c.psat), abovePsat ? 1 : 0);
    EXPECT_NEAR(p[0], c.lowest, 1e-9);
  }
}

TEST_F(ThSplines, FluidIsentropicTemperatureKeepsTheEntropy) {
  TaitValues values;
  values.ranges[3] = 4e7;
  Ok([&] { DefineTaitOil(1, values); });
  int fi = 1, status = -1;
  Ok([&] { status = tfcreate_isentropic_temp_spline(&fi); });
  ASSERT_EQ(status, 0);
  const th_fluid* f = GetThFluid(&fi);
  const std::vector<double> p = SplineAxis(f->isos_spline, 0);
  ASSERT_EQ(p.size(), 20u);
  EXPECT_EQ(p.front(), 2001);
  EXPECT_EQ(p.back(), 4e7 - 1);
  const std::vector<double> t = SplineAxis(f->isos_spline, 2);
  ASSERT_EQ(t.size(), 20u);
  // At grid points the entropy is kept to the root finder's accuracy, between them to the
  // interpolation's; a start pressure equal to the end pressure keeps the temperature.
  struct Case {
    double p_end, p_start, t_start, tolerance;
  };
  for (Case c : {Case{p[17], p[2], t[5], 1e-10}, Case{p[1], p[19], t[12], 1e-10},
                 Case{3.1e7, 1.3e6, 55, 1e-5}}) {
    double pe = c.p_end, ps = c.p_start, ts = c.t_start, t_end = 0;
    Ok([&] { t_end = tfisentropictemppti_(&pe, &ps, &ts, &fi); });
    EXPECT_NEAR(At(tfspti_, pe, t_end, 1), At(tfspti_, ps, ts, 1),
                c.tolerance * std::fabs(At(tfspti_, ps, ts, 1)) + 1e-9);
    EXPECT_NE(t_end, ts);
  }
  double pe = p[4], ts = t[9], same = 0;
  Ok([&] { same = tfisentropictemppti_(&pe, &pe, &ts, &fi); });
  EXPECT_NEAR(same, ts, 1e-10);
}

TEST_F(ThSplines, FluidIsentropicTemperatureIsOnlyEvaluated) {
  // Without a spline the evaluation reports the invalid handle and gives the start temperature.
  Ok([&] { DefineTaitOil(1); });
  int fi = 1;
  double pe = 3e7, ps = 1e6, ts = 55, t_end = 0;
  capture.Clear();
  Ok([&] { t_end = tfisentropictemppti_(&pe, &ps, &ts, &fi); });
  EXPECT_EQ(t_end, 55);
  EXPECT_EQ(GetThFluid(&fi)->isos_spline, -1);
  EXPECT_EQ(Err(), "\n\nCall to spleval with invalid index -1\n");
}

TEST_F(ThSplines, FluidIsentropicTemperatureNeedsARisingPressureRange) {
  // The axis runs from pvaph + 1 (here 2001) to p_max - 1.
  struct Case {
    double pvaph, p_max;
  };
  int fi = 0;
  for (Case c : {Case{2000, 2002}, Case{2000, 1500}, Case{-1e308, 1e308}}) {
    SCOPED_TRACE(testing::Message() << c.pvaph << " " << c.p_max);
    ++fi;
    Ok([&] { DefineTaitOil(fi); });
    th_fluid* f = GetThFluid(&fi);
    f->pvaph = c.pvaph;
    f->p_max = c.p_max;
    capture.Clear();
    int status = -1;
    Ok([&] { status = tfcreate_isentropic_temp_spline(&fi); });
    EXPECT_EQ(status, 2);
    EXPECT_EQ(f->isos_spline, -1);
    EXPECT_EQ(Err(),
              "Error while creating spline for isentropic temperature for Thermal Hydraulic "
              "fluid index " +
                  std::to_string(fi) + "\nCheck pressure ranges.\n");
  }
}

TEST_F(ThSplines, NodeIsentropicTemperatureStartsAtTheNodeState) {
  TaitValues values;
  values.ranges[3] = 4e7;
  Ok([&] { DefineTaitOil(1, values); });
  int fi = 1;
  th_fluid* f = GetThFluid(&fi);
  f->thh_mode = 2;
  f->inittemp = 2;
  double p = 5e6, t = 35, x = 0, xu = 0, id = -1;
  int aeropt = -1, mode = 1, err = 0;
  Ok([&] { tfregisternode2(&p, &t, &x, &xu, &fi, 1, &id, &aeropt, &mode, &err, "PUMP", 1); });
  ASSERT_EQ(err, 0);
  EXPECT_NEAR(t, 35, 1e-9);
  const double s0 = At(tfspti_, 5e6, 35, 1);
  for (double pressure : {1e6, 2.2e7, 3.9e7}) {
    p = pressure;
    Ok([&] { tfupdatenode_(&p, &t, &x, &xu, &id); });
    EXPECT_NEAR(At(tfspti_, p, t, 1), s0, 1e-4 * std::fabs(s0)) << pressure;
  }
  EXPECT_GT(GetThhNode(0)->ind_isos_temp, -1);
}

TEST_F(ThSplines, NodeIsentropicTemperatureWithGasDynamics) {
  // An oil with 1 % gas, constant vapour pressures 2000 / 1000 Pa, saturation pressure 5e5 Pa
  // and gas transport with dynamics.
  int fi = 1;
  Ok([&] {
    DefineOil(fi, 20, 2);
    int cav = 2, aer = 3;
    double content = 1, n = 1.4, mu_g = 1.8e-5, ph = 2000, pl = 1000, mu_v = 1e-5, m = 200,
           rho_g = 1.29, cp_g = 1004, cp_v = 1800, lam_g = 0.026, lam_v = 0.015, tau_a = 0.01,
           tau_d = 0.1, psat = 5e5;
    char empty[] = "";
    tfsetpsat(&psat, &fi);
    ASSERT_EQ(RegisterThFluidAerationProp_(&cav, &content, &n, &mu_g, &ph, &pl, &mu_v, &m, &rho_g,
                                           &cp_g, &cp_v, &lam_g, &lam_v, empty, empty, &aer, &tau_a,
                                           &tau_d, &fi),
              0);
  });
  th_fluid* f = GetThFluid(&fi);
  ASSERT_EQ(f->aer_model, 3);
  f->thh_mode = 2;
  f->inittemp = 2;
  double p = 2e6, t = 40, x = 0.0001, xu = 0.00005, id = -1;
  int aeropt = 3, mode = 2, err = 0;
  Ok([&] { tfregisternode2(&p, &t, &x, &xu, &fi, 1, &id, &aeropt, &mode, &err, "PUMP", 1); });
  ASSERT_EQ(err, 0) << Err();
  const int handle = GetThhNode(0)->ind_isos_temp;
  ASSERT_GT(handle, -1);
  const std::vector<double> pressures = SplineAxis(handle, 0), gas = SplineAxis(handle, 1);
  const std::vector<double> undissolved = SplineAxis(handle, 2);
  ASSERT_EQ(gas.size(), 10u);
  ASSERT_EQ(undissolved.size(), 5u);
  EXPECT_EQ(gas.back(), 0.001);
  EXPECT_EQ(undissolved.back(), 0.001);

  // The target entropy: the start state with the node's own fractions.
  auto entropy = [&](double pressure, double temperature, double total, double free) {
    ThhNode node;
    tffilltempnode2(&node, &pressure, &temperature, fi, &total, &free);
    return tfs(&node);
  };
  double target = 0;
  Ok([&] { target = entropy(2e6, 40, x, xu); });
  // Column l of the table is computed with the undissolved fractions 0 to gas[l]: at its grid
  // points the temperature keeps the entropy there, and the column of no gas is flat. (At the
  // highest undissolved fractions of the last columns the root lies outside the search bracket
  // and the first estimate stays.)
  for (int i : {21, 25, 30, 35, 37})
    for (int l : {0, 4})
      for (int k : {0, 2, 4}) {
        double point[3] = {pressures[i], gas[l], undissolved[k]}, value = 0, s = 0;
        Ok([&] {
          ASSERT_EQ(spleval(&handle, point, &value), 1);
          s = entropy(pressures[i], value, gas[l], gas[l] * k / 4);
        });
        EXPECT_NEAR(s, target, 1e-8 * std::fabs(target))
            << pressures[i] << " " << gas[l] << " " << undissolved[k];
        if (l == 0) {
          double none[3] = {pressures[i], 0, 0}, flat = 0;
          Ok([&] { spleval(&handle, none, &flat); });
          EXPECT_EQ(value, flat);
        }
      }
}

TEST_F(ThSplines, NodeIsentropicTemperatureOfALiquidThatReleasesGas) {
  // Gas transport and constant vapour pressures: below the saturation pressure the released
  // gas and the vapour enter the path integral of the first estimate.
  TaitValues values;
  values.ranges[3] = 4e7;
  Ok([&] { DefineTaitOil(1, values, 2); });
  int fi = 1;
  th_fluid* f = GetThFluid(&fi);
  f->aer_model = 2;
  f->psat = 5e5;
  f->thh_mode = 2;
  f->inittemp = 2;
  double p = 5e6, t = 35, x = 4e-4, xu = 0, id = -1;
  int aeropt = -1, mode = 1, err = 0;
  Ok([&] { tfregisternode2(&p, &t, &x, &xu, &fi, 1, &id, &aeropt, &mode, &err, "PUMP", 1); });
  ASSERT_EQ(err, 0);
  auto entropy = [&](double pressure, double temperature) {
    double pp = pressure, tt = temperature, xx = x;
    return tfspti2_(&pp, &tt, &fi, &xx, nullptr);
  };
  // The temperature of the start entropy at each pressure, by bisection on the entropy.
  const double s0 = entropy(5e6, 35);
  auto isentropic = [&](double pressure) {
    double low = 0, high = 70;
    for (int i = 0; i < 60; ++i) {
      const double mid = (low + high) / 2;
      (entropy(pressure, mid) < s0 ? low : high) = mid;
    }
    return (low + high) / 2;
  };
  for (double pressure : {1.5e5, 1e6, 3.9e7}) {
    p = pressure;
    Ok([&] { tfupdatenode_(&p, &t, &x, &xu, &id); });
    const double exact = isentropic(pressure);
    EXPECT_NEAR(t, exact, 0.01) << pressure;  // interpolation between the grid points
    EXPECT_GT(std::fabs(exact - 35), 0.5) << pressure;
  }
  EXPECT_GT(GetThhNode(0)->ind_isos_temp, -1);
}

TEST_F(ThSplines, PressureFromDensityAlongAnIsotherm) {
  Ok([] { DefineTaitOil(1); });
  int fi = 1;
  th_fluid* f = GetThFluid(&fi);
  f->thh_mode = 3;
  f->inittemp = 2;
  // The table starts at half the vapour pressure, which a pvaph of 0 places at 1000 Pa.
  for (double pvaph : {0.0, 500.0, 3e4}) {
    SCOPED_TRACE(pvaph);
    f->pvaph = pvaph;
    double p0 = 1e5, t0 = 50;
    int handle = -1;
    Ok([&] { handle = tf_create_iso_patrho_(&p0, &t0, &fi); });
    ASSERT_GE(handle, 0);
    const CubicSpline& s = GetCubicSplineRegistry()->records[handle];
    EXPECT_EQ(s.y[0], 0.5 * (pvaph > 0 ? pvaph : 1000));
    for (int i = 1; i < s.n; ++i) ASSERT_GT(s.x[i], s.x[i - 1]);
    for (double p : {2e5, 3e7, 4.5e8}) {
      double rho = At(tfrhopti_, p, 50, 1);
      EXPECT_REL(getspl(&handle, &rho), p, 1e-6) << p;
    }
  }
}

TEST_F(ThSplines, NoPressureFromDensityInFullEnergyBalanceMode) {
  Ok([] { DefineTaitOil(1); });
  int fi = 1;
  double p0 = 1e5, t0 = 50;
  capture.Clear();
  EXPECT_EQ(Run([&] { tf_create_iso_patrho_(&p0, &t0, &fi); }), 1);
  EXPECT_EQ(Err(),
            "\nImpossible to create a spline p = f(rho) in full energy balance mode\nError "
            "in thermal hydraulic fluid 1.\n");
}

}  // namespace
