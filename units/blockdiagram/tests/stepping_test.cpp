// Communication steps of Ostrand: whole model steps of 5e-5 s up to each communication
// point, the correction carried between calls, the rules of the first step and refusals.
#include "block_model.h"
#include "fresh_ostrand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kStep = 5e-5;

// Turns Y0 into a clock: without the third controller (P17 = P18 = 0) and with U0 = 1 and
// P24 = 1, X0 integrates 1, so Y0 = P1 X0 = -(model time), exact for Runge-Kutta.
void MakeY0AClock(FreshOstrand& unit, fmi2Component c) {
  ASSERT_EQ(unit.master.SetReals(
                c, {ParameterReference(17), ParameterReference(18), ParameterReference(24), kU0},
                {0.0, 0.0, 1.0, 1.0}),
            fmi2OK);
}

int ModelSteps(FreshOstrand& unit, fmi2Component c) {
  return static_cast<int>(std::lround(-unit.master.Real(c, kY0) / kStep));
}

// Model steps run by each of `calls` communication steps of size h from time 0.
std::vector<int> StepsPerCall(double h, int calls) {
  FreshOstrand unit;
  fmi2Component c = unit.Ready();
  MakeY0AClock(unit, c);
  std::vector<int> steps;
  int before = 0;
  for (int i = 0; i < calls; ++i) {
    EXPECT_EQ(unit.master.DoStep(c, i * h, h), fmi2OK) << unit.master.LogText();
    const int after = ModelSteps(unit, c);
    steps.push_back(after - before);
    before = after;
  }
  return steps;
}

TEST(OstrandStepping, RunsWholeModelStepsPerCommunicationStep) {
  EXPECT_EQ(StepsPerCall(1e-3, 8), std::vector<int>(8, 20));
  EXPECT_EQ(StepsPerCall(1.2e-4, 6), (std::vector<int>{2, 2, 2, 3, 2, 3}));
  EXPECT_EQ(StepsPerCall(2.5e-5, 6), (std::vector<int>{0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(StepsPerCall(5e-5, 5), std::vector<int>(5, 1));
}

TEST(OstrandStepping, KeepsInStepWithTheMasterOverManyCalls) {
  // 1.2e-4 is 2.4 model steps: after 1000 calls the model is within one step of 0.12 s.
  const std::vector<int> steps = StepsPerCall(1.2e-4, 1000);
  int total = 0;
  for (int s : steps) {
    EXPECT_TRUE(s == 2 || s == 3) << s;
    total += s;
  }
  EXPECT_LE(std::abs(total - 2400), 1) << total;
}

TEST(OstrandStepping, FirstStepMustStartAtZeroWithAStep) {
  FreshOstrand unit;
  fmi2Component c = unit.Ready();
  unit.master.ClearLog();
  EXPECT_EQ(unit.master.DoStep(c, 0.5, 1e-3), fmi2Error);
  EXPECT_EQ(unit.LastMessage(),
            "First step (Current communication point) 5.000000e-01 must be set to start time "
            "0.000000e+00");
  EXPECT_EQ(unit.master.DoStep(c, 0.0, 0.0), fmi2Error);
  EXPECT_EQ(unit.LastMessage(),
            "This FMU cannot handle events. Communication step size set to zero is not supported");
  // The refusals left the first step open.
  unit.master.ClearLog();
  EXPECT_EQ(unit.master.DoStep(c, 0.0, 1e-3), fmi2OK);
  ASSERT_EQ(unit.master.log().size(), 1u);
  EXPECT_EQ(unit.master.log()[0].message, "Fixed step size used by FMU is 5.000000e-05");
  EXPECT_EQ(unit.master.log()[0].status, fmi2OK);
  // Later steps log nothing, and a zero step is accepted once stepping has begun.
  EXPECT_EQ(unit.master.DoStep(c, 1e-3, 1e-3), fmi2OK);
  EXPECT_EQ(unit.master.DoStep(c, 2e-3, 0.0), fmi2OK);
  EXPECT_EQ(unit.master.log().size(), 1u) << unit.master.LogText();
}

TEST(OstrandStepping, RefusesNonFiniteOrNegativeStepsAndStaysUsable) {
  FreshOstrand unit;
  fmi2Component c = unit.Ready();
  MakeY0AClock(unit, c);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Before the first step a point other than 0 meets the first-step refusal, which comes first;
  // null means the same text as later.
  const struct {
    double t, h;
    const char* message;
    const char* firstStepMessage;
  } cases[] = {
      {0.0, nan,
       "Invalid communication step: communication point 0.000000e+00 and step size nan must be "
       "finite and not negative",
       nullptr},
      {nan, 1e-3,
       "Invalid communication step: communication point nan and step size 1.000000e-03 must be "
       "finite and not negative",
       "First step (Current communication point) nan must be set to start time 0.000000e+00"},
      {0.0, inf,
       "Invalid communication step: communication point 0.000000e+00 and step size inf must be "
       "finite and not negative",
       nullptr},
      {-inf, 1e-3,
       "Invalid communication step: communication point -inf and step size 1.000000e-03 must be "
       "finite and not negative",
       "First step (Current communication point) -inf must be set to start time 0.000000e+00"},
      {0.0, -1e-3,
       "Invalid communication step: communication point 0.000000e+00 and step size -1.000000e-03 "
       "must be finite and not negative",
       nullptr},
      {-1e-3, 1e-3,
       "Invalid communication step: communication point -1.000000e-03 and step size 1.000000e-03 "
       "must be finite and not negative",
       "First step (Current communication point) -1.000000e-03 must be set to start time "
       "0.000000e+00"},
      {nan, 0.0,
       "Invalid communication step: communication point nan and step size 0.000000e+00 must be "
       "finite and not negative",
       "First step (Current communication point) nan must be set to start time 0.000000e+00"},
      {inf, nan,
       "Invalid communication step: communication point inf and step size nan must be finite "
       "and not negative",
       "First step (Current communication point) inf must be set to start time 0.000000e+00"},
  };
  for (int round = 0; round < 2; ++round) {  // before and after the first step
    for (const auto& test : cases) {
      const char* expected =
          round == 0 && test.firstStepMessage ? test.firstStepMessage : test.message;
      EXPECT_EQ(unit.master.DoStep(c, test.t, test.h), fmi2Error) << expected;
      EXPECT_EQ(unit.LastMessage(), expected);
      EXPECT_EQ(unit.master.log().back().status, fmi2Error);
    }
    EXPECT_EQ(ModelSteps(unit, c), 20 * round) << "a refused step runs no model step";
    EXPECT_EQ(unit.master.DoStep(c, 1e-3 * round, 1e-3), fmi2OK) << unit.master.LogText();
    if (round == 0) {
      EXPECT_EQ(unit.LastMessage(), "Fixed step size used by FMU is 5.000000e-05")
          << "a refused first step leaves the first step open";
    }
    EXPECT_EQ(ModelSteps(unit, c), 20 * (round + 1));
  }
}

TEST(OstrandStepping, RefusesAStepOfMoreThanAMillionModelStepsAndRunsNone) {
  FreshOstrand unit;
  fmi2Component c = unit.Ready();
  MakeY0AClock(unit, c);
  EXPECT_EQ(unit.master.DoStep(c, 0.0, 1e4), fmi2Error);
  EXPECT_EQ(unit.LastMessage(),
            "Invalid communication step: a step of 1.000000e+04 s would take 200000000 model steps "
            "of 5.000000e-05 s; at most 1000000 are allowed");
  EXPECT_EQ(unit.master.log().back().status, fmi2Error);
  // Just beyond the bound: 50.001 s are 1,000,020 model steps.
  EXPECT_EQ(unit.master.DoStep(c, 0.0, 50.001), fmi2Error);
  EXPECT_EQ(ModelSteps(unit, c), 0);
  // The whole default experiment fits in one call.
  EXPECT_EQ(unit.master.DoStep(c, 0.0, 10.0), fmi2OK) << unit.master.LogText();
  EXPECT_EQ(ModelSteps(unit, c), 200000);
}

// A step or a set-up whose states or outputs are no longer finite numbers ends with an error
// that names the first of them and the time; nothing is reported as success after that.
TEST(OstrandStepping, NonFiniteStatesOrOutputsEndTheStepWithTheFirstOfThem) {
  FreshOstrand unit;
  fmi2Component c = unit.Ready();
  ASSERT_EQ(unit.master.DoStep(c, 0.0, 1e-3), fmi2OK);
  // U0 reaches X0 through its derivative: the first model step after it loses X0.
  ASSERT_EQ(unit.master.SetReal(c, kU0, std::numeric_limits<double>::quiet_NaN()), fmi2OK);
  const std::string lost =
      "State X0 of the model is no longer a finite number (NaN) at time 0.00105";
  EXPECT_EQ(unit.master.DoStep(c, 1e-3, 1e-3), fmi2Error);
  EXPECT_EQ(unit.LastMessage(), lost);
  EXPECT_EQ(unit.master.log().back().status, fmi2Error);
  EXPECT_EQ(unit.master.SetReal(c, kU0, 0.0), fmi2Error) << "the answer left by the failed step";
  EXPECT_EQ(unit.master.DoStep(c, 2e-3, 1e-3), fmi2Error);
  EXPECT_EQ(unit.LastMessage(), lost) << "the first value lost is the one named";

  // At the set-up: parameters that spoil a state or an output from the start.
  const struct {
    int parameter;
    double value;
    const char* message;
  } starts[] = {
      {0, std::numeric_limits<double>::infinity(),
       "State X0 of the model is no longer a finite number (inf) at time 0"},
      {1, std::numeric_limits<double>::quiet_NaN(),
       "Output Y0 of the model is no longer a finite number (NaN) at time 0"},
      {2, -std::numeric_limits<double>::infinity(),  // B0 = P2 U1 + X1 = -inf with U1 = 1
       "Output Y1 of the model is no longer a finite number (-inf) at time 0"},
  };
  for (const auto& start : starts) {
    FreshOstrand fresh;
    fmi2Component d = fresh.Instantiate();
    ASSERT_EQ(
        fresh.master.SetReals(d, {ParameterReference(start.parameter), kU1}, {start.value, 1.0}),
        fmi2OK);
    EXPECT_EQ(fresh.master.SetupExperiment(d, 0.0), fmi2Error) << start.message;
    EXPECT_EQ(fresh.LastMessage(), start.message);
  }
}

TEST(OstrandStepping, DefaultModelAtRestStaysExactlyZero) {
  FreshOstrand unit;
  fmi2Component c = unit.Ready();
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(unit.master.DoStep(c, i * 1e-3, 1e-3), fmi2OK);
    for (fmi2ValueReference vr : {kY0, kY1, kY2}) ASSERT_EQ(unit.master.Real(c, vr), 0.0);
  }
}

TEST(OstrandStepping, ASetupRestartsTheStatesFromTheirParameters) {
  FreshOstrand unit;
  fmi2Component c = unit.Instantiate();
  ASSERT_EQ(unit.master.SetReals(c, {ParameterReference(0), ParameterReference(1)}, {2.0, 3.0}),
            fmi2OK);
  ASSERT_EQ(unit.master.SetupExperiment(c, 0.0), fmi2OK);
  EXPECT_EQ(unit.master.Real(c, kY0), 6.0);  // Y0 = P1 X0 with X0 = P0
  ASSERT_EQ(unit.master.SetReal(c, ParameterReference(0), -1.0), fmi2OK);
  EXPECT_EQ(unit.master.Real(c, kY0), 6.0) << "the state keeps its value until the next setup";
  ASSERT_EQ(unit.master.SetupExperiment(c, 0.0), fmi2OK);
  EXPECT_EQ(unit.master.Real(c, kY0), -3.0);
}

// The initial states and the outputs at the start take the parameters and inputs set after
// fmi2SetupExperiment, before or in initialization mode; there a read gives already what the exit
// from it gives. Each initial state the outputs show at once (X5 shows only in later steps) and
// each input with a direct path, at each of the two moments: at the start Y0 = P1 X0,
// Y1 = P4 (P2 U1 + X1) + P6 X2 and Y2 = P9 (P7 U2 + X3) + P11 X4, with X0..X4 = P0, P3, P5, P8,
// P10.
TEST(OstrandStepping, TheStartTakesWhatIsSetUntilTheExitFromInitialization) {
  const struct {
    fmi2ValueReference vr;
    double value;
  } settings[] = {{ParameterReference(0), 1.0},
                  {ParameterReference(3), -0.02},
                  {ParameterReference(5), 1e-4},
                  {ParameterReference(8), 0.03},
                  {ParameterReference(10), -2e-4},
                  {kU1, 0.3},
                  {kU2, -0.2}};
  // Set before or in initialization mode; in it, read there before the exit or not (the exit
  // runs the start itself).
  for (const bool inInitialization : {false, true}) {
    for (const bool readFirst : {true, false}) {
      if (!inInitialization && !readFirst) continue;
      for (const auto& set : settings) {
        FreshOstrand unit;
        fmi2Component c = unit.Instantiate();
        const auto write = [&] { return unit.master.SetReal(c, set.vr, set.value); };
        ASSERT_EQ(unit.master.SetupExperiment(c, 0.0), fmi2OK);
        ASSERT_EQ(inInitialization ? fmi2OK : write(), fmi2OK);
        ASSERT_EQ(unit.master.EnterInitialization(c), fmi2OK);
        ASSERT_EQ(inInitialization ? write() : fmi2OK, fmi2OK);
        // The values as set: the defaults and the one written.
        std::vector<double> p(BlockModelDefaultParameters, BlockModelDefaultParameters + 25);
        std::vector<double> u(3, 0.0);
        (set.vr < kY0 ? u[set.vr] : p[set.vr - ParameterReference(0)]) = set.value;
        const double expected[3] = {p[1] * p[0], p[4] * (p[2] * u[1] + p[3]) + p[6] * p[5],
                                    p[9] * (p[7] * u[2] + p[8]) + p[11] * p[10]};
        std::vector<double> read, started;
        if (readFirst) {
          ASSERT_EQ(unit.master.GetReals(c, {kY0, kY1, kY2}, &read), fmi2OK);
        }
        ASSERT_EQ(unit.master.ExitInitialization(c), fmi2OK);
        ASSERT_EQ(unit.master.GetReals(c, {kY0, kY1, kY2}, &started), fmi2OK);
        for (int i = 0; i < 3; ++i) {
          const double tolerance = 1e-15 * std::fabs(expected[i]);
          EXPECT_NEAR(started[i], expected[i], tolerance)
              << "Y" << i << ", value reference " << set.vr
              << (inInitialization ? " in" : " before") << " initialization mode"
              << (readFirst ? ", read there" : ", not read there");
          if (readFirst) {
            EXPECT_EQ(read[i], started[i]) << "Y" << i << " read in initialization mode";
          }
        }
      }
    }
  }
}

// A read in initialization mode runs the start from the values set so far. A model error of that
// start is the read's answer alone: the exit starts the run from the values set by then, and an
// instance alive beside it is untouched. A start that the exit runs and that fails fails the run.
// Y0 = P1 X0 with X0 = P0 = 1e308 and P1 = 10 is infinite; P0 = 1 mends it. Zero, one or two
// failing reads, then mended (and read) or not.
TEST(OstrandStepping, AReadInInitializationModeAnswersTheErrorOfItsStartAlone) {
  const std::string infinite =
      "Output Y0 of the model is no longer a finite number (inf) at time 0";
  const std::vector<fmi2ValueReference> outputs = {kY0, kY1, kY2};
  const auto steps = [&](FreshOstrand& unit, fmi2Component c, std::vector<fmi2Status>* statuses) {
    std::vector<double> trace;
    for (int n = 0; n < 5; ++n) {
      statuses->push_back(unit.master.DoStep(c, n * 1e-3, 1e-3));
      std::vector<double> y;
      unit.master.GetReals(c, outputs, &y);
      trace.insert(trace.end(), y.begin(), y.end());
    }
    return trace;
  };
  // The mended run and the other instance's run, each alone.
  std::vector<double> mended, other;
  {
    FreshOstrand unit;
    fmi2Component c = unit.Instantiate();
    ASSERT_EQ(unit.master.SetReals(c, {ParameterReference(0), ParameterReference(1), kU1},
                                   {1.0, 10.0, 0.5}),
              fmi2OK);
    ASSERT_EQ(unit.master.Initialize(c), fmi2OK);
    std::vector<fmi2Status> statuses;
    mended = steps(unit, c, &statuses);
    ASSERT_EQ(statuses, std::vector<fmi2Status>(5, fmi2OK));
  }
  {
    FreshOstrand unit;
    fmi2Component c = unit.Instantiate("other");
    ASSERT_EQ(unit.master.SetReal(c, kU2, 0.25), fmi2OK);
    ASSERT_EQ(unit.master.Initialize(c), fmi2OK);
    std::vector<fmi2Status> statuses;
    other = steps(unit, c, &statuses);
    ASSERT_NE(other[2], 0.0);
  }
  // One copy of the unit for all cases: each case's instances are new ones.
  FreshOstrand unit;
  for (int failingReads = 0; failingReads <= 2; ++failingReads) {
    for (const bool mend : {true, false}) {
      SCOPED_TRACE(std::to_string(failingReads) + " failing reads, " +
                   (mend ? "mended" : "not mended"));
      fmi2Component b = unit.Instantiate("other");
      fmi2Component a = unit.Instantiate();
      ASSERT_EQ(unit.master.SetupExperiment(b, 0.0), fmi2OK);
      ASSERT_EQ(unit.master.EnterInitialization(b), fmi2OK);
      ASSERT_EQ(unit.master.SetupExperiment(a, 0.0), fmi2OK);
      ASSERT_EQ(unit.master.EnterInitialization(a), fmi2OK);
      ASSERT_EQ(unit.master.SetReals(a, {ParameterReference(0), ParameterReference(1), kU1},
                                     {1e308, 10.0, 0.5}),
                fmi2OK);
      for (int r = 0; r < failingReads; ++r) {
        double y = 123.0;
        EXPECT_EQ(unit.master.GetReal(a, kY0, &y), fmi2Error);
        EXPECT_EQ(unit.LastMessage(), infinite);
        EXPECT_EQ(y, 123.0) << "nothing is read";
      }
      if (mend) {
        ASSERT_EQ(unit.master.SetReal(a, ParameterReference(0), 1.0), fmi2OK);
        double y = 0.0;
        EXPECT_EQ(unit.master.GetReal(a, kY0, &y), fmi2OK) << unit.master.LogText();
        EXPECT_EQ(y, 10.0);
      }
      unit.master.ClearLog();
      EXPECT_EQ(unit.master.ExitInitialization(a), mend ? fmi2OK : fmi2Error);
      EXPECT_EQ(unit.LastMessage(), mend ? "" : infinite);
      std::vector<fmi2Status> statuses;
      const std::vector<double> trace = steps(unit, a, &statuses);
      if (mend) {
        EXPECT_EQ(statuses, std::vector<fmi2Status>(5, fmi2OK));
        EXPECT_EQ(trace, mended);
      } else {
        EXPECT_EQ(statuses, std::vector<fmi2Status>(5, fmi2Error)) << "the failed run stays failed";
      }
      // The other instance, initialised after the failing reads and the exit.
      ASSERT_EQ(unit.master.SetReal(b, kU2, 0.25), fmi2OK);
      EXPECT_EQ(unit.master.ExitInitialization(b), fmi2OK) << unit.master.LogText();
      statuses.clear();
      EXPECT_EQ(steps(unit, b, &statuses), other);
      EXPECT_EQ(statuses, std::vector<fmi2Status>(5, fmi2OK));
      unit.master.FreeInstance(a);
      unit.master.FreeInstance(b);
    }
  }
}

// A set-up that fails fails the run: a read in initialization mode after it answers the set-up's
// error, also when its own start would be sound (the parameter mended), and leaves it to the
// exit from initialization mode and to every step. A read's own failed start stays that read's
// alone. The values of the case above, set before the set-up (which fails) or in initialization
// mode (where the first read fails); zero, one or two reads; mended before the reads, after the
// first one or never.
TEST(OstrandStepping, AFailedSetupFailsTheRunWhateverTheReadsBeforeTheExitAnswer) {
  const std::string infinite =
      "Output Y0 of the model is no longer a finite number (inf) at time 0";
  enum class Mend { kBeforeTheReads, kAfterTheFirstRead, kNever };
  const struct {
    bool setupFails;  // else the start of the first read fails
    int reads;
    Mend mend;
  } cases[] = {
      {true, 0, Mend::kBeforeTheReads},
      {true, 0, Mend::kNever},
      {true, 1, Mend::kBeforeTheReads},
      {true, 1, Mend::kAfterTheFirstRead},
      {true, 1, Mend::kNever},
      {true, 2, Mend::kBeforeTheReads},
      {true, 2, Mend::kAfterTheFirstRead},
      {true, 2, Mend::kNever},
      {false, 0, Mend::kBeforeTheReads},
      {false, 0, Mend::kNever},
      {false, 1, Mend::kAfterTheFirstRead},
      {false, 1, Mend::kNever},
      {false, 2, Mend::kAfterTheFirstRead},
      {false, 2, Mend::kNever},
  };
  const char* const mends[] = {"mended before the reads", "mended after the first read",
                               "never mended"};
  FreshOstrand unit;
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.setupFails ? "a failed set-up, " : "a failed first read, ") +
                 std::to_string(k.reads) + " reads, " + mends[static_cast<int>(k.mend)]);
    fmi2Component c = unit.Instantiate();
    const auto setValues = [&] {
      return unit.master.SetReals(c, {ParameterReference(0), ParameterReference(1), kU1},
                                  {1e308, 10.0, 0.5});
    };
    bool mended = false;
    const auto mend = [&] {
      EXPECT_EQ(unit.master.SetReal(c, ParameterReference(0), 1.0), fmi2OK);
      mended = true;
    };
    if (k.setupFails) {
      ASSERT_EQ(setValues(), fmi2OK);
    }
    EXPECT_EQ(unit.master.SetupExperiment(c, 0.0), k.setupFails ? fmi2Error : fmi2OK);
    ASSERT_EQ(unit.master.EnterInitialization(c), fmi2OK);
    if (!k.setupFails) {
      ASSERT_EQ(setValues(), fmi2OK);
    }
    if (k.mend == Mend::kBeforeTheReads) mend();
    for (int r = 0; r < k.reads; ++r) {
      unit.master.ClearLog();
      double y = 123.0;
      const bool failing = k.setupFails || !mended;
      EXPECT_EQ(unit.master.GetReal(c, kY0, &y), failing ? fmi2Error : fmi2OK) << "read " << r;
      EXPECT_EQ(unit.LastMessage(), failing ? infinite : "") << "read " << r;
      EXPECT_EQ(y, failing ? 123.0 : 10.0) << "read " << r;
      if (r == 0 && k.mend == Mend::kAfterTheFirstRead) mend();
    }
    const bool runs = !k.setupFails && mended;
    unit.master.ClearLog();
    EXPECT_EQ(unit.master.ExitInitialization(c), runs ? fmi2OK : fmi2Error);
    EXPECT_EQ(unit.LastMessage(), runs ? "" : infinite);
    for (int n = 0; n < 3; ++n) {
      EXPECT_EQ(unit.master.DoStep(c, n * 1e-3, 1e-3), runs ? fmi2OK : fmi2Error) << "step " << n;
    }
    if (runs) {
      EXPECT_TRUE(std::isfinite(unit.master.Real(c, kY0)));
    }
    unit.master.FreeInstance(c);
  }
}

TEST(OstrandStepping, CallsOutOfOrderNeitherFailNorHang) {
  // Before the first step no export checks the order of calls; each must leave the unit sound.
  FreshOstrand unit;
  fmi2Component c = unit.Instantiate();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(unit.master.ExitInitialization(c), fmi2OK);
  EXPECT_EQ(unit.master.EnterInitialization(c), fmi2OK);
  EXPECT_EQ(unit.master.SetupExperiment(c, 0.0), fmi2OK) << "a setup after initialisation";
  EXPECT_EQ(unit.master.DoStep(c, 0.0, 1e-3), fmi2OK);
  FreshOstrand early;
  fmi2Component d = early.Instantiate();
  ASSERT_EQ(early.master.SetReal(d, kU1, 1.0), fmi2OK);
  EXPECT_EQ(early.master.DoStep(d, 0.0, 1e-3), fmi2OK) << "a step before any setup";
  EXPECT_TRUE(std::isfinite(early.master.Real(d, kY1)));
  EXPECT_EQ(early.master.Terminate(d), fmi2OK);
  EXPECT_EQ(early.master.DoStep(d, 1e-3, 1e-3), fmi2OK) << "a step after terminate";
  EXPECT_TRUE(std::isfinite(early.master.Real(d, kY1)));
}

// fmi2Reset is not supported. Once the run has stepped, a master that goes on as if it had
// worked (set-up, initialisation, a step from 0) is refused with a message at each call; no
// call reports a restart or a step that did not happen, and the run goes on where it was.
TEST(OstrandStepping, AfterTheFirstStepNothingStartsTheRunAgain) {
  FreshOstrand unit;
  fmi2Component c = unit.Ready();
  MakeY0AClock(unit, c);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(unit.master.DoStep(c, i * 1e-3, 1e-3), fmi2OK);
  ASSERT_EQ(ModelSteps(unit, c), 80);
  EXPECT_EQ(unit.master.Terminate(c), fmi2OK);
  EXPECT_EQ(unit.fmi().fmi2Reset(c), fmi2Error);
  const std::string restart =
      " The simulation has already run to time 0.004 and cannot start again: fmi2Reset is not "
      "supported, a new run needs a new instance.";
  const struct {
    const char* call;
    fmi2Status (*run)(FreshOstrand&, fmi2Component);
  } refused[] = {
      {"fmi2SetupExperiment",
       [](FreshOstrand& u, fmi2Component c) { return u.master.SetupExperiment(c, 0.0); }},
      {"fmi2EnterInitializationMode",
       [](FreshOstrand& u, fmi2Component c) { return u.master.EnterInitialization(c); }},
      {"fmi2ExitInitializationMode",
       [](FreshOstrand& u, fmi2Component c) { return u.master.ExitInitialization(c); }},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(r.run(unit, c), fmi2Error) << r.call;
    EXPECT_EQ(unit.LastMessage(), std::string("Invalid call to ") + r.call + "." + restart);
  }
  // Points the run has passed; half a model step short of the end still meets it.
  for (double t : {0.0, 3e-3, 4e-3 - 3e-5}) {
    EXPECT_EQ(unit.master.DoStep(c, t, 1e-3), fmi2Error) << t;
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "Invalid communication step: communication point %e is before "
                  "4.000000e-03, where the last communication step ended",
                  t);
    EXPECT_EQ(unit.LastMessage(), expected);
  }
  EXPECT_EQ(ModelSteps(unit, c), 80) << "no refused call ran or reset the model";
  EXPECT_EQ(unit.master.DoStep(c, 4e-3 - 2e-5, 1e-3 + 2e-5), fmi2OK) << unit.master.LogText();
  EXPECT_EQ(ModelSteps(unit, c), 100);
}

}  // namespace
