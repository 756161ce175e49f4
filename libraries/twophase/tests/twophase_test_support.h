// Fixture of the two-phase tests: a current system with a run type, recorded messages, and
// stand-ins for the models that other modules of the library provide: a fluid-data loader
// for three hand-filled fluids (parahydrogen and nitrogen on their MBWR equations, water for
// its surface tension), an ideal gas of constant heat capacity, an MBWR saturation table
// computed here by an equal-pressure, equal-Gibbs-energy solve of its own, and a critical
// enhancement of zero. The slots are restored after every test.
#pragma once

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../../mechanical/tests/signal_test_support.h"
#include "tpf_fluid_data.h"
#include "tpf_helmholtz.h"
#include "tpf_mbwr.h"
#include "tpf_models.h"
#include "tpf_transport.h"
#include "twophase.h"

namespace tpftest {

// Built-in rows the stand-in loader knows (fluid numbers counted from 1).
constexpr int kPH2 = 1;
constexpr int kN2 = 3;
constexpr int kH2O = 6;

// Published parahydrogen constants (Younglove 1982).
constexpr double kPH2MolarMass = 2.01594;
constexpr double kPH2Tc = 32.938, kPH2pcKPa = 1283.77, kPH2RhocMol = 15.556;
constexpr double kPH2Ttriple = 13.8033, kPH2pTripleKPa = 7.042, kPH2RhoTripleMol = 38.21;

inline void FillRecord(TpfEosRecord* r, int row, int slot, int index) {
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  r->userIndex = index;
  r->fluidSlot = slot;
  r->fluidNumber = row;
  r->componentCount = 1;
  r->cpModel = 0;
  r->sigmaKind = 99;
  if (row == kPH2 - 1) {
    std::strcpy(r->name, "PH2");
    r->eosKind = TPF_EOS_MBWR;
    r->eosModel = 0;
    r->molarMass = r->molarMassT = kPH2MolarMass;
    r->gasConstant = 8.31434;
    r->critT = kPH2Tc;
    r->critP = kPH2pcKPa;
    r->critRho = kPH2RhocMol;
    r->tripleT = kPH2Ttriple;
    r->tripleP = kPH2pTripleKPa;
    r->tripleRho = kPH2RhoTripleMol;
    r->maxP = 121000;
    r->minT = kPH2Ttriple;
    r->maxT = 400;
    r->maxRho = 44;
  } else if (row == kN2 - 1) {
    std::strcpy(r->name, "N2");
    r->eosKind = TPF_EOS_MBWR;
    r->eosModel = 7;
    r->molarMass = r->molarMassT = 28.01348;
    r->gasConstant = 8.31411;
    r->critT = 126.2;
    r->critP = 3399.96;
    r->critRho = 11.21;
    r->tripleT = 63.15;
    r->tripleP = 12.52;
    r->tripleRho = 30.96;
    r->maxP = 1000000;
    r->minT = 63.15;
    r->maxT = 1900;
    r->maxRho = 31;
    // Lemmon and Jacobsen (2004) transport parameters.
    r->muKind = 1;
    r->muModel = 6;
    r->lambdaKind = 1;
    r->lambdaModel = 6;
    r->ljSigma = 0.3656;
    r->ljEpsK = 98.94;
    r->muDilutePrefactor = 0.0266958e-6 * std::sqrt(28.01348);
    r->sigmaKind = 1;
    r->sigmaModel = 5;
  } else if (row == kH2O - 1) {
    std::strcpy(r->name, "H2O");
    r->molarMass = r->molarMassT = 18.015268;
    r->critT = 647.096;
    r->sigmaKind = 2;
    r->sigmaModel = 3;
  }
  r->specificGasConstant = r->gasConstant / r->molarMass * 1000;
  r->idealGasConstant = r->gasConstant;
  for (int& h : r->satSplines) h = -1;
}

inline void StandInLoader(const int* fluidNumber, const int*, const int* index, const int* slot,
                          const int* e) {
  FillRecord(tpf_get_eos(*e), *fluidNumber - 1, *slot, *index);
  std::strcpy(tpf_get_fluid(*slot)->name, tpf_get_eos(*e)->name);
}

// Ideal gas of constant cv = 1.5 R / M, zero at 298.15 K and 1 kg/m3.
inline double IdealCv0(const double*, const int*, const int* e) {
  return 1.5 * tpf_get_eos(*e)->specificGasConstant;
}
inline double IdealU0(const double* T, const int* set, const int* e) {
  return IdealCv0(T, set, e) * (*T - 298.15);
}
inline double IdealS0(const double* rho, const double* T, const int* set, const int* e) {
  return IdealCv0(T, set, e) * std::log(*T / 298.15) -
         tpf_get_eos(*e)->specificGasConstant * std::log(*rho);
}
inline double NoEnhancement(const double*, const double*, const int*) { return 0; }
inline double NoEnhancement2(const double*, const double*, const int*, const int*) { return 0; }

// Saturated densities of an MBWR record at T by Newton's method on equal pressure and equal
// Gibbs energy, from the given start pair.
inline bool SolveSaturation(double T, int e, double* rhoL, double* rhoV) {
  const int n = tpf_get_eos(e)->eosModel;
  for (int pass = 0; pass < 200; ++pass) {
    auto at = [&](double rho, double* p, double* dp, double* g) {
      *p = mbwr_p(&rho, &T, &n, &e);
      *dp = -mbwr_dpdv(&rho, &T, &n, &e) / (rho * rho);
      *g = -mbwr_minus_a(&rho, &T, &n, &e) + *p / rho;
    };
    double pL, dpL, gL, pV, dpV, gV;
    at(*rhoL, &pL, &dpL, &gL);
    at(*rhoV, &pV, &dpV, &gV);
    const double f1 = pL - pV, f2 = gL - gV;
    const double a = dpL, b = -dpV, c = dpL / *rhoL, d = -dpV / *rhoV;
    const double det = a * d - b * c;
    double dL = (f1 * d - b * f2) / det, dV = (a * f2 - c * f1) / det;
    const double limit = 0.2;
    dL = std::fmax(std::fmin(dL, limit * *rhoL), -limit * *rhoL);
    dV = std::fmax(std::fmin(dV, limit * *rhoV), -limit * *rhoV);
    *rhoL -= dL;
    *rhoV -= dV;
    if (std::fabs(dL / *rhoL) < 1e-13 && std::fabs(dV / *rhoV) < 1e-13) return true;
  }
  return false;
}

// The saturation table of the last MBWR fluid whose curves were built: T, p, p, vL, vV from
// the triple point to just below the critical temperature.
inline std::vector<double>& SatTable() {
  static std::vector<double> table;
  return table;
}

// The EOS record whose model number the library hands to the table function.
inline int RecordOfModel(const int* model) {
  const TpfIconesp* root = GetGlobalTPFIconesp();
  for (int e = 0; e < root->eosCount; ++e)
    if (&root->eos[e].eosModel == model) return e;
  return root->eosCount - TPF_EOS_PER_SLOT;
}

inline int StandInSatData(const int* model, int* count, const double** rows, double* Tc, double* pc,
                          double* rhoc) {
  const int e = RecordOfModel(model);
  const TpfEosRecord* r = tpf_get_eos(e);
  std::vector<double>& table = SatTable();
  table.clear();
  const double M = r->molarMass;
  double rhoL = r->tripleRho * M;
  double rhoV = r->tripleP * 1000 * M / 1000 / (r->gasConstant * r->tripleT);
  const double step = (r->critT - r->tripleT) / 80;
  for (int i = 0; i <= 75; ++i) {
    const double T = r->tripleT + i * step;
    if (!SolveSaturation(T, e, &rhoL, &rhoV)) break;
    const int n = r->eosModel;
    const double p = mbwr_p(&rhoL, &T, &n, &e);
    table.insert(table.end(), {T, p, p, 1 / rhoL, 1 / rhoV});
  }
  *count = static_cast<int>(table.size() / 5);
  *rows = table.data();
  *Tc = r->critT;
  *pc = r->critP;
  *rhoc = r->critRho;
  return 0;
}

}  // namespace tpftest

class TwoPhaseTest : public SignalTest {
 protected:
  void SetUp() override {
    SignalTest::SetUp();
    saved_ = tpf_models;
    tpf_models.data.fluidDataLoad = tpftest::StandInLoader;
    tpf_models.data.mbwrSatData = tpftest::StandInSatData;
    tpf_models.idealGas.cv0 = tpftest::IdealCv0;
    tpf_models.idealGas.u0 = tpftest::IdealU0;
    tpf_models.idealGas.s0 = tpftest::IdealS0;
    tpf_models.transport.lambdaCrit = tpftest::NoEnhancement;
    tpf_models.transport.lambdaCrit2 = tpftest::NoEnhancement2;
    KorGuard([] { tpf_init_globals(); });
  }
  void TearDown() override {
    tpf_models = saved_;
    SignalTest::TearDown();
  }
  // A slot through the loading sequence of the gas library (lib_index 0 unless given),
  // with the ideal gas at 298 K as reference state.
  int Load(int fluidNumber, int index, int libIndex = 0, int* result = nullptr) {
    int slot = -1, status = -1;
    const std::optional<int> stop = KorGuard([&] {
      const int variant = 1, instance = 7, mode = 1, option = 1;
      const double aux = 0.0, T0 = 273.15;
      slot = tpfkor_props_init_3_(&fluidNumber, &index, &variant, &instance);
      status = tpf_load_init_lib_(&fluidNumber, &slot, &aux, &T0, &mode, &option, &libIndex);
      const int reference = 3;
      const double zero = 0;
      tpf_set_hs_ref_(&T0, &zero, &zero, &zero, &reference, &slot);
    });
    EXPECT_FALSE(stop.has_value()) << Err();
    if (result) *result = status;
    return slot;
  }
  // A slot whose EOS record is filled but whose saturation curves are not built.
  int Declare(int fluidNumber, int index) {
    int slot = -1;
    KorGuard([&] {
      const int variant = 1, instance = 0;
      slot = tpfkor_props_init_3_(&fluidNumber, &index, &variant, &instance);
    });
    return slot;
  }
  static const TpfEosRecord* FirstEos(int slot) { return tpf_get_first_eos(slot); }
  static int FirstEosIndex(int slot) { return tpf_get_fluid(slot)->firstEos; }

 private:
  TpfModels saved_{};
};

// Fixture of the tests on the library's own data: every model slot as the library fills it.
class TwoPhaseDataTest : public SignalTest {
 protected:
  void SetUp() override {
    SignalTest::SetUp();
    saved_ = tpf_models;
    KorGuard([] { tpf_init_globals(); });
  }
  void TearDown() override {
    tpf_models = saved_;
    SignalTest::TearDown();
  }
  // The database row (0-based) and variant (from 1) of an EOS kind and number.
  static bool FindVariant(int kind, int n, int* row, int* variant) {
    return tpf_find_variant(kind, n, row, variant);
  }
  // A slot with its EOS records filled and the coefficient tables loaded, no saturation data.
  int Declare(int row, int variant) {
    int slot = -1;
    const std::optional<int> stop = KorGuard([&] {
      int number = row + 1, index = ++index_;
      const int instance = 0;
      slot = tpfkor_props_init_3_(&number, &index, &variant, &instance);
      helmholtz_coef_init();
      cpexp_coef_init();
    });
    EXPECT_FALSE(stop.has_value()) << Err();
    return slot;
  }
  // A slot loaded through the gas library's call sequence: declaration, loading with its
  // saturation curves (index of fluid as a pneumatic gas) and the reference state.
  int Load(int row, int variant) {
    int slot = -1;
    const std::optional<int> stop = KorGuard([&] {
      int number = row + 1, index = ++index_;
      const int instance = 0, mode = 1, option = 1, lib = 1;
      const double aux = 0, T0 = 273.15;
      slot = tpfkor_props_init_3_(&number, &index, &variant, &instance);
      status_ = tpf_load_init_lib_(&number, &slot, &aux, &T0, &mode, &option, &lib);
    });
    EXPECT_FALSE(stop.has_value()) << Err();
    EXPECT_EQ(status_, 0);
    return slot;
  }
  static int FirstEosIndex(int slot) { return tpf_get_fluid(slot)->firstEos; }

 private:
  TpfModels saved_{};
  int index_ = 0;
  int status_ = 0;
};
