// Gas release and vapour in a liquid (constant and law vapour pressures), the aerated
// liquid, and the gas and vapour phases of a node.
#include "th_test_support.h"

namespace {

constexpr double kPsat = 5e5;

class ThCavitation : public ThTest {
 protected:
  // An oil with 1 % gas and vapour pressures 2000 / 1000 Pa (mode 2) or the laws
  // 0.02 + 0.001 T and 0.01 + 0.0005 T barA (mode 3); saturation pressure 5e5 Pa.
  void DefineThreePhase(int fi, int cav_mode, double n = 1.4, int aer = 1) {
    Ok([&] {
      DefineOil(fi, 20, cav_mode);
      double content = 1, mu_g = 1.8e-5, ph = 2000, pl = 1000, mu_v = 1e-5, m = 200, rho_g = 1.29,
             cp_g = 1004, cp_v = 1800, lam_g = 0.026, lam_v = 0.015, tau_a = 0.01, tau_d = 0.1;
      char high[] = "0.02+0.001*T", low[] = "0.01+0.0005*T";
      double psat = kPsat;
      int index = fi;
      tfsetpsat(&psat, &index);
      ASSERT_EQ(RegisterThFluidAerationProp_(&cav_mode, &content, &n, &mu_g, &ph, &pl, &mu_v, &m,
                                             &rho_g, &cp_g, &cp_v, &lam_g, &lam_v, high, low, &aer,
                                             &tau_a, &tau_d, &index),
                0);
    });
  }
  // A Tait liquid (constant modulus, no expansion) of 850 kg/m3 at 101300 Pa, aerated with
  // 1 % air; vapour pressures 2000 / 1000 Pa.
  void DefineAerated(int fi, double gas_percent = 1, double n = 1) {
    std::vector<double> c = OilCharacteristic(200);
    c[59] = gas_percent;
    c[60] = n;
    TaitValues t;
    t.ranges[0] = 101300;
    t.ranges[1] = 0;
    t.tait[0] = 850;
    t.tait[1] = 0;
    t.bdftype = 1;
    Ok([&] { ASSERT_EQ(DefineTaitOil(fi, t, 1, c), 0); });
  }
};

// Property of fi at (p, T) with total and undissolved gas mass fractions.
double With(double (*entry)(double*, double*, int*, double*, double*), double p, double t, int fi,
            double x, double xu = 0) {
  return entry(&p, &t, &fi, &x, &xu);
}

double DiffP2(double (*entry)(double*, double*, int*, double*, double*), double p, double t, int fi,
              double x, double h, double xu = 0) {
  return (With(entry, p + h, t, fi, x, xu) - With(entry, p - h, t, fi, x, xu)) / (2 * h);
}

double DiffT2(double (*entry)(double*, double*, int*, double*, double*), double p, double t, int fi,
              double x, double h, double xu = 0) {
  return (With(entry, p, t + h, fi, x, xu) - With(entry, p, t - h, fi, x, xu)) / (2 * h);
}

// Central differences in the total and in the undissolved gas mass fraction.
double DiffX2(double (*entry)(double*, double*, int*, double*, double*), double p, double t, int fi,
              double x, double xu, double h) {
  return (With(entry, p, t, fi, x + h, xu) - With(entry, p, t, fi, x - h, xu)) / (2 * h);
}
double DiffXu2(double (*entry)(double*, double*, int*, double*, double*), double p, double t,
               int fi, double x, double xu, double h) {
  return (With(entry, p, t, fi, x, xu + h) - With(entry, p, t, fi, x, xu - h)) / (2 * h);
}

// Specific volume of the mixture, 1 / rho, by fi, (p, T) and the two gas fractions.
double Volume(double* p, double* t, int* fi, double* x, double* xu) {
  return 1 / tfrhopti2_(p, t, fi, x, xu);
}

TEST_F(ThCavitation, SmoothingPolynomialsJoinFlatAtBothEnds) {
  using Smooth = double (*)(double*);
  for (auto [s, ds] : {std::pair<Smooth, Smooth>{tfsmooth9, tfsmooth9d},
                       std::pair<Smooth, Smooth>{tfsmooth7, tfsmooth7d}}) {
    double zero = 0, one = 1, half = 0.5;
    EXPECT_EQ(s(&zero), 1);
    EXPECT_EQ(s(&one), 0);
    EXPECT_EQ(ds(&zero), 0);
    EXPECT_EQ(ds(&one), 0);
    EXPECT_DOUBLE_EQ(s(&half), 0.5);
    for (double v : {0.1, 0.37, 0.8}) {
      double up = v + 1e-6, down = v - 1e-6, mirror = 1 - v;
      EXPECT_NEAR(ds(&v), (s(&up) - s(&down)) / 2e-6, 1e-8);
      EXPECT_NEAR(s(&mirror), 1 - s(&v), 1e-15);
    }
  }
  double half = 0.5;
  EXPECT_DOUBLE_EQ(tfsmooth9d(&half), -2.4609375);
  EXPECT_DOUBLE_EQ(tfsmooth7d(&half), -1);
}

TEST_F(ThCavitation, FractionsAtTheRegionBoundaries) {
  DefineThreePhase(1, 2);
  const double x = 1e-4;
  double p = kPsat, t = 20, xt = x;
  int fi = 1;
  ThhNode node;
  Ok([&] { tffilltempnode2(&node, &p, &t, fi, &xt, nullptr); });
  EXPECT_EQ(tfrelease(&node), 0);
  p = 2000;
  EXPECT_EQ(tfrelease(&node), 1);
  EXPECT_EQ(tfvapfrac(&node), 0);
  p = 1000;
  EXPECT_EQ(tfvapfrac(&node), 1);
  // Halfway between the saturation and the vapour pressure.
  p = 0.5 * (kPsat + 2000);
  EXPECT_DOUBLE_EQ(tfrelease(&node), 0.5);
  EXPECT_DOUBLE_EQ(tfreleasedp(&node), -2.4609375 / (kPsat - 2000));
  GetThFluid(&fi)->psat_law = 2;
  GetThFluid(&fi)->solubility = 0.09;
  const double ps = tfpsat(&node);
  p = 0.5 * (ps + 2000);
  EXPECT_DOUBLE_EQ(tfrelease(&node), 0.5);
  EXPECT_REL(tfreleasedp(&node), -1 / (ps - 2000), 1e-12);
  // dR/dx against the change of the saturation pressure with the gas content.
  const double slope = tfreleasedx(&node);
  double up = x + 1e-9, down = x - 1e-9;
  node.xtot = &up;
  const double r_up = tfrelease(&node);
  node.xtot = &down;
  const double r_down = tfrelease(&node);
  EXPECT_REL(slope, (r_up - r_down) / 2e-9, 1e-5);
}

TEST_F(ThCavitation, MixtureDensityByHand) {
  DefineThreePhase(1, 2);
  const double x = 1e-4, p = 2e5, t = 30;
  const double rho_l = At(tfrholiqpti_, p, t, 1);
  const double v = (p - 2000) / (kPsat - 2000), u = 1 - v;
  const double release =
      u * u * u * u * u * (1 + 5 * v + 15 * v * v + 35 * v * v * v + 70 * v * v * v * v);
  const double rho_g = 1.29 * 273.15 / (t + 273.15) * std::pow(p / 101300, 1 / 1.4);
  EXPECT_REL(With(tfrhopti2_, p, t, 1, x), 1 / ((1 - x) / rho_l + release * x / rho_g), 1e-14);
  // Without gas the liquid is unchanged and there is no compliance of gas release.
  EXPECT_REL(With(tfrhopti2_, p, t, 1, 0), rho_l, 1e-15);
  EXPECT_REL(With(tfbulkpti2_, p, t, 1, 0), With(tfbulkmixpti2_, p, t, 1, 0), 1e-15);
  // Above the saturation pressure the dissolved gas adds mass only.
  EXPECT_REL(With(tfrhopti2_, 1e6, t, 1, x), At(tfrholiqpti_, 1e6, t, 1) / (1 - x), 1e-15);
}

TEST_F(ThCavitation, HeatCapacityIsMassWeighted) {
  DefineThreePhase(1, 2);
  const double cp_l = At(tfcppti_, 1e6, 30, 1);
  int fi = 1;
  GetThFluid(&fi)->cav_mode = 0;
  const double liquid = At(tfcppti_, 1e6, 30, 1);
  GetThFluid(&fi)->cav_mode = 2;
  EXPECT_REL(With(tfcppti2_, 1e6, 30, 1, 0.1), 0.9 * liquid + 0.1 * 1004, 1e-15);
  EXPECT_REL(cp_l, (1 - GetThFluid(&fi)->xu0) * liquid + GetThFluid(&fi)->xu0 * 1004, 1e-15);
}

// Across each region boundary the mixture properties join continuously.
void ExpectContinuousAt(double p, int fi, double x) {
  const double h = p * 1e-9;
  for (auto entry : {tfrhopti2_, tfmupti2_, tfcppti2_, tflampti2_, tfhpti2_, tfspti2_,
                     tfbulkmixpti2_, tfalphapti2_}) {
    const double below = With(entry, p - h, 30, fi, x), above = With(entry, p + h, 30, fi, x);
    EXPECT_NEAR(below, above, 1e-6 * std::fabs(above)) << p;
  }
}

TEST_F(ThCavitation, PropertiesAreContinuousAtTheRegionBoundaries) {
  DefineThreePhase(1, 2);
  Ok([] {
    for (double p : {kPsat, 2000.0, 1000.0}) ExpectContinuousAt(p, 1, 1e-4);
  });
  DefineAerated(2);
  int aerated = 2;
  Ok([&] {
    for (double p : {2000.0, 1000.0}) ExpectContinuousAt(p, 2, GetThFluid(&aerated)->xu0);
  });
}

// The effective bulk modulus and the expansion coefficient of the mixture are those of its
// density: B = rho / (d rho / dp), alpha = -(1 / rho) d rho / dT.
void ExpectMixtureDerivatives(int fi, double x, std::initializer_list<double> pressures,
                              double xu = 0) {
  for (double p : pressures) {
    SCOPED_TRACE(p);
    const double t = 30, rho = With(tfrhopti2_, p, t, fi, x, xu);
    EXPECT_REL(With(tfbulkpti2_, p, t, fi, x, xu),
               rho / DiffP2(tfrhopti2_, p, t, fi, x, p * 1e-6, xu), 1e-6);
    EXPECT_REL(With(tfalphapti2_, p, t, fi, x, xu),
               -DiffT2(tfrhopti2_, p, t, fi, x, 1e-4, xu) / rho, 1e-6);
  }
}

TEST_F(ThCavitation, MixtureModulusAndExpansionMatchTheDensityWithConstantVapourPressures) {
  DefineThreePhase(1, 2);
  Ok([] { ExpectMixtureDerivatives(1, 1e-4, {2e5, 1500, 800}); });
}

TEST_F(ThCavitation, MixtureModulusAndExpansionMatchTheDensityWithVapourPressureLaws) {
  DefineThreePhase(1, 3);
  // At 30 degC the laws give 5000 and 2500 Pa.
  Ok([] { ExpectMixtureDerivatives(1, 1e-4, {2e5, 3500, 2000}); });
}

// With gas dynamics the undissolved gas is a state of its own: in the release, vapour and
// all-vapour regions the modulus and the expansion still follow from the density, at fixed
// total and undissolved fractions.
TEST_F(ThCavitation, GasDynamicsModulusAndExpansionMatchTheDensity) {
  DefineThreePhase(1, 2, 1.4, 3);
  DefineThreePhase(2, 3, 1.4, 3);
  Ok([] {
    ExpectMixtureDerivatives(1, 1e-4, {2e5, 1500, 800}, 4e-5);
    ExpectMixtureDerivatives(2, 1e-4, {2e5, 3500, 2000}, 4e-5);
  });
}

// The corrections with gas dynamics against the three-phase mixture written out: liquid,
// vapour of the liquid share and the undissolved gas as it stands, in the vapour region.
TEST_F(ThCavitation, GasDynamicsCorrectionsTakeTheUndissolvedGasAsItStands) {
  DefineThreePhase(1, 2, 1.4, 3);
  int fi = 1;
  th_fluid* f = GetThFluid(&fi);
  f->h_p_ref = 101300;  // entropies relative to the atmosphere
  double p = 1400, t = 30, x = 1e-4, xu = 4e-5;
  ThhNode node;
  Ok([&] { tffilltempnode2(&node, &p, &t, fi, &x, &xu); });
  const double tk = t + 273.15, v = (p - 1000) / (2000 - 1000), u = 1 - v;
  const double phi =
      u * u * u * u * u * (1 + 5 * v + 15 * v * v + 35 * v * v * v + 70 * v * v * v * v);
  const double rho_g = 1.29 * 273.15 / tk * std::pow(p / 101300, 1 / 1.4);
  const double rho_v = f->rho_vap0 * 273.15 / tk * std::pow(p / 2000, 1 / 1.4);
  const double rho_l = 850, mu_l = 0.03, lam_l = 0.13, s_l = 250;
  auto mixture = [&](double liquid, double vapour, double gas) {
    return (1 - x) * ((1 - phi) * liquid / rho_l + phi * vapour / rho_v) + xu * gas / rho_g;
  };
  const double rho = 1 / mixture(1, 1, 1);
  EXPECT_REL(tfrhocorr(&node, rho_l), rho, 1e-13);
  EXPECT_REL(tfmucorr(&node, rho_l, mu_l), rho * mixture(mu_l, 1e-5, 1.8e-5), 1e-13);
  // The conductivity weighs with the liquid's own density.
  const double own = tfrholiq(&node);
  const double rho_own = 1 / ((1 - x) * ((1 - phi) / own + phi / rho_v) + xu / rho_g);
  EXPECT_REL(
      tflamcorr(&node, lam_l),
      rho_own * ((1 - x) * ((1 - phi) * lam_l / own + phi * 0.015 / rho_v) + xu * 0.026 / rho_g),
      1e-13);
  // Entropy: the gas expands polytropically from the reference pressure, the vapour from its
  // vapour pressure.
  const double t0 = f->h_t_ref + 273.15, k = 1 - 1 / 1.4;
  const double integral = (std::pow(p, k) - std::pow(f->h_p_ref, k)) / k;
  const double s_v = f->s_ref + 1800 * std::log(tk / t0) - 2000 / (273.15 * f->rho_vap0) * integral;
  EXPECT_REL(tfsvap(&node), s_v, 1e-13);
  const double e = x * (1004 * std::log(tk / t0) + f->s_ref);
  EXPECT_REL(tfscorr(&node, s_l),
             e + (1 - x) * ((1 - phi) * s_l + phi * s_v) - xu * 101300 / (273.15 * 1.29) * integral,
             1e-12);
}

TEST_F(ThCavitation, NegativePressureIsSetToZeroWithOnePanicStepReduction) {
  DefineThreePhase(1, 2, 1.0);
  double p = -50, t = 20;
  int fi = 1;
  const int before = GetPanicCount();
  double rho = 0, s = 0;
  Ok([&] { rho = tfrhocorrpti_(&p, &t, &fi, 850); });
  EXPECT_EQ(p, 0);
  EXPECT_EQ(GetPanicCount(), before + 1);
  EXPECT_TRUE(std::isfinite(rho));
  // Logarithms of the pressure stay finite after the guard.
  p = -5;
  Ok([&] { s = tfscorrpti_(&p, &t, &fi, 100); });
  EXPECT_EQ(p, 0);
  EXPECT_TRUE(std::isfinite(s));
}

TEST_F(ThCavitation, VapourEnthalpyPressureTermIntegratesTheVapourLaw) {
  for (double n : {1.4, 1.0}) {
    SCOPED_TRACE(n);
    const int fi = n == 1 ? 2 : 1;
    DefineThreePhase(fi, 3, n);
    double p = 1500, t = 30, pu = p + 0.01, pd = p - 0.01;
    ThhNode node, up, down;
    Ok([&] {
      tffilltempnode(&node, &p, &t, fi);
      tffilltempnode(&up, &pu, &t, fi);
      tffilltempnode(&down, &pd, &t, fi);
    });
    const double slope = (tfhvap(&up) - tfhvap(&down)) / 0.02;
    const double v = 1 / tfrhovap(&node), tk = t + 273.15, ph = GetThFluid(&node.fi)->pvaph;
    EXPECT_REL(slope, -tk * v * tfdpvaphdt(&node) / (n * ph), 1e-6);
  }
}

TEST_F(ThCavitation, GasPhaseOfALiquidWithoutCavitation) {
  Ok([] { DefineOil(1); });
  double p = 1e5, t = 20;
  int fi = 1;
  EXPECT_EQ(tfrhogaspti_(&p, &t, &fi), 1);
  EXPECT_EQ(tfrhovappti_(&p, &t, &fi), 1);
  ThhNode node;
  Ok([&] { tffilltempnode(&node, &p, &t, fi); });
  EXPECT_EQ(tfvoidfraction(&node), 0);
  EXPECT_EQ(tfisentropicvapcorr(&node), 0);
  EXPECT_EQ(tfdvolrate(&node), 0);
}

TEST_F(ThCavitation, VoidFractionAndGasContent) {
  DefineThreePhase(1, 2);
  int fi = 1;
  GetThFluid(&fi)->aer_model = 2;
  double p = 2e5, t = 30, x = 1e-4, xu = 0;
  ThhNode node;
  Ok([&] { tffilltempnode2(&node, &p, &t, fi, &x, &xu); });
  const double u = x * tfrelease(&node) / tfrhogas(&node);
  EXPECT_REL(tfvoidfraction(&node), u / (u + (1 - x) / tfrholiq(&node)), 1e-15);
  const double rho_liq0 = GetThFluid(&fi)->rho_liq0;
  EXPECT_REL(tfgascontent(&node), x * rho_liq0 / (x * rho_liq0 + (1 - x) * 1.29), 1e-15);
  p = 900;
  EXPECT_EQ(tfvoidfraction(&node), 1);
  GetThFluid(&fi)->aer_model = 1;
  EXPECT_EQ(tfvoidfraction(&node), 1);
  EXPECT_EQ(tfgascontent(&node), 0.01);
}

TEST_F(ThCavitation, ReleaseRateFollowsTheTimeConstants) {
  DefineThreePhase(1, 2);
  int fi = 1;
  double p = 2e5, t = 30, x = 1e-4, xu = 0;
  ThhNode node;
  Ok([&] { tffilltempnode2(&node, &p, &t, fi, &x, &xu); });
  const double xueq = tfxueq(&node);
  EXPECT_REL(xueq, tfrelease(&node) * x, 1e-15);
  EXPECT_REL(tfaerationrate(&node), xueq / 0.01, 1e-15);
  xu = 2 * xueq;
  EXPECT_REL(tfaerationrate(&node), -xueq / 0.1, 1e-15);
  xu = xueq;
  GetThFluid(&fi)->tau_aer = GetThFluid(&fi)->tau_diss = 0;
  EXPECT_EQ(tfaerationrate(&node), 0);
}

// The release rate given by expressions of p and psat [barA], xu, xueq and T [degC].
TEST_F(ThCavitation, ReleaseRateFromRateExpressions) {
  DefineThreePhase(1, 2, 1.4, 3);
  int fi = 1, mode = 2;
  char aeration[] = "1000*(xueq-xu)*p/psat", dissolution[] = "T+10*p+100*psat+1e6*xu";
  Ok([&] { ASSERT_EQ(tfsetdynaeradiss_(&mode, aeration, dissolution, &fi), 0); });
  double p = 2e5, t = 30, x = 1e-4, xu = 0;
  ThhNode node;
  Ok([&] { tffilltempnode2(&node, &p, &t, fi, &x, &xu); });
  const double v = (p - 2000) / (kPsat - 2000), u = 1 - v;
  const double xueq =
      x * u * u * u * u * u * (1 + 5 * v + 15 * v * v + 35 * v * v * v + 70 * v * v * v * v);
  EXPECT_REL(tfaerationrate(&node), 1000 * xueq * 2 / 5, 1e-13);
  xu = 2 * xueq;
  EXPECT_REL(tfaerationrate(&node), 30 + 10 * 2 + 100 * 5 + 1e6 * xu, 1e-13);
}

// The source terms of a node are the changes of its volume, -rho dv/dt, and of its enthalpy,
// dh/dt, that the gas exchange causes at fixed p and T: differences of the mixture's specific
// volume and enthalpy in the gas fractions. A passive node has none.
TEST_F(ThCavitation, SourceTermsAreTheVolumeAndEnthalpyChangesOfTheGasExchange) {
  DefineThreePhase(1, 2);
  DefineThreePhase(2, 2, 1.4, 3);
  int one = 1;
  th_fluid* f = GetThFluid(&one);
  f->aer_model = 2;
  f->psat_law = 2;  // a saturation pressure that moves with the gas content
  f->solubility = 0.09;
  struct Case {
    int fi;
    double p;
  };
  // Transport: release (the saturation pressure is about 76 kPa) and vapour regions; with
  // dynamics: the vapour region.
  for (Case c : {Case{1, 4e4}, Case{1, 1500}, Case{2, 1500}}) {
    SCOPED_TRACE(testing::Message() << c.fi << " " << c.p);
    double p = c.p, t = 30, x = 1e-4, xu = 4e-5, rate = 1e-3, xu_rate = 3e-4;
    ThhNode node;
    Ok([&] { tffilltempnode2(&node, &p, &t, c.fi, &x, &xu); });
    node.dxtotdt = &rate;
    node.dxudt = &xu_rate;
    EXPECT_EQ(tfdvolrate(&node), 0);
    EXPECT_EQ(tfdenergyrate(&node), 0);
    node.role = 0;
    const double rho = tfrho(&node), h = 1e-9;
    double dv = rate * DiffX2(Volume, p, t, c.fi, x, xu, h);
    if (c.fi == 2) dv += xu_rate * DiffXu2(Volume, p, t, c.fi, x, xu, h);
    EXPECT_REL(tfdvolrate(&node), -rho * dv, 1e-6);
    EXPECT_REL(tfdenergyrate(&node), rate * DiffX2(tfhpti2_, p, t, c.fi, x, xu, h), 1e-6);
    // Gas and vapour fill what the liquid leaves of the volume.
    if (c.p < 2000) {
      const double liquid = (1 - x) * (1 - tfvapfrac(&node)) / tfrholiq(&node);
      EXPECT_REL(tfvoidfraction(&node), 1 - rho * liquid, 1e-12);
    }
  }
}

TEST_F(ThCavitation, AeratedStateOutputs) {
  DefineThreePhase(1, 2);
  int fi = 1;
  double p = 2e5, t = 30, out[10];
  ThhNode node;
  Ok([&] {
    tffilltempnode(&node, &p, &t, fi);
    tfaeratedstate(&node, 900, out);
  });
  const th_fluid* f = GetThFluid(&fi);
  EXPECT_EQ(out[0], tfrelease(&node));
  EXPECT_EQ(out[4], f->rho_liq0);
  EXPECT_REL(out[6], 0.99 * f->rho_liq0 / 900, 1e-15);
  EXPECT_REL(out[7], 0.01 * 303.15 / 273.15 * std::pow(101300 / 2e5, 1 / 1.4), 1e-14);
  EXPECT_REL(out[9], 0.99 * f->rho_liq0 + 0.01 * 1.29, 1e-15);
}

// --- Aerated liquid ----------------------------------------------------------------------------

TEST_F(ThCavitation, AeratedDensityByHand) {
  DefineAerated(1);
  int fi = 1;
  const th_fluid* f = GetThFluid(&fi);
  EXPECT_REL(f->rho_liq0, 850, 1e-15);
  EXPECT_REL(f->xu0, 0.01 * 1.293 / (0.99 * 850 + 0.01 * 1.293), 1e-15);
  EXPECT_REL(At(tfrhopti_, 101300, 0, 1), 841.51293, 1e-14);
  // At ten atmospheres with an isothermal gas law the air is ten times denser.
  double p = 10 * 101300, t = 0;
  ThhNode node;
  Ok([&] { tffilltempnode(&node, &p, &t, fi); });
  EXPECT_REL(rbrhogas(&node), 12.93, 1e-14);
  const double rho_l = 850 / (1 - 0.0894 * std::log(1 + 9 * 101300 / 4e8));
  const double air = 0.01 * 1.293 / 12.93, liquid = 0.99 * 850 / rho_l;
  const double phi = air / (air + liquid);
  EXPECT_REL(At(tfrhopti_, p, 0, 1), phi * 12.93 + (1 - phi) * rho_l, 1e-14);
}

TEST_F(ThCavitation, AeratedLiquidModulusAndExpansionMatchItsDensity) {
  DefineAerated(1, 1, 1.2);
  int fi = 1;
  const double x = GetThFluid(&fi)->xu0;
  Ok([&] { ExpectMixtureDerivatives(1, x, {2e5, 1500, 800}); });
}

TEST_F(ThCavitation, AeratedLiquidWithoutAirKeepsTheLiquidValues) {
  DefineAerated(1, 0);
  int fi = 1;
  GetThFluid(&fi)->cav_mode = 0;
  const double rho = At(tfrhopti_, 3e5, 20, 1), mu = At(tfmupti_, 3e5, 20, 1);
  const double lam = At(tflampti_, 3e5, 20, 1), alpha = At(tfalphapti_, 3e5, 20, 1);
  GetThFluid(&fi)->cav_mode = 1;
  EXPECT_EQ(At(tfrhopti_, 3e5, 20, 1), rho);
  EXPECT_EQ(At(tfmupti_, 3e5, 20, 1), mu);
  EXPECT_EQ(At(tflampti_, 3e5, 20, 1), lam);
  EXPECT_EQ(At(tfalphapti_, 3e5, 20, 1), alpha);
}

// An aerated liquid whose gas content is transported: the source terms are the volume and
// enthalpy changes of the gas exchange, the void fraction what the liquid leaves of the volume,
// and the vapour terms follow the vapour mass fraction by differences.
TEST_F(ThCavitation, AeratedLiquidWithGasTransportAgainstItsMixture) {
  DefineAerated(1, 1, 1.2);
  int fi = 1;
  GetThFluid(&fi)->aer_model = 2;
  const double x = 1e-4, t = 20, h = 1e-9;
  auto fraction = [&](double p, double temperature) {
    double pp = p, tt = temperature, xx = x;
    ThhNode other;
    double psi = 0;
    Ok([&] {
      tffilltempnode2(&other, &pp, &tt, fi, &xx, nullptr);
      psi = rbvapmassfrac(&other);
    });
    return psi;
  };
  for (double pressure : {3e5, 1500.0, 800.0}) {
    SCOPED_TRACE(pressure);
    double p = pressure, temperature = t, xx = x, rate = 1e-3;
    ThhNode node;
    Ok([&] { tffilltempnode2(&node, &p, &temperature, fi, &xx, nullptr); });
    node.dxtotdt = &rate;
    EXPECT_REL(rbdvolrate(&node), rate * DiffX2(Volume, p, t, fi, x, 0, h), 1e-6);
    EXPECT_REL(rbdenergyrate(&node), rate * DiffX2(tfhpti2_, p, t, fi, x, 0, h), 1e-6);
    const double psi = rbvapmassfrac(&node);
    const double rho = tfrho(&node), rho_l = tfrholiq(&node);
    EXPECT_REL(rbvoidfrac(&node), p <= 1000 ? 1 : 1 - rho * (1 - x) * (1 - psi) / rho_l, 1e-12);
    double w = -7, e_p = -7, e_t = -7;
    rbvapderivs(&node, &w, &e_p, &e_t);
    if (pressure != 1500) {
      EXPECT_EQ(w, -7);  // outside the vapour region nothing is written
      continue;
    }
    const double dpsi_dp = (fraction(p + 1e-3, t) - fraction(p - 1e-3, t)) / 2e-3;
    const double dpsi_dt = (fraction(p, t + 1e-4) - fraction(p, t - 1e-4)) / 2e-4;
    EXPECT_REL(rbvapentropydp(&node), (1 - x) * (rbsvap(&node) - tfsliq(&node)) * dpsi_dp, 1e-6);
    const double d = (1 - x) * (rbhvap(&node) - tfhliq(&node));
    EXPECT_REL(e_p, d * dpsi_dp, 1e-6);
    EXPECT_REL(e_t, d * dpsi_dt, 1e-6);
    // w is T times the expansion of the mixture at a fixed vapour mass fraction.
    const double dv_dt = DiffT2(Volume, p, t, fi, x, 1e-4);
    const double rho_v = rbrhovap(&node);
    EXPECT_REL(w, (t + 273.15) * (dv_dt - (1 - x) * (1 / rho_v - 1 / rho_l) * dpsi_dt), 1e-6);
  }
}

TEST_F(ThCavitation, OnlyTheFirstDensityWhileRegisteringStoresTheReference) {
  DefineAerated(1);
  int fi = 1;
  th_fluid* f = GetThFluid(&fi);
  f->registering = 1;
  double p = 3e5, t = 0;
  Ok([&] { tfrhopti_(&p, &t, &fi); });
  const double rho_liq0 = f->rho_liq0;
  EXPECT_REL(rho_liq0, At(tfrholiqpti_, 3e5, 0, 1), 1e-15);
  EXPECT_EQ(f->registering, 0);
  p = 6e5;
  Ok([&] { tfrhopti_(&p, &t, &fi); });
  EXPECT_EQ(f->rho_liq0, rho_liq0);
}

// The density the aeration constants evaluate, with what the registry showed at that moment.
struct DensityCall {
  int calls = 0;
  double p = 0, t = 0;
  int no_warnings = 0, no_pvap_update = 0, registering = 0;
} densityCall;

double RecordingDensity(double* p, double* t, int* fi, int*) {
  ++densityCall.calls;
  densityCall.p = *p;
  densityCall.t = *t;
  densityCall.no_warnings = GetGlobalThhProps()->no_warnings;
  densityCall.no_pvap_update = GetGlobalThhProps()->no_pvap_update;
  densityCall.registering = GetThFluid(fi)->registering;
  return 900;
}

TEST_F(ThCavitation, AeratedLiquidRegisteredWithAnotherModeTakesItsBaseDensity) {
  // The density is evaluated once at (101300 Pa, 0 degC) while registering; for a mode other
  // than the aerated liquid nothing clears registering, and the reference liquid density is
  // the base law's.
  DefineAerated(1);
  th_fluid* f = nullptr;
  int fi = 1;
  GetThFluid(&fi)->user_rho = RecordingDensity;
  densityCall = {};
  Ok([&] { f = tfregisteraeratedliquid(1, 2, 25, 3000, 1500, 180, 1.8e-5, 1e-5, 2, 1.3, 1.25); });
  EXPECT_EQ(densityCall.calls, 1);
  EXPECT_EQ(densityCall.p, 101300);
  EXPECT_EQ(densityCall.t, 0);
  EXPECT_EQ(densityCall.no_warnings, 1);
  EXPECT_EQ(densityCall.no_pvap_update, 1);
  EXPECT_EQ(densityCall.registering, 1);
  EXPECT_EQ(GetGlobalThhProps()->no_warnings, 0);
  EXPECT_EQ(GetGlobalThhProps()->no_pvap_update, 0);
  EXPECT_EQ(f->cav_mode, 2);
  EXPECT_EQ(f->registering, 1);
  EXPECT_REL(f->rho_liq0, At(tfrholiqpti_, 101300, 0, 1), 1e-15);
  EXPECT_REL(f->xu0, 0.02 * 1.25 / (0.98 * f->rho_liq0 + 0.02 * 1.25), 1e-15);
  EXPECT_EQ(f->solubility, 0.09);
  EXPECT_REL(f->rho_vap0, 3000 * 0.18 / (8.3145107 * 273.15), 1e-15);
  // Aerated: the aerated-liquid density stores the reference itself and clears registering.
  f->user_rho = nullptr;
  Ok([&] { f = tfregisteraeratedliquid(1, 1, 25, 3000, 1500, 180, 1.8e-5, 1e-5, 2, 1.3, 1.25); });
  EXPECT_REL(f->rho_liq0, 850, 1e-15);
  EXPECT_REL(f->xu0, 0.02 * 1.25 / (0.98 * 850 + 0.02 * 1.25), 1e-15);
  EXPECT_EQ(f->registering, 0);
}

TEST_F(ThCavitation, AeratedErrorsStopWhateverTheWarningFlag) {
  DefineAerated(1);
  tfsetnowarnings(1);
  double p = 1e5, t = 20;
  int fi = 1;
  capture.Clear();
  EXPECT_EQ(Run([&] { rbrhocorrpti_(&p, &t, &fi, -1); }), 1);
  EXPECT_EQ(Err(),
            "\nError in thermal hydraulic fluid 1\n\ndensity should be greater than zero.\n");
  tfsetnowarnings(0);
}

TEST_F(ThCavitation, AeratedVapourEntropyStaysFiniteAtZeroPressure) {
  DefineAerated(1, 1, 1);
  int fi = 1;
  double p = 0, t = 20, s = 0;
  ThhNode node;
  Ok([&] {
    tffilltempnode(&node, &p, &t, fi);
    s = rbsvap(&node) + rbscorr(&node, 10);
  });
  EXPECT_TRUE(std::isfinite(s));
}

}  // namespace
