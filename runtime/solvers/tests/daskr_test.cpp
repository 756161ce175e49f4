// The DASKR integrator: its direct and Krylov paths on problems with known solutions and
// against each other, the initial-condition calculation, the root search, the located
// discontinuities, and the refusals and diagnoses of the driver.
#include "DASKR.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "dae_test_model.h"
#include "daskr_ilu.h"
#include "korcore.h"

namespace {

// The ILU settings of a banded problem: tridiagonal difference groups, ILUT, RCM.
struct IluSettings {
  int ml = 1, mu = 1, lenpfac = 5, lenplufac = 5, method = 1, lfil = 5, reorder = 1, rownorm = 1,
      normtype = 1, jacout = 0, colscale = 1;
  double droptol = 0.001, permtol = 0.01;
};

// The arrays of one integration with ddaskr, direct by default.
struct DaskrRun {
  DaskrRun(DaeModel& model, double rtol, double atol, int nrt = 0)
      : model(model),
        n(model.neq),
        nrt(nrt),
        info(20, 0),
        rtol(static_cast<size_t>(n), rtol),
        atol(static_cast<size_t>(n), atol),
        rpar(4, 0.0),
        ipar(30, 0),
        jroot(static_cast<size_t>(std::max(nrt, 1)), 0),
        yBefore(static_cast<size_t>(n)),
        ypBefore(static_cast<size_t>(n)) {
    info[1] = 1;
    Size(n * n + 2 * n * (n + 1) + 60, 2 * n + 40);
  }
  void Size(int lrw, int liw) {
    rwork.assign(static_cast<size_t>(lrw + 9 * n + 3 * nrt + 100), 0.0);
    iwork.assign(static_cast<size_t>(liw + 2 * n + 40), 0);
  }
  // The Krylov path with the ILU preconditioner of the given settings.
  void UseKrylov(const IluSettings& s) {
    info[11] = 1;
    info[14] = 1;
    const int settings[11] = {s.ml,      s.mu,      s.lenpfac,  s.lenplufac, s.method,  s.lfil,
                              s.reorder, s.rownorm, s.normtype, s.jacout,    s.colscale};
    for (int i = 0; i < 11; ++i) ipar[static_cast<size_t>(i)] = settings[i];
    rpar[0] = s.droptol;
    rpar[1] = s.permtol;
    int lwp = 0, liwp = 0, ierr = -1, big = 1 << 30;
    DSPSETUP(&n, &big, &big, rpar.data(), ipar.data(), &ierr, &lwp, &liwp);
    EXPECT_EQ(ierr, 0);
    const int maxl = std::min(5, n);
    Size(lwp + (maxl + 3) * maxl + (maxl + 4) * n + 1 + 10 * n, liwp + 2 * n);
    iwork[26] = lwp;
    iwork[27] = liwp;
  }
  std::optional<int> Call(double* t, double* y, double* yp, double tout,
                          DaskrJacobian jac = DJACILU, DaskrPreconditionerSolve psol = DPSOLILU,
                          DaskrRootFunction rt = nullptr) {
    SetGlobalSystem(model.system);
    int lrw = static_cast<int>(rwork.size()), liw = static_cast<int>(iwork.size());
    return KorGuard([&] {
      ddaskr(model.system, &n, t, y, yp, &tout, info.data(), rtol.data(), atol.data(), &idid,
             rwork.data(), &lrw, iwork.data(), &liw, rpar.data(), ipar.data(), jac, psol, rt, &nrt,
             jroot.data(), &minStep, &maxStep, bdf, &tret, yBefore.data(), ypBefore.data());
    });
  }
  int Steps() const { return iwork[10]; }
  int Jacobians() const { return iwork[12]; }
  int LinearIterations() const { return iwork[19]; }

  DaeModel& model;
  int n, nrt;
  std::vector<int> info;
  std::vector<double> rtol, atol, rpar;
  std::vector<int> ipar, jroot;
  std::vector<double> rwork;
  std::vector<int> iwork;
  std::vector<double> yBefore, ypBefore;
  int idid = 0;
  double minStep = 1e30, maxStep = -1e30, tret = 0;
  int64_t bdf[5] = {0, 0, 0, 0, 0};
};

struct RobertsonValue {
  double t, y1, y2, y3;
};
// Published values of Robertson's problem.
const RobertsonValue kRobertson[] = {
    {40, 7.158270687193e-01, 9.185534764529e-06, 2.841637457458e-01},
    {4e2, 4.505250e-01, 3.222964e-06, 5.494717e-01},
    {4e3, 1.831975e-01, 8.941774e-07, 8.168016e-01},
    {4e4, 3.898730e-02, 1.621940e-07, 9.610125e-01},
};

// The ILU settings of three unknowns: the whole matrix, nothing dropped.
IluSettings WholeMatrixIlu() {
  IluSettings s;
  s.ml = s.mu = 2;
  s.lenpfac = s.lenplufac = 3;
  s.lfil = 2;
  s.droptol = 0.0;
  return s;
}

// The direct path needs the conservation law in its balanced form: with the increments of
// the method (the weights times sqrt(uround)) y1 + y2 + y3 - 1 loses the perturbations of
// y2 and y3 at 0 (see DaskrDiagnoses). The Krylov path solves either form.
void RunRobertson(bool krylov, DaeModel::Residual residual = RobertsonBalancedResidual) {
  DaeModel model(3);
  model.residual = residual;
  DaskrRun run(model, 1e-8, 1e-14);
  if (krylov) run.UseKrylov(WholeMatrixIlu());
  std::vector<double> y = {1, 0, 0}, yp = {-0.04, 0.04, 0};
  double t = 0;
  for (const RobertsonValue& r : kRobertson) {
    ASSERT_FALSE(run.Call(&t, y.data(), yp.data(), r.t).has_value()) << model.capture.Err();
    ASSERT_EQ(run.idid, 3) << model.capture.Err();
    ASSERT_EQ(t, r.t);
    run.info[0] = 1;
    const double tolerance = r.t == 40 ? 2e-6 : 3e-3;
    EXPECT_NEAR(y[0], r.y1, tolerance * r.y1) << t;
    EXPECT_NEAR(y[1], r.y2, 2 * tolerance * r.y2) << t;
    EXPECT_NEAR(y[2], r.y3, tolerance * r.y3) << t;
    EXPECT_NEAR(y[0] + y[1] + y[2], 1.0, 1e-9);  // the algebraic equation holds
  }
  EXPECT_GE(run.bdf[3] + run.bdf[4], 1);
  if (krylov) {
    EXPECT_GT(run.LinearIterations(), 0);
  }
}

TEST(DaskrDirect, RobertsonMatchesThePublishedValues) { RunRobertson(false); }
TEST(DaskrKrylov, RobertsonWithTheIluPreconditionerMatchesThePublishedValues) {
  RunRobertson(true);
  RunRobertson(true, RobertsonResidual);
}

// The heat problem to t = 0.1: dense, banded, and the Krylov path with ILUT or ILUTP, all
// against the semi-discrete closed form and against each other.
struct HeatResult {
  std::vector<double> u;
  int steps, jacobians, residuals, linearIterations;
};

HeatResult IntegrateHeat(int points, int form, const IluSettings& settings = {}) {
  Heat heat{points};
  DaeModel model(points + 2);
  model.residual = [&](double, const double* u, const double* up, double* delta) {
    heat.Residual(u, up, delta);
  };
  DaskrRun run(model, 1e-8, 1e-10);
  if (form == 1) {
    run.info[5] = 1;
    run.iwork[0] = run.iwork[1] = 1;
  }
  if (form == 2) run.UseKrylov(settings);
  // The boundary values are algebraic: out of the error test.
  run.info[15] = 1;
  for (int i = 0; i < points + 2; ++i)
    run.iwork[static_cast<size_t>(40 + i)] = (i == 0 || i == points + 1) ? -1 : 1;
  std::vector<double> u, up;
  heat.Start(u, up);
  double t = 0;
  EXPECT_FALSE(run.Call(&t, u.data(), up.data(), 0.1).has_value()) << model.capture.Err();
  EXPECT_EQ(run.idid, 3) << model.capture.Err();
  EXPECT_EQ(t, 0.1);
  EXPECT_LT(HeatError(heat, u, 0.1), 5e-7) << form;
  return {u, run.Steps(), run.Jacobians(), run.iwork[11], run.LinearIterations()};
}

TEST(DaskrDirect, HeatEquationInTheDenseAndTheBandedForm) {
  HeatResult dense = IntegrateHeat(20, 0), banded = IntegrateHeat(20, 1);
  for (size_t i = 0; i < dense.u.size(); ++i) EXPECT_NEAR(dense.u[i], banded.u[i], 1e-9);
}

TEST(DaskrKrylov, HeatEquationWithIluAgreesWithTheDirectPath) {
  const int points = 100;
  HeatResult direct = IntegrateHeat(points, 0);
  IluSettings ilut;
  HeatResult krylov = IntegrateHeat(points, 2, ilut);
  IluSettings ilutp;
  ilutp.method = 2;
  ilutp.permtol = 0.5;
  HeatResult pivoting = IntegrateHeat(points, 2, ilutp);
  double worst = 0, worstPivoting = 0;
  for (size_t i = 0; i < direct.u.size(); ++i) {
    worst = std::max(worst, std::fabs(direct.u[i] - krylov.u[i]));
    worstPivoting = std::max(worstPivoting, std::fabs(direct.u[i] - pivoting.u[i]));
  }
  EXPECT_LT(worst, 1e-6);
  EXPECT_LT(worstPivoting, 1e-6);
  // The preconditioned iteration needs few products per Newton iteration, and the
  // preconditioner is renewed far less often than the steps.
  EXPECT_GT(krylov.linearIterations, 0);
  EXPECT_LT(krylov.jacobians, krylov.steps);
  // The dense matrix costs a residual per column; the Krylov path one per product.
  EXPECT_LT(krylov.residuals, direct.residuals);
  std::printf(
      "[heat %d] direct: steps %d, residuals %d, matrices %d; krylov: steps %d, "
      "residuals %d, set-ups %d, linear iterations %d\n",
      points, direct.steps, direct.residuals, direct.jacobians, krylov.steps, krylov.residuals,
      krylov.jacobians, krylov.linearIterations);
}

TEST(DaskrKrylov, DefaultKrylovSettingsForThreeUnknowns) {
  DaeModel model(3);
  model.residual = RobertsonBalancedResidual;
  DaskrRun run(model, 1e-6, 1e-10);
  IluSettings s = WholeMatrixIlu();
  s.lfil = 5;
  s.droptol = 0.001;
  run.UseKrylov(s);
  std::vector<double> y = {1, 0, 0}, yp = {-0.04, 0.04, 0};
  double t = 0;
  ASSERT_FALSE(run.Call(&t, y.data(), yp.data(), 1.0).has_value());
  EXPECT_EQ(run.idid, 3);
  EXPECT_EQ(run.iwork[23], 3);
  EXPECT_EQ(run.iwork[24], 3);
  EXPECT_EQ(run.iwork[25], 5);
  EXPECT_EQ(run.rwork[9], 0.05);
}

// Without a preconditioner and with one Krylov vector per pass, every Newton iteration
// needs restarts: the poor-performance warning is printed for the first ten steps only.
void IdentityPreconditioner(const int*, const double*, const double*, const double*, const double*,
                            double*, const double*, const double*, double*, int*, double*,
                            const double*, int* ierr, double*, int*) {
  *ierr = 0;
}

TEST(DaskrKrylov, PoorPerformanceIsWarnedAboutTenTimesAtMost) {
  Heat heat{30};
  DaeModel model(32);
  model.residual = [&](double, const double* u, const double* up, double* delta) {
    heat.Residual(u, up, delta);
  };
  DaskrRun run(model, 1e-6, 1e-8);
  run.info[11] = 1;
  run.info[12] = 1;
  run.Size(32 * 32 + 60 * 32, 100);
  run.iwork[23] = 1;
  run.iwork[24] = 1;
  run.iwork[25] = 5;
  run.rwork[9] = 0.05;
  std::vector<double> u, up;
  heat.Start(u, up);
  double t = 0;
  ASSERT_FALSE(
      run.Call(&t, u.data(), up.data(), 0.05, nullptr, IdentityPreconditioner).has_value());
  std::string err = model.capture.Err();
  size_t count = 0;
  for (size_t at = err.find("\n\nWarning in DASKR\n\n"); at != std::string::npos;
       at = err.find("\n\nWarning in DASKR\n\n", at + 1))
    ++count;
  EXPECT_GE(count, 10u);
  EXPECT_LE(count, 30u);  // ten occurrences, each with at most three exceeded limits
  EXPECT_NE(err.find("poor iterative algorithm performance At t="), std::string::npos);
  EXPECT_NE(err.find("Average number of line iteration = "), std::string::npos);
}

TEST(DaskrRefusals, InvalidInputIsRefusedWithItsMessage) {
  struct Case {
    const char* name;
    std::function<void(DaskrRun&, double& t, double& tout)> set;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"info", [](DaskrRun& r, double&, double&) { r.info[0] = 2; },
       "\n\nSome element of the info vector is 0\n\n"},
      {"info range", [](DaskrRun& r, double&, double&) { r.info[9] = 4; },
       "\n\nSome element of the info vector is 0\n\n"},
      {"order",
       [](DaskrRun& r, double&, double&) {
         r.info[8] = 1;
         r.iwork[2] = 6;
       },
       "\n\nIllegal value of maximum order 6\n\n"},
      {"real storage", [](DaskrRun& r, double&, double&) { r.rwork.resize(20); },
       "\n\nNot enough real storage space\n\n"},
      {"integer storage", [](DaskrRun& r, double&, double&) { r.iwork.resize(20); },
       "\n\nNot enough integer storage space\n\n"},
      {"rtol", [](DaskrRun& r, double&, double&) { r.rtol[0] = -1; },
       "Value of some rtol component -ve\n\n"},
      {"atol", [](DaskrRun& r, double&, double&) { r.atol[0] = -1; },
       "Value of some atol component -ve\n\n"},
      {"zero", [](DaskrRun& r, double&, double&) { r.rtol[0] = r.atol[0] = 0; },
       "Values of all rtol and atol components are zero\n\n"},
      {"tstop",
       [](DaskrRun& r, double&, double&) {
         r.info[3] = 1;
         r.rwork[0] = 0.5;
       },
       "Stopping point for integration defined although integration required further \n\n"},
      {"hmax",
       [](DaskrRun& r, double&, double&) {
         r.info[6] = 1;
         r.rwork[1] = 0;
       },
       "\n\nThe value of hmax (0) is -ve\n\n"},
      {"equal", [](DaskrRun&, double&, double& tout) { tout = 0; },
       "\n\nThe values of tout and t are equal (0)\n\n"},
      {"close",
       [](DaskrRun&, double& t, double& tout) {
         t = 1;
         tout = std::nextafter(std::nextafter(1.0, 2.0), 2.0);
       },
       "\n\nThe value of tout=1 is too close to t=1 to start the integration\n\n"},
      {"h0",
       [](DaskrRun& r, double&, double&) {
         r.info[7] = 1;
         r.rwork[2] = 0;
       },
       "\n\nThe value of info[7]=1 and ho=0\n\n"},
      {"ml",
       [](DaskrRun& r, double&, double&) {
         r.info[5] = 1;
         r.iwork[0] = 1;
       },
       "\n\nThe value of ml=1 should be between 0 and 1 inclusive\n\n"},
      {"marker", [](DaskrRun& r, double&, double&) { r.info[15] = 1; },
       "\n\nIllegal iwork value with info[11] different from 0.\n\n"},
      {"constraint",
       [](DaskrRun& r, double&, double&) {
         r.info[9] = 1;
         r.iwork[40] = 3;
       },
       "\n\nIllegal iwork value with info[10] different from 0.\n\n"},
      {"violated",
       [](DaskrRun& r, double&, double&) {
         r.info[9] = 1;
         r.iwork[40] = -2;
       },
       "\n\nY[0] and iwork[40] are inconsistent.\n\n"},
      {"krylov",
       [](DaskrRun& r, double&, double&) {
         r.info[11] = 1;
         r.info[12] = 1;
         r.iwork[23] = 2;
       },
       "\n\nIllegal max. number (=2) of iteration in the Krylov subspace iteration method.\n\n\n\nThis value should be between 1 and 1 inclusive\n\n"},
      {"ic controls",
       [](DaskrRun& r, double&, double&) {
         r.info[10] = 1;
         r.info[16] = 1;
         r.iwork[40] = 1;
       },
       "\n\nOne of the input for info[17]=1 is illegal.\n\n"},
  };
  for (const Case& c : cases) {
    DaeModel model(1);
    model.residual = [](double, const double* y, const double* yp, double* delta) {
      delta[0] = -y[0] - yp[0];
    };
    DaskrRun run(model, 1e-6, 1e-8);
    double tout = 1.0, t = 0;
    c.set(run, t, tout);
    double y = 1, yp = -1;
    ASSERT_FALSE(run.Call(&t, &y, &yp, tout).has_value()) << c.name;
    EXPECT_EQ(run.idid, -33) << c.name;
    EXPECT_EQ(run.info[0], -1) << c.name;
    EXPECT_EQ(model.capture.Err(), c.message) << c.name;
  }
}

TEST(DaskrRefusals, ACallAfterAnErrorStopsTheRun) {
  DaeModel model(1);
  model.residual = [](double, const double* y, const double* yp, double* delta) {
    delta[0] = -y[0] - yp[0];
  };
  DaskrRun run(model, 1e-6, 1e-8);
  run.info[0] = 2;
  double y = 1, yp = -1, t = 0;
  ASSERT_FALSE(run.Call(&t, &y, &yp, 1.0).has_value());
  ASSERT_EQ(run.idid, -33);
  model.capture.Clear();
  EXPECT_EQ(run.Call(&t, &y, &yp, 1.0), std::optional<int>(1));
  EXPECT_EQ(model.capture.Err(),
            "\n\nError detected in DASKR\n\nThe last step terminated with idid = -33\n\nRun "
            "terminating.\n\n");
}

TEST(DaskrReturns, AContinuationAtToutReturnsAtOnceAndTheStopTimeIsReached) {
  DaeModel model(1);
  model.residual = [](double, const double* y, const double* yp, double* delta) {
    delta[0] = -y[0] - yp[0];
  };
  DaskrRun run(model, 1e-9, 1e-11);
  double y = 1, yp = -1, t = 0;
  ASSERT_FALSE(run.Call(&t, &y, &yp, 0.5).has_value());
  ASSERT_EQ(run.idid, 3);
  run.info[0] = 1;
  const long before = model.evaluations;
  ASSERT_FALSE(run.Call(&t, &y, &yp, 0.5).has_value());
  EXPECT_EQ(run.idid, 3);
  EXPECT_EQ(model.evaluations, before);
  // A stop time at 1 and tout there: the call ends there exactly, and since the stop time is
  // tested first after a step, with 2.
  run.info[3] = 1;
  run.rwork[0] = 1.0;
  ASSERT_FALSE(run.Call(&t, &y, &yp, 1.0).has_value());
  EXPECT_EQ(run.idid, 2);
  EXPECT_EQ(t, 1.0);
  EXPECT_NEAR(y, std::exp(-1.0), 1e-8);
  EXPECT_GE(run.maxStep, run.minStep);
  EXPECT_GT(run.bdf[0], 0);
  // A tout just before the stop time, passed by the step that ends at the stop time: 2 at the
  // stop time as well.
  run.rwork[0] = 2.0;
  ASSERT_FALSE(run.Call(&t, &y, &yp, 2.0 - 1e-7).has_value());
  EXPECT_EQ(run.idid, 2);
  EXPECT_EQ(t, 2.0);
  EXPECT_EQ(run.rwork[3], 2.0);
  EXPECT_NEAR(y, std::exp(-2.0), 1e-8);
  // Before a step the tests of tout come first: with the integrator already at the stop time
  // (a step past tout = 2.5 ended at 2.5 + d, which becomes the stop time), a call to tout
  // there returns 3 without a further step.
  run.rwork[0] = 3.0;
  ASSERT_FALSE(run.Call(&t, &y, &yp, 2.5).has_value());
  ASSERT_EQ(run.idid, 3);
  const double tn = run.rwork[3];
  ASSERT_GT(tn, 2.5);
  run.rwork[0] = tn;
  const long atStop = model.evaluations;
  ASSERT_FALSE(run.Call(&t, &y, &yp, tn).has_value());
  EXPECT_EQ(run.idid, 3);
  EXPECT_EQ(t, tn);
  EXPECT_EQ(model.evaluations, atStop);
  EXPECT_NEAR(y, std::exp(-tn), 1e-8);
}

// Steps of 1/8 from t0 on y' = 1 (the step size held by the largest step, the first given)
// towards a stop time a few ulps past the eighth step's end, tout there too: a step that ends
// within 100 unit roundoffs of |tn| + |h| short of the stop time ends the call there (2), by
// interpolation; one further from it is followed by a step to it, which ends the call with 2,
// or with 3 where the integrator tests tout first (DASSL). Far from 0, where that closeness
// spans many ulps, and near it; both integrators, each step counted.
template <class Run>
void ExpectTheReturnNearTheStopTime(const char* name, int atToutAndStop) {
  const double h = 0.125;
  for (double t0 : {1e4, -2500.0, 0.0})
    for (int ulps : {1, 2, 5, 30, 100, 200, 400, 4000}) {
      SCOPED_TRACE(Printed("%s t0 %g, the stop time %d ulps past", name, t0, ulps));
      DaeModel model(1);
      model.residual = [](double, const double*, const double* yp, double* delta) {
        delta[0] = 1.0 - yp[0];
      };
      Run run(model, 1e-9, 1e-9);
      double end = t0;
      for (int k = 0; k < 8; ++k) end += h;
      double tstop = end;
      for (int k = 0; k < ulps; ++k) tstop = std::nextafter(tstop, HUGE_VAL);
      run.info[3] = 1;
      run.info[6] = 1;
      run.info[7] = 1;
      run.rwork[0] = tstop;
      run.rwork[1] = h;
      run.rwork[2] = h;
      double y = 0, yp = 1, t = t0;
      ASSERT_FALSE(run.Call(&t, &y, &yp, tstop).has_value()) << model.capture.Err();
      // The closeness spans 112 ulps of the step's end at 1, some 120 at -2499 and 10001.
      const bool near = ulps <= 100;
      EXPECT_EQ(run.idid, near ? 2 : atToutAndStop);
      EXPECT_EQ(t, tstop);
      EXPECT_NEAR(y, tstop - t0, 1e-12);
      EXPECT_EQ(run.iwork[10], near ? 8 : 9);
    }
}

TEST(ImplicitIntegrators, AStepJustShortOfTheStopTimeEndsTheCallThere) {
  ExpectTheReturnNearTheStopTime<DasslRun>("dassl", 3);
  ExpectTheReturnNearTheStopTime<DaskrRun>("daskr", 2);
}

// On a continuation call a stop time that the integrator has already passed is refused;
// the message names the time of the last return, not the integrator's own.
TEST(DaskrRefusals, AStopTimeBehindTheIntegratorIsRefusedNamingT) {
  DaeModel model(1);
  model.residual = [](double, const double* y, const double* yp, double* delta) {
    delta[0] = -y[0] - yp[0];
  };
  DaskrRun run(model, 1e-6, 1e-8);
  double y = 1, yp = -1, t = 0;
  ASSERT_FALSE(run.Call(&t, &y, &yp, 0.5).has_value());
  ASSERT_EQ(run.idid, 3);
  const double tn = run.rwork[3];
  ASSERT_GT(tn, 0.5);  // the last step passed tout
  run.info[0] = 1;
  run.info[3] = 1;
  run.rwork[0] = 0.5 + (tn - 0.5) / 2;
  model.capture.Clear();
  ASSERT_FALSE(run.Call(&t, &y, &yp, run.rwork[0]).has_value());
  EXPECT_EQ(run.idid, -33);
  char expected[128];
  std::snprintf(expected, sizeof expected,
                "\n\nThe value of info[3]=1 and tstop=%g is less than t=%g\n\n", run.rwork[0], 0.5);
  EXPECT_EQ(model.capture.Err(), expected);
}

// A state event at y = 0.3 on y' = 1 ends the call at the located time; an event beyond
// tout is reported by the next call.
TEST(DaskrDiscontinuities, AStateEventEndsTheCallJustAfterIt) {
  DaeModel model(1);
  int branch = 0;
  model.residual = [](double, const double*, const double* yp, double* delta) {
    delta[0] = 1.0 - yp[0];
  };
  model.submodel = [&](double, const double* y) {
    int now = y[0] > 0.3 ? 1 : 0;
    if (GetDisconMode() == 0) branch = now;
    int changed = now != branch ? 1 : 0;
    ReportDiscontinuity(&changed);
  };
  DaskrRun run(model, 1e-8, 1e-10);
  double y = 0, yp = 1, t = 0;
  ASSERT_FALSE(run.Call(&t, &y, &yp, 1.0).has_value());
  ASSERT_EQ(run.idid, 4);
  EXPECT_LE(run.yBefore[0], 0.3);
  EXPECT_GT(y, 0.3);
  EXPECT_LE(t - run.tret, 4 * std::numeric_limits<double>::epsilon());
  EXPECT_NEAR(run.tret, 0.3, 1e-12);
}

void ScheduleTimeEvent(double te) {
  double time = te;
  SetTimeDiscon(&time);
}

// y' = 0 from y = 2 with a time event at 0.51: the steps double from 5e-4 (y' = 0 gives no
// error), so that the step that passes 0.5 ends at 0.5115 and holds the event.
void ConstantWithAnEventAt051(DaeModel& model) {
  model.residual = [](double, const double*, const double* yp, double* delta) {
    delta[0] = -yp[0];
  };
  model.submodel = [](double, const double*) { ScheduleTimeEvent(0.51); };
}

TEST(DaskrDiscontinuities, AnEventBeyondToutIsHeldForTheNextCall) {
  DaeModel model(1);
  ConstantWithAnEventAt051(model);
  DaskrRun run(model, 1e-6, 1e-8);
  double y = 2, yp = 0, t = 0;
  ASSERT_FALSE(run.Call(&t, &y, &yp, 0.5).has_value());
  EXPECT_EQ(run.idid, 3);
  EXPECT_EQ(t, 0.5);
  EXPECT_EQ(run.iwork.back(), 1);  // the pending flag: the last entry of the integer work
  run.info[0] = 1;
  const long before = model.evaluations;
  ASSERT_FALSE(run.Call(&t, &y, &yp, 1.0).has_value());
  EXPECT_EQ(model.evaluations, before);  // reported without a step
  ASSERT_EQ(run.idid, 4);
  EXPECT_EQ(run.tret, 0.51);
  EXPECT_EQ(t, std::nextafter(0.51, 1.0));
  EXPECT_EQ(y, 2.0);
  // This return keeps the integrator's state like every other: the time of the last
  // return, the integrator's time and the next step.
  EXPECT_EQ(run.rwork[51], t);
  EXPECT_NEAR(run.rwork[3], 0.5115, 1e-12);
  EXPECT_GT(run.rwork[2], 0.0);
}

double rootAt = 0;
int CrossingRootAt(const int*, const double* t, const double*, const double*, const int*, double* r,
                   double*, int*) {
  r[0] = *t - rootAt;
  return 0;
}

// The step that passes tout = 0.5 holds the event at 0.51; it ends at 0.5115, or at a stop
// time 0.511 where it is cut. No return passes the event: tout comes first, then the event
// on the call towards the stop time (or 1), then, after the restart there, the rest. A root
// of t before the event is returned before it, one past it after it. The same in one-step
// mode (its single steps not listed).
TEST(DaskrDiscontinuities, NoReturnPassesAHeldEvent) {
  struct Return {
    int idid;
    double t;
  };
  struct Case {
    const char* name;
    int oneStep;
    double stopTime;  // 0: none
    double root;      // 0: no root function
    std::vector<Return> returns;
  };
  const double after = std::nextafter(0.51, 1.0);
  const std::vector<Case> cases = {
      {"stop time past the event", 0, 0.511, 0, {{3, 0.5}, {4, after}, {2, 0.511}}},
      {"stop time past the event, one step", 1, 0.511, 0, {{3, 0.5}, {4, after}, {2, 0.511}}},
      {"root before the event", 0, 0, 0.505, {{3, 0.5}, {5, 0.505}, {4, after}, {3, 1}}},
      {"root past the event", 0, 0, 0.5105, {{3, 0.5}, {4, after}, {5, 0.5105}, {3, 1}}},
      {"root past the event, one step", 1, 0, 0.5105, {{3, 0.5}, {4, after}, {5, 0.5105}, {3, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DaeModel model(1);
    ConstantWithAnEventAt051(model);
    DaskrRun run(model, 1e-6, 1e-8, c.root > 0 ? 1 : 0);
    rootAt = c.root;
    const DaskrRootFunction rt = c.root > 0 ? CrossingRootAt : nullptr;
    run.info[2] = c.oneStep;
    const double end = c.stopTime > 0 ? c.stopTime : 1.0;
    if (c.stopTime > 0) {
      run.info[3] = 1;
      run.rwork[0] = c.stopTime;
    }
    double y = 2, yp = 0, t = 0;
    std::vector<Return> returns;
    for (int calls = 0; t < end && calls < 1000; ++calls) {
      const double tout = returns.empty() ? 0.5 : end;
      ASSERT_FALSE(run.Call(&t, &y, &yp, tout, nullptr, nullptr, rt).has_value())
          << model.capture.Err();
      ASSERT_GT(run.idid, 0) << model.capture.Err();
      run.info[0] = run.idid == 4 ? 0 : 1;
      if (run.idid == 1) continue;
      returns.push_back({run.idid, t});
      if (run.idid == 3 && returns.size() == 1) {
        EXPECT_EQ(run.iwork.back(), 1);                                     // held
        EXPECT_NEAR(run.rwork[3], c.stopTime > 0 ? 0.511 : 0.5115, 1e-12);  // the step's end
      }
      if (run.idid == 4) {
        EXPECT_EQ(run.tret, 0.51);
      }
    }
    // Each return as "idid at t" (t to 6 digits: the root is located to its tolerance).
    auto text = [](const std::vector<Return>& list) {
      std::string out;
      for (const Return& r : list) out += Printed("%d at %.6g; ", r.idid, r.t);
      return out;
    };
    EXPECT_EQ(text(returns), text(c.returns));
    EXPECT_EQ(y, 2.0);
  }
}

TEST(DaskrDiscontinuities, TwentyConsecutiveRestartsStopTheRun) {
  const std::vector<double> run = ImplicitRuns<DaskrRun>::TwentyRestarts();
  ASSERT_EQ(run.size(), 4u);
  EXPECT_EQ(run[0], 19);  // restarts before the stop
  EXPECT_EQ(run[1], 1);   // the exit code of the stop
  EXPECT_EQ(run[2], 1) << "no line on the twenty consecutive restarts";
}

// Runs one after another in one process: the restart counts, the strict state assignment that
// twenty restarts in a row leave on and the choice of full residuals or the column slot for
// the iteration matrix are each run's own.
TEST(DaskrRuns, EveryRunAfterAnotherGivesWhatItGivesAlone) {
  ExpectEveryRunAsAlone(ImplicitRuns<DaskrRun>::All());
}

// Preconditioner routines that fail: a set-up that always fails, and solves that fail
// unrecoverably or recoverably.
void FailingSetup(GlobalSystem*, int*, const int*, const double*, double*, double*, double*,
                  double*, double*, const double*, const double*, double*, int*, int* ierr, double*,
                  int*) {
  *ierr = 1;
}
void UnrecoverableSolve(const int*, const double*, const double*, const double*, const double*,
                        double*, const double*, const double*, double*, int*, double*,
                        const double*, int* ierr, double*, int*) {
  *ierr = -1;
}
void RecoverableSolveFailure(const int*, const double*, const double*, const double*, const double*,
                             double*, const double*, const double*, double*, int*, double*,
                             const double*, int* ierr, double*, int*) {
  *ierr = 1;
}

// y = 1 up to 0.5 and 2 after it, algebraic: no step across 0.5 passes the error test.
void JumpAtHalf(double t, const double* y, const double*, double* delta) {
  delta[0] = y[0] - (t > 0.5 ? 2.0 : 1.0);
}

// Failed integrations from 0 towards 1, one model each: the result and the diagnosis
// with the time and step of the failure.
TEST(DaskrDiagnoses, AFailedIntegrationEndsWithTheDiagnosisOfItsCause) {
  const std::string heading = "\n\nError detected in DASKR\n\n";
  struct Case {
    const char* name;
    int neq;
    std::function<void(DaeModel&, DaskrRun&)> set;
    DaskrJacobian jac;
    DaskrPreconditionerSolve psol;
    int idid;
    std::function<std::string(double t, double h)> message;
  };
  auto onKrylov = [](DaeModel& m, DaskrRun& r) {
    m.residual = LinearDae;
    r.UseKrylov(WholeMatrixIlu());
  };
  const Case cases[] = {
      {"set-up fails", 3, onKrylov, FailingSetup, DPSOLILU, -5,
       [&](double t, double h) {
         return heading +
                Printed("At t=%g and step size h=%g the preconditioner had repeated failures.\n", t,
                        h) +
                "This means the equations being solved are badly conditioned.\n";
       }},
      {"jump", 1, [](DaeModel& m, DaskrRun&) { m.residual = JumpAtHalf; }, DJACILU, DPSOLILU, -6,
       [&](double t, double h) {
         return heading +
                Printed("At t=%g and step size h=%g the error test has failed repeatedly.\n", t,
                        h) +
                "You could try a continuation run with a increased tolerance.\n\n";
       }},
      {"no step past 0.3", 1,
       [](DaeModel& m, DaskrRun&) { m.residual = UndefinedPast(0.3, Decay, 1); }, DJACILU, DPSOLILU,
       -7, [&](double t, double h) { return heading + CorrectorFailuresText(t, h); }},
      // The increments of y2 and y3 at 0 vanish against y1 = 1 in y1 + y2 + y3 - 1.
      {"plain Robertson", 3,
       [](DaeModel& m, DaskrRun& r) {
         m.residual = RobertsonResidual;
         r.rtol.assign(3, 1e-6);
         r.atol.assign(3, 1e-10);
       },
       DJACILU, DPSOLILU, -8,
       [&](double t, double h) { return heading + RepeatedlySingularText(t, h); }},
      // y jumps from 1 to 2 just after the start, so that the first step fails the error
      // test whatever its size; after three such failures every residual is NaN.
      {"error test, then corrector", 1,
       [](DaeModel& m, DaskrRun& r) {
         m.residual = [&r](double t, const double* y, const double*, double* delta) {
           delta[0] = r.iwork[13] >= 3 ? std::nan("") : y[0] - (t > 0 ? 2.0 : 1.0);
         };
       },
       DJACILU, DPSOLILU, -9,
       [&](double t, double h) {
         return heading + Printed("At t=%g and step size h=%g the corrector has", t, h) +
                " failed to converge and the error test has failed repeatedly.\n\n";
       }},
      // An algebraic y with y^2 + 1 = 0: no consistent start.
      {"no initial values", 1,
       [](DaeModel& m, DaskrRun& r) {
         m.residual = [](double, const double* y, const double*, double* delta) {
           delta[0] = y[0] * y[0] + 1.0;
         };
         r.info[10] = 1;
         r.iwork[40] = -1;
       },
       DJACILU, DPSOLILU, -12,
       [&](double, double) {
         return heading + "Failed to get initial derivative vector\n" +
                "and hence could not get started.\n\n";
       }},
      {"solve fails", 3, onKrylov, DJACILU, UnrecoverableSolve, -13,
       [&](double, double) {
         return heading + "Failed to solve linear system \n" + "arising from preconditioning.\n\n";
       }},
      {"no convergence", 3, onKrylov, DJACILU, RecoverableSolveFailure, -14,
       [&](double, double) {
         return heading + "The iterative linear system solver \n" + "failed to converge.\n\n";
       }},
  };
  for (const Case& c : cases) {
    DaeModel model(c.neq);
    DaskrRun run(model, 1e-6, 1e-8);
    c.set(model, run);
    std::vector<double> y(static_cast<size_t>(c.neq), 0.0), yp(y.size(), 0.0);
    if (c.neq == 1 && c.idid != -12) y = {1};
    if (c.idid == -7) yp = {-1};
    if (c.neq == 3) y = {1, 1, 2}, yp = {0, -2, -2};
    if (c.idid == -8) y = {1, 0, 0}, yp = {-0.04, 0.04, 0};
    double t = 0;
    ASSERT_FALSE(run.Call(&t, y.data(), yp.data(), 1.0, c.jac, c.psol).has_value()) << c.name;
    EXPECT_EQ(run.idid, c.idid) << c.name;
    EXPECT_EQ(run.info[0], -1) << c.name;
    EXPECT_EQ(model.capture.Err(), c.message(t, run.rwork[2])) << c.name;
    EXPECT_LT(model.evaluations + model.columnEvaluations, 20000) << c.name;
  }
}

// A residual that turns NaN once inside the corrector: the step is retried with a
// smaller one and the integration goes on to the right value.
TEST(DaskrNewton, ANonFiniteCorrectionIsAConvergenceFailure) {
  DaeModel model(1);
  int flag = 0, newtonCalls = 0;
  bool poisoned = false;
  model.variables = [&](double, const double*, int* f) { flag = *f; };
  model.residual = [&](double, const double* y, const double* yp, double* delta) {
    delta[0] = -y[0] - yp[0];
    if (flag == 1 && ++newtonCalls == 20) {
      delta[0] = std::nan("");
      poisoned = true;
    }
  };
  DaskrRun run(model, 1e-9, 1e-11);
  double y = 1, yp = -1, t = 0;
  ASSERT_FALSE(run.Call(&t, &y, &yp, 1.0).has_value()) << model.capture.Err();
  EXPECT_TRUE(poisoned);
  EXPECT_EQ(run.idid, 3);
  EXPECT_NEAR(y, std::exp(-1.0), 1e-7);
}

// The linear DAE from an inconsistent y3 and y' = 0: the initial-condition calculation
// makes the algebraic y3 and the differential y' consistent, directly and with GMRES.
TEST(DaskrInitialConditions, TheAlgebraicValueAndTheDerivativesAreMadeConsistent) {
  for (int krylov = 0; krylov <= 1; ++krylov) {
    DaeModel model(3);
    model.residual = LinearDae;
    DaskrRun run(model, 1e-8, 1e-10);
    if (krylov) {
      IluSettings s;
      s.ml = s.mu = 2;
      s.lenpfac = s.lenplufac = 3;
      s.lfil = 2;
      s.droptol = 0.0;
      run.UseKrylov(s);
    }
    run.info[10] = 1;
    run.info[13] = 1;
    run.info[17] = 2;
    run.iwork[40] = run.iwork[41] = 1;
    run.iwork[42] = -1;
    std::vector<double> y = {1, 1, 0.5}, yp = {0, 0, 0};
    double t = 0;
    ASSERT_FALSE(run.Call(&t, y.data(), yp.data(), 1.0).has_value()) << model.capture.Err();
    EXPECT_EQ(run.idid, 4) << krylov << model.capture.Err();
    EXPECT_EQ(t, 0.0);
    EXPECT_EQ(y[0], 1.0);  // differential values are kept
    EXPECT_EQ(y[1], 1.0);
    EXPECT_NEAR(y[2], 2.0, 1e-9);
    EXPECT_NEAR(yp[0], 0.0, 1e-9);
    EXPECT_NEAR(yp[1], -2.0, 1e-9);
    std::string err = model.capture.Err();
    EXPECT_NE(err.find("\n\nIn Linesearch algorithm for IC calculation\n\nPNRM= "),
              std::string::npos);
    EXPECT_NE(err.find("\n\nIn Linesearch algorithm for IC calculation\n\nLambda= 1.\n\n"),
              std::string::npos);
    EXPECT_NE(err.find("\n\nLeaving Linesearch algorithm \n\nwith FNRM="), std::string::npos);
    // Then on from there, as a new start from the consistent values.
    run.info[0] = 0;
    run.info[10] = 0;
    run.info[13] = 0;
    ASSERT_FALSE(run.Call(&t, y.data(), yp.data(), 1.0).has_value());
    EXPECT_EQ(run.idid, 3);
    const std::vector<double> exact = LinearDaeExact(1.0);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(y[i], exact[i], 1e-7);
  }
}

int CrossingHalf(const int*, const double*, const double* y, const double*, const int*, double* r,
                 double*, int*) {
  r[0] = y[0] - 0.5;
  return 0;
}

TEST(DaskrRoots, ARootOfAUserFunctionEndsTheCallThere) {
  DaeModel model(1);
  model.residual = [](double, const double*, const double* yp, double* delta) {
    delta[0] = 1.0 - yp[0];
  };
  DaskrRun run(model, 1e-9, 1e-11, 1);
  double y = 0, yp = 1, t = 0;
  ASSERT_FALSE(run.Call(&t, &y, &yp, 2.0, nullptr, nullptr, CrossingHalf).has_value());
  ASSERT_EQ(run.idid, 5);
  EXPECT_NEAR(t, 0.5, 1e-9);
  EXPECT_NEAR(y, 0.5, 1e-9);
  EXPECT_EQ(run.jroot[0], 1);
  run.info[0] = 1;
  ASSERT_FALSE(run.Call(&t, &y, &yp, 2.0, nullptr, nullptr, CrossingHalf).has_value());
  EXPECT_EQ(run.idid, 3);
  EXPECT_NEAR(y, 2.0, 1e-8);
}

}  // namespace

namespace {

// A bare residual y' = 1 for the long run below: no submodels, no bookkeeping.
void Ramp(GlobalSystem*, double, double*, double* yp, double* delta, int*) {
  delta[0] = 1.0 - yp[0];
}

// With the largest step 1e-6 the call to 1 ends after 500000 steps at t = 0.5 with the
// message; the caller may go on from there.
TEST(DaskrReturns, TheStepLimitOfOneCallEndsItAndTheRunMayGoOn) {
  MessageCapture capture;
  GlobalSystem* system = nullptr;
  KorGuard([&] { system = InitGlobalSystem(1, 0, 1, 0); });
  SetGlobalSystem(system);
  KorGuard([] { SetRunType(KOR_RUN_DYNAMIC); });
  system->residualSlot = Ramp;
  std::vector<double> rwork(200, 0.0), rpar(4, 0.0);
  std::vector<int> iwork(60, 0), ipar(30, 0), info(20, 0);
  rwork[1] = 1e-6;
  info[6] = 1;
  double y = 0, yp = 1, t = 0, tout = 1.0, rtol = 1e-6, atol = 1e-8, tret = 0, yb = 0, ypb = 0;
  double minStep = 1e30, maxStep = -1e30;
  int64_t bdf[5] = {};
  int n = 1, idid = 0, lrw = 200, liw = 60, nrt = 0, jroot = 0;
  auto call = [&] {
    return KorGuard([&] {
      ddaskr(system, &n, &t, &y, &yp, &tout, info.data(), &rtol, &atol, &idid, rwork.data(), &lrw,
             iwork.data(), &liw, rpar.data(), ipar.data(), nullptr, nullptr, nullptr, &nrt, &jroot,
             &minStep, &maxStep, bdf, &tret, &yb, &ypb);
    });
  };
  ASSERT_FALSE(call().has_value());
  EXPECT_EQ(idid, -1);
  EXPECT_EQ(info[0], -1);
  EXPECT_EQ(iwork[10], 500000);
  EXPECT_NEAR(t, 0.5, 1e-3);
  EXPECT_NEAR(y, t, 1e-9);
  char at[32];
  std::snprintf(at, sizeof at, "%g", t);
  EXPECT_EQ(capture.Err(), std::string("\n\nError detected in DASKR\n\nAt t=") + at +
                               " 500000 steps taken without reaching 1.\n\n");
  // On from there with a larger step.
  info[0] = 1;
  rwork[1] = 1e-3;
  ASSERT_FALSE(call().has_value());
  EXPECT_EQ(idid, 3);
  EXPECT_EQ(t, 1.0);
  EXPECT_NEAR(y, 1.0, 1e-9);
  DestroySystem(system);
}

}  // namespace
