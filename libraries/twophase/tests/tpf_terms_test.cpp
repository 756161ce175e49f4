// The coefficient record, the power and Gaussian term families with their caches and fast
// tables, the corresponding-states mapping and the mixture departure terms, against the
// plain sums of their published terms in hyper-dual numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "helmholtz_terms.h"
#include "twophase_test_support.h"

namespace {

using tpftest::Block;
using tpftest::BlockOf;

// The six derivatives of phi at (delta, tau) from the record's entries.
struct Derivatives {
  // The order of the fields matters, because Power and Gauss fill this record by position: both
  // pure second derivatives come before the mixed one.
  double f, d, t, dd, tt, dt;
};

// Each entry takes its arguments by address, so the by-value parameters are what it reads. The six
// calls share one state, which makes the later ones run against whatever the earlier ones left in
// the caches.
Derivatives Power(double delta, double tau, int row) {
  return {helm1_phir_(&delta, &tau, &row),    helm1_phir_d_(&delta, &tau, &row),
          helm1_phir_t_(&delta, &tau, &row),  helm1_phir_dd_(&delta, &tau, &row),
          helm1_phir_tt_(&delta, &tau, &row), helm1_phir_dt_(&delta, &tau, &row)};
}

Derivatives Gauss(double delta, double tau, int row) {
  return {helm2_phir_(&delta, &tau, &row),    helm2_phir_d_(&delta, &tau, &row),
          helm2_phir_t_(&delta, &tau, &row),  helm2_phir_dd_(&delta, &tau, &row),
          helm2_phir_tt_(&delta, &tau, &row), helm2_phir_dt_(&delta, &tau, &row)};
}

// Only the power (gaussian false) or only the Gaussian terms of a block.
Block Part(Block b, bool gaussian) {
  // The vectors hold the power terms first and the Gaussian terms after them, so dropping the
  // first P entries leaves the Gaussian ones. With 10 power and 4 Gaussian terms, entries 10 to 13
  // move to 0 to 3.
  if (gaussian) {
    b.n.erase(b.n.begin(), b.n.begin() + b.P);
    b.t.erase(b.t.begin(), b.t.begin() + b.P);
    b.d.erase(b.d.begin(), b.d.begin() + b.P);
    b.l.erase(b.l.begin(), b.l.begin() + b.P);
    // P is the length used by the four erasures above and can be cleared only after the last of
    // them.
    b.P = 0;
  } else {
    // Dropping the count is enough here. The Gaussian coefficients stay at the end of the vectors,
    // so a sum over the result has to go by P and G and not by the vector sizes.
    b.G = 0;
  }
  return b;
}

void ExpectDerivatives(const Derivatives& got, const Partials& want, const std::string& what) {
  // The tolerances are relative to the size of the value and its first derivatives together, so a
  // derivative that happens to cancel to nearly zero is not held to an impossible bound. The
  // 1e-300 keeps the tolerance above zero when all three vanish.
  const double scale = std::fabs(want.f) + std::fabs(want.x) + std::fabs(want.y) + 1e-300;
  EXPECT_NEAR(got.f, want.f, 1e-12 * scale) << what;
  EXPECT_NEAR(got.d, want.x, 1e-11 * (std::fabs(want.x) + scale)) << what;
  EXPECT_NEAR(got.t, want.y, 1e-11 * (std::fabs(want.y) + scale)) << what;
  EXPECT_NEAR(got.dd, want.xx, 1e-10 * (std::fabs(want.xx) + scale)) << what;
  EXPECT_NEAR(got.tt, want.yy, 1e-10 * (std::fabs(want.yy) + scale)) << what;
  EXPECT_NEAR(got.dt, want.xy, 1e-10 * (std::fabs(want.xy) + scale)) << what;
}

// The derivative of f by central differences, extrapolated (Richardson) to a vanishing step.
template <class F>
double Third(F f, double x) {
  // The central difference has an error proportional to h squared. Halving h cuts it to a quarter,
  // so 4 times the finer result minus the coarser one, divided by 3, cancels that term. The step
  // scales with x, so x must not be 0; x = 1.2 gives h = 0.0012.
  auto central = [&](double h) { return (f(x + h) - f(x - h)) / (2 * h); };
  const double h = 1e-3 * x;
  return (4 * central(h / 2) - central(h)) / 3;
}

}  // namespace

class TermsTest : public TwoPhaseDataTest {
 protected:
  void SetUp() override {
    // The base set-up runs tpf_init_globals, so it has to come before the coefficients are loaded
    // into the global record.
    TwoPhaseDataTest::SetUp();
    KorGuard([] { helmholtz_coef_init(); });
  }
};

TEST_F(TermsTest, CoefficientRecordLoadsTheBlocksAndResetsToZero) {
  const TpfHelm* h = GetGlobalTPFHelm();
  // Row 22 is the row that CorrespondingStatesMappingOfRow22 evaluates. Its coefficients are read
  // from index 1 upwards, here as in that test.
  EXPECT_EQ(h->reduction[22], 4);
  EXPECT_EQ(h->ecs_count[22], 9);
  EXPECT_DOUBLE_EQ(h->ecs_coef[22][1], 0.9073077296091552);
  EXPECT_DOUBLE_EQ(h->ecs_zc[22][1], 0.25855194856021185);
  // Rows whose reduction is 2 keep zero corresponding-states data.
  EXPECT_EQ(h->ecs_count[24], 0);
  EXPECT_EQ(h->ecs_count[31], 0);
  const double l41[] = {2, 3, 3}, m41[] = {1.7, 7, 6};
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(h->gauss_l[41][j], l41[j]);
    EXPECT_EQ(h->gauss_m[41][j], m41[j]);
  }
  EXPECT_EQ(h->n_power[29], 10);
  EXPECT_EQ(h->n_gauss[29], 4);
  EXPECT_DOUBLE_EQ(h->n[29][0], 0.0568901);
  EXPECT_DOUBLE_EQ(h->gauss_n[29][0], 1.96648);
  EXPECT_DOUBLE_EQ(h->gauss_eps[29][0], 0.66);
  // A zero marks a row without a fast power table. Row 45 therefore takes the generic path, and
  // FastTablesEqualTheGenericPowers leaves it out of its comparison.
  EXPECT_EQ(h->power_table[45], 0);
  for (int row = 47; row < TPF_HELM_ROWS; ++row) {
    // One sum covers four fields, which is enough as long as none of them is negative. The
    // evaluations below then show that an empty row gives exactly 0.
    EXPECT_EQ(h->n_power[row] + h->n_gauss[row] + h->family[row] + h->reduction[row], 0);
    const double delta = 0.7, tau = 1.3;
    EXPECT_EQ(helm1_phir_dd_(&delta, &tau, &row), 0);
    EXPECT_EQ(helm2_phir_ddd_(&delta, &tau, &row), 0);
  }
  // Loading again changes nothing; the end-of-run reset empties every row.
  TpfHelm copy = *h;
  KorGuard([] { helmholtz_coef_init(); });
  // h points at the live record, so comparing it with the copy byte by byte covers every entry,
  // including those that no check above names.
  EXPECT_EQ(std::memcmp(&copy, h, sizeof copy), 0);
  ResetGlobalTPFHelm(0, GetGlobalTPFHelm());
  EXPECT_EQ(h->n_power[3] + h->reduction[22] + h->ecs_count[22], 0);
  EXPECT_EQ(h->n[3][0], 0);
}

TEST_F(TermsTest, PowerAndGaussianFamiliesAgreeWithTheDirectSums) {
  const double states[][2] = {{0.3, 1.4}, {1.1, 0.9}, {2.4, 1.9}};
  // Rows 0 to 46 are the filled ones; the test above finds those from 47 on empty. The three
  // states lie on both sides of delta = 1 and of tau = 1.
  for (int row = 0; row <= 46; ++row) {
    const Block b = BlockOf(row);
    for (const auto& s : states) {
      const std::string at = std::to_string(row) + " at " + std::to_string(s[0]);
      const Block power = Part(b, false);
      // Hyper-dual numbers carry the derivatives along with the value, so the reference has no
      // step error and the tolerances can stay near rounding level.
      ExpectDerivatives(
          Power(s[0], s[1], row),
          Differentiate([&](HD d, HD t) { return tpftest::Phi(power, d, t); }, s[0], s[1]),
          "power " + at);
      // Without Gaussian terms there is no second family to compare, so the row is finished for
      // this state.
      if (b.G == 0) continue;
      const Block gauss = Part(b, true);
      ExpectDerivatives(
          Gauss(s[0], s[1], row),
          Differentiate([&](HD d, HD t) { return tpftest::Phi(gauss, d, t); }, s[0], s[1]),
          "gauss " + at);
    }
  }
}

TEST_F(TermsTest, ThirdDerivativesMatchDifferencesOfTheSecond) {
  // Row 41 carries bell exponents 3 and 1.7 to 7, row 45 the generic power path.
  for (int row : {3, 11, 29, 41, 45}) {
    const double delta = 1.2, tau = 1.1;
    // The power and Gaussian parts are added before differencing, so one comparison covers both
    // families. Every shifted argument is a new state, which also makes the caches re-evaluate
    // between calls.
    auto dd = [&](double d) {
      return helm1_phir_dd_(&d, &tau, &row) + helm2_phir_dd_(&d, &tau, &row);
    };
    auto tt = [&](double t) {
      return helm1_phir_tt_(&delta, &t, &row) + helm2_phir_tt_(&delta, &t, &row);
    };
    // The mixed third derivatives are reached along one variable each: dtt is the delta slope of
    // tt, and ddt below is the tau slope of dd.
    auto ttAtDelta = [&](double d) {
      return helm1_phir_tt_(&d, &tau, &row) + helm2_phir_tt_(&d, &tau, &row);
    };
    auto ddAtTau = [&](double t) {
      return helm1_phir_dd_(&delta, &t, &row) + helm2_phir_dd_(&delta, &t, &row);
    };
    const double ddd = helm1_phir_ddd_(&delta, &tau, &row) + helm2_phir_ddd_(&delta, &tau, &row);
    const double ttt = helm1_phir_ttt_(&delta, &tau, &row) + helm2_phir_ttt_(&delta, &tau, &row);
    const double dtt = helm1_phir_dtt_(&delta, &tau, &row) + helm2_phir_dtt_(&delta, &tau, &row);
    const double ddt = helm1_phir_ddt_(&delta, &tau, &row) + helm2_phir_ddt_(&delta, &tau, &row);
    // The reference comes from differences, which lose digits, hence 1e-6 and not the 1e-10 of the
    // second derivatives. The added 1 serves as an absolute floor when the derivative is small.
    EXPECT_NEAR(ddd, Third(dd, delta), 1e-6 * (std::fabs(ddd) + 1)) << row;
    EXPECT_NEAR(ttt, Third(tt, tau), 1e-6 * (std::fabs(ttt) + 1)) << row;
    EXPECT_NEAR(dtt, Third(ttAtDelta, delta), 1e-6 * (std::fabs(dtt) + 1)) << row;
    EXPECT_NEAR(ddt, Third(ddAtTau, tau), 1e-6 * (std::fabs(ddt) + 1)) << row;
  }
}

TEST_F(TermsTest, FastTablesEqualTheGenericPowers) {
  const TpfHelm* h = GetGlobalTPFHelm();
  const TpfH1* r = GetGlobalTPFHelm1();
  for (int row = 0; row <= 46; ++row) {
    if (row == 45) continue;
    for (double x : {0.15, 0.8, 1.7, 2.9}) {
      // These five calls write into the one shared record that r points at, replacing the values
      // of the previous row and argument. The checks must follow before the next round of calls.
      helm1_tau_powers(x, row);
      helm1_delta_powers(x, row);
      helm1_delta_lpowers1(x, row);
      helm1_delta_lpowers2(x, row);
      helm1_delta_lpowers3(x, row);
      for (int i = 0; i < h->n_power[row]; ++i) {
        const double t = h->t[row][i], d = h->d[row][i], l = h->l[row][i];
        EXPECT_NEAR(r->tauPow[i], std::pow(x, t), 1e-12 * std::pow(x, t)) << row << " " << i;
        EXPECT_NEAR(r->deltaPow[i], std::pow(x, d), 1e-12 * std::pow(x, d)) << row;
        // In this family l = 0 means that the term has no exponential factor, so the table must
        // hold 1 and not exp(-1). The mixture departure terms treat l = 0 the other way.
        const double bell = l == 0 ? 1 : std::exp(-std::pow(x, l));
        EXPECT_NEAR(r->expDeltaL[i], bell, 1e-12 * bell) << row;
        const double* lPowers[3] = {r->deltaPowL1, r->deltaPowL2, r->deltaPowL3};
        for (int k = 1; k <= 3; ++k) {
          // The three tables hold x to the power l - 1, l - 2 and l - 3, and are checked where
          // that power is not negative. For l = 2 the expected values are x and 1, and the third
          // table is skipped.
          if (l < k) continue;
          EXPECT_NEAR(lPowers[k - 1][i], std::pow(x, l - k), 1e-12 * std::pow(x, l - k)) << row;
        }
      }
    }
  }
  // Rows without a scheme leave the tables as they are.
  const TpfH1 before = *r;
  // The list mixes the generic row 45, empty rows and the negative index -1. None of them may
  // write to the tables.
  for (int row : {45, 47, 56, -1, 60}) {
    helm1_tau_powers(0.5, row);
    helm1_delta_powers(0.5, row);
    helm1_delta_lpowers3(0.5, row);
  }
  EXPECT_EQ(std::memcmp(&before, r, sizeof before), 0);
}

TEST_F(TermsTest, CachesAnswerRepeatedCallsAndForgetAtTheEndOfTheRun) {
  TpfH1* r = GetGlobalTPFHelm1();
  const int row = 3, other = 4;
  const double delta = 0.9, tau = 1.2;
  const double first = helm1_phir_(&delta, &tau, &row);
  r->termValue[row][0] += 1;  // a hit returns the stored sum without touching the terms
  // Summing the stored terms again would give a result shifted by the added 1, so exact equality
  // shows that the sum itself came from the cache.
  EXPECT_EQ(helm1_phir_(&delta, &tau, &row), first);
  r->termValue[row][0] -= 1;
  // Two rows at one state evaluate anew each time (single term key).
  helm1_phir_(&delta, &tau, &other);
  EXPECT_EQ(r->termKey.row, other);
  helm1_phir_d_(&delta, &tau, &row);
  // The call for the other row had taken over the term key, so asking for the first row again must
  // move it back.
  EXPECT_EQ(r->termKey.row, row);
  // A NaN never matches a key.
  const double nan = std::nan("");
  // NaN compares unequal even to itself. The call therefore evaluates anew and returns NaN instead
  // of an older sum.
  EXPECT_TRUE(std::isnan(helm1_phir_(&nan, &tau, &row)));
  ResetGlobalTPFHelm1(0, r);
  // After the reset the keys hold -1, which is neither a valid row nor a tau used here, so the
  // next call cannot hit an old entry.
  EXPECT_EQ(r->termKey.row, -1);
  EXPECT_EQ(r->sumKey[0].tau, -1.0);
  EXPECT_EQ(r->phirSum[0], 0);
  TpfH2* g = GetGlobalTPFHelm2();
  const int gaussRow = 41;
  helm2_phir_dd_(&delta, &tau, &gaussRow);
  EXPECT_EQ(g->d1Key.row, gaussRow);
  const double t2 = 1.3;
  helm2_phir_t_(&delta, &t2, &gaussRow);
  EXPECT_EQ(g->d1Key.x, delta);  // a new tau keeps the delta factors
  ResetGlobalTPFHelm2(0, g);
  EXPECT_EQ(g->termKey.row, -1);
  EXPECT_EQ(g->t1Key.x, -1.0);
}

TEST_F(TermsTest, CorrespondingStatesMappingOfRow22) {
  int row = 0, variant = 0;
  // An ASSERT is needed because row and variant feed Declare; going on without them would test
  // some other fluid.
  ASSERT_TRUE(FindVariant(TPF_EOS_HELMHOLTZ, 22, &row, &variant));
  const int slot = Declare(row, variant), e = FirstEosIndex(slot);
  const TpfHelm* h = GetGlobalTPFHelm();
  const double* c = h->ecs_coef[22];
  // The record of the reference fluid follows directly after the fluid's own record.
  const TpfEosRecord* ref = tpf_get_eos(e + 1);
  // Dividing a mass density by K gives a reduced density: the molar mass turns it into a molar
  // density, and the reference's reducing density makes it dimensionless.
  const double K = ref->reduceRho * tpf_get_eos(e)->molarMass;
  const int map = 22;
  const double rho = 400, T = 350;
  // The outputs start with delta and tau, followed by tau_T, delta_T, tau_r, delta_r and tau_TT;
  // tau_rT is at 8 and tau_TTT at 10. The differences below rely on these positions.
  double m[16];
  ecs_map4_(&rho, &T, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &m[6], &m[7], &m[8], &m[9], &m[10],
            &m[11], &m[12], &m[13], &m[14], &m[15], &map, &e);
  EXPECT_NEAR(m[1], ref->reduceT * (c[2] + c[3] * std::log(T) + c[5] * rho) / (c[1] * T), 1e-14);
  // The factor c[7] / T + c[8] is the temperature derivative of c[7] ln T + c[8] T, so this checks
  // delta_T in closed form before the differences do.
  EXPECT_NEAR(m[3], rho * (c[7] / T + c[8]) / K, 1e-16);
  // Derivatives against differences of the mapping.
  auto mapping = [&](double r, double t, int which) {
    double v[16];
    ecs_map4_(&r, &t, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10],
              &v[11], &v[12], &v[13], &v[14], &v[15], &map, &e);
    return v[which];
  };
  const double hT = 1e-3, hr = 1e-3;
  auto dT = [&](int which) {
    return (mapping(rho, T + hT, which) - mapping(rho, T - hT, which)) / (2 * hT);
  };
  auto dr = [&](int which) {
    return (mapping(rho + hr, T, which) - mapping(rho - hr, T, which)) / (2 * hr);
  };
  EXPECT_NEAR(m[2], dT(1), 1e-9 * std::fabs(m[2]));    // tau_T
  EXPECT_NEAR(m[3], dT(0), 1e-9 * std::fabs(m[3]));    // delta_T
  EXPECT_NEAR(m[4], dr(1), 1e-9 * std::fabs(m[4]));    // tau_r
  EXPECT_NEAR(m[5], dr(0), 1e-9 * std::fabs(m[5]));    // delta_r
  // From here on a derivative is compared with the difference of another output, itself a
  // derivative. An error in tau_T would thus also show up in tau_TT. The tolerance widens with the
  // order.
  EXPECT_NEAR(m[6], dT(2), 1e-7 * std::fabs(m[6]));    // tau_TT
  EXPECT_NEAR(m[8], dT(4), 1e-7 * std::fabs(m[8]));    // tau_rT
  EXPECT_NEAR(m[10], dT(6), 1e-6 * std::fabs(m[10]));  // tau_TTT
  double delta, tau;
  ecs_map4_value_(&rho, &T, &delta, &tau, &map, &e);
  // The value-only entry must give the same bits as the full mapping, so no tolerance is allowed.
  EXPECT_EQ(delta, m[0]);
  EXPECT_EQ(tau, m[1]);
}

TEST_F(TermsTest, DepartureTermsAgreeWithTheirDirectSums) {
  for (int row = 0; row < 4; ++row) {
    const double* D = MixDepartureTable[row];
    // A table row starts with its term count N, followed by N coefficients, N tau exponents, N
    // delta exponents and N values of l. With N = 10 these blocks start at 1, 11, 21 and 31.
    const int N = static_cast<int>(D[0]);
    auto alpha = [&](HD d, HD t) {
      HD sum = 0;
      for (int k = 0; k < N; ++k)
        sum = sum + D[1 + k] * pow(d, D[1 + 2 * N + k]) * pow(t, D[1 + N + k]) *
                        exp(-pow(d, D[1 + 3 * N + k]));
      return sum;
    };
    const double delta = 1.3, tau = 0.85;
    const Partials want = Differentiate(alpha, delta, tau);
    // mix_dep_value takes no arguments and returns the result of the last evaluated state, so this
    // call has to come first.
    mix_dep_terms(&delta, &tau, &row);
    const double scale = std::fabs(want.f) + 1e-3;
    EXPECT_NEAR(mix_dep_value(), want.f, 1e-13 * scale) << row;
    // The entries return derivatives multiplied by their variables, such as delta times the delta
    // slope, so the reference is scaled the same way.
    EXPECT_NEAR(mix_dep_d_(&delta, &tau, &row), delta * want.x, 1e-12 * scale) << row;
    EXPECT_NEAR(mix_dep_t_(&delta, &tau, &row), tau * want.y, 1e-12 * scale) << row;
    EXPECT_NEAR(mix_dep_dd_(&delta, &tau, &row), delta * delta * want.xx, 1e-11 * scale) << row;
    EXPECT_NEAR(mix_dep_tt_(&delta, &tau, &row), tau * tau * want.yy, 1e-11 * scale) << row;
    EXPECT_NEAR(mix_dep_dt_(&delta, &tau, &row), delta * tau * want.xy, 1e-11 * scale) << row;
    // Dividing by d squared recovers the plain second derivative. Differencing the scaled one
    // would add a term from the factor itself. The factor delta cubed is put back in the
    // comparison.
    auto dd = [&](double d) { return mix_dep_dd_(&d, &tau, &row) / (d * d); };
    EXPECT_NEAR(mix_dep_ddd_(&delta, &tau, &row), delta * delta * delta * Third(dd, delta),
                1e-6 * scale)
        << row;
  }
  // The l = 0 terms of row 3 carry exp(-1).
  const int row = 3;
  // At delta = tau = 1 every power is 1 and every exponential is exp(-1), whatever l is. The value
  // must then be the sum of the ten coefficients times exp(-1).
  const double one = 1;
  mix_dep_terms(&one, &one, &row);
  double sum = 0;
  for (int k = 0; k < 10; ++k) sum += MixDepartureTable[3][1 + k];
  EXPECT_NEAR(mix_dep_value(), sum * std::exp(-1.0), 1e-14);
}
