// Communication steps through the exports: runs against the closed form of x' = -x + k u,
// the refusals (rollback, beyond the stop time), the clip to the stop time, model stops
// and errors, short steps, and the choice of scheme by the flags word.
#include "fresh_standin.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

using testmaster::LogRecord;

// The factor by which one step of the units' Runge-Kutta scheme multiplies the solution of
// x' = -x (in place of e^-h): the classic stages at t + h/2, t + h/2, t + h weighted 1/8,
// 3/8, 3/8, 1/8, which gives 1 + z + z^2/2 + 5 z^3/32 + z^4/32 with z = -h.
double RungeKuttaFactor(double h) {
  double z = -h;
  return 1 + z + z * z / 2 + 5 * z * z * z / 32 + z * z * z * z / 32;
}

// One step of that scheme for x' = -x + u whose first stage takes the derivative the model
// gave at the last accepted point, which saw the input uFirst (the input of the previous
// communication step right after a change); the later stages see u.
double SchemeStep(double x, double uFirst, double u, double h) {
  double k1 = -x + uFirst;
  double k2 = -(x + h / 2 * k1) + u;
  double k3 = -(x + h / 2 * k2) + u;
  double k4 = -(x + h * k3) + u;
  return x + h / 8 * (k1 + 3 * k2 + 3 * k3 + k4);
}

// A test name from a case's description: its letters and digits.
template <class Case>
std::string NameOfCase(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
}

struct RunCase {
  const char* name;
  int flags;         // integer setting 4; 0 keeps the compiled-in 104 (Runge-Kutta, fixed)
  double fixedStep;  // real setting 2; 0 keeps 1 ms
  double tolerance;  // real setting 1 (variable step); 0 keeps 1e-5
  double startTime;
  double step;  // communication step
  int steps;
  int switchEvery;   // communication steps between input changes
  double bound;      // allowed distance from the closed form
  bool checkScheme;  // Runge-Kutta: also the scheme's own recurrence
  const char* schemeWord;
};

class CosimRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(CosimRun, FollowsTheClosedFormOverManySteps) {
  const RunCase& c = GetParam();
  FreshStandIn unit;
  fmi2Component comp = unit.Instantiate("lag", true);
  ASSERT_NE(comp, nullptr);
  if (c.flags) {
    ASSERT_EQ(unit.master.SetInteger(comp, kFlags, c.flags), fmi2OK);
  }
  if (c.fixedStep > 0) {
    ASSERT_EQ(unit.master.SetReal(comp, kFixedStep, c.fixedStep), fmi2OK);
  }
  if (c.tolerance > 0) {
    ASSERT_EQ(unit.master.SetReal(comp, kTolerance, c.tolerance), fmi2OK);
  }
  unit.master.ClearLog();
  ASSERT_EQ(unit.master.Initialize(comp, c.startTime), fmi2OK) << unit.master.LogText();
  char line[160];
  std::snprintf(
      line, sizeof line,
      "CosimStandInfmi2ExitInitializationMode called with tStart=%f s. %s-step solver initialized",
      c.startTime, c.schemeWord);
  EXPECT_EQ(unit.LastMessage(), line);

  const double inputs[] = {0.3, -0.5, 2.0, 0.0, 0.7};
  const double h = c.fixedStep > 0 ? c.fixedStep : 0.001;
  const int fixedStepsPerCall = static_cast<int>(std::round(c.step / h));
  double exact = 1.0;   // x(0) = x0 = 1
  double scheme = 1.0;  // the scheme's own recurrence
  double worst = 0.0;
  double t = c.startTime;
  double previous = 0.0;
  for (int k = 0; k < c.steps; ++k) {
    double u = inputs[(k / c.switchEvery) % 5];
    ASSERT_EQ(unit.master.SetReal(comp, kInput, u), fmi2OK);
    ASSERT_EQ(unit.master.DoStep(comp, t, c.step), fmi2OK) << k << "\n" << unit.master.LogText();
    t = c.startTime + (k + 1) * c.step;
    exact = u + (exact - u) * std::exp(-c.step);
    // The very first step evaluates its first stage itself; every later one starts from the
    // evaluation at the accepted point, made before the master set the new input.
    for (int s = 0; s < fixedStepsPerCall; ++s)
      scheme = SchemeStep(scheme, s == 0 && k > 0 ? previous : u, u, h);
    previous = u;
    double y = unit.master.Real(comp, kOutput);
    worst = std::max(worst, std::fabs(y - exact));
    if (c.checkScheme) {
      ASSERT_NEAR(y, scheme, 1e-13) << "step " << k;
    }
    ASSERT_NEAR(unit.master.Real(comp, kState), y, 0.0);
    // The derivative vector belongs to the end of the step.
    ASSERT_NEAR(unit.master.Real(comp, kDerivative), -y + u, c.checkScheme ? 1e-12 : 1e-6);
  }
  EXPECT_LE(worst, c.bound) << c.name;
  double last = 0;
  EXPECT_EQ(unit.fmi().fmi2GetRealStatus(comp, fmi2LastSuccessfulTime, &last), fmi2OK);
  EXPECT_NEAR(last, t, 1e-12);
}

// Runge-Kutta bounds: every fixed step adds at most |R(-h) - e^-h| (about h^3/96) times
// |x - u| (at most 2.5 here), and the scheme damps what came before. The first step after
// an input change takes its first stage with the previous input: at most h/8 times the
// change (2.5), damped by e^-period until the next change.
double RungeKuttaBound(double h, double span, double period) {
  return span / h * std::fabs(RungeKuttaFactor(h) - std::exp(-h)) * 2.5 +
         h / 8 * 2.5 / (1 - std::exp(-period)) + 1e-12;
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, CosimRun,
    ::testing::Values(
        RunCase{"Runge-Kutta, compiled-in 1 ms", 0, 0, 0, 0.0, 0.01, 500, 100,
                RungeKuttaBound(0.001, 5, 1), true, "Fixed"},
        RunCase{"Runge-Kutta, 50 ms set by the master", 0, 0.05, 0, 0.0, 0.1, 100, 10,
                RungeKuttaBound(0.05, 10, 1), true, "Fixed"},
        RunCase{"Runge-Kutta from t = 2", 0, 0.02, 0, 2.0, 0.1, 50, 10, RungeKuttaBound(0.02, 5, 1),
                true, "Fixed"},
        // Adams-Bashforth starts at first order: its first step alone errs by h^2/2 |x''|
        // (3.5e-7 here); its history does not restart at a new input, so u stays.
        RunCase{"Adams-Bashforth", 40, 0.001, 0, 0.0, 0.01, 300, 1000000, 1e-6, false, "Fixed"},
        // The variable-step driver carries its history across communication points, so the
        // input stays as well.
        RunCase{"variable step", 72, 0, 1e-9, 0.0, 0.01, 300, 1000000, 1e-6, false, "Variable"}),
    NameOfCase<RunCase>);

TEST(CosimStep, RefusesARollbackWithItsLine) {
  FreshStandIn unit;
  fmi2Component c = unit.Ready();
  ASSERT_NE(c, nullptr);
  const struct {
    double t;
    const char* line;
  } rows[] = {
      // At last time 0 the relative bound lets only t = 0 pass.
      {1e-12,
       "CosimStandInfmi2DoStep: Current communication point (0.000000) does not match last evaluation "
       "time (0.000000) within tolerance 0.000010. Time rollback is not allowed"},
      {-0.01,
       "CosimStandInfmi2DoStep: Current communication point (-0.010000) does not match last "
       "evaluation time (0.000000) within tolerance 0.000010. Time rollback is not allowed"},
  };
  for (const auto& row : rows) {
    unit.master.ClearLog();
    EXPECT_EQ(unit.master.DoStep(c, row.t, 0.01), fmi2Error);
    ASSERT_EQ(unit.master.log().size(), 1u) << unit.master.LogText();
    EXPECT_EQ(unit.master.log()[0].message, row.line);
    EXPECT_EQ(unit.master.log()[0].status, fmi2Error);
    EXPECT_EQ(unit.master.log()[0].category, "stepping");
  }
  ASSERT_EQ(unit.master.DoStep(c, 0, 0.01), fmi2OK);
  unit.master.ClearLog();
  EXPECT_EQ(unit.master.DoStep(c, 0.005, 0.01), fmi2Error);
  EXPECT_EQ(
      unit.LastMessage(),
      "CosimStandInfmi2DoStep: Current communication point (0.005000) does not match last evaluation "
      "time (0.010000) within tolerance 0.000010. Time rollback is not allowed");
  EXPECT_EQ(unit.master.DoStep(c, 0.01 + 1e-9, 0.01), fmi2OK);  // within 0.01 x 1e-5
  unit.master.ClearLog();
  EXPECT_EQ(unit.fmi().fmi2DoStep(c, NAN, 0.01, fmi2True), fmi2Error);
  EXPECT_EQ(
      unit.LastMessage(),
      "CosimStandInfmi2DoStep: the communication point (nan) and the step size (0.010000) must be finite");
  EXPECT_EQ(unit.fmi().fmi2DoStep(c, 0.02, INFINITY, fmi2True), fmi2Error);
}

TEST(CosimStep, ClipsTheStepAtTheStopTime) {
  FreshStandIn unit;
  fmi2Component c = unit.Instantiate();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(unit.master.SetReal(c, kInput, 0.0), fmi2OK);
  ASSERT_EQ(unit.master.SetupExperiment(c, 0.0, true, 0.015), fmi2OK);
  ASSERT_EQ(unit.master.EnterInitialization(c), fmi2OK);
  ASSERT_EQ(unit.master.ExitInitialization(c), fmi2OK);
  fmi2Boolean terminated = fmi2True;
  ASSERT_EQ(unit.master.DoStep(c, 0, 0.01), fmi2OK);
  EXPECT_EQ(unit.fmi().fmi2GetBooleanStatus(c, fmi2Terminated, &terminated), fmi2OK);
  EXPECT_EQ(terminated, fmi2False);

  unit.master.ClearLog();
  EXPECT_EQ(unit.master.DoStep(c, 0.01, 0.01), fmi2Discard);
  ASSERT_GE(unit.master.log().size(), 1u);
  const LogRecord& clip = unit.master.log()[0];
  EXPECT_EQ(
      clip.message,
      "CosimStandInfmi2DoStep: Going beyond the final time (0.015000) is not allowed. Step size reduced "
      "to 0.005000\n");
  EXPECT_EQ(clip.status, fmi2Warning);
  EXPECT_EQ(clip.category, "stepping");
  EXPECT_EQ(unit.LastMessage(),
            "CosimStandInfmi2DoStep called at 0.010000 with step size 0.010000");
  EXPECT_NEAR(unit.master.Real(c, kOutput), std::pow(RungeKuttaFactor(0.001), 15), 1e-14);
  double last = 0;
  EXPECT_EQ(unit.fmi().fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &last), fmi2OK);
  EXPECT_DOUBLE_EQ(last, 0.015);
  EXPECT_EQ(unit.fmi().fmi2GetBooleanStatus(c, fmi2Terminated, &terminated), fmi2OK);
  EXPECT_EQ(terminated, fmi2True);

  // From the stop time every further step is clipped to nothing.
  unit.master.ClearLog();
  EXPECT_EQ(unit.master.DoStep(c, 0.015, 0.01), fmi2Discard);
  EXPECT_EQ(
      unit.master.log()[0].message,
      "CosimStandInfmi2DoStep: Going beyond the final time (0.015000) is not allowed. Step size reduced "
      "to 0.000000\n");
  EXPECT_NEAR(unit.master.Real(c, kOutput), std::pow(RungeKuttaFactor(0.001), 15), 1e-14);

  // A stop time moved below the last time: the point itself lies beyond it.
  ASSERT_EQ(unit.master.SetupExperiment(c, 0.0, true, 0.01), fmi2OK);
  unit.master.ClearLog();
  EXPECT_EQ(unit.master.DoStep(c, 0.015, 0.01), fmi2Error);
  ASSERT_EQ(unit.master.log().size(), 1u);
  EXPECT_EQ(
      unit.master.log()[0].message,
      "CosimStandInfmi2DoStep: Evaluate at 0.015000, beyond the prescribed final time (0.010000) is not "
      "allowed\n");
  EXPECT_EQ(unit.master.log()[0].status, fmi2Error);
  EXPECT_EQ(unit.master.log()[0].category, "stepping");
}

struct StopCase {
  const char* name;
  int action;
  fmi2Status stepStatus;      // of the step in which the action is taken
  double lastTimeAfter;       // last successful time after that step
  fmi2Status nextStepStatus;  // of the step after it, with the action still set
  const char* modelLine;      // a line the model sends, "" for none
};

class CosimStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(CosimStop, AModelStopEndsTheRunAnErrorLeavesItRunning) {
  const StopCase& c = GetParam();
  FreshStandIn unit;
  fmi2Component comp = unit.Ready();
  ASSERT_NE(comp, nullptr);
  ASSERT_EQ(unit.master.SetInteger(comp, kAction, c.action), fmi2OK);
  ASSERT_EQ(unit.master.SetReal(comp, kActionTime, 0.05), fmi2OK);
  unit.master.ClearLog();
  EXPECT_EQ(unit.master.DoStep(comp, 0, 0.1), c.stepStatus) << unit.master.LogText();
  if (*c.modelLine) {
    const LogRecord* r = unit.Find(c.modelLine);
    ASSERT_NE(r, nullptr) << unit.master.LogText();
    EXPECT_EQ(r->status, fmi2Warning);
    EXPECT_EQ(r->category, "model");
  }
  if (c.stepStatus != fmi2OK) {
    EXPECT_EQ(unit.LastMessage(), "CosimStandInfmi2DoStep failed at 0.000000");
  }
  double last = -1;
  EXPECT_EQ(unit.fmi().fmi2GetRealStatus(comp, fmi2LastSuccessfulTime, &last), fmi2OK);
  EXPECT_DOUBLE_EQ(last, c.lastTimeAfter);

  unit.master.ClearLog();
  EXPECT_EQ(unit.master.DoStep(comp, last, 0.1), c.nextStepStatus) << unit.master.LogText();
  char failed[64];
  std::snprintf(failed, sizeof failed, "CosimStandInfmi2DoStep failed at %f", last);
  EXPECT_EQ(unit.LastMessage(), failed);

  // Parameters stay readable and settable in both cases; only the running unit steps on.
  ASSERT_EQ(unit.master.SetInteger(comp, kAction, 0), fmi2OK);
  EXPECT_EQ(unit.master.Real(comp, kGain), 1.0);
  fmi2Status after = unit.master.DoStep(comp, last, 0.1);
  EXPECT_EQ(after, c.action == kActionError ? fmi2OK : fmi2Error) << unit.master.LogText();
  if (after == fmi2OK) {
    EXPECT_NEAR(unit.master.Real(comp, kOutput), std::exp(-0.1), 1e-8);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Actions, CosimStop,
    ::testing::Values(StopCase{"stop", kActionStop, fmi2OK, 0.1, fmi2Error, ""},
                      StopCase{"stop request", kActionStopRequest, fmi2OK, 0.1, fmi2Error, ""},
                      StopCase{"error", kActionError, fmi2Error, 0.0, fmi2Error,
                               "\nFatal error in FOLAG0 instance 1.\n"}),
    NameOfCase<StopCase>);

TEST(CosimStep, AStepTheRuntimeRefusesFailsAndLeavesTheUnitRunning) {
  FreshStandIn unit;
  fmi2Component c = unit.Ready();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(unit.master.DoStep(c, 0, 0.01), fmi2OK);
  const struct {
    double h;
    const char* message;  // the runtime's, forwarded as a warning
  } rows[] = {
      {-0.005, "trying to integrate backwards\n\n"},
      {1e10,
       "\nA step of 1e+10 s would take 1e+13 fixed steps of 0.001 s; at most 1000000 are allowed.\n"},
      // One fixed step beyond the bound.
      {1000.001,
       "\nA step of 1000 s would take 1e+06 fixed steps of 0.001 s; at most 1000000 are allowed.\n"},
  };
  for (const auto& row : rows) {
    unit.master.ClearLog();
    EXPECT_EQ(unit.master.DoStep(c, 0.01, row.h), fmi2Error);
    const LogRecord* r = unit.Find(row.message);
    ASSERT_NE(r, nullptr) << unit.master.LogText();
    EXPECT_EQ(r->status, fmi2Warning);
    EXPECT_EQ(r->category, "model");
    EXPECT_EQ(unit.LastMessage(), "CosimStandInfmi2DoStep failed at 0.010000");
  }
  EXPECT_EQ(unit.master.DoStep(c, 0.01, 0.01), fmi2OK);
  EXPECT_NEAR(unit.master.Real(c, kOutput), std::pow(RungeKuttaFactor(0.001), 20), 1e-14);
}

TEST(CosimStep, ARunFromANegativeStartTimeTakesItsPoints) {
  FreshStandIn unit;
  fmi2Component c = unit.Instantiate("lag", false);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(unit.master.Initialize(c, -1.0), fmi2OK);
  for (int k = 0; k < 10; ++k) ASSERT_EQ(unit.master.DoStep(c, -1.0 + 0.1 * k, 0.1), fmi2OK) << k;
  EXPECT_NEAR(unit.master.Real(c, kOutput), std::pow(RungeKuttaFactor(0.001), 1000), 1e-12);
}

TEST(CosimStep, AStopSaysWhereTheModelStopped) {
  FreshStandIn unit;
  fmi2Component c = unit.Ready();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(unit.master.SetInteger(c, kAction, kActionStop), fmi2OK);
  ASSERT_EQ(unit.master.SetReal(c, kActionTime, 0.05), fmi2OK);
  ASSERT_EQ(unit.master.DoStep(c, 0, 0.1), fmi2OK);
  EXPECT_TRUE(unit.master.Logged("FOLAG0 instance 1 stops the run at 0.05"))
      << unit.master.LogText();
}

TEST(CosimStep, AStepShorterThanTheFixedStepWaitsForTheNextAndSaysSo) {
  FreshStandIn unit;
  fmi2Component c = unit.Ready("lag", false);
  ASSERT_NE(c, nullptr);  // u = 0, fixed step 1 ms
  double t = 0;
  const char* const ends[] = {"0.0003", "0.0006", "0.0009"};
  for (int k = 0; k < 3; ++k) {
    unit.master.ClearLog();
    // The outputs still belong to t = 0: the step is no success of its own.
    ASSERT_EQ(unit.master.DoStep(c, t, 0.0003), fmi2Warning);
    t += 0.0003;
    EXPECT_EQ(unit.master.Real(c, kState), 1.0) << k;  // no fixed step taken yet
    ASSERT_EQ(unit.master.log().size(), 1u) << unit.master.LogText();
    EXPECT_EQ(unit.LastMessage(), std::string("CosimStandInfmi2DoStep: the step to ") + ends[k] +
                                      " is shorter than the fixed step (0.001 s); the model "
                                      "stays at 0 until a later step covers a fixed step");
    EXPECT_EQ(unit.Last()->status, fmi2Warning);
    EXPECT_EQ(unit.Last()->category, "stepping");
  }
  double last = 0;
  EXPECT_EQ(unit.fmi().fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &last), fmi2OK);
  EXPECT_DOUBLE_EQ(last, 0.0009);
  // The fourth covers 1.2 ms at once: one step of 1.2 ms, not two of 0.6 ms.
  ASSERT_EQ(unit.master.DoStep(c, t, 0.0003), fmi2OK);
  EXPECT_NEAR(unit.master.Real(c, kState), RungeKuttaFactor(0.0012), 1e-15);
}

// The warning tells the end of a short step from the time the model stays at, however close
// they are: each as the shortest text that reads back as it.
TEST(CosimStep, AShortStepsWarningPrintsBothTimesApart) {
  const struct {
    double step;
    const char* end;
  } rows[] = {{1e-7, "0.3000001"}, {1e-9, "0.300000001"}, {5e-17, "0.30000000000000004"}};
  for (const auto& row : rows) {
    FreshStandIn unit;
    fmi2Component c = unit.Ready("lag", false);
    ASSERT_NE(c, nullptr);  // fixed step 1 ms
    ASSERT_EQ(unit.master.DoStep(c, 0, 0.3), fmi2OK);
    unit.master.ClearLog();
    ASSERT_EQ(unit.master.DoStep(c, 0.3, row.step), fmi2Warning) << row.end;
    EXPECT_EQ(unit.LastMessage(), std::string("CosimStandInfmi2DoStep: the step to ") + row.end +
                                      " is shorter than the fixed step (0.001 s); the model "
                                      "stays at 0.3 until a later step covers a fixed step");
  }
}

TEST(CosimStep, AStateThatIsNoLongerFiniteEndsTheStepWithAnError) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // An infinite input gives inf - inf in the scheme's later stages: NaN as well.
  for (double input : {nan, inf, -inf}) {
    FreshStandIn unit;
    fmi2Component c = unit.Ready();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(unit.master.DoStep(c, 0, 0.01), fmi2OK);
    const double good = unit.master.Real(c, kOutput);
    ASSERT_EQ(unit.master.SetReal(c, kInput, input), fmi2OK);
    unit.master.ClearLog();
    EXPECT_EQ(unit.master.DoStep(c, 0.01, 0.01), fmi2Error) << input;
    const LogRecord* r =
        unit.Find("\nThe state state_0 is no longer a finite number (NaN) at time 0.02 s.\n");
    ASSERT_NE(r, nullptr) << unit.master.LogText();
    EXPECT_EQ(r->status, fmi2Warning);
    EXPECT_EQ(r->category, "model");
    EXPECT_EQ(unit.LastMessage(), "CosimStandInfmi2DoStep failed at 0.010000");
    // The master keeps the last finite outputs and its time; the unit stays where it failed,
    // also once the input is finite again.
    EXPECT_EQ(unit.master.Real(c, kOutput), good);
    double last = -1;
    EXPECT_EQ(unit.fmi().fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &last), fmi2OK);
    EXPECT_EQ(last, 0.01);
    ASSERT_EQ(unit.master.SetReal(c, kInput, 0.3), fmi2OK);
    EXPECT_EQ(unit.master.DoStep(c, 0.01, 0.01), fmi2Error);
  }
  // The variable-step scheme fails as well (its own diagnosis comes first).
  FreshStandIn unit;
  fmi2Component c = unit.Instantiate("lag", false);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(unit.master.SetInteger(c, kFlags, 72), fmi2OK);
  ASSERT_EQ(unit.master.Initialize(c), fmi2OK);
  ASSERT_EQ(unit.master.SetReal(c, kInput, nan), fmi2OK);
  EXPECT_EQ(unit.master.DoStep(c, 0, 0.01), fmi2Error);
  EXPECT_EQ(unit.master.DoStep(c, 0, 0.01), fmi2Error);
}

TEST(CosimInitialise, AStartThatIsNotFiniteFails) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    int flags;
    double x0;
    const char* word;
  } rows[] = {{104, std::numeric_limits<double>::quiet_NaN(), "NaN"},
              {104, -inf, "-inf"},
              {72, inf, "inf"}};
  for (const auto& row : rows) {
    FreshStandIn unit;
    fmi2Component c = unit.Instantiate("lag", false);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(unit.master.SetInteger(c, kFlags, row.flags), fmi2OK);
    ASSERT_EQ(unit.master.SetReal(c, kInitialX, row.x0), fmi2OK);
    unit.master.ClearLog();
    EXPECT_EQ(unit.master.Initialize(c, 0.5), fmi2Fatal) << row.word;
    char line[96];
    std::snprintf(line, sizeof line,
                  "\nThe state state_0 is no longer a finite number (%s) at time 0.5 s.\n",
                  row.word);
    EXPECT_NE(unit.Find(line), nullptr) << unit.master.LogText();
    EXPECT_EQ(unit.LastMessage(), "CosimStandInfmi2ExitInitializationMode failed");
    EXPECT_EQ(unit.master.DoStep(c, 0.5, 0.01), fmi2Error);
  }
}

TEST(CosimStep, AStabilizingRunAloneIntegratesNothing) {
  FreshStandIn unit;
  fmi2Component c = unit.Instantiate("lag", true);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(unit.master.SetInteger(c, kFlags, 4), fmi2OK);
  ASSERT_EQ(unit.master.Initialize(c), fmi2OK) << unit.master.LogText();
  // Its progress, every hundredth pass from the first on (the run needs only a few).
  const LogRecord* progress =
      unit.Find("Stabilizing run: pass 1 (0 failed, 0 discontinuities), pseudo-time step 1e+30\n");
  ASSERT_NE(progress, nullptr) << unit.master.LogText();
  EXPECT_EQ(progress->status, fmi2OK);
  EXPECT_EQ(progress->category, "model");
  // The consistent start of the initialisation has found the steady state x = gain u = 0.
  double settled = unit.master.Real(c, kState);
  EXPECT_NEAR(settled, 0.0, 1e-6);
  for (int k = 0; k < 5; ++k)
    ASSERT_EQ(unit.master.DoStep(c, k * 0.1, 0.1), fmi2OK) << unit.master.LogText();
  EXPECT_EQ(unit.master.Real(c, kOutput), settled);
  EXPECT_EQ(unit.master.Real(c, kState), settled);
}

TEST(CosimInitialise, FailuresOfTheExitGiveTheirStatusAndLine) {
  {
    // No run type in the flags word.
    FreshStandIn unit;
    fmi2Component c = unit.Instantiate();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(unit.master.SetInteger(c, kFlags, 0), fmi2OK);
    unit.master.ClearLog();
    EXPECT_EQ(unit.master.Initialize(c), fmi2Fatal);
    EXPECT_NE(unit.Find("\nThe runtype option is not valid\n"), nullptr) << unit.master.LogText();
    EXPECT_EQ(unit.LastMessage(), "CosimStandInfmi2ExitInitializationMode failed");
    EXPECT_EQ(unit.Last()->status, fmi2Fatal);
    EXPECT_EQ(unit.Last()->category, "error");
    EXPECT_EQ(unit.master.DoStep(c, 0, 0.01), fmi2Error);
  }
  {
    // A submodel that stops fatally in its initialisation.
    FreshStandIn unit;
    fmi2Component c = unit.Instantiate();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(unit.master.SetInteger(c, kAction, kActionFailInitialisation), fmi2OK);
    unit.master.ClearLog();
    EXPECT_EQ(unit.master.Initialize(c), fmi2Fatal);
    EXPECT_NE(unit.Find("\nFatal error in FOLAG0 instance 1.\n"), nullptr) << unit.master.LogText();
    EXPECT_EQ(unit.LastMessage(), "CosimStandInfmi2ExitInitializationMode failed");
  }
  for (int flags : {104, 72}) {
    // A second exit: the settings are refused; the fixed-step setup says so.
    FreshStandIn unit;
    fmi2Component c = unit.Instantiate();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(unit.master.SetInteger(c, kFlags, flags), fmi2OK);
    ASSERT_EQ(unit.master.Initialize(c), fmi2OK) << unit.master.LogText();
    unit.master.ClearLog();
    EXPECT_EQ(unit.master.ExitInitialization(c), fmi2Error);
    if (flags == 104) {
      ASSERT_EQ(unit.master.log().size(), 1u) << unit.master.LogText();
      EXPECT_EQ(unit.LastMessage(),
                "CosimStandInfmi2ExitInitializationMode: error during fixed step solver setup");
      EXPECT_EQ(unit.Last()->status, fmi2Error);
    } else {
      EXPECT_TRUE(unit.master.log().empty()) << unit.master.LogText();
    }
    EXPECT_EQ(unit.master.DoStep(c, 0, 0.01), fmi2OK);  // still running
  }
}

TEST(CosimInitialise, TheStateDerivativeIsReadableRightAfterTheExit) {
  // x' = -x + k u at t = 0 with x0 = 1, k = 1 and u = 0.4, for both schemes.
  for (int flags : {104, 72}) {
    FreshStandIn unit;
    fmi2Component c = unit.Instantiate("lag", false);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(unit.master.SetInteger(c, kFlags, flags), fmi2OK);
    ASSERT_EQ(unit.master.SetupExperiment(c, 0.0), fmi2OK);
    ASSERT_EQ(unit.master.EnterInitialization(c), fmi2OK);
    ASSERT_EQ(unit.master.SetReal(c, kInput, 0.4), fmi2OK);
    ASSERT_EQ(unit.master.ExitInitialization(c), fmi2OK) << unit.master.LogText();
    EXPECT_DOUBLE_EQ(unit.master.Real(c, kDerivative), -0.6) << flags;
    EXPECT_EQ(unit.master.Real(c, kOutput), 1.0) << flags;
  }
}

TEST(CosimInitialise, TheVariableStepStartEvaluatesTheModelOnce) {
  // The derivative comes from the integrator's own start evaluation, the only one: the
  // run statistics, which the start resets, count it when the instance is freed.
  FreshStandIn unit;
  fmi2Component c = unit.Instantiate("lag", true);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(unit.master.SetInteger(c, kFlags, 72), fmi2OK);
  ASSERT_EQ(unit.master.SetInteger(c, Ref(4, 3), 1), fmi2OK);  // run statistics
  ASSERT_EQ(unit.master.SetupExperiment(c, 0.0), fmi2OK);
  ASSERT_EQ(unit.master.EnterInitialization(c), fmi2OK);
  ASSERT_EQ(unit.master.SetReal(c, kInput, 0.4), fmi2OK);
  ASSERT_EQ(unit.master.ExitInitialization(c), fmi2OK) << unit.master.LogText();
  EXPECT_DOUBLE_EQ(unit.master.Real(c, kDerivative), -0.6);
  EXPECT_EQ(unit.master.Real(c, kOutput), 1.0);
  unit.master.ClearLog();
  unit.master.FreeInstance(c);
  EXPECT_NE(unit.Find("\nNumber of function evaluations  1\n"), nullptr) << unit.master.LogText();
}

TEST(CosimInitialise, AfterAStabilizingStartTheDerivativeIsTheSteadyStates) {
  // x' = -x + k u settles at x = k u = 0.4, where the derivative is 0 (not the -0.6 of the
  // start value x0 = 1).
  FreshStandIn unit;
  fmi2Component c = unit.Instantiate("lag", false);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(unit.master.SetInteger(c, kFlags, 4), fmi2OK);
  ASSERT_EQ(unit.master.SetupExperiment(c, 0.0), fmi2OK);
  ASSERT_EQ(unit.master.EnterInitialization(c), fmi2OK);
  ASSERT_EQ(unit.master.SetReal(c, kInput, 0.4), fmi2OK);
  ASSERT_EQ(unit.master.ExitInitialization(c), fmi2OK) << unit.master.LogText();
  EXPECT_NEAR(unit.master.Real(c, kState), 0.4, 1e-6);
  EXPECT_NEAR(unit.master.Real(c, kDerivative), 0.0, 1e-6);
}

TEST(CosimStep, NoStepBeforeInitialisation) {
  FreshStandIn unit;
  fmi2Component c = unit.Instantiate();
  ASSERT_NE(c, nullptr);
  unit.master.ClearLog();
  EXPECT_EQ(unit.master.DoStep(c, 0, 0.01), fmi2Error);
  EXPECT_EQ(unit.LastMessage(), "CosimStandInfmi2DoStep failed at 0.000000");
  EXPECT_EQ(unit.Last()->category, "stepping");
  EXPECT_EQ(unit.master.Terminate(c), fmi2OK);
  EXPECT_EQ(unit.fmi().fmi2CancelStep(c), fmi2OK);
}

TEST(CosimExperiment, RefusesTimesThatAreNotFiniteAndAToleranceNotAbove0) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    fmi2Boolean toleranceDefined;
    double tolerance;
    double start;
    fmi2Boolean stopDefined;
    double stop;
    const char* line;  // "" for an accepted call
  } rows[] = {
      {0, 0, nan, 0, 0,
       "CosimStandInfmi2SetupExperiment: the start time (nan) and the stop time (0.000000) must "
       "be finite"},
      {0, 0, -inf, 0, 0,
       "CosimStandInfmi2SetupExperiment: the start time (-inf) and the stop time (0.000000) must "
       "be finite"},
      {0, 0, 0, 1, inf,
       "CosimStandInfmi2SetupExperiment: the start time (0.000000) and the stop time (inf) must "
       "be finite"},
      {1, nan, 0, 0, 0,
       "CosimStandInfmi2SetupExperiment: the tolerance (nan) must be a finite "
       "number above 0"},
      {1, inf, 0, 0, 0,
       "CosimStandInfmi2SetupExperiment: the tolerance (inf) must be a finite "
       "number above 0"},
      {1, -1, 0, 0, 0,
       "CosimStandInfmi2SetupExperiment: the tolerance (-1) must be a finite "
       "number above 0"},
      {2, 0, 0, 0, 0,
       "CosimStandInfmi2SetupExperiment: the tolerance (0) must be a finite number "
       "above 0"},
      // What is not defined is not read.
      {0, nan, 0, 0, nan, ""},
      {0, -1, 0, 2, -inf, ""},
  };
  for (const auto& row : rows) {
    FreshStandIn unit;
    fmi2Component c = unit.Instantiate("lag", false);
    ASSERT_NE(c, nullptr);
    fmi2Status got = unit.fmi().fmi2SetupExperiment(c, row.toleranceDefined, row.tolerance,
                                                    row.start, row.stopDefined, row.stop);
    if (!*row.line) {
      EXPECT_EQ(got, fmi2OK);
      EXPECT_TRUE(unit.master.log().empty()) << unit.master.LogText();
    } else {
      EXPECT_EQ(got, fmi2Error) << row.line;
      ASSERT_EQ(unit.master.log().size(), 1u) << unit.master.LogText();
      EXPECT_EQ(unit.LastMessage(), row.line);
      EXPECT_EQ(unit.Last()->status, fmi2Error);
      EXPECT_EQ(unit.Last()->category, "error");
    }
    // A refused call stores nothing: the run starts at 0 with the compiled-in tolerance.
    EXPECT_EQ(unit.master.Real(c, kTolerance), 1e-5);
    ASSERT_EQ(unit.master.EnterInitialization(c), fmi2OK);
    ASSERT_EQ(unit.master.ExitInitialization(c), fmi2OK) << unit.master.LogText();
    EXPECT_EQ(unit.master.DoStep(c, 0, 0.01), fmi2OK) << unit.master.LogText();
  }
}

TEST(CosimExperiment, TakesTheStopTimeOnlyWhenDefinedAndTheToleranceWhenGiven) {
  // A first step of 20 ms from 0 against a stop time of 10 ms, then a point 15 us past
  // the last time: within last time x tolerance for 1e-3 (20 us), not for the
  // compiled-in 1e-5 (0.2 us).
  const struct {
    const char* name;
    bool callSetup;
    fmi2Boolean toleranceDefined;
    double tolerance;
    fmi2Boolean stopTimeDefined;  // only exactly 1 defines it
    double expectedTolerance;
    fmi2Status firstStep;
    double lastTime;
    fmi2Status offPoint;
  } rows[] = {
      {"no experiment", false, 0, 0, 0, 1e-5, fmi2OK, 0.02, fmi2Error},
      {"stop time defined", true, 0, 1e-3, 1, 1e-5, fmi2Discard, 0.01, fmi2Error},
      {"stop flag 2", true, 0, 1e-3, 2, 1e-5, fmi2OK, 0.02, fmi2Error},
      {"stop flag 0", true, 0, 1e-3, 0, 1e-5, fmi2OK, 0.02, fmi2Error},
      {"tolerance given", true, 1, 1e-3, 0, 1e-3, fmi2OK, 0.02, fmi2OK},
      {"tolerance flag 2", true, 2, 1e-3, 2, 1e-3, fmi2OK, 0.02, fmi2OK},
  };
  for (const auto& row : rows) {
    FreshStandIn unit;
    fmi2Component c = unit.Instantiate("lag", false);
    ASSERT_NE(c, nullptr) << row.name;
    if (row.callSetup) {
      ASSERT_EQ(unit.fmi().fmi2SetupExperiment(c, row.toleranceDefined, row.tolerance, 0.0,
                                               row.stopTimeDefined, 0.01),
                fmi2OK)
          << row.name;
    }
    EXPECT_TRUE(unit.master.log().empty()) << row.name << "\n" << unit.master.LogText();
    EXPECT_EQ(unit.master.Real(c, kTolerance), row.expectedTolerance) << row.name;
    ASSERT_EQ(unit.master.EnterInitialization(c), fmi2OK) << row.name;
    ASSERT_EQ(unit.master.ExitInitialization(c), fmi2OK) << row.name << "\n"
                                                         << unit.master.LogText();
    EXPECT_EQ(unit.master.DoStep(c, 0, 0.02), row.firstStep) << row.name;
    double last = -1;
    EXPECT_EQ(unit.fmi().fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &last), fmi2OK);
    EXPECT_DOUBLE_EQ(last, row.lastTime) << row.name;
    fmi2Boolean terminated = fmi2False;
    EXPECT_EQ(unit.fmi().fmi2GetBooleanStatus(c, fmi2Terminated, &terminated), fmi2OK);
    EXPECT_EQ(terminated, row.firstStep == fmi2Discard ? fmi2True : fmi2False) << row.name;
    EXPECT_EQ(unit.master.DoStep(c, last + 1.5e-5, 0.001), row.offPoint) << row.name << "\n"
                                                                         << unit.master.LogText();
  }
}

}  // namespace
