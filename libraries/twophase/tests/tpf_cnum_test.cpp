// Computational nodes: cached states, two-phase and supercritical nodes, validity reports,
// transport caches, limiting, isentropic enthalpy changes and the (p, h) and (p, s) flashes.
#include <gtest/gtest.h>

#include <cmath>

#include "twophase_test_support.h"

using namespace tpftest;

namespace {

class NodeTest : public TwoPhaseTest {
 protected:
  void SetUp() override {
    TwoPhaseTest::SetUp();
    slot = Load(kPH2, 1);
    KorGuard([&] { node = tpf_cnum_(&slot); });
  }
  struct State {
    double T, h, x, rhoV, rhoL, Tsat;
    int action;
  };
  State Update(double p, double rho, int at = -1) {
    State s{};
    const int which = at < 0 ? node : at;
    KorGuard([&] {
      tpf_cnum_state2_(&which, &p, &rho, &s.T, &s.h, &s.x, &s.rhoV, &s.rhoL, &s.Tsat, &s.action);
    });
    return s;
  }
  int slot = 0, node = -1;
};

TEST_F(NodeTest, OnlyAChangeOfPressureOrDensityRecomputes) {
  EXPECT_EQ(tpf_get_current_cnum(), nullptr);
  const State a = Update(1e6, 10);
  EXPECT_EQ(tpf_get_current_cnum_index(), node);
  EXPECT_EQ(a.x, 1);
  EXPECT_NEAR(tpf_p_2_(&tpf_get_cnum(node)->rho, &a.T, &slot) / 1e6, 1, 1e-12);
  tpf_get_cnum(node)->h = 12345;
  EXPECT_EQ(Update(1e6, 10).h, 12345);
  EXPECT_NE(Update(1e6, 10.5).h, 12345);
  // A non-positive pressure leaves the record as it is.
  tpf_get_cnum(node)->h = 777;
  EXPECT_EQ(Update(-1, 10).h, 777);
}

TEST_F(NodeTest, TwoPhaseNodeSitsOnTheSaturationCurve) {
  const double p = 2e5;
  const State s = Update(p, 20);
  const TpfCnumRecord* n = tpf_get_cnum(node);
  EXPECT_EQ(n->phase, 1);
  EXPECT_EQ(s.T, s.Tsat);
  EXPECT_NEAR(s.x, (s.rhoL - 20) / (s.rhoL - s.rhoV) * s.rhoV / 20, 1e-15);
  EXPECT_EQ(n->dpdv, 0);
  EXPECT_EQ(n->dpdT, n->dpdTsat);
  // The enthalpy is the lever rule of the saturated enthalpies.
  const double hV = tpf_h_2_(&s.rhoV, &s.T, &slot), hL = tpf_h_2_(&s.rhoL, &s.T, &slot);
  EXPECT_NEAR(s.h, hL + s.x * (hV - hL), 1e-9 * std::fabs(s.h));
  // The two-phase cv is the derivative of u along the saturated mixture of fixed v:
  // finite difference over Tsat.
  const double v = 1 / 20.0;
  auto u = [&](double T) {
    double vV, vL, psat;
    tpf_sat_t_(&T, &vV, &vL, &psat, &slot);
    const double x = (v - vL) / (vV - vL);
    return tpf_u_(&vL, &T, &slot) + x * (tpf_u_(&vV, &T, &slot) - tpf_u_(&vL, &T, &slot));
  };
  const double dT = 1e-3;
  EXPECT_NEAR(n->cv / ((u(s.T + dT) - u(s.T - dT)) / (2 * dT)), 1, 2e-3);
  // At exactly the vapour density the node is vapour with quality 1.
  const State vap = Update(p, tpf_get_cnum(node)->rhoV);
  EXPECT_EQ(vap.x, 1);
  EXPECT_EQ(tpf_get_cnum(node)->phase, 2);
}

TEST_F(NodeTest, SupercriticalNodeIsPhaseThree) {
  Update(3e6, 5);
  EXPECT_EQ(tpf_get_cnum(node)->phase, 3);
  Update(3e6, 80);
  EXPECT_EQ(tpf_get_cnum(node)->phase, 0);
}

TEST_F(NodeTest, ValidityIsReportedOnceInItsOrder) {
  GetGlobalTPFIconesp()->checkMode = 0;
  capture.Clear();
  // Hotter than 400 K, above 1210 barA and denser than 44 mol/L at once.
  const double rho = 45 * kPH2MolarMass;
  const State s = Update(4e9, rho);
  EXPECT_EQ(s.action, 1);
  const TpfFluidRecord* f = tpf_get_fluid(slot);
  char expected[512];
  std::snprintf(expected, sizeof expected,
                "\nThe temperature (%6.2f K) exceeds the validity domain\nMax = %6.2f K\n"
                "\nThe pressure (%9.2f barA) exceeds the validity domain\nMax = %6.2f barA\n"
                "\nThe density (%6.2f kg/m**3) exceeds the validity domain\nMax = %6.2f kg/m**3\n",
                s.T, f->maxT, 4e9 * 1e-5, f->maxP * 1e-5, rho, f->maxRho);
  EXPECT_EQ(Err(), expected);
  capture.Clear();
  Update(4.1e9, rho);
  EXPECT_EQ(Err(), "");
  // With another check mode a node of action 2 stops the run.
  GetGlobalTPFIconesp()->checkMode = 1;
  tpf_get_cnum(node)->action = 2;
  double p = 4.2e9, r = rho, T, h, x, rv, rl, ts;
  int action;
  const std::optional<int> stop =
      KorGuard([&] { tpf_cnum_state2_(&node, &p, &r, &T, &h, &x, &rv, &rl, &ts, &action); });
  EXPECT_EQ(stop, std::optional<int>(1));
  EXPECT_EQ(Err(), "\nFatal error !\n\nTerminating the program.\n");
}

// The single caches are keyed on temperature and density, the pair caches on temperature
// alone: new densities at an unchanged temperature give the previous pair.
TEST_F(NodeTest, PairCachesAreKeyedOnTemperature) {
  TpfEosRecord* r = tpf_get_eos(FirstEosIndex(slot));
  r->muKind = 1;  // the nitrogen composite viscosity on this record's data
  r->muModel = 6;
  r->lambdaKind = 1;
  r->lambdaModel = 6;
  r->molarMassT = 28.01348;
  r->ljSigma = 0.3656;
  r->ljEpsK = 98.94;
  r->muDilutePrefactor = 0.0266958e-6 * std::sqrt(28.01348);
  const double T = 200, T2 = 250, a = 100, b = 200, c = 300;
  double muA, muB, lambdaA, lambdaB;
  KorGuard([&] {
    tpf_cnum_mu_lv_(&a, &b, &T, &muA, &muB, &node);
    tpf_cnum_lambda_lv_(&a, &b, &T, &lambdaA, &lambdaB, &node);
  });
  EXPECT_DOUBLE_EQ(muA, tpf_mu_2_(&a, &T, &slot));
  EXPECT_DOUBLE_EQ(muB, tpf_mu_2_(&b, &T, &slot));
  EXPECT_DOUBLE_EQ(lambdaB, tpf_lambda_2_(&b, &T, &slot, &node));
  const double pair[4] = {muA, muB, lambdaA, lambdaB};
  KorGuard([&] {
    tpf_cnum_mu_lv_(&c, &a, &T, &muA, &muB, &node);
    tpf_cnum_lambda_lv_(&c, &a, &T, &lambdaA, &lambdaB, &node);
  });
  EXPECT_EQ(muA, pair[0]);
  EXPECT_EQ(muB, pair[1]);
  EXPECT_EQ(lambdaA, pair[2]);
  EXPECT_EQ(lambdaB, pair[3]);
  KorGuard([&] {
    tpf_cnum_mu_lv_(&c, &a, &T2, &muA, &muB, &node);
    tpf_cnum_lambda_lv_(&c, &a, &T2, &lambdaA, &lambdaB, &node);
  });
  EXPECT_DOUBLE_EQ(muA, tpf_mu_2_(&c, &T2, &slot));
  EXPECT_DOUBLE_EQ(lambdaB, tpf_lambda_2_(&a, &T2, &slot, &node));
  // The single cache.
  tpf_cnum_mu_(&a, &T, &node);
  tpf_get_cnum(node)->muValue = 1;
  EXPECT_EQ(tpf_cnum_mu_(&a, &T, &node), 1);
  EXPECT_EQ(tpf_cnum_mu_(&b, &T, &node), tpf_mu_2_(&b, &T, &slot));
}

TEST_F(NodeTest, FluidsOfNodesAreChecked) {
  const int other = 2;
  capture.Clear();
  EXPECT_EQ(tpf_check_cnum_fluid_(&node, &slot), 0);
  EXPECT_EQ(tpf_check_cnum_fluid_(&node, &other), 1);
  EXPECT_EQ(Err(),
            "\nThere are at least two components connected together\nwhich have two different "
            "index of fluid \nThis is not allowed. \n");
}

TEST_F(NodeTest, InitialStateFromMassRefusesANonPositiveVolume) {
  TpfIconesp* root = GetGlobalTPFIconesp();
  root->initFromFluid = 1;
  TpfFluidRecord* f = tpf_get_fluid(slot);
  f->initMode = 1;
  f->initPressure = 3e5;
  f->initMass = 2;
  f->initVolume = 0;
  tpf_get_cnum(node)->initFromMass = 1;
  capture.Clear();
  double p = 1e6, rho = 10, T, h, x, rv, rl, ts;
  int action;
  KorGuard([&] { tpf_cnum_state2_(&node, &p, &rho, &T, &h, &x, &rv, &rl, &ts, &action); });
  EXPECT_EQ(p, 1e6);
  EXPECT_EQ(rho, 10);
  EXPECT_NE(Err().find("is not positive: the initial state from mass is not used."),
            std::string::npos);
  f->initVolume = 0.1;
  KorGuard([&] { tpf_cnum_state2_(&node, &p, &rho, &T, &h, &x, &rv, &rl, &ts, &action); });
  EXPECT_EQ(p, 3e5);
  EXPECT_EQ(rho, 20);
}

TEST_F(NodeTest, SplitToLiquidMovesTheVapourShare) {
  GetGlobalTPFIconesp()->initFromFluid = 1;
  TpfFluidRecord* f = tpf_get_fluid(slot);
  f->initMode = 1;
  f->initPressure = 2e5;
  f->initMass = 2;
  f->initVolume = 0.1;
  TpfCnumRecord* n = tpf_get_cnum(node);
  n->splitToLiquid = 1;
  n->splitTotal = 10;
  double p = 1, rho = 1, T, h, x, rv, rl, ts;
  int action;
  KorGuard([&] { tpf_cnum_state2_(&node, &p, &rho, &T, &h, &x, &rv, &rl, &ts, &action); });
  n = tpf_get_cnum(node);
  EXPECT_NEAR(n->splitAmount, 10 * (20 - rv) / (rl - rv), 1e-12);
  EXPECT_EQ(rho, rl);
  EXPECT_EQ(x, 0);
}

TEST_F(NodeTest, LimitHoldsItsState) {
  const double low = 0, high = 1;
  int state = -1;
  double value = 2;
  EXPECT_EQ(tpf_limit_disc_(&value, &low, &high, &state), 1);
  EXPECT_EQ(state, 2);
  // Check mode other than 0 and three calls counted: the state is kept.
  TpfIconesp* root = GetGlobalTPFIconesp();
  root->callCount = 3;
  system->firstCall = 0;
  value = 0.5;
  SetMode(2);
  EXPECT_EQ(tpf_limit_disc_(&value, &low, &high, &state), 1);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(Flag(), 3);
  // Check mode 0 follows with hysteresis.
  root->checkMode = 0;
  SetMode(0);
  EXPECT_EQ(tpf_limit_disc_(&value, &low, &high, &state), 0.5);
  EXPECT_EQ(state, 1);
  value = -1;
  EXPECT_EQ(tpf_limit_disc_(&value, &low, &high, &state), 0);
  EXPECT_EQ(state, 0);
}

TEST_F(NodeTest, IsentropicEnthalpyChangeEndsOnTheEntropyAndPressure) {
  int second = -1;
  KorGuard([&] { second = tpf_cnum_(&slot); });
  double p1 = 1e5, p2 = 4e5, rho1 = 0.1, rho2 = 0.3;
  double dh = 0;
  KorGuard([&] { dh = tpf_dhis_comp(&p1, &p2, &rho1, &rho2, &node, &second); });
  const TpfCnumRecord* n1 = tpf_get_cnum(node);
  const double s1 = tpf_s_2_(&rho1, &n1->T, &slot);
  const double rho = n1->isenRho, T = n1->isenT;
  EXPECT_NEAR(tpf_s_2_(&rho, &T, &slot) - s1, 0, 1e-9 * std::fabs(s1));
  EXPECT_NEAR(tpf_p_2_(&rho, &T, &slot) / p2, 1, 1e-10);
  EXPECT_NEAR(dh, tpf_h_2_(&rho, &T, &slot) - n1->h, 1e-6);
  // Near the ideal gas: dh = cp T1 ((p2/p1)^(R/cp) - 1), cp = 2.5 R.
  const double R = FirstEos(slot)->specificGasConstant, T1 = n1->T;
  EXPECT_NEAR(dh / (2.5 * R * T1 * (std::pow(4.0, 0.4) - 1)), 1, 5e-3);
}

// The MBWR residual cv, recording the first point it is asked for: the start of a Newton
// search whose nodes are already up to date.
TpfStateFunction gMbwrCv = nullptr;
double gFirstRho = -1, gFirstT = -1;
double RecordingCv(const double* rho, const double* T, const int* model, const int* e) {
  if (gFirstRho < 0) {
    gFirstRho = *rho;
    gFirstT = *T;
  }
  return gMbwrCv(rho, T, model, e);
}

// On a later call to superheated vapour below the critical pressure the search starts at
// node 1's last point, unless that point is denser than the saturated vapour at p2: then
// at the dew point (rhoV2, Tsat2).
TEST_F(NodeTest, LaterIsentropicSearchStartsOnTheVapourSide) {
  int second = -1;
  KorGuard([&] { second = tpf_cnum_(&slot); });
  double p1 = 1e5, p2 = 4e5, rho1 = 0.1, rho2 = 0.3;
  double first = 0;
  KorGuard([&] { first = tpf_dhis_comp(&p1, &p2, &rho1, &rho2, &node, &second); });
  system->firstCall = 0;
  const double rhoV2 = tpf_get_cnum(second)->rhoV, Tsat2 = tpf_get_cnum(second)->Tsat;
  ASSERT_LT(tpf_get_cnum(node)->isenRho, rhoV2);  // the end lies on the vapour side
  gMbwrCv = tpf_models.state[TPF_EOS_MBWR].cv;
  tpf_models.state[TPF_EOS_MBWR].cv = RecordingCv;
  struct Case {
    double rho, T, startRho, startT;
  };
  const Case cases[] = {
      {0.5 * rhoV2, 100, 0.5 * rhoV2, 100},  // superheated vapour: kept
      {2 * rhoV2, 20, rhoV2, Tsat2},         // inside the dome: the dew point
  };
  for (const Case& c : cases) {
    tpf_get_cnum(node)->isenRho = c.rho;
    tpf_get_cnum(node)->isenT = c.T;
    gFirstRho = gFirstT = -1;
    double dh = 0;
    KorGuard([&] { dh = tpf_dhis_comp(&p1, &p2, &rho1, &rho2, &node, &second); });
    EXPECT_EQ(gFirstRho, c.startRho) << c.rho;
    EXPECT_EQ(gFirstT, c.startT) << c.rho;
    EXPECT_NEAR(dh / first, 1, 1e-9) << c.rho;
  }
}

TEST_F(NodeTest, PressureEnthalpyAndPressureEntropyFlashesInvert) {
  struct Case {
    double p, T;
  };
  for (Case c : {Case{1e5, 60.0}, Case{2e6, 40.0}, Case{5e5, 20.0}}) {
    int phase = -1, crossed;
    const double v0 = tpf_pt_to_v2_(&c.p, &c.T, &phase, &crossed, &slot);
    const double h = tpf_h_(&v0, &c.T, &slot), s = tpf_s_(&v0, &c.T, &slot);
    double cache[4] = {0, 0, -1, -1}, v = 0, T = 0;
    KorGuard([&] { tpf_ph_flash(&c.p, &h, &v, &T, cache, &slot); });
    EXPECT_NEAR(T / c.T, 1, 1e-9) << c.p;
    EXPECT_NEAR(v / v0, 1, 1e-8) << c.p;
    double cacheS[4] = {0, 0, -1, -1};
    KorGuard([&] { tpf_ps_flash(&c.p, &s, &v, &T, cacheS, &slot); });
    EXPECT_NEAR(T / c.T, 1, 1e-9) << c.p;
    EXPECT_NEAR(v / v0, 1, 1e-8) << c.p;
  }
  // Inside the dome: the saturation temperature and the lever rule.
  const double p = 1e5;
  double vV, vL, Tsat;
  tpf_dpdtsat_(&p, &vV, &vL, &Tsat, &slot);
  const double hL = tpf_h_(&vL, &Tsat, &slot), hV = tpf_h_(&vV, &Tsat, &slot);
  const double h = 0.5 * (hL + hV);
  double cache[4] = {0, 0, -1, -1}, v, T;
  KorGuard([&] { tpf_ph_flash(&p, &h, &v, &T, cache, &slot); });
  EXPECT_EQ(T, Tsat);
  EXPECT_NEAR(v, vL + 0.5 * (vV - vL), 1e-8 * vV);
  // A later call with the cached p and h returns the cache.
  system->firstCall = 0;
  const double hg = hV * 1.5;
  KorGuard([&] { tpf_ph_flash(&p, &hg, &v, &T, cache, &slot); });
  EXPECT_EQ(cache[2], p);
  EXPECT_EQ(cache[3], hg);
  cache[0] = 42;
  KorGuard([&] { tpf_ph_flash(&p, &hg, &v, &T, cache, &slot); });
  EXPECT_EQ(v, 42);
}

TEST_F(NodeTest, SupercriticalFlashStartsNearTheCriticalPoint) {
  const double p = 3e6, h = 0;
  double cache[4] = {0, 0, -1, -1}, v, T;
  // One pass only: stop at the start by a singular system.
  tpf_models.state[TPF_EOS_MBWR].dpdt = [](const double*, const double*, const int*, const int*) {
    return 0.0;
  };
  tpf_models.state[TPF_EOS_MBWR].dpdv = tpf_models.state[TPF_EOS_MBWR].dpdt;
  tpf_models.state[TPF_EOS_MBWR].cv = tpf_models.state[TPF_EOS_MBWR].dpdt;
  tpf_models.idealGas.cv0 = [](const double*, const int*, const int*) { return 0.0; };
  KorGuard([&] { tpf_ph_flash(&p, &h, &v, &T, cache, &slot); });
  const TpfFluidRecord* f = tpf_get_fluid(slot);
  EXPECT_EQ(v, f->critV / 2);
  EXPECT_EQ(T, f->critT + 10);
  // A singular Newton system gives zero steps, which count as converged: the values are kept
  // as the solution of (p, h).
  EXPECT_EQ(cache[0], v);
  EXPECT_EQ(cache[1], T);
  EXPECT_EQ(cache[2], p);
  EXPECT_EQ(cache[3], h);
  system->firstCall = 0;
  double cacheS[4] = {1e-3, 50, -1, -1};
  KorGuard([&] { tpf_ps_flash(&p, &h, &v, &T, cacheS, &slot); });
  // The cached start lies below the smallest volume: its zero step is raised to it.
  EXPECT_EQ(v, f->minV);
  EXPECT_EQ(T, 50);
  EXPECT_EQ(cacheS[2], p);
  EXPECT_EQ(cacheS[3], h);
}

}  // namespace
