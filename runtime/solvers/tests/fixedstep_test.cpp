/*
 * Checks a fixed-step integrator by running it on a small model whose exact or per-scheme results
 * can be worked out by hand. The fixture builds a fresh system and installs callbacks that log
 * evaluations and output times into the file-level `model`, while console text goes to `printed`
 * and `printedErr`. Tests then compare the state vector, the derivative blocks and those logs with
 * closed forms. Single-step tests stand in for the caller's loop: block 0 must hold the derivative
 * at the current point before a step, except on the first step after a state reset, which
 * evaluates it itself.
 */
#include "fixedstep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "korcore.h"

namespace {

// A print callback that keeps the standard output and the error stream apart.
std::string printed;
std::string printedErr;
// Text past 1023 characters is cut off, though the returned length is that of the full text.
// Output to a stream other than stdout or stderr is dropped.
int Record(FILE* stream, const char* format, va_list args) {
  char text[1024];
  int n = std::vsnprintf(text, sizeof text, format, args);
  if (stream == stdout) printed += text;
  if (stream == stderr) printedErr += text;
  return n;
}

// The test model: state 0 follows y' = lambda y, state i > 0 follows y' = t^(i-1), so
// that the stage times of a scheme show in the states that depend on t alone.
struct TestModel {
  // Start() carries this value over its reset of the log, so set it before calling Start().
  double lambda = 1;
  int evaluations = 0;
  std::vector<double> stageTimes;
  std::vector<double> trialStates;  // state 0 of every evaluation
  // Parallel to stageTimes: the in-stage flag as the model sees it during that evaluation.
  std::vector<int> inStage;
  std::vector<double> recordTimes;
};
TestModel model;

// State 1 grows at rate 1 even at t = 0, since pow(0, 0) is 1, so it measures elapsed time; state
// 3 integrates t^2. The in-stage flag is read from the current system, not from the argument.
void Evaluate(GlobalSystem* system, double* ydot, double* y, double t, int*) {
  ++model.evaluations;
  model.stageTimes.push_back(t);
  model.trialStates.push_back(y[0]);
  model.inStage.push_back(IsFixedStepInStage());
  ydot[0] = model.lambda * y[0];
  for (int i = 1; i < system->nStates; ++i) ydot[i] = std::pow(t, i - 1);
}

void RecordResults(GlobalSystem*, double t) { model.recordTimes.push_back(t); }

class SolverFixedStep : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPrintCallback(Record);
    printed.clear();
    model = TestModel{};
    KorGuard([&] { system = InitGlobalSystem(kStates, kStates, kStates, 0); });
    SetGlobalSystem(system);
    system->evaluateSlot = Evaluate;
    system->resultsRecordSlot = RecordResults;
    // Both output slots append to the same list, so a run that called both for one time would show
    // that time twice.
    system->outputCallSlot = [](GlobalSystem*, double t, double*, double*, int*) {
      model.recordTimes.push_back(t);
    };
    InitFixedStepState(system);
    // A fixed-step run of Runge-Kutta order 4 with no configured step: the step of each
    // call holds.
    KorGuard([] { SetFixedStepRun(204); });
    // Drops whatever set-up printed, so that tests can compare the complete text of a run.
    printed.clear();
    printedErr.clear();
  }
  void TearDown() override {
    Destroy(system);
    SetPrintCallback(nullptr);
  }
  // The end and exit calls take no system argument, so s must be current before them. The pointer
  // is cleared afterwards so that it does not refer to freed memory; a test that destroys a second
  // system must make its own current again.
  static void Destroy(GlobalSystem* s) {
    SetGlobalSystem(s);
    KorGuard([] { KorcallAtEnd(0); });
    KorGuard([] { KorcallAtExit(); });
    FreeGlobalSystem(s);
    SetGlobalSystem(nullptr);
  }
  // Starts a step at (t, y) with block 0 holding f(t, y), as the caller's loop leaves it.
  void Start(double t, double y0) {
    y()[0] = y0;
    // From zero, these states hold the bare quadrature sum after one step.
    for (int i = 1; i < kStates; ++i) y()[i] = 0;
    int flag = 0;
    Evaluate(system, d(), y(), t, &flag);
    // The evaluation above filled block 0 but also logged itself. Resetting the log leaves just
    // what the step under test evaluates.
    double lambda = model.lambda;
    model = TestModel{};
    model.lambda = lambda;
  }
  double* y() { return system->y; }
  // Derivative blocks of kStates values each: block k starts at d()[kStates * k], and block 0
  // belongs to the start of the step.
  double* d() { return system->explicitWork; }

  // One exponential state plus the integrals of t^0 to t^3, the powers an order 4 Adams-Bashforth
  // step must integrate exactly.
  static constexpr int kStates = 5;
  GlobalSystem* system = nullptr;
};

// Closed-form one-step values of every scheme's tableau: on y' = z/h y from 1 the
// stability polynomial in z; on y' = t^2 from t0 the quadrature rule of its stages.
TEST_F(SolverFixedStep, RungeKuttaSchemesGiveTheOneStepValuesOfTheirTableaux) {
  const double t0 = 0.3, h = 0.1;
  auto sq = [](double t) { return t * t; };
  struct Case {
    int order, variant;
    // For order 4 variant 0, weights 1/8, 3/8, 3/8, 1/8 on the classic stages give z^3 (3/4 +
    // 1/2)/8 = 5/32 and z^4 (1/4)/8 = 1/32, where variant 1 has 1/6 and 1/24.
    double polynomial[5];  // coefficients of 1, z, ..., z^4
    double quadratureOfTSquared;
    // Leaves out the start time, because the caller has already evaluated block 0; order 1
    // therefore lists none.
    std::vector<double> stageTimes;
  };
  // Order 1 is Euler under both variants, and order 7 is expected to match order 4 variant 0.
  const Case cases[] = {
      {1, 0, {1, 1, 0, 0, 0}, h * sq(t0), {}},
      {1, 1, {1, 1, 0, 0, 0}, h * sq(t0), {}},
      {2, 0, {1, 1, 0.5, 0, 0}, h * sq(t0 + h / 2), {t0 + h / 2}},
      {2, 1, {1, 1, 0.5, 0, 0}, h / 2 * (sq(t0) + sq(t0 + h)), {t0 + h}},
      {3,
       0,
       {1, 1, 0.5, 1.0 / 6, 0},
       h * (sq(t0) / 4 + 3 * sq(t0 + 2 * h / 3) / 4),
       {t0 + h / 3, t0 + 2 * h / 3}},
      {3,
       1,
       {1, 1, 0.5, 1.0 / 6, 0},
       h * (2 * sq(t0) + 3 * sq(t0 + h / 2) + 4 * sq(t0 + 3 * h / 4)) / 9,
       {t0 + h / 2, t0 + 3 * h / 4}},
      {4,
       0,
       {1, 1, 0.5, 5.0 / 32, 1.0 / 32},
       h / 8 * (sq(t0) + 6 * sq(t0 + h / 2) + sq(t0 + h)),
       {t0 + h / 2, t0 + h / 2, t0 + h}},
      {4,
       1,
       {1, 1, 0.5, 1.0 / 6, 1.0 / 24},
       h / 6 * (sq(t0) + 4 * sq(t0 + h / 2) + sq(t0 + h)),
       {t0 + h / 2, t0 + h / 2, t0 + h}},
      {7,
       0,
       {1, 1, 0.5, 5.0 / 32, 1.0 / 32},
       h / 8 * (sq(t0) + 6 * sq(t0 + h / 2) + sq(t0 + h)),
       {t0 + h / 2, t0 + h / 2, t0 + h}},
  };
  for (double lambda : {1.0, -1.0}) {
    for (const Case& c : cases) {
      model.lambda = lambda;
      // Must precede the next two lines, because it puts the step counter and the variant back to
      // their starting values.
      InitFixedStepState(system);
      system->fixedStep->stepCounter = 1;  // block 0 is evaluated by the caller
      SetFixedStepVariant(c.variant);
      Start(t0, 1.0);
      double t = t0;
      RungeKuttaStep(system, kStates, c.order, &t, h, y(), d());
      double z = lambda * h, expected = 0;
      // Horner's scheme from the highest power. For order 3 at z = 0.1 the value runs 0, 0.16667,
      // 0.51667, 1.05167, 1.10517.
      for (int p = 4; p >= 0; --p) expected = expected * z + c.polynomial[p];
      SCOPED_TRACE("order " + std::to_string(c.order) + " variant " + std::to_string(c.variant) +
                   " lambda " + std::to_string(lambda));
      EXPECT_NEAR(y()[0], expected, 4e-16);
      EXPECT_NEAR(y()[3], c.quadratureOfTSquared, 1e-17);
      EXPECT_EQ(t, t0 + h);
      // Stops here on a mismatch, since the loop below indexes both lists by the expected length.
      ASSERT_EQ(model.stageTimes.size(), c.stageTimes.size());
      for (size_t i = 0; i < c.stageTimes.size(); ++i)
        EXPECT_DOUBLE_EQ(model.stageTimes[i], c.stageTimes[i]);
    }
  }
}

TEST_F(SolverFixedStep, VariantZeroOfOrderFourKeepsItsWeights) {
  // The scheme of the powertrain unit: classic stages, weights 1/8, 3/8, 3/8, 1/8.
  model.lambda = 1;
  system->fixedStep->stepCounter = 1;
  Start(0, 1.0);
  double t = 0;
  RungeKuttaStep(system, kStates, 4, &t, 0.1, y(), d());
  // 1 + 0.1/8 (1 + 3 * 1.05 + 3 * 1.0525 + 1.10525) = 1.105159375. With lambda 1 each stage
  // derivative equals its trial state, which is why block 3 holds the last trial state.
  EXPECT_DOUBLE_EQ(y()[0], 1.105159375);
  ASSERT_EQ(model.trialStates.size(), 3u);
  EXPECT_DOUBLE_EQ(model.trialStates[0], 1.05);
  EXPECT_DOUBLE_EQ(model.trialStates[1], 1.0525);
  EXPECT_DOUBLE_EQ(model.trialStates[2], 1.10525);
  EXPECT_DOUBLE_EQ(d()[kStates * 3], 1.10525) << "stage k4 in block 3";

  SetFixedStepVariant(1);
  Start(0, 1.0);
  t = 0;
  RungeKuttaStep(system, kStates, 4, &t, 0.1, y(), d());
  // The same stages with weights 1/6, 1/3, 1/3, 1/6: 1 + 0.1/6 (1 + 2.1 + 2.105 + 1.10525).
  EXPECT_DOUBLE_EQ(y()[0], 1.1051708333333332);
}

TEST_F(SolverFixedStep, RungeKuttaEvaluatesTheStartOnlyOnItsFirstStepAndMarksItsStages) {
  model.lambda = -1;
  y()[0] = 2;
  double t = 0;
  RungeKuttaStep(system, kStates, 4, &t, 0.1, y(), d());
  ASSERT_EQ(model.stageTimes.size(), 4u) << "the start and three stages";
  EXPECT_EQ(model.stageTimes[0], 0.0);
  EXPECT_EQ(model.inStage, (std::vector<int>{0, 1, 1, 1}));
  EXPECT_EQ(IsFixedStepInStage(), 0);
  EXPECT_EQ(system->fixedStep->stepCounter, 1);
  int flag = 0;
  // The step moves y and t but leaves refreshing block 0 to the caller; without this the next step
  // would start from an outdated derivative.
  Evaluate(system, d(), y(), t, &flag);  // the caller's evaluation at the step end
  EXPECT_EQ(model.inStage.back(), 0);
  model.stageTimes.clear();
  RungeKuttaStep(system, kStates, 4, &t, 0.1, y(), d());
  EXPECT_EQ(model.stageTimes.size(), 3u) << "later steps take block 0 from the caller";
}

TEST_F(SolverFixedStep, AdamsBashforthRampsItsOrderUpWithTrueHistory) {
  // Step k runs at order k (4 from then on): it integrates t^j exactly for j < k only.
  const double h = 0.1;
  double t = 0.2;
  for (int i = 0; i < kStates; ++i) y()[i] = 0;
  for (int step = 1; step <= 5; ++step) {
    // The states accumulate over the steps, so the error of one step is judged on its increment.
    std::vector<double> before(y(), y() + kStates);
    double t0 = t;
    AdamsBashforthStep(system, kStates, 4, &t, h, y(), d());
    int order = step < 4 ? step : 4;
    for (int j = 0; j < 4; ++j) {
      // Integral of t^j over the step. In step 1 Euler adds 0.1 * 0.2 = 0.02 for t^1 where the
      // exact value is (0.09 - 0.04)/2 = 0.025, an error of 0.005.
      double exact = (std::pow(t0 + h, j + 1) - std::pow(t0, j + 1)) / (j + 1);
      double error = std::fabs(y()[j + 1] - before[j + 1] - exact);
      if (j < order)
        EXPECT_LT(error, 1e-16) << "step " << step << ", t^" << j;
      else
        EXPECT_GT(error, 1e-9) << "step " << step << ", t^" << j;
    }
    EXPECT_DOUBLE_EQ(t, t0 + h);
    int flag = 0;
    Evaluate(system, d(), y(), t, &flag);
  }
  EXPECT_EQ(model.stageTimes.front(), 0.2) << "the first step evaluated its start";
  EXPECT_EQ(model.evaluations, 6) << "the first step's own evaluation and the caller's five";
}

TEST_F(SolverFixedStep, AdamsBashforthOnExponentials) {
  for (double lambda : {1.0, -1.0}) {
    model.lambda = lambda;
    // Restarts the ramp, so the second lambda also begins with an Euler step and uses no history
    // of the first.
    InitFixedStepState(system);
    const double h = 0.1, z = lambda * h;
    y()[0] = 1;
    double t = 0;
    // Order 2 is requested, but the first step has no earlier derivative and runs as Euler.
    AdamsBashforthStep(system, kStates, 2, &t, h, y(), d());
    EXPECT_NEAR(y()[0], 1 + z, 1e-16);  // Euler
    int flag = 0;
    // Overwrites block 0, so the derivative at y0 must already have been moved to an older block.
    // For z = 0.1 the next step gives 1.1 + 0.1 (1.65 - 0.5) = 1.215.
    Evaluate(system, d(), y(), t, &flag);
    AdamsBashforthStep(system, kStates, 2, &t, h, y(), d());
    // y2 = y1 + z (3/2 y1 - 1/2 y0)
    EXPECT_NEAR(y()[0], 1 + 2 * z + 1.5 * z * z, 4e-16);
  }
}

TEST_F(SolverFixedStep, AdamsBashforthOfOrderOneMovesNoHistory) {
  // A marker that a history shift would overwrite. Two steps are taken so that a shift starting
  // after the first one would show too.
  d()[kStates] = 123;  // block 1
  double t = 0;
  y()[0] = 1;
  AdamsBashforthStep(system, kStates, 1, &t, 0.1, y(), d());
  AdamsBashforthStep(system, kStates, 1, &t, 0.1, y(), d());
  EXPECT_EQ(d()[kStates], 123);
}

// The value after 9999998 is 10 and not 0: a counter back at 0 would make the next step count as
// the first, with its own start evaluation and, for Adams-Bashforth, order 1.
TEST_F(SolverFixedStep, StepCounterSkipsFromTheLastValueToTen) {
  system->fixedStep->stepCounter = 9999998;
  double t = 0;
  RungeKuttaStep(system, kStates, 1, &t, 0.1, y(), d());
  EXPECT_EQ(system->fixedStep->stepCounter, 10);
  system->fixedStep->stepCounter = 9999998;
  AdamsBashforthStep(system, kStates, 4, &t, 0.1, y(), d());
  EXPECT_EQ(system->fixedStep->stepCounter, 10);
}

TEST_F(SolverFixedStep, StageAndVariantAccessors) {
  EXPECT_EQ(SetFixedStepInStage(system, 1), 1);
  EXPECT_EQ(IsFixedStepInStage(), 1);
  EXPECT_EQ(SetFixedStepVariant(1), system->fixedStep);
  EXPECT_EQ(GetFixedStepVariant(), 1);
  InitFixedStepState(system);
  EXPECT_EQ(GetFixedStepVariant(), 0);
  EXPECT_EQ(IsFixedStepInStage(), 0);
  // A system that never went through InitFixedStepState: the setters report 0 or null and the
  // getters fall back to 0.
  GlobalSystem* bare = nullptr;
  KorGuard([&] { bare = InitGlobalSystem(1, 1, 1, 0); });
  SetGlobalSystem(bare);
  EXPECT_EQ(SetFixedStepInStage(bare, 1), 0);
  EXPECT_EQ(SetFixedStepVariant(1), nullptr);
  EXPECT_EQ(GetFixedStepVariant(), 0);
  EXPECT_EQ(IsFixedStepInStage(), 0);
  Destroy(bare);
  // Destroy() left no system current.
  SetGlobalSystem(system);
}

TEST_F(SolverFixedStep, IntervalFittedToTheStep) {
  SetCommunicationInterval(0.01);
  double c = GetCommunicationInterval();
  EXPECT_EQ(AlignIntervalToFixedStep(5e-5, c), c) << "the run's own interval";
  // The interval fitted is the run's own 0.01, not the 0.02 passed in.
  EXPECT_NEAR(AlignIntervalToFixedStep(5e-5, 0.02), 0.01, 1e-15) << "200 steps";
  SetCommunicationInterval(0.01001);
  // 0.01001 / 5e-5 is 200.2 steps, which rounds up to 201.
  EXPECT_NEAR(AlignIntervalToFixedStep(5e-5, 0), 0.01005, 1e-15) << "201 steps";
  SetCommunicationInterval(2.99999999 * 5e-5);
  c = GetCommunicationInterval();
  // A ratio this close to 3 is not rounded up; the interval is shortened by the factor 0.99999999
  // instead, to about 2.99999996 steps.
  EXPECT_DOUBLE_EQ(AlignIntervalToFixedStep(5e-5, 0), c / 5e-5 * 5e-5 * 0.99999999);
  double adjusted = 0;
  SetCommunicationInterval(0.01);
  EXPECT_NEAR(NextFixedStepTime(&adjusted, 1.0, 20.0, 0.02, 5e-5), 1.01, 1e-14);
  EXPECT_NEAR(adjusted, 0.01, 1e-15);
  // 19.995 + 0.01 would pass the end time of 20.
  EXPECT_EQ(NextFixedStepTime(&adjusted, 19.995, 20.0, 0.02, 5e-5), 20.0) << "clipped at the end";
}

TEST_F(SolverFixedStep, WholeRunWithOutputs) {
  SetCommunicationInterval(0.01);
  model.lambda = -1;
  y()[0] = 1;
  EXPECT_EQ(FixedStepIntegrate(system, kStates, 0, 0.05, 0.01, y(), d(), 2, 4, 1e-3), 1);
  ASSERT_EQ(model.recordTimes.size(), 6u) << "the start and five print times";
  for (size_t i = 0; i < model.recordTimes.size(); ++i)
    EXPECT_NEAR(model.recordTimes[i], 0.01 * static_cast<double>(i), 1e-12);
  // Each step misses z^3 (1/6 - 5/32) = z^3/96, about 1e-11 at z = 0.001, so 50 steps stay near
  // 5e-10, far inside the tolerance.
  EXPECT_NEAR(y()[0], std::exp(-0.05), 1e-7) << "variant 0 is second order";
  EXPECT_EQ(printed, "");

  model = TestModel{};
  InitFixedStepState(system);
  y()[0] = 1;
  FixedStepIntegrate(system, kStates, 1, 1, 0.01, y(), d(), 1, 4, 1e-3);
  EXPECT_EQ(model.recordTimes, std::vector<double>{1.0}) << "no step, only the start output";
}

TEST_F(SolverFixedStep, StepThatDoesNotDivideTheIntervalWarns) {
  SetCommunicationInterval(0.01001);
  model.lambda = 0;
  FixedStepIntegrate(system, kStates, 0, 0.02, 0.01001, y(), d(), 1, 2, 5e-5);
  EXPECT_EQ(printed,
            "\n\nFixed step integration:\n"
            "   The step size (5e-05) is not an integer submultiple\n"
            "   of the communication interval (0.01001).\n"
            "   Output will occur at the next integration step after\n"
            "   the communication time.\n\n");
  ASSERT_EQ(model.recordTimes.size(), 3u);
  EXPECT_NEAR(model.recordTimes[1], 0.01005, 1e-12) << "the first step at or after the time";
  // The next fitted time, 0.0201, lies past the end, so the last output is clipped to 0.02.
  EXPECT_NEAR(model.recordTimes[2], 0.02, 1e-12) << "and the final time";
  printed.clear();
  // Start and end coincide, so the warning has to appear without a step being taken.
  FixedStepIntegrate(system, kStates, 0, 0, 1e-6, y(), d(), 1, 2, 5e-5);
  EXPECT_NE(printed.find("The step size (5e-05)"), std::string::npos)
      << "a step above the interval";
}

TEST_F(SolverFixedStep, ConfiguredFixedStepReplacesTheGivenStep) {
  SetCommunicationInterval(0.01);
  model.lambda = 0;
  // Takes precedence over the 1e-3 passed below. Order 1 has no inner stages, so the logged times
  // are exactly the step boundaries.
  KorGuard([] { setfixedtimestep(0.005); });
  FixedStepIntegrate(system, kStates, 0, 0.02, 0.01, y(), d(), 1, 1, 1e-3);
  // Euler steps of 0.005, not 0.001: the start of the first step, then each step end.
  const std::vector<double> expected{0, 0.005, 0.01, 0.015, 0.02};
  ASSERT_EQ(model.stageTimes.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(model.stageTimes[i], expected[i], 1e-15) << i;
  EXPECT_NEAR(y()[1], 0.02, 1e-15) << "y' = 1 integrated over the run";
}

TEST_F(SolverFixedStep, WholeRunOnVariableStepFlagsStops) {
  SetCommunicationInterval(0.01);
  // Replaces the fixed-step selection made in SetUp.
  KorGuard([] { SetFixedStepRun(0); });
  // KorGuard yields a value when the guarded call stops the run, and that value is the exit code.
  std::optional<int> code =
      KorGuard([&] { FixedStepIntegrate(system, kStates, 0, 0.02, 0.01, y(), d(), 2, 4, 1e-3); });
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 1);
  EXPECT_EQ(printedErr, "getfixedtimestep> using variable step solver\n");
  EXPECT_EQ(model.evaluations, 0) << "stopped before the first step";
}

TEST_F(SolverFixedStep, StopRequestEndsTheRun) {
  SetCommunicationInterval(0.01);
  // Set before the run begins: the start output is still recorded, but the loop ends before its
  // first evaluation.
  system->stopRequest = 1;
  FixedStepIntegrate(system, kStates, 0, 1, 0.01, y(), d(), 2, 4, 1e-3);
  EXPECT_EQ(model.evaluations, 0);
  EXPECT_EQ(model.recordTimes.size(), 1u);
}

}  // namespace
