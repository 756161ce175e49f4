// The exports of Ostrand as a master sees them: instantiation, refusals and their texts,
// statuses, and value access through the variable map.
#include "fresh_ostrand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using testmaster::TestMaster;

// Both texts are fixed by FMI 2.0, and a master may compare them before it calls anything else.
TEST(OstrandExports, PlatformAndVersion) {
  FreshOstrand unit;
  EXPECT_STREQ(unit.fmi().fmi2GetTypesPlatform(), "default");
  EXPECT_STREQ(unit.fmi().fmi2GetVersion(), "2.0");
}

TEST(OstrandInstantiate, AcceptsItsGuidAndReportsTheResourcePath) {
  FreshOstrand unit;
  fmi2Component c = unit.Instantiate("first");
  ASSERT_NE(c, nullptr) << unit.master.LogText();
  // The size is asserted first because the next line indexes the log. A successful instantiation
  // writes exactly this one message.
  ASSERT_EQ(unit.master.log().size(), 1u);
  const testmaster::LogRecord& record = unit.master.log()[0];
  // The location goes in as a file URI and comes back as a plain folder path, so the text also
  // covers the conversion.
  EXPECT_EQ(record.message,
            "The path to the resource folder, that will be used if any resources are needed, is: " +
                unit.fmu.folder + "/resources");
  EXPECT_EQ(record.status, fmi2OK);
  EXPECT_EQ(record.category, "");
  EXPECT_EQ(record.instanceName, "first");
}

// Model exchange is requested here, while the other instantiations use co-simulation. A component
// that is not null shows that the kind plays no part in accepting the call.
TEST(OstrandInstantiate, DoesNotExamineTheTypeArgument) {
  FreshOstrand unit;
  EXPECT_NE(
      unit.master.Instantiate("me", unit.guid, unit.fmu.ResourcesUri(), true, fmi2ModelExchange),
      nullptr);
}

TEST(OstrandInstantiate, RefusesAnyOtherGuid) {
  FreshOstrand unit;
  std::string upper = unit.guid;
  // toupper is undefined for negative values other than EOF, hence the detour through unsigned
  // char.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Guards the test itself: a GUID made of decimal digits alone would not change, and the case
  // below would then pass the accepted GUID.
  ASSERT_NE(upper, unit.guid);
  std::string oneDigit = unit.guid;
  // The replacement always differs from the original character: a 0 turns into 1 and anything else
  // into 0.
  oneDigit[31] = oneDigit[31] == '0' ? '1' : '0';
  // The comparison has to be exact in case, content and length, so a shortened GUID, an empty one
  // and one in braces are refused as well. The message quotes the GUID just as it was passed.
  for (const std::string& guid :
       {upper, oneDigit, unit.guid.substr(0, 31), std::string(""), "{" + unit.guid + "}"}) {
    unit.master.ClearLog();
    EXPECT_EQ(unit.master.Instantiate("x", guid, unit.fmu.ResourcesUri(), true), nullptr) << guid;
    EXPECT_EQ(unit.LastMessage(), "GUID mismatch '" + guid + "'");
    EXPECT_EQ(unit.master.log().back().status, fmi2Error);
  }
  unit.master.ClearLog();
  // Called through the function table because a std::string cannot carry a null pointer. A null
  // GUID is refused like an empty one, with nothing between the quotes.
  EXPECT_EQ(
      unit.fmi().fmi2Instantiate("x", fmi2CoSimulation, nullptr, unit.fmu.ResourcesUri().c_str(),
                                 unit.master.callbacks(), fmi2False, fmi2True),
      nullptr);
  EXPECT_EQ(unit.LastMessage(), "GUID mismatch ''");
}

TEST(OstrandInstantiate, RefusesMalformedResourceLocations) {
  FreshOstrand unit;
  // The whole URI has 308 characters. It is otherwise well formed, so only its length can cause
  // the refusal.
  const std::string tooLong = "file:///" + std::string(300, 'r');
  // Each location breaks one thing: a single slash after the scheme, another scheme, no path after
  // the slashes, a percent escape with one digit instead of two, no scheme at all, and too long a
  // path.
  for (const std::string& location :
       {std::string("file:/D:/x"), std::string("http://host/resources"), std::string("file:///"),
        std::string("file:///D:/a%2"), std::string("resources"), tooLong}) {
    unit.master.ClearLog();
    EXPECT_EQ(unit.master.Instantiate("x", unit.guid, location, true), nullptr) << location;
    // A refusal writes one message only, so the line that reports the resource path must not
    // appear before it.
    ASSERT_EQ(unit.master.log().size(), 1u) << location;
    EXPECT_EQ(unit.LastMessage(), "Invalid fmuResourceLocation <URI:" + location +
                                      ">. Expected format: 'file:///absolute/path/resources'");
    EXPECT_EQ(unit.master.log()[0].status, fmi2Error);
  }
  unit.master.ClearLog();
  // A null location is reported like an empty one instead of being dereferenced.
  EXPECT_EQ(unit.fmi().fmi2Instantiate("x", fmi2CoSimulation, unit.guid.c_str(), nullptr,
                                       unit.master.callbacks(), fmi2False, fmi2True),
            nullptr);
  EXPECT_EQ(
      unit.LastMessage(),
      "Invalid fmuResourceLocation <URI:>. Expected format: 'file:///absolute/path/resources'");
}

TEST(OstrandInstantiate, NeedsAMasterLogger) {
  FreshOstrand unit;
  // Works on a copy of the callbacks, so the master keeps its own logger.
  fmi2CallbackFunctions noLogger = *unit.master.callbacks();
  noLogger.logger = nullptr;
  // Without a logger there is no way to explain the refusal, so a null component is the only sign.
  // The same holds below when the whole callback structure is null.
  EXPECT_EQ(
      unit.fmi().fmi2Instantiate("x", fmi2CoSimulation, unit.guid.c_str(),
                                 unit.fmu.ResourcesUri().c_str(), &noLogger, fmi2False, fmi2True),
      nullptr);
  EXPECT_EQ(
      unit.fmi().fmi2Instantiate("x", fmi2CoSimulation, unit.guid.c_str(),
                                 unit.fmu.ResourcesUri().c_str(), nullptr, fmi2False, fmi2True),
      nullptr);
}

TEST(OstrandLogging, StatusReachesTheMasterEvenWithLoggingOff) {
  FreshOstrand unit;
  fmi2Component c = unit.Instantiate("quiet", false);
  ASSERT_NE(c, nullptr);
  // An unsupported call and a reference one past the last, 31, both fail. The returned status must
  // not depend on whether the message is shown.
  EXPECT_EQ(unit.fmi().fmi2Reset(c), fmi2Error);
  EXPECT_EQ(unit.master.SetReal(c, 31, 1.0), fmi2Error);
  EXPECT_TRUE(unit.master.log().empty()) << unit.master.LogText();
}

TEST(OstrandLogging, DebugLoggingSwitchesAndRefusesCategories) {
  FreshOstrand unit;
  fmi2Component c = unit.Instantiate("x", false);
  ASSERT_NE(c, nullptr);
  const fmi2String categories[] = {"logAll"};
  // Logging stays off: the refusal is returned but not shown.
  EXPECT_EQ(unit.fmi().fmi2SetDebugLogging(c, fmi2True, 1, categories), fmi2Error);
  // The refusal came before the flag was touched. Had logging been switched on first, the text
  // about categories would be in the log.
  EXPECT_TRUE(unit.master.log().empty());
  // Here the flag changes before the confirmation is written, which is why the master sees it
  // although logging was off when the call began.
  EXPECT_EQ(unit.fmi().fmi2SetDebugLogging(c, fmi2True, 0, nullptr), fmi2OK);
  EXPECT_EQ(unit.LastMessage(), "Debug logging was successfully set to: fmi2_true");
  // Logging stays on after a refusal.
  EXPECT_EQ(unit.fmi().fmi2SetDebugLogging(c, fmi2False, 1, categories), fmi2Error);
  // The refused request asked to switch logging off. That this text arrives shows that the flag
  // kept its old value.
  EXPECT_EQ(unit.LastMessage(), "FMU does not support any log categories.");
  unit.master.ClearLog();
  EXPECT_EQ(unit.fmi().fmi2SetDebugLogging(c, fmi2False, 0, nullptr), fmi2OK);
  EXPECT_TRUE(unit.master.log().empty()) << "switched off before the confirmation";
}

// Each case pairs a call with its exact text. The arguments are valid pointers apart from the
// state handle, which no call here ever fills.
TEST(OstrandExports, UnsupportedFunctionsRefuseWithTheirTexts) {
  FreshOstrand unit;
  fmi2Component c = unit.Instantiate();
  ASSERT_NE(c, nullptr);
  const auto& f = unit.fmi();
  fmi2FMUstate state = nullptr;
  size_t size = 0;
  fmi2Byte bytes[8] = {};
  fmi2Status status = fmi2OK;
  fmi2Real real = 0;
  fmi2Integer integer = 0;
  fmi2Boolean boolean = 0;
  fmi2String text = nullptr;
  const fmi2ValueReference vr[] = {3};
  fmi2Real values[1] = {};
  const struct {
    // The calls differ in their signatures, so each is wrapped into a function without arguments
    // to fit one table.
    std::function<fmi2Status()> call;
    const char* message;
  } cases[] = {
      {[&] { return f.fmi2Reset(c); }, "fmi2Reset is not supported"},
      {[&] { return f.fmi2GetFMUstate(c, &state); }, "fmi2GetFMUstate is not supported"},
      {[&] { return f.fmi2SetFMUstate(c, state); }, "fmi2SetFMUstate is not supported"},
      {[&] { return f.fmi2FreeFMUstate(c, &state); }, "fmi2FreeFMUstate is not supported"},
      {[&] { return f.fmi2SerializedFMUstateSize(c, state, &size); },
       "fmi2SerializedFMUstateSize is not supported"},
      {[&] { return f.fmi2SerializeFMUstate(c, state, bytes, sizeof bytes); },
       "fmi2SerializeFMUstate is not supported"},
      {[&] { return f.fmi2DeSerializeFMUstate(c, bytes, sizeof bytes, &state); },
       "fmi2DeSerializeFMUstate is not supported"},
      {[&] { return f.fmi2GetDirectionalDerivative(c, vr, 1, vr, 1, values, values); },
       "fmi2GetDirectionalDerivative is not supported"},
      {[&] { return f.fmi2CancelStep(c); },
       "Invalid call to fmi2CancelStep. fmi2CancelStep may only be called if fmi2DoStep returned "
       "with fmi2Pending."},
      {[&] { return f.fmi2GetStatus(c, fmi2DoStepStatus, &status); },
       "fmi2GetStatus is not supported"},
      {[&] { return f.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &real); },
       "fmi2GetRealStatus is not supported"},
      {[&] { return f.fmi2GetIntegerStatus(c, fmi2DoStepStatus, &integer); },
       "fmi2GetIntegerStatus is not supported"},
      {[&] { return f.fmi2GetBooleanStatus(c, fmi2Terminated, &boolean); },
       "fmi2GetBooleanStatus is not supported"},
      {[&] { return f.fmi2GetStringStatus(c, fmi2PendingStatus, &text); },
       "fmi2GetStringStatus is not supported"},
  };
  // The log is cleared for each case, so the size check proves that a refusal writes one message
  // and not several.
  for (const auto& test : cases) {
    unit.master.ClearLog();
    EXPECT_EQ(test.call(), fmi2Error) << test.message;
    ASSERT_EQ(unit.master.log().size(), 1u) << test.message;
    EXPECT_EQ(unit.master.log()[0].message, test.message);
    EXPECT_EQ(unit.master.log()[0].status, fmi2Error);
    EXPECT_EQ(unit.master.log()[0].category, "");
  }
  // The highest status was returned and reset with each refusal.
  EXPECT_EQ(unit.master.Terminate(c), fmi2OK);
  // Setting a value still succeeds after termination: the export does not refuse it because of the
  // state that the component is in.
  EXPECT_EQ(unit.master.SetReal(c, kU0, 0.0), fmi2OK);
}

// Without a component there is no logger to reach, so only the returned status can be checked. The
// other arguments are mostly usable, which leaves the null component as the reason for the error.
TEST(OstrandExports, EveryStatusExportRefusesANullComponent) {
  FreshOstrand unit;
  const auto& f = unit.fmi();
  fmi2Real value = 0;
  fmi2Integer integer = 0;
  fmi2Boolean boolean = 0;
  fmi2String text = nullptr;
  fmi2Status status;
  fmi2FMUstate state = nullptr;
  size_t size = 0;
  const fmi2ValueReference vr = 0;
  const fmi2Integer order = 1;
  // The calls are kept in a list so that one loop can demand the same answer from them.
  const std::vector<std::function<fmi2Status()>> calls = {
      [&] { return f.fmi2SetDebugLogging(nullptr, fmi2True, 0, nullptr); },
      [&] { return f.fmi2SetupExperiment(nullptr, fmi2False, 0, 0, fmi2False, 0); },
      [&] { return f.fmi2EnterInitializationMode(nullptr); },
      [&] { return f.fmi2ExitInitializationMode(nullptr); },
      [&] { return f.fmi2Terminate(nullptr); },
      [&] { return f.fmi2Reset(nullptr); },
      [&] { return f.fmi2GetReal(nullptr, &vr, 1, &value); },
      [&] { return f.fmi2GetInteger(nullptr, &vr, 1, &integer); },
      [&] { return f.fmi2GetBoolean(nullptr, &vr, 1, &boolean); },
      [&] { return f.fmi2GetString(nullptr, &vr, 1, &text); },
      [&] { return f.fmi2SetReal(nullptr, &vr, 1, &value); },
      [&] { return f.fmi2SetInteger(nullptr, &vr, 1, &integer); },
      [&] { return f.fmi2SetBoolean(nullptr, &vr, 1, &boolean); },
      [&] { return f.fmi2SetString(nullptr, &vr, 1, &text); },
      [&] { return f.fmi2GetFMUstate(nullptr, &state); },
      [&] { return f.fmi2SetFMUstate(nullptr, state); },
      [&] { return f.fmi2FreeFMUstate(nullptr, &state); },
      [&] { return f.fmi2SerializedFMUstateSize(nullptr, state, &size); },
      [&] { return f.fmi2SerializeFMUstate(nullptr, state, nullptr, 0); },
      [&] { return f.fmi2DeSerializeFMUstate(nullptr, nullptr, 0, &state); },
      [&] { return f.fmi2GetDirectionalDerivative(nullptr, &vr, 1, &vr, 1, &value, &value); },
      [&] { return f.fmi2SetRealInputDerivatives(nullptr, &vr, 1, &order, &value); },
      [&] { return f.fmi2GetRealOutputDerivatives(nullptr, &vr, 1, &order, &value); },
      [&] { return f.fmi2DoStep(nullptr, 0.0, 1e-3, fmi2True); },
      [&] { return f.fmi2CancelStep(nullptr); },
      [&] { return f.fmi2GetStatus(nullptr, fmi2DoStepStatus, &status); },
      [&] { return f.fmi2GetRealStatus(nullptr, fmi2DoStepStatus, &value); },
      [&] { return f.fmi2GetIntegerStatus(nullptr, fmi2DoStepStatus, &integer); },
      [&] { return f.fmi2GetBooleanStatus(nullptr, fmi2DoStepStatus, &boolean); },
      [&] { return f.fmi2GetStringStatus(nullptr, fmi2DoStepStatus, &text); },
  };
  // The lambdas carry no names, so a failure reports the position in the list, counted from 0.
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](), fmi2Error) << "call " << i;
  // This function returns nothing, so the check is just that the call comes back.
  f.fmi2FreeInstance(nullptr);  // ignored
}

TEST(OstrandExports, StringsAndDerivativesOfAUnitWithoutThem) {
  FreshOstrand unit;
  fmi2Component c = unit.Instantiate();
  ASSERT_NE(c, nullptr);
  const auto& f = unit.fmi();
  const fmi2ValueReference vr[] = {0, 1, 2};
  unit.master.ClearLog();

  // With a count of zero the null array is never looked at, and no message is written.
  EXPECT_EQ(f.fmi2SetString(c, vr, 0, nullptr), fmi2OK);
  EXPECT_EQ(f.fmi2GetString(c, vr, 0, nullptr), fmi2OK);
  EXPECT_TRUE(unit.master.log().empty());
  const fmi2String in[] = {"a"};
  EXPECT_EQ(f.fmi2SetString(c, vr, 1, in), fmi2Error);
  EXPECT_EQ(unit.LastMessage(), "Invalid call to fmi2SetString. FMU has no string variables.");
  // A refused read still overwrites both elements with empty strings, so a master that ignores the
  // status holds valid pointers. Integer reads differ: a refusal leaves their target as it was.
  fmi2String out[2] = {"old", "old"};
  EXPECT_EQ(f.fmi2GetString(c, vr, 2, out), fmi2Error);
  EXPECT_EQ(unit.LastMessage(), "Invalid call to fmi2GetString. FMU has no string variables.");
  EXPECT_STREQ(out[0], "");
  EXPECT_STREQ(out[1], "");
  EXPECT_EQ(f.fmi2GetString(c, vr, 2, nullptr), fmi2Error);  // nothing to fill

  const fmi2Integer orders[] = {1, 1, 1};
  const fmi2Real derivatives[] = {1, 2, 3};
  unit.master.ClearLog();
  EXPECT_EQ(f.fmi2SetRealInputDerivatives(c, vr, 0, orders, derivatives), fmi2OK);
  EXPECT_TRUE(unit.master.log().empty());
  // Input derivatives are declined with a warning, not an error, so a master may carry on. As with
  // strings, a count of zero stays silent.
  EXPECT_EQ(f.fmi2SetRealInputDerivatives(c, vr, 3, orders, derivatives), fmi2Warning);
  EXPECT_EQ(
      unit.LastMessage(),
      "Invalid call to fmi2SetRealInputDerivatives. FMU cannot interpolate input signals. See "
      "capability attribute canInterpolateInputs.");
  EXPECT_EQ(unit.master.log().back().status, fmi2Warning);
  // The warning was returned; the next status starts again from fmi2OK.
  EXPECT_EQ(unit.master.SetReal(c, kU0, 0.0), fmi2OK);

  unit.master.ClearLog();
  // The sevens make it visible that zeros are written and that the array is not merely left alone.
  fmi2Real outputs[3] = {7, 7, 7};
  const fmi2ValueReference outputRefs[] = {kY0, kY1, kY2};
  EXPECT_EQ(f.fmi2GetRealOutputDerivatives(c, outputRefs, 3, orders, outputs), fmi2OK);
  EXPECT_EQ(outputs[0], 0.0);
  EXPECT_EQ(outputs[1], 0.0);
  EXPECT_EQ(outputs[2], 0.0);
  EXPECT_TRUE(unit.master.log().empty());
  // There is no place to put three values, so the call fails even though each of them would be
  // zero.
  EXPECT_EQ(f.fmi2GetRealOutputDerivatives(c, outputRefs, 3, orders, nullptr), fmi2Error);
}

TEST(OstrandSetup, RefusesAStartOtherThanZeroAndANegativeStop) {
  FreshOstrand unit;
  fmi2Component c = unit.Instantiate();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(unit.master.SetupExperiment(c, 1.0), fmi2Error);
  EXPECT_EQ(
      unit.LastMessage(),
      "Only start time 0.000000e+00 is supported. Cannot start with star time set to 1.000000e+00");
  // NaN is unequal to every number, zero included, so a test for inequality catches it. A test for
  // a start above or below zero would let it through.
  EXPECT_EQ(unit.master.SetupExperiment(c, std::nan("")), fmi2Error);
  EXPECT_EQ(unit.LastMessage(),
            "Only start time 0.000000e+00 is supported. Cannot start with star time set to nan");
  EXPECT_EQ(unit.master.SetupExperiment(c, 0.0, true, -1.0), fmi2Error);
  EXPECT_EQ(unit.LastMessage(), "Stop time cannot be negative -1.000000e+00");
  // A stop time is stored, not enforced, and tolerance arguments are ignored.
  EXPECT_EQ(unit.master.SetupExperiment(c, 0.0, true, 1e-3, true, -5.0), fmi2OK);
  // Three refused setups came before the accepted one, and the same component still initializes
  // and steps normally.
  EXPECT_EQ(unit.master.EnterInitialization(c), fmi2OK);
  EXPECT_EQ(unit.master.ExitInitialization(c), fmi2OK);
  EXPECT_EQ(unit.master.DoStep(c, 0.0, 1e-3), fmi2OK);
  // This step runs from 1e-3 to 2e-3 and so goes beyond the stop time of 1e-3 given above.
  EXPECT_EQ(unit.master.DoStep(c, 1e-3, 1e-3), fmi2OK);
}

TEST(OstrandValues, RefusesReferencesOutsideTheMapWithoutTouchingAnything) {
  FreshOstrand unit;
  fmi2Component c = unit.Instantiate();
  ASSERT_NE(c, nullptr);
  // A known value in a valid input lets the refused requests below be checked for side effects.
  ASSERT_EQ(unit.master.SetReal(c, kU1, 0.5), fmi2OK);

  // The valid reference comes first. If references were checked one by one while writing, 9.0
  // would already be stored when 31 is refused, so the whole list has to be checked before the
  // first write.
  EXPECT_EQ(unit.master.SetReals(c, {kU1, 31}, {9.0, 9.0}), fmi2Error);
  EXPECT_EQ(
      unit.LastMessage(),
      "Invalid value reference 31. The real variables of the FMU have value references 0 to 30.");
  EXPECT_EQ(unit.master.Real(c, kU1), 0.5) << "a refused request writes nothing";

  std::vector<double> values;
  // 4000000000 does not fit a signed 32-bit integer. It must be compared and printed as unsigned,
  // or it would turn negative and might slip under the upper limit.
  EXPECT_EQ(unit.master.GetReals(c, {kU1, 4000000000u}, &values), fmi2Error);
  EXPECT_EQ(unit.LastMessage(),
            "Invalid value reference 4000000000. The real variables of the FMU have value "
            "references 0 to 30.");
  // The input holds 0.5, so a 0.0 here shows that the valid first reference was not copied either.
  EXPECT_EQ(values[0], 0.0) << "a refused request reads nothing";

  // 17 is a marker: it must still be there after the refused read.
  int integer = 17;
  bool boolean = true;
  // Even reference 0 is invalid for a type without variables, and the text then says so instead of
  // giving a range.
  EXPECT_EQ(unit.master.SetInteger(c, 0, 1), fmi2Error);
  EXPECT_EQ(unit.LastMessage(), "Invalid value reference 0. FMU has no integer variables.");
  EXPECT_EQ(unit.master.GetInteger(c, 5, &integer), fmi2Error);
  EXPECT_EQ(unit.LastMessage(), "Invalid value reference 5. FMU has no integer variables.");
  EXPECT_EQ(integer, 17);
  EXPECT_EQ(unit.master.SetBoolean(c, 0, true), fmi2Error);
  EXPECT_EQ(unit.LastMessage(), "Invalid value reference 0. FMU has no boolean variables.");
  EXPECT_EQ(unit.master.GetBoolean(c, 1, &boolean), fmi2Error);
  EXPECT_EQ(unit.LastMessage(), "Invalid value reference 1. FMU has no boolean variables.");

  // Empty requests are fine for every type.
  EXPECT_EQ(unit.fmi().fmi2SetInteger(c, nullptr, 0, nullptr), fmi2OK);
  // The count alone decides: with zero values both arrays may be null, whether or not the unit has
  // variables of that type.
  EXPECT_EQ(unit.fmi().fmi2GetBoolean(c, nullptr, 0, nullptr), fmi2OK);
  EXPECT_EQ(unit.fmi().fmi2GetReal(c, nullptr, 0, nullptr), fmi2OK);
}

TEST(OstrandValues, RefusesNullArrays) {
  FreshOstrand unit;
  fmi2Component c = unit.Instantiate();
  ASSERT_NE(c, nullptr);
  const auto& f = unit.fmi();
  // Both references exist as real variables, so for those calls a null array is the only possible
  // cause of the error.
  const fmi2ValueReference vr[] = {0, 1};
  fmi2Real reals[2] = {};
  fmi2Integer integers[2] = {};
  fmi2Boolean booleans[2] = {};
  // The reference and value arrays are checked separately, and the text names the array, the
  // direction and the count. The integer and boolean cases show the order of the checks: null
  // pointers are refused first, otherwise the answer would be that the unit has no such variables.
  const struct {
    std::function<fmi2Status()> call;
    const char* message;
  } cases[] = {
      {[&] { return f.fmi2SetReal(c, nullptr, 2, reals); },
       "ValueReference memory pointer cannot be NULL when the number of values to set are 2"},
      {[&] { return f.fmi2SetReal(c, vr, 2, nullptr); },
       "Value memory pointer cannot be NULL when the number of values to set are 2"},
      {[&] { return f.fmi2GetReal(c, nullptr, 2, reals); },
       "ValueReference memory pointer cannot be NULL when the number of values to get are 2"},
      {[&] { return f.fmi2GetReal(c, vr, 1, nullptr); },
       "Value memory pointer cannot be NULL when the number of values to get are 1"},
      {[&] { return f.fmi2SetInteger(c, nullptr, 2, integers); },
       "ValueReference memory pointer cannot be NULL when the number of values to set are 2"},
      {[&] { return f.fmi2GetInteger(c, vr, 2, nullptr); },
       "Value memory pointer cannot be NULL when the number of values to get are 2"},
      {[&] { return f.fmi2SetBoolean(c, vr, 2, nullptr); },
       "Value memory pointer cannot be NULL when the number of values to set are 2"},
      {[&] { return f.fmi2GetBoolean(c, nullptr, 1, booleans); },
       "ValueReference memory pointer cannot be NULL when the number of values to get are 1"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(test.call(), fmi2Error) << test.message;
    EXPECT_EQ(unit.LastMessage(), test.message);
  }
}

TEST(OstrandValues, ParametersTakeEffectAtOnce) {
  FreshOstrand unit;
  fmi2Component c = unit.Instantiate();
  ASSERT_NE(c, nullptr);
  // The default is read first, so the 0.2 read back below is known to come from the write.
  EXPECT_EQ(unit.master.Real(c, ParameterReference(24)), 0.05);
  ASSERT_EQ(unit.master.SetReal(c, ParameterReference(24), 0.2), fmi2OK);
  EXPECT_EQ(unit.master.Real(c, ParameterReference(24)), 0.2);
  // Without the third controller X0 integrates U0 / P24 exactly, and Y0 = -X0.
  ASSERT_EQ(unit.master.SetReals(c, {ParameterReference(17), ParameterReference(18), kU0},
                                 {0.0, 0.0, 1.0}),
            fmi2OK);
  // The parameters were set before initialization, so the first outputs pass already computes the
  // derivative with 0.2.
  ASSERT_EQ(unit.master.Initialize(c), fmi2OK);
  ASSERT_EQ(unit.master.DoStep(c, 0.0, 1e-3), fmi2OK);
  // The input is 1 and the rate 1 / 0.2 = 5, so after 1e-3 the state is 0.005 and the output
  // -0.005. A constant derivative is integrated exactly apart from rounding, which allows the
  // narrow tolerance.
  EXPECT_NEAR(unit.master.Real(c, kY0), -1e-3 / 0.2, 1e-15);
  // A time constant written between two steps governs the next one, except in the first
  // Runge-Kutta stage, which takes the derivative left by the last outputs pass (1 / 0.2).
  ASSERT_EQ(unit.master.SetReal(c, ParameterReference(24), 0.1), fmi2OK);
  ASSERT_EQ(unit.master.DoStep(c, 1e-3, 1e-3), fmi2OK);
  // This is the base step and not the communication step: of the 20 base steps in the call, only
  // the first starts from the old derivative.
  const double h = 5e-5;
  // At the new rate of 10 the second call would add 0.01. The first stage has weight h / 6 and
  // still uses rate 5, so h / 6 * (10 - 5), about 4.17e-5, is missing. The output is therefore
  // about -0.0149583.
  EXPECT_NEAR(unit.master.Real(c, kY0), -1e-3 / 0.2 - (1e-3 / 0.1 - h / 6 * (1 / 0.1 - 1 / 0.2)),
              1e-15);
}

TEST(OstrandValues, OutputsSeeNewInputsAtOnceOnlyBeforeInitialization) {
  FreshOstrand unit;
  fmi2Component c = unit.Instantiate();
  ASSERT_NE(c, nullptr);
  // The gains are read from the unit, so the expected outputs do not depend on particular default
  // values.
  const double p2 = unit.master.Real(c, ParameterReference(2));
  const double p4 = unit.master.Real(c, ParameterReference(4));
  ASSERT_EQ(unit.master.SetReal(c, kU1, 1.0), fmi2OK);
  // No setup has happened yet, so the read itself must run an outputs pass. The expected value
  // contains only the input term because the states have not moved from their start.
  EXPECT_DOUBLE_EQ(unit.master.Real(c, kY1), p2 * p4 * 1.0);
  ASSERT_EQ(unit.master.SetupExperiment(c, 0.0), fmi2OK);
  ASSERT_EQ(unit.master.EnterInitialization(c), fmi2OK);
  ASSERT_EQ(unit.master.SetReal(c, kU1, 2.0), fmi2OK);
  // Initialization mode still recalculates on each read, so the output follows from 1.0 to 2.0
  // without a step.
  EXPECT_DOUBLE_EQ(unit.master.Real(c, kY1), p2 * p4 * 2.0);
  ASSERT_EQ(unit.master.ExitInitialization(c), fmi2OK);

  ASSERT_EQ(unit.master.SetReal(c, kU1, 3.0), fmi2OK);
  // The input is already 3.0, but once initialization is over a read only returns what is stored,
  // and nothing is recalculated until a step runs.
  EXPECT_DOUBLE_EQ(unit.master.Real(c, kY1), p2 * p4 * 2.0) << "left by the last outputs pass";
  // 5e-5 is a single base step, which keeps the movement of the states small enough for the
  // comparison below.
  ASSERT_EQ(unit.master.DoStep(c, 0.0, 5e-5), fmi2OK);
  // One step later the output carries the new input (and the states it moved a little).
  const double y1 = unit.master.Real(c, kY1);
  // The moving states rule out an exact value, so the test asks only whether the output lies
  // nearer to the one for input 3.0 than to the one for 2.0.
  EXPECT_LT(std::fabs(y1 - p2 * p4 * 3.0), std::fabs(y1 - p2 * p4 * 2.0)) << y1;
}

}  // namespace
