// The variable-step integrator under the explicit-model driver, on problems with known
// solutions, and the driver's discontinuity handling.
#include "lsoda.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CosimIntegrate.h"
#include "LAfuncs.h"
#include "korcore.h"
#include "solver_test_model.h"
#include "sparse.h"

namespace {

IntegrateData* Data(TestModel& m) { return static_cast<IntegrateData*>(m.system->integratorWork); }

LsodaStatistics StatisticsOf(TestModel& m) {
  LsodaState* previous = SelectLsodaState(Data(m)->method);
  LsodaStatistics statistics = GetLsodaStatistics();
  SelectLsodaState(previous);
  return statistics;
}

// Integrate at t0, then IntegrateStep over the communication points; atPoint sees each.
void RunModel(TestModel& m, double t0, const std::vector<double>& points,
              const std::function<void(double)>& atPoint = {}) {
  SetGlobalSystem(m.system);
  std::optional<int> stop = KorGuard([&] {
    ASSERT_EQ(Integrate(m.system, t0, t0), 1);
    double t = t0;
    for (double tOut : points) {
      m.system->integrationEndTime = tOut;
      ASSERT_EQ(IntegrateStep(m.system, t, tOut), 1) << "at " << tOut;
      t = tOut;
      if (atPoint) atPoint(t);
    }
  });
  ASSERT_FALSE(stop.has_value()) << "fatal stop " << *stop;
}

std::vector<double> Points(double from, double step, double to) {
  std::vector<double> points;
  for (int k = 1; from + k * step <= to * (1 + 1e-12); ++k) points.push_back(from + k * step);
  return points;
}

void Report(const char* name, TestModel& m) {
  LsodaStatistics s = StatisticsOf(m);
  std::printf(
      "[%s] steps %lld, evaluations %lld, Jacobians %lld, switches to BDF %lld, to Adams %lld\n",
      name, static_cast<long long>(s.steps),
      static_cast<long long>(GetFunctionEvaluationCount(m.system)),
      static_cast<long long>(GetJacobianEvaluationCount(m.system)),
      static_cast<long long>(s.switchesToBdf), static_cast<long long>(s.switchesToAdams));
}

TEST(LsodaProblems, ExponentialDecayFollowsTheClosedForm) {
  TestModel m(1);
  m.SetOptions(1e-7, 0.01, 20);
  m.derivatives = [](double, const double* y, double* ydot) { ydot[0] = -y[0]; };
  m.y()[0] = 1;
  double worst = 0;
  RunModel(m, 0, Points(0, 0.1, 20), [&](double t) {
    double exact = std::exp(-t);
    worst = std::max(worst, std::fabs(m.y()[0] - exact));
    if (std::fabs(t - 1) < 1e-12) {
      EXPECT_NEAR(m.y()[0], std::exp(-1.0), 1e-6);
    }
    EXPECT_NEAR(m.system->ydot[0], -m.y()[0], 1e-12);
  });
  EXPECT_LT(worst, 1e-6);
  // Every communication point was passed without a restart: the count holds only the
  // restart of the first step.
  EXPECT_EQ(GetDiscontinuityCount(m.system), 1);
  Report("y' = -y", m);
}

// Robertson's chemical kinetics: reference values at t = 40 (accurate solution) and the
// values the method's published demonstration run prints further on.
TEST(LsodaProblems, RobertsonKineticsMatchesPublishedValues) {
  TestModel m(3);
  m.SetOptions(1e-9, 1e11, 4e10);
  m.derivatives = [](double, const double* y, double* ydot) {
    ydot[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
    ydot[2] = 3e7 * y[1] * y[1];
    ydot[1] = -ydot[0] - ydot[2];
  };
  m.y()[0] = 1;
  struct Reference {
    double t, y1, y2, y3, tolerance;
  };
  const Reference published[] = {
      {40, 7.158270687193e-01, 9.185534764529e-06, 2.841637457458e-01, 2e-5},
      {4e2, 4.505250e-01, 3.222964e-06, 5.494717e-01, 2e-3},
      {4e3, 1.831975e-01, 8.941774e-07, 8.168016e-01, 3e-3},
      {4e4, 3.898730e-02, 1.621940e-07, 9.610125e-01, 5e-3},
      {4e5, 4.936363e-03, 1.984221e-08, 9.950636e-01, 5e-3},
      {4e6, 5.161831e-04, 2.065786e-09, 9.994838e-01, 5e-3},
  };
  std::vector<double> points = {0.4, 4, 40, 4e2, 4e3, 4e4, 4e5, 4e6, 4e7, 4e8, 4e9, 4e10};
  int checked = 0;
  RunModel(m, 0, points, [&](double t) {
    const double* y = m.y();
    EXPECT_NEAR(y[0] + y[1] + y[2], 1.0, 1e-8) << t;
    for (const Reference& r : published) {
      if (r.t != t) {
        continue;
      }
      ++checked;
      EXPECT_NEAR(y[0], r.y1, r.tolerance * r.y1) << t;
      EXPECT_NEAR(y[1], r.y2, 2 * r.tolerance * r.y2) << t;
      EXPECT_NEAR(y[2], r.y3, r.tolerance * r.y3) << t;
    }
    if (t == 4e10) {
      EXPECT_GT(y[2], 0.9999999);
    }
  });
  EXPECT_EQ(checked, 6);
  LsodaStatistics s = StatisticsOf(m);
  EXPECT_GE(s.switchesToBdf, 1);  // stiff after the initial transient
  EXPECT_LT(s.steps, 3000);
  Report("Robertson", m);
}

// y' = -lambda(t) (y - cos t) - sin t has y = cos t; lambda rises from 1 to 1e4 and falls
// back, so the problem turns stiff and non-stiff again.
TEST(LsodaProblems, StiffPhaseSwitchesToBdfAndBack) {
  TestModel m(1);
  m.SetOptions(1e-7, 1, 40);
  auto lambda = [](double t) { return 1 + 1e4 * std::exp(-std::pow((t - 15) / 5, 8)); };
  m.derivatives = [&](double t, const double* y, double* ydot) {
    ydot[0] = -lambda(t) * (y[0] - std::cos(t)) - std::sin(t);
  };
  m.y()[0] = 1;
  double worst = 0;
  int64_t adamsBefore = 0, bdfInStiff = 0;
  RunModel(m, 0, Points(0, 0.5, 40), [&](double t) {
    worst = std::max(worst, std::fabs(m.y()[0] - std::cos(t)));
    double bdf[5];
    GetBdfStepCounts(m.system, bdf);
    if (t == 8) {
      double adams[12];
      GetAdamsStepCounts(m.system, adams);
      for (double a : adams) adamsBefore += static_cast<int64_t>(a);
    }
    if (t == 22) bdfInStiff = static_cast<int64_t>(bdf[0] + bdf[1] + bdf[2] + bdf[3] + bdf[4]);
  });
  EXPECT_LT(worst, 2e-5);
  LsodaStatistics s = StatisticsOf(m);
  EXPECT_GE(s.switchesToBdf, 1);
  EXPECT_GE(s.switchesToAdams, 1);
  EXPECT_EQ(s.method, 1);  // non-stiff again at the end
  EXPECT_GT(adamsBefore, 0);
  EXPECT_GT(bdfInStiff, 0);
  Report("stiff phase", m);
}

TEST(LsodaEvents, BranchCrossingIsBracketedByAdjacentDoubles) {
  TestModel m(2);
  m.SetOptions(1e-7, 1, 2);
  int branch = 0;
  double limited = 0;
  m.submodel = [&](double, const double* y) {
    double lo = -1, hi = 0.3;
    limited = dlimit(&y[0], &lo, &hi, &branch);
  };
  m.derivatives = [&](double, const double*, double* ydot) {
    ydot[0] = 1;
    ydot[1] = limited;
  };
  m.record = true;
  RunModel(m, 0, {1.0});
  // The restart after the event: the first accepted-point evaluation after the start.
  double tr = -1;
  std::vector<double> yr;
  for (const Evaluation& e : m.evaluations)
    if (e.flag == 0 && e.t > 0) {
      tr = e.t;
      yr = e.y;
      break;
    }
  ASSERT_GT(tr, 0);
  double tl = -1;
  std::vector<double> yl;
  for (const Evaluation& e : m.evaluations)
    if (e.flag == 2 && e.t < tr && e.t > tl) {
      tl = e.t;
      yl = e.y;
    }
  EXPECT_EQ(std::nextafter(tl, 1.0), tr);
  EXPECT_LT(yl[0], 0.3);
  EXPECT_GE(yr[0], 0.3);
  EXPECT_NEAR(tr, 0.3, 1e-9);
  EXPECT_EQ(branch, 1);  // re-selected at the restart
  EXPECT_NEAR(m.y()[1], 0.045 + 0.3 * 0.7, 1e-6);
  EXPECT_EQ(GetDiscontinuityCount(m.system), 2);  // the first step's restart and the event
}

TEST(LsodaEvents, TimeEventEndsTheStepJustPastIt) {
  TestModel m(1);
  m.SetOptions(1e-7, 0.1, 2);
  m.submodel = [](double, const double*) {
    double te = 0.5;
    SetTimeDiscon(&te);
  };
  m.derivatives = [](double, const double*, double* ydot) { ydot[0] = 1; };
  m.record = true;
  RunModel(m, 0, {1.0});
  std::vector<double> restarts;
  for (const Evaluation& e : m.evaluations)
    if (e.flag == 0 && e.t > 0) restarts.push_back(e.t);
  ASSERT_FALSE(restarts.empty());
  EXPECT_EQ(restarts[0], std::nextafter(0.5, 1.0));
  EXPECT_NEAR(m.y()[0], 1.0, 1e-9);
  // The records of the print times up to the event were written before the restart.
  int upToEvent = 0;
  for (double t : m.outputTimes)
    if (t <= 0.5) ++upToEvent;
  EXPECT_GE(upToEvent, 5);
}

// A model that reports a change in every tested interval restarts the integration at
// once, again and again, until the restart limit ends the run.
TEST(LsodaEvents, ConsecutiveRestartsEndTheRun) {
  TestModel m(1);
  m.SetOptions(1e-7, 1, 2);
  m.submodel = [](double, const double*) {
    int changed = 1;
    ReportDiscontinuity(&changed);
  };
  m.derivatives = [](double, const double*, double* ydot) { ydot[0] = 1; };
  m.capture.Clear();
  std::optional<int> stop = KorGuard([&] {
    Integrate(m.system, 0, 0);
    m.system->integrationEndTime = 1;
    IntegrateStep(m.system, 0, 1);
  });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(*stop, 1);
  EXPECT_NE(m.capture.Err().find("\n\nThere have been 20 consecutive restarts.\n"),
            std::string::npos);
  ClearStrictStateAssign();  // process-wide: left on by the restarts
}

// A correction that is not finite rejects the step and cuts it tenfold.
TEST(LsodaEvents, NonFiniteCorrectionCutsTheStepTenfold) {
  TestModel m(1);
  m.SetOptions(1e-7, 1, 2);
  bool poisoned = false;
  double failedAt = -1;
  m.derivatives = [&](double t, const double* y, double* ydot) {
    ydot[0] = -y[0];
    if (t > 0.5 && !poisoned) {
      poisoned = true;
      failedAt = t;
      ydot[0] = std::nan("");
    }
  };
  m.y()[0] = 1;
  m.record = true;
  RunModel(m, 0, {1.0});
  ASSERT_TRUE(poisoned);
  double told = -1, retry = -1;
  for (size_t k = 0; k < m.evaluations.size(); ++k) {
    const Evaluation& e = m.evaluations[k];
    if (e.t == failedAt && e.flag == 1) {
      for (size_t j = k; j-- > 0;)
        if (m.evaluations[j].flag == 2) {
          told = m.evaluations[j].t;
          break;
        }
      retry = m.evaluations[k + 1].t;
      break;
    }
  }
  ASSERT_GT(told, 0);
  EXPECT_NEAR((retry - told) / (failedAt - told), 0.1, 1e-9);
  EXPECT_NEAR(m.y()[0], std::exp(-1.0), 1e-6);
}

// With state protection the integrator's evaluations work on a copy of the states: a
// state that a submodel assigns counts as an event, located like any other, and the
// assignment reaches the states only at the restart.
TEST(LsodaEvents, ProtectedStatesTurnAssignmentsIntoEvents) {
  TestModel m(2);
  m.SetOptions(1e-7, 1, 2);
  m.system->simOptions->stateProtection = 1;
  m.submodel = [&](double t, const double* y) {
    if (GetDisconMode() == 0 && t > 0.5) AssignStateValue(const_cast<double*>(&y[1]), 5.0);
  };
  m.derivatives = [](double, const double*, double* ydot) {
    ydot[0] = 1;
    ydot[1] = 0;
  };
  m.record = true;
  RunModel(m, 0, {1.0});
  EXPECT_EQ(m.y()[1], 5.0);
  // The protected evaluations all run in mode 0 on their copy; the first one that sees
  // the assigned value is the start after the restart, just past the assignment time.
  double restart = -1;
  for (const Evaluation& e : m.evaluations)
    if (e.y[1] == 5.0) {
      restart = e.t;
      break;
    }
  EXPECT_GT(restart, 0.5);
  EXPECT_LT(restart, 0.5 + 1e-12);
  EXPECT_NEAR(m.y()[0], 1.0, 1e-9);
}

// A sampler takes its samples inside the integrator's steps, at the interpolated states.
TEST(LsodaEvents, DiscreteUpdatesInsideStepsSampleTheInterpolatedStates) {
  TestModel m(1);
  m.SetOptions(1e-8, 10, 3);
  double nextSample = 0;
  std::vector<std::pair<double, double>> samples;
  m.submodel = [&](double t, const double* y) {
    if (IsDiscreteUpdateDue(&nextSample)) {
      samples.push_back({t, y[0]});
      nextSample += 0.25;
    }
  };
  m.derivatives = [](double, const double* y, double* ydot) { ydot[0] = -y[0]; };
  m.y()[0] = 1;
  m.capture.Clear();
  RunModel(m, 0, {2.0});
  ASSERT_GE(samples.size(), 9u);
  for (size_t k = 0; k < 9; ++k) {
    EXPECT_EQ(samples[k].first, 0.25 * static_cast<double>(k));
    EXPECT_NEAR(samples[k].second, std::exp(-samples[k].first), 1e-7);
  }
  EXPECT_EQ(m.capture.Err(), "");
}

// Requested linear analyses are written at their times with the interpolated states.
TEST(LsodaEvents, RequestedLinearAnalysesAreWrittenAtTheirTimes) {
  TestModel m(1);
  m.SetOptions(1e-8, 10, 2);
  m.derivatives = [](double, const double* y, double* ydot) { ydot[0] = -2 * y[0]; };
  m.y()[0] = 1;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "lsoda_la_test";
  std::filesystem::create_directories(dir);
  SetInputDirectory(m.system, dir.c_str());
  SetOutputDirectory(m.system, dir.c_str());
  SetBasename(m.system, "model", nullptr);
  KorGuard([&] { BuildFileNames(m.system); });
  std::ofstream(dir / "model.la") << "2\n0.6\n0.3\n0 fixed states 0\n0\n0\n";
  ReadLinearAnalysisFile((dir / "model.la").c_str(), 1, 1, 0.0, 1.0, 1.0, 0.1);
  RunModel(m, 0, {1.0});
  int index = 0;
  for (double t : {0.3, 0.6}) {
    std::ifstream file(dir / ("model.jac" + std::to_string(index++)));
    ASSERT_TRUE(file.good()) << t;
    int n = 0, controls = -1, observers = -1;
    double time = 0, a = 0, state = 0;
    file >> n >> controls >> observers >> time >> a >> state;
    EXPECT_EQ(n, 1);
    EXPECT_EQ(time, t);
    EXPECT_NEAR(a, -2.0, 1e-9);
    EXPECT_NEAR(state, std::exp(-2 * t), 1e-7);
  }
  EXPECT_EQ(IsLinearAnalysisPending(), 0);
  std::filesystem::remove_all(dir);
}

// Two systems in one process, stepped alternately, each continuing its own history.
TEST(LsodaDriver, SystemsContinueTheirOwnIntegration) {
  TestModel a(1), b(1);
  a.SetOptions(1e-7, 1, 5);
  b.SetOptions(1e-7, 1, 5);
  a.derivatives = [](double, const double* y, double* ydot) { ydot[0] = -y[0]; };
  b.derivatives = [](double, const double* y, double* ydot) { ydot[0] = -3 * y[0]; };
  a.y()[0] = 1;
  b.y()[0] = 2;
  std::optional<int> stop = KorGuard([&] {
    SetGlobalSystem(a.system);
    Integrate(a.system, 0, 0);
    SetGlobalSystem(b.system);
    Integrate(b.system, 0, 0);
    for (int k = 1; k <= 50; ++k) {
      double t = 0.1 * (k - 1), tOut = 0.1 * k;
      for (TestModel* m : {&a, &b}) {
        SetGlobalSystem(m->system);
        m->system->integrationEndTime = tOut;
        ASSERT_EQ(IntegrateStep(m->system, t, tOut), 1);
      }
      EXPECT_NEAR(a.y()[0], std::exp(-tOut), 1e-6);
      EXPECT_NEAR(b.y()[0], 2 * std::exp(-3 * tOut), 2e-6);
    }
  });
  EXPECT_FALSE(stop.has_value());
  EXPECT_EQ(GetDiscontinuityCount(a.system), 1);
  EXPECT_EQ(GetDiscontinuityCount(b.system), 1);
}

TEST(LsodaDriver, CommunicationPointContinuesWithoutRestart) {
  TestModel m(1);
  m.SetOptions(1e-7, 10, 10);
  m.derivatives = [](double, const double* y, double* ydot) { ydot[0] = -y[0]; };
  m.y()[0] = 1;
  RunModel(m, 0, {0.25});
  EXPECT_EQ(Data(m)->continueFlag, 1);
  EXPECT_GE(Data(m)->continueTime, 0.25);
  EXPECT_NEAR(m.y()[0], std::exp(-0.25), 1e-7);
}

// Passing the communication point through the step-end event: the event is checked like
// a time event at its time, with one evaluation in mode 2 at the double just below it
// and the states interpolated at it; then the states at the point come from the history
// and are checked with the flag of the end-of-step check (2); the driver's derivative
// evaluation (1) and the restart's update evaluation (0) follow at that point.
TEST(LsodaDriver, StepEndEventEvaluatesTheCommunicationPointWithTheCheckFlag) {
  TestModel m(1);
  m.SetOptions(1e-7, 10, 10);
  m.derivatives = [](double, const double* y, double* ydot) { ydot[0] = -y[0]; };
  m.y()[0] = 1;
  m.record = true;
  RunModel(m, 0, {0.25});
  ASSERT_EQ(Data(m)->continueFlag, 1);
  std::vector<int> flagsAtPoint;
  for (const Evaluation& e : m.evaluations)
    if (e.t == 0.25) flagsAtPoint.push_back(e.flag);
  EXPECT_EQ(flagsAtPoint, (std::vector<int>{2, 1, 0}));
  EXPECT_NEAR(m.y()[0], std::exp(-0.25), 1e-7);

  const double below = std::nextafter(0.25, 0.0);
  size_t check = m.evaluations.size(), point = m.evaluations.size();
  for (size_t k = 0; k < m.evaluations.size(); ++k) {
    if (m.evaluations[k].t == below && check == m.evaluations.size()) check = k;
    if (m.evaluations[k].t == 0.25 && point == m.evaluations.size()) point = k;
  }
  ASSERT_LT(check, m.evaluations.size()) << "no evaluation just below the step end";
  EXPECT_EQ(m.evaluations[check].flag, 2);
  EXPECT_NEAR(m.evaluations[check].y[0], std::exp(-0.25), 1e-7);
  // Right after the end-of-step check at tn, which lies past the point, and its repeat.
  ASSERT_GE(check, 2u);
  EXPECT_GT(m.evaluations[check - 1].t, 0.25);
  EXPECT_EQ(m.evaluations[check - 1].t, m.evaluations[check - 2].t);
  EXPECT_EQ(point, check + 1);
}

// Communication steps far shorter than the integrator's steps, and no print time among
// them: a step passes several communication points at once. Its step-end event stops
// the call at the first; each later call finds its point already passed by the history
// and is served from it at the point itself, not carried on to the print time.
TEST(LsodaDriver, CommunicationPointsPassedByTheHistoryAreServedAtTheirTimes) {
  TestModel m(1);
  m.SetOptions(1e-4, 10, 10);
  m.derivatives = [](double, const double* y, double* ydot) { ydot[0] = -0.1 * y[0]; };
  m.y()[0] = 1;
  const std::vector<double> points = Points(0, 0.001, 1);
  double worst = 0;
  RunModel(m, 0, points, [&](double t) {
    worst = std::max(worst, std::fabs(m.y()[0] - std::exp(-0.1 * t)));
    EXPECT_GE(Data(m)->continueTime, t);
  });
  EXPECT_LT(worst, 1e-6);
  EXPECT_LT(StatisticsOf(m).steps, static_cast<int64_t>(points.size()));
  EXPECT_EQ(GetDiscontinuityCount(m.system), 1);  // the start's restart only
}

// The print time held at the final time, which the last communication step ends on: a step
// before it took the history past it, so the integrator reaches it by interpolation, and the
// model must still be evaluated there (its variables are the outputs), not left at its last
// evaluation inside the step. (Where the integrator stops at the final time as a time event,
// it ends on the first double after it.) Final times at every point of a grid from two starts.
TEST(LsodaDriver, TheLastStepEndsWithTheModelEvaluatedAtTheFinalTime) {
  int cases = 0, stale = 0;
  for (double t0 : {0.0, 1.0}) {
    for (int k = 1; k <= 30; ++k) {
      const std::vector<double> points = Points(t0, 0.01, t0 + k * 0.01);
      TestModel m(1);
      m.SetOptions(1e-7, 10, points.back());
      m.derivatives = [](double t, const double*, double* ydot) { ydot[0] = std::cos(t); };
      m.y()[0] = std::sin(t0);
      m.record = true;
      RunModel(m, t0, points);
      const double end = points.back();
      ASSERT_FALSE(m.evaluations.empty());
      const Evaluation& last = m.evaluations.back();
      ++cases;
      if ((last.t != end && last.t != std::nextafter(end, 2 * end)) || last.y[0] != m.y()[0] ||
          m.system->ydot[0] != std::cos(last.t))
        ++stale;
      EXPECT_NEAR(m.y()[0], std::sin(end), 1e-6) << "t0 " << t0 << ", k " << k;
    }
  }
  EXPECT_EQ(stale, 0) << "of " << cases << " final times, the model was last evaluated elsewhere";
}

// Past the final time the print target stays at the final time, where the integrator
// already is: every call starts afresh at its target. The fifth such call in a row ends
// the run instead of returning to a caller that would call again for ever.
TEST(LsodaDriver, RepeatedStartsAtTheTargetEndTheRunInsteadOfLooping) {
  TestModel m(1);
  m.SetOptions(1e-7, 0.5, 1);
  m.derivatives = [](double, const double* y, double* ydot) { ydot[0] = -y[0]; };
  m.y()[0] = 1;
  RunModel(m, 0, {0.5, 1.0});
  m.capture.Clear();
  std::optional<int> stop = KorGuard([&] {
    m.system->integrationEndTime = 1.5;
    IntegrateStep(m.system, 1.0, 1.5);
  });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(*stop, 1);
  EXPECT_EQ(m.capture.Err(),
            "\n\nRepeated calls with istate=1 and t=1\n\n\n\nApparent infinite loop. Aborting "
            "run.\n\n");
}

// A given initial step is taken as given, also beyond the maximum step; its direction is
// that of the integration (backwards, the target would be reached by extrapolating the
// first step over the whole interval).
TEST(LsodaDriver, GivenInitialStepIsTakenAsGivenInTheDirectionOfTheIntegration) {
  for (double given : {0.05, -0.05}) {
    TestModel m(1);
    m.SetOptions(1e-7, 1, 5);
    m.system->simOptions->maxStep = 0.01;
    m.derivatives = [](double, const double*, double* ydot) { ydot[0] = 1; };
    m.record = true;
    KorGuard([&] { SetTimeSteppingInitialValue(given); });
    RunModel(m, 0, {1.0});
    double firstStepEnd = -1;
    for (const Evaluation& e : m.evaluations)
      if (e.flag == 2) {
        firstStepEnd = e.t;
        break;
      }
    EXPECT_EQ(firstStepEnd, 0.05) << given;
    EXPECT_NEAR(m.y()[0], 1.0, 1e-12) << given;
  }
  TestModel m(1);
  m.SetOptions(1e-7, 1, 5);
  m.derivatives = [](double, const double* y, double* ydot) { ydot[0] = -y[0]; };
  m.y()[0] = 1;
  KorGuard([] { SetTimeSteppingInitialValue(-0.05); });
  RunModel(m, 0, {1.0});
  SetTimeSteppingInitialValue(0);
  EXPECT_NEAR(m.y()[0], std::exp(-1.0), 1e-6);
}

TEST(LsodaDriver, StartWritesOneOutputAndSetsThePrintTime) {
  for (double t0 : {0.0, 2.0}) {
    TestModel m(1);
    m.SetOptions(1e-7, 0.5, 10);
    m.derivatives = [](double, const double* y, double* ydot) { ydot[0] = -y[0]; };
    m.y()[0] = 1;
    std::optional<int> stop = KorGuard([&] { Integrate(m.system, t0, t0); });
    ASSERT_FALSE(stop.has_value());
    ASSERT_EQ(m.outputTimes.size(), 1u);
    EXPECT_EQ(m.outputTimes[0], t0);
    EXPECT_NEAR(GetNextPrintTime(m.system), t0 == 0 ? 0.5 : t0, 1e-12);
    // A step that ends where it starts does nothing more.
    int result = 0;
    KorGuard([&] { result = IntegrateStep(m.system, t0, t0); });
    EXPECT_EQ(result, 1);
  }
  TestModel bare(1);
  EXPECT_EQ(GetNextPrintTime(bare.system), 1e-30);
}

TEST(LsodaDriver, ZeroDerivativeStateStaysExactlyConstant) {
  TestModel m(2);
  m.SetOptions(1e-7, 1, 10);
  m.derivatives = [](double t, const double* y, double* ydot) {
    ydot[0] = -1e4 * (y[0] - std::cos(t)) - std::sin(t);
    ydot[1] = 0;
  };
  m.y()[0] = 1;
  m.y()[1] = 0.123456789;
  RunModel(m, 0, Points(0, 1, 10));
  EXPECT_EQ(m.y()[1], 0.123456789);
  EXPECT_GE(StatisticsOf(m).switchesToBdf, 1);
}

TEST(LsodaDriver, MaximumStepBoundsEveryStep) {
  TestModel m(1);
  m.SetOptions(1e-6, 1, 5);
  m.system->simOptions->maxStep = 0.01;
  m.derivatives = [](double, const double* y, double* ydot) { ydot[0] = -0.1 * y[0]; };
  m.y()[0] = 1;
  RunModel(m, 0, Points(0, 1, 5));
  EXPECT_LE(m.system->RunStats->maxStepUsed, 0.01 * (1 + 1e-12));
  EXPECT_GT(m.system->RunStats->maxStepUsed, 0.005);
}

// A stiff chain y_i' = -10^(i+1) y_i + y_(i-1) of n states from 1, run to 5, with the
// column slot when withColumns is set.
void RunStiffChain(TestModel& m, int n, bool withColumns) {
  m.SetOptions(1e-6, 1, 5);
  m.derivatives = [n](double, const double* y, double* ydot) {
    for (int i = 0; i < n; ++i) ydot[i] = -std::pow(10.0, i + 1) * y[i] + (i > 0 ? y[i - 1] : 0);
  };
  if (withColumns)
    m.UseColumnSlot([n](double, const double* y, double* column, int state) {
      column[state] = -std::pow(10.0, state + 1) * y[state] + (state > 0 ? y[state - 1] : 0);
      if (state + 1 < n) column[state + 1] = -std::pow(10.0, state + 2) * y[state + 1] + y[state];
    });
  for (int i = 0; i < n; ++i) m.y()[i] = 1;
  RunModel(m, 0, Points(0, 1, 5));
  ASSERT_GT(GetJacobianEvaluationCount(m.system), 0);
  EXPECT_NEAR(m.y()[0], std::exp(-50.0), 1e-6);
}

// From 4 states on the Jacobian is built through the column slot, one call per state.
TEST(LsodaJacobian, FourStatesUseTheColumnSlot) {
  TestModel m(4);
  RunStiffChain(m, 4, true);
  EXPECT_EQ(m.columnCalls, 4 * GetJacobianEvaluationCount(m.system));
}

// Full evaluations or the column slot: each run chooses for itself (below 4 states, with the
// full-Jacobian bit of its run type or without a column slot, full evaluations), whatever the
// runs before it chose. Every order of the choices, each run after each other.
TEST(LsodaJacobian, EachRunChoosesFullEvaluationsOrTheColumnSlotForItself) {
  struct Run {
    int n;
    bool fullBit, withColumns;
    bool columns;  // expected: the column slot builds the matrix
  };
  const Run runs[] = {{3, false, true, false}, {4, false, true, true},   {4, true, true, false},
                      {4, false, true, true},  {4, false, false, false}, {4, false, true, true},
                      {3, false, true, false}, {4, true, true, false},   {4, false, false, false},
                      {3, false, true, false}};
  for (const Run& run : runs) {
    TestModel m(run.n);
    if (run.fullBit) KorGuard([] { SetRunType(KOR_RUN_DYNAMIC | KOR_RUN_FULL_JACOBIAN); });
    RunStiffChain(m, run.n, run.withColumns);
    EXPECT_EQ(m.columnCalls, run.columns ? run.n * GetJacobianEvaluationCount(m.system) : 0)
        << run.n << " states" << (run.fullBit ? ", full-Jacobian bit" : "")
        << (run.withColumns ? "" : ", no column slot");
  }
}

// 60 states with a sparse iteration matrix: y_i' = -lambda_i (y_i - cos t) - sin t has
// y_i = cos t for every stiffness lambda_i.
TEST(LsodaDriver, SparseIterationMatrixOfSixtyStates) {
  const int n = 60;
  int sparse = 1, dense = 0;
  SetUseSparseJacobian(&sparse);
  {
    TestModel m(n);
    m.SetOptions(1e-7, 1, 10);
    auto lambda = [](int i) { return std::pow(10.0, (i % 5)); };
    m.derivatives = [&](double t, const double* y, double* ydot) {
      for (int i = 0; i < n; ++i) ydot[i] = -lambda(i) * (y[i] - std::cos(t)) - std::sin(t);
    };
    m.UseColumnSlot([&](double t, const double* y, double* column, int state) {
      column[state] = -lambda(state) * (y[state] - std::cos(t)) - std::sin(t);
    });
    for (int i = 0; i < n; ++i) m.y()[i] = 1;
    double worst = 0;
    RunModel(m, 0, Points(0, 1, 10), [&](double t) {
      for (int i = 0; i < n; ++i) worst = std::max(worst, std::fabs(m.y()[i] - std::cos(t)));
    });
    EXPECT_EQ(Data(m)->jacobian->isSparse, 1);
    EXPECT_GT(GetJacobianEvaluationCount(m.system), 0);
    EXPECT_LT(worst, 1e-5);
    EXPECT_GE(StatisticsOf(m).switchesToBdf, 1);
  }
  SetUseSparseJacobian(&dense);
}

// A fresh working state for the tests that call lsoda directly, so that its counters of
// repeated calls start at zero.
class FreshLsodaState {
 public:
  FreshLsodaState() : state_(CreateLsodaState()), previous_(SelectLsodaState(state_)) {}
  ~FreshLsodaState() {
    SelectLsodaState(previous_);
    FreeLsodaState(state_);
  }

 private:
  LsodaState* state_;
  LsodaState* previous_;
};

TEST(LsodaInput, NegativeToleranceIsIllegalInput) {
  TestModel m(2);
  FreshLsodaState fresh;
  m.derivatives = [](double, const double*, double* ydot) { ydot[0] = ydot[1] = 0; };
  std::vector<double> rtol = {-1, 1e-6}, atol = {1e-6, 1e-6}, work(13 * 2), tmp(2), acor(2), ewt(2),
                      savf(2);
  std::vector<int64_t> adams(12), bdf(5);
  std::vector<int> zero(2, 1);
  int n = 2, itol = 2, istate = 1, steps = 0, callSteps = 0, discFlag = 1, outputs = 0, forced = 0,
      cont = 0;
  double t = 0, tout = 1, tcrit = 2, tOut = 1, smallest = 1e30, largest = -1e30, interval = 1,
         hmax = 1e30, ct = 0;
  auto call = [&] {
    lsoda(m.system, nullptr, &n, m.y(), &t, &tout, &tcrit, &tOut, &itol, rtol.data(), atol.data(),
          &istate, work.data(), tmp.data(), acor.data(), ewt.data(), savf.data(), adams.data(),
          bdf.data(), &steps, &callSteps, &smallest, &largest, &discFlag, &interval, &outputs,
          &hmax, &forced, zero.data(), 0, &cont, &ct);
  };
  m.capture.Clear();
  std::optional<int> stop = KorGuard(call);
  EXPECT_FALSE(stop.has_value());
  EXPECT_EQ(istate, -3);
  EXPECT_EQ(m.capture.Err(), "\n\nIllegal rtol(0)=-1\n\n");
  // Five illegal inputs in a row end the run instead of looping.
  for (int k = 0; k < 3; ++k) {
    istate = 1;
    KorGuard(call);
  }
  istate = 1;
  stop = KorGuard(call);
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(*stop, 1);
  EXPECT_NE(m.capture.Err().find("Repeated occurrences of illegal input"), std::string::npos);
}

TEST(LsodaInput, RepeatedStartAtTheTargetTimeEndsTheRunTheFifthTime) {
  TestModel m(1);
  FreshLsodaState fresh;
  m.derivatives = [](double, const double*, double* ydot) { ydot[0] = 0; };
  std::vector<double> rtol = {1e-6}, atol = {1e-6}, work(13), tmp(1), acor(1), ewt(1), savf(1);
  std::vector<int64_t> adams(12), bdf(5);
  std::vector<int> zero(1, 1);
  int n = 1, itol = 2, istate = 1, steps = 0, callSteps = 0, discFlag = 1, outputs = 0, forced = 0,
      cont = 0;
  double t = 1, tout = 1, tcrit = 2, tOut = 1, smallest = 1e30, largest = -1e30, interval = 1,
         hmax = 1e30, ct = 0;
  m.capture.Clear();
  for (int k = 1; k <= 5; ++k) {
    std::optional<int> stop = KorGuard([&] {
      lsoda(m.system, nullptr, &n, m.y(), &t, &tout, &tcrit, &tOut, &itol, rtol.data(), atol.data(),
            &istate, work.data(), tmp.data(), acor.data(), ewt.data(), savf.data(), adams.data(),
            bdf.data(), &steps, &callSteps, &smallest, &largest, &discFlag, &interval, &outputs,
            &hmax, &forced, zero.data(), 0, &cont, &ct);
    });
    if (k < 5) {
      EXPECT_FALSE(stop.has_value());
      EXPECT_EQ(m.capture.Err(), "");
    } else {
      EXPECT_TRUE(stop.has_value());
      EXPECT_EQ(m.capture.Err(),
                "\n\nRepeated calls with istate=1 and t=1\n\n\n\nApparent infinite loop. Aborting "
                "run.\n\n");
    }
  }
}

TEST(LsodaPieces, InterpolationAndPowers) {
  struct Case {
    double x;
    int n;
    double expected;
  };
  for (const Case& c : {Case{2, 0, 1}, Case{2, 1, 2}, Case{2, 5, 32}, Case{-3, 3, -27},
                        Case{2, -2, 0.25}, Case{1.5, 7, std::pow(1.5, 7)}})
    EXPECT_DOUBLE_EQ(kor_pow_di(&c.x, &c.n), c.expected) << c.x << "^" << c.n;
  // Adams coefficients of order 1 and 2 and the BDF ones of order 2.
  LsodaElco elco;
  LsodaTesco tesco;
  int adams = 1, bdf = 2;
  cfode(&adams, elco, tesco);
  EXPECT_DOUBLE_EQ(elco[1][1], 1.0);
  EXPECT_DOUBLE_EQ(elco[2][1], 0.5);
  EXPECT_DOUBLE_EQ(elco[2][3], 0.5);
  EXPECT_DOUBLE_EQ(tesco[1][2], 2.0);
  EXPECT_DOUBLE_EQ(tesco[2][2], 12.0);
  cfode(&bdf, elco, tesco);
  EXPECT_DOUBLE_EQ(elco[2][1], 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(elco[2][3], 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(elco[5][1], 120.0 / 274.0);
  EXPECT_DOUBLE_EQ(tesco[1][2], 2.0);
}

TEST(LsodaPieces, ErrorWeightsAreTightAfterAStart) {
  TestModel m(2);
  double rtol[] = {1e-6, 1e-12}, atol[] = {1e-8, 1e-12}, y[] = {2.0, -1.0}, ewt[2];
  ewset(2, 4, rtol, atol, y, ewt, 0);
  EXPECT_DOUBLE_EQ(ewt[0], 1.0 / (2e-6 + 1e-8));
  ewset(2, 4, rtol, atol, y, ewt, 1);
  EXPECT_DOUBLE_EQ(ewt[0], 1.0 / (2e-10 + 1e-10));
  EXPECT_DOUBLE_EQ(ewt[1], 1.0 / (1e-12 + 1e-12));
  double zero[] = {0.0, 0.0};
  m.capture.Clear();
  std::optional<int> stop = KorGuard([&] { ewset(2, 4, zero, zero, y, ewt, 0); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_NE(m.capture.Err().find("Illegal value of ewt(0)="), std::string::npos);
}

TEST(LsodaDriver, ResidualColumnLeavesUnaffectedEntries) {
  TestModel m(3);
  m.derivatives = [](double, const double* y, double* ydot) {
    ydot[0] = y[0];
    ydot[1] = 2 * y[1];
    ydot[2] = 3 * y[2];
  };
  m.UseColumnSlot([](double, const double* y, double* column, int state) {
    column[state] = (state + 1) * y[state];
  });
  m.SetOptions(1e-6, 1, 1);
  std::optional<int> stop = KorGuard([&] { Integrate(m.system, 0, 0); });
  ASSERT_FALSE(stop.has_value());
  double y[3] = {1, 1, 1}, yp[3] = {0.1, 0.2, 0.3}, delta[3];
  int ires = 1;
  m.system->residualSlot(m.system, 0, y, yp, delta, &ires);
  EXPECT_DOUBLE_EQ(delta[2], 3 - 0.3);
  double unperturbed[3] = {delta[0], delta[1], delta[2]};
  y[1] = 1.5;
  m.system->residualColumnSlot(m.system, 0, y, yp, delta, 1);
  EXPECT_EQ(delta[0], unperturbed[0]);
  EXPECT_EQ(delta[2], unperturbed[2]);
  EXPECT_DOUBLE_EQ(delta[1], 3 - 0.2);
}

}  // namespace
