// The incomplete-LU preconditioner of DASKR's Krylov path: the settings check, the
// difference-quotient Jacobian against the analytic one, the solve against the exact
// inverse, and its failure paths.
#include "daskr_ilu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dae_test_model.h"
#include "korcore.h"

namespace {

// The settings of the table, for neq unknowns: full difference groups, ILUTP, RCM, row
// and column scaling, no Jacobian output.
struct Settings {
  explicit Settings(int n) : ipar(30, 0), rpar(4, 0.0) {
    const int values[11] = {n - 1, n - 1, n, n, 2, n - 1, 1, 1, 1, 0, 1};
    for (int i = 0; i < 11; ++i) ipar[static_cast<size_t>(i)] = values[i];
    rpar[0] = 0.005;
    rpar[1] = 0.05;
  }
  int Check(int n, int lwp, int liwp, int* lwpMin = nullptr, int* liwpMin = nullptr) {
    int ierr = -1, a = 0, b = 0;
    DSPSETUP(&n, &lwp, &liwp, rpar.data(), ipar.data(), &ierr, lwpMin ? lwpMin : &a,
             liwpMin ? liwpMin : &b);
    return ierr;
  }
  std::vector<int> ipar;
  std::vector<double> rpar;
};

TEST(IluSetup, TheSettingsAreCheckedInTheirOrder) {
  const int n = 4, big = 100000;
  struct Case {
    int position;
    int value;
    int code;
  };
  const Case cases[] = {{0, 0, 1}, {1, 0, 2}, {2, 1, 3}, {3, 1, 4},  {4, 3, 5},  {5, -1, 6},
                        {6, 2, 7}, {7, 2, 8}, {8, 3, 9}, {9, 2, 10}, {10, 2, 11}};
  for (const Case& c : cases) {
    Settings s(n);
    s.ipar[static_cast<size_t>(c.position)] = c.value;
    EXPECT_EQ(s.Check(n, big, big), c.code) << c.position;
  }
  Settings output(n);
  output.ipar[9] = 1;  // Jacobian output needs an output unit
  EXPECT_EQ(output.Check(n, big, big), 12);
  Settings drop(n);
  drop.rpar[0] = -1;
  EXPECT_EQ(drop.Check(n, big, big), 21);
  Settings permutation(n);
  permutation.rpar[1] = -0.1;
  EXPECT_EQ(permutation.Check(n, big, big), 22);
  permutation.ipar[4] = 1;  // ILUT ignores the permutation tolerance
  EXPECT_EQ(permutation.Check(n, big, big), 0);

  Settings fine(n);
  int lwp = 0, liwp = 0;
  EXPECT_EQ(fine.Check(n, big, big, &lwp, &liwp), 0);
  EXPECT_EQ(lwp, 3 * n * n + 2 * n);
  EXPECT_EQ(liwp, 5 * n * n + 7 * n + 1);
  EXPECT_EQ(fine.Check(n, lwp - 1, big), 30);
  EXPECT_EQ(fine.Check(n, lwp, liwp - 1), 31);
  EXPECT_EQ(fine.Check(n, lwp, liwp), 0);
}

// F(y, y') with a known iteration matrix dF/dy + cj dF/dy':
//   F1 = 2 y1 - y2 - y1',  F2 = y1 y2 + 3 y3 - y2',  F3 = y3^2 - y3'  (+ F4 = y4, y4' free).
void Model(double, const double* y, const double* yp, double* delta) {
  delta[0] = 2 * y[0] - y[1] - yp[0];
  delta[1] = y[0] * y[1] + 3 * y[2] - yp[1];
  delta[2] = y[2] * y[2] - yp[2];
  delta[3] = y[3];
}
std::vector<std::vector<double>> IterationMatrix(const double* y, double cj) {
  return {{2 - cj, -1, 0, 0}, {y[1], y[0] - cj, 3, 0}, {0, 0, 2 * y[2] - cj, 0}, {0, 0, 0, 1}};
}

struct Preconditioner {
  explicit Preconditioner(int n) : n(n), settings(n) {
    int lwp = 0, liwp = 0, big = 1 << 30;
    settings.Check(n, big, big, &lwp, &liwp);
    wp.assign(static_cast<size_t>(lwp), 0.0);
    iwp.assign(static_cast<size_t>(liwp), 0);
    // An exact factorisation: no dropping, full fill.
    settings.rpar[0] = 0.0;
    settings.ipar[5] = n;
  }
  int Build(DaeModel& model, std::vector<double>& y, std::vector<double>& yp, double cj,
            std::vector<double>& rewt, int* ires) {
    std::vector<double> savr(static_cast<size_t>(n)), wk(static_cast<size_t>(n));
    model.system->residualSlot(model.system, 0.0, y.data(), yp.data(), savr.data(), &flag);
    const double t = 0, h = 1e-3;
    int ierr = -1;
    *ires = 0;
    SetGlobalSystem(model.system);
    DJACILU(model.system, ires, &n, &t, y.data(), yp.data(), rewt.data(), savr.data(), wk.data(),
            &h, &cj, wp.data(), iwp.data(), &ierr, settings.rpar.data(), settings.ipar.data());
    return ierr;
  }
  std::vector<double> Solve(std::vector<double> b, const std::vector<double>& rewt) {
    std::vector<double> wght(static_cast<size_t>(n)), wk(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
      wght[static_cast<size_t>(i)] =
          rewt[static_cast<size_t>(i)] / std::sqrt(static_cast<double>(n));
    const double t = 0, cj = 0, eplin = 0;
    int ierr = -1;
    DPSOLILU(&n, &t, nullptr, nullptr, nullptr, wk.data(), &cj, wght.data(), wp.data(), iwp.data(),
             b.data(), &eplin, &ierr, settings.rpar.data(), settings.ipar.data());
    EXPECT_EQ(ierr, 0);
    return b;
  }
  int n, flag = 1;
  Settings settings;
  std::vector<double> wp;
  std::vector<int> iwp;
};

TEST(IluPreconditioner, TheSolveInvertsTheDifferenceJacobian) {
  DaeModel model(4);
  model.residual = Model;
  std::vector<double> y = {0.5, 2.0, -1.5, 0.0}, yp = {0, 0, 0, 0}, rewt = {1e3, 1e4, 1e2, 1e5};
  const double cj = 20.0;
  Preconditioner p(4);
  int ires = 0;
  ASSERT_EQ(p.Build(model, y, yp, cj, rewt, &ires), 0);
  EXPECT_EQ(ires, 0);
  EXPECT_EQ(p.settings.ipar[29], 4);  // one residual per column
  const std::vector<double> b = {1, -2, 3, 0.5};
  std::vector<double> x = p.Solve(b, rewt);
  // J x = b with the analytic iteration matrix.
  auto J = IterationMatrix(y.data(), cj);
  for (size_t i = 0; i < 4; ++i) {
    double row = 0;
    for (size_t j = 0; j < 4; ++j) row += J[i][j] * x[j];
    EXPECT_NEAR(row, b[i], 1e-6 * std::fabs(b[i]) + 1e-9) << i;
  }
}

TEST(IluPreconditioner, ZerosAreNotStoredAndZeroUnknownsArePerturbedByTheirWeight) {
  DaeModel model(4);
  std::vector<double> perturbation(4, 0.0);
  std::vector<double> base;
  model.residual = [&](double t, const double* y, const double* yp, double* delta) {
    for (size_t i = 0; i < 4; ++i)
      if (!base.empty() && y[i] != base[i]) perturbation[i] = y[i] - base[i];
    Model(t, y, yp, delta);
  };
  std::vector<double> y = {0.5, 2.0, 0.0, 0.0}, yp = {0, 0, 0, 0}, rewt = {1e3, 1e4, 1e2, 1e5};
  base = y;
  Preconditioner p(4);
  int ires = 0;
  ASSERT_EQ(p.Build(model, y, yp, 20.0, rewt, &ires), 0);
  // y3 = y3' = 0: the increment is sqrt(uround) / rewt.
  EXPECT_NEAR(perturbation[2], std::sqrt(std::ldexp(1.0, -52)) / 1e2, 1e-24);
  EXPECT_NEAR(perturbation[3], std::sqrt(std::ldexp(1.0, -52)) / 1e5, 1e-24);
  EXPECT_EQ(y, base);  // restored
  // Only the seven entries that depend on their unknown are stored (F1 does not depend on
  // y3 or y4, for instance): the row pointers ia(1) and ia(5) differ by 7.
  EXPECT_EQ(p.iwp[4] - p.iwp[0], 7);
}

TEST(IluPreconditioner, TooLittleRoomAndTheJacobianOutputStopTheSetUp) {
  DaeModel model(4);
  model.residual = Model;
  std::vector<double> y = {0.5, 2.0, -1.5, 0.0}, yp = {0, 0, 0, 0}, rewt = {1e3, 1e4, 1e2, 1e5};
  {
    Preconditioner p(4);
    p.settings.ipar[2] = 2;  // room for 8 entries
    int ires = 0;
    // Nine entries: F1 and F2 also depend on y4; the last of column 4 has no room.
    model.residual = [](double t, const double* u, const double* up, double* delta) {
      Model(t, u, up, delta);
      delta[0] += u[3];
      delta[1] += u[3];
    };
    EXPECT_EQ(p.Build(model, y, yp, 20.0, rewt, &ires), 1);
    EXPECT_EQ(ires, -2);
    EXPECT_EQ(model.capture.Err(),
              "\nDJCAL -- More storage neeeded for Jacobian\n\nIncrease LENPFAC\n\nStorage "
              "exceeded at (i,j)=(4,4)\n\n");
  }
  model.residual = Model;
  model.capture.Clear();
  Preconditioner p(4);
  p.settings.ipar[9] = 1;
  int ires = 0;
  EXPECT_EQ(p.Build(model, y, yp, 20.0, rewt, &ires), 1);
  EXPECT_EQ(ires, -2);
  EXPECT_EQ(model.capture.Err(), "");
}

TEST(IluFactorisation, ErrorsAreExplained) {
  // A zero row: ILUT and ILUTP both refuse it.
  const int n = 2, nnzmx = 4, lenplu = 8, lfil = 2;
  std::vector<double> jac = {1.0}, plu(static_cast<size_t>(lenplu)), rwk(3);
  std::vector<int> ja = {1}, ia = {1, 2, 2}, ju(2), jlu(static_cast<size_t>(lenplu)), iwk(4),
                   iperm(4);
  const double tol = 0.0, permtol = 0.1;
  for (const char* method : {"ILUT    ", "ILUTP   "}) {
    MessageCapture capture;
    int ierr = 0;
    DJILU(&n, &nnzmx, jac.data(), ja.data(), ia.data(), ju.data(), plu.data(), jlu.data(),
          rwk.data(), iwk.data(), &lenplu, &tol, &lfil, &permtol, method, iperm.data(), &ierr);
    EXPECT_EQ(ierr, -5);
    const std::string name = std::string(method).substr(0, std::string(method).find(' '));
    EXPECT_EQ(capture.Err(), "\n\nDJILU -- Error return from " + name +
                                 ":ierr=-5\n\nierr=-5 --> Zero row encountered.\n");
  }
  MessageCapture capture;
  int ierr = 7;
  DJILU(&n, &nnzmx, jac.data(), ja.data(), ia.data(), ju.data(), plu.data(), jlu.data(), rwk.data(),
        iwk.data(), &lenplu, &tol, &lfil, &permtol, "ILU0    ", iperm.data(), &ierr);
  EXPECT_EQ(ierr, 7);  // another method: nothing happens
  EXPECT_EQ(capture.Err(), "");
}

}  // namespace
