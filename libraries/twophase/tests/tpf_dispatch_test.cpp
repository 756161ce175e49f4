// Property, saturation and inversion dispatch on a loaded MBWR fluid, with the MBWR
// saturation and inversion routines behind it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "component_instance.h"
#include "message_hook.h"
#include "twophase_test_support.h"

using namespace tpftest;

namespace {

class DispatchTest : public TwoPhaseTest {
 protected:
  void SetUp() override {
    TwoPhaseTest::SetUp();
    slot = Load(kPH2, 1);
    e = FirstEosIndex(slot);
  }
  int slot = 0, e = 0, n = 0;
};

TEST_F(DispatchTest, VolumeAndDensityFormsAgreeAndOffsetsShiftEnergies) {
  const double v = 0.05, T = 60, rho = 1 / v;
  EXPECT_DOUBLE_EQ(tpf_p_(&v, &T, &slot), tpf_p_2_(&rho, &T, &slot));
  EXPECT_DOUBLE_EQ(tpf_dpdrho_(&v, &T, &slot), tpf_dpdrho_2_(&rho, &T, &slot));
  EXPECT_DOUBLE_EQ(tpf_h_(&v, &T, &slot), tpf_h_2_(&rho, &T, &slot));
  const double h = tpf_h_(&v, &T, &slot), s = tpf_s_(&v, &T, &slot), u = tpf_u_(&v, &T, &slot);
  TpfFluidRecord* f = tpf_get_fluid(slot);
  f->hOffset += 1234;
  EXPECT_NEAR(tpf_h_(&v, &T, &slot) - h, 1234, 1e-9);
  EXPECT_NEAR(tpf_h_2_(&rho, &T, &slot) - h, 1234, 1e-9);
  EXPECT_NEAR(tpf_u_(&v, &T, &slot) - u, 1234, 1e-9);
  EXPECT_EQ(tpf_s_(&v, &T, &slot), s);
  f->sOffset += 3;
  EXPECT_NEAR(tpf_s_(&v, &T, &slot) - s, 3, 1e-12);
  EXPECT_NEAR(tpf_g_(&v, &T, &slot), tpf_h_(&v, &T, &slot) - T * tpf_s_(&v, &T, &slot), 1e-9);
  EXPECT_NEAR(tpf_a_(&v, &T, &slot), tpf_u_(&v, &T, &slot) - T * tpf_s_(&v, &T, &slot), 1e-9);
}

TEST_F(DispatchTest, SpeedOfSoundIsTheIsentropicSlope) {
  // w^2 = (dp/drho)_s: step the density, find the temperature of equal entropy by
  // bisection, and difference the pressures.
  const double rho0 = 30, T0 = 45;
  const double s0 = tpf_s_2_(&rho0, &T0, &slot);
  auto pressureOnIsentrope = [&](double rho) {
    double lo = 0.5 * T0, hi = 2 * T0;
    for (int i = 0; i < 200; ++i) {
      double mid = 0.5 * (lo + hi);
      (tpf_s_2_(&rho, &mid, &slot) > s0 ? hi : lo) = mid;
    }
    const double T = 0.5 * (lo + hi);
    return tpf_p_2_(&rho, &T, &slot);
  };
  const double h = 1e-3 * rho0;
  const double slope = (pressureOnIsentrope(rho0 + h) - pressureOnIsentrope(rho0 - h)) / (2 * h);
  const double v = 1 / rho0;
  EXPECT_NEAR(tpf_w_(&v, &T0, &slot) / std::sqrt(slope), 1.0, 1e-6);
  // cp - cv = T (dp/dT)^2 / -(dp/dv) > 0.
  EXPECT_GT(tpf_cp_(&v, &T0, &slot), tpf_cv_(&v, &T0, &slot));
  double cpA, cpB;
  const double vB = 0.1;
  tpf_cp_lv_(nullptr, &T0, &v, &vB, &cpA, &cpB, &slot);
  EXPECT_EQ(cpA, tpf_cp_(&v, &T0, &slot));
  EXPECT_EQ(cpB, tpf_cp_(&vB, &T0, &slot));
}

TEST_F(DispatchTest, UnknownKindGivesZeroButKeepsTheIdealPart) {
  TpfEosRecord* r = tpf_get_eos(e);
  r->eosKind = 4;
  const double v = 0.05, T = 60;
  EXPECT_EQ(tpf_p_(&v, &T, &slot), 0);
  EXPECT_EQ(tpf_dpdv_(&v, &T, &slot), 0);
  tpf_get_fluid(slot)->hOffset = 10;
  EXPECT_DOUBLE_EQ(tpf_h_(&v, &T, &slot), IdealU0(&T, &r->cpModel, &e) + 10);
  double rhoV = 1, rhoL = 1, p = 1, x = 1;
  const double rho = 20;
  tpf_sat_trho_(&T, &rho, &rhoV, &rhoL, &p, &x, &slot);
  EXPECT_EQ(rhoV + rhoL + p + x, 0);
  EXPECT_EQ(tpf_sigma_(nullptr, &T, &slot), 0);
  int phase = 0;
  EXPECT_EQ(tpf_pt_to_v_(&T, &T, &phase, &slot), 0);
}

TEST_F(DispatchTest, PhirAndZOfTheRecord) {
  const double rho = 40, T = 30;
  const double R = tpf_get_eos(e)->specificGasConstant;
  EXPECT_DOUBLE_EQ(tpf_z_eos_(&rho, &T, &e), tpf_p_2_(&rho, &T, &slot) / (rho * R * T));
  EXPECT_DOUBLE_EQ(tpf_phir_eos_(&rho, &T, &e), mbwr_a_res(&rho, &T, &n, &e) / (R * T));
  EXPECT_DOUBLE_EQ(tpf_cv0_eos_(&T, &e), 1.5 * R);
}

TEST_F(DispatchTest, MixturesAtAQuality) {
  const double p = 2e5;
  double vV, vL, Tsat;
  tpf_dpdtsat_(&p, &vV, &vL, &Tsat, &slot);
  double v, T;
  for (double x : {-0.5, 0.0, 0.25, 1.0, 1.5}) {
    tpf_v_px_(&p, &x, &v, &T, &slot);
    const double expected = x < 0 ? vL : x > 1 ? vV : vL + x * (vV - vL);
    EXPECT_DOUBLE_EQ(v, expected) << x;
    EXPECT_EQ(T, Tsat);
  }
  double rho;
  int flag = 5;
  const double x0 = 0, x1 = 1;
  tpf_rho_px_(&p, &x0, &rho, &T, &flag, &slot);
  EXPECT_DOUBLE_EQ(rho, 1 / vL);
  EXPECT_EQ(flag, 0);
  tpf_rho_px_(&p, &x1, &rho, &T, &flag, &slot);
  EXPECT_DOUBLE_EQ(rho, 1 / vV);
  // Enthalpy of a mixture is the lever rule of the saturated enthalpies.
  const double xh = 0.3;
  const double h = tpf_h_px_(&p, &xh, &rho, &T, nullptr, &slot);
  const double hV = tpf_h_(&vV, &Tsat, &slot), hL = tpf_h_(&vL, &Tsat, &slot);
  EXPECT_NEAR(h, hL + xh * (hV - hL), 1e-9 * std::fabs(h));
  // Above the critical pressure the critical volume is used whatever x is.
  const double high = 2e6, xs = 0.3;
  tpf_v_px_(&high, &xs, &v, &T, &slot);
  EXPECT_DOUBLE_EQ(v, 1 / (kPH2MolarMass * kPH2RhocMol));
  EXPECT_EQ(T, kPH2Tc);
}

TEST_F(DispatchTest, SaturationAtTemperatureCorrectsTheSplines) {
  const double T = 22;
  double vV, vL, p;
  mbwr_sat_at_t(&T, &vV, &vL, &p, &n, &e);
  // One correction step from the spline values lands on the equal-Gibbs solution.
  double rhoL = 1 / vL * 1.0001, rhoV = 1 / vV * 0.9999;
  ASSERT_TRUE(SolveSaturation(T, e, &rhoL, &rhoV));
  EXPECT_NEAR(vL * rhoL, 1, 1e-7);
  EXPECT_NEAR(vV * rhoV, 1, 1e-6);
  EXPECT_NEAR(p / mbwr_p(&rhoL, &T, &n, &e), 1, 1e-6);
  // Above Tc the critical values, and at Tc itself, where the splines meet in the critical
  // point and a correction of the pair would divide by zero; below it never more than the
  // critical pressure.
  for (const double hot : {kPH2Tc + 1e-6, kPH2Tc}) {
    const double xm = 0.5, vin = 0.2;
    double xq = -1;
    mbwr_sat_at_t(&hot, &vV, &vL, &p, &n, &e);
    EXPECT_EQ(p, kPH2pcKPa * 1000);
    EXPECT_EQ(vL, -1);
    EXPECT_DOUBLE_EQ(vV, 1 / (kPH2MolarMass * kPH2RhocMol));
    mbwr_sat_at_tv(&hot, &vin, &vV, &vL, &p, &xq, &n, &e);
    EXPECT_EQ(xq, -1);
    mbwr_sat_at_tx(&hot, &xm, &vV, &vL, &p, &n, &e);
    EXPECT_EQ(p, kPH2pcKPa * 1000);
    EXPECT_EQ(vL, -1);
  }
  const double nearTc = kPH2Tc - 1e-3;
  mbwr_sat_at_t(&nearTc, &vV, &vL, &p, &n, &e);
  EXPECT_LE(p, kPH2pcKPa * 1000);
  EXPECT_GT(vV, vL);
  // Quality at (T, v) and the state at a given quality agree.
  const double vm = 0.2, x = 0;
  double xq;
  mbwr_sat_at_tv(&T, &vm, &vV, &vL, &p, &xq, &n, &e);
  EXPECT_NEAR(xq, (vm - vL) / (vV - vL), 1e-12);
  double vV2, vL2, p2;
  mbwr_sat_at_tx(&T, &x, &vV2, &vL2, &p2, &n, &e);
  EXPECT_NEAR(p2 / mbwr_p(&rhoL, &T, &n, &e), 1, 1e-5);
}

TEST_F(DispatchTest, StateFromTemperatureAndDensity) {
  const double T = 22;
  double rhoV, rhoL, psat, x;
  const double rhoMid = 30;
  tpf_sat_trho_(&T, &rhoMid, &rhoV, &rhoL, &psat, &x, &slot);
  double p, h;
  tpf_ph_trho_(&T, &rhoMid, &p, &h, &slot);
  EXPECT_EQ(p, psat);
  // Quality 0.005: the pressure is not below psat.
  const double vL = 1 / rhoL, vV = 1 / rhoV, xs = 0.005;
  const double rhoSmall = 1 / (vL + xs * (vV - vL));
  tpf_ph_trho_(&T, &rhoSmall, &p, &h, &slot);
  EXPECT_GE(p, psat);
  // Liquid beyond the dome: the equation's own pressure and enthalpy.
  const double dense = 1.05 * rhoL, vd = 1 / dense;
  tpf_ph_trho_(&T, &dense, &p, &h, &slot);
  EXPECT_DOUBLE_EQ(p, tpf_p_2_(&dense, &T, &slot));
  EXPECT_DOUBLE_EQ(h, tpf_u_2_(&dense, &T, &slot) + p * vd);
}

TEST_F(DispatchTest, VolumeFromPressureAndTemperatureInverts) {
  struct Case {
    double p, T;
  };
  for (Case c : {Case{1e5, 18.0}, Case{1e5, 40.0}, Case{5e6, 25.0}, Case{5e6, 100.0},
                 Case{3e7, 20.0}, Case{1e3, 300.0}}) {
    int passes = 0;
    const double v = mbwr_pt_to_v(&c.p, &c.T, &n, &passes, &e);
    const double rho = 1 / v;
    EXPECT_NEAR(mbwr_p(&rho, &c.T, &n, &e) / c.p, 1, 1e-10) << c.p << " " << c.T;
    EXPECT_LE(passes, 51);
    // Temperature back from (p, rho).
    int count = 0;
    const double start = 1.1 * c.T;
    const int flag = 1;
    EXPECT_NEAR(mbwr_prho_to_t(&c.p, &rho, &start, &flag, &count, &n, &e) / c.T, 1, 1e-9);
    EXPECT_NEAR(tpf_temp_(&c.p, &rho, &start, &slot) / c.T, 1, 1e-12);
  }
  // Inside the dome the saturation temperature comes back without iterating.
  const double p = 1e5, rho = 20, start = 10;
  const int flag = 1;
  int count = 7;
  double vV, vL, Tsat;
  tpf_dpdtsat_(&p, &vV, &vL, &Tsat, &slot);
  EXPECT_EQ(mbwr_prho_to_t(&p, &rho, &start, &flag, &count, &n, &e), Tsat);
  EXPECT_EQ(count, 0);
}

TEST_F(DispatchTest, PhaseTrackingWarnsAndReportsCrossings) {
  const double p = 1e5, cold = 19, hot = 22;
  int phase = -1, warning = 9;
  tpf_pt_to_v2_(&p, &cold, &phase, &warning, &slot);
  EXPECT_EQ(phase, -1);
  EXPECT_EQ(warning, 0);
  // First call of the run: the flag takes the side found.
  phase = 1;
  tpf_pt_to_v2_(&p, &cold, &phase, &warning, &slot);
  EXPECT_EQ(phase, 0);
  system->firstCall = 0;
  capture.Clear();
  SetMode(2);  // locating: a crossing is reported and the flag is held
  tpf_pt_to_v2_(&p, &hot, &phase, &warning, &slot);
  EXPECT_EQ(phase, 0);
  EXPECT_EQ(warning, 0);
  EXPECT_EQ(Flag(), 3);
  SetMode(0);  // accepted point: the flag follows with the warning
  tpf_pt_to_v2_(&p, &hot, &phase, &warning, &slot);
  EXPECT_EQ(phase, 1);
  EXPECT_EQ(warning, 1);
  EXPECT_EQ(Err(), "\nWarning: saturation curve crossed  ");
  const double v = tpf_pt_to_v2_(&p, &hot, &phase, &warning, &slot), rho = 1 / v;
  EXPECT_NEAR(tpf_p_2_(&rho, &hot, &slot) / p, 1, 1e-12);
}

TEST_F(DispatchTest, TwoPhasePressureUsesTheRefinedSaturationPressure) {
  const double T = 24, v = 0.1;
  double psat = 0;
  const double p = tpf_p2ph_(&psat, &v, &T, &slot);
  EXPECT_EQ(p, psat);
  double vV, vL, Tsat;
  tpf_dpdtsat_(&psat, &vV, &vL, &Tsat, &slot);
  EXPECT_NEAR(Tsat, T, 1e-10);
  const double gas = 50;
  const double pg = tpf_p2ph_(&psat, &gas, &T, &slot), rho = 1 / gas;
  EXPECT_DOUBLE_EQ(pg, tpf_p_2_(&rho, &T, &slot));
}

TEST_F(DispatchTest, CriticalPointSearchFindsThePublishedPoint) {
  double p, v, T;
  for (int mode : {1, 0}) {
    capture.Clear();
    mbwr_find_critical(&p, &v, &T, &mode, &n, &e);
    EXPECT_NEAR(T, kPH2Tc, 2e-3) << mode;
    EXPECT_NEAR(p / 1.28377e6, 1, 2e-4) << mode;
    EXPECT_NEAR(1 / (v * kPH2MolarMass) / kPH2RhocMol, 1, 2e-3) << mode;
    const std::string out = Out();
    EXPECT_EQ(out.rfind("\n\nPoint CRITIQUE:\n----------------\n\nPression    critique = ", 0), 0u);
    EXPECT_NE(out.find("Temp\xe9rature critique = "), std::string::npos);
    EXPECT_NE(out.find("Densit\xe9.    critique = "), std::string::npos);
    EXPECT_NE(out.find("nombre d'it\xe9rations fruit 3 = "), std::string::npos);
  }
  // At the critical point both (dp/dv) and (d2p/dv2) vanish.
  const int direct = 1;
  mbwr_find_critical(&p, &v, &T, &direct, &n, &e);
  const double rho = 1 / v;
  EXPECT_NEAR(mbwr_dpdv(&rho, &T, &n, &e) * v / p, 0, 1e-9);
  EXPECT_NEAR(mbwr_d2pdv2(&rho, &T, &n, &e) * v * v / p, 0, 1e-8);
}

std::string& LoggedText() {
  static std::string text;
  return text;
}

void RecordingLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String,
                     fmi2String message, ...) {
  va_list args;
  va_start(args, message);
  char text[4096];
  std::vsnprintf(text, sizeof text, message, args);
  va_end(args);
  LoggedText() += text;
}

// The report is held in Latin-1 like every runtime text; the message hook of the export
// layer hands it to the master's logger in UTF-8, with each accented letter as two bytes.
TEST_F(DispatchTest, CriticalPointReportReachesTheLoggerInUtf8) {
  ComponentInstance instance;
  std::memset(&instance, 0, sizeof instance);
  char name[] = "unit";
  instance.name = name;
  instance.logger = RecordingLogger;
  instance.loggingOn = 1;
  instance.system = system;
  LoggedText().clear();
  const PrintCallback previous = GetPrintCallback();
  RegisterMessageInstance(&instance);
  SetModelMessageHook(ModelMessageToLogger);
  double p, v, T;
  const int mode = 1;
  mbwr_find_critical(&p, &v, &T, &mode, &n, &e);
  SetPrintCallback(previous);
  UnregisterMessageInstance(&instance);
  const std::string& text = LoggedText();
  for (const char* line :
       {"Temp\xc3\xa9rature critique = ", "Volume sp\xc3\xa9. critique = ",
        "Densit\xc3\xa9.    critique = ", "nombre d'it\xc3\xa9rations fruit 3 = "})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(DispatchTest, SaturationAtPressureFromTheSplines) {
  const double p = 5e5;
  double vV, vL, Tsat, dV, dL;
  const double slope = mbwr_sat_at_p_deriv(&p, &vV, &vL, &Tsat, &dV, &dL, &n, &e);
  // The Clausius-Clapeyron slope from the equation at the refined states.
  double rhoL = 1 / vL, rhoV = 1 / vV;
  ASSERT_TRUE(SolveSaturation(Tsat, e, &rhoL, &rhoV));
  const double hV = tpf_h_2_(&rhoV, &Tsat, &slot), hL = tpf_h_2_(&rhoL, &Tsat, &slot);
  EXPECT_NEAR(slope / ((hV - hL) / (Tsat * (1 / rhoV - 1 / rhoL))), 1, 2e-3);
  EXPECT_LT(dV, 0);
  EXPECT_GT(dL, 0);
  const double pc = 2e6;
  EXPECT_EQ(mbwr_sat_at_p(&pc, &vV, &vL, &Tsat, &n, &e), 0);
  EXPECT_EQ(vL, -1);
  EXPECT_EQ(Tsat, kPH2Tc);
}

}  // namespace
