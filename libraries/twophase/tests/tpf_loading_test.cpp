// Loading: slots and EOS blocks of both loaders, saturation curves and their refinement
// against published parahydrogen saturation data, reference states, the end-of-run resets,
// user fluids and the validation of indices.
#include <gtest/gtest.h>

#include <cmath>

#include "splines.h"
#include "twophase_test_support.h"

using namespace tpftest;

namespace {

using LoadingTest = TwoPhaseTest;

TEST_F(LoadingTest, LoadingTwiceGivesSlotsOneAndTwoWithTenSplinesEach) {
  const int first = Load(kPH2, 5);
  const int second = Load(kPH2, 6);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(FirstEosIndex(first), 0);
  EXPECT_EQ(FirstEosIndex(second), 16);
  EXPECT_EQ(GetGlobalTPFIconesp()->fluidCount, 2);
  EXPECT_EQ(GetGlobalTPFIconesp()->eosCount, 32);
  for (int slot : {first, second}) {
    const TpfEosRecord* r = FirstEos(slot);
    for (int k = 0; k < TPF_SAT_SPLINES; ++k) EXPECT_GE(r->satSplines[k], 0) << slot << " " << k;
    const TpfFluidRecord* f = tpf_get_fluid(slot);
    EXPECT_STREQ(f->name, "PH2");
    EXPECT_EQ(f->validityAction, 1);
    EXPECT_EQ(f->initMode, 0);
    EXPECT_DOUBLE_EQ(f->maxP, 121000e3);
    EXPECT_DOUBLE_EQ(f->maxRho, 44 * kPH2MolarMass);
    EXPECT_DOUBLE_EQ(f->initTemperature, 273.15);
    // A pure fluid: equal pressures, so the mean line through the saturated states is flat.
    const double T = 25;
    EXPECT_NEAR(getspl(&r->satSplines[TPF_SAT_MEAN_SLOPE_T], &T), 0.0, 1e-9);
  }
  EXPECT_EQ(Err(), "");
}

TEST_F(LoadingTest, RefinedSaturationMatchesPublishedNormalBoilingPoint) {
  const int slot = Load(kPH2, 1);
  // Maxwell construction at the published normal boiling point of parahydrogen, 20.271 K,
  // from starting densities 3 % off: 101.325 kPa, liquid 70.8 kg/m3, vapour 1.34 kg/m3.
  const double T = 20.271;
  double rhoV = 1.03 * 1.34, rhoL = 0.97 * 70.8, p = 0;
  KorGuard([&] { tpf_sat_refine(&T, &rhoV, &rhoL, &p, &slot); });
  EXPECT_NEAR(p / 101325, 1.0, 3e-3);
  EXPECT_NEAR(rhoL / 70.8, 1.0, 3e-3);
  EXPECT_NEAR(rhoV / 1.34, 1.0, 1.5e-2);
  // Equal pressure and Gibbs energy hold to the last digits.
  const double pV = tpf_p_2_(&rhoV, &T, &slot);
  const double gL = -tpf_minus_a_2_(&rhoL, &T, &slot) + p / rhoL;
  const double gV = -tpf_minus_a_2_(&rhoV, &T, &slot) + pV / rhoV;
  EXPECT_NEAR(pV / p, 1.0, 1e-10);
  EXPECT_NEAR(gL - gV, 0.0, 1e-8 * std::fabs(gL));
  // The saturation curves give the boiling point at 101.325 kPa and the published triple
  // point pressure (7.042 kPa at 13.8033 K).
  double vV, vL, Tsat;
  const double p0 = 101325;
  KorGuard([&] { tpf_dpdtsat_(&p0, &vV, &vL, &Tsat, &slot); });
  EXPECT_NEAR(Tsat, 20.271, 0.02);
  double ptriple = 0;
  const double Tt = kPH2Ttriple;
  KorGuard([&] { tpf_sat_t_(&Tt, &vV, &vL, &ptriple, &slot); });
  EXPECT_NEAR(ptriple / 7042, 1.0, 5e-3);
}

TEST_F(LoadingTest, RefinementFromClosePairsReproducesTheTable) {
  const int slot = Load(kPH2, 1);
  const std::vector<double>& table = SatTable();
  ASSERT_GT(table.size(), 5u * 60);
  for (size_t i = 0; i < table.size(); i += 5 * 15) {
    const double T = table[i];
    double rhoV = 1 / table[i + 4] * 1.001, rhoL = 1 / table[i + 3] * 0.999, p = 0;
    KorGuard([&] { tpf_sat_refine(&T, &rhoV, &rhoL, &p, &slot); });
    EXPECT_NEAR(p / table[i + 1], 1.0, 1e-9) << T;
    EXPECT_NEAR(rhoL * table[i + 3], 1.0, 1e-9) << T;
    EXPECT_NEAR(rhoV * table[i + 4], 1.0, 1e-9) << T;
  }
}

TEST_F(LoadingTest, PneumaticIndexIsShiftedAndDuplicatesAreReported) {
  int status = -1;
  const int pn = Load(kPH2, 7, 1, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(tpf_get_fluid(pn)->fluidIndex, 107);
  capture.Clear();
  const int tpf = Load(kPH2, 107, 0, &status);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(tpf, 2);
  EXPECT_EQ(Err(),
            "\nIndex of fluid 107 already used by another fluid (TPF_FP01 instance 7)"
            "\nproperty definition submodel !");
  const int bad = 3, lib = 2;
  EXPECT_EQ(tpf_lib_index_to_fluid_index(&bad, &lib), -100);
}

// The older loader takes the fluid count itself as its slot and leaves the count one
// beyond it. After a newer-loader fluid (slot 1, count 1) it completes slot 1, adding no EOS
// records, and initialises the EOS block of the slot its index of fluid names.
class OlderLoaderTest : public LoadingTest {
 protected:
  int Older(int index, int mode) {
    int slot = -1;
    const std::optional<int> stop = KorGuard([&] {
      const int number = kN2;
      const double aux = 0, T0 = 300;
      slot = tpf_load_init_(&number, &index, &aux, &T0, &mode);
    });
    return stop ? -2 : slot;
  }
};

TEST_F(OlderLoaderTest, AfterTheNewerLoaderItCompletesThatSlot) {
  const int first = Load(kPH2, 5);
  const int before = FirstEos(first)->satSplines[TPF_SAT_P_T_LIQ];
  EXPECT_EQ(Older(1, 2), 1);
  const TpfIconesp* root = GetGlobalTPFIconesp();
  EXPECT_EQ(root->fluidCount, 2);
  EXPECT_EQ(root->eosCount, 16);
  const TpfFluidRecord* f = tpf_get_fluid(1);
  EXPECT_EQ(f->fluidIndex, 1);
  EXPECT_EQ(f->fluidNumber, kN2 - 1);
  EXPECT_EQ(f->initMode, 1);
  EXPECT_DOUBLE_EQ(f->initTemperature, 300);
  EXPECT_EQ(f->firstEos, 0);
  EXPECT_EQ(f->instance, 7);
  EXPECT_STREQ(f->name, "PH2");
  EXPECT_GT(FirstEos(first)->satSplines[TPF_SAT_P_T_LIQ], before);  // curves built again
  // The table still holds slots 0 and 1 only.
  capture.Clear();
  const double v = 1, T = 300;
  const int two = 2;
  EXPECT_TRUE(KorGuard([&] { tpf_p_(&v, &T, &two); }).has_value());
  EXPECT_EQ(Err(), "\nInvalid two-phase fluid slot 2.\n");
  // A second call appends slot 2, which takes slot 1's EOS block and repeats its index.
  capture.Clear();
  EXPECT_EQ(Older(1, 1), -1);
  EXPECT_EQ(Err(),
            "\nIndex of fluid already used by another fluid \nproperty definition submodel ");
  EXPECT_EQ(tpf_get_fluid(2)->firstEos, 0);
  EXPECT_EQ(root->fluidCount, 3);
  // The newer loader then goes on from the count.
  EXPECT_EQ(Load(kPH2, 6), 4);
  EXPECT_EQ(FirstEosIndex(4), 48);
  EXPECT_EQ(root->eosCount, 64);
  // An index of fluid that names no loaded slot.
  capture.Clear();
  EXPECT_EQ(Older(9, 1), -2);
  EXPECT_EQ(Err(), "\nInvalid two-phase fluid slot 9.\n");
}

// On a fresh root the older loader's slot 1 has no EOS data to take: naming itself stops the
// run. The count it leaves (2) makes the next newer-loader fluid slot 3.
TEST_F(OlderLoaderTest, BeforeTheNewerLoaderItLeavesTheCountBeyondItsSlot) {
  capture.Clear();
  EXPECT_EQ(Older(1, 1), -2);
  EXPECT_EQ(Err(), "\nInvalid two-phase EOS record index -1.\n");
  EXPECT_EQ(GetGlobalTPFIconesp()->fluidCount, 2);
  EXPECT_EQ(GetGlobalTPFIconesp()->eos, nullptr);
  const int slot = Load(kPH2, 5);
  EXPECT_EQ(slot, 3);
  EXPECT_EQ(FirstEosIndex(slot), 32);
  EXPECT_STREQ(tpf_get_fluid(slot)->name, "PH2");
  EXPECT_GE(FirstEos(slot)->satSplines[TPF_SAT_P_T_LIQ], 0);
}

// A slot number at or beyond 41 plus the user fluids handed out makes the slot's record the
// simple fluid and initialises the slot of the next user fluid number instead. With no user
// fluid slot 42 builds slot 41's curves; with one, slot 41 is an ordinary slot and slot 42,
// now the number itself, as the simple fluid has no saturation table and stops the run.
TEST_F(LoadingTest, ASlotBeyondTheFluidNumbersBecomesTheSimpleFluid) {
  for (int index = 1; index <= 42; ++index) Declare(kPH2, index);
  int n = 42;
  KorGuard([&] { tpf_fluidprops_init(&n); });
  EXPECT_EQ(n, 41);
  const TpfEosRecord* r = FirstEos(42);
  EXPECT_EQ(r->eosKind, TPF_EOS_SIMPLE);
  EXPECT_EQ(r->eosModel, 0);
  EXPECT_EQ(r->cpKind, 0);
  EXPECT_EQ(r->cpModel, 0);
  EXPECT_EQ(r->muKind, 3);
  EXPECT_EQ(r->muModel, 0);
  EXPECT_EQ(r->lambdaKind, 4);
  EXPECT_EQ(r->lambdaModel, 0);
  EXPECT_EQ(r->sigmaKind, 3);
  EXPECT_EQ(r->sigmaModel, 0);
  EXPECT_EQ(r->satSplines[TPF_SAT_P_T_LIQ], -1);
  EXPECT_EQ(FirstEos(41)->eosKind, TPF_EOS_MBWR);
  EXPECT_GE(FirstEos(41)->satSplines[TPF_SAT_P_T_LIQ], 0);
  KorGuard([] { tpf_next_user_fluid(); });
  n = 41;
  KorGuard([&] { tpf_fluidprops_init(&n); });
  EXPECT_EQ(n, 41);
  EXPECT_EQ(FirstEos(41)->eosKind, TPF_EOS_MBWR);
  capture.Clear();
  n = 42;
  EXPECT_EQ(KorGuard([&] { tpf_fluidprops_init(&n); }), std::optional<int>(1));
  EXPECT_NE(Err().find("\nFatal error in tpf_fluidprops_eos_init"), std::string::npos);
}

TEST_F(LoadingTest, AKindWithoutSaturationTableStopsWithEveryCurveMessage) {
  const int slot = Declare(kH2O, 1);
  capture.Clear();
  const std::optional<int> stop = KorGuard([&] {
    const int number = kH2O, mode = 1, option = 1, lib = 0;
    const double aux = 0, T0 = 273.15;
    tpf_load_init_lib_(&number, &slot, &aux, &T0, &mode, &option, &lib);
  });
  ASSERT_EQ(stop, std::optional<int>(1));
  const std::string err = Err();
  for (const char* curve : {"P(T) liquid", "P(T) vapor", "T(P) liquid", "T(P) vapor",
                            "rho(T) liquid", "rho(T) vapor", "rho(P) liquid", "rho(P) vapor"}) {
    const std::string text = std::string("\nUnable to create ") + curve + " saturation curve.";
    EXPECT_NE(err.find(text), std::string::npos) << curve;
  }
  const std::string closing = "\nFatal error in tpf_fluidprops_eos_init\nTerminating program.\n";
  ASSERT_GE(err.size(), closing.size());
  EXPECT_EQ(err.substr(err.size() - closing.size()), closing);
}

TEST_F(LoadingTest, ReferenceStatesSetTheOffsets) {
  const int slot = Load(kPH2, 1);
  const double T = 300, p = 1e5, h = 1000, s = 20, zero = 0;
  int mode = 1;
  KorGuard([&] { tpf_set_hs_ref_(&T, &p, &h, &s, &mode, &slot); });
  int phase = -1, crossed = 0;
  double v = 0;
  KorGuard([&] { v = tpf_pt_to_v2_(&p, &T, &phase, &crossed, &slot); });
  EXPECT_NEAR(tpf_h_(&v, &T, &slot), h, 1e-7);
  EXPECT_NEAR(tpf_s_(&v, &T, &slot), s, 1e-9);
  // Mode 2: the saturated liquid at T.
  mode = 2;
  const double Ts = 20;
  KorGuard([&] { tpf_set_hs_ref_(&Ts, &p, &h, &s, &mode, &slot); });
  double rhoV, rhoL, psat;
  const double x0 = 0;
  KorGuard([&] { tpf_sat_tx_(&Ts, &x0, &rhoV, &rhoL, &psat, &slot); });
  EXPECT_NEAR(tpf_h_2_(&rhoL, &Ts, &slot), h, 1e-7);
  // Mode 3: the ideal gas at 298 K is zero whatever the given values.
  mode = 3;
  KorGuard([&] { tpf_set_hs_ref_(&T, &p, &h, &s, &mode, &slot); });
  const double big = 1e20, T298 = 298;
  EXPECT_NEAR(tpf_h_(&big, &T298, &slot), 0.0, 1e-6);
  EXPECT_NEAR(tpf_s_(&big, &T298, &slot), 0.0, 1e-9);
  const double h3 = 5e3, s3 = 7;
  KorGuard([&] { tpf_set_hs_ref2_(&T, &p, &h, &s, &h3, &s3, &mode, &slot); });
  EXPECT_NEAR(tpf_h_(&big, &T298, &slot), h3, 1e-6);
  KorGuard([&] { tpf_set_h_ref_(&T, &p, &zero, &mode, &slot); });
  EXPECT_NEAR(tpf_h_(&big, &T298, &slot), 0.0, 1e-6);
  EXPECT_NEAR(tpf_s_(&big, &T298, &slot), s3, 1e-9);
  // The critical and triple points went into the fluid record.
  const TpfFluidRecord* f = tpf_get_fluid(slot);
  EXPECT_DOUBLE_EQ(f->critP, kPH2pcKPa * 1000);
  EXPECT_DOUBLE_EQ(f->critT, kPH2Tc);
  EXPECT_DOUBLE_EQ(f->critV, 1 / (kPH2MolarMass * kPH2RhocMol));
  EXPECT_DOUBLE_EQ(f->tripleT, kPH2Ttriple);
}

TEST_F(LoadingTest, EndOfRunResetsTheRoots) {
  Load(kPH2, 1);
  KorGuard([] { tpf_next_user_fluid(); });
  TpfIconesp* root = GetGlobalTPFIconesp();
  root->checkMode = 0;
  KorGuard([] { KorcallAtEnd(0); });
  EXPECT_EQ(root->fluidCount, 1);
  EXPECT_EQ(root->nodeCount, 0);
  EXPECT_EQ(root->currentNode, -1);
  EXPECT_EQ(root->checkMode, -1);
  EXPECT_EQ(root->fluids, nullptr);
  EXPECT_EQ(root->eos, nullptr);
  EXPECT_EQ(root->nodes, nullptr);
  EXPECT_EQ(GetGlobalTPFFluidprops()->userFluidCount, 0);
  EXPECT_EQ(GetGlobalTPFIconesp(), root);
}

TEST_F(LoadingTest, EleventhUserFluidStopsTheRun) {
  int last = 0;
  for (int i = 0; i < 10; ++i) KorGuard([&] { last = tpf_next_user_fluid(); });
  EXPECT_EQ(last, 50);
  capture.Clear();
  const std::optional<int> stop = KorGuard([&] { tpf_next_user_fluid(); });
  EXPECT_EQ(stop, std::optional<int>(1));
  EXPECT_EQ(Err(),
            "Maximum number of TPF user fluids (10) has been reached.\nTerminating program.\n");
}

TEST_F(LoadingTest, UserFluidRecordsLiveApartFromTheSlots) {
  const int slot = Load(kPH2, 1);
  const TpfEosRecord before = *FirstEos(slot);
  const int ignored = 0, mbwr = 1, cp = 0, mu = 1, lambda = 3, sigma = 2;
  int result = 0;
  KorGuard([&] {
    for (int i = 0; i < 3; ++i)
      result = tpf_user_fluid_create(&ignored, &mbwr, &cp, &mu, &lambda, &sigma);
  });
  EXPECT_EQ(result, 1);
  // Only slot 1's 16 records exist: user fluid 43 did not land in the EOS table.
  EXPECT_EQ(GetGlobalTPFIconesp()->eosCount, 16);
  EXPECT_EQ(std::memcmp(&before, FirstEos(slot), sizeof before), 0);
  const TpfEosRecord* user = tpf_get_eos(tpf_user_eos_index(43));
  EXPECT_EQ(user->fluidNumber, 43);
  EXPECT_EQ(user->eosKind, 1);
  EXPECT_EQ(user->eosModel, 16);  // MBWR numbers 14, 15, 16
  EXPECT_EQ(user->muModel, 18);
  EXPECT_EQ(user->lambdaModel, 3);
  EXPECT_EQ(user->sigmaModel, 25);
  // tpf_user_fluid_define_ gives the slot's first record the model index only.
  const int model = 14;
  KorGuard([&] { tpf_user_fluid_define_(&slot, &mbwr, &cp, &mu, &lambda, &sigma, &model); });
  const TpfEosRecord* r = FirstEos(slot);
  EXPECT_EQ(r->eosModel, 14);
  EXPECT_EQ(r->sigmaModel, 14);
  EXPECT_EQ(r->eosKind, TPF_EOS_MBWR);
  const std::optional<int> stop = KorGuard([] { tpf_user_eos_index(51); });
  EXPECT_TRUE(stop.has_value());
}

TEST_F(LoadingTest, SlotsAndEosIndexesAreValidated) {
  Load(kPH2, 1);
  struct Case {
    int slot;
    const char* text;
  };
  for (Case c : {Case{0, "\nInvalid two-phase fluid slot 0.\n"},
                 Case{2, "\nInvalid two-phase fluid slot 2.\n"},
                 Case{-3, "\nInvalid two-phase fluid slot -3.\n"}}) {
    capture.Clear();
    const double v = 1, T = 300;
    const std::optional<int> stop = KorGuard([&] { tpf_p_(&v, &T, &c.slot); });
    EXPECT_EQ(stop, std::optional<int>(1));
    EXPECT_EQ(Err(), c.text);
  }
  capture.Clear();
  EXPECT_TRUE(KorGuard([] { tpf_get_eos(16); }).has_value());
  EXPECT_EQ(Err(), "\nInvalid two-phase EOS record index 16.\n");
  capture.Clear();
  EXPECT_TRUE(KorGuard([] { tpf_get_cnum(0); }).has_value());
  EXPECT_EQ(Err(), "\nInvalid two-phase computational node 0.\n");
}

TEST_F(LoadingTest, MissingModelStopsWithItsName) {
  tpf_models.data.mbwrSatData = nullptr;
  const int slot = Declare(kPH2, 1);
  capture.Clear();
  const std::optional<int> stop = KorGuard([&] { tpf_fluidprops_eos_init(&slot); });
  EXPECT_EQ(stop, std::optional<int>(1));
  EXPECT_EQ(Err(), "\nTwo-phase model function mbwr_sat_data_ is not available.\n");
}

}  // namespace
