// Value access by value reference, the input derivatives and their extrapolation.
#include <cmath>

#include "unit_support.h"

namespace standin {
namespace {

using ValuesTest = UnitTest;

// Kind 12 sits in the top four bits with index 0 below, 3221225472 in decimal. RealToRead has no
// case for that kind, so the reference is refused whatever its index.
constexpr fmi2ValueReference kKind12 = 0xC0000000u;
// Real setting 0 is dtMin, which can be written while instantiated and in initialization mode and
// can be read even when the outputs are stale.
constexpr fmi2ValueReference kDtMin = NUV_ValueReference(NUV_VR_SETTING, 0);

// The state check in ReadAll comes before the references are decoded, so these reads fail although
// each reference is valid for its type. The messages are part of the contract and are compared
// character for character.
TEST_F(ValuesTest, ReadsBeforeInitializationModeAreRefused) {
  const struct {
    int kind;  // 0 real, 1 integer, 2 boolean, 3 string
    const char* message;
  } cases[] = {
      {0,
       "Error in fmi2GetReal(): Wrong calling sequence. It is not allowed to call fmi2GetReal() before FMU was in "
       "Initialization Mode."},
      {1,
       "Error in fmi2GetInteger(): Wrong calling sequence. It is not allowed to call fmi2GetReal() before FMU was "
       "in Initialization Mode."},
      {2,
       "Error in fmi2GetBoolean(): Wrong calling sequence. It is not allowed to call fmi2GetReal() before FMU was "
       "in Initialization Mode."},
      {3,
       "Error in fmi2GetString(): Wrong calling sequence. It is not allowed to call fmi2GetString() before FMU was "
       "in Initialization Mode."},
  };
  // One unit per case: a refused read leaves its unit in the error state, where a further case
  // would prove nothing.
  for (const auto& c : cases) {
    fmi2Component unit = Instantiate();
    // These may stay uninitialised, since a refusal stores nothing and the test never reads them.
    double real;
    int integer;
    bool flag;
    std::string text;
    fmi2Status status = fmi2OK;
    switch (c.kind) {
      case 0:
        status = master.GetReal(unit, kTorque, &real);
        break;
      case 1:
        status = master.GetInteger(unit, kEngagedVr, &integer);
        break;
      case 2:
        status = master.GetBoolean(unit, kEngagedVr, &flag);
        break;
      default:
        status = master.GetString(unit, kLabelVr, &text);
        break;
    }
    EXPECT_EQ(status, fmi2Error);
    // LoggedExactly searches all records and compares text, status and category together, so the
    // record need not be the last one.
    EXPECT_TRUE(LoggedExactly(c.message, fmi2Error, "Error")) << master.LogText();
    // The error state: initialization is refused afterwards.
    EXPECT_EQ(master.EnterInitialization(unit), fmi2Error);
  }
}

// The decimal number in each message is the whole reference: output 2 is 0x40000002, printed as
// 1073741826. The numeric cases each take a fresh unit because an invalid reference ends in the
// error state.
TEST_F(ValuesTest, InvalidReferencesNameTheirValue) {
  fmi2Component c = Ready();
  double value = 0.0;
  EXPECT_EQ(master.GetReal(c, kKind12, &value), fmi2Error);
  EXPECT_EQ(LastMessage(),
            "Error in fmi2GetReal(): Invalid valueReference! fmi2ValueReference = 3221225472");
  // The step fails only because the bad read before it put the slave in the error state.
  EXPECT_EQ(master.DoStep(c, 0.0, 0.1), fmi2Error);

  fmi2Component d = Ready();
  // Index 2 lies past the outputs of the model. The range is checked before the state, so the text
  // is the one for an invalid reference and not the ban on setting outputs.
  EXPECT_EQ(master.SetReal(d, NUV_ValueReference(NUV_VR_OUTPUT, 2), 1.0), fmi2Error);
  EXPECT_EQ(LastMessage(),
            "Error in fmi2SetReal():Invalid valueReference! fmi2ValueReference = 1073741826");
  int integer = 0;
  fmi2Component e = Ready();
  // Reference 0 is a valid real local, but IntegerToRead has no case for the kind, so the same
  // number is refused here.
  EXPECT_EQ(master.GetInteger(e, NUV_ValueReference(NUV_VR_LOCAL, 0), &integer), fmi2Error);
  EXPECT_EQ(LastMessage(),
            "Error in fmi2GetInteger():Invalid valueReference! fmi2ValueReference = 0");
  // An invalid text reference leaves the state alone.
  fmi2Component f = Ready();
  std::string text;
  // StringToRead finds no slot for index 1, and NUV_GetStringByKind reports that itself instead of
  // going through RefuseRead, which would set the error state.
  EXPECT_EQ(master.GetString(f, NUV_ValueReference(NUV_VR_PARAMETER, 1), &text), fmi2Error);
  EXPECT_EQ(LastMessage(),
            "Error in getStringValue():Invalid valueReference! fmi2ValueReference = 1610612737");
  EXPECT_EQ(master.DoStep(f, 0.0, 0.1), fmi2OK);
}

// A write in initialization mode only marks the outputs stale, and the next read runs the model
// again. With the angle at 0.4, a gain of 5 must give a torque of 2.0 without any step.
TEST_F(ValuesTest, ParametersInInitializationModeRecomputeTheOutputs) {
  fmi2Component c = Instantiate();
  ASSERT_EQ(master.SetupExperiment(c, 0.0), fmi2OK);
  ASSERT_EQ(master.EnterInitialization(c), fmi2OK);
  ASSERT_EQ(master.SetReal(c, kAngle, 0.4), fmi2OK);
  EXPECT_DOUBLE_EQ(master.Real(c, kTorque), kStartGain * 0.4);
  ASSERT_EQ(master.SetReal(c, kGainVr, 5.0), fmi2OK);
  EXPECT_DOUBLE_EQ(master.Real(c, kTorque), 5.0 * 0.4);
  ASSERT_EQ(master.ExitInitialization(c), fmi2OK);
  // Later parameter writes are accepted and ignored.
  EXPECT_EQ(master.SetReal(c, kGainVr, 7.0), fmi2OK);
  // The stored 5 shows that the 7 was dropped and not kept for later. The reads succeed because an
  // ignored write leaves outputsValid as it was.
  EXPECT_DOUBLE_EQ(master.Real(c, kGainVr), 5.0);
  EXPECT_DOUBLE_EQ(master.Real(c, kTorque), 5.0 * 0.4);
}

// Once initialization is over, a read no longer recomputes: a changed input clears outputsValid,
// and reads of model values fail until a step has brought the outputs up to date.
TEST_F(ValuesTest, ChangedInputsMakeOutputsStaleUntilTheNextStep) {
  fmi2Component c = Ready(0.4);
  ASSERT_EQ(master.DoStep(c, 0.0, 0.1), fmi2OK);
  // The same value changes nothing.
  ASSERT_EQ(master.SetReal(c, kAngle, 0.4), fmi2OK);
  // Rewriting 0.4 is no change to RealChanged, so the outputs of the last step can still be read.
  EXPECT_DOUBLE_EQ(master.Real(c, kTorque), kStartGain * 0.4);
  ASSERT_EQ(master.SetReal(c, kAngle, 0.5), fmi2OK);
  double value = 0.0;
  EXPECT_EQ(master.GetReal(c, kTorque, &value), fmi2Error);
  EXPECT_EQ(
      LastMessage(),
      "Error in fmi2GetReal(): Wrong calling sequence. Inputs have been changed and fmi2DoStep was not called "
      "before getting outputs.");

  // A second unit is needed because the stale read above left the first one in the error state.
  fmi2Component d = Ready(0.4);
  ASSERT_EQ(master.DoStep(d, 0.0, 0.1), fmi2OK);
  // NaN differs from any stored value, itself included, so this write makes the outputs stale.
  ASSERT_EQ(master.SetReal(d, kForce, std::nan("")), fmi2OK);
  int engaged = 0;
  // One flag covers outputs of all types, so a changed real input blocks the integer read too.
  EXPECT_EQ(master.GetInteger(d, kEngagedVr, &engaged), fmi2Error);
  EXPECT_EQ(
      LastMessage(),
      "Error in fmi2GetInteger() or fmi2GetBoolean(): Wrong calling sequence. Inputs have been changed and "
      "fmi2DoStep was not called before getting outputs.");
}

// The tunable kind addresses the same storage as the parameter kind but can be written after
// initialization, and it raises inputsChanged for the next step. The tight tolerance of 1e-9 keeps
// the integration error well below the 1e-6 allowed at the end.
TEST_F(ValuesTest, TunableParameterTakesEffectThroughAnEvent) {
  fmi2Component c = Ready(0.4, 0.0, false, 1e-9);
  ASSERT_EQ(master.DoStep(c, 0.0, 0.1), fmi2OK);
  ASSERT_EQ(master.SetReal(c, NUV_ValueReference(NUV_VR_TUNABLE, kGain), 5.0), fmi2OK);
  ASSERT_EQ(master.DoStep(c, 0.1, 0.1), fmi2OK);
  EXPECT_DOUBLE_EQ(master.Real(c, kTorque), 5.0 * 0.4);
  // A tunable rate changes the dynamics from the communication point on.
  ASSERT_EQ(master.SetReal(c, kAngle, 1.0), fmi2OK);
  ASSERT_EQ(master.SetReal(c, NUV_ValueReference(NUV_VR_TUNABLE, kRate), 4.0), fmi2OK);
  ASSERT_EQ(master.DoStep(c, 0.2, 0.25), fmi2OK);
  // The response starts at 0.4 and approaches 1.0 at rate 4. After 0.25 the remainder is 0.6 *
  // exp(-1), about 0.2207, so the torque is about 5 * 0.7793 = 3.896.
  EXPECT_NEAR(master.Real(c, kTorque), 5.0 * (1.0 - 0.6 * std::exp(-4.0 * 0.25)), 1e-6);
}

// A read in initialization mode computes the outputs as exiting initialization mode does, when
// its model code fails too: it fails as the exit does, with the same reports. The failures: a
// trap (gain times angle overflows), which the guard of that code catches, and the error of an
// external function, reported to the current instance.
TEST_F(ValuesTest, AReadInInitializationModeThatFailsFailsAsTheExitDoes) {
  struct Failure {
    const char* name;
    fmi2ValueReference parameter;
    double value;
    double angle;
  };
  // 1e10 times 1e300 is 1e310, above the largest double of about 1.8e308, while each factor alone
  // is finite and is accepted by its setter.
  const Failure failures[] = {{"overflow trap", kGainVr, 1e10, 1e300},
                              {"external function's error", kChatterVr, -1.0, 0.4}};
  for (const Failure& f : failures) {
    // Builds the same failing unit each time and ends with either the read or the exit. The status
    // and all log records go into one string, so a single comparison covers status, number, order,
    // category and text of the reports. Clearing the log first keeps the records of the previous
    // run out.
    const auto failing = [&](bool read) {
      master.ClearLog();
      fmi2Component c = Instantiate(true);
      EXPECT_EQ(master.SetupExperiment(c, 0.0), fmi2OK);
      EXPECT_EQ(master.EnterInitialization(c), fmi2OK);
      EXPECT_EQ(master.SetReal(c, f.parameter, f.value), fmi2OK);
      EXPECT_EQ(master.SetReal(c, kAngle, f.angle), fmi2OK);
      double torque = 0.0;
      std::string lines =
          std::to_string(read ? master.GetReal(c, kTorque, &torque) : master.ExitInitialization(c));
      for (const auto& r : master.log())
        lines += "\n" + std::to_string(r.status) + " [" + r.category + "] " + r.message;
      // Freed only after the records are copied, so nothing logged while freeing can enter the
      // comparison.
      master.FreeInstance(c);
      return lines;
    };
    const std::string exit = failing(false);
    // The fmi2Status values are single digits, so the first character is the whole status. Without
    // this check, two runs that both succeed would pass as equal.
    EXPECT_EQ(exit.substr(0, 1), std::to_string(fmi2Error)) << f.name << "\n" << exit;
    EXPECT_EQ(failing(true), exit) << f.name;
  }
}

// Each row takes a kind that is writable only while instantiated. The number in the text is the
// reference itself: kIntegralVr is state 2, 0x80000002, hence 2147483650.
TEST_F(ValuesTest, WritesAfterInitializationAreRefusedByKind) {
  const struct {
    fmi2ValueReference vr;
    bool integer;
    const char* message;
  } cases[] = {
      {NUV_ValueReference(NUV_VR_LOCAL, 0), false,
       "Error in fmi2SetReal():It is not allowed to set a continuous local real variable after initialization! "
       "fmi2ValueReference = 0"},
      {kTorque, false,
       "Error in fmi2SetReal():It is not allowed to set an output after initialization! fmi2ValueReference = "
       "1073741824"},
      {kIntegralVr, false,
       "Error in fmi2SetReal():It is not allowed to set a continuous state variable after initialization! "
       "fmi2ValueReference = 2147483650"},
      {NUV_ValueReference(NUV_VR_DERIVATIVE, 0), false,
       "Error in fmi2SetReal():It is not allowed to set a derivative after initialization! fmi2ValueReference = "
       "2415919104"},
      {kEngagedVr, true,
       "Error in fmi2SetInteger():It is not allowed to set a discrete local state variable after initialization! "
       "fmi2ValueReference = 268435456"},
      {NUV_ValueReference(NUV_VR_DISCRETE_LOCAL, 0), true,
       "Error in fmi2SetInteger():It is not allowed to set a discrete local variable after initialization! "
       "fmi2ValueReference = 2952790016"},
  };
  for (const auto& c : cases) {
    fmi2Component unit = Ready();
    // Reals and integers have separate storage and separate messages, so the row must say which
    // setter to use.
    const fmi2Status status =
        c.integer ? master.SetInteger(unit, c.vr, 1) : master.SetReal(unit, c.vr, 1.0);
    EXPECT_EQ(status, fmi2Error);
    EXPECT_EQ(LastMessage(), c.message);
    EXPECT_EQ(master.DoStep(unit, 0.0, 0.1), fmi2Error);
  }
}

// Settings belong to the slave and not to the model's data. They are read without a check of the
// outputs and without running the model.
TEST_F(ValuesTest, SolverSettings) {
  fmi2Component c = Instantiate();
  ASSERT_EQ(master.SetupExperiment(c, 0.0), fmi2OK);
  ASSERT_EQ(master.EnterInitialization(c), fmi2OK);
  EXPECT_EQ(master.Real(c, kDtMin), 1e-8);
  int maxOrder = 0;
  // Integer settings are numbered apart from the real ones: index 1 is maxOrder here, but dtMax
  // among the reals.
  EXPECT_EQ(master.GetInteger(c, NUV_ValueReference(NUV_VR_SETTING, 1), &maxOrder), fmi2OK);
  EXPECT_EQ(maxOrder, 5);
  ASSERT_EQ(master.SetReal(c, kDtMin, 1e-9), fmi2OK);
  EXPECT_EQ(master.Real(c, kDtMin), 1e-9);
  ASSERT_EQ(master.ExitInitialization(c), fmi2OK);
  // After initialization a setting write is answered and has no effect.
  EXPECT_EQ(master.SetReal(c, kDtMin, 1e-6), fmi2OK);
  EXPECT_EQ(master.Real(c, kDtMin), 1e-9);

  fmi2Component d = Instantiate();
  // Settings can be written before initialization mode, so the value is checked here: dtMin must
  // be finite and above zero.
  EXPECT_EQ(master.SetReal(d, kDtMin, -1.0), fmi2Error);
  EXPECT_EQ(
      LastMessage(),
      "Error in fmi2SetReal():Invalid value for a solver setting! fmi2ValueReference = 2684354560");
}

TEST_F(ValuesTest, TextParameter) {
  fmi2Component c = Instantiate();
  ASSERT_EQ(master.SetupExperiment(c, 0.0), fmi2OK);
  ASSERT_EQ(master.EnterInitialization(c), fmi2OK);
  std::string text;
  // Text reads need initialization mode but no valid outputs, so this one does not run the model.
  EXPECT_EQ(master.GetString(c, kLabelVr, &text), fmi2OK);
  EXPECT_EQ(text, kStartLabel);
  EXPECT_EQ(master.SetString(c, kLabelVr, "another label"), fmi2OK);
  EXPECT_EQ(master.GetString(c, kLabelVr, &text), fmi2OK);
  EXPECT_EQ(text, "another label");
  // The refusal follows from the kind alone, before any look at the index.
  EXPECT_EQ(master.SetString(c, kAngle, "x"), fmi2Error);
  EXPECT_EQ(
      LastMessage(),
      "Error in fmi2SetString():The FMU does not contain a string input! fmi2ValueReference = 536870912");
  EXPECT_EQ(master.SetString(c, kTorque, "x"), fmi2Error);
  EXPECT_EQ(
      LastMessage(),
      "Error in fmi2SetString():The FMU does not contain a string a string output! fmi2ValueReference = 1073741824");
  EXPECT_EQ(master.SetString(c, kEngagedVr, "x"), fmi2Error);
  EXPECT_EQ(
      LastMessage(),
      "Error in fmi2SetString():The FMU does not contain a local string string variable! fmi2ValueReference = "
      "268435456");
  // Text refusals leave the state as it was.
  EXPECT_EQ(master.ExitInitialization(c), fmi2OK);
}

TEST_F(ValuesTest, InputDerivativesExtrapolateDuringTheStep) {
  fmi2Component c = Ready(0.0, 0.0, false, 1e-9);
  ASSERT_EQ(master.DoStep(c, 0.0, 0.5), fmi2OK);
  const double before = master.Real(c, kIntegralVr);
  EXPECT_NEAR(before, kStartX2, 1e-12);
  // angle(t) = 1 + 2 (t - 0.5) + 2 (t - 0.5)^2, integrated over the step of 0.1.
  const fmi2ValueReference vr[] = {kAngle, kAngle, kAngle};
  const fmi2Integer order[] = {0, 1, 2};
  // These are derivatives and not polynomial coefficients: the second derivative 4 enters as 0.5 *
  // 4 = 2 in front of the squared time.
  const fmi2Real value[] = {1.0, 2.0, 4.0};
  ASSERT_EQ(fmi().fmi2SetRealInputDerivatives(c, vr, 3, order, value), fmi2OK);
  ASSERT_EQ(master.DoStep(c, 0.5, 0.1), fmi2OK);
  // The integral of 1 + 2s + 2s^2 from 0 to 0.1 is 0.1 + 0.01 + 0.000667, about 0.110667.
  // Subtracting the value before the step removes the start value.
  EXPECT_NEAR(master.Real(c, kIntegralVr) - before, 0.1 + 0.01 + 2.0 * 0.001 / 3.0, 1e-7);
  // The model saw the extrapolated value at the end of the step.
  EXPECT_NEAR(master.Real(c, kAngle), 1.0 + 0.2 + 0.02, 1e-12);
}

// Four entries are refused, each for its own reason, and one is accepted in the same call. The
// result is the warning, but the loop must reach the last entry.
TEST_F(ValuesTest, RefusedInputDerivativesWarnAndGoOn) {
  fmi2Component c = Ready(0.0, 0.0, true, 1e-9);
  const fmi2ValueReference vr[] = {kAngle, kAngle, kTorque, NUV_ValueReference(NUV_VR_INPUT, 7),
                                   kForce};
  const fmi2Integer order[] = {3, -1, 1, 1, 1};
  const fmi2Real value[] = {1.0, 1.0, 1.0, 1.0, 0.5};
  EXPECT_EQ(fmi().fmi2SetRealInputDerivatives(c, vr, 5, order, value), fmi2Warning);
  EXPECT_TRUE(LoggedExactly(
      "fmiSetRealInputDerivatives(): Order is greater 2.\n fmiValueReference = 536870912",
      fmi2Warning, "Warning"));
  EXPECT_TRUE(master.Logged(
      "fmiSetRealInputDerivatives(): Order is negative.\n fmiValueReference = 536870912"));
  EXPECT_TRUE(master.Logged(
      "fmiSetRealInputDerivatives(): ValueReference is not real continuous input.\n fmiValueReference = 1073741824"));
  EXPECT_TRUE(master.Logged(
      "fmiSetRealInputDerivatives(): ValueReference is unknown.\n fmiValueReference = 536870919"));
  // The accepted entry took effect: the force ramps up from 0 with slope 0.5.
  ASSERT_EQ(master.DoStep(c, 0.0, 0.2), fmi2OK);
  // The expected position is the integral of the force 0.5 t over the step, 0.5 * 0.04 / 2 = 0.01.
  EXPECT_NEAR(master.Real(c, kPosition), 0.5 * 0.2 * 0.2 / 2.0, 1e-8);
  const fmi2Integer accepted[] = {1};
  // Order 1 on a continuous input is valid, and the result is formed anew in each call, so earlier
  // warnings do not carry over.
  EXPECT_EQ(fmi().fmi2SetRealInputDerivatives(c, vr, 1, accepted, value), fmi2OK);
}

}  // namespace
}  // namespace standin
