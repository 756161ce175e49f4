// Fluid definition, polynomial property laws and their thermodynamic consistency, law texts,
// the Walther law, user-defined fluids and the settings of the property laws.
#include <cstring>
#include <tuple>

#include "th_test_support.h"

namespace {

class ThProperties : public ThTest {};

TEST_F(ThProperties, CharacteristicDataLandsInTheDocumentedFields) {
  Ok([] { DefineOil(1); });
  int fi = 1;
  const th_fluid* f = GetThFluid(&fi);
  const std::vector<double> v = OilCharacteristic();
  // One pressure and one temperature from the data serve as the reference of several laws at once,
  // so a change of either input moves all of them.
  for (double field : {f->p_ref, f->p0, f->cp_p_ref}) EXPECT_EQ(field, v[2]);
  for (double field : {f->t_ref, f->t0, f->cp_t_ref}) EXPECT_EQ(field, v[3]);
  // The data give these coefficients relative to a reference value, and the fluid stores the
  // products. The order differs too: entry 22 goes to index 3 and entry 23 to index 2. The
  // viscosity coefficients below are reordered in the same manner but stored without scaling.
  EXPECT_EQ(f->cp_coef[3], v[22] * v[6]);
  EXPECT_EQ(f->cp_coef[2], v[23] * v[6]);
  EXPECT_EQ(f->visc_coef[2], v[17]);
  EXPECT_EQ(f->visc_coef[3], v[18]);
  EXPECT_EQ(f->visc_coef[0], v[19]);
  EXPECT_EQ(f->visc_coef[1], v[32]);
  EXPECT_EQ(f->v_coef[10], v[31] * v[4]);
  EXPECT_EQ(f->lam_coef[10], v[52] * v[7]);
  EXPECT_EQ(f->cp_coef[9], v[58] * v[6]);
  EXPECT_EQ(f->gas_poly_inv_n, 1 / 1.4);
  // Ideal gas law at 273.15 K with a molar mass of 0.2 kg/mol: 2000 * 0.2 / (8.3145107 * 273.15)
  // is about 0.176 kg/m3.
  EXPECT_REL(f->rho_vap0, 2000 * 0.2 / (8.3145107 * 273.15), 1e-15);
  EXPECT_STREQ(f->title, "test oil");
  // The reference density is the base law's at 101300 Pa and 0 degC.
  double p = 101300, t = 0;
  EXPECT_EQ(f->rho_liq0, tfrholiqpti_(&p, &t, &fi));
  EXPECT_EQ(GetGlobalThhProps()->no_warnings, 0);
  EXPECT_EQ(f->registering, 0);
}

TEST_F(ThProperties, KindsTwoAndTwentyFillTheSameFieldsAndKind200OnlyTheGasData) {
  Ok([] {
    DefineOil(1, 20);
    DefineOil(2, 2);
    // Kind 200 leaves the polynomial arrays, the reference volume and the liquid density at zero,
    // while the gas and vapour data are still taken. The content of 3 is a percentage and is
    // stored as 0.03.
    std::vector<double> values = OilCharacteristic(200);
    values[59] = 3;  // gas content, kept with cavitation mode 0
    std::string title = "no polynomials";
    RegisterThFluidCharData_(values.data(), title.data(), 3, 0);
  });
  int one = 1, two = 2, three = 3;
  const th_fluid *full = GetThFluid(&one), *reduced = GetThFluid(&two), *none = GetThFluid(&three);
  // The arrays are compared byte by byte, so kinds 2 and 20 must store identical numbers, not
  // merely close ones.
  EXPECT_EQ(std::memcmp(full->v_coef, reduced->v_coef, sizeof full->v_coef), 0);
  EXPECT_EQ(std::memcmp(full->h_coef, reduced->h_coef, sizeof full->h_coef), 0);
  EXPECT_EQ(std::memcmp(full->visc_coef, reduced->visc_coef, sizeof full->visc_coef), 0);
  for (double c : none->v_coef) EXPECT_EQ(c, 0);
  for (double c : none->h_coef) EXPECT_EQ(c, 0);
  EXPECT_EQ(none->v_ref, 0);
  EXPECT_EQ(none->rho_liq0, 0);
  EXPECT_EQ(none->xu0, 0);
  EXPECT_EQ(none->xg0, 0.03);
  EXPECT_EQ(none->cp_vap, 1800);
  EXPECT_EQ(none->lam_vap, 0.015);

  capture.Clear();
  // A kind that is not known stops the run, so nothing is returned for the caller to check.
  EXPECT_EQ(Run([] { DefineOil(4, 7); }), 1);
  EXPECT_EQ(Err(),
            "\nThe file parameter in submodel TFFDx instance 4\nis not a fluid "
            "characteristic file.\n");
}

// The polynomial laws satisfy the relations between their derivatives.
void ExpectPolynomialIdentities(int fi, double p_ref) {
  struct State {
    double p, t;
  };
  // The states cover low and high pressure and a temperature below 0 degC, so that cross terms in
  // pressure and temperature contribute. The identities use the absolute temperature, hence the
  // shift by 273.15.
  for (State s : {State{2e6, 30}, State{2e7, 80}, State{4e7, -5}, State{5e5, 120}}) {
    SCOPED_TRACE(testing::Message() << "p " << s.p << " T " << s.t);
    const double rho = At(tfrhopti_, s.p, s.t, fi), v = At(tfvspti_, s.p, s.t, fi);
    const double alpha = At(tfalphapti_, s.p, s.t, fi), tk = s.t + 273.15;
    EXPECT_REL(v, 1 / rho, 1e-15);
    // The bulk modulus is rho / (drho/dp) and the expansion coefficient is -(drho/dT) / rho. Both
    // derivatives come from finite differences of the density, with steps of 1e3 Pa and 1e-3
    // degrees, which is why these tolerances are looser than the 1e-15 used for v = 1 / rho.
    EXPECT_REL(At(tfbulkpti_, s.p, s.t, fi), rho / DiffP(tfrhopti_, s.p, s.t, fi, 1e3), 1e-8);
    EXPECT_REL(alpha, -DiffT(tfrhopti_, s.p, s.t, fi, 1e-3) / rho, 1e-7);
    // dh = T ds + v dp: along an isotherm dh/dp = v (1 - T alpha) and ds/dp = -alpha v.
    EXPECT_REL(DiffP(tfhpti_, s.p, s.t, fi, 1e3), v * (1 - tk * alpha), 1e-7);
    EXPECT_REL(DiffP(tfspti_, s.p, s.t, fi, 1e3), -alpha * v, 1e-7);
  }
  // At the reference pressure both laws integrate the cp polynomial.
  for (double t : {0.0, 40.0, 110.0}) {
    const double cp = At(tfcppti_, p_ref, t, fi);
    // At constant pressure dh = cp dT and ds = cp dT / T, so the slope of the entropy has to be
    // multiplied by the absolute temperature before it can equal cp.
    EXPECT_REL(DiffT(tfhpti_, p_ref, t, fi, 1e-3), cp, 1e-8);
    EXPECT_REL((t + 273.15) * DiffT(tfspti_, p_ref, t, fi, 1e-3), cp, 1e-8);
  }
}

TEST_F(ThProperties, FullPolynomialsAreThermodynamicallyConsistent) {
  Ok([] { DefineOil(1, 20); });
  Ok([] { ExpectPolynomialIdentities(1, 1e5); });
}

TEST_F(ThProperties, ReducedPolynomialsAreThermodynamicallyConsistent) {
  Ok([] {
    std::vector<double> values = OilCharacteristic(2);
    values[26] = 0;  // the reduced enthalpy and entropy still read this term
    std::string title = "reduced";
    RegisterThFluidCharData_(values.data(), title.data(), 1, 0);
  });
  Ok([] { ExpectPolynomialIdentities(1, 1e5); });
  // The reduced density ignores the higher specific-volume terms.
  int fi = 1;
  const double before = At(tfrhopti_, 3e7, 90, 1);
  // The coefficients are changed directly in the fluid after the first evaluation, and the result
  // must be exactly equal to the earlier one, so the density may not read either term.
  GetThFluid(&fi)->v_coef[6] = 1e-20;
  GetThFluid(&fi)->v_coef[10] = 1e-20;
  EXPECT_EQ(At(tfrhopti_, 3e7, 90, 1), before);
}

TEST_F(ThProperties, EntryFormsAgree) {
  Ok([] { DefineOil(1); });
  double p = 3e6, t = 55, std_p = 101300, std_t = 20;
  int fi = 1;
  EXPECT_EQ(tfh_(&p, &t, &fi), tfhpti_(&p, &t, &fi));
  EXPECT_EQ(tfcp_(&p, &t, &fi), tfcppti_(&p, &t, &fi));
  EXPECT_EQ(tflam_(&p, &t, &fi), tflampti_(&p, &t, &fi));
  EXPECT_EQ(tfalpha_(&p, &t, &fi), tfalphapti_(&p, &t, &fi));
  EXPECT_EQ(tfdiff_(&p, &t, &fi), tfdiffpti_(&p, &t, &fi));
  // Derived properties must agree with the basic ones at the same point: kinematic viscosity is mu
  // / rho and thermal diffusivity is lambda / (cp * rho).
  EXPECT_REL(tfnupti_(&p, &t, &fi), tfmupti_(&p, &t, &fi) / tfrhopti_(&p, &t, &fi), 1e-15);
  EXPECT_REL(tfdiffpti_(&p, &t, &fi),
             tflampti_(&p, &t, &fi) / (tfcppti_(&p, &t, &fi) * tfrhopti_(&p, &t, &fi)), 1e-15);
  // The standard forms take no state of their own and mean 101300 Pa and 20 degC.
  EXPECT_EQ(tfrhostd_(&fi), tfrhopti_(&std_p, &std_t, &fi));
  EXPECT_EQ(tfnustd_(&fi), tfnupti_(&std_p, &std_t, &fi));
  EXPECT_EQ(tfbulkliqstd_(&fi), tfbulkliqpti_(&std_p, &std_t, &fi));
  // -1 stands for the lowest fluid and is not written back by the point forms.
  int lowest = -1;
  EXPECT_EQ(tfrhopti_(&p, &t, &lowest), tfrhopti_(&p, &t, &fi));
  EXPECT_EQ(lowest, -1);
  // At the reference point the differences in pressure and temperature vanish, so the density
  // polynomial reduces to its reference value of 850.
  EXPECT_REL(At(tfrhopti_, 1e5, 40, 1), 850, 1e-15);
}

TEST_F(ThProperties, UndefinedFluidAtAPointStopsWithTheNotSetMessage) {
  Ok([] { DefineOil(1); });
  capture.Clear();
  // The point forms return a plain double and have no status to report, so an undefined number
  // ends the run with exit code 1.
  EXPECT_EQ(Run([] { At(tfrhopti_, 1e5, 20, 2); }), 1);
  EXPECT_EQ(Err(),
            "\nThermoFluid 2 not set. You should define\nthis fluid in a TH FLUID "
            "submodel TFFDx.\n");
}

TEST_F(ThProperties, MovingTheReferencePointKeepsTheViscosityAndConductivityLaws) {
  for (double degree : {20.0, 2.0}) {
    SCOPED_TRACE(degree);
    // Each degree gets its own fluid number, so the second pass does not work on the coefficients
    // shifted in the first.
    const int fi = degree == 20 ? 1 : 2;
    Ok([&] { DefineOil(fi, degree); });
    int index = fi;
    th_fluid* f = GetThFluid(&index);
    const double points[3][2] = {{1e6, 10}, {2e7, 60}, {4e7, 130}};
    double mu[3], lam[3];
    // The values are taken before the shift, at points on both sides of the new reference, and
    // serve as the expected results afterwards.
    for (int k = 0; k < 3; ++k) {
      mu[k] = At(tfmupti_, points[k][0], points[k][1], fi);
      lam[k] = At(tflampti_, points[k][0], points[k][1], fi);
    }
    double p_old = f->p0, t_old = f->t0, p_new = 2.5e7, t_new = 95;
    // The shifts rewrite the coefficients so that the same polynomial is expressed around the new
    // point. They get the old and the new point as arguments, and the fluid's own reference is
    // changed only after both have run. Evaluating a law between these steps would combine new
    // coefficients with the old reference.
    tfshiftvisclaw(&index, &p_old, &t_old, &p_new, &t_new);
    tfshiftlamlaw(&index, &p_old, &t_old, &p_new, &t_new);
    f->p0 = p_new;
    f->t0 = t_new;
    for (int k = 0; k < 3; ++k) {
      EXPECT_REL(At(tfmupti_, points[k][0], points[k][1], fi), mu[k], 1e-10);
      EXPECT_REL(At(tflampti_, points[k][0], points[k][1], fi), lam[k], 1e-12);
    }
    // Moving the origin of a low-degree polynomial creates no higher terms. The reduced fluid may
    // therefore use only viscosity coefficients 0, 2 and 3 and conductivity coefficients 0 and 1;
    // all others must stay exactly zero.
    if (degree == 2) {
      for (int k : {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}) EXPECT_EQ(f->visc_coef[k], 0) << k;
      for (int k = 2; k <= 10; ++k) EXPECT_EQ(f->lam_coef[k], 0) << k;
    }
  }
}

TEST_F(ThProperties, TemperatureBelowAbsoluteZeroIsClampedUnlessWarningsAreOff) {
  Ok([] { DefineOil(1); });
  double p = 1e5, t = -300;
  int fi = 1;
  // The clamp is written through the pointer, so the caller's own temperature changes from -300 to
  // -273.15. With warnings off the variable is left as it was.
  Ok([&] { tfrhopti_(&p, &t, &fi); });
  EXPECT_EQ(t, -273.15);
  t = -300;
  tfsetnowarnings(1);
  Ok([&] { tfrhopti_(&p, &t, &fi); });
  EXPECT_EQ(t, -300);
  // The switch takes no fluid number and so acts beyond this fluid; it is put back for whatever
  // runs next.
  tfsetnowarnings(0);
}

TEST_F(ThProperties, RangeWarningsAreReportedOnceAndLocatedAsDiscontinuities) {
  Ok([] { DefineOil(1); });
  // In mode 2 the crossed limit sets the discontinuity flag to 3 and prints nothing. This pass
  // does not use up the single report either, since the text still appears in mode 0 below.
  SetMode(2);
  capture.Clear();
  Ok([] { At(tfrhopti_, 500, 20, 1); });
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(GetDisconFlag(), 3);
  SetMode(0);
  Ok([] { At(tfrhopti_, 500, 20, 1); });
  EXPECT_EQ(Err(),
            "\nMinimum pressure has been reached\n\nWarning in Thermal Hydraulic fluid 1\n"
            "This warning will not be displayed again\n");
  capture.Clear();
  // Once the limit has been reported, the same state gives flag 2 instead of 3, and a further
  // evaluation in mode 0 stays silent.
  SetMode(2);
  Ok([] { At(tfrhopti_, 500, 20, 1); });
  EXPECT_EQ(GetDisconFlag(), 2);
  SetMode(0);
  Ok([] { At(tfrhopti_, 500, 20, 1); });
  EXPECT_EQ(Err(), "");
  // Pressure and temperature limits are reported in the same pass.
  Ok([] { At(tfrhopti_, 6e7, 200, 1); });
  EXPECT_EQ(Err(),
            "\nMaximum pressure has been reached\n\nWarning in Thermal Hydraulic fluid 1\n"
            "\nMaximum temperature has been reached\n\nWarning in Thermal Hydraulic fluid 1\n"
            "This warning will not be displayed again\n");
}

TEST_F(ThProperties, NonPositiveSpecificVolumeStopsEvenWithoutWarnings) {
  Ok([] { DefineOil(1); });
  tfsetnowarnings(1);
  capture.Clear();
  // At 2e9 Pa the polynomial is far outside its range and the specific volume is no longer
  // positive. No density can be formed from it, so switching warnings off does not suppress this
  // stop.
  EXPECT_EQ(Run([] { At(tfrhopti_, 2e9, 40, 1); }), 1);
  EXPECT_EQ(Err(),
            "\ndensity should be greater than zero.\n\nError in Thermal-Hydraulic Fluid 1\n");
  tfsetnowarnings(0);
}

TEST_F(ThProperties, NonPositiveCpStopsUnlessWarningsAreOff) {
  Ok([] { DefineOil(1); });
  int fi = 1;
  // At the reference point the cp polynomial equals this value, so the evaluation at 1e5 Pa and 40
  // degC gives exactly -10. It is returned while warnings are off and ends the run once they are
  // on again.
  GetThFluid(&fi)->cp_ref = -10;
  tfsetnowarnings(1);
  double cp = 0;
  Ok([&] { cp = At(tfcppti_, 1e5, 40, 1); });
  EXPECT_EQ(cp, -10);
  tfsetnowarnings(0);
  capture.Clear();
  EXPECT_EQ(Run([] { At(tfcppti_, 1e5, 40, 1); }), 1);
  EXPECT_EQ(Err(),
            "\nspecific heat should be greater than zero.\n\nError in Thermal Hydraulic fluid 1\n");
}

TEST_F(ThProperties, WaltherLawOfTheDocumentedCoefficients) {
  Ok([] { DefineOil(1); });
  int fi = 1;
  th_fluid* f = GetThFluid(&fi);
  f->visc_mode = 3;
  f->visc_walther_a = 9;
  f->visc_walther_b = 3.5;
  f->visc_walther_c = 0.7;
  // The law is nu = 10^(10^a * T^-b) - c with T in kelvin and nu in mm2/s. For 40 degC, 10^9 *
  // 313.15^-3.5 is about 1.840, 10^1.840 is about 69.216, and subtracting 0.7 leaves 68.516.
  const double nu = std::pow(10, std::pow(10, 9) * std::pow(313.15, -3.5)) - 0.7;
  EXPECT_NEAR(nu, 68.516, 5e-4);
  // The factor 1e-6 converts to m2/s. The density that turns nu into a dynamic viscosity is the
  // liquid's at 101300 Pa, not at the 5e6 Pa of the call, so this law does not vary with pressure.
  EXPECT_REL(At(tfmupti_, 5e6, 40, 1), nu * 1e-6 * At(tfrholiqpti_, 101300, 40, 1), 1e-14);
}

TEST_F(ThProperties, TwoPointWaltherLawReproducesBothPoints) {
  Ok([] { DefineOil(1); });
  int fi = 1;
  double t1 = 40, nu1 = 46e-6, t2 = 100, nu2 = 6.8e-6, c = 0.7;
  // The viscosities are given in m2/s and the temperatures in degC. Dividing by the liquid density
  // at 101300 Pa undoes the conversion inside the law, so both input points have to come back.
  EXPECT_EQ(RegisterThFluidViscWalther_(&t1, &nu1, &t2, &nu2, &c, &fi), 0);
  EXPECT_EQ(GetThFluid(&fi)->visc_mode, 3);
  for (auto [t, nu] : {std::pair{t1, nu1}, std::pair{t2, nu2}})
    EXPECT_REL(At(tfmupti_, 2e5, t, 1) / At(tfrholiqpti_, 101300, t, 1), nu, 1e-12);
}

TEST_F(ThProperties, WaltherLawThatCannotBeEvaluatedIsRefused) {
  // Refused exactly where the two-point coefficients are not finite (every viscosity would be
  // NaN); points just inside the domain of the logarithms are taken.
  Ok([] { DefineOil(1); });
  int fi = 1;
  const double mu = At(tfmupti_, 2e5, 50, 1);
  struct Case {
    double t1, nu1, t2, nu2, c;
  };
  // The two-point coefficients (a, b) of the law.
  auto coefficients = [](Case k) {
    // Taking the logarithm twice makes the law a straight line in log10(T): l = a - b * x. Two
    // points fix the slope b and then a = l1 + b * x1. The inner logarithm must be positive, so nu
    // in mm2/s plus c has to exceed 1.
    const double l1 = std::log10(std::log10(k.nu1 * 1e6 + k.c));
    const double l2 = std::log10(std::log10(k.nu2 * 1e6 + k.c));
    const double x1 = std::log10(k.t1 + 273.15), x2 = std::log10(k.t2 + 273.15);
    const double b = (l1 - l2) / (x2 - x1);
    return std::pair{l1 + b * x1, b};
  };
  auto finite = [&](Case k) {
    const auto [a, b] = coefficients(k);
    return std::isfinite(a) && std::isfinite(b);
  };
  // Equal temperatures divide by zero. With c = 0.7, 0.1 mm2/s gives 0.8, whose logarithm is
  // negative, and 0.3 sits right at the limit of 1; -1 makes the sum itself negative. A
  // temperature of -280 degC is below 0 K, and -273.15 gives log10(0), which makes b zero and a
  // NaN.
  for (Case k : {Case{40, 46e-6, 40, 6.8e-6, 0.7}, Case{40, 0.1e-6, 100, 6.8e-6, 0.7},
                 Case{40, 0.3e-6, 100, 6.8e-6, 0.7}, Case{40, 46e-6, 100, -1e-6, 0.7},
                 Case{-280, 46e-6, 100, 6.8e-6, 0.7}, Case{-273.15, 46e-6, 100, 6.8e-6, 0.7}}) {
    SCOPED_TRACE(testing::Message() << k.t1 << " " << k.nu1 << " " << k.t2 << " " << k.nu2);
    EXPECT_FALSE(finite(k));
    capture.Clear();
    EXPECT_EQ(RegisterThFluidViscWalther_(&k.t1, &k.nu1, &k.t2, &k.nu2, &k.c, &fi), 2);
    EXPECT_NE(Err().find("Walther"), std::string::npos);
    th_fluid* f = GetThFluid(&fi);
    // A refusal must leave the earlier law in force: the mode is still 0 and the viscosity is
    // exactly the one measured before the loop.
    EXPECT_EQ(f->visc_mode, 0);
    EXPECT_EQ(At(tfmupti_, 2e5, 50, 1), mu);
    // Such a law would give no viscosity at all.
    std::tie(f->visc_walther_a, f->visc_walther_b) = coefficients(k);
    f->visc_walther_c = k.c;
    f->visc_mode = 3;
    EXPECT_FALSE(std::isfinite(At(tfmupti_, 2e5, 50, 1)));
    // Returns to the polynomial law, because the next case again expects mode 0 and the unchanged
    // viscosity after its refusal.
    f->visc_mode = 0;
  }
  // Just inside the limits: 0.31 + 0.7 = 1.01 has a small positive logarithm, and -273 degC is
  // 0.15 K, so both laws have finite coefficients.
  for (Case k : {Case{40, 0.31e-6, 100, 6.8e-6, 0.7}, Case{-273, 46e-6, 100, 6.8e-6, 0.7}}) {
    ASSERT_TRUE(finite(k));
    EXPECT_EQ(RegisterThFluidViscWalther_(&k.t1, &k.nu1, &k.t2, &k.nu2, &k.c, &fi), 0);
    EXPECT_EQ(GetThFluid(&fi)->visc_mode, 3);
    EXPECT_REL(At(tfmupti_, 2e5, 100, 1) / At(tfrholiqpti_, 101300, 100, 1), 6.8e-6, 1e-12);
    GetThFluid(&fi)->visc_mode = 0;
  }
}

TEST_F(ThProperties, ViscosityAndConductivityLawTexts) {
  Ok([] { DefineOil(1); });
  int fi = 1, dynamic = 1, kinematic = 2;
  char cp_text[] = "30*exp(-0.02*(T-40))+P";
  ASSERT_EQ(registerFilenameOrExpressionAsViscosity(&dynamic, cp_text, &fi), 0);
  // P in a law text is in bar, so 2e6 Pa adds 20, and T is in degC. The result at 70 degC is 30 *
  // exp(-0.6) + 20, about 36.46.
  const double law = 30 * std::exp(-0.02 * (70 - 40)) + 20;
  // The same text is read as mPa s for a dynamic law and as mm2/s for a kinematic one. The
  // kinematic form multiplies by the liquid density at the pressure of the call, unlike the
  // Walther law, which uses the density at 101300 Pa.
  EXPECT_REL(At(tfmupti_, 2e6, 70, 1), law / 1000, 1e-14);
  ASSERT_EQ(registerFilenameOrExpressionAsViscosity(&kinematic, cp_text, &fi), 0);
  EXPECT_REL(At(tfmupti_, 2e6, 70, 1), law * 1e-6 * At(tfrholiqpti_, 2e6, 70, 1), 1e-14);
  char lam_text[] = "0.13-2e-4*T+0.001*P";
  ASSERT_EQ(registerThermalConductivityAsFilenameOrExpression(lam_text, &fi), 0);
  // At 3e6 Pa and 50 degC the terms are 0.13 - 0.01 + 0.03 = 0.15, used without a unit factor.
  EXPECT_REL(At(tflampti_, 3e6, 50, 1), 0.13 - 2e-4 * 50 + 0.03, 1e-14);

  char bad[] = "no_such_law.tab";
  capture.Clear();
  // Unlike a refused Walther law, a text that cannot be loaded still replaces the settings: the
  // mode becomes 2 and the text is kept, while the law handle is -1. Callers therefore have to
  // look at the returned status.
  EXPECT_EQ(registerFilenameOrExpressionAsViscosity(&dynamic, bad, &fi), 2);
  EXPECT_EQ(GetThFluid(&fi)->visc_law, -1);
  EXPECT_EQ(GetThFluid(&fi)->visc_mode, 2);
  EXPECT_STREQ(GetThFluid(&fi)->visc_str, bad);
  EXPECT_NE(Err().find("Error while interpreting expression or table no_such_law.tab\n"),
            std::string::npos);
}

TEST_F(ThProperties, OffsetsMakeTheLawsPassThroughTheReferenceValues) {
  Ok([] { DefineOil(1); });
  int fi = 1;
  double p = 3e6, t = 25, h = 2.5e5, s = 900;
  RegisterThFluidHsRef_(&p, &t, &h, &s, &fi);
  // The offsets are computed with cavitation switched on, and the mode must read 2 again
  // afterwards. It is then set to 0 so that the comparison with the reference values concerns the
  // liquid laws alone.
  GetThFluid(&fi)->cav_mode = 2;
  Ok([&] {
    ComputeThFluidHOffset_(&fi);
    ComputeThFluidSOffset_(&fi);
  });
  EXPECT_EQ(GetThFluid(&fi)->cav_mode, 2);
  GetThFluid(&fi)->cav_mode = 0;
  EXPECT_REL(At(tfhpti_, p, t, 1), h, 1e-14);
  EXPECT_REL(At(tfspti_, p, t, 1), s, 1e-14);
  ThhNode node;
  // Fills a local node that is not in the node table, which is enough to read the offset of its
  // fluid.
  Ok([&] { tffilltempnode(&node, &p, &t, fi); });
  EXPECT_EQ(GetNodeHOffset(&node), GetThFluid(&fi)->h_offset);
}

TEST_F(ThProperties, GroupEntriesStoreTheirCoefficients) {
  Ok([] { CreateThFluidProp(1); });
  int fi = 1;
  th_fluid* f = GetThFluid(&fi);
  double visc[16], lam[12];
  // Consecutive values make each destination recognisable. In the viscosity array entry 0 is the
  // reference, entries 1 and 2 go to coefficients 2 and 3, entries 3 and 4 to coefficients 0 and
  // 1, and entry 15 to coefficient 14.
  for (int k = 0; k < 16; ++k) visc[k] = k + 1;
  for (int k = 0; k < 12; ++k) lam[k] = k + 2;
  RegisterThFluidViscCoefs_(visc, &fi);
  RegisterThFluidLamCoefs_(lam, &fi);
  EXPECT_EQ(f->visc_ref, 1);
  EXPECT_EQ(f->visc_coef[2], 2);
  EXPECT_EQ(f->visc_coef[3], 3);
  EXPECT_EQ(f->visc_coef[0], 4);
  EXPECT_EQ(f->visc_coef[1], 5);
  EXPECT_EQ(f->visc_coef[14], 16);
  EXPECT_EQ(f->lam_ref, 2);
  // Conductivity coefficients are multiplied by the reference in entry 0 when stored, here 2, so 3
  // becomes 6 and 13 becomes 26. The viscosity coefficients above are stored unchanged.
  EXPECT_EQ(f->lam_coef[0], 3 * 2);
  EXPECT_EQ(f->lam_coef[10], 13 * 2);
  double pt[2] = {2e5, 15}, range[4] = {1, 2, 3, 4};
  RegisterThFluidRefState_(pt, &fi);
  EXPECT_EQ(f->p_ref, 2e5);
  EXPECT_EQ(f->p0, 2e5);
  EXPECT_EQ(f->t0, 15);
  RegisterThFluidCpRefState_(pt, &fi);
  EXPECT_EQ(f->cp_t_ref, 15);
  RegisterThFluidRange_(range, &fi);
  EXPECT_EQ(f->t_max, 4);
}

TEST_F(ThProperties, AerationDataTakeTheGasContentOnlyWithCavitation) {
  Ok([] {
    DefineOil(1);
    DefineOil(2);
  });
  int cav0 = 0, cav2 = 2, aer = 1, one = 1, two = 2;
  double content = 2, n = 1.3, mu_g = 1.8e-5, ph = 3000, pl = 1500, mu_v = 1e-5, m = 150,
         rho_g = 1.25, cp_g = 1000, cp_v = 1700, lam_g = 0.025, lam_v = 0.016, tau = 0.1;
  char empty[] = "";
  int status = 0;
  Ok([&] {
    status =
        RegisterThFluidAerationProp_(&cav0, &content, &n, &mu_g, &ph, &pl, &mu_v, &m, &rho_g, &cp_g,
                                     &cp_v, &lam_g, &lam_v, empty, empty, &aer, &tau, &tau, &one);
  });
  EXPECT_EQ(status, 0);
  // With cavitation mode 0 the gas content of 2 is dropped and zero is stored. The second call
  // passes the same data with mode 2 and keeps it as the fraction 0.02.
  EXPECT_EQ(GetThFluid(&one)->xg0, 0);
  Ok([&] {
    status =
        RegisterThFluidAerationProp_(&cav2, &content, &n, &mu_g, &ph, &pl, &mu_v, &m, &rho_g, &cp_g,
                                     &cp_v, &lam_g, &lam_v, empty, empty, &aer, &tau, &tau, &two);
  });
  EXPECT_EQ(status, 0);
  const th_fluid* f = GetThFluid(&two);
  EXPECT_EQ(f->xg0, 0.02);
  EXPECT_REL(f->rho_vap0, 3000 * 0.15 / (8.3145107 * 273.15), 1e-15);
  const double rho_l = At(tfrholiqpti_, 101300, 0, 2);
  EXPECT_EQ(f->rho_liq0, rho_l);
  // Turns the gas volume fraction into a mass fraction: gas mass 0.02 * 1.25 over the total of
  // liquid mass 0.98 * rho_l and that gas mass. It needs the liquid density, so the oil's density
  // law has to be defined before this registration.
  EXPECT_REL(f->xu0, 0.02 * 1.25 / (0.98 * rho_l + 0.02 * 1.25), 1e-15);
  EXPECT_EQ(f->tau_aer, 0.1);
}

TEST_F(ThProperties, TaitRegistrationWithConstantModulusForcesTheCpKind) {
  TaitValues t;
  // The type 1 chosen here overrides the cp input: kind 0 is stored as 1, and the coefficient of 5
  // set below is stored as 0.
  t.bdftype = 1;
  t.cp_kind = 0;
  t.cp[2] = 5;
  t.lam_mode = 1;
  Ok([&] { DefineTaitOil(1, t); });
  int fi = 1;
  const th_fluid* f = GetThFluid(&fi);
  EXPECT_EQ(f->cp_c2, 0);
  EXPECT_EQ(f->cp_law_kind, 1);
  EXPECT_EQ(f->lam_str, nullptr);
  EXPECT_EQ(f->lam_law, -1);
  EXPECT_EQ(f->h_p_ref, 1e5);
  EXPECT_EQ(f->t_ref, 40);
  EXPECT_EQ(f->p_max, 1e8);
}

// --- User-defined fluids -------------------------------------------------------------------

int seenCavMode = -1;
double UserRho(double* p, double*, int*, int* cav) {
  seenCavMode = *cav;
  return 800 + *p * 1e-6;
}
double UserMu(double*, double* t, int*, int*) { return 0.01 + *t * 1e-4; }
double UserCp(double*, double*, int*) { return 2000; }
double UserLam(double*, double*, int*) { return 0.12; }
double UserBulk(double*, double*, int*, int*) { return 1.5e9; }
double UserAlpha(double*, double*, int*) { return 7e-4; }
double UserH(double*, double* t, int*) { return 2000 * *t; }
double NodeRho(ThhNode*) { return 777; }

TEST_F(ThProperties, UserFluidsTakeTheirPropertiesFromTheirLaws) {
  int fi = 1;
  Ok([&] {
    tfregisteruserfluid2(&fi, UserRho, UserMu, UserCp, UserLam, UserBulk, UserAlpha, UserH);
  });
  const th_fluid* f = GetThFluid(&fi);
  EXPECT_EQ(f->is_userd, 2);
  EXPECT_EQ(f->cav_mode, 2);
  EXPECT_EQ(f->user_slot2, nullptr);
  EXPECT_EQ(f->pvaph, 50000);
  EXPECT_EQ(f->p_max, 2.5e8);
  EXPECT_EQ(f->tau_diss, 0.1);
  EXPECT_EQ(f->gas_poly_inv_n, 1 / 1.4);
  EXPECT_EQ(At(tfrhopti_, 2e6, 30, 1), 802);
  EXPECT_EQ(seenCavMode, 2);
  // The liquid form calls the same density law with mode 0 and leaves the fluid's own mode at 2.
  // The value is 800 + 2 = 802 either way, so only the recorded argument shows the difference.
  EXPECT_EQ(At(tfrholiqpti_, 2e6, 30, 1), 802);
  EXPECT_EQ(seenCavMode, 0);  // the liquid alone: no cavitation
  EXPECT_EQ(GetThFluid(&fi)->cav_mode, 2);
  EXPECT_DOUBLE_EQ(At(tfmupti_, 2e6, 30, 1), 0.013);
  EXPECT_EQ(At(tfbulkpti_, 2e6, 30, 1), 1.5e9);
  EXPECT_EQ(At(tfhpti_, 2e6, 30, 1), 60000);
  // Density law with reduced polynomials: no cavitation at all.
  EXPECT_EQ(At(tfreleasepti_, 2e3, 30, 1), 0);
  EXPECT_EQ(GetThFluid(&fi)->pvaph, 0);
  EXPECT_EQ(At(tfvapfracpti_, 2e3, 30, 1), 0);
  EXPECT_EQ(GetThFluid(&fi)->pvapl, 0);

  int two = 2, three = 3;
  Ok([&] {
    RegisterThFluidUserDefined_(2);
    // Only a density law is given, and it takes a node instead of a pressure and a temperature.
    // The point form must still reach it and return its 777.
    tfregisteruserfluid3(&three, NodeRho, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr);
  });
  // A fluid registered as user-defined without any laws answers 1.0 for each of these properties
  // instead of stopping the run.
  for (auto entry : {tfrhopti_, tfmupti_, tfcppti_, tflampti_, tfalphapti_, tfhpti_, tfspti_})
    EXPECT_EQ(At(entry, 1e5, 20, 2), 1.0);
  EXPECT_EQ(GetThFluid(&two)->is_userd, 1);
  EXPECT_EQ(GetThFluid(&three)->cav_mode, 0);
  EXPECT_EQ(At(tfrhopti_, 1e5, 20, 3), 777);
}

TEST_F(ThProperties, OutputAccumulatorsRegisterAtTheFirstCall) {
  Ok([] { CreateThFluidProp(1); });
  int fi = 1;
  double first = 5, second = 7, value = 2;
  system->firstCall = 1;
  // During the first call the address is stored and the variable is set to zero, so the 5 and 7 do
  // not enter the sums.
  tfregisteroutput1_(&first, &fi);
  tfregisteroutput2_(&second, &fi);
  EXPECT_EQ(first, 0);
  tfaddoutput1_(&value, &fi);
  tfaddoutput2_(&value, &fi);
  double exchange[2] = {0.5, 3};
  tfaddnodeoutputs_(exchange, &fi);
  // The first sum is scaled by 1000 when amounts are added: (2 + 0.5) * 1000 = 2500. The second is
  // not scaled: 2 + 3 = 5.
  EXPECT_EQ(first, 2500);
  EXPECT_EQ(second, 5);
  system->firstCall = 0;
  double other = 9;
  // After the first call the variable passed in is still set to zero, but the accumulator keeps
  // pointing at the one registered first.
  tfregisteroutput1_(&other, &fi);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(GetThFluid(&fi)->output_acc_1, &first);
}

// --- Vapour-pressure laws ----------------------------------------------------------------------

TEST_F(ThProperties, VapourPressureLawsAreEvaluatedAndChecked) {
  Ok([] { DefineOil(1); });
  int fi = 1;
  char high[] = "0.02+0.001*T", low[] = "0.01+0.0005*T";
  int status = -1;
  Ok([&] { status = thh_set_pvap_laws_(high, low, &fi); });
  EXPECT_EQ(status, 0);
  th_fluid* f = GetThFluid(&fi);
  // The laws are in bar and the stored pressures in Pa. Right after registration they hold the
  // values at 0 degC: 0.02 bar is 2000 Pa and 0.01 bar is 1000 Pa.
  EXPECT_REL(f->pvaph, 2000, 1e-14);
  EXPECT_REL(f->pvapl, 1000, 1e-14);
  EXPECT_REL(f->rho_vap0, 2000 * 0.2 / (8.3145107 * 273.15), 1e-14);
  double t = 40;
  Ok([&] { tfupdatepvap(&t, &fi); });
  // At 40 degC the law gives 0.02 + 0.04 = 0.06 bar, which is 6000 Pa.
  EXPECT_REL(f->pvaph, 6000, 1e-14);
  // During a registration the stored values stay.
  GetGlobalThhProps()->no_pvap_update = 1;
  // An update at 80 degC would give 0.1 bar, or 10000 Pa, so the unchanged 6000 proves that the
  // flag blocked it.
  t = 80;
  tfupdatepvap(&t, &fi);
  EXPECT_REL(f->pvaph, 6000, 1e-14);
  GetGlobalThhProps()->no_pvap_update = 0;

  // Equal vapour pressures are refused although the message allows them.
  char equal[] = "0.02+0.001*T";
  // Puts a valid pair in place again before the refusals, since each of the next two calls ends
  // the run.
  Ok([&] { thh_set_pvap_laws_(high, low, &fi); });
  capture.Clear();
  EXPECT_EQ(Run([&] { thh_set_pvap_laws_(high, equal, &fi); }), 1);
  EXPECT_EQ(Err(),
            "Error in vapor pressure definition for fluid with thermal hydraulic index 1\n"
            "Expressions or databases given for pvapl and pvaph should guarantee 0 <= "
            "pvapl <= pvaph for every temperature reachable in the system\n"
            "Though, for T = 0.000000 degC, pvapl = 0.020000 barA and pvaph = 0.020000 "
            "barA.\nTerminating the program.\n");
  char huge[] = "3000";
  capture.Clear();
  // A constant of 3000 bar exceeds the saturation pressure of 2500 bar, which is a separate check
  // with its own message.
  EXPECT_EQ(Run([&] { thh_set_pvap_laws_(huge, low, &fi); }), 1);
  EXPECT_NE(Err().find("pvaph (3000.000000 barA) is greater than psat (2500.000000 barA)"),
            std::string::npos);
  char broken[] = "T*(";
  capture.Clear();
  // A text that cannot be parsed is reported through status 2 without ending the run, and both
  // texts are tried, so each gets its own message.
  Ok([&] { status = thh_set_pvap_laws_(broken, broken, &fi); });
  EXPECT_EQ(status, 2);
  EXPECT_NE(Err().find("Error while loading pvaph2T string\n"), std::string::npos);
  EXPECT_NE(Err().find("Error while loading pvapl2T string\n"), std::string::npos);
}

TEST_F(ThProperties, DefaultAmbientTemperatureIsTheLowestFluids) {
  Ok([] {
    // Fluid 4 is defined first on purpose: the default has to follow the lowest fluid number, 2,
    // and not the order of definition.
    DefineOil(4);
    DefineOil(2);
  });
  int two = 2;
  GetThFluid(&two)->amb_temp = 17;
  double t = 0;
  Ok([&] { t = tfgetambtdefault(); });
  EXPECT_EQ(t, 17);
}

}  // namespace
