// Gas mixtures: composition and fractions, the kinds a composition leads to, Wilke's viscosity
// and the Mason-Saxena form of the conductivity against hand calculations, simple mixtures,
// GM mixtures with and without a state record, mixture laws from the species (domains, merged
// cp ranges, pseudo-critical constants), mixtures with old data forms and their fitted
// transport laws, and the liquid phase of a mixture.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gas_library_test_support.h"
#include "th_test_support.h"

using namespace gastest;

namespace {

// In kg/mol, the unit in which kR / r gives a molar mass.
constexpr double kMHe = 0.0040026;

// Every test starts with species 1 (N2 in two ranges, with an inner bound at 1000 K) and species 2
// (a light gas whose transport is constant), so a mixing rule can be worked out by hand. Tests add
// further species from index 3 and put mixtures at 10 and above, which keeps them clear of these
// two.
class MixtureTest : public GasTest {
 protected:
  void SetUp() override {
    GasTest::SetUp();
    Register(N2TwoRanges(), 1);  // N2, NASA data, 200..6000 K
    RegisterLight(2);            // a light gas with constant properties
  }
  // A helium-like perfect gas: cp/r = 2.5, mu = 2e-5 Pa s, lambda = 0.155 W/(m K).
  void RegisterLight(int index, double Tmin = 100, double Tmax = 5000, int eosind = 0,
                     double Tc = 5.2, double pc = 2.27e5) {
    // Of the nine coefficients, the third is the constant term of cp/r. The T-dependent terms and
    // the h and s constants stay zero, so cp/r is 2.5 at all temperatures.
    const double cp[9] = {0, 0, 2.5, 0, 0, 0, 0, 0, 0};
    // The transport law is the exponential of a ln T + b/T + c/T^2 + d, scaled by 1e-7 for mu and
    // 1e-4 for lambda. With d alone set, T drops out: ln 200 gives back 200 * 1e-7 = 2e-5, and
    // below ln 1550 gives 1550 * 1e-4 = 0.155.
    const double mu[4] = {0, 0, 0, std::log(2e-5 / 1e-7)};
    const double lam[4] = {0, 0, 0, std::log(0.155 / 1e-4)};
    // The order is equation of state, molar mass, Tc, pc, acentric factor, Tmin, Tmax and an extra
    // constant. The merged-bounds test finds the final 2 again, weighted by mole fraction, in the
    // mixture's extraConstant.
    const std::vector<double> eos{double(eosind), kMHe, Tc, pc, -0.39, Tmin, Tmax, 2};
    const auto c = Ranges({Tmin, Tmax}, {cp}, 9), m = Ranges({Tmin, Tmax}, {mu}, 4),
               l = Ranges({Tmin, Tmax}, {lam}, 4);
    int instance = 1;
    yeb_register_gas_(eos.data(), c.data(), m.data(), l.data(), "He", &index, "TEST", &instance);
  }
  // Returns the gas index, not the status, so that a call can initialise the mixture's handle
  // directly. Tests that care about the outcome pass result: 0 is a plain registration, 1 comes
  // with a fallback, an old data form or a warning, and 2 with a refused composition, an empty
  // domain or a failed transport fit.
  int Mixture(int index, int kind, std::vector<int32_t> species, std::vector<double> w,
              int* result = nullptr) {
    const int instance = 7;
    // The kind has to be set before the composition, because registration starts from it to choose
    // the final type. The name and instance given here reappear in the warnings that tests
    // compare, as "MIXSUB instance 7".
    yebcgp(index, "MIXSUB", &instance, &kind);
    const int n = static_cast<int>(species.size());
    const int r = yeb_register_mixture_(w.data(), species.data(), &n, &index);
    if (result) *result = r;
    return index;
  }
  static double MolarMass(int g) { return *GetTpGas(g)->molarMass; }
};

// Mole fractions of mass fractions w with molar masses M.
std::vector<double> MoleFractions(const std::vector<double>& w, const std::vector<double>& M) {
  // w / M is the amount of substance per kilogram of mixture, and dividing by the sum turns it
  // into a fraction. Equal masses at 0.028 and 0.004 kg/mol give 17.86 and 125 mol, hence x =
  // 0.125 and 0.875: the light species dominates by moles.
  double sum = 0;
  for (size_t i = 0; i < w.size(); ++i) sum += w[i] / M[i];
  std::vector<double> x;
  for (size_t i = 0; i < w.size(); ++i) x.push_back(w[i] / M[i] / sum);
  return x;
}

// Wilke (Bird, Stewart and Lightfoot): sum x_i mu_i / sum_j x_j phi_ij with
// phi_ij = (1 + (mu_i/mu_j)^(1/2) (M_j/M_i)^(1/4))^2 / sqrt(8 (1 + M_i/M_j)); the conductivity
// rule takes (M_i/M_j)^(1/4) instead.
double Wilke(const std::vector<double>& x, const std::vector<double>& value,
             const std::vector<double>& M, bool conductivity) {
  double mix = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    // The sum includes j = i, where phi is (1 + 1)^2 / sqrt(16) = 1. A single species therefore
    // has d = 1 and keeps its own value.
    double d = 0;
    for (size_t j = 0; j < x.size(); ++j) {
      const double ratio = conductivity ? std::pow(M[i] / M[j], 0.25) : std::pow(M[j] / M[i], 0.25);
      const double f = 1 + std::sqrt(value[i] / value[j]) * ratio;
      d += x[j] * f * f / std::sqrt(8 * (1 + M[i] / M[j]));
    }
    mix += x[i] * value[i] / d;
  }
  return mix;
}

// Fractions of 2 and 2 sum to 4, so the registration has to divide by the sum to reach 0.5 each.
// The halves are exact in binary, which is why they are compared with EXPECT_EQ.
TEST_F(MixtureTest, CompositionNormalisesTheFractionsAndGivesTheMixtureItsGasConstant) {
  int result = -1;
  const int m = Mixture(10, TPGAS_MIXT_PN, {1, 2}, {2, 2}, &result);
  EXPECT_EQ(result, 0);
  const GasMixture* mix = GetTpGas(m)->mixture;
  ASSERT_NE(mix, nullptr);
  EXPECT_EQ(mix->massFractions[0], 0.5);
  EXPECT_EQ(mix->massFractions[1], 0.5);
  // The gas constant per kilogram mixes by mass fraction. The molar mass does not: it follows from
  // the mixed constant as kR / r.
  const double r1 = R(1), r2 = R(2), rMix = (r1 + r2) / 2;
  EXPECT_DOUBLE_EQ(R(m), rMix);
  EXPECT_DOUBLE_EQ(MolarMass(m), kR / rMix);
  const auto x = MoleFractions({0.5, 0.5}, {kMN2, kMHe});
  EXPECT_NEAR(mix->moleFractions[0], x[0], 1e-14);
  EXPECT_NEAR(mix->moleFractions[1], x[1], 1e-14);
  EXPECT_STREQ(GetTpGas(m)->name, "Mixture of 2 species");
  // The pair tables are stored row by row as i * n + j. With two species, entry 1 is the pair (N2,
  // light) and entry 2 is (light, N2), so swapping rows and columns would invert the mass ratio
  // and fail here.
  EXPECT_DOUBLE_EQ(mix->wilkeA[1], 1 / std::sqrt(8 * (1 + kMN2 / kMHe)));
  EXPECT_DOUBLE_EQ(mix->wilkeB[2], std::pow(kMHe / kMN2, 0.25));
  // Liquid is off by default and liquidSpecies is -1 for none, since 0 is already a valid species
  // position.
  EXPECT_EQ(mix->liquidOn, 0);
  EXPECT_EQ(mix->liquidSpecies, -1);
  EXPECT_EQ(mix->gmState, nullptr);
}

// A zero sum cannot be normalised. The registration returns 1 and still leaves a usable mixture
// that behaves as its first species, here N2.
TEST_F(MixtureTest, FractionsSummingToZeroLeaveTheFirstSpeciesAlone) {
  int result = -1;
  capture.Clear();
  const int m = Mixture(10, TPGAS_MIXT_PN, {1, 2}, {0, 0}, &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Err(),
            "\nSum of mass fractions of all 2 species is negative or null (0.000000 <= 0) which is "
            "not allowed.\n"
            "\nMass fraction of the first species (index 1) has been arbitrarily set to 1. All "
            "other mass fractions have been arbitrarily set to 0.\n");
  const GasMixture* mix = GetTpGas(m)->mixture;
  EXPECT_EQ(mix->massFractions[0], 1);
  EXPECT_EQ(mix->massFractions[1], 0);
  EXPECT_DOUBLE_EQ(mix->moleFractions[0], 1);
  EXPECT_DOUBLE_EQ(R(m), R(1));
}

TEST_F(MixtureTest, WilkeViscosityAndMasonSaxenaConductivityMatchHandCalculations) {
  const int m = Mixture(10, TPGAS_MIXT_PN, {1, 2}, {0.7, 0.3});
  const auto x = MoleFractions({0.7, 0.3}, {kMN2, kMHe});
  // 300 and 800 K lie in the first N2 range and 2500 K in the second, so both sides of the 1000 K
  // bound feed the mixing rule.
  for (double T : {300.0, 800.0, 2500.0}) {
    const double mu = Wilke(x, {Mu(1e5, T, 1), 2e-5}, {kMN2, kMHe}, false);
    const double lam = Wilke(x, {Lam(1e5, T, 1), 0.155}, {kMN2, kMHe}, true);
    EXPECT_NEAR(Mu(1e5, T, m), mu, 1e-12 * mu) << T;
    EXPECT_NEAR(Lam(1e5, T, m), lam, 1e-12 * lam) << T;
  }
  // Two equal species: phi = 1, the species' own values.
  const int same = Mixture(11, TPGAS_MIXT_PN, {1, 1}, {0.4, 0.6});
  EXPECT_NEAR(Mu(1e5, 500, same), Mu(1e5, 500, 1), 1e-15);
  EXPECT_NEAR(Lam(1e5, 500, same), Lam(1e5, 500, 1), 1e-15);
}

TEST_F(MixtureTest, ASpeciesOfAnotherNatureTurnsTheMixtureWithinItsFamily) {
  // Gas 3 is user defined, while 4 and 5 carry the old constant-property data. Together with the
  // NASA-form species 1 and 2 they cover the combinations in the table below.
  yeb_create_user_gas_(3);
  yeb_register_cst_gas_(1000, 713, 1.8e-5, 0.026, "old", 4);
  yeb_register_cst_gas_(5193, 3116, 2e-5, 0.155, "old2", 5);
  // The table encodes a precedence. A user-defined species makes the mixture simple even beside an
  // old form, an old form otherwise makes it obsolete, and the PN or GM family is kept, with
  // TPGAS_HOMO ending in the PN family. The result is 1 whenever an old form is present: GM with
  // {4, 3} becomes GM_SIMP with result 1, but GM with {1, 3} becomes GM_SIMP with result 0.
  struct Case {
    int kind;
    std::vector<int32_t> species;
    int expected;
    int result;
  } cases[] = {
      {TPGAS_MIXT_PN, {1, 3}, TPGAS_MIXT_PN_SIMP, 0},
      {TPGAS_MIXT_GM, {1, 3}, TPGAS_MIXT_GM_SIMP, 0},
      {TPGAS_HOMO, {1, 3}, TPGAS_MIXT_PN_SIMP, 0},
      {TPGAS_MIXT_PN, {4, 3}, TPGAS_MIXT_PN_SIMP, 1},
      {TPGAS_MIXT_GM, {4, 3}, TPGAS_MIXT_GM_SIMP, 1},
      {TPGAS_MIXT_PN, {4, 5}, TPGAS_MIXT_PN_OBSOLETE_V1500, 1},
      {TPGAS_MIXT_GM, {4, 5}, TPGAS_MIXT_GM_OBSOLETE_V1500, 1},
      {TPGAS_HOMO, {4, 1}, TPGAS_MIXT_PN_OBSOLETE_V1500, 1},
      {TPGAS_MIXT_PN, {1, 2}, TPGAS_MIXT_PN, 0},
  };
  // Each case takes a fresh index, so no case starts from the type that an earlier one left
  // behind.
  int index = 20;
  for (const Case& c : cases) {
    const int n = 2, kind = c.kind;
    const double w[2] = {0.5, 0.5};
    yebcgp(index, "MIXSUB", nullptr, &kind);
    // Setting the composition is enough to decide the type. The fuller yeb_register_mixture_ is
    // not needed for that.
    EXPECT_EQ(yeb_register_mixture_composition_(w, c.species.data(), &n, &index), c.result)
        << c.kind << " " << c.species[0];
    EXPECT_EQ(GetTpGas(index)->gasTypeFlag, c.expected) << c.kind << " " << c.species[0];
    ++index;
  }
  // The loop has already produced such messages for other indices, so the capture is emptied
  // before the exact comparison. In the message, "#2" is the position in the composition counted
  // from 1, and "index 3" is the gas index.
  capture.Clear();
  const int n = 2, kind = TPGAS_MIXT_PN, mixture = 40;
  const int32_t species[2] = {1, 3};
  const double w[2] = {0.5, 0.5};
  yebcgp(mixture, nullptr, nullptr, &kind);
  yeb_register_mixture_composition_(w, species, &n, &mixture);
  EXPECT_EQ(Out(),
            "\nIn the mixture index 40, the species #2 with index 3 is a user defined gas. Simple "
            "mixing rules will apply, whatever the setting for other species.\n");
}

// The two kinds of nested mixture are treated differently. A GM species stops the registration
// with 2, while a PN species is accepted with 0 and a warning about the transport properties.
TEST_F(MixtureTest, AGmSpeciesIsRefusedAndAPnSpeciesWarnedAbout) {
  Mixture(12, TPGAS_MIXT_GM, {1, 2}, {0.5, 0.5});
  Mixture(13, TPGAS_MIXT_PN, {1, 2}, {0.5, 0.5});
  capture.Clear();
  int result = -1;
  Mixture(30, TPGAS_MIXT_PN, {1, 12}, {0.5, 0.5}, &result);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(Err(),
            "\nIn the mixture index 30, the species #2 with index 12 is a GM mixture.\n"
            "\nThis is not allowed.\n");
  // A refusal leaves no half-built mixture behind: the pointer stays null and the type is still
  // the one set beforehand.
  EXPECT_EQ(GetTpGas(30)->mixture, nullptr);
  EXPECT_EQ(GetTpGas(30)->gasTypeFlag, TPGAS_MIXT_PN);
  capture.Clear();
  const int n = 2, kind = TPGAS_MIXT_PN, index = 31, instance = 7;
  const int32_t species[2] = {13, 1};
  const double w[2] = {0.5, 0.5};
  yebcgp(index, "MIXSUB", &instance, &kind);
  EXPECT_EQ(yeb_register_mixture_composition_(w, species, &n, &index), 0);
  EXPECT_EQ(Err(),
            "\nIn the mixture index 31, the species #1 with index 13 is a PN mixture.\n"
            "\nFor absolute viscosity and thermal conductivity, this could lead to inaccurate "
            "results.\n"
            "\nWarning in MIXSUB instance 7.\n");
}

// The expected values take the user gas as 1 for density, cp, h, s and (dh/dp)_T, and as -1 for
// both volume derivatives. Its share of each sum is thus plus or minus its mass fraction 0.7.
TEST_F(MixtureTest, ASimpleMixtureSumsItsSpeciesByMassFraction) {
  yeb_create_user_gas_(3);
  yeb_set_user_eos_(3);
  const int m = Mixture(10, TPGAS_MIXT_PN, {1, 3}, {0.3, 0.7});
  ASSERT_EQ(GetTpGas(m)->gasTypeFlag, TPGAS_MIXT_PN_SIMP);
  EXPECT_EQ(GetTpGas(m)->eosind, EOSIND_UNUSED);
  int g = m;
  EXPECT_EQ(yeb_gas_eos_kind_(&g), 1);
  const double p = 3e5, T = 450;
  // Specific volumes add by mass fraction, not densities, so the mixture density is the inverse of
  // the summed volumes.
  EXPECT_NEAR(Rho(p, T, m), 1 / (0.3 / Rho(p, T, 1) + 0.7 / 1.0), 1e-12);
  EXPECT_NEAR(Cp(p, T, m), 0.3 * Cp(p, T, 1) + 0.7, 1e-9);
  EXPECT_NEAR(H(p, T, m), 0.3 * H(p, T, 1) + 0.7, 1e-7);
  EXPECT_NEAR(S(p, T, m), 0.3 * S(p, T, 1) + 0.7, 1e-9);
  // The volume derivatives are summed first and the pressure derivative and cv are formed from the
  // sums. Averaging the species' own dp/dT or cv would give a different result, because both are
  // nonlinear in these derivatives.
  const double dvdT = 0.3 * DvdT(p, T, 1) - 0.7, dvdp = 0.3 * Dvdp(p, T, 1) - 0.7;
  EXPECT_NEAR(DvdT(p, T, m), dvdT, 1e-12);
  EXPECT_NEAR(Dvdp(p, T, m), dvdp, 1e-12);
  // N2 is a perfect gas whose enthalpy does not depend on pressure, so the user gas alone
  // contributes.
  EXPECT_NEAR(Dhdp(p, T, m), 0.7, 1e-12);
  EXPECT_NEAR(DpdT(p, T, m), -dvdT / dvdp, 1e-9);
  EXPECT_NEAR(Cv(p, T, m), Cp(p, T, m) - T * dvdT * (-dvdT / dvdp), 1e-6);
}

TEST_F(MixtureTest, AGmMixtureReadsItsStateRecordAndWithoutOneItsOwnFractions) {
  const int pn = Mixture(10, TPGAS_MIXT_PN, {1, 2}, {0.7, 0.3});
  const int gm = Mixture(11, TPGAS_MIXT_GM, {1, 2}, {0.7, 0.3});
  ASSERT_EQ(GetTpGas(gm)->gasTypeFlag, TPGAS_MIXT_GM);
  EXPECT_EQ(GetTpGas(gm)->mixture->gmState, nullptr);
  // With no state record, the GM mixture uses its registered fractions and matches the PN mixture
  // of the same composition to the last bit.
  EXPECT_EQ(Mu(1e5, 600, gm), Mu(1e5, 600, pn));
  EXPECT_EQ(Lam(1e5, 600, gm), Lam(1e5, 600, pn));

  // The record holds a pointer to its temperature, the mu and lambda valid there, and mole
  // fractions. These differ on purpose from the registered mass fractions of 0.7 and 0.3, so a
  // mix-up of the two shows.
  double stateT = 600;
  double fractions[2] = {0.2, 0.8};
  GasGmState state{&stateT, 1.23e-5, 0.0456, fractions, 1, nullptr, nullptr};
  GetTpGas(gm)->mixture->gmState = &state;
  // At exactly the record's temperature, the stored values are returned as they are. At 700 K
  // below they no longer apply, and Wilke's rule runs on the record's 0.2 and 0.8.
  EXPECT_EQ(Mu(1e5, 600, gm), 1.23e-5);
  EXPECT_EQ(Lam(1e5, 600, gm), 0.0456);
  const double T = 700;
  EXPECT_NEAR(Mu(1e5, T, gm), Wilke({0.2, 0.8}, {Mu(1e5, T, 1), 2e-5}, {kMN2, kMHe}, false), 1e-17);
  EXPECT_NEAR(Lam(1e5, T, gm), Wilke({0.2, 0.8}, {Lam(1e5, T, 1), 0.155}, {kMN2, kMHe}, true),
              1e-15);
  // The record lives on this function's stack, so the mixture must let go of it before the test
  // returns and TearDown runs.
  GetTpGas(gm)->mixture->gmState = nullptr;
}

// N2 has bounds 200, 1000 and 6000 K and species 3 has 300 and 5000 K. The overlap is 300 to 5000
// K, and the 1000 K bound inside it must survive because the N2 coefficients change there.
TEST_F(MixtureTest, AMixtureOfPerfectGasesGetsCpRangesOnTheMergedBounds) {
  RegisterLight(3, 300, 5000);
  capture.Clear();
  int result = -1;
  const int m = Mixture(10, TPGAS_MIXT_PN, {1, 3}, {0.6, 0.4}, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Out(),
            "\nValidity domain for Cp, h and s for mixture with index 10: [Tmin = 300.000 K ; "
            "Tmax = 5000.000 K]"
            "\nValidity domain for mu for mixture with index 10: [Tmin = 300.000 K ; Tmax = "
            "5000.000 K]"
            "\nValidity domain for lambda for mixture with index 10: [Tmin = 300.000 K ; Tmax = "
            "5000.000 K]");
  const TpGas* gas = GetTpGas(m);
  // Three bounds enclose two ranges, and one end block on each side makes four. The last bound
  // therefore sits at index count - 2, as the lambda check at the end uses.
  ASSERT_EQ(gas->cpRangeCount, 4);
  EXPECT_EQ(gas->cpBounds[0], 300);
  EXPECT_EQ(gas->cpBounds[1], 1000);
  EXPECT_EQ(gas->cpBounds[2], 5000);
  EXPECT_EQ(gas->eosind, EOSIND_PERFECT);
  EXPECT_EQ(gas->eosConstants[3], 0);
  // N2 adds nothing to this constant, so what remains is the light gas's 2 times its mole
  // fraction.
  EXPECT_DOUBLE_EQ(gas->extraConstant, GetTpGas(m)->mixture->moleFractions[1] * 2);
  // An ideal mixture: cp, h and s are the mass-fraction sums of the species'.
  for (double T : {300.0, 650.0, 1000.0, 2000.0, 4999.0}) {
    EXPECT_NEAR(Cp(1e5, T, m), 0.6 * Cp(1e5, T, 1) + 0.4 * Cp(1e5, T, 3), 1e-9 * Cp(1e5, T, m));
    EXPECT_NEAR(H(1e5, T, m), 0.6 * H(1e5, T, 1) + 0.4 * H(1e5, T, 3),
                1e-6 * std::fabs(H(1e5, T, m)) + 1e-6);
    EXPECT_NEAR(S(1e5, T, m), 0.6 * S(1e5, T, 1) + 0.4 * S(1e5, T, 3), 1e-9 * S(1e5, T, m));
  }
  // The transport ranges carry the domain; the values come from the mixing rules.
  EXPECT_EQ(gas->muBounds[0], 300);
  EXPECT_EQ(gas->lamBounds[gas->lamRangeCount - 2], 5000);
}

TEST_F(MixtureTest, BoundsAreMergedOnceEachInsideTheDomain) {
  // 200 and 6000 K fall outside the domain and drop out, 1000 K is shared and kept once, and 300
  // and 5000 K coincide with the limits. Six input bounds become three.
  const double a[3] = {200, 1000, 6000}, b[3] = {300, 1000, 5000};
  const double* bounds[2] = {a, b};
  const int counts[2] = {3, 3}, n = 2;
  const double Tmin = 300, Tmax = 5000;
  int count = 0;
  double* merged = nullptr;
  MergeRangeBounds(counts, bounds, &n, &Tmin, &Tmax, &count, &merged);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(merged[0], 300);
  EXPECT_EQ(merged[1], 1000);
  EXPECT_EQ(merged[2], 5000);
  // The merged array comes from the function but belongs to the caller, who has to free it after
  // each call.
  std::free(merged);
  // Unsorted input is allowed. The four values are sorted and the limits 300 and 5000 K, absent
  // from the input, are added, which gives six.
  const double c[4] = {900, 400, 2500, 350};
  const double* more[1] = {c};
  const int four = 4, one = 1;
  MergeRangeBounds(&four, more, &one, &Tmin, &Tmax, &count, &merged);
  ASSERT_EQ(count, 6);
  const double expected[6] = {300, 350, 400, 900, 2500, 5000};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(merged[k], expected[k]) << k;
  std::free(merged);
}

TEST_F(MixtureTest, DomainsIntersectOverTheSpeciesThatTakePart) {
  // These species use Peng-Robinson because the perfect-gas mixture in the earlier test reports no
  // domain for its equation of state.
  RegisterLight(3, 200, 1000, EOSIND_PR);
  RegisterLight(4, 300, 800, EOSIND_PR);
  RegisterLight(5, 200, 300, EOSIND_PR);
  RegisterLight(6, 500, 550, EOSIND_PR);
  capture.Clear();
  int result = -1;
  // Species 6 is valid from 500 to 550 K, but its fraction of 1e-16 is too small to take part. The
  // domain stays at 300 to 800 K instead of shrinking to 500 to 550 K.
  Mixture(10, TPGAS_MIXT_PN, {3, 4, 6}, {0.5, 0.5, 1e-16}, &result);
  EXPECT_EQ(result, 0);
  EXPECT_NE(Out().find("\nValidity domain for equation of state for mixture with index 10: "
                       "[Tmin = 300.000 K ; Tmax = 800.000 K]"),
            std::string::npos)
      << Out();
  EXPECT_EQ(GetTpGas(10)->eosTmin, 300);
  EXPECT_EQ(GetTpGas(10)->eosTmax, 800);
  capture.Clear();
  // The domains 200 to 300 K and 300 to 800 K share the single point 300 K. This counts as no
  // intersection, so the lower limit must be strictly below the upper one.
  Mixture(11, TPGAS_MIXT_PN, {5, 4}, {0.5, 0.5}, &result);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(Err(),
            "\nThere is no intersection of validity domain for equation of state: higher minimal "
            "temperature = 300.000 (in species #4), lower maximal temperature = 300.000 (in "
            "species #5).\n");
  capture.Clear();
  // Species 3 follows Peng-Robinson and species 2 is a perfect gas. Mixed equations of state are
  // refused with 2.
  Mixture(12, TPGAS_MIXT_PN, {3, 2}, {0.5, 0.5}, &result);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(Err(),
            "\nAll species in the mixture should have the same equation of state, which is not "
            "the case for species #2 with index 2.\n");
}

TEST_F(MixtureTest, PseudoCriticalConstantsGiveBackTheMixedConstants) {
  int index = 10;
  for (int eos : {EOSIND_VDW, EOSIND_RK, EOSIND_SRK, EOSIND_PR}) {
    // The pair differs in critical point but shares molar mass and acentric factor. The a and b
    // constants thus really have to be mixed, while the mixture's acentric factor must come out as
    // the common -0.39.
    RegisterLight(index, 100, 5000, eos, 304.13, 7.3773e6);
    RegisterLight(index + 1, 100, 5000, eos, 126.19, 3.3958e6);
    const int m = Mixture(index + 2, TPGAS_MIXT_PN, {index, index + 1}, {0.3, 0.7});
    const GasMixture* mix = GetTpGas(m)->mixture;
    const int n = 2;
    // MixtureA and MixtureB mix the constants directly from the species. The values stored in the
    // gas must agree with them for each of the four equations of state.
    const double a = MixtureA(mix->massFractions, mix->species, &n);
    const double b = MixtureB(mix->massFractions, mix->species, &n);
    EXPECT_NEAR(GetTpGas(m)->eosConstants[0], a, 1e-9 * a) << eos;
    EXPECT_NEAR(GetTpGas(m)->eosConstants[1], b, 1e-9 * b) << eos;
    EXPECT_NEAR(GetTpGas(m)->acentric, -0.39, 1e-12);
    // Each pass uses three indices, two species and their mixture, which is what places the
    // mixtures at 12, 15, 18 and 21.
    index += 3;
  }
  const int srk = 18;  // the mixtures are 12 (van der Waals), 15, 18 (SRK) and 21
  const double omega = 0.2;
  // With omega = 0.2 this is 0.48 + 0.3148 - 0.00704 = 0.78776. Van der Waals, checked next, has
  // no such term and gives 0.
  EXPECT_DOUBLE_EQ(MixtureMTerm(&omega, &srk), 0.48 + 1.574 * 0.2 - 0.176 * 0.04);
  const int vdw = 12;
  EXPECT_EQ(MixtureMTerm(&omega, &vdw), 0);
  const int perfect = Mixture(40, TPGAS_MIXT_PN, {1, 2}, {0.5, 0.5});
  capture.Clear();
  // Run holds the exit code if the callable ends the program and is empty if it returns normally.
  // A perfect-gas mixture has no m term, so the call must be fatal with code 1.
  auto code = Run([&] { MixtureMTerm(&omega, &perfect); });
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 1);
  EXPECT_EQ(Err(),
            "Calculation of the \"m\" term of a mixture is not implemented for the selected eos "
            "(eos = 0, mixture 40).Fatal error.");
}

TEST_F(MixtureTest, AMixtureWithAnOldFormGetsFittedTransportLaws) {
  yeb_register_cst_gas_(1000, 713, 1.8e-5, 0.026, "air", 3);
  yeb_register_cst_gas_(5193, 3116, 2e-5, 0.155, "he", 4);
  int result = -1;
  const int m = Mixture(10, TPGAS_MIXT_PN, {3, 4}, {0.8, 0.2}, &result);
  EXPECT_EQ(result, 1);
  const TpGas* gas = GetTpGas(m);
  ASSERT_EQ(gas->gasTypeFlag, TPGAS_MIXT_PN_OBSOLETE_V1500);
  EXPECT_EQ(gas->dataForm, 2);
  // Temperature-independent species: constant laws at the reference values.
  for (int j = 1; j < 4; ++j) EXPECT_NEAR(gas->muOldLaw[j], 0, 1e-12) << j;
  EXPECT_NEAR(gas->lamOldLaw[1], 1, 1e-12);
  EXPECT_NEAR(gas->lamOldLaw[2], 0, 1e-12);
  EXPECT_NEAR(gas->lamOldLaw[3], 0, 1e-12);
  // The old data give no molar mass, so it is derived from r = cp - cv: 1000 - 713 = 287 and 5193
  // - 3116 = 2077 J/(kg K).
  const double Mair = kR / 287, MHe = kR / (5193 - 3116);
  const auto x = MoleFractions({0.8, 0.2}, {Mair, MHe});
  for (double T : {150.0, 550.0, 950.0}) {
    EXPECT_NEAR(Mu(1e5, T, m), Wilke(x, {1.8e-5, 2e-5}, {Mair, MHe}, false), 1e-15) << T;
    EXPECT_NEAR(Lam(1e5, T, m), Wilke(x, {0.026, 0.155}, {Mair, MHe}, true), 1e-12) << T;
    EXPECT_NEAR(Cp(1e5, T, m), 0.8 * 1000 + 0.2 * 5193, 1e-9) << T;
  }
}

TEST_F(MixtureTest, AnOldFormMixturePrintsEveryDomainCheckAndWarnsOfDistantCriticalPoints) {
  // The domains 250 to 400 K and 500 to 900 K are disjoint. The first failure must not cut the
  // checks short: the cp failure and the mu and lambda domains still have to be printed, although
  // the overall result is 2.
  yeb_register_cst_gas_domain_(1000, 713, 1.8e-5, 0.026, 250, 400, 3);
  yeb_register_cst_gas_domain_(5193, 3116, 2e-5, 0.155, 500, 900, 4);
  capture.Clear();
  int result = -1;
  Mixture(10, TPGAS_MIXT_PN, {3, 4}, {0.5, 0.5}, &result);
  EXPECT_EQ(result, 2);
  EXPECT_NE(Err().find("no intersection of validity domain for equation of state"),
            std::string::npos);
  EXPECT_NE(Err().find("no intersection of validity domain for Cp, h and s"), std::string::npos);
  EXPECT_NE(Out().find("\nValidity domain for mu for mixture with index 10"), std::string::npos);
  EXPECT_NE(Out().find("\nValidity domain for lambda for mixture with index 10"),
            std::string::npos);

  // Peng-Robinson species of very different critical temperatures.
  std::vector<double> t(19, 0.0), thermo(19, 0.0);
  // Slots 5 and 6 of t hold the viscosity and conductivity. In thermo, the seven coefficients of
  // each range begin at slots 5 and 12, so setting just those two gives a constant cp/r of 3.5 on
  // both sides of 1000 K.
  t[2] = 300, t[5] = 1.8e-5, t[6] = 0.026, t[7] = 100, t[8] = 2000, t[15] = 1;
  thermo[2] = 100, thermo[3] = 2000, thermo[4] = 1000, thermo[5] = thermo[12] = 3.5;
  const int pr = EOSIND_PR, light = 5, heavy = 6;
  // The order is molar mass, Tc, pc, acentric factor, Tmin and Tmax. Critical temperatures of 100
  // and 600 K at the same pc are far enough apart to trigger the warning, which changes the result
  // to 1 but does not refuse the mixture.
  const double eosLight[6] = {0.028, 100, 3e6, 0.0, 100, 2000};
  const double eosHeavy[6] = {0.1, 600, 3e6, 0.3, 100, 2000};
  yeb_register_nasa7_gas_("light", eosLight, thermo.data(), t.data(), &pr, &light);
  yeb_register_nasa7_gas_("heavy", eosHeavy, thermo.data(), t.data(), &pr, &heavy);
  capture.Clear();
  Mixture(11, TPGAS_MIXT_PN, {5, 6}, {0.95, 0.05}, &result);
  EXPECT_EQ(result, 1);
  EXPECT_NE(Err().find("Mixture index 11 does mix gas species having really different critical "
                       "temperature\n"
                       "This could lead to trouble in computed mixture properties and/or slow "
                       "down drastically computations time.\n"
                       "This warning will not be again displayed.\n"
                       "\nWarning in MIXSUB instance 7 (gas index = 11).\n"),
            std::string::npos)
      << Err();
  EXPECT_EQ(GetTpGas(11)->extraConstant, 1e15 - 1);
}

TEST_F(MixtureTest, AFailedTransportFitFallsBackToConstantLaws) {
  // A species without conductivity makes the mixture's zero: the fit divides by a zero
  // reference and has no finite result.
  yeb_register_cst_gas_(1000, 713, 1.8e-5, 0, "a", 3);
  yeb_register_cst_gas_(5193, 3116, 2e-5, 0.155, "b", 4);
  capture.Clear();
  int result = -1;
  const int m = Mixture(10, TPGAS_MIXT_PN, {3, 4}, {0.5, 0.5}, &result);
  // The result is 2, yet the gas remains usable with finite constant laws, as the checks below
  // show.
  EXPECT_EQ(result, 2);
  EXPECT_NE(Err().find("\nThe viscosity and conductivity laws of mixture 10 could not be fitted: "
                       "they are kept constant at their values at 550.000 K.\n"),
            std::string::npos)
      << Err();
  const TpGas* gas = GetTpGas(m);
  EXPECT_EQ(gas->muOldLaw[1], 0);
  EXPECT_EQ(gas->lamOldLaw[1], 1);
  for (double T : {200.0, 900.0}) {
    EXPECT_TRUE(std::isfinite(Mu(1e5, T, m)));
    EXPECT_NEAR(Mu(1e5, T, m), gas->muOldLaw[0], 1e-18);
    // The conductivity is exactly zero, not merely small. In the rule written out in Wilke,
    // species "a" contributes 0, and the ratio 0.155 / 0 makes the denominator of "b" infinite, so
    // its share vanishes too.
    EXPECT_EQ(Lam(1e5, T, m), 0);
  }
}

TEST_F(MixtureTest, AMixtureBelowItsDomainsIsNamedAsAGasMixture) {
  const int m = Mixture(10, TPGAS_MIXT_PN, {1, 2}, {0.5, 0.5});
  SetOutputCall(system);
  SetDisconTime(1);
  capture.Clear();
  // 50 K is below the lower limits of both species, 200 K for N2 and 100 K for the light gas.
  double p = 1e5, T = 50;
  int g = m;
  yeb_check_validity_(&p, &T, &g);
  EXPECT_NE(Err().find("\nusing gas mixture 10 (Mixture of 2 species).\n"), std::string::npos);
}

// Adds a liquid to the N2 and light-gas mixture by filling its liquid fields directly. The
// liquid's properties come from thermal fluid 1, and its amount and presence from a state record
// held by the fixture.
class LiquidPhaseTest : public MixtureTest {
 protected:
  void SetUp() override {
    MixtureTest::SetUp();
    ASSERT_FALSE(Run([] { DefineOil(1); }).has_value()) << Err();
    m = Mixture(10, TPGAS_MIXT_PN, {1, 2}, {0.7, 0.3});
    GasMixture* mix = GetTpGas(m)->mixture;
    // The fixture does not free these three arrays; they are left to the mixture. Each has one
    // entry because there is one liquid.
    mix->liquidFluids = static_cast<int32_t*>(std::malloc(sizeof(int32_t)));
    mix->liquidHOffsets = static_cast<double*>(std::malloc(sizeof(double)));
    mix->liquidSOffsets = static_cast<double*>(std::malloc(sizeof(double)));
    mix->liquidFluids[0] = 1;
    // Offsets subtracted from the fluid's own h and s. The odd values 1234 and 56 make a missing
    // or swapped offset visible in the sums.
    mix->liquidHOffsets[0] = 1234;
    mix->liquidSOffsets[0] = 56;
    mix->liquidSpecies = 0;
    mix->liquidOn = 1;
    mix->gmState = &state;
  }
  void TearDown() override {
    // The record is a member of this fixture, so it is unhooked before the base class tears the
    // library down. The gas table is tested first because a test may already have released it.
    if (GetGasProps() && GetTpGas(m)->mixture) GetTpGas(m)->mixture->gmState = nullptr;
    MixtureTest::TearDown();
  }
  // The gas phase alone.
  template <class F>
  double Gas(F f) {
    // Switches the liquid off for one evaluation and then sets the flag to 1 whatever it was
    // before, so it suits a mixture whose liquid is on.
    GasMixture* mix = GetTpGas(m)->mixture;
    mix->liquidOn = 0;
    const double x = f();
    mix->liquidOn = 1;
    return x;
  }
  static double Th(double (*f)(double*, double*, int*), double p, double T) {
    // The thermal-fluid functions take degrees Celsius, the gas functions kelvin.
    double t = T - 273.15;
    int fi = 1;
    return f(&p, &t, &fi);
  }
  int m = 0;
  double liquid[1] = {0.1};
  int32_t present[1] = {1};
  // The gas mass fraction 0.9 and the liquid's 0.1 add up to 1. The record points at the two
  // arrays above, so a test can change present[0] and the mixture sees it at once.
  GasGmState state{nullptr, 0, 0, nullptr, 0.9, liquid, present};
};

TEST_F(LiquidPhaseTest, TheLiquidIsAddedInByMassFraction) {
  const double p = 2e5, T = 330;
  const double wg = 0.9, wl = 0.1, vs = Th(tfvspti_, p, T), alpha = Th(tfalphapti_, p, T);
  EXPECT_NEAR(Rho(p, T, m), 1 / (wg / Gas([&] { return Rho(p, T, m); }) + wl * vs), 1e-12);
  EXPECT_NEAR(Cp(p, T, m), wg * Gas([&] { return Cp(p, T, m); }) + wl * Th(tfcppti_, p, T), 1e-9);
  EXPECT_NEAR(H(p, T, m), wg * Gas([&] { return H(p, T, m); }) + wl * (Th(tfhpti_, p, T) - 1234),
              1e-6);
  EXPECT_NEAR(S(p, T, m), wg * Gas([&] { return S(p, T, m); }) + wl * (Th(tfspti_, p, T) - 56),
              1e-9);
  EXPECT_NEAR(Mu(p, T, m), wg * Gas([&] { return Mu(p, T, m); }) + wl * Th(tfmupti_, p, T), 1e-15);
  EXPECT_NEAR(Lam(p, T, m), wg * Gas([&] { return Lam(p, T, m); }) + wl * Th(tflampti_, p, T),
              1e-12);
  // For the liquid, dv/dT is v times the expansion coefficient and dv/dp is -v divided by the bulk
  // modulus, hence the minus sign on the next line.
  const double dvdT = wg * Gas([&] { return DvdT(p, T, m); }) + wl * vs * alpha;
  const double dvdp = wg * Gas([&] { return Dvdp(p, T, m); }) - wl * vs / Th(tfbulkpti_, p, T);
  EXPECT_NEAR(DvdT(p, T, m), dvdT, 1e-12 * std::fabs(dvdT));
  EXPECT_NEAR(Dvdp(p, T, m), dvdp, 1e-12 * std::fabs(dvdp));
  // A perfect-gas phase has no (dh/dp)_T of its own.
  EXPECT_NEAR(Dhdp(p, T, m), wl * (1 - alpha * T) * vs, 1e-15);
  EXPECT_EQ(GetTpGas(m)->mixture->liquidOn, 1);
  // As in the simple mixture, dp/dT and cv follow from the combined derivatives of both phases and
  // are not sums of the phases' own values.
  EXPECT_NEAR(DpdT(p, T, m), -dvdT / dvdp, 1e-9 * std::fabs(dvdT / dvdp));
  EXPECT_NEAR(Cv(p, T, m), Cp(p, T, m) - T * dvdT * (-dvdT / dvdp), 1e-6);
}

TEST_F(LiquidPhaseTest, WithoutItsStateRecordOrWhenAbsentTheLiquidTakesNoPart) {
  const double p = 2e5, T = 330;
  present[0] = 0;
  // The comparison is exact, so an absent liquid also removes the 0.9 weight on the gas. Otherwise
  // cp would come out ten percent low.
  EXPECT_EQ(Cp(p, T, m), Gas([&] { return Cp(p, T, m); }));
  present[0] = 1;
  // The liquid amount is known from the record alone. Without it the mixture falls back to pure
  // gas even though liquidOn is still 1.
  GetTpGas(m)->mixture->gmState = nullptr;
  EXPECT_EQ(Rho(p, T, m), Gas([&] { return Rho(p, T, m); }));
  EXPECT_EQ(Mu(p, T, m), Gas([&] { return Mu(p, T, m); }));
}

}  // namespace
