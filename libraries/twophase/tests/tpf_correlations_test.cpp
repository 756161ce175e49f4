// Fixed transport correlations and coefficient-set modules against published values: water
// viscosity and conductivity, hydrogen viscosity and the special hydrogen conductivity, the
// Younglove, JANAF and T/1000-polynomial ideal gases with their user files, and the text
// readers of the user data sets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tpf_ideal_gas.h"
#include "twophase_test_support.h"

class CorrelationsTest : public TwoPhaseDataTest {};

// Check values of the IAPWS 2008 viscosity formulation (without the critical enhancement) and
// of the IAPWS 2011 conductivity formulation inside the range of the 1985 formulations, which
// agree with them within one per cent (two for the conductivity near the critical point).
TEST_F(CorrelationsTest, WaterMatchesThePublishedFormulations) {
  const int model = 0;
  struct Point {
    double T, rho, value;
  };
  const Point viscosity[] = {
      {298.15, 998, 889.735100},  {373.15, 1000, 307.883622}, {433.15, 1, 14.538324},
      {433.15, 1000, 217.685358}, {873.15, 1, 32.619287},     {873.15, 100, 35.802262},
      {873.15, 600, 77.430195},   {1173.15, 1, 44.217245},    {1173.15, 100, 47.640433}};
  for (const Point& p : viscosity)
    EXPECT_NEAR(water_mu_(&p.T, &p.rho, &model) * 1e6, p.value, 0.01 * p.value)
        << p.T << " " << p.rho;
  const Point conductivity[] = {{298.15, 998, 607.712356},
                                {873.15, 1e-3, 79.1034659},
                                {647.35, 122, 130.922885},
                                {647.35, 750, 600.961346}};
  for (const Point& p : conductivity)
    EXPECT_NEAR(water_lambda_(&p.T, &p.rho, &model) * 1e3, p.value, 0.02 * p.value)
        << p.T << " " << p.rho;
  const int other = 1;
  const double T = 300, rho = 996;
  EXPECT_EQ(water_mu_(&T, &rho, &other), 0);
  EXPECT_EQ(water_lambda_(&T, &rho, &other), 0);
}

// Dilute hydrogen (Incropera and DeWitt, Fundamentals of Heat and Mass Transfer, table A.4):
// 4.21, 6.81, 8.96 and 10.82 uPa s at 100, 200, 300 and 400 K.
TEST_F(CorrelationsTest, HydrogenDiluteViscosityMatchesPublishedValues) {
  const double table[][2] = {{100, 4.21}, {200, 6.81}, {300, 8.96}, {400, 10.82}};
  for (int model : {0, 1})
    for (const auto& row : table) {
      const double T = row[0], rho = 1e-6;
      EXPECT_NEAR(h2_mu0_(&T, &model), row[1], 0.015 * row[1]) << model << " " << T;
      EXPECT_NEAR(h2_mu_(&T, &rho, &model), row[1] * 1e-6, 0.015e-6 * row[1]);
    }
  const int other = 2;
  const double T = 300, rho = 10;
  EXPECT_EQ(h2_mu0_(&T, &other), 0);
  EXPECT_EQ(h2_mu_excess_(&T, &rho, &other), 0);
}

// Above 100 K the two density forms meet at 27 mol/L, below at 49 - 0.2204 T. Above 27 mol/L
// both models shift the high form by the difference of the parahydrogen forms at 100 K and
// 27 mol/L, 4.228342552335426: parahydrogen is continuous there, while normal hydrogen, whose
// own difference is -3.117414853903604, jumps by the difference of the two, 7.35 uPa s.
TEST_F(CorrelationsTest, HydrogenExcessViscosityWhereItsFormsMeet) {
  const double differences[2] = {4.228342552335426, -3.117414853903604};
  const double jumps[2] = {0, differences[0] - differences[1]};
  for (int model : {0, 1}) {
    const double T100 = 100, limit = 27;
    EXPECT_NEAR(
        h2_mu_excess_low_(&T100, &limit, &model) - h2_mu_excess_high_(&T100, &limit, &model),
        differences[model], 1e-9)
        << model;
    for (double T : {150.0, 60.0, 25.0}) {
      const double rhoM = T > 100 ? 27 : 49 - 0.2204 * T;
      const double below = (rhoM - 1e-7) * 2.01594, above = (rhoM + 1e-7) * 2.01594;
      const double a = h2_mu_excess_(&T, &below, &model), b = h2_mu_excess_(&T, &above, &model);
      EXPECT_NEAR(b - a, T > 100 ? jumps[model] : 0, 1e-4) << model << " " << T;
    }
    const double rhoM = 40, rho = rhoM * 2.01594, T1 = 120, T2 = 300;
    EXPECT_NEAR(h2_mu_excess_(&T1, &rho, &model),
                h2_mu_excess_high_(&T100, &rhoM, &model) + differences[0], 1e-12);
    // Above 100 K the excess part does not depend on temperature.
    EXPECT_EQ(h2_mu_excess_(&T1, &rho, &model), h2_mu_excess_(&T2, &rho, &model));
  }
}

// Normal hydrogen at 0.1 MPa (Incropera and DeWitt, table A.4): 67.0, 183 and 226 mW/(m K) at
// 100, 300 and 400 K. The low-temperature dilute-gas polynomials meet the tables at 70 and
// 90 K (0.0529 and 0.0713 W/(m K) for parahydrogen, 0.0505 and 0.0632 for normal hydrogen).
TEST_F(CorrelationsTest, SpecialHydrogenConductivity) {
  for (int form : {0, 1}) KorGuard([&] { speclam_init_(&form); });
  const int normal = 1, para = 0;
  const double table[][2] = {{100, 0.0670}, {300, 0.183}, {400, 0.226}};
  for (const auto& row : table) {
    const double T = row[0], rho = 0.1e6 / (4124.2 * T);
    EXPECT_NEAR(speclam_lambda_(&T, &rho, &normal), row[1], 0.05 * row[1]) << T;
  }
  const double meets[2][2] = {{0.0529, 0.0713}, {0.0505, 0.0632}};
  for (int form : {0, 1}) {
    for (int k = 0; k < 2; ++k) {
      const double T = k == 0 ? 70 : 90;
      EXPECT_NEAR(speclam_dilute_(&T, &form) / 1000, meets[form][k], 1e-4) << form << " " << T;
    }
  }
  // Branches: the correlations alone below 70 K, the tables alone above 90 K, linear between.
  const double rho = 1.0, rhoM = rho / 2.01594;
  auto low = [&](double T, int form) {
    return (speclam_dilute_(&T, &form) + 1000 * speclam_excess_low_(&T, &rhoM, &form) +
            speclam_crit_low_(&T, &rhoM, &form)) /
           1000;
  };
  for (int form : {para, normal}) {
    double T = 65;
    EXPECT_DOUBLE_EQ(speclam_lambda_(&T, &rho, &form), low(65, form));
    T = 80;
    EXPECT_DOUBLE_EQ(speclam_lambda_(&T, &rho, &form),
                     0.5 * low(80, form) + 0.5 * speclam_high_t_(&T, &rhoM, &form));
    T = 90;
    EXPECT_DOUBLE_EQ(speclam_lambda_(&T, &rho, &form), speclam_high_t_(&T, &rhoM, &form));
    // The straight continuations above 410 K meet the table ends.
    const double T1 = 409.999, T2 = 410.001;
    EXPECT_NEAR(speclam_high_t_(&T1, &rhoM, &form), speclam_high_t_(&T2, &rhoM, &form), 1e-5);
    for (double Tc : {77.0, 108.35658, 120.0}) EXPECT_EQ(speclam_crit_high_(&Tc, &rhoM, &form), 0);
  }
  // An exponent G of 3000 or more contributes nothing.
  const double T = 80, dense = 80;
  EXPECT_EQ(speclam_excess_low_(&T, &dense, &para), 0);
  const int other = 2;
  EXPECT_EQ(speclam_lambda_(&T, &rho, &other), 0);
  EXPECT_EQ(Err(), "");
}

// Numbers files of the user sets: exactly the needed count is accepted, one fewer refused with
// the count, a missing file refused with the module's message.
TEST_F(CorrelationsTest, UserCoefficientFilesAndTheirLimits) {
  auto numbers = [&](const std::string& name, int count) {
    std::string text = "# Table format: 0D\n";
    for (int i = 0; i < count; ++i) text += std::to_string(i + 1) + "\n";
    return WriteFile(name, text);
  };
  const int ignored = 0;
  // Reservations: the first user set, the tenth, and the eleventh refused.
  using Reserve = int (*)(const int*, const int*, const int*, const int*);
  struct Module {
    Reserve reserve;
    int first;
    const char* full;
  } const modules[] = {
      {young2_new_user_fluid_, 6, "\nReaching the maximum number of TPF Young user fluids (10).\n"},
      {janaf_new_user_fluid_, 1, "\nReaching the maximum number of TPF JANAF user fluids (10).\n"},
      {cppolynom_new_user_fluid_, 4,
       "\nReaching the maximum number of TPF CP polynomial user fluids (10).\n"}};
  for (const Module& m : modules) {
    capture.Clear();
    int numbers[11] = {};
    KorGuard([&] {
      for (int& n : numbers) n = m.reserve(&ignored, &ignored, &ignored, &ignored);
    });
    EXPECT_EQ(numbers[0], m.first);
    EXPECT_EQ(numbers[9], m.first + 9);
    EXPECT_EQ(numbers[10], -1);
    EXPECT_EQ(Err(), m.full);
  }

  const std::string short13 = numbers("janaf13.txt", 13), full14 = numbers("janaf14.txt", 14);
  const std::string short10 = numbers("young10.txt", 10), full11 = numbers("young11.txt", 12);
  const std::string short9 = numbers("poly9.txt", 9), full10 = numbers("poly10.txt", 10);
  const int jset = 3, yset = 8, pfluid = 5;
  const double lower = 200, upper = 3000, switchT = 800, factor = 2.5;
  int status = 0;
  capture.Clear();
  KorGuard([&] {
    status = janaf_read_user_(&jset, &lower, &upper, &switchT, &ignored, short13.c_str());
  });
  EXPECT_EQ(status, -1);
  EXPECT_EQ(Err(), "Not enough coefficients (13) read in " + short13 +
                       ".\n14 coefficients are needed.\n ");
  capture.Clear();
  KorGuard([&] { status = young2_read_user_(&yset, &factor, &ignored, short10.c_str()); });
  EXPECT_EQ(status, -1);
  EXPECT_EQ(Err(), "Not enough coefficients (10) read in " + short10 +
                       ".\n11 coefficients are needed.\n ");
  capture.Clear();
  KorGuard([&] { status = cppolynom_read_user_(&pfluid, &ignored, short9.c_str()); });
  EXPECT_EQ(status, -1);
  EXPECT_EQ(Err(),
            "Not enough coefficients (9) read in " + short9 + ".\n10 coefficients are needed.\n ");
  capture.Clear();
  KorGuard([&] {
    EXPECT_EQ(janaf_read_user_(&jset, &lower, &upper, &switchT, &ignored, full14.c_str()), 0);
    EXPECT_EQ(young2_read_user_(&yset, &factor, &ignored, full11.c_str()), 0);
    EXPECT_EQ(cppolynom_read_user_(&pfluid, &ignored, full10.c_str()), 0);
  });
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(janaf_coefficients(jset)[13], 14);
  EXPECT_EQ(janaf_limits(jset)[1], switchT);
  EXPECT_EQ(young2_coefficients(yset)[10], 11);  // the twelfth value is not part of the set
  EXPECT_EQ(young2_factor(yset), factor);
  EXPECT_DOUBLE_EQ(InitGlobalTPFCppolynomIfNecessary()->coef[pfluid][9], 10 * 4.18386);
  EXPECT_EQ(InitGlobalTPFJanafIfNecessary()->setGasConstant[jset], 8.314472);

  capture.Clear();
  const std::string missing = dir_ + "/none.txt";
  KorGuard([&] { status = young2_read_user_(&yset, &factor, &ignored, missing.c_str()); });
  EXPECT_EQ(status, -1);
  EXPECT_NE(Err().find("\nUnable to read user TPF Younglove coefficients.\n"), std::string::npos)
      << Err();

  // The end of the run numbers the user sets from the first again.
  KorGuard([] { KorcallAtEnd(0); });
  KorGuard([] { tpf_init_globals(); });
  for (const Module& m : modules)
    KorGuard([&] { EXPECT_EQ(m.reserve(&ignored, &ignored, &ignored, &ignored), m.first); });
}

// Nitrogen is Younglove set 2: NIST-JANAF (Chase 1998) gives cp0 29.124 and 32.698 J/(mol K)
// at 300 and 1000 K. For every form u0 and s0 are the integrals of cv0 (central differences).
TEST_F(CorrelationsTest, IdealGasSetsAreConsistentAndNitrogenIsPublished) {
  const int slot = Declare(2, 1), e = FirstEosIndex(slot);
  TpfEosRecord* r = tpf_get_eos(e);
  r->molarMassT = 28.0134;
  r->gasConstant = 8.31434;
  const double perMole = r->molarMassT / 1000;
  for (auto [T, cp] : {std::pair{300.0, 29.124}, {1000.0, 32.698}}) {
    const int set = 2;
    EXPECT_NEAR(young2_cv0_(&T, &set, &e) * perMole + 8.31434, cp, 0.005 * cp) << T;
  }
  // R: the gas constant of the form's entropy term.
  auto check = [&](auto cv0, auto u0, auto s0, int set, double T, double R, const char* what) {
    const double h = 1e-4 * T, rho = 3, Tp = T + h, Tm = T - h;
    const double cv = cv0(&T, &set, &e);
    EXPECT_NEAR((u0(&Tp, &set, &e) - u0(&Tm, &set, &e)) / (2 * h), cv, 1e-6 * std::fabs(cv))
        << what << " " << set << " " << T;
    EXPECT_NEAR(T * (s0(&rho, &Tp, &set, &e) - s0(&rho, &Tm, &set, &e)) / (2 * h), cv,
                1e-6 * std::fabs(cv))
        << what << " " << set << " " << T;
    // The density enters the entropy as -R ln rho.
    const double rho2 = 2 * rho;
    EXPECT_NEAR(s0(&rho, &T, &set, &e) - s0(&rho2, &T, &set, &e),
                R * 1000 / r->molarMassT * std::log(2.0), 1e-9)
        << what;
  };
  for (int set = 0; set < 6; ++set)
    for (double T : {200.0, 500.0, 1500.0})
      check(young2_cv0_, young2_u0_, young2_s0_, set, T, 8.31434, "Younglove");
  for (double T : {300.0, 900.0, 2000.0})
    check(janaf_cv0_, janaf_u0_, janaf_s0_, 0, T, r->gasConstant, "JANAF");
  for (int fluid = 0; fluid < 4; ++fluid) KorGuard([&] { cppolynom_load_(&fluid); });
  auto polyH = [](const double* T, const int* fluid, const int* e2) {
    return cppolynom_h0_(*T, *fluid, *e2) - *T * 8.314472 * 1000 / tpf_get_eos(*e2)->molarMassT;
  };
  for (int fluid = 0; fluid < 4; ++fluid)
    for (double T : {300.0, 2500.0}) {
      check(cppolynom_cv0_, cppolynom_u0_, cppolynom_s0_, fluid, T, 8.314472, "polynomial");
      EXPECT_DOUBLE_EQ(polyH(&T, &fluid, &e), cppolynom_u0_(&T, &fluid, &e));
    }
  // The polynomial is not extrapolated beyond 6000 K.
  const int fluid = 1;
  const double T6 = 6000, T8 = 8000;
  EXPECT_EQ(cppolynom_cv0_(&T8, &fluid, &e), cppolynom_cv0_(&T6, &fluid, &e));
  // JANAF takes the upper range from its switch temperature on; the ranges meet there within
  // a per cent.
  const int set = 0;
  const double Ts = 1000, below = std::nextafter(1000.0, 0.0);
  const double* c = janaf_coefficients(0);
  const double upper = c[0] - 1 + Ts * (c[1] + Ts * (c[2] + Ts * (c[3] + Ts * c[4])));
  EXPECT_DOUBLE_EQ(janaf_cv0_(&Ts, &set, &e), upper * r->gasConstant * 1000 / r->molarMassT);
  EXPECT_NEAR(janaf_cv0_(&below, &set, &e), janaf_cv0_(&Ts, &set, &e),
              0.01 * janaf_cv0_(&Ts, &set, &e));
  // A Younglove user set never read is finite: its Planck-Einstein term is zero.
  const int unread = 12;
  const double T = 300, rho = 1;
  EXPECT_DOUBLE_EQ(young2_cv0_(&T, &unread, &e), -8.31434 * 1000 / r->molarMassT);
  EXPECT_TRUE(std::isfinite(young2_u0_(&T, &unread, &e)));
  EXPECT_TRUE(std::isfinite(young2_s0_(&rho, &T, &unread, &e)));
}

TEST_F(CorrelationsTest, TextReaders) {
  char buffer[2055];
  const int length = 2055, shortLength = 6;
  const std::string empty = WriteFile("empty.txt", "");
  EXPECT_EQ(tpf_read_first_line(empty.c_str(), buffer, &length), -1);
  EXPECT_EQ(Err(), "\nUnable to read '" + empty + "'.\n");
  capture.Clear();
  const std::string missing = dir_ + "/missing.txt";
  EXPECT_EQ(tpf_read_first_line(missing.c_str(), buffer, &length), -1);
  EXPECT_EQ(Err(), "\nUnable to open '" + missing + "'.\n");
  const std::string law = WriteFile("law.txt", "0.05*(1-T/647)\nsecond line\n");
  EXPECT_EQ(tpf_read_first_line(law.c_str(), buffer, &length), 0);
  EXPECT_STREQ(buffer, "0.05*(1-T/647)\n");
  EXPECT_EQ(tpf_read_first_line(law.c_str(), buffer, &shortLength), 0);
  EXPECT_STREQ(buffer, "0.05*");

  const std::string table = WriteFile("sat.txt", "1;2;3\n4;5;6\n");
  int rows = 0, columns = 0;
  double* values = nullptr;
  tpf_read_table_file(table.c_str(), &rows, &columns, &values);
  ASSERT_EQ(rows, 2);
  ASSERT_EQ(columns, 3);
  // Column after column.
  EXPECT_EQ(values[0], 1);
  EXPECT_EQ(values[1], 4);
  EXPECT_EQ(values[5], 6);
  std::free(values);
  tpf_read_table_file(missing.c_str(), &rows, &columns, &values);
  EXPECT_LT(rows, 0);
}
