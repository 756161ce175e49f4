// The implicit integrator on problems with known solutions, its returns and refusals,
// and its discontinuity handling.
#include "DASSL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "CosimIntegrate.h"
#include "LAfuncs.h"
#include "dae_test_model.h"
#include "korcore.h"
#include "solver_test_model.h"

namespace {

// Integrates the heat problem to t = 0.1 with the given matrix form.
double IntegrateHeat(int points, int sparse, int banded) {
  Heat heat{points};
  DaeModel model(points + 2);
  model.residual = [&](double, const double* u, const double* up, double* delta) {
    heat.Residual(u, up, delta);
  };
  DasslRun run(model, 1e-8, 1e-10);
  if (sparse) {
    FreeSparseMatrix(run.matrix);
    run.matrix = GetSparseMatrixPtr(points + 2, points + 2, 1);
  }
  if (banded) {
    run.info[5] = 1;
    run.iwork[0] = run.iwork[1] = 1;
  }
  std::vector<double> u, up;
  heat.Start(u, up);
  double t = 0;
  EXPECT_FALSE(run.Call(&t, u.data(), up.data(), 0.1).has_value());
  EXPECT_EQ(run.idid, 3);
  EXPECT_EQ(t, 0.1);
  return HeatError(heat, u, 0.1);
}

// Robertson's kinetics as an index-1 DAE (the third equation is the conservation law)
// against the published values and against the ODE form integrated by the explicit
// driver at a tight tolerance.
TEST(DasslProblems, RobertsonDaeMatchesPublishedValuesAndTheOdeRun) {
  const std::vector<double> points = {0.4, 4, 40, 4e2, 4e3, 4e4, 4e5, 4e6, 4e7, 4e8, 4e9, 4e10};
  std::vector<std::vector<double>> ode;
  {
    TestModel m(3);
    m.SetOptions(1e-10, 1e11, 4e10);
    m.derivatives = [](double, const double* y, double* ydot) {
      ydot[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
      ydot[2] = 3e7 * y[1] * y[1];
      ydot[1] = -ydot[0] - ydot[2];
    };
    m.y()[0] = 1;
    SetGlobalSystem(m.system);
    std::optional<int> stop = KorGuard([&] {
      ASSERT_EQ(Integrate(m.system, 0, 0), 1);
      double t = 0;
      for (double tOut : points) {
        m.system->integrationEndTime = tOut;
        ASSERT_EQ(IntegrateStep(m.system, t, tOut), 1);
        t = tOut;
        ode.emplace_back(m.y(), m.y() + 3);
      }
    });
    ASSERT_FALSE(stop.has_value());
  }
  ASSERT_EQ(ode.size(), points.size());

  DaeModel model(3);
  model.residual = RobertsonResidual;
  DasslRun run(model, 1e-8, 1e-14);
  std::vector<double> y = {1, 0, 0}, yp = {-0.04, 0.04, 0};
  struct Reference {
    double t, y1, y2, y3, tolerance;
  };
  const Reference published[] = {
      {40, 7.158270687193e-01, 9.185534764529e-06, 2.841637457458e-01, 2e-6},
      {4e2, 4.505250e-01, 3.222964e-06, 5.494717e-01, 2e-3},
      {4e3, 1.831975e-01, 8.941774e-07, 8.168016e-01, 3e-3},
      {4e4, 3.898730e-02, 1.621940e-07, 9.610125e-01, 5e-3},
      {4e5, 4.936363e-03, 1.984221e-08, 9.950636e-01, 5e-3},
      {4e6, 5.161831e-04, 2.065786e-09, 9.994838e-01, 5e-3},
  };
  double t = 0;
  int checked = 0;
  for (size_t k = 0; k < points.size(); ++k) {
    ASSERT_FALSE(run.Call(&t, y.data(), yp.data(), points[k]).has_value()) << model.capture.Err();
    ASSERT_EQ(run.idid, 3) << model.capture.Err();
    ASSERT_EQ(t, points[k]);
    run.info[0] = 1;
    EXPECT_NEAR(y[0] + y[1] + y[2], 1.0, 1e-10) << t;  // the algebraic equation holds
    for (const Reference& r : published) {
      if (r.t != t) continue;
      ++checked;
      EXPECT_NEAR(y[0], r.y1, r.tolerance * r.y1) << t;
      EXPECT_NEAR(y[1], r.y2, 2 * r.tolerance * r.y2) << t;
      EXPECT_NEAR(y[2], r.y3, r.tolerance * r.y3) << t;
    }
    // Against the ODE run: both are accurate to their tolerances.
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(y[static_cast<size_t>(i)], ode[k][static_cast<size_t>(i)],
                  1e-6 * std::fabs(ode[k][static_cast<size_t>(i)]) + 5e-10)
          << "t " << t << " component " << i;
  }
  EXPECT_EQ(checked, 6);
  EXPECT_GT(y[2], 0.9999999);
  EXPECT_LT(run.iwork[10], 3000);         // steps
  EXPECT_GE(run.bdf[4] + run.bdf[3], 1);  // the method reaches the high orders
  std::printf("[Robertson DAE] steps %d, residuals %d, Jacobians %d\n", run.iwork[10],
              run.iwork[11], run.iwork[12]);
}

// The heat problem with algebraic boundary values, in the dense, sparse and banded
// matrix forms; the process-wide vectors grow from one problem to the next larger one.
TEST(DasslProblems, HeatEquationFollowsTheClosedFormInEveryMatrixForm) {
  EXPECT_LT(IntegrateHeat(3, 0, 0), 2e-7);
  EXPECT_LT(IntegrateHeat(20, 0, 0), 2e-7);
  EXPECT_LT(IntegrateHeat(60, 1, 0), 2e-7);
  EXPECT_LT(IntegrateHeat(20, 0, 1), 2e-7);
}

// At a start from t = 1 the smallest step is 4 uround max(|t|, |tout|) = 4 uround. A tout at t,
// or closer to it than that on either side, is reached at once, without an evaluation; one
// further behind t is refused.
TEST(DasslReturns, AToutAtOrTooCloseToTheStartReturnsAtOnce) {
  DaeModel model(1);
  model.residual = [](double, const double* y, const double* yp, double* delta) {
    delta[0] = -y[0] - yp[0];
  };
  const double uround = std::numeric_limits<double>::epsilon();
  for (double tout : {1.0, 1.0 + 3 * uround, std::nextafter(1.0, 0.0), 1.0 - 3 * uround}) {
    SCOPED_TRACE(tout);
    DasslRun run(model, 1e-6, 1e-8);
    double y = 1, yp = -1, t = 1;
    ASSERT_FALSE(run.Call(&t, &y, &yp, tout).has_value());
    EXPECT_EQ(run.idid, 3);
    EXPECT_EQ(t, 1.0);
    EXPECT_EQ(y, 1.0);
  }
  EXPECT_EQ(model.evaluations, 0);
  EXPECT_EQ(model.capture.Err(), "");
  DasslRun run(model, 1e-6, 1e-8);
  double y = 1, yp = -1, t = 1;
  ASSERT_FALSE(run.Call(&t, &y, &yp, 1.0 - 5 * uround).has_value());
  EXPECT_EQ(run.idid, -33);
  EXPECT_EQ(model.capture.Err(), "\n\nThe value of tout=1 is less than t=1\n\n");
}

// The first step is taken although its error estimate is far beyond the tolerance; the
// order and step choice of the start (phase 0) doubles the step.
TEST(DasslReturns, AConvergedStepIsAcceptedWhateverItsErrorEstimate) {
  DaeModel model(1);
  model.residual = [](double, const double* y, const double* yp, double* delta) {
    delta[0] = -1000.0 * y[0] - yp[0];
  };
  DasslRun run(model, 1e-10, 1e-12);
  run.info[2] = 1;  // return after every step
  run.info[7] = 1;  // initial step given
  run.rwork[2] = 0.1;
  double y = 1, yp = -1000, t = 0;
  ASSERT_FALSE(run.Call(&t, &y, &yp, 10.0).has_value());
  EXPECT_EQ(run.idid, 1);
  EXPECT_DOUBLE_EQ(t, 0.1);
  EXPECT_NEAR(y, 1.0 / 101.0, 1e-12);  // one implicit Euler step
  EXPECT_EQ(run.iwork[10], 1);
  EXPECT_DOUBLE_EQ(run.rwork[2], 0.2);
  EXPECT_EQ(run.iwork[6], 2);  // the order went up
}

TEST(DasslReturns, ScalarAndVectorToleranceSettingsGiveTheSameResult) {
  std::vector<double> results[2];
  for (int setting = 0; setting < 2; ++setting) {
    DaeModel model(3);
    model.residual = RobertsonResidual;
    DasslRun run(model, 1e-6, 1e-10);
    run.info[1] = setting;
    results[setting] = {1, 0, 0};
    std::vector<double> yp = {-0.04, 0.04, 0};
    double t = 0;
    ASSERT_FALSE(run.Call(&t, results[setting].data(), yp.data(), 10.0).has_value());
  }
  EXPECT_EQ(results[0], results[1]);
}

TEST(DasslReturns, AStopRequestEndsTheCallAfterTheStep) {
  DaeModel model(1);
  int calls = 0;
  model.residual = [&](double, const double* y, const double* yp, double* delta) {
    if (++calls == 20) model.system->stopRequest = 1;
    delta[0] = -y[0] - yp[0];
  };
  DasslRun run(model, 1e-6, 1e-8);
  double y = 1, yp = -1, t = 0;
  ASSERT_FALSE(run.Call(&t, &y, &yp, 10.0).has_value());
  EXPECT_EQ(run.info[0], -1);
  EXPECT_GT(t, 0.0);
  EXPECT_LT(t, 10.0);
  EXPECT_EQ(t, run.rwork[3]);
  EXPECT_NEAR(y, std::exp(-t), 1e-4);
}

struct RefusalCase {
  const char* name;
  std::function<void(DasslRun&)> spoil;
  const char* message;
};

TEST(DasslRefusals, InvalidInputIsRefusedWithItsMessage) {
  const RefusalCase cases[] = {
      {"info", [](DasslRun& r) { r.info[3] = 2; }, "\n\nSome element of the info vector is 0\n\n"},
      {"order",
       [](DasslRun& r) {
         r.info[8] = 1;
         r.iwork[2] = 6;
       },
       "\n\nIllegal value of maximum order 6\n\n"},
      {"ml",
       [](DasslRun& r) {
         r.info[5] = 1;
         r.iwork[0] = 2;
       },
       "\n\nThe value of ml=2 should be between 0 and 2 inclusive\n\n"},
      {"mu",
       [](DasslRun& r) {
         r.info[5] = 1;
         r.iwork[1] = -1;
       },
       "\n\nThe value of mj=-1 should be between 0 and 2 inclusive\n\n"},
      {"lrw", [](DasslRun& r) { r.rwork.resize(40 + 9 * 2 + 3); },
       "\n\nNot enough real storage space\n\n"},
      {"liw", [](DasslRun& r) { r.iwork.resize(21); }, "\n\nNot enough integer storage space\n\n"},
      {"hmax",
       [](DasslRun& r) {
         r.info[6] = 1;
         r.rwork[1] = -2;
       },
       "\n\nThe value of hmax (-2) is -ve\n\n"},
      {"rtol", [](DasslRun& r) { r.rtol[1] = -1; }, "Value of rtol -ve\n\n"},
      {"atol", [](DasslRun& r) { r.atol[0] = -1; }, "Value of atol -ve\n\n"},
      {"zero",
       [](DasslRun& r) {
         r.rtol[1] = 0;
         r.atol[1] = 0;
       },
       "Values of rtol and atol zero\n\n"},
      {"h0",
       [](DasslRun& r) {
         r.info[7] = 1;
         r.rwork[2] = 0;
       },
       "\n\nThe value of info[7]=1 and ho=0\n\n"},
      {"tstop",
       [](DasslRun& r) {
         r.info[3] = 1;
         r.rwork[0] = -1;
       },
       "\n\nThe value of info[3]=1 and tstop=-1 is less than t=0\n\n"},
      {"backwards", [](DasslRun& r) { r.rtol[0] = 1e-6; },
       "\n\nThe value of tout=-1 is less than t=0\n\n"},
  };
  for (const RefusalCase& c : cases) {
    DaeModel model(2);
    model.residual = [](double, const double* y, const double* yp, double* delta) {
      delta[0] = -y[0] - yp[0];
      delta[1] = y[1] - 2 * y[0];
    };
    DasslRun run(model, 1e-6, 1e-8);
    c.spoil(run);
    std::vector<double> y = {1, 2}, yp = {-1, 0};
    double t = 0;
    double tout = std::string(c.name) == "backwards" ? -1.0 : 1.0;
    ASSERT_FALSE(run.Call(&t, y.data(), yp.data(), tout).has_value()) << c.name;
    EXPECT_EQ(run.idid, -33) << c.name;
    EXPECT_EQ(run.info[0], -1) << c.name;
    EXPECT_EQ(model.capture.Err(), c.message) << c.name;
    EXPECT_EQ(model.evaluations, 0) << c.name;
    // Calling again without mending the input stops the run like any call after an error.
    model.capture.Clear();
    EXPECT_EQ(run.Call(&t, y.data(), yp.data(), tout), std::optional<int>(1)) << c.name;
    EXPECT_EQ(model.capture.Err(),
              "\n\nError detected in DASSL\n\nThe last step terminated with idid = -33\n\nRun "
              "terminating\n\n")
        << c.name;
  }
}

// The stop tests look forward in time only. A start towards an earlier tout is refused
// whether or not an initial step is given: stepping backwards, the first step would pass
// the tests and tout be reached by extrapolating that one step (here y(-1) = 2, not e).
TEST(DasslRefusals, AStartTowardsAnEarlierToutIsRefusedWithoutAGivenStepToo) {
  DaeModel model(1);
  model.residual = [](double, const double* y, const double* yp, double* delta) {
    delta[0] = -y[0] - yp[0];
  };
  DasslRun run(model, 1e-8, 1e-10);
  double y = 1, yp = -1, t = 0;
  ASSERT_FALSE(run.Call(&t, &y, &yp, -1.0).has_value());
  EXPECT_EQ(run.idid, -33);
  EXPECT_EQ(model.capture.Err(), "\n\nThe value of tout=-1 is less than t=0\n\n");
  EXPECT_EQ(y, 1.0);
  EXPECT_EQ(t, 0.0);
}

TEST(DasslRefusals, ACallAfterAnErrorStopsTheRun) {
  DaeModel model(1);
  model.residual = [](double, const double* y, const double* yp, double* delta) {
    delta[0] = -y[0] - yp[0];
  };
  DasslRun run(model, 1e-20, 1e-30);  // beyond the machine's precision
  double y = 1, yp = -1, t = 0;
  ASSERT_FALSE(run.Call(&t, &y, &yp, 1.0).has_value());
  EXPECT_EQ(run.idid, -2);
  EXPECT_EQ(model.capture.Err(),
            "\n\nError detected in DASSL\n\nToo much accuracy requested for precision of "
            "machine.\n\nTry again with a increased tolerance.\n\n");
  EXPECT_GT(run.rtol[0], 1e-20);  // the tolerances were raised to what is possible
  model.capture.Clear();
  EXPECT_EQ(run.Call(&t, &y, &yp, 1.0), std::optional<int>(1));
  EXPECT_EQ(model.capture.Err(),
            "\n\nError detected in DASSL\n\nThe last step terminated with idid = -2\n\nRun "
            "terminating\n\n");
}

// Failed integrations of y' = -y from 0 towards 1, one model each: the result, the
// diagnosis with the time and step of the failure, and a bounded count of evaluations.
TEST(DasslDiagnoses, AFailedIntegrationEndsWithTheDiagnosisOfItsCause) {
  const std::string heading = "\n\nError detected in DASSL\n\n";
  struct Case {
    const char* name;
    std::function<void(DaeModel&, DasslRun&)> set;
    int idid;
    std::function<std::string(double t, double h)> message;
  };
  const Case cases[] = {
      // Past 0.3 every step fails and is shrunk tenfold, until the next one would not move
      // the time.
      {"no step past 0.3",
       [](DaeModel& m, DasslRun&) { m.residual = UndefinedPast(0.3, Decay, 1); }, -11,
       [&](double t, double h) {
         return heading + Printed("At t=%g and step size h=%g the step is\n", t, h) +
                " unacceptably small.\n\n";
       }},
      // At t = 0 every step moves the time: the step shrinks to nothing.
      {"no step past 0", [](DaeModel& m, DasslRun&) { m.residual = UndefinedPast(0.0, Decay, 1); },
       -7, [&](double t, double h) { return heading + CorrectorFailuresText(t, h); }},
      // A residual that depends on no unknown: every iteration matrix is zero.
      {"singular",
       [](DaeModel& m, DasslRun&) {
         m.residual = [](double t, const double*, const double*, double* delta) {
           delta[0] = 1.0 - t;
         };
       },
       -8, [&](double t, double h) { return heading + RepeatedlySingularText(t, h); }},
  };
  for (const Case& c : cases) {
    DaeModel model(1);
    DasslRun run(model, 1e-6, 1e-8);
    c.set(model, run);
    double y = 1, yp = -1, t = 0;
    ASSERT_FALSE(run.Call(&t, &y, &yp, 1.0).has_value()) << c.name;
    EXPECT_EQ(run.idid, c.idid) << c.name;
    EXPECT_EQ(run.info[0], -1) << c.name;
    EXPECT_EQ(t, run.rwork[3]) << c.name;
    EXPECT_EQ(model.capture.Err(), c.message(t, run.rwork[2])) << c.name;
    EXPECT_LT(model.evaluations + model.columnEvaluations, 20000) << c.name;
    if (c.idid == -11) {
      EXPECT_LE(t, 0.3);
      EXPECT_NEAR(t, 0.3, 1e-15);
      EXPECT_NEAR(y, std::exp(-t), 1e-5);
    }
  }
}

// A step result that the driver does not know stops the run: here the model writes one
// into the result word while a step fails.
TEST(DasslDiagnoses, AnUnknownStepResultStopsTheRun) {
  DaeModel model(1);
  DasslRun run(model, 1e-6, 1e-8);
  model.residual = [&run](double t, const double* y, const double* yp, double* delta) {
    Decay(t, y, yp, delta);
    if (t > 0.3) {
      delta[0] = std::nan("");
      run.idid = -6;
    }
  };
  double y = 1, yp = -1, t = 0;
  EXPECT_EQ(run.Call(&t, &y, &yp, 1.0), std::optional<int>(1));
  EXPECT_EQ(model.capture.Err(), "\n\nIllegal value of itemp=6\n\n");
}

// A model with a time event at te: the events protocol of a submodel that schedules it.
void ScheduleTimeEvent(double te) {
  double time = te;
  SetTimeDiscon(&time);
}

// The steps double from 5e-4 (y' = 0 gives no error), so that the step that passes 0.5
// ends at 0.5115 and holds the event at 0.51: it is located beyond the output time,
// held, and reported by the next call.
TEST(DasslDiscontinuities, AnEventBeyondToutIsHeldForTheNextCall) {
  DaeModel model(1);
  model.residual = [](double, const double*, const double* yp, double* delta) {
    delta[0] = -yp[0];
  };
  model.submodel = [](double, const double*) { ScheduleTimeEvent(0.51); };
  DasslRun run(model, 1e-6, 1e-8);
  double y = 2, yp = 0, t = 0;
  ASSERT_FALSE(run.Call(&t, &y, &yp, 0.5).has_value());
  EXPECT_EQ(run.idid, 3);
  EXPECT_EQ(t, 0.5);
  EXPECT_EQ(run.Pending(), 1);
  run.info[0] = 1;
  ASSERT_FALSE(run.Call(&t, &y, &yp, 1.0).has_value());
  EXPECT_EQ(run.idid, 4);
  EXPECT_EQ(run.tret, 0.51);
  EXPECT_EQ(t, std::nextafter(0.51, 1.0));
  EXPECT_EQ(run.yBefore[0], 2.0);
  EXPECT_EQ(y, 2.0);
}

// A state event at y = 0.3 on y' = 1 is located by bisection down to two neighbouring
// doubles around the crossing.
TEST(DasslDiscontinuities, AStateEventIsBracketedByNeighbouringDoubles) {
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
  DasslRun run(model, 1e-8, 1e-10);
  double y = 0, yp = 1, t = 0;
  ASSERT_FALSE(run.Call(&t, &y, &yp, 1.0).has_value());
  ASSERT_EQ(run.idid, 4);
  EXPECT_LE(run.yBefore[0], 0.3);
  EXPECT_GT(y, 0.3);
  EXPECT_LE(t - run.tret, 4 * std::numeric_limits<double>::epsilon());
  EXPECT_NEAR(run.tret, 0.3, 1e-12);
  // The restart goes on past it, after the update of the branch at the new point.
  double delta = 0;
  int update = 0;
  model.system->residualSlot(model.system, t, &y, &yp, &delta, &update);
  run.info[0] = 0;
  ASSERT_FALSE(run.Call(&t, &y, &yp, 1.0).has_value());
  EXPECT_EQ(run.idid, 3);
  EXPECT_NEAR(y, 1.0, 1e-9);
}

// A model that reports a discontinuity on the first checked step after every restart
// stops the run at the twentieth restart in a row.
TEST(DasslDiscontinuities, TwentyConsecutiveRestartsStopTheRun) {
  const std::vector<double> run = ImplicitRuns<DasslRun>::TwentyRestarts();
  ASSERT_EQ(run.size(), 4u);
  EXPECT_EQ(run[0], 19);  // restarts before the stop
  EXPECT_EQ(run[1], 1);   // the exit code of the stop
  EXPECT_EQ(run[2], 1) << "no line on the twenty consecutive restarts";
}

// Runs one after another in one process: the restart counts, the strict state assignment that
// twenty restarts in a row leave on and the choice of full residuals or the column slot for
// the iteration matrix are each run's own.
TEST(DasslRuns, EveryRunAfterAnotherGivesWhatItGivesAlone) {
  ExpectEveryRunAsAlone(ImplicitRuns<DasslRun>::All());
}

// A sampled submodel: the discrete updates inside the steps happen at their times, with
// the states interpolated there.
TEST(DasslHooks, DiscreteUpdatesTakeTheirSamplesAtTheirTimes) {
  DaeModel model(1);
  double nextSample = 0;
  std::vector<std::pair<double, double>> samples;
  model.submodel = [&](double t, const double* y) {
    if (IsDiscreteUpdateDue(&nextSample)) {
      samples.push_back({t, y[0]});
      nextSample += 0.25;
    }
  };
  model.residual = [](double, const double* y, const double* yp, double* delta) {
    delta[0] = -y[0] - yp[0];
  };
  DasslRun run(model, 1e-9, 1e-11);
  double y = 1, yp = -1, t = 0;
  // The update at the start, as a driver evaluates it before integrating.
  double delta = 0;
  int update = 0;
  model.system->residualSlot(model.system, t, &y, &yp, &delta, &update);
  ASSERT_FALSE(run.Call(&t, &y, &yp, 2.0).has_value());
  EXPECT_EQ(run.idid, 3);
  ASSERT_GE(samples.size(), 9u);
  for (size_t k = 0; k < 9; ++k) {
    EXPECT_EQ(samples[k].first, 0.25 * static_cast<double>(k));
    EXPECT_NEAR(samples[k].second, std::exp(-samples[k].first), 1e-7);
  }
  EXPECT_EQ(model.capture.Err(), "");
}

// A sample that switches a branch of the model: the switch shows only in the evaluation
// after the update, at the end of the step, which is warned about once per process; the
// next step locates it as a discontinuity.
TEST(DasslHooks, ADiscontinuityThatASampleCausesIsWarnedAboutOnce) {
  DaeModel model(1);
  double nextSample = 0;
  int samples = 0, branch = 0;
  model.submodel = [&](double, const double*) {
    if (IsDiscreteUpdateDue(&nextSample)) {
      ++samples;
      nextSample += 0.25;
    }
    if (GetDisconMode() == 0) branch = samples;
    int changed = samples != branch ? 1 : 0;
    ReportDiscontinuity(&changed);
  };
  model.residual = Decay;
  DasslRun run(model, 1e-9, 1e-11);
  double y = 1, yp = -1, t = 0, delta = 0;
  int update = 0;
  model.system->residualSlot(model.system, t, &y, &yp, &delta, &update);
  int restarts = 0;
  while (t < 1.0 && restarts < 10) {
    ASSERT_FALSE(run.Call(&t, &y, &yp, 1.0).has_value()) << model.capture.Err();
    if (run.idid != 4) break;
    ++restarts;
    model.system->residualSlot(model.system, t, &y, &yp, &delta, &update);
    run.info[0] = 0;
  }
  EXPECT_EQ(run.idid, 3);
  EXPECT_EQ(samples, 5);  // 0 and 0.25 to 1
  EXPECT_GE(restarts, 3);
  EXPECT_EQ(model.capture.Err(),
            "Be careful!\nA discontinuity has been registered too late.\n"
            "No discontinuities were registered in the step\n"
            "but one was registered after a sample was taken\nat time 0.25\n"
            "This message will only be printed once.\n");
  EXPECT_NEAR(y, std::exp(-1.0), 1e-7);
}

// Requested linear analyses are written to the implicit Jacobian files at their times.
TEST(DasslHooks, RequestedLinearAnalysesAreWrittenAtTheirTimes) {
  DaeModel model(1);
  model.residual = [](double, const double* y, const double* yp, double* delta) {
    delta[0] = -2 * y[0] - yp[0];
  };
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "dassl_la_test";
  std::filesystem::create_directories(dir);
  SetInputDirectory(model.system, dir.c_str());
  SetOutputDirectory(model.system, dir.c_str());
  SetBasename(model.system, "model", nullptr);
  KorGuard([&] { BuildFileNames(model.system); });
  std::ofstream(dir / "model.la") << "2\n0.6\n0.3\n0 fixed states 0\n0\n0\n";
  ReadLinearAnalysisFile((dir / "model.la").c_str(), 1, 1, 0.0, 1.0, 1.0, 0.1);
  DasslRun run(model, 1e-9, 1e-11);
  double y = 1, yp = -2, t = 0;
  ASSERT_FALSE(run.Call(&t, &y, &yp, 1.0).has_value());
  int index = 0;
  for (double at : {0.3, 0.6}) {
    std::ifstream file(dir / ("model.jac" + std::to_string(index++)));
    ASSERT_TRUE(file.good()) << at;
    int n = 0, controls = -1, observers = -1;
    double time = 0, a = 0, state = 0;
    std::string index1, index2, index3, index4, nu;
    file >> n >> controls >> observers >> time >> a >> index1 >> index2 >> index3 >> index4 >> nu >>
        state;
    EXPECT_EQ(n, 1);
    EXPECT_EQ(time, at);
    EXPECT_NEAR(a, -2.0, 1e-7);
    EXPECT_EQ(index1 + " " + index2 + " " + index3 + " " + index4 + " " + nu,
              "Index of nilpotency is 0");
    EXPECT_NEAR(state, std::exp(-2 * at), 1e-7);
  }
  EXPECT_EQ(IsLinearAnalysisPending(), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
