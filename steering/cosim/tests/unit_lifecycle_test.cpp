// The FMI 2.0 sequence and state machine of a steering-type unit, with its refusals and texts.
#include <cmath>
#include <limits>
#include <string>

#include "unit_support.h"

namespace standin {
namespace {

using LifecycleTest = UnitTest;

// The tight tolerance of 1e-9 leaves room for the bound of 1e-6 on the torque below.
TEST_F(LifecycleTest, RegularSequenceFollowsTheModel) {
  EXPECT_STREQ(fmi().fmi2GetTypesPlatform(), "default");
  EXPECT_STREQ(fmi().fmi2GetVersion(), "2.0");
  fmi2Component c = Instantiate();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(master.SetupExperiment(c, 0.0, false, 0.0, true, 1e-9), fmi2OK);
  ASSERT_EQ(master.EnterInitialization(c), fmi2OK);
  ASSERT_EQ(master.SetReal(c, kAngle, 0.4), fmi2OK);
  ASSERT_EQ(master.ExitInitialization(c), fmi2OK);
  // At rest right after initialization: the static gain.
  EXPECT_DOUBLE_EQ(master.Real(c, kTorque), kStartGain * 0.4);
  // A step of the angle to 1: the lag k (1 - (1 - 0.4) exp(-a t)).
  ASSERT_EQ(master.SetReal(c, kAngle, 1.0), fmi2OK);
  // Run returns two values per step, the torque and then the rack position, so step k has its
  // torque at 2 (k - 1): step 3, at t = 0.3, is y[4].
  const std::vector<double> y = Run(c, 0.0, 0.1, 10);
  for (int k = 1; k <= 10; ++k) {
    const double t = 0.1 * k;
    // At t = 0 the formula gives k (1 - 0.6) = 0.4 k, the value at rest checked above, so the
    // curve joins on without a jump.
    EXPECT_NEAR(y[2 * (k - 1)], kStartGain * (1.0 - 0.6 * std::exp(-kStartRate * t)), 1e-6)
        << "t = " << t;
  }
  EXPECT_EQ(master.Terminate(c), fmi2OK);
  // Terminating a second time is accepted and logs no error.
  EXPECT_EQ(master.Terminate(c), fmi2OK);
  master.FreeInstance(c);
  EXPECT_EQ(master.CountLogged(fmi2Error), 0u) << master.LogText();
}

TEST_F(LifecycleTest, EndStopHoldsTheRack) {
  fmi2Component c = Ready(0.0, 2.0, false, 1e-9);
  const std::vector<double> y = Run(c, 0.0, 0.1, 10);
  for (int k = 1; k <= 10; ++k) {
    // The force of 2 moves the rack by 0.2 per step, so step 3 expects 0.6, until the stop holds
    // it.
    const double expected = std::fmin(2.0 * 0.1 * k, kStartStop);
    EXPECT_NEAR(y[2 * (k - 1) + 1], expected, 1e-7) << "step " << k;
  }
  // Starts at 0, so the 1 below must come from the unit.
  int engaged = 0;
  EXPECT_EQ(master.GetInteger(c, kEngagedVr, &engaged), fmi2OK);
  EXPECT_EQ(engaged, 1);
}

TEST_F(LifecycleTest, GuidAndTypeAreRefusedWithTheirTexts) {
  // The GUID is compared with regard to case: the same digits in lower case are refused.
  std::string lower = kGuid;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(ch));
  EXPECT_EQ(master.Instantiate("a", lower, kResources), nullptr);
  EXPECT_TRUE(LoggedExactly(
      "The given GUID " + lower + " is not equal to the GUID of the binary (" + kGuid + ")!",
      fmi2Fatal, "Error"))
      << master.LogText();
  EXPECT_EQ(master.Instantiate("b", kGuid, kResources, false, fmi2ModelExchange), nullptr);
  EXPECT_TRUE(LoggedExactly(
      "This FMU is a fmi2 for Co-Simulation! fmi2Instantiate was called with a wrong fmi2Type argument.",
      fmi2Fatal, "Error"));
  // Called directly on the FMI function to hand over a null GUID, which must give no instance
  // either.
  EXPECT_EQ(
      fmi().fmi2Instantiate("c", fmi2CoSimulation, nullptr, kResources, master.callbacks(), 0, 0),
      nullptr);
}

TEST_F(LifecycleTest, SetupRefusalsAndTheErrorState) {
  fmi2Component c = Instantiate();
  EXPECT_EQ(master.SetupExperiment(c, 2.0, true, 1.0), fmi2Error);
  EXPECT_TRUE(LoggedExactly(
      "The defined stop time (1.000000 s) is smaller than start time (2.000000 s)! This is not "
      "conform to the fmi2 specification.",
      fmi2Error, "Error"));
  // With no set-up at all this call would succeed, as CallsOutOfOrder shows. It fails here because
  // the refused stop time has already changed the state of the unit.
  EXPECT_EQ(master.EnterInitialization(c), fmi2Error);
  EXPECT_EQ(
      LastMessage(),
      "The function fmi2EnterInitializationMode is called at the wrong time. This is not conform to the fmi2 "
      "specification.");
  // These arguments are valid; the call is refused for the state alone.
  EXPECT_EQ(master.SetupExperiment(c, 0.0), fmi2Error);
  EXPECT_EQ(
      LastMessage(),
      "The function fmi2SetupExperiment was called after an error occurred. This is not conform to the fmi2 "
      "specification.\n");
  EXPECT_EQ(master.DoStep(c, 0.0, 0.1), fmi2Error);
  EXPECT_EQ(LastMessage(), "fmi2DoStep: An error occurred in a previous call. Unable to proceed.");
  // Only a reset leaves the error state.
  EXPECT_EQ(fmi().fmi2Reset(c), fmi2OK);
  // Initialize runs the whole sequence again, since the reset takes the unit back to before its
  // set-up.
  EXPECT_EQ(master.Initialize(c), fmi2OK) << master.LogText();
}

// A refused tolerance is milder than a refused stop time: the instance stays ready for another
// set-up. Each case gets its own instance so that none inherits the state of another.
TEST_F(LifecycleTest, SetupRefusesAToleranceThatNoStepCanMeet) {
  const fmi2ValueReference absTol = NUV_ValueReference(NUV_VR_SETTING, 2);
  const fmi2ValueReference relTol = NUV_ValueReference(NUV_VR_SETTING, 3);
  const struct {
    double tolerance;
    // The tolerance as the message prints it, in the short number format: -1e-6 becomes -1e-06.
    const char* shown;
  } cases[] = {{std::numeric_limits<double>::quiet_NaN(), "nan"},
               {std::numeric_limits<double>::infinity(), "inf"},
               {0.0, "0"},
               {-1e-6, "-1e-06"}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.shown);
    fmi2Component c = Instantiate();
    EXPECT_EQ(master.SetupExperiment(c, 0.0, false, 0.0, true, test.tolerance), fmi2Error);
    EXPECT_TRUE(LoggedExactly(std::string("The tolerance (") + test.shown +
                                  ") given to fmi2SetupExperiment must be a finite number above 0.",
                              fmi2Error, "Error"))
        << master.LogText();
    // Nothing was taken: set up again without a tolerance, the instance keeps its own.
    ASSERT_EQ(master.SetupExperiment(c, 0.0), fmi2OK);
    ASSERT_EQ(master.EnterInitialization(c), fmi2OK);
    // These are the instance's own tolerances. Reading them here shows that the refused value did
    // not reach the settings.
    EXPECT_EQ(master.Real(c, absTol), 1e-5);
    EXPECT_EQ(master.Real(c, relTol), 1e-7);
    ASSERT_EQ(master.ExitInitialization(c), fmi2OK) << master.LogText();
    Run(c, 0.0, 0.1, 3);
    master.FreeInstance(c);
  }
}

// An error stops a unit, so each wrong order is tried on an instance of its own.
TEST_F(LifecycleTest, CallsOutOfOrder) {
  fmi2Component c = Instantiate(true);
  EXPECT_EQ(master.DoStep(c, 0.0, 0.1), fmi2Error);
  EXPECT_EQ(LastMessage(),
            "fmi2DoStep: fmi2DoStep is called without initialization sequence before.");

  fmi2Component d = Instantiate(true);
  EXPECT_EQ(master.ExitInitialization(d), fmi2Error);
  EXPECT_EQ(
      LastMessage(),
      "The function fmi2ExitInitializationMode is called at the wrong time. This is not conform to the fmi2 "
      "specification.");

  // Initialization without set-up: an error-status note under "Warning", and the call succeeds.
  fmi2Component e = Instantiate(true);
  // The status in the log and the status returned differ here: the note carries fmi2Error, but the
  // call returns fmi2OK and goes on with a start time of 0.
  EXPECT_EQ(master.EnterInitialization(e), fmi2OK);
  EXPECT_TRUE(LoggedExactly(
      "The function fmi2SetupExperiment was not called before initialization phase. This is not "
      "conform to the fmi2 specification.\nA start time of 0 is used.",
      fmi2Error, "Warning"));
  EXPECT_EQ(master.ExitInitialization(e), fmi2OK);
  // A late set-up is ignored with a warning and does no harm to the state; the start time remains
  // 0.
  EXPECT_EQ(master.SetupExperiment(e, 0.0), fmi2Warning);
  EXPECT_EQ(
      LastMessage(),
      "The function fmi2SetupExperiment was called after initialization. This is not conform to the fmi2 "
      "specification.\nThe function call is ignored.");
  // The first step must begin at the start time: 0.5 is not 0, and this refusal stops the unit.
  EXPECT_EQ(master.DoStep(e, 0.5, 0.1), fmi2Error);
  EXPECT_EQ(LastMessage(),
            "fmi2DoStep: First communication time != tStart form fmi2SetExperimentSettings");
  // The right start time comes too late now, as the error state is checked first.
  EXPECT_EQ(master.DoStep(e, 0.0, 0.1), fmi2Error);
  EXPECT_EQ(LastMessage(), "fmi2DoStep: An error occurred in a previous call. Unable to proceed.");

  fmi2Component f = Ready();
  EXPECT_EQ(master.DoStep(f, 0.0, -0.1), fmi2Error);
  EXPECT_EQ(LastMessage(), "fmi2DoStep: Invalid communication step (t = 0 s, h = -0.1 s).");
  // A negative step length is refused without entering the error state, so a correct step from the
  // same time still works.
  EXPECT_EQ(master.DoStep(f, 0.0, 0.1), fmi2OK);
}

TEST_F(LifecycleTest, ModelStopEndsStepping) {
  fmi2Component c = Instantiate();
  ASSERT_EQ(master.SetupExperiment(c, 0.0), fmi2OK);
  // The stop threshold is set before the initialization, the angle within it.
  ASSERT_EQ(master.SetReal(c, kStopAtVr, 0.5), fmi2OK);
  ASSERT_EQ(master.EnterInitialization(c), fmi2OK);
  ASSERT_EQ(master.SetReal(c, kAngle, 1.0), fmi2OK);  // the integral 0.25 + t passes 0.5 at 0.25
  ASSERT_EQ(master.ExitInitialization(c), fmi2OK);
  // This step ends with the integral at 0.25 + 0.2 = 0.45, still below 0.5.
  EXPECT_EQ(master.DoStep(c, 0.0, 0.2), fmi2OK);
  // Starts at true, so the false below must come from the unit.
  fmi2Boolean terminated = fmi2True;
  EXPECT_EQ(fmi().fmi2GetBooleanStatus(c, fmi2Terminated, &terminated), fmi2OK);
  EXPECT_EQ(terminated, fmi2False);
  // The threshold is crossed at 0.25, inside the step from 0.2 to 0.4. The step is discarded
  // rather than failed, and fmi2Terminated tells the master why.
  EXPECT_EQ(master.DoStep(c, 0.2, 0.2), fmi2Discard);
  EXPECT_EQ(fmi().fmi2GetBooleanStatus(c, fmi2Terminated, &terminated), fmi2OK);
  EXPECT_EQ(terminated, fmi2True);
  // After the model's own stop the unit no longer takes steps. The text is that of a unit not
  // initialized, not that of the error state.
  EXPECT_EQ(master.DoStep(c, 0.4, 0.2), fmi2Error);
  EXPECT_EQ(LastMessage(),
            "fmi2DoStep: fmi2DoStep is called without initialization sequence before.");
}

TEST_F(LifecycleTest, StopTimeEndsTheLastStepEarly) {
  fmi2Component c = Instantiate(true);
  ASSERT_EQ(master.SetupExperiment(c, 0.0, true, 1.0), fmi2OK);
  ASSERT_EQ(master.EnterInitialization(c), fmi2OK);
  ASSERT_EQ(master.ExitInitialization(c), fmi2OK);
  EXPECT_EQ(master.DoStep(c, 0.0, 0.4), fmi2OK);
  EXPECT_EQ(master.DoStep(c, 0.4, 0.4), fmi2OK);
  // 0.8 + 0.4 = 1.2 lies past the stop time of 1, so the unit stops at 1 and reports fmi2Discard.
  EXPECT_EQ(master.DoStep(c, 0.8, 0.4), fmi2Discard);
  EXPECT_EQ(
      LastMessage(),
      "fmi2DoStep: The stop time (1 s) was reached before the end of the communication step (1.2 s).");
  // Discarding is not an error: a further call is discarded again, with a text of its own, instead
  // of meeting the error state.
  EXPECT_EQ(master.DoStep(c, 1.2, 0.4), fmi2Discard);
  EXPECT_EQ(LastMessage(), "fmi2DoStep: The stop time (1 s) has been reached.");
}

TEST_F(LifecycleTest, StepsThatDoNotMoveForward) {
  // After a step from 0 to 0.1 (dtMin 1e-8): a step of length 0 has nothing to integrate; one
  // ending behind the unit's time, even within dtMin, cannot be integrated and stops the unit.
  const struct {
    double t, h;
    fmi2Status expected;
  } cases[] = {
      {0.1, 0.0, fmi2OK},
      {0.1 - 2e-9, 1e-9, fmi2Error},
      {0.0, 0.05, fmi2Error},
      {0.05, 0.0, fmi2Error},
  };
  for (const auto& c : cases) {
    fmi2Component unit = Ready(1.0, 0.0, false, 1e-9);
    ASSERT_EQ(master.DoStep(unit, 0.0, 0.1), fmi2OK);
    const double torque = master.Real(unit, kTorque);
    EXPECT_EQ(master.DoStep(unit, c.t, c.h), c.expected) << "t = " << c.t << ", h = " << c.h;
    if (c.expected == fmi2OK) {
      // Compared exactly: with nothing to integrate, the output must not change in the last bit.
      EXPECT_EQ(master.Real(unit, kTorque), torque);
      EXPECT_EQ(master.DoStep(unit, 0.1, 0.1), fmi2OK);
    } else {
      // This step would be valid after the first one, so only the error state can refuse it.
      EXPECT_EQ(master.DoStep(unit, 0.1, 0.1), fmi2Error);
      EXPECT_EQ(LastMessage(),
                "fmi2DoStep: An error occurred in a previous call. Unable to proceed.");
    }
    master.FreeInstance(unit);
  }
}

TEST_F(LifecycleTest, ResetStartsAfresh) {
  fmi2Component c = Ready(0.0, 2.0);
  const std::vector<double> first = Run(c, 0.0, 0.1, 4);
  ASSERT_EQ(fmi().fmi2Reset(c), fmi2OK);
  ASSERT_EQ(master.SetupExperiment(c, 0.0), fmi2OK);
  ASSERT_EQ(master.EnterInitialization(c), fmi2OK);
  // The reset drops the inputs too, so the values given to Ready at the start are set again.
  ASSERT_EQ(master.SetReals(c, {kAngle, kForce}, {0.0, 2.0}), fmi2OK);
  ASSERT_EQ(master.ExitInitialization(c), fmi2OK);
  // Compared exactly, so nothing of the first run, such as the integrator's step size or history,
  // may survive the reset.
  EXPECT_EQ(Run(c, 0.0, 0.1, 4), first);
}

TEST_F(LifecycleTest, StatusAndUnsupportedFunctions) {
  fmi2Component c = Ready();
  fmi2Status status;
  fmi2Real real;
  fmi2Integer integer;
  fmi2String text;
  fmi2Boolean flag;
  // The status queries below are answered with fmi2Discard and leave no message in the log.
  EXPECT_EQ(fmi().fmi2GetStatus(c, fmi2DoStepStatus, &status), fmi2Discard);
  EXPECT_EQ(fmi().fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &real), fmi2Discard);
  EXPECT_EQ(fmi().fmi2GetIntegerStatus(c, fmi2DoStepStatus, &integer), fmi2Discard);
  EXPECT_EQ(fmi().fmi2GetStringStatus(c, fmi2PendingStatus, &text), fmi2Discard);
  EXPECT_EQ(fmi().fmi2GetBooleanStatus(c, fmi2DoStepStatus, &flag), fmi2Discard);
  EXPECT_EQ(master.log().size(), 0u);
  fmi2Component d = Ready(0.0, 0.0, true);
  EXPECT_EQ(fmi().fmi2CancelStep(d), fmi2Warning);
  EXPECT_TRUE(
      LoggedExactly("fmi2CancelStep: The call is only allowed for asynchronuous fmi2DoStep calls.",
                    fmi2Warning, "Warning"));
  EXPECT_EQ(fmi().fmi2GetRealOutputDerivatives(d, nullptr, 0, nullptr, nullptr), fmi2Warning);
  EXPECT_EQ(LastMessage(), "fmi2GetRealOutputDerivatives(): : Function is not supported!");
  // Unlike the two calls before it, which only warn, this one returns an error.
  EXPECT_EQ(fmi().fmi2GetDirectionalDerivative(d, nullptr, 0, nullptr, 0, nullptr, nullptr),
            fmi2Error);
  EXPECT_EQ(LastMessage(), "fmi2GetDirectionalDerivative: Function is not supported");
  // A first step from the start time would normally succeed; after the error above it does not.
  EXPECT_EQ(master.DoStep(d, 0.0, 0.1), fmi2Error);
}

TEST_F(LifecycleTest, LoggingCategories) {
  // The warning arises from the default settings: the block tolerance of 1e-07 is not smaller than
  // the relative tolerance, also 1e-07, so it is lowered to 1e-08.
  const std::string reduced =
      "CVODE Warning: The tolerance for solving implicit blocks (1e-07) must be smaller than absolute and relative "
      "tolerance. It is reduced to 1e-08.";
  fmi2Component quiet = Ready();
  EXPECT_FALSE(master.Logged(reduced));
  master.FreeInstance(quiet);

  fmi2Component c = Instantiate(false);
  const fmi2String warning[] = {"Warning"};
  // The category must be switched on before the initialization is entered, because the warning is
  // issued there.
  EXPECT_EQ(fmi().fmi2SetDebugLogging(c, fmi2True, 1, warning), fmi2OK);
  ASSERT_EQ(master.SetupExperiment(c, 0.0), fmi2OK);
  ASSERT_EQ(master.EnterInitialization(c), fmi2OK);
  EXPECT_TRUE(LoggedExactly(reduced, fmi2Warning, "Warning")) << master.LogText();

  // Errors are forwarded until they are switched off.
  const fmi2String error[] = {"Error"};
  const size_t before = master.log().size();
  EXPECT_EQ(fmi().fmi2SetDebugLogging(c, fmi2False, 1, error), fmi2OK);
  // The step is out of order, as initialization mode has not been left. It still returns its
  // error; only the message is held back.
  EXPECT_EQ(master.DoStep(c, 0.0, 0.1), fmi2Error);
  EXPECT_EQ(master.log().size(), before);
  const fmi2String unknown[] = {"Information"};
  // An unknown category is accepted without effect: it does not bring the errors back.
  EXPECT_EQ(fmi().fmi2SetDebugLogging(c, fmi2True, 1, unknown), fmi2OK);
  EXPECT_EQ(master.DoStep(c, 0.0, 0.1), fmi2Error);
  EXPECT_EQ(master.log().size(), before);
}

TEST_F(LifecycleTest, FailedIntegratorSetUpFailsExitInitialization) {
  fmi2Component c = Instantiate();
  ASSERT_EQ(master.SetupExperiment(c, 0.0), fmi2OK);
  // Setting 1 is the maximum order. The value 12 is taken without complaint and fails only when
  // the integrator is built on leaving initialization mode; the method in use allows 1 to 5.
  ASSERT_EQ(master.SetInteger(c, NUV_ValueReference(NUV_VR_SETTING, 1), 12), fmi2OK);
  ASSERT_EQ(master.EnterInitialization(c), fmi2OK);
  EXPECT_EQ(master.ExitInitialization(c), fmi2Error);
  EXPECT_TRUE(master.Logged(
      "CVODE Error: The maximum order 12 is not available for this integration method (1 to 5)."));
  EXPECT_TRUE(master.Logged("CVODE Error: The integrator could not be set up."));
  fmi2FMUstate state = nullptr;
  // Without an integrator there is no state to save, and the pointer stays null.
  EXPECT_EQ(fmi().fmi2GetFMUstate(c, &state), fmi2Error);
  EXPECT_EQ(state, nullptr);
}

TEST_F(LifecycleTest, FailingModelStopsTheUnit) {
  fmi2Component c = Ready();
  // The setter accepts NaN; the failure shows only in the step, when the model computes with it.
  ASSERT_EQ(master.SetReal(c, kAngle, std::nan("")), fmi2OK);
  EXPECT_EQ(master.DoStep(c, 0.0, 0.1), fmi2Error);
  EXPECT_GT(master.CountLogged(fmi2Error), 0u);
  // The time of this call follows on regularly, so it is refused for the error state, which
  // outlasts the failed step.
  EXPECT_EQ(master.DoStep(c, 0.1, 0.1), fmi2Error);
  EXPECT_EQ(LastMessage(), "fmi2DoStep: An error occurred in a previous call. Unable to proceed.");
}

}  // namespace
}  // namespace standin
