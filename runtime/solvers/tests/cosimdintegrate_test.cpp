// The implicit-model drivers: communication steps with DASKR (the iterative choice) and
// with DASSL against each other and a closed form, the switch below three unknowns, the
// settings of the DASKR path, discontinuities inside a step, and the whole-run driver.
#include "CosimDIntegrate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "dae_test_model.h"
#include "daskr_ilu.h"
#include "korcore.h"

namespace {

struct Record {
  double t;
  std::vector<double> y;
};
std::vector<Record>* records = nullptr;

void RecordOutput(GlobalSystem* system, double t, double* y, double*, int*) {
  if (records) records->push_back({t, std::vector<double>(y, y + system->nUnknowns)});
}

// A driver run of a DaeModel: run options, the output recorder and the arrays.
class DriverRun {
 public:
  DriverRun(DaeModel& model, int nStates, double interval, double finalTime, bool iterative,
            double startTime = 0.0, double tolerance = 1e-9)
      : model_(model),
        nStates_(nStates),
        interval_(interval),
        startTime_(startTime),
        tolerance_(tolerance) {
    SetGlobalSystem(model.system);
    records = &outputs;
    model.system->outputCallSlot = RecordOutput;
    SimOptions* o = model.system->simOptions;
    o->tolerance = tolerance;
    o->errorType = 0;
    o->printInterval = interval;
    o->finalTime = finalTime;
    int type = 0;
    setintol(&tolerance, &type);
    SetFinalTime(finalTime);
    KorGuard([&] { SetIterativeLinearSolver(iterative ? 1 : 0); });
    const int n = model.neq;
    markers.assign(static_cast<size_t>(n), 0);
    for (int i = nStates; i < n; ++i) markers[static_cast<size_t>(i)] = 1;
  }
  ~DriverRun() { records = nullptr; }

  std::optional<int> Start(std::vector<double>& y, std::vector<double>& yp) {
    const int n = model_.neq;
    return KorGuard([&] {
      DIntegrateStart(model_.system, nStates_, startTime_, startTime_ + interval_, interval_,
                      y.data(), yp.data(), 1e30, n, GetMachineEpsilon(), n + 21,
                      40 + 10 * n + n * n, 0, 0, markers.data());
    });
  }
  // From t to tout; the driver's result in *result.
  std::optional<int> Step(double t, double tout, std::vector<double>& y, std::vector<double>& yp,
                          int* result, int discOutput = 0, int stop = 0, int consistentStart = 0) {
    SetGlobalSystem(model_.system);
    return KorGuard([&] {
      *result = DIntegrateStep(model_.system, nStates_, t, tout, interval_, y.data(), yp.data(),
                               1e30, model_.neq, GetMachineEpsilon(), discOutput, 0, 2, 0,
                               consistentStart, markers.data(), &stop);
    });
  }
  // The whole run from 0 to the final time with the run driver; its result in *result.
  std::optional<int> WholeRun(double* t, std::vector<double>& y, std::vector<double>& yp,
                              int* result, int discOutput = 0) {
    SetCommunicationInterval(interval_);
    const int n = model_.neq;
    const size_t size = static_cast<size_t>(n);
    rtol_.assign(size, tolerance_);
    atol_.assign(size, tolerance_);
    iwork_.assign(size + 21, 0);
    int liw = n + 21, lrw = 40 + 10 * n + n * n;
    double interval = 0;
    return KorGuard([&] {
      *result = DIntegrate(model_.system, nStates_, t, GetFinalTime(), &interval, y.data(),
                           yp.data(), 1e30, n, iwork_.data(), GetMachineEpsilon(), rtol_.data(),
                           atol_.data(), discOutput, &liw, &lrw, 0, 0, 2, 0, markers.data());
    });
  }
  DIntegrateData* Data() const {
    return static_cast<DIntegrateData*>(model_.system->integratorWork);
  }

  std::vector<Record> outputs;
  std::vector<int> markers;

 private:
  DaeModel& model_;
  int nStates_;
  double interval_;
  double startTime_;
  double tolerance_;
  std::vector<double> rtol_, atol_;
  std::vector<int> iwork_;
};

// Ten communication steps of the linear DAE; the outputs at the communication times.
std::vector<Record> RunLinearDae(bool iterative, DIntegrateData* copy = nullptr) {
  DaeModel model(3);
  model.residual = LinearDae;
  DriverRun run(model, 2, 0.1, 10.0, iterative);
  std::vector<double> y = {1, 1, 0.5}, yp = {0, 0, 0};
  EXPECT_FALSE(run.Start(y, yp).has_value()) << model.capture.Err();
  // The consistent start has made y3 and the derivatives consistent.
  EXPECT_NEAR(y[2], 2.0, 1e-9);
  EXPECT_NEAR(yp[0], 0.0, 1e-9);
  EXPECT_NEAR(yp[1], -2.0, 1e-9);
  for (int k = 0; k < 10; ++k) {
    int result = -1;
    EXPECT_FALSE(run.Step(0.1 * k, 0.1 * (k + 1), y, yp, &result).has_value())
        << model.capture.Err();
    EXPECT_EQ(result, 1);
  }
  if (copy) *copy = *run.Data();
  EXPECT_EQ(model.capture.Err(), "");
  return run.outputs;
}

TEST(DIntegrateStep, TheIterativeChoiceRunsDaskrAndMatchesTheDasslRun) {
  DIntegrateData daskr{}, dassl{};
  std::vector<Record> a = RunLinearDae(true, &daskr);
  std::vector<Record> b = RunLinearDae(false, &dassl);
  // DASKR's arrays have the lengths of its direct path: 60 + 9 n + n^2 + n reals and
  // 40 + 2 n integers for n = 3.
  EXPECT_EQ(daskr.rworkSize, 60 + 9 * 3 + 9 + 3);
  EXPECT_EQ(daskr.iworkSize, 40 + 6);
  EXPECT_EQ(dassl.rworkSize, 40);
  // The first pass of the consistent start writes a record at 0, then the start and
  // every output time. The output times lie a few ulps past the communication points:
  // both integrators write each in the step that passes it, so the last is still to come
  // after the tenth step.
  ASSERT_EQ(a.size(), 11u);
  ASSERT_EQ(b.size(), 11u);
  EXPECT_EQ(a[0].t, 0.0);
  for (size_t k = 1; k < b.size(); ++k) {
    EXPECT_NEAR(a[k].t, 0.1 * static_cast<double>(k - 1), 1e-12);
    EXPECT_NEAR(a[k].t, b[k].t, 1e-14);
    const std::vector<double> exact = LinearDaeExact(a[k].t);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(a[k].y[i], exact[i], 2e-8) << k << " " << i;
      EXPECT_NEAR(a[k].y[i], b[k].y[i], 4e-8) << k << " " << i;
    }
  }
}

TEST(DIntegrateStep, BelowThreeUnknownsTheIterativeChoiceSwitchesToDassl) {
  DaeModel model(2);
  model.residual = [](double, const double* y, const double* yp, double* delta) {
    delta[0] = -y[0] - yp[0];
    delta[1] = y[0] - y[1];
  };
  DriverRun run(model, 1, 0.1, 10.0, true);
  std::vector<double> y = {1, 1}, yp = {-1, 0};
  ASSERT_FALSE(run.Start(y, yp).has_value());
  const std::string lines =
      "Iterative methods can only be used with more than 2 state variables\n"
      "An automatic switch to direct algorithm has been processed.\n";
  EXPECT_EQ(model.capture.Err(), lines);
  EXPECT_EQ(UseIterativeLinearSolver(), 0);
  for (int k = 0; k < 3; ++k) {
    int result = -1;
    ASSERT_FALSE(run.Step(0.1 * k, 0.1 * (k + 1), y, yp, &result).has_value());
    EXPECT_EQ(result, 1);
  }
  EXPECT_EQ(model.capture.Err(), lines);  // once, at the start
  EXPECT_EQ(run.Data()->rworkSize, 40);   // DASSL's block, not DASKR's arrays
  EXPECT_NEAR(y[0], std::exp(-0.3), 1e-8);
  EXPECT_NEAR(y[1], y[0], 1e-12);
}

TEST(DIntegrateStep, ToutBeyondTheFinalTimeAndTheStopFlag) {
  DaeModel model(3);
  model.residual = LinearDae;
  DriverRun run(model, 2, 0.1, 0.25, true);
  std::vector<double> y = {1, 1, 2}, yp = {0, -2, -2};
  ASSERT_FALSE(run.Start(y, yp).has_value());
  int result = -1;
  ASSERT_FALSE(run.Step(0.0, 0.2, y, yp, &result).has_value());
  // The stop flag: nothing is integrated.
  const std::vector<double> before = y;
  const size_t outputs = run.outputs.size();
  ASSERT_FALSE(run.Step(0.2, 0.3, y, yp, &result, 0, 1).has_value());
  EXPECT_EQ(result, 1);
  EXPECT_EQ(y, before);
  EXPECT_EQ(run.outputs.size(), outputs);
  // Beyond the final time 0.25 only to 0.25.
  ASSERT_FALSE(run.Step(0.2, 0.3, y, yp, &result).has_value());
  EXPECT_EQ(result, 1);
  const std::vector<double> exact = LinearDaeExact(0.25);
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(y[i], exact[i], 2e-8) << i;
  EXPECT_NEAR(run.outputs.back().t, 0.25, 1e-14);
}

// Communication steps of half the output interval, without consistent starts.
// The first step after the start has no integration to continue (no step has been taken
// yet): it starts the integrator afresh; the later ones continue.
// The run's interval is stretched by 10 ulps, so every output time lies a little past its
// communication point. DASSL integrates towards the output time with the end of the step
// as its stop time: it stops there and writes the output time in the step that passes
// it. DASKR refuses a stop time before its target and is given the end of the step
// instead; it writes the same records.
TEST(DIntegrateStep, StepsShorterThanTheOutputInterval) {
  for (bool iterative : {false, true}) {
    SCOPED_TRACE(iterative ? "daskr" : "dassl");
    DaeModel model(3);
    model.residual = LinearDae;
    DriverRun run(model, 2, 0.1, 10.0, iterative);
    std::vector<double> y = {1, 1, 2}, yp = {0, -2, -2};
    ASSERT_FALSE(run.Start(y, yp).has_value());
    EXPECT_EQ(run.Data()->info[0], 0);
    for (int k = 0; k < 6; ++k) {
      int result = -1;
      ASSERT_FALSE(run.Step(0.05 * k, 0.05 * (k + 1), y, yp, &result).has_value());
      EXPECT_EQ(result, 1);
      EXPECT_EQ(run.Data()->info[0], 1);
      const std::vector<double> exact = LinearDaeExact(0.05 * (k + 1));
      for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(y[i], exact[i], 2e-8) << k << " " << i;
    }
    EXPECT_EQ(model.capture.Err(), "");
    const double interval = GetCommunicationInterval();
    ASSERT_GT(interval, 0.1);
    const std::vector<double> expected = {0, 0, interval, interval + interval};
    std::vector<double> times;
    for (const Record& r : run.outputs) times.push_back(r.t);
    EXPECT_EQ(times, expected);
    for (const Record& r : run.outputs) {
      const std::vector<double> exact = LinearDaeExact(r.t);
      for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(r.y[i], exact[i], 2e-8) << r.t << " " << i;
    }
  }
}

// One communication step over many output times, on a DAE that the method integrates
// exactly (y1 = 1, y2 = t, y3 = y1 + y2), so that its steps grow to several output intervals.
// DASKR ends the step that reaches the end of the communication step at the stop time, past
// the output times the step took on the way: each of them is written all the same, at its
// time. DASSL writes the output times it passes. For both the next lies past the end of the
// step (by the grid's rounding) and is left to the next step.
TEST(DIntegrateStep, AStepOverManyOutputTimesWritesEachOfThem) {
  for (bool iterative : {false, true}) {
    SCOPED_TRACE(iterative ? "daskr" : "dassl");
    DaeModel model(3);
    model.residual = [](double, const double* y, const double* yp, double* delta) {
      delta[0] = -yp[0];
      delta[1] = 1.0 - yp[1];
      delta[2] = y[0] + y[1] - y[2];
    };
    DriverRun run(model, 2, 0.1, 100.0, iterative);
    std::vector<double> y = {1, 0, 1}, yp = {0, 1, 1};
    ASSERT_FALSE(run.Start(y, yp).has_value());
    int result = -1;
    ASSERT_FALSE(run.Step(0.0, 2.5, y, yp, &result).has_value());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(model.capture.Err(), "");
    // The consistent start's record at 0, the start's, then the output times as the driver
    // counts them.
    const double interval = GetCommunicationInterval();
    std::vector<double> expected = {0, 0};
    for (double next = interval; next < 2.5; next += interval) expected.push_back(next);
    std::vector<double> times;
    for (const Record& r : run.outputs) times.push_back(r.t);
    EXPECT_EQ(times, expected);
    for (const Record& r : run.outputs) {
      EXPECT_NEAR(r.y[0], 1.0, 1e-12) << r.t;
      EXPECT_NEAR(r.y[1], r.t, 1e-12) << r.t;
      EXPECT_NEAR(r.y[2], 1.0 + r.t, 1e-12) << r.t;
    }
  }
}

// A state event at y1 = 0.25 on y1' = 1 with the iterative choice: it is counted, written
// just before and after, and the run goes on past it.
TEST(DIntegrateStep, ADiscontinuityInsideTheStepIsLocatedCountedAndPassed) {
  DaeModel model(3);
  int branch = 0;
  model.residual = [](double, const double* y, const double* yp, double* delta) {
    delta[0] = 1.0 - yp[0];
    delta[1] = -y[1] - yp[1];
    delta[2] = y[0] + y[1] - y[2];
  };
  model.submodel = [&](double, const double* y) {
    int now = y[0] > 0.25 ? 1 : 0;
    if (GetDisconMode() == 0) branch = now;
    int changed = now != branch ? 1 : 0;
    ReportDiscontinuity(&changed);
  };
  DriverRun run(model, 2, 0.1, 10.0, true);
  std::vector<double> y = {0, 1, 1}, yp = {1, -1, 0};
  ASSERT_FALSE(run.Start(y, yp).has_value());
  int result = -1;
  for (int k = 0; k < 4; ++k)
    ASSERT_FALSE(run.Step(0.1 * k, 0.1 * (k + 1), y, yp, &result, 1).has_value())
        << model.capture.Err();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(*run.Data()->disconCount, 1);
  bool before = false, after = false;
  for (const Record& r : run.outputs) {
    before = before || (r.t <= 0.25 && r.t > 0.25 - 1e-9);
    after = after || (r.t > 0.25 && r.t < 0.25 + 1e-9);
  }
  EXPECT_TRUE(before);
  EXPECT_TRUE(after);
  EXPECT_NEAR(y[0], 0.4, 1e-9);
  EXPECT_NEAR(y[1], std::exp(-0.4), 1e-8);
}

// y1' = 0, y2' = +1 or -1 and y3 = y1 + y2 from (1, 0, 1): y2 rises until it passes
// `rise`, falls after that, and rises again once it has fallen below `fall`. A submodel
// reports each switch through the discontinuity protocol; the slope follows where the
// consistent start updates the model. Closed form: y2 = t up to rise, 2 rise - t up to
// 2 rise - fall, then t - 2 rise + 2 fall.
struct SwitchingRamp {
  double rise, fall;
  double Y2(double t) const {
    if (t <= rise) return t;
    if (t <= 2 * rise - fall) return 2 * rise - t;
    return t - 2 * rise + 2 * fall;
  }
};

struct EventCase {
  const char* name;
  SwitchingRamp ramp;
  std::vector<int64_t> events;  // counted in the first and in the second step
  int discOutput = 0;
  int consistentStart = 0;  // at the second step
};

// What the driver did over the communication steps 0 -> 2.5 -> 3 with output times 0.1
// apart.
struct EventRun {
  std::vector<int> results;
  std::vector<double> ends;  // y2 at the end of each step
  std::vector<int64_t> events;
  std::vector<Record> outputs;
  std::string err;
};

// The model of a ramp; *branch holds its state (0 rising, 1 falling, 2 rising again).
void InstallSwitchingRamp(DaeModel& model, const SwitchingRamp& ramp, int* branch) {
  model.submodel = [ramp, branch](double, const double* y) {
    const int now = *branch == 0   ? (y[1] > ramp.rise ? 1 : 0)
                    : *branch == 1 ? (y[1] < ramp.fall ? 2 : 1)
                                   : 2;
    if (GetDisconMode() == 0) *branch = now;
    int changed = now != *branch ? 1 : 0;
    ReportDiscontinuity(&changed);
  };
  model.residual = [branch](double, const double* y, const double* yp, double* delta) {
    delta[0] = -yp[0];
    delta[1] = (*branch == 1 ? -1.0 : 1.0) - yp[1];
    delta[2] = y[0] + y[1] - y[2];
  };
}

EventRun RunSwitchingRamp(bool iterative, const EventCase& c) {
  DaeModel model(3);
  int branch = 0;
  InstallSwitchingRamp(model, c.ramp, &branch);
  DriverRun run(model, 2, 0.1, 100.0, iterative);
  std::vector<double> y = {1, 0, 1}, yp = {0, 1, 1};
  EventRun out;
  if (run.Start(y, yp).has_value()) return out;
  const double points[] = {0.0, 2.5, 3.0};
  for (int k = 0; k < 2; ++k) {
    int result = -1;
    if (run.Step(points[k], points[k + 1], y, yp, &result, c.discOutput, 0,
                 k == 1 ? c.consistentStart : 0)
            .has_value())
      break;
    out.results.push_back(result);
    out.ends.push_back(y[1]);
    out.events.push_back(*run.Data()->disconCount);
  }
  out.outputs = run.outputs;
  out.err = model.capture.Err();
  return out;
}

// Events through the driver, with DASSL and with DASKR, against the closed form at the
// ends of the communication steps and at every record: each event is counted in the step
// in which it lies, and both integrators write the same records: the start's two, one at
// each output time (the one at 2.5, 6e-15 past the end of the first step on the grid, in
// the second step), and with the outputs at discontinuities, one just before and one just
// after each event and one at the end of each step.
TEST(DIntegrateStep, EventsGiveTheClosedFormWithBothIntegrators) {
  const double none = -1e30;
  const std::vector<EventCase> cases = {
      {"between two output times in the last output interval", {2.45, none}, {1, 0}},
      {"at an output time in the last output interval", {2.4, none}, {1, 0}},
      {"just before the end of the step", {2.5 - 1e-7, none}, {1, 0}},
      {"at the end of the step (passed just after it)", {2.5, none}, {0, 1}},
      {"early in the step", {0.33, none}, {1, 0}},
      {"in the second step", {2.71, none}, {0, 1}},
      {"at an output time in the second step", {2.7, none}, {0, 1}},
      {"two in the last output intervals", {2.25, 2.15}, {2, 0}},
      {"with outputs at discontinuities", {2.45, none}, {1, 0}, 1},
      {"with a consistent start at the second step", {2.45, none}, {1, 0}, 0, 1},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> eventTimes = {c.ramp.rise};
    if (c.ramp.fall > none) eventTimes.push_back(2 * c.ramp.rise - c.ramp.fall);
    std::vector<double> expected = {0, 0};
    for (int k = 1; k < 30; ++k) expected.push_back(0.1 * k);
    if (c.discOutput) {
      for (double te : eventTimes) expected.insert(expected.end(), {te, te});
      expected.insert(expected.end(), {2.5, 3.0});
    }
    std::sort(expected.begin(), expected.end());

    const EventRun dassl = RunSwitchingRamp(false, c), daskr = RunSwitchingRamp(true, c);
    for (const EventRun* run : {&dassl, &daskr}) {
      SCOPED_TRACE(run == &dassl ? "dassl" : "daskr");
      EXPECT_EQ(run->err, "");
      EXPECT_EQ(run->results, std::vector<int>({1, 1}));
      EXPECT_EQ(run->events, std::vector<int64_t>({c.events[0], c.events[0] + c.events[1]}));
      EXPECT_EQ(run->ends.size(), 2u);
      for (size_t k = 0; k < run->ends.size(); ++k)
        EXPECT_NEAR(run->ends[k], c.ramp.Y2(k == 0 ? 2.5 : 3.0), 1e-8) << k;
      EXPECT_EQ(run->outputs.size(), expected.size());
      for (size_t k = 0; k < std::min(expected.size(), run->outputs.size()); ++k) {
        const Record& r = run->outputs[k];
        EXPECT_NEAR(r.t, expected[k], 1e-9) << k;
        if (k > 0) {
          EXPECT_GE(r.t, run->outputs[k - 1].t) << k;
        }
        EXPECT_NEAR(r.y[0], 1.0, 1e-12) << r.t;
        EXPECT_NEAR(r.y[1], c.ramp.Y2(r.t), 1e-8) << r.t;
        EXPECT_NEAR(r.y[2], 1.0 + r.y[1], 1e-12) << r.t;
      }
    }
    EXPECT_EQ(daskr.outputs.size(), dassl.outputs.size());
    for (size_t k = 0; k < std::min(dassl.outputs.size(), daskr.outputs.size()); ++k)
      EXPECT_NEAR(daskr.outputs[k].t, dassl.outputs[k].t, 1e-12) << k;
  }
}

// The whole-run driver with outputs at discontinuities, on the ramp that turns at 2.45:
// the step that passes the output time 2.4 passes the event as well, which is held and
// reported by the next call. The records just before and just after it are written at
// its time, with the state there.
TEST(DIntegrate, TheRecordsAtAHeldEventAreWrittenAtItsTime) {
  const SwitchingRamp ramp = {2.45, -1e30};
  for (bool iterative : {false, true}) {
    SCOPED_TRACE(iterative ? "daskr" : "dassl");
    DaeModel model(3);
    int branch = 0;
    InstallSwitchingRamp(model, ramp, &branch);
    DriverRun run(model, 2, 0.1, 3.0, iterative);
    std::vector<double> y = {1, 0, 1}, yp = {0, 1, 1};
    int result = -1;
    double t = 0;
    ASSERT_FALSE(run.WholeRun(&t, y, yp, &result, 1).has_value()) << model.capture.Err();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(model.capture.Err(), "");
    EXPECT_NEAR(y[1], ramp.Y2(3.0), 1e-8);
    int nearEvent = 0;
    for (size_t k = 0; k < run.outputs.size(); ++k) {
      const Record& r = run.outputs[k];
      if (k > 0) {
        EXPECT_GE(r.t, run.outputs[k - 1].t) << k;
      }
      EXPECT_NEAR(r.y[1], ramp.Y2(r.t), 1e-8) << r.t;
      if (std::fabs(r.t - 2.45) < 1e-9) ++nearEvent;
    }
    EXPECT_EQ(nearEvent, 2);
  }
}

// y1' = -y1, y2' = -2 y2 and y3 = y1 + y2 from (1, 1, 2) with output times 0.002 apart:
// the steps of the method span several of them, so that the step that ends at the end of a
// communication step passes some, which DASKR writes from its history. Every record against
// the closed form at the accuracy of the run (an interpolation of order 1 is off by 6e-5
// there), and DASSL's record times against DASKR's.
TEST(DIntegrateStep, OutputTimesPassedByTheLastStepAreInterpolatedAtTheMethodsOrder) {
  std::vector<std::vector<double>> times(2);
  for (bool iterative : {false, true}) {
    SCOPED_TRACE(iterative ? "daskr" : "dassl");
    DaeModel model(3);
    model.residual = [](double, const double* y, const double* yp, double* delta) {
      delta[0] = -y[0] - yp[0];
      delta[1] = -2 * y[1] - yp[1];
      delta[2] = y[0] + y[1] - y[2];
    };
    DriverRun run(model, 2, 0.002, 100.0, iterative);
    std::vector<double> y = {1, 1, 2}, yp = {-1, -2, -3};
    ASSERT_FALSE(run.Start(y, yp).has_value());
    for (int k = 0; k < 4; ++k) {
      int result = -1;
      ASSERT_FALSE(run.Step(0.25 * k, 0.25 * (k + 1), y, yp, &result).has_value());
      EXPECT_EQ(result, 1);
    }
    EXPECT_EQ(model.capture.Err(), "");
    ASSERT_EQ(run.outputs.size(), 2u + 499u);  // the start's two, then 0.002 to 0.998
    double worst = 0;
    for (const Record& r : run.outputs) {
      times[iterative].push_back(r.t);
      const double exact[3] = {std::exp(-r.t), std::exp(-2 * r.t),
                               std::exp(-r.t) + std::exp(-2 * r.t)};
      for (int i = 0; i < 3; ++i) worst = std::max(worst, std::fabs(r.y[i] - exact[i]));
    }
    EXPECT_LT(worst, 5e-8);
  }
  EXPECT_EQ(times[0], times[1]);
}

// The linear DAE with a residual that is NaN past 0.25: no step can pass it. The
// integrator ends with its own diagnosis and both drivers stop with it.
TEST(ImplicitDrivers, AModelUndefinedPastATimeEndsTheRunWithTheDiagnosis) {
  for (int iterative = 0; iterative <= 1; ++iterative) {
    const std::string diagnosis = iterative ? "the corrector has failed to converge repeatedly.\n\n"
                                            : "the step is\n unacceptably small.\n\n";
    for (int whole = 0; whole <= 1; ++whole) {
      SCOPED_TRACE(std::string(iterative ? "daskr" : "dassl") + (whole ? " run" : " steps"));
      DaeModel model(3);
      model.residual = UndefinedPast(0.25, LinearDae, 3);
      DriverRun run(model, 2, 0.1, 1.0, iterative != 0);
      std::vector<double> y = {1, 1, 2}, yp = {0, -2, -2};
      int result = -1;
      double t = 0;
      if (whole) {
        ASSERT_FALSE(run.WholeRun(&t, y, yp, &result).has_value()) << model.capture.Err();
      } else {
        ASSERT_FALSE(run.Start(y, yp).has_value());
        for (int k = 0; k < 10 && result != 0; ++k) {
          t = 0.1 * k;
          ASSERT_FALSE(run.Step(t, 0.1 * (k + 1), y, yp, &result).has_value());
        }
        EXPECT_EQ(t, 0.2);  // the step from 0.2 to 0.3 fails
      }
      EXPECT_EQ(result, 0);
      const std::string err = model.capture.Err();
      EXPECT_NE(err.find(diagnosis), std::string::npos) << err;
      const std::string last = "Did not complete the solution\n";
      ASSERT_GE(err.size(), last.size());
      EXPECT_EQ(err.substr(err.size() - last.size()), last);
      EXPECT_LT(model.evaluations + model.columnEvaluations, 20000);
    }
  }
}

// The linear DAE with an algebraic equation that has no solution, y3^2 + 1 = 0: the
// consistent start fails, each driver warns about it and goes on.
TEST(ImplicitDrivers, AnUnsuccessfulStartIsWarnedAbout) {
  const std::string failed =
      "No good solution obtained for stabilizing/consistent starting values run.\n";
  auto unsolvable = [](double t, const double* y, const double* yp, double* delta) {
    LinearDae(t, y, yp, delta);
    delta[2] = y[2] * y[2] + 1.0;
  };
  const std::string examine = "Examine results carefully!\n\n";
  {
    SCOPED_TRACE("run driver");
    DaeModel model(3);
    model.residual = unsolvable;
    DriverRun run(model, 2, 0.1, 0.2, false);
    std::vector<double> y = {1, 1, 2}, yp = {0, -2, -2};
    int result = -1;
    double t = 0;
    ASSERT_FALSE(run.WholeRun(&t, y, yp, &result).has_value());
    EXPECT_NE(model.capture.Err().find(failed +
                                       "Warning stabilizing/consistent starting values run may "
                                       "have been unsuccessful.\n" +
                                       examine),
              std::string::npos)
        << model.capture.Err();
  }
  {
    SCOPED_TRACE("stabilizing start");
    DaeModel model(3, 0, KOR_RUN_STABILIZING | KOR_RUN_DYNAMIC);
    model.residual = unsolvable;
    DriverRun run(model, 2, 0.1, 0.2, false);
    std::vector<double> y = {1, 1, 2}, yp = {0, -2, -2};
    ASSERT_FALSE(run.Start(y, yp).has_value());
    EXPECT_EQ(model.capture.Err(),
              failed + "Warning stabilizing run may have been unsuccessful.\n" + examine);
  }
  {
    SCOPED_TRACE("consistent start of a step");
    DaeModel model(3, 1);
    // A model variable that changes at every evaluation: the later start iterates.
    model.variables = [&](double, const double*, int*) { model.system->v[0] += 1; };
    model.residual = LinearDae;
    DriverRun run(model, 2, 0.1, 0.2, false);
    std::vector<double> y = {1, 1, 2}, yp = {0, -2, -2};
    ASSERT_FALSE(run.Start(y, yp).has_value());
    ASSERT_EQ(model.capture.Err(), "");
    model.residual = unsolvable;
    int result = -1;
    ASSERT_FALSE(run.Step(0, 0.1, y, yp, &result, 0, 0, 1).has_value());
    EXPECT_EQ(model.capture.Err().find(failed +
                                       "Warning consistent starting values run may have been "
                                       "unsuccessful.\n" +
                                       examine),
              0u)
        << model.capture.Err();
  }
}

// The history DASSL leaves after a call, as the driver reads it for the output times a return
// passed (DasslInterpolate): y' = 3 t^2 from 0, whose solution t^3 the method follows exactly
// once its order has reached 3 (the steps of lower order before leave y off by a constant);
// over the last step y rises as t^3 and y' = 3 t^2 (an interpolant of fewer columns than the
// order of that step is off by its last difference, some 1e-2 here).
TEST(DIntegrateStep, DasslsHistoryGivesThePolynomialSolutionInsideItsLastStep) {
  DaeModel model(1);
  model.residual = [](double t, const double*, const double* yp, double* delta) {
    delta[0] = 3 * t * t - yp[0];
  };
  DasslRun run(model, 1e-10, 1e-10);
  double t = 0, y = 0, yp = 0;
  ASSERT_FALSE(run.Call(&t, &y, &yp, 2.0).has_value()) << model.capture.Err();
  ASSERT_EQ(run.idid, 3);
  const double tn = run.rwork[3], hold = run.rwork[6];
  ASSERT_GE(run.iwork[7], 3);
  ASSERT_GT(hold, 0.05);
  const int n = 1;
  double yEnd = 0, ypEnd = 0;
  DasslInterpolate(&n, run.rwork.data(), run.iwork.data(), tn, &yEnd, &ypEnd);
  for (double f : {0.0, 0.1, 0.5, 0.9, 1.0}) {
    const double tx = tn - f * hold;
    double yi = 0, ypi = 0;
    DasslInterpolate(&n, run.rwork.data(), run.iwork.data(), tx, &yi, &ypi);
    EXPECT_NEAR(yEnd - yi, tn * tn * tn - tx * tx * tx, 1e-10) << tx;
    EXPECT_NEAR(ypi, 3 * tx * tx, 1e-9) << tx;
  }
}

TEST(DIntegrateStep, WithoutARecordNothingRuns) {
  DaeModel model(3);
  model.residual = LinearDae;
  EXPECT_EQ(GetDNextPrintTime(model.system), 1e-30);
  std::vector<double> y(3), yp(3);
  int stop = 0, result = -1;
  KorGuard([&] {
    result = DIntegrateStep(model.system, 2, 0, 1, 0.1, y.data(), yp.data(), 1e30, 3, 1e-16, 0, 0,
                            0, 0, 0, nullptr, &stop);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(model.capture.Err(), "\nDIntegrateStep called before DIntegrateStart.\n");
  EXPECT_EQ(DIntegrateNoop(), 1);
  EXPECT_EQ(DIntegrateReady(model.system, 3, 0, 1), 1);
}

TEST(DaeSolverSettings, TheDaskrPathSettingsAndLengths) {
  DaeModel model(5);
  model.system->runFlags->maxDaeOrder = 4;
  const int n = 5;
  std::vector<int> ipar(30, -7), info(20, 9);
  std::vector<double> rpar(4, -7);
  int lrw = 0, liw = 0;
  SetDaeSolverInfo(ipar.data(), rpar.data(), info.data(), &lrw, &liw, n);
  EXPECT_EQ(std::vector<int>(ipar.begin(), ipar.begin() + 11),
            std::vector<int>({4, 4, 5, 5, 2, 4, 1, 1, 1, 0, 1}));
  EXPECT_EQ(rpar[0], 0.005);
  EXPECT_EQ(rpar[1], 0.05);
  std::vector<int> expectedInfo(20, 0);
  for (int i : {6, 8, 12, 14, 15, 17}) expectedInfo[static_cast<size_t>(i)] = 1;
  EXPECT_EQ(info, expectedInfo);
  EXPECT_EQ(lrw, 60 + 8 * n + n * n + n);
  EXPECT_EQ(liw, 40 + 2 * n);

  std::vector<int> iwork(static_cast<size_t>(liw), 0);
  std::vector<double> rwork(static_cast<size_t>(lrw), 0.0);
  const std::vector<int> markers = {0, 1, 0, 1, 0};
  SetDaeSolverIwork(iwork.data(), rwork.data(), info.data(), markers.data(), n, 2);
  EXPECT_EQ(std::vector<int>(iwork.begin() + 40, iwork.begin() + 45),
            std::vector<int>({1, 1, 1, -1, 1}));
  EXPECT_EQ(iwork[2], 4);
  EXPECT_EQ(rwork[1], 1e30);
  EXPECT_EQ(iwork[23], n);
  EXPECT_EQ(iwork[24], n);
  EXPECT_EQ(iwork[25], 5);
  EXPECT_EQ(rwork[9], 0.05);
  // The preconditioner lengths reserved agree with the preconditioner's own minimum.
  int lwpMin = 0, liwpMin = 0, ierr = -1;
  DSPSETUP(&n, &iwork[26], &iwork[27], rpar.data(), ipar.data(), &ierr, &lwpMin, &liwpMin);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(iwork[26], lwpMin);
  EXPECT_EQ(iwork[27], liwpMin);
  EXPECT_EQ(iwork[26], 3 * n * n + 2 * n);
  EXPECT_EQ(iwork[27], 5 * n * n + 7 * n + 1);
  EXPECT_EQ(iwork[31], 0);  // no initial-condition controls with these settings
}

// The whole-run driver: an output at every communication time (after the record of the
// consistent start's first pass), the last interval cut to the final time, and DASKR with
// the iterative choice.
TEST(DIntegrate, OutputsAtEveryCommunicationTimeToTheFinalTime) {
  for (int iterative = 0; iterative <= 1; ++iterative) {
    for (double tfinal : {0.35, 0.3 + 1e-9}) {
      DaeModel model(3);
      model.residual = LinearDae;
      DriverRun run(model, 2, 0.1, tfinal, iterative != 0);
      SetCommunicationInterval(0.1);
      std::vector<double> y = {1, 1, 2}, yp = {0, -2, -2};
      std::vector<double> rtol(3, 1e-9), atol(3, 1e-9);
      std::vector<int> iwork(3 + 21, 0);
      int liw = 3 + 21, lrw = 40 + 10 * 3 + 9, result = -1;
      double t = 0, interval = 0;
      ASSERT_FALSE(KorGuard([&] {
                     result =
                         DIntegrate(model.system, 2, &t, tfinal, &interval, y.data(), yp.data(),
                                    1e30, 3, iwork.data(), GetMachineEpsilon(), rtol.data(),
                                    atol.data(), 0, &liw, &lrw, 0, 0, 2, 0, run.markers.data());
                   }).has_value())
          << model.capture.Err();
      EXPECT_EQ(result, 1);
      EXPECT_EQ(t, tfinal);
      std::vector<double> times;
      for (const Record& r : run.outputs) times.push_back(r.t);
      const std::vector<double> expected = tfinal > 0.31
                                               ? std::vector<double>{0, 0, 0.1, 0.2, 0.3, 0.35}
                                               : std::vector<double>{0, 0, 0.1, 0.2, tfinal};
      ASSERT_EQ(times.size(), expected.size()) << tfinal;
      for (size_t k = 0; k < times.size(); ++k) EXPECT_NEAR(times[k], expected[k], 1e-12);
      const std::vector<double> exact = LinearDaeExact(tfinal);
      for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(y[i], exact[i], 2e-8);
      if (iterative) {
        EXPECT_EQ(liw, 40 + 2 * 3);
      }
    }
  }
}

// A run of three unknowns, then one of a single unknown in the same process: the second
// consistent start gets a matrix of its own size (a larger one is read out of bounds).
TEST(DIntegrate, ALaterRunOfFewerUnknownsStartsOnAMatrixOfItsSize) {
  for (int neq : {3, 1}) {
    DaeModel model(neq);
    if (neq == 3)
      model.residual = LinearDae;
    else
      model.residual = [](double, const double* y, const double* yp, double* delta) {
        delta[0] = -y[0] - yp[0];
      };
    DriverRun run(model, neq == 3 ? 2 : 1, 0.1, 0.2, false);
    SetCommunicationInterval(0.1);
    std::vector<double> y = neq == 3 ? std::vector<double>{1, 1, 2} : std::vector<double>{1};
    std::vector<double> yp = neq == 3 ? std::vector<double>{0, -2, -2} : std::vector<double>{-1};
    std::vector<double> rtol(static_cast<size_t>(neq), 1e-9), atol = rtol;
    std::vector<int> iwork(static_cast<size_t>(neq) + 21, 0);
    int liw = neq + 21, lrw = 40 + 10 * neq + neq * neq, result = -1;
    double t = 0, interval = 0;
    ASSERT_FALSE(KorGuard([&] {
                   result = DIntegrate(model.system, neq == 3 ? 2 : 1, &t, 0.2, &interval, y.data(),
                                       yp.data(), 1e30, neq, iwork.data(), GetMachineEpsilon(),
                                       rtol.data(), atol.data(), 0, &liw, &lrw, 0, 0, 2, 0,
                                       run.markers.data());
                 }).has_value())
        << model.capture.Err();
    EXPECT_EQ(result, 1) << neq;
    const double expected = neq == 3 ? LinearDaeExact(0.2)[0] : std::exp(-0.2);
    EXPECT_NEAR(y[0], expected, 1e-7) << neq;
  }
}

TEST(DIntegrate, ASingleUnknownWithTheIterativeChoiceRunsDassl) {
  DaeModel model(1);
  model.residual = [](double, const double* y, const double* yp, double* delta) {
    delta[0] = -y[0] - yp[0];
  };
  DriverRun run(model, 1, 0.1, 0.2, true);
  SetCommunicationInterval(0.1);
  std::vector<double> y = {1}, yp = {-1}, rtol(1, 1e-9), atol(1, 1e-9);
  std::vector<int> iwork(22, 0);
  int liw = 22, lrw = 60, result = -1;
  double t = 0, interval = 0;
  ASSERT_FALSE(KorGuard([&] {
                 result = DIntegrate(model.system, 1, &t, 0.2, &interval, y.data(), yp.data(), 1e30,
                                     1, iwork.data(), GetMachineEpsilon(), rtol.data(), atol.data(),
                                     0, &liw, &lrw, 0, 0, 2, 0, nullptr);
               }).has_value());
  EXPECT_EQ(result, 1);
  EXPECT_EQ(model.capture.Err(),
            "Iterative methods can only be used with more than 2 state variables\n"
            "An automatic switch to direct algorithm has been processed.\n");
  EXPECT_EQ(liw, 22);  // the direct path keeps the caller's lengths
  EXPECT_NEAR(y[0], std::exp(-0.2), 1e-8);
}

}  // namespace

namespace {

// The DASKR path of the whole-run driver takes the first element of each tolerance array
// for every unknown: a run whose later elements are far tighter is the run with every
// element equal to the first, record for record.
TEST(DIntegrate, TheIterativePathTakesTheFirstToleranceForEveryUnknown) {
  auto wholeRun = [](double laterTolerance) {
    DaeModel model(3);
    model.residual = LinearDae;
    DriverRun run(model, 2, 0.1, 0.3, true);
    SetCommunicationInterval(0.1);
    std::vector<double> y = {1, 1, 2}, yp = {0, -2, -2};
    std::vector<double> tolerances = {1e-4, laterTolerance, laterTolerance};
    std::vector<double> rtol = tolerances, atol = tolerances;
    std::vector<int> iwork(3 + 21, 0);
    int liw = 3 + 21, lrw = 40 + 10 * 3 + 9, result = -1;
    double t = 0, interval = 0;
    EXPECT_FALSE(KorGuard([&] {
                   result = DIntegrate(model.system, 2, &t, 0.3, &interval, y.data(), yp.data(),
                                       1e30, 3, iwork.data(), GetMachineEpsilon(), rtol.data(),
                                       atol.data(), 0, &liw, &lrw, 0, 0, 2, 0, run.markers.data());
                 }).has_value())
        << model.capture.Err();
    EXPECT_EQ(result, 1);
    std::vector<double> values;
    for (const Record& r : run.outputs) {
      values.push_back(r.t);
      values.insert(values.end(), r.y.begin(), r.y.end());
    }
    return values;
  };
  const std::vector<double> uniform = wholeRun(1e-4);
  ASSERT_EQ(uniform.size(), 5u * 4u);
  EXPECT_EQ(wholeRun(1e-11), uniform);
}

}  // namespace

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// The ramp of the sweeps: y1' = 0, y2' = +1 switched to -1, +1, ... at each event, y3 = y1 + y2,
// from (1, 0, 1) at the start time t0. Both integrators solve it exactly, so the closed form
// holds to rounding. Its nonlinear form has y2 = tan(theta) for the ramp theta, y2' = +-(1 +
// y2^2): a closed form the integrators meet to their tolerance, between their steps too. An
// event is a time event at its time, a state event where y2 passes its value there, or both
// at once (one switch that the model reports both ways). At a time event the model takes its
// new branch from the event's time on, or only after it (kAfter).
enum EventKind { kTimeEvent = 1, kStateEvent = 2, kTimeAndStateEvent = 3, kAfter = 4 };
struct RampEvent {
  double time;
  int kind;
};
struct EventRamp {
  double t0 = 0;
  std::vector<RampEvent> events;
  bool nonlinear = false;
  double Theta(double t) const {
    double theta = 0, from = t0, slope = 1;
    for (const RampEvent& e : events) {
      if (t <= e.time) break;
      theta += slope * (e.time - from);
      from = e.time;
      slope = -slope;
    }
    return theta + slope * (t - from);
  }
  double Y2(double t) const { return nonlinear ? std::tan(Theta(t)) : Theta(t); }
};

// *branch counts the events the model has switched at; it follows where the consistent
// start updates the model, which takes every event passed at once. A state event: y2 rises
// past its value at an even-numbered event, falls past it at an odd-numbered one. The next
// event is reported: a time event by its time, a state event by a change.
void InstallEventRamp(DaeModel& model, const EventRamp& ramp, int* branch) {
  model.submodel = [ramp, branch](double t, const double* y) {
    auto passed = [&](size_t k) {
      const RampEvent& e = ramp.events[k];
      if ((e.kind & kTimeEvent) && ((e.kind & kAfter) ? t > e.time : t >= e.time)) return true;
      if (!(e.kind & kStateEvent)) return false;
      const double level = ramp.Y2(e.time);
      return k % 2 == 0 ? y[1] > level : y[1] < level;
    };
    size_t next = static_cast<size_t>(*branch);
    if (GetDisconMode() == 0) {
      while (next < ramp.events.size() && passed(next)) ++next;
      *branch = static_cast<int>(next);
    }
    if (next >= ramp.events.size()) return;
    RampEvent e = ramp.events[next];
    if (e.kind & kTimeEvent) SetTimeDiscon(&e.time);
    int changed = (e.kind & kStateEvent) && passed(next) ? 1 : 0;
    ReportDiscontinuity(&changed);
  };
  const bool nonlinear = ramp.nonlinear;
  model.residual = [branch, nonlinear](double, const double* y, const double* yp, double* delta) {
    const double slope = *branch % 2 == 1 ? -1.0 : 1.0;
    delta[0] = -yp[0];
    delta[1] = (nonlinear ? slope * (1 + y[1] * y[1]) : slope) - yp[1];
    delta[2] = y[0] + y[1] - y[2];
  };
}

struct SweepCase {
  double step;      // the communication step of DIntegrateStep
  double interval;  // the output interval
  double finalTime;
  bool wholeRun;  // DIntegrate instead
  int discOutput;
  int consistentStart;  // at every step
  EventRamp ramp;       // its t0 is the start time
  // A snapshot of the run at the end of this step, taken back after the next step (0: none);
  // taken back twice, it is saved again at once after the first time.
  int restoreAfter = 0;
  std::string name;
  double tolerance = 1e-9;  // relative and absolute, of every unknown
  int takenBack = 1;
};

struct SweepRun {
  std::vector<double> points;  // the ends of the communication steps (of the run)
  std::vector<int> results;
  std::vector<std::vector<double>> ends;  // y there
  std::vector<int64_t> events;            // counted by then
  std::vector<Record> outputs;
  std::vector<std::vector<double>> slopes;  // yp of each record
  std::string err;
};

std::vector<std::vector<double>>* recordSlopes = nullptr;
void RecordOutputAndSlope(GlobalSystem* system, double t, double* y, double* yp, int* flag) {
  RecordOutput(system, t, y, yp, flag);
  if (recordSlopes) recordSlopes->push_back(std::vector<double>(yp, yp + system->nUnknowns));
}

// The run of a case. A snapshot taken back leaves the run as if the step after it had not
// been made: what that step wrote and counted is forgotten, and the run goes on from the
// snapshot's state.
SweepRun RunSweepCase(bool iterative, const SweepCase& c) {
  DaeModel model(3);
  int branch = 0;
  InstallEventRamp(model, c.ramp, &branch);
  const double t0 = c.ramp.t0;
  DriverRun run(model, 2, c.interval, c.finalTime, iterative, t0, c.tolerance);
  SweepRun out;
  recordSlopes = &out.slopes;
  model.system->outputCallSlot = RecordOutputAndSlope;
  std::vector<double> y = {1, 0, 1}, yp = {0, 1, 1};
  int64_t forgotten = 0;  // events counted by the step taken back
  auto reached = [&](double t, int result) {
    out.points.push_back(t);
    out.results.push_back(result);
    out.ends.push_back(y);
    out.events.push_back(GetDiscontinuityCount(model.system) - forgotten);
  };
  if (c.wholeRun) {
    double t = t0;
    int result = -1;
    if (!run.WholeRun(&t, y, yp, &result, c.discOutput).has_value()) reached(t, result);
  } else if (!run.Start(y, yp).has_value()) {
    struct {
      std::vector<double> y, yp;
      int branch;
      size_t records, points;
      int64_t events;
    } saved{};
    int restored = 0;
    double t = t0;
    auto save = [&] {
      CreateSystemSnapshot(model.system);
      SaveSystemSnapshotDae(model.system, t);
      saved = {y, yp, branch, run.outputs.size(), out.points.size(), out.events.back()};
    };
    for (int k = 1; t < c.finalTime; ++k) {
      const double tout = std::min(t0 + k * c.step, c.finalTime);
      int result = -1;
      if (run.Step(t, tout, y, yp, &result, c.discOutput, 0, c.consistentStart).has_value()) break;
      t = tout;
      reached(t, result);
      if (result != 1) break;
      if (c.restoreAfter == 0 || restored == c.takenBack) continue;
      if (k == c.restoreAfter) {
        save();
      } else if (k == c.restoreAfter + 1) {
        ++restored;
        RestoreSystemSnapshotDae(model.system);
        y = saved.y;
        yp = saved.yp;
        branch = saved.branch;
        run.outputs.resize(saved.records);
        out.slopes.resize(saved.records);
        forgotten += out.events.back() - saved.events;
        out.points.resize(saved.points);
        out.results.resize(saved.points);
        out.ends.resize(saved.points);
        out.events.resize(saved.points);
        k = c.restoreAfter;
        t = out.points.back();
        if (restored < c.takenBack) save();
      }
    }
  }
  recordSlopes = nullptr;
  out.outputs = run.outputs;
  out.err = model.capture.Err();
  return out;
}

// Two output times as one: within a few ulps the grid's rounding makes them the same,
// hundreds of ulps apart they are two; between the two the sweep takes either. An ulp at the
// largest magnitude the grid passes from its start.
enum Sameness { kSameTime, kMaybeSameTime, kOtherTime };
Sameness CompareOutputTimes(double a, double b, double t0) {
  const double ulp = kEpsilon * std::max({std::fabs(a), std::fabs(b), std::fabs(t0)});
  const double d = std::fabs(a - b);
  return d <= 4 * ulp ? kSameTime : d <= 256 * ulp ? kMaybeSameTime : kOtherTime;
}

// What a run did wrong, or "": every step succeeded and ended on the closed form, every
// record lies on it, in order; each event was counted once, by the step that reached it; the
// records fall in groups (of items within 1e-6 of each other), each of which holds one
// record per output time (the start's two and the final time included; output times that
// are the same by the grid's rounding count once) and, with outputs at discontinuities, one
// just before and one just after each event and one at each step end, the final time's
// included (an output time or event at the same time may stand for it, but some record lies
// at the step end; the whole run's final time has none of its own where the restart after an
// event just before it wrote the final output time); no two records are the same but at an
// event.
std::string SweepProblems(const SweepCase& c, const SweepRun& run) {
  std::string problems;
  auto problem = [&](const std::string& text) {
    if (problems.size() < 400) problems += text + "; ";
  };
  auto text = [](double v) { return Printed("%.17g", v); };
  if (!run.err.empty()) problem("messages: " + run.err.substr(0, 120));
  const double t0 = c.ramp.t0, tf = c.finalTime;
  // The ramp to rounding (at 1e4 a time carries 2e-12 an ulp), the nonlinear form to the
  // accuracy of the run; the algebraic y3 is out of the error test, within the corrector's
  // tolerance.
  const double ulp = kEpsilon * std::max({1.0, std::fabs(t0), std::fabs(tf)});
  const double y2Tolerance = c.ramp.nonlinear ? 1e-6 : 1e-12 + 64 * ulp;
  const double y3Tolerance = c.ramp.nonlinear ? 1e-8 : 1e-11 + 64 * ulp;
  auto offClosedForm = [&](double t, const std::vector<double>& y) {
    return !(std::fabs(y[0] - 1) <= 1e-12 && std::fabs(y[1] - c.ramp.Y2(t)) <= y2Tolerance &&
             std::fabs(y[2] - 1 - y[1]) <= y3Tolerance);
  };
  const double nearby = 1e-6;
  // The events of the run: a time event at the start time that the model takes at its
  // time is its branch from the start.
  std::vector<double> events;
  for (const RampEvent& e : c.ramp.events)
    if (e.time < tf && (e.time > t0 || (e.kind & kAfter))) events.push_back(e.time);
  auto countUpTo = [&](double t) {
    return static_cast<int64_t>(
        std::count_if(events.begin(), events.end(), [&](double te) { return te <= t; }));
  };
  for (size_t k = 0; k < run.points.size(); ++k) {
    const double p = run.points[k];
    if (run.results[k] != 1) problem("step to " + text(p) + " failed");
    if (offClosedForm(p, run.ends[k]))
      problem("y2 " + text(run.ends[k][1]) + " at " + text(p) + ", not " + text(c.ramp.Y2(p)));
    if (run.events[k] < countUpTo(p - nearby) || run.events[k] > countUpTo(p + nearby))
      problem(std::to_string(run.events[k]) + " events counted by " + text(p));
  }
  if (run.points.empty() || run.points.back() != tf)
    problem("the run did not end at the final time");
  if (!run.events.empty() && run.events.back() != static_cast<int64_t>(events.size()))
    problem(std::to_string(run.events.back()) + " events counted, not " +
            std::to_string(events.size()));

  // The output times: the grid from t0 as the run parameters define it (the interval
  // stretched, added up), to the final time; the whole run merges a last remainder below 1e-4
  // intervals into the interval before. Those the same by the grid's rounding are one.
  std::vector<double> outputs;
  const double interval = SetCommunicationInterval(c.interval);
  for (double next = t0 + interval; c.wholeRun ? tf - next >= 1e-4 * interval : next < tf;
       next += interval)
    outputs.push_back(next);
  outputs.push_back(tf);
  // The step ends; with outputs at discontinuities each has a record. The whole run's only
  // step end is its final time, whose record is the final output time's: written early by
  // the restart after an event within the grid's rounding before it, it stands for the final
  // time (within a few hundred ulps either may be).
  std::vector<double> stepEnds;
  bool finalRecordMaybe = false;
  if (c.discOutput && !c.wholeRun) stepEnds = run.points;
  if (c.discOutput && c.wholeRun) {
    Sameness nearest = kOtherTime;
    for (double te : events) nearest = std::min(nearest, CompareOutputTimes(te, tf, t0));
    if (nearest != kSameTime) stepEnds.push_back(tf);
    finalRecordMaybe = nearest == kMaybeSameTime;
  }
  enum Kind { kOutputTime, kMaybeOutputTime, kEvent, kStepEnd };
  std::vector<std::pair<double, int>> items = {{t0, kOutputTime}, {t0, kOutputTime}};
  for (size_t k = 0; k < outputs.size(); ++k) {
    const Sameness same = k == 0 ? kOtherTime : CompareOutputTimes(outputs[k], outputs[k - 1], t0);
    if (same != kSameTime)
      items.push_back({outputs[k], same == kOtherTime ? kOutputTime : kMaybeOutputTime});
  }
  for (double te : events) items.push_back({te, kEvent});
  for (double p : stepEnds) items.push_back({p, kStepEnd});
  std::sort(items.begin(), items.end());
  struct Group {
    double from, to;
    int counts[4];
    int records;
  };
  std::vector<Group> groups;
  for (const auto& [t, kind] : items) {
    if (groups.empty() || t - groups.back().to > nearby) groups.push_back({t, t, {0, 0, 0, 0}, 0});
    groups.back().to = t;
    ++groups.back().counts[kind];
  }
  for (size_t k = 0; k < run.outputs.size(); ++k) {
    const Record& r = run.outputs[k];
    if (offClosedForm(r.t, r.y)) problem("record at " + text(r.t) + " with y2 " + text(r.y[1]));
    if (k > 0 && r.t < run.outputs[k - 1].t) problem("record at " + text(r.t) + " out of order");
    auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
      return r.t >= g.from - nearby && r.t <= g.to + nearby;
    });
    if (group == groups.end()) {
      problem("record at " + text(r.t) + " for nothing");
      continue;
    }
    ++group->records;
    if (k > 0 && group->counts[kEvent] == 0 && r.t == run.outputs[k - 1].t &&
        r.y == run.outputs[k - 1].y && run.slopes[k] == run.slopes[k - 1])
      problem("two records the same at " + text(r.t));
  }
  for (const Group& g : groups) {
    const int events2 = c.discOutput * 2 * g.counts[kEvent];
    const int outputs1 = g.counts[kOutputTime] + g.counts[kMaybeOutputTime];
    const bool alone = outputs1 == 0 && g.counts[kEvent] == 0;
    const int lower = g.counts[kOutputTime] + events2 + (g.counts[kStepEnd] && alone ? 1 : 0);
    const int upper = outputs1 + events2 + g.counts[kStepEnd];
    if (g.records < lower || g.records > upper)
      problem(std::to_string(g.records) + " records at " + text(g.from) + ", not " +
              std::to_string(lower) + (upper > lower ? "-" + std::to_string(upper) : ""));
  }
  for (double p : stepEnds)
    if (!(finalRecordMaybe && p == tf) && std::none_of(run.outputs.begin(), run.outputs.end(),
                                                       [&](const Record& r) { return r.t == p; }))
      problem("no record at the step end " + text(p));
  return problems;
}

// Both integrators through the cases: each run against the closed form and the grid, and
// DASSL's record times against DASKR's. The first cases that fail, with what failed.
void ExpectEveryCasePasses(const std::vector<SweepCase>& cases) {
  int failing = 0;
  std::string report;
  for (const SweepCase& c : cases) {
    const SweepRun dassl = RunSweepCase(false, c), daskr = RunSweepCase(true, c);
    std::string problems;
    const std::string onDassl = SweepProblems(c, dassl), onDaskr = SweepProblems(c, daskr);
    if (!onDassl.empty()) problems += " dassl: " + onDassl;
    if (!onDaskr.empty()) problems += " daskr: " + onDaskr;
    // A state event within the rounding of y2 of the end of a step may be found in the
    // step that ends there or in the next, each integrator on its own interpolant: their
    // records around it may differ, nowhere else.
    const double ulp = kEpsilon * std::max({1.0, std::fabs(c.ramp.t0), std::fabs(c.finalTime)});
    std::vector<double> undecided;
    for (const RampEvent& e : c.ramp.events)
      for (double p : dassl.points)
        if ((e.kind & kStateEvent) && std::fabs(e.time - p) <= 64 * ulp)
          undecided.push_back(e.time);
    auto decided = [&](const SweepRun& run) {
      std::vector<double> times;
      for (const Record& r : run.outputs)
        if (std::none_of(undecided.begin(), undecided.end(),
                         [&](double te) { return std::fabs(r.t - te) <= 1e-6; }))
          times.push_back(r.t);
      return times;
    };
    const std::vector<double> a = decided(dassl), b = decided(daskr);
    const double tolerance = c.ramp.nonlinear ? 1e-7 : 1e-12 + 16 * ulp;
    bool same = a.size() == b.size();
    for (size_t k = 0; same && k < a.size(); ++k) same = std::fabs(a[k] - b[k]) <= tolerance;
    if (!same) problems += Printed(" records differ (%zu dassl, %zu daskr)", a.size(), b.size());
    if (problems.empty()) continue;
    if (++failing <= 40) report += c.name + ":" + problems + "\n";
  }
  EXPECT_EQ(failing, 0) << "of " << cases.size() << " cases\n" << report;
}

// t moved by a number of ulps (down for a negative count).
double Moved(double t, int ulps) {
  for (int k = 0; k < std::abs(ulps); ++k) t = std::nextafter(t, ulps > 0 ? HUGE_VAL : -HUGE_VAL);
  return t;
}

struct Mode {
  bool wholeRun;
  int discOutput, consistentStart;
};
constexpr Mode kModes[] = {{false, 0, 0}, {false, 1, 0}, {false, 0, 1},
                           {false, 1, 1}, {true, 0, 0},  {true, 1, 0}};

std::string ModeName(const Mode& m) {
  return Printed("%s disc %d cs %d", m.wholeRun ? "DIntegrate" : "DIntegrateStep", m.discOutput,
                 m.consistentStart);
}

// A case of every event kind in `kinds` at each of the positions, in every mode.
struct Position {
  std::string name;
  std::vector<double> times;
  int kinds[2] = {0, 0};  // of the two events of a pair, when not the case's
};

void AddCases(std::vector<SweepCase>* cases, double t0, double step, double interval,
              double finalTime, const std::string& grid, const std::vector<Position>& positions,
              const std::vector<int>& kinds, int restoreAfter = 0) {
  for (const Mode& m : kModes) {
    if (restoreAfter > 0 && m.wholeRun) continue;
    for (const Position& p : positions)
      for (int kind : kinds) {
        if (p.kinds[0] != 0 && kind != kinds.front()) continue;
        SweepCase c{step, interval,     finalTime, m.wholeRun, m.discOutput, m.consistentStart,
                    {},   restoreAfter, ""};
        c.ramp.t0 = t0;
        for (size_t k = 0; k < p.times.size(); ++k)
          c.ramp.events.push_back({p.times[k], p.kinds[0] != 0 ? p.kinds[k] : kind});
        c.name = Printed("t0 %g %s %s kind %d event %s", t0, grid.c_str(), ModeName(m).c_str(),
                         p.kinds[0] != 0 ? 0 : kind, p.name.c_str());
        if (restoreAfter > 0) c.name += Printed(" restored after step %d", restoreAfter);
        cases->push_back(c);
      }
  }
}

// The output time of the grid (as the run parameters define it) nearest t.
double GridTimeNear(double t0, double interval, double t) {
  const double stretched = SetCommunicationInterval(interval);
  double next = t0;
  while (next + stretched < t + stretched / 2) next += stretched;
  return next;
}

// The start times of a sweep, and in the wide sweep those farthest from 0 as well (an ulp of
// t is 1.9e-9 at -1e7 and 1.5e-8 at 1e8).
std::vector<double> StartTimes(std::vector<double> times, bool wide) {
  if (wide) times.insert(times.end(), {1e8, -1e7});
  return times;
}

// Events at and around a communication point, an output time and the final time (from one
// ulp to 1024 ulps, 1e-12 and 1e-7 either side), in the middle of a step, two in one step and
// one soon after a restart (the first step after a restart, about 1e-9 here, is not tested
// for events: one inside it is found at the end of the next, that much late); state and time
// events; five grids of communication steps against output intervals, the final time on and
// off the output grid; outputs at discontinuities off and on, a consistent start at every
// step or none; through both drivers, each with DASSL and with DASKR, whose records must
// fall at the same times.
TEST(ImplicitDrivers, EventsAroundTheTimeGridGiveTheClosedFormWithBothIntegrators) {
  struct Grid {
    double step, interval, finalTime;
  };
  const Grid grids[] = {
      {0.25, 0.1, 1.0}, {0.1, 0.1, 1.0}, {0.05, 0.1, 0.97}, {0.5, 0.1, 0.95}, {0.1, 0.25, 0.9}};
  const int ulps[] = {1, 2, 3, 7, 10, 128, 1024};
  const double distances[] = {1e-12, 1e-7};
  std::vector<SweepCase> cases;
  for (const Grid& g : grids) {
    // The communication point nearest 0.5, the output time nearest 0.7 and the final time.
    const double point = std::round(0.5 / g.step) * g.step;
    const double output = GridTimeNear(0, g.interval, 0.7);
    std::vector<std::pair<std::string, std::vector<double>>> positions = {
        {"mid-step", {0.33}},
        {"two in one step", {0.41, 0.46}},
        {"one soon after a restart", {0.41, 0.41 + 1e-6}}};
    for (const auto& [anchorName, anchor] : {std::pair<std::string, double>{"point", point},
                                             {"output", output},
                                             {"final", g.finalTime}}) {
      positions.push_back({anchorName, {anchor}});
      for (int sign : {-1, 1}) {
        if (anchorName == "final" && sign > 0) continue;
        for (int u : ulps)
          positions.push_back(
              {anchorName + Printed("%+d ulps", sign * u), {Moved(anchor, sign * u)}});
        for (double d : distances)
          positions.push_back({anchorName + Printed("%+g", sign * d), {anchor + sign * d}});
      }
    }
    for (const Mode& m : kModes)
      for (int kind : {kStateEvent, kTimeEvent})
        for (const auto& [where, times] : positions) {
          SweepCase c{g.step, g.interval, g.finalTime, m.wholeRun, m.discOutput, m.consistentStart,
                      {},     0,          ""};
          for (double te : times) c.ramp.events.push_back({te, kind});
          c.name = Printed("step %g interval %g final %g %s %s event %s", g.step, g.interval,
                           g.finalTime, ModeName(m).c_str(), kind == kTimeEvent ? "time" : "state",
                           where.c_str());
          cases.push_back(c);
        }
  }
  ExpectEveryCasePasses(cases);
}

// Communication steps of 0.013, 1/3 and 0.1 + 1e-15 (output times just before the
// communication points) against output intervals of 0.005, 0.1 and 1/30, from start times
// 0, -0.7, 1e4 and -2500, the final time on the last communication point or 2 ulps to 1e-5
// past it: without an event, and with one at and around the first communication point, at
// an output time and just before the final time; every mode, both integrators.
void SweepGridsStartTimesAndFinalTimes(bool wide) {
  struct Past {
    const char* name;
    int ulps;
    double distance;
  };
  const Past pasts[] = {{"on it", 0, 0},   {"2 ulps", 2, 0},  {"7 ulps", 7, 0}, {"1e-12", 0, 1e-12},
                        {"1e-9", 0, 1e-9}, {"1e-7", 0, 1e-7}, {"1e-5", 0, 1e-5}};
  std::vector<SweepCase> cases;
  for (double step : {0.013, 1.0 / 3, 0.1 + 1e-15})
    for (double interval : {0.005, 0.1, 1.0 / 30})
      for (double t0 : StartTimes({0.0, -0.7, 1e4, -2500.0}, wide)) {
        const double last = t0 + 3 * step, point = t0 + step;
        // An output time in the second step or later, when the run has one.
        double output = GridTimeNear(t0, interval, t0 + 1.5 * step);
        if (output <= point) output = GridTimeNear(t0, interval, output + interval);
        for (size_t k = 0; k < std::size(pasts); ++k) {
          const Past& past = pasts[k];
          const double tf = Moved(last, past.ulps) + past.distance;
          const std::string grid =
              Printed("step %.17g interval %.17g final %s past", step, interval, past.name);
          AddCases(&cases, t0, step, interval, tf, grid, {{"none", {}}}, {kTimeEvent});
          // One position of each at every final time, in turn. A state event within a
          // few ulps of a time is not: y2 carries rounding of an ulp of t or more.
          const std::vector<Position> positions = {{"point", {point}},
                                                   {"output", {output}},
                                                   {"final-1e-9", {tf - 1e-9}},
                                                   {"point-1 ulp", {Moved(point, -1)}},
                                                   {"point+1 ulp", {Moved(point, 1)}},
                                                   {"final-1 ulp", {Moved(tf, -1)}}};
          if (k < positions.size())
            AddCases(&cases, t0, step, interval, tf, grid, {positions[k]},
                     k < 3 ? std::vector<int>{kTimeEvent, kStateEvent}
                           : std::vector<int>{kTimeEvent, kTimeEvent | kAfter});
        }
      }
  ExpectEveryCasePasses(cases);
}
TEST(ImplicitDrivers, GridsStartTimesAndFinalTimesGiveEachOutputTimeOnce) {
  SweepGridsStartTimesAndFinalTimes(false);
}

// Events at the start time and 1 ulp to 1e-9 after it, from start times 0, -0.7, 1e4 and
// -2500; pairs of events 1 ulp to 1e-9 apart and a time and a state event at one time, in the
// middle of a step, at a communication point and at an output time. Time events that the
// model takes at their time or only after it, state events, and a switch reported both ways.
void SweepEventsAtTheStartAndCloseTogether(bool wide) {
  std::vector<SweepCase> cases;
  // No state event at the start: the first step of a run is not tested for one, which is
  // found at the end of the next, that much late.
  const std::vector<int> kinds = {kTimeEvent, kTimeEvent | kAfter, kTimeAndStateEvent,
                                  kTimeAndStateEvent | kAfter};
  struct Grid {
    double step, interval, length;
  };
  for (const Grid& g : {Grid{0.1, 0.1, 0.5}, Grid{0.013, 0.005, 0.039}})
    for (double t0 : StartTimes({0.0, -0.7, 1e4, -2500.0}, wide)) {
      const std::string grid = Printed("step %g interval %g", g.step, g.interval);
      const double tf = t0 + g.length;
      std::vector<Position> positions;
      for (int u : {0, 1, 2}) positions.push_back({Printed("start+%d ulps", u), {Moved(t0, u)}});
      for (double d : {1e-12, 1e-9}) positions.push_back({Printed("start+%g", d), {t0 + d}});
      AddCases(&cases, t0, g.step, g.interval, tf, grid, positions, kinds);
      if (t0 != 0.0 && t0 != 1e4) continue;
      positions.clear();
      const double point = t0 + 2 * g.step;
      const double output = GridTimeNear(t0, g.interval, t0 + 2.5 * g.step);
      const double middle = t0 + 1.37 * g.step;
      // Two switches close together: time events 1 ulp (the restart after the first lies
      // at the second, which a model taking it at its time takes at the restart) to 1e-9
      // apart; a state event soon after a time event and a time event soon after a state
      // event (in the first step after its restart, which is not tested: a second state
      // event there would be found late).
      struct Pair {
        int first, second;
        std::vector<int> ulps;
        int least;  // ulps apart at least, for the distances
      };
      const Pair pairs[] = {{kTimeEvent, kTimeEvent, {2}, 2},
                            {kTimeEvent | kAfter, kTimeEvent | kAfter, {1, 2}, 2},
                            {kTimeEvent, kStateEvent, {}, 64},
                            {kStateEvent, kTimeEvent, {}, 64}};
      for (const auto& [anchorName, anchor] : {std::pair<std::string, double>{"mid-step", middle},
                                               {"point", point},
                                               {"output", output}})
        for (const Pair& pair : pairs) {
          Position p;
          p.kinds[0] = pair.first;
          p.kinds[1] = pair.second;
          const std::string kinds =
              Printed("%s pair %d,%d", anchorName.c_str(), pair.first, pair.second);
          for (int u : pair.ulps) {
            p.name = Printed("%s %d ulps apart", kinds.c_str(), u);
            p.times = {anchor, Moved(anchor, u)};
            positions.push_back(p);
          }
          // A distance is kept where it is more than the ulps above (at 1e4 1e-12 is one),
          // and more than y2's rounding when a state event is one of the two.
          for (double d : {1e-12, 1e-9}) {
            if (anchor + d <= Moved(anchor, pair.least)) continue;
            p.name = Printed("%s %g apart", kinds.c_str(), d);
            p.times = {anchor, anchor + d};
            positions.push_back(p);
          }
        }
      AddCases(&cases, t0, g.step, g.interval, tf, grid, positions, {kTimeEvent});
    }
  ExpectEveryCasePasses(cases);
}
TEST(ImplicitDrivers, EventsAtTheStartAndCloseTogetherAreEachCountedOnce) {
  SweepEventsAtTheStartAndCloseTogether(false);
}

// The ramp's nonlinear form, y2 = tan(theta): its records between the integrators' steps
// are interpolated, at the method's order, and must meet the closed form to the accuracy of
// the run; events in the middle of a step, near a communication point, an output time and
// the final time, and two close together. A time event 1e-9 from them; a state event 1e-5,
// beyond what the run's error moves it.
TEST(ImplicitDrivers, ANonlinearModelGivesItsClosedFormAtEveryRecord) {
  std::vector<SweepCase> cases;
  struct Grid {
    double step, interval, finalTime;
  };
  for (const Grid& g : {Grid{0.25, 0.1, 1.0}, Grid{0.013, 0.005, 0.039 + 1e-9}}) {
    const double point = 2 * g.step, output = GridTimeNear(0, g.interval, 1.5 * g.step);
    const double middle = 1.37 * g.step;
    for (int kind : {kTimeEvent, kStateEvent}) {
      const double d = kind == kTimeEvent ? 1e-9 : 1e-5;
      const std::vector<Position> positions = {{"none", {}},
                                               {"mid-step", {middle}},
                                               {"before a point", {point - d}},
                                               {"after a point", {point + d}},
                                               {"before an output time", {output - d}},
                                               {"after an output time", {output + d}},
                                               {"before the final time", {g.finalTime - d}},
                                               {"two close together", {middle, middle + d}}};
      std::vector<SweepCase> some;
      AddCases(&some, 0, g.step, g.interval, g.finalTime,
               Printed("nonlinear step %g interval %g", g.step, g.interval), positions, {kind});
      for (SweepCase& c : some) c.ramp.nonlinear = true;
      cases.insert(cases.end(), some.begin(), some.end());
    }
  }
  ExpectEveryCasePasses(cases);
}

// A snapshot at the end of a communication step taken back after the next step: the run
// goes on from it as if that step had not been made, also where the step taken back wrote
// the next output time, ended on an event or held one past its end, and where the snapshot
// came with a restart due (an event just before it), a discontinuity held (a time event at
// it, or the second of two a few ulps apart that a restart just before it found on its way
// there) or an output time written early (by the restart after an event just before it, with
// the final time within the grid's rounding of that output time). Taken back twice, saved
// again at once after the first time: the second save keeps what the first gave back.
TEST(ImplicitDrivers, ASnapshotTakenBackMidRunGivesTheRunFromIt) {
  std::vector<SweepCase> cases;
  struct Grid {
    double step, interval, finalTime;
  };
  for (const Grid& g : {Grid{0.1, 0.1, 1.0}, Grid{0.25, 0.1, 1.0}, Grid{0.05, 0.1, 0.97}})
    for (int after : {2, 3}) {
      const double from = after * g.step, to = (after + 1) * g.step;
      const std::string grid = Printed("step %g interval %g", g.step, g.interval);
      std::vector<Position> pairs;
      for (int kind : {int{kTimeEvent}, kTimeEvent | kAfter}) {
        Position pair{Printed("a pair of kind %d ending at the snapshot", kind),
                      {Moved(from, -3), from}};
        pair.kinds[0] = pair.kinds[1] = kind;
        pairs.push_back(pair);
      }
      const std::vector<Position> positions = {{"none", {}},
                                               {"in the step taken back", {from + 0.37 * g.step}},
                                               {"at the snapshot-1 ulp", {Moved(from, -1)}},
                                               {"at the snapshot", {from}},
                                               {"at the snapshot+1 ulp", {Moved(from, 1)}},
                                               {"soon after the snapshot", {from + 1e-9}},
                                               {"at its end-1 ulp", {Moved(to, -1)}},
                                               {"at its end", {to}},
                                               {"at its end+1 ulp", {Moved(to, 1)}}};
      AddCases(&cases, 0, g.step, g.interval, g.finalTime, grid, positions,
               {kTimeEvent, kStateEvent}, after);
      AddCases(&cases, 0, g.step, g.interval, g.finalTime, grid, pairs, {kTimeEvent}, after);
      std::vector<SweepCase> twice;
      AddCases(&twice, 0, g.step, g.interval, g.finalTime, grid,
               {{"at the snapshot-1 ulp", {Moved(from, -1)}}, {"at the snapshot", {from}}},
               {kTimeEvent, kTimeEvent | kAfter, kStateEvent}, after);
      AddCases(&twice, 0, g.step, g.interval, g.finalTime, grid, pairs, {kTimeEvent}, after);
      for (SweepCase& c : twice) {
        c.takenBack = 2;
        c.name += " twice";
      }
      cases.insert(cases.end(), twice.begin(), twice.end());
    }
  for (double t0 : {0.0, 1e4}) {
    const double from = t0 + 3 * 0.1;
    AddCases(&cases, t0, 0.1, 0.1, Moved(from, 2), "step 0.1 interval 0.1 final 2 ulps past",
             {{"before the snapshot", {from - 1e-9}}}, {kTimeEvent, kStateEvent}, 3);
  }
  ExpectEveryCasePasses(cases);
}

// Far from t = 0 an ulp of t is large (1.8e-12 at 1e4, 1.2e-10 at 1e6, 1.5e-8 at 1e8), and
// the output grid, added up from the start time, falls a few ulps from the communication
// points, within the resolution of a start there: time events at and up to 4 ulps after a
// communication point and pairs of them 2 ulps apart around it, and state events 8 to 256 ulps
// before the final time (beyond the rounding of y2), from start times 1e4, -2500, 1e6, 1e8 and
// -1e7, on a step that is no multiple of the output interval; every mode.
TEST(ImplicitDrivers, EventsJustAfterACommunicationPointFarFromZeroAreCountedOnce) {
  std::vector<SweepCase> cases;
  for (double t0 : {1e4, -2500.0, 1e6, 1e8, -1e7}) {
    const double step = 0.1, interval = 0.03, tf = t0 + 5 * step;
    const double point = t0 + 3 * step;
    const std::string grid = Printed("step %g interval %g", step, interval);
    std::vector<Position> times;
    for (int u : {0, 1, 2, 3, 4}) times.push_back({Printed("point+%d ulps", u), {Moved(point, u)}});
    for (int u : {-3, -1, 1})
      times.push_back(
          {Printed("point%+d and %+d ulps", u, u + 2), {Moved(point, u), Moved(point, u + 2)}});
    AddCases(&cases, t0, step, interval, tf, grid, times, {kTimeEvent, kTimeEvent | kAfter});
    std::vector<Position> states;
    for (int u : {8, 16, 64, 256}) states.push_back({Printed("final-%d ulps", u), {Moved(tf, -u)}});
    AddCases(&cases, t0, step, interval, tf, grid, states, {kStateEvent});
  }
  ExpectEveryCasePasses(cases);
}

// A final time a few ulps past the last communication point: a thousandth of the last step
// does not move the time, and a continuation there starts within the integrators' test for
// the stop time. Both integrators take the step all the same (in one step from a fresh start,
// to the end of the step when that is as close as the output time on the way) and look at it.
// Time events just after its start and just before its end (taken at their time or only after
// it), and a state event before it (beyond the rounding of y2), from start times 0, 1e4 and
// -2500, the last step 3 to 200 ulps long; every mode.
void SweepEventsInALastStepOfAFewUlps(bool wide) {
  std::vector<SweepCase> cases;
  for (double step : {0.013, 1.0 / 3})
    for (double t0 : StartTimes({0.0, 1e4, -2500.0}, wide)) {
      const double last = t0 + 3 * step;
      for (int past : {3, 7, 30, 200}) {
        const double tf = Moved(last, past);
        std::vector<Position> positions = {{"last+1 ulp", {Moved(last, 1)}},
                                           {"final-1 ulp", {Moved(tf, -1)}},
                                           {"final-2 ulps", {Moved(tf, -2)}}};
        const std::string grid =
            Printed("step %.17g interval 0.005 final %d ulps past", step, past);
        AddCases(&cases, t0, step, 0.005, tf, grid, positions, {kTimeEvent, kTimeEvent | kAfter});
        const double roundoff = kEpsilon * std::max(std::fabs(t0), std::fabs(tf));
        AddCases(&cases, t0, step, 0.005, tf, grid, {{"last-64 roundoffs", {last - 64 * roundoff}}},
                 {kStateEvent});
      }
    }
  ExpectEveryCasePasses(cases);
}
TEST(ImplicitDrivers, EventsInALastStepOfAFewUlpsAreCountedOnce) {
  SweepEventsInALastStepOfAFewUlps(false);
}

// An event just before the final time: the restart after it writes the final output time
// early. With outputs at discontinuities the whole run's final time has a record of its own
// only where that early record lies beyond the grid's rounding of it. Time events 1 ulp to
// 1e-9 before the final time, state events from 64 unit roundoffs of the larger of the start
// and the final time (beyond the rounding of y2), from start times 0, -0.7, 1e4 and -2500, on
// final times on and off the output grid; every mode.
void SweepAnEventJustBeforeTheFinalTime(bool wide) {
  struct Grid {
    double step, interval;
    int steps;
  };
  std::vector<SweepCase> cases;
  for (const Grid& g : {Grid{0.1, 0.1, 5}, Grid{0.1, 0.03, 5}, Grid{1.0 / 3, 1.0 / 30, 3}})
    for (double t0 : StartTimes({0.0, -0.7, 1e4, -2500.0}, wide)) {
      const double tf = t0 + g.steps * g.step;
      std::vector<Position> times, states;
      for (int u : {1, 2, 3, 4, 8, 16, 64, 512})
        times.push_back({Printed("final-%d ulps", u), {Moved(tf, -u)}});
      times.push_back({"final-1e-9", {tf - 1e-9}});
      const double roundoff = kEpsilon * std::max(std::fabs(t0), std::fabs(tf));
      for (int u : {64, 512})
        states.push_back({Printed("final-%d roundoffs", u), {tf - u * roundoff}});
      states.push_back(times.back());
      const std::string grid = Printed("step %.17g interval %.17g", g.step, g.interval);
      AddCases(&cases, t0, g.step, g.interval, tf, grid, times, {kTimeEvent, kTimeEvent | kAfter});
      AddCases(&cases, t0, g.step, g.interval, tf, grid, states, {kStateEvent});
    }
  ExpectEveryCasePasses(cases);
}
TEST(ImplicitDrivers, AnEventJustBeforeTheFinalTimeLeavesItOneRecord) {
  SweepAnEventJustBeforeTheFinalTime(false);
}

// A state event exactly at a communication point, from many steps and start times so that
// the rounding of y2 there falls either way: the check at the end of the step that reaches
// it, the restart after it and a consistent start at the next step see the same state, so
// that the event is counted and recorded once, and the model switches.
TEST(ImplicitDrivers, AStateEventAtACommunicationPointIsCountedOnce) {
  std::vector<SweepCase> cases;
  for (double step : {0.1, 0.25, 0.05, 0.013, 1.0 / 3, 0.1 + 1e-15, 0.07, 0.3, 0.11, 0.17, 0.023})
    for (double t0 : {0.0, -0.7, 1e4, -2500.0, 0.3, 7.0, -0.13, 1.7}) {
      std::vector<Position> positions;
      for (int k = 1; k < 6; ++k) positions.push_back({Printed("point %d", k), {t0 + k * step}});
      std::vector<SweepCase> some;
      AddCases(&some, t0, step, 0.1, t0 + 6 * step, Printed("step %g interval 0.1", step),
               positions, {kStateEvent});
      for (const SweepCase& c : some)
        if (!c.wholeRun) cases.push_back(c);
    }
  ExpectEveryCasePasses(cases);
}

// A time event that the model reports only once the run is well past it (a quarter later,
// more than a communication step): a step looks for time events from its own start, and only
// the first checked one after a fresh start from below that (for those of its unchecked first
// step), so the late one is not taken back to its time, which the run has passed. The run goes
// on forward without it, on the ramp that does not switch, with both drivers and integrators.
TEST(ImplicitDrivers, ATimeEventReportedLateDoesNotTakeTheRunBack) {
  const double te = 0.33, late = 0.25;
  for (int whole = 0; whole <= 1; ++whole)
    for (bool iterative : {false, true}) {
      SCOPED_TRACE(std::string(iterative ? "daskr" : "dassl") + (whole ? " run" : " steps"));
      DaeModel model(3);
      int branch = 0;
      model.submodel = [&](double t, const double*) {
        if (GetDisconMode() == 0 && t >= te) branch = 1;
        if (branch == 0 && t >= te + late) {
          double event = te;
          SetTimeDiscon(&event);
        }
        int changed = 0;
        ReportDiscontinuity(&changed);
      };
      model.residual = [&](double, const double* y, const double* yp, double* delta) {
        delta[0] = -yp[0];
        delta[1] = (branch == 1 ? -1.0 : 1.0) - yp[1];
        delta[2] = y[0] + y[1] - y[2];
      };
      DriverRun run(model, 2, 0.1, 1.0, iterative);
      std::vector<double> y = {1, 0, 1}, yp = {0, 1, 1};
      int result = -1;
      double t = 0;
      if (whole) {
        ASSERT_FALSE(run.WholeRun(&t, y, yp, &result).has_value()) << model.capture.Err();
        EXPECT_EQ(result, 1);
      } else {
        ASSERT_FALSE(run.Start(y, yp).has_value());
        for (int k = 0; k < 10; ++k) {
          ASSERT_FALSE(run.Step(0.1 * k, 0.1 * (k + 1), y, yp, &result).has_value());
          EXPECT_EQ(result, 1) << k;
        }
      }
      EXPECT_EQ(model.capture.Err(), "");
      EXPECT_EQ(GetDiscontinuityCount(model.system), 0);
      EXPECT_NEAR(y[1], 1.0, 1e-12);
      for (size_t k = 0; k < run.outputs.size(); ++k) {
        const Record& r = run.outputs[k];
        if (k > 0) {
          EXPECT_GE(r.t, run.outputs[k - 1].t) << k;
        }
        EXPECT_NEAR(r.y[1], r.t, 1e-12) << r.t;
      }
    }
}

// Two time events a few ulps apart that end at a communication point, or a few ulps before it:
// the restart after the first lies within the start's resolution of the point, and the second
// is found on the way there, also where it lies at the restart's own time (1 ulp after the
// first, where the model takes an event only after its time; one that takes it at its time
// takes it at the restart). One at the point is held just past it, where the next step goes on
// from, and neither is counted again. At the point pairs 2, 3 and 6 ulps apart (and 1), 2 and
// 3 ulps before it pairs 2 (and 1) ulps apart; in the wide sweep 1 to 6 ulps apart, from 0 to
// 4 ulps before it. Output times on the points and off them; every mode.
void SweepPairsEndingAtACommunicationPoint(bool wide) {
  std::vector<SweepCase> cases;
  const std::vector<int> apart =
      wide ? std::vector<int>{1, 2, 3, 4, 5, 6} : std::vector<int>{1, 2, 3, 6};
  const std::vector<int> before =
      wide ? std::vector<int>{0, 1, 2, 3, 4} : std::vector<int>{0, 2, 3};
  const std::vector<double> startTimes =
      wide ? std::vector<double>{0.0, -0.7, 1e4, -2500.0, 1e5, 1e6, 1e8, -1e7}
           : std::vector<double>{0.0, 1e4, -2500.0, 1e8, -1e7};
  for (double interval : {0.1, 0.03})
    for (double t0 : startTimes) {
      const double step = 0.1, point = t0 + 2 * step, tf = t0 + 4 * step;
      for (int kind : {int{kTimeEvent}, kTimeEvent | kAfter}) {
        std::vector<Position> pairs;
        for (int u : before)
          for (int d : apart) {
            if ((kind == kTimeEvent && d < 2) || (u > 0 && !wide && d > 2)) continue;
            const double second = Moved(point, -u);
            pairs.push_back({Printed("%d ulps apart, the second at point-%d ulps", d, u),
                             {Moved(second, -d), second}});
          }
        AddCases(&cases, t0, step, interval, tf, Printed("step 0.1 interval %g", interval), pairs,
                 {kind});
      }
    }
  ExpectEveryCasePasses(cases);
}
TEST(ImplicitDrivers, PairsOfEventsEndingAtACommunicationPointAreEachCountedOnce) {
  SweepPairsEndingAtACommunicationPoint(false);
}

// The whole run far from 0 with output intervals of 0.01 to 1e-5 (below 1e6 times the start's
// resolution, so that an output time a few ulps ahead is not written at once by the restart
// before it): two events a few ulps before an output time, the restart after the first within
// the start's resolution of it; the second is found on the way there. Every mode.
void SweepPairsJustBeforeAnOutputTimeFarFromZero(bool wide) {
  std::vector<SweepCase> cases;
  const std::vector<double> intervals =
      wide ? std::vector<double>{0.01, 1e-3, 1e-4, 1e-5} : std::vector<double>{1e-3, 1e-5};
  for (double t0 : {1e8, -1e7})
    for (double interval : intervals) {
      const double output = GridTimeNear(t0, interval, t0 + 3 * interval);
      const double tf = GridTimeNear(t0, interval, t0 + 5 * interval);
      for (int kind : {int{kTimeEvent}, kTimeEvent | kAfter}) {
        std::vector<Position> pairs;
        for (int first = 2; first <= (wide ? 6 : 5); ++first)
          for (int second = first - (kind == kTimeEvent ? 2 : 1); second >= 0;
               second -= wide ? 1 : 2)
            pairs.push_back({Printed("output-%d and -%d ulps", first, second),
                             {Moved(output, -first), Moved(output, -second)}});
        AddCases(&cases, t0, 2 * interval, interval, tf, Printed("interval %g", interval), pairs,
                 {kind});
      }
    }
  ExpectEveryCasePasses(cases);
}
TEST(ImplicitDrivers, PairsOfEventsJustBeforeAnOutputTimeFarFromZeroAreEachCountedOnce) {
  SweepPairsJustBeforeAnOutputTimeFarFromZero(false);
}

// Far from t = 0 a fresh start a few ulps before an output time moves the time there without
// a step, and the state goes along: a state event 5 to 16 ulps before the final time (from 20
// at 1e8 and -1e7, where y2 carries some 10 ulps of t from the rounding of the steps) is met
// there. A consistent start at every step, from start times 1e4, 1e5, -2500, 1e8 and -1e7;
// communication steps on the output grid and off it.
TEST(ImplicitDrivers, StateEventsJustBeforeTheFinalTimeFarFromZeroAreCounted) {
  std::vector<SweepCase> cases;
  for (double step : {0.1, 0.25})
    for (double interval : {0.1, 0.03})
      for (double t0 : {1e4, 1e5, -2500.0, 1e8, -1e7}) {
        const double tf = t0 + 1;
        const int scale = std::fabs(t0) >= 1e7 ? 4 : 1;
        std::vector<Position> states;
        for (int u : {5, 6, 8, 12, 16})
          states.push_back({Printed("final-%d ulps", scale * u), {Moved(tf, -scale * u)}});
        std::vector<SweepCase> some;
        AddCases(&some, t0, step, interval, tf, Printed("step %g interval %g", step, interval),
                 states, {kStateEvent});
        for (const SweepCase& c : some)
          if (c.consistentStart) cases.push_back(c);
      }
  ExpectEveryCasePasses(cases);
}

// Far from t = 0 the first step that a thousandth of the way or the derivatives' norm gives
// may not move the time (at 1e8 an ulp is 1.5e-8): both integrators start and restart all the
// same, at tolerances of 1e-9 and 1e-12, with no event, with one or two, and with one at the
// start time that the model takes just after it (a state event there too: a step that moved
// the state and not the time found it at the start time itself).
TEST(ImplicitDrivers, TheIntegratorsStartAndRestartFarFromZero) {
  std::vector<SweepCase> cases;
  for (double tolerance : {1e-9, 1e-12})
    for (double t0 : {1e8, -1e7}) {
      std::vector<SweepCase> some;
      const std::string grid = Printed("tolerance %g", tolerance);
      AddCases(&some, t0, 0.1, 0.03, t0 + 0.5, grid,
               {{"none", {}}, {"mid-step", {t0 + 0.137}}, {"two", {t0 + 0.137, t0 + 0.3337}}},
               {kTimeEvent, kStateEvent});
      AddCases(&some, t0, 0.1, 0.03, t0 + 0.5, grid, {{"start", {t0}}},
               {kTimeAndStateEvent | kAfter});
      for (SweepCase& c : some) c.tolerance = tolerance;
      cases.insert(cases.end(), some.begin(), some.end());
    }
  ExpectEveryCasePasses(cases);
}

// The sweeps above in their widest form: start times 1e8 and -1e7 beside the others, and every
// pair.
TEST(ImplicitDriversWide, EverySweepFromEveryStartTime) {
  SweepGridsStartTimesAndFinalTimes(true);
  SweepEventsAtTheStartAndCloseTogether(true);
  SweepEventsInALastStepOfAFewUlps(true);
  SweepAnEventJustBeforeTheFinalTime(true);
  SweepPairsEndingAtACommunicationPoint(true);
  SweepPairsJustBeforeAnOutputTimeFarFromZero(true);
}

}  // namespace
