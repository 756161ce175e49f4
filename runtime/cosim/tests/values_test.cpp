// Value references of every kind through the typed exports: what each reads and writes,
// what is refused before and after initialisation, and the exact lines.
#include "fresh_standin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

using testmaster::LogRecord;

// Builds the line that closes a call's log when the call gets through its values. The number is
// padded to 25 characters and a non-negative time prints as 24, so two blanks follow "t=" and a
// changed width would fail the whole-text comparison.
std::string Summary(const char* exportName, double t, int count) {
  char text[160];
  std::snprintf(text, sizeof text, "CosimStandIn%s called at t= %25.18e with %d value(s)",
                exportName, t, count);
  return text;
}

// The records of one call: all but the summary line must be the expected ones.
void ExpectLines(const FreshStandIn& unit, const std::vector<std::string>& lines,
                 const std::string& what) {
  // Takes everything logged since the last ClearLog, so a caller that wants the lines of one call
  // clears the log just before it. The comparison covers number, order and exact text of the
  // messages but neither status nor category, which the tests check separately.
  std::vector<std::string> got;
  for (const LogRecord& r : unit.master.log()) got.push_back(r.message);
  EXPECT_EQ(got, lines) << what;
}

// A reference carries its kind from bit 27 upward and its index below: 134217728 is kind 1, index
// 0, and 536870914 is kind 4, index 2. The input is set to 0.25 after initialisation, yet the
// derivative is still expected to be -1 and not -1 + 1 * 0.25 = -0.75, so reading a value does not
// evaluate the model again.
TEST(CosimValues, ReadsEveryKindWithItsDebugLine) {
  FreshStandIn unit;
  fmi2Component c = unit.Ready();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(unit.master.SetReal(c, kInput, 0.25), fmi2OK);
  const struct {
    fmi2ValueReference vr;
    double value;
    const char* line;
  } rows[] = {
      // At t = 0 with x0 = 1, k = 1, u = 0 at the start: x' = -1.
      {0, 1.0, "CosimStandInfmi2GetReal, #r0# = 1.000000 (internal variable 0)"},
      {kVariableX0, 1.0, "CosimStandInfmi2GetReal, #r4# = 1.000000 (internal variable 4)"},
      {kInput, 0.25, "CosimStandInfmi2GetReal, #r134217728# = 0.250000 (input variable 0)"},
      {kOutput, 1.0, "CosimStandInfmi2GetReal, #r268435456# = 1.000000 (output variable 0)"},
      {kGain, 1.0, "CosimStandInfmi2GetReal, #r402653184# = 1.000000 (parameter 0)"},
      {kInitialX, 1.0, "CosimStandInfmi2GetReal, #r402653188# = 1.000000 (parameter 4)"},
      {kFixedStep, 0.001,
       "CosimStandInfmi2GetReal, #r536870914# = 0.001000 (real solver setting 2)"},
      {kTolerance, 1e-5,
       "CosimStandInfmi2GetReal, #r536870913# = 0.000010 (real solver setting 1)"},
      {kGlobalGain, 1.0,
       "CosimStandInfmi2GetReal, #r671088640# = 1.000000 (real or integer global parameter 0)"},
      {kState, 1.0, "CosimStandInfmi2GetReal, #r805306368# = 1.000000 (state variable 0)"},
      {kDerivative, -1.0,
       "CosimStandInfmi2GetReal, #r939524096# = -1.000000 (state variable derivative 0)"},
  };
  for (const auto& row : rows) {
    unit.master.ClearLog();
    // No row expects -99, so a call that reported success without writing the value would be
    // caught.
    double value = -99;
    EXPECT_EQ(unit.master.GetReal(c, row.vr, &value), fmi2OK) << row.line << "\n"
                                                              << unit.master.LogText();
    // The log text has only six decimals, so 1e-5 appears there as 0.000010; the stored precision
    // is checked here and not through the line.
    EXPECT_DOUBLE_EQ(value, row.value) << row.line;
    // A successful read logs two records, first the value and then the summary with its count of 1
    // and the time, which is still 0 because no step was taken.
    ExpectLines(unit, {row.line, Summary("fmi2GetReal", 0.0, 1)}, row.line);
    EXPECT_EQ(unit.master.log().back().status, fmi2OK);
    EXPECT_EQ(unit.master.log().back().category, "debug");
  }
  // The global gain stands in both tables: the same reference can be read as a real and as an
  // integer, and only the letter before the number in the line, r or i, tells the two calls apart.
  const struct {
    fmi2ValueReference vr;
    int value;
    const char* line;
  } integers[] = {
      {kAction, 0, "CosimStandInfmi2GetInteger, #i402653185# = 0 (parameter 1)"},
      {kFlags, 104, "CosimStandInfmi2GetInteger, #i536870916# = 104 (integer solver setting 4)"},
      {kOrder, 4, "CosimStandInfmi2GetInteger, #i536870918# = 4 (integer solver setting 6)"},
      {kGlobalGain, 1,
       "CosimStandInfmi2GetInteger, #i671088640# = 1 (real or integer global parameter 0)"},
  };
  for (const auto& row : integers) {
    unit.master.ClearLog();
    int value = -99;
    EXPECT_EQ(unit.master.GetInteger(c, row.vr, &value), fmi2OK) << row.line << "\n"
                                                                 << unit.master.LogText();
    EXPECT_EQ(value, row.value) << row.line;
    ExpectLines(unit, {row.line, Summary("fmi2GetInteger", 0.0, 1)}, row.line);
  }
  // The parameter and the global parameter both start as "lag", so here only the reference and the
  // kind named in the line show which of the two was read.
  const struct {
    fmi2ValueReference vr;
    const char* value;
    const char* line;
  } strings[] = {
      {kLabel, "lag", "CosimStandInfmi2GetString, #s402653187# = \"lag\" (text parameter 3)"},
      {kGlobalLabel, "lag",
       "CosimStandInfmi2GetString, #s671088640# = \"lag\" (text global parameter 0)"},
  };
  for (const auto& row : strings) {
    unit.master.ClearLog();
    std::string value;
    EXPECT_EQ(unit.master.GetString(c, row.vr, &value), fmi2OK) << row.line << "\n"
                                                                << unit.master.LogText();
    EXPECT_EQ(value, row.value) << row.line;
    ExpectLines(unit, {row.line, Summary("fmi2GetString", 0.0, 1)}, row.line);
  }
}

// Runs the same writes on an instance that is only instantiated and on one that is ready, with a
// new unit for each pass so that nothing carries over. The groups depend on their order: the
// global gain is left at -2.7 by the reals, read back, and then overwritten by the integers.
TEST(CosimValues, WritesEveryKindItServesBeforeAndAfterInitialisation) {
  for (bool initialised : {false, true}) {
    FreshStandIn unit;
    fmi2Component c = initialised ? unit.Ready() : unit.Instantiate();
    ASSERT_NE(c, nullptr);
    const struct {
      fmi2ValueReference vr;
      double value;
      const char* line;
    } reals[] = {
        {kInput, 0.5, "CosimStandInfmi2SetReal, #r134217728# = 0.500000 (input variable 0)"},
        {kGain, 2.0, "CosimStandInfmi2SetReal, #r402653184# = 2.000000 (parameter 0)"},
        {kFixedStep, 0.002,
         "CosimStandInfmi2SetReal, #r536870914# = 0.002000 (real solver setting 2)"},
        {kGlobalGain, -2.7,
         "CosimStandInfmi2SetReal, #r671088640# = -2.700000 (real or integer global parameter 0)"},
    };
    for (const auto& row : reals) {
      unit.master.ClearLog();
      EXPECT_EQ(unit.master.SetReal(c, row.vr, row.value), fmi2OK) << row.line << "\n"
                                                                   << unit.master.LogText();
      // The summary is expected with time 0 in both passes, so the line has the same form before
      // initialisation as after it.
      ExpectLines(unit, {row.line, Summary("fmi2SetReal", 0.0, 1)}, row.line);
    }
    // Read back (parameters can be read only after initialisation).
    EXPECT_EQ(unit.master.Real(c, kInput), 0.5);
    // Exact comparison is right here, because a stored value has to come back unchanged and no
    // arithmetic lies between writing and reading.
    EXPECT_EQ(unit.master.Real(c, kFixedStep), 0.002);
    EXPECT_EQ(unit.master.Real(c, kGlobalGain), -2.7);
    // A negative fraction tells the conversions apart: -2.7 cut toward zero gives -2, while
    // rounding down or to the nearest integer would give -3. The start value 0 cannot pass for the
    // result.
    int truncated = 0;
    EXPECT_EQ(unit.master.GetInteger(c, kGlobalGain, &truncated), fmi2OK);
    EXPECT_EQ(truncated, -2);  // toward zero
    // The gain is a parameter, and reading one before initialisation is an error, so only the
    // ready pass can confirm the stored value.
    if (initialised) {
      EXPECT_EQ(unit.master.Real(c, kGain), 2.0);
    }

    const struct {
      fmi2ValueReference vr;
      int value;
      const char* line;
    } integers[] = {
        {kAction, 0, "CosimStandInfmi2SetInteger, #i402653185# = 0 (parameter 1)"},
        {kOrder, 3, "CosimStandInfmi2SetInteger, #i536870918# = 3 (integer solver setting 6)"},
        {kGlobalGain, 7,
         "CosimStandInfmi2SetInteger, #i671088640# = 7 (real or integer global parameter 0)"},
    };
    for (const auto& row : integers) {
      unit.master.ClearLog();
      EXPECT_EQ(unit.master.SetInteger(c, row.vr, row.value), fmi2OK) << row.line << "\n"
                                                                      << unit.master.LogText();
      ExpectLines(unit, {row.line, Summary("fmi2SetInteger", 0.0, 1)}, row.line);
    }
    int order = 0;
    EXPECT_EQ(unit.master.GetInteger(c, kOrder, &order), fmi2OK);
    EXPECT_EQ(order, 3);
    // Written as the integer 7 and read as the real 7.0: both types reach one stored value, and
    // the integer write has replaced the earlier -2.7.
    EXPECT_EQ(unit.master.Real(c, kGlobalGain), 7.0);

    // The first text holds two-byte characters and must appear in the log as UTF-8 again. The
    // second holds a percent sign, which must come through literally and not be taken for a printf
    // conversion.
    const struct {
      fmi2ValueReference vr;
      const char* value;
      const char* line;
    } strings[] = {
        {kLabel, "\xC3\xA9t\xC3\xA9",
         "CosimStandInfmi2SetString, #s402653187# = \"\xC3\xA9t\xC3\xA9\" (text parameter 3)"},
        {kGlobalLabel, "a%b",
         "CosimStandInfmi2SetString, #s671088640# = \"a%b\" (text global parameter 0)"},
    };
    for (const auto& row : strings) {
      unit.master.ClearLog();
      EXPECT_EQ(unit.master.SetString(c, row.vr, row.value), fmi2OK) << row.line << "\n"
                                                                     << unit.master.LogText();
      ExpectLines(unit, {row.line, Summary("fmi2SetString", 0.0, 1)}, row.line);
    }
    std::string text;
    EXPECT_EQ(unit.master.GetString(c, kGlobalLabel, &text), fmi2OK);
    EXPECT_EQ(text, "a%b");
    // The text parameter follows the same rule as the gain and can be read back only in the ready
    // pass, whereas the global text above is readable in both.
    if (initialised) {
      EXPECT_EQ(unit.master.GetString(c, kLabel, &text), fmi2OK);
      EXPECT_EQ(text, "\xC3\xA9t\xC3\xA9");  // kept as Latin-1 inside, UTF-8 again outside
    }
  }
}

// Makes the same three reads on one instance before and after Initialize. The references
// themselves are valid, so the phase alone decides whether they are refused.
TEST(CosimValues, ParametersAreReadOnlyFromInitialisationOn) {
  FreshStandIn unit;
  fmi2Component c = unit.Instantiate();
  ASSERT_NE(c, nullptr);
  double r = 0;
  int i = 0;
  std::string s;
  const struct {
    int type;  // 0 real, 1 integer, 2 string
    fmi2ValueReference vr;
    const char* line;
  } rows[] = {
      {0, kGain,
       "CosimStandInfmi2GetReal called with a wrong value reference (402653184) for parameter 0"},
      {1, kAction,
       "CosimStandInfmi2GetInteger called with a wrong value reference (402653185) for parameter 1"},
      {2, kLabel,
       "CosimStandInfmi2GetString called with a wrong value reference (402653187) for parameter 3"},
  };
  // The return type is deduced, so all the branches must yield the same status type. Results go
  // into the shared r, i and s, which are not looked at because only the status matters here.
  auto get = [&](int type, fmi2ValueReference vr) {
    switch (type) {
      case 0:
        return unit.master.GetReal(c, vr, &r);
      case 1:
        return unit.master.GetInteger(c, vr, &i);
      default:
        return unit.master.GetString(c, vr, &s);
    }
  };
  for (const auto& row : rows) {
    unit.master.ClearLog();
    EXPECT_EQ(get(row.type, row.vr), fmi2Error) << row.line;
    // A refused call logs its error line and nothing else; the summary line is missing, which is
    // how a reader of the log can tell it from a call that succeeded.
    ExpectLines(unit, {row.line}, row.line);
    EXPECT_EQ(unit.master.log().back().status, fmi2Error);
    EXPECT_EQ(unit.master.log().back().category, "error");
  }
  ASSERT_EQ(unit.master.Initialize(c), fmi2OK);
  // The log is not cleared or compared any more: the records of Initialize are in it as well, and
  // the point is only that the same references now succeed.
  for (const auto& row : rows) EXPECT_EQ(get(row.type, row.vr), fmi2OK) << row.line;
}

// Covers three ways for a reference to be wrong: a kind the call does not serve, an index past the
// end, and a parameter of another type. Where the call serves the kind, the line adds its name and
// index, as in "for input 1"; otherwise it ends after the number, as it also does for internal
// variable 5.
TEST(CosimValues, WrongReferencesAreRefusedWithTheirLines) {
  FreshStandIn unit;
  fmi2Component c = unit.Ready();
  ASSERT_NE(c, nullptr);
  double r = 0;
  int i = 0;
  std::string s;
  enum { kGetReal, kSetReal, kGetInteger, kSetInteger, kGetString, kSetString };
  // The number is printed as a signed 32-bit value, so 0x80000000 appears as -2147483648. With bit
  // 30 set on an input reference the kind is still input and the bit counts toward the index:
  // 1207959552 - 134217728 = 1073741824, far out of range, so the reference is refused.
  const struct {
    int call;
    fmi2ValueReference vr;
    const char* line;
  } rows[] = {
      {kGetReal, 5, "CosimStandInfmi2GetReal called with a wrong value reference (5)"},
      {kGetReal, 0x80000000u,
       "CosimStandInfmi2GetReal called with a wrong value reference (-2147483648)"},
      {kGetReal, 0x40000000u,
       "CosimStandInfmi2GetReal called with a wrong value reference (1073741824)"},
      {kGetReal, Ref(1, 1),
       "CosimStandInfmi2GetReal called with a wrong value reference (134217729) for input 1"},
      {kGetReal, Ref(2, 1),
       "CosimStandInfmi2GetReal called with a wrong value reference (268435457) for output 1"},
      {kGetReal, Ref(3, 5),
       "CosimStandInfmi2GetReal called with a wrong value reference (402653189) for parameter 5"},
      {kGetReal, kAction,
       "CosimStandInfmi2GetReal called with a wrong value reference (402653185) for parameter 1"},
      {kGetReal, Ref(4, 3),
       "CosimStandInfmi2GetReal called with a wrong value reference (536870915) for solver setting 3"},
      {kGetReal, Ref(5, 1),
       "CosimStandInfmi2GetReal called with a wrong value reference (671088641) for global parameter 1"},
      {kGetReal, Ref(6, 1),
       "CosimStandInfmi2GetReal called with a wrong value reference (805306369) for state variable 1"},
      {kGetReal, Ref(7, 1),
       "CosimStandInfmi2GetReal called with a wrong value reference (939524097) for state variable derivative 1"},
      {kGetReal, Ref(1, 0) | 0x80000000u,
       "CosimStandInfmi2GetReal called with a wrong value reference (-2013265920)"},
      {kGetReal, Ref(1, 0) | 0x40000000u,
       "CosimStandInfmi2GetReal called with a wrong value reference (1207959552) for input 1073741824"},
      {kSetReal, 0, "CosimStandInfmi2SetReal called with a wrong value reference (0)"},
      {kSetReal, kOutput,
       "CosimStandInfmi2SetReal called with a wrong value reference (268435456)"},
      {kSetReal, kState, "CosimStandInfmi2SetReal called with a wrong value reference (805306368)"},
      {kSetReal, kDerivative,
       "CosimStandInfmi2SetReal called with a wrong value reference (939524096)"},
      {kSetReal, Ref(1, 1),
       "CosimStandInfmi2SetReal called with a wrong value reference (134217729) for input 1"},
      {kSetReal, kLabel,
       "CosimStandInfmi2SetReal called with a wrong value reference (402653187) for parameter 3"},
      {kSetReal, Ref(4, 3),
       "CosimStandInfmi2SetReal called with a wrong value reference (536870915) for solver setting 3"},
      {kSetReal, Ref(5, 1),
       "CosimStandInfmi2SetReal called with a wrong value reference (671088641) for global parameter 1"},
      {kGetInteger, kInput,
       "CosimStandInfmi2GetInteger called with a wrong value reference (134217728)"},
      {kGetInteger, kGain,
       "CosimStandInfmi2GetInteger called with a wrong value reference (402653184) for parameter 0"},
      {kGetInteger, Ref(4, 7),
       "CosimStandInfmi2GetInteger called with a wrong value reference (536870919) for solver setting 7"},
      {kGetInteger, Ref(5, 1),
       "CosimStandInfmi2GetInteger called with a wrong value reference (671088641) for global parameter 1"},
      {kSetInteger, kState,
       "CosimStandInfmi2SetInteger called with a wrong value reference (805306368)"},
      {kSetInteger, kLabel,
       "CosimStandInfmi2SetInteger called with a wrong value reference (402653187) for parameter 3"},
      {kSetInteger, Ref(4, 7),
       "CosimStandInfmi2Integer called with a wrong value reference (536870919) for solver setting 7"},
      {kSetInteger, Ref(5, 1),
       "CosimStandInfmi2SetInteger called with a wrong value reference (671088641) for global parameter 1"},
      {kGetString, kFlags,
       "CosimStandInfmi2GetString called with a wrong value reference (536870916)"},
      {kGetString, kGain,
       "CosimStandInfmi2GetString called with a wrong value reference (402653184) for parameter 0"},
      {kGetString, Ref(5, 1),
       "CosimStandInfmi2GetString called with a wrong value reference (671088641) for global parameter 1"},
      {kSetString, kInput,
       "CosimStandInfmi2SetString called with a wrong value reference (134217728)"},
      {kSetString, kAction,
       "CosimStandInfmi2SetString called with a wrong value reference (402653185) for parameter 1"},
      {kSetString, Ref(5, 1),
       "CosimStandInfmi2SetString called with a wrong value reference (671088641) for text global parameter 1"},
  };
  for (const auto& row : rows) {
    unit.master.ClearLog();
    fmi2Status status = fmi2OK;
    switch (row.call) {
      case kGetReal:
        status = unit.master.GetReal(c, row.vr, &r);
        break;
      case kSetReal:
        // The values written here and below, 1.0, 1 and "x", are harmless in themselves, so that a
        // refusal can come only from the reference.
        status = unit.master.SetReal(c, row.vr, 1.0);
        break;
      case kGetInteger:
        status = unit.master.GetInteger(c, row.vr, &i);
        break;
      case kSetInteger:
        status = unit.master.SetInteger(c, row.vr, 1);
        break;
      case kGetString:
        status = unit.master.GetString(c, row.vr, &s);
        break;
      default:
        status = unit.master.SetString(c, row.vr, "x");
        break;
    }
    EXPECT_EQ(status, fmi2Error) << row.line;
    // The single expected line also shows that no summary follows a refusal.
    ExpectLines(unit, {row.line}, row.line);
    // ExpectLines reports a mismatch without ending the test, so the log may still be empty at
    // this point, and calling back() on an empty container is undefined.
    if (!unit.master.log().empty()) {
      EXPECT_EQ(unit.master.log().back().status, fmi2Error);
      EXPECT_EQ(unit.master.log().back().category, "error");
    }
  }
}

// The refusal concerns the value and not the reference, so every group checks both the error and
// that the earlier setting is still in place. The instance is never initialised, which also shows
// that solver settings can be read and written before that.
TEST(CosimValues, SolverSettingsThatCannotBeRightAreRefusedAndNotStored) {
  FreshStandIn unit;
  fmi2Component c = unit.Instantiate("lag", false);
  ASSERT_NE(c, nullptr);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (fmi2ValueReference vr : {kTolerance, kFixedStep}) {
    // Read from the unit and not written as a constant, so the check below holds whatever the
    // setting starts with.
    const double kept = unit.master.Real(c, vr);
    // Each value probes a different part of the rule. Zero is the excluded boundary, plus infinity
    // is above 0 but not finite, and NaN makes every ordered comparison false, so a bare test for
    // "0 or less" would let it pass.
    for (double value : {0.0, -1.0, nan, inf, -inf}) {
      unit.master.ClearLog();
      EXPECT_EQ(unit.master.SetReal(c, vr, value), fmi2Error) << vr << " " << value;
      char line[160];
      // Masking with 7 leaves the setting's index, because the kind sits far higher up: 536870913
      // gives 1 for the tolerance and 536870914 gives 2 for the fixed step. It works only for
      // indexes below 8.
      std::snprintf(line, sizeof line,
                    "CosimStandInfmi2SetReal: the value of #r%u# is refused: real solver setting "
                    "%u must be a finite number above 0",
                    vr, vr & 7u);
      ExpectLines(unit, {line}, line);
      EXPECT_EQ(unit.master.Real(c, vr), kept);
    }
  }
  // The maximum step keeps its own meaning for values of 0 and below.
  EXPECT_EQ(unit.master.SetReal(c, kMaxStep, 0.0), fmi2OK);
  // 0 and 5 lie just outside the permitted range on either side, so a limit that is off by one
  // would show up here.
  for (int order : {0, -1, 5, 1000}) {
    unit.master.ClearLog();
    EXPECT_EQ(unit.master.SetInteger(c, kOrder, order), fmi2Error) << order;
    ExpectLines(unit,
                {"CosimStandInfmi2SetInteger: the value of #i536870918# is refused: integer solver "
                 "setting 6, the fixed-step order, must be 1 to 4"},
                "order");
  }
  // Starts at 0, which is no permitted order, so the 4 must come from the unit: it is the initial
  // setting, untouched by the four refusals.
  int order = 0;
  EXPECT_EQ(unit.master.GetInteger(c, kOrder, &order), fmi2OK);
  EXPECT_EQ(order, 4);
  // Both ends of the range and everything between are accepted, so the earlier refusals have not
  // left the instance unable to take a good value.
  for (int good : {1, 2, 3, 4}) EXPECT_EQ(unit.master.SetInteger(c, kOrder, good), fmi2OK);
  EXPECT_EQ(unit.master.SetReal(c, kFixedStep, 1e-4), fmi2OK);
  EXPECT_EQ(unit.master.SetReal(c, kTolerance, 1e-9), fmi2OK);
}

// An array call works through its references in order and is not undone on failure. With input,
// wrong reference and global gain, the input keeps its new 0.75, the second entry ends the call
// and the third is never reached.
TEST(CosimValues, StopsAtTheFirstWrongValueAndKeepsTheOnesBefore) {
  FreshStandIn unit;
  fmi2Component c = unit.Ready("lag", false);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(unit.master.SetReals(c, {kInput, Ref(1, 1), kGlobalGain}, {0.75, 1.0, 5.0}), fmi2Error);
  EXPECT_EQ(unit.master.Real(c, kInput), 0.75);
  EXPECT_EQ(unit.master.Real(c, kGlobalGain), 1.0);  // after the wrong one: untouched
  std::vector<double> values;
  // Results come back in the order of the references. The call also shows that the instance stays
  // usable after the error, and that state and output are still 1 although the input has changed.
  EXPECT_EQ(unit.master.GetReals(c, {kState, kOutput, kGain}, &values), fmi2OK);
  EXPECT_EQ(values, (std::vector<double>{1.0, 1.0, 1.0}));
}

// An input accepts NaN, unlike the solver settings, which must be finite. The line spells it "NaN"
// because the text printf gives for it differs between C libraries.
TEST(CosimValues, NotANumberHasItsOwnLine) {
  FreshStandIn unit;
  fmi2Component c = unit.Ready();
  ASSERT_NE(c, nullptr);
  unit.master.ClearLog();
  EXPECT_EQ(unit.master.SetReal(c, kInput, std::numeric_limits<double>::quiet_NaN()), fmi2OK);
  ExpectLines(unit,
              {"CosimStandInfmi2SetReal, #r134217728# = NaN (input variable 0)",
               Summary("fmi2SetReal", 0.0, 1)},
              "NaN");
  unit.master.ClearLog();
  double value = 0;
  EXPECT_EQ(unit.master.GetReal(c, kInput, &value), fmi2OK);
  // NaN is unequal to everything, itself included, so an equality check could never succeed here.
  EXPECT_TRUE(std::isnan(value));
  ExpectLines(unit,
              {"CosimStandInfmi2GetReal, #r134217728# = NaN (input variable 0)",
               Summary("fmi2GetReal", 0.0, 1)},
              "NaN");
}

// Each bad text fails in its own way: C3 needs a continuation byte but meets "(", FF can never
// start a sequence, and E2 82 ends before its third byte. Utf8Decode reports the first two as an
// invalid byte and the last as truncated.
TEST(CosimValues, TextThatIsNotUtf8IsRefusedAndNotStored) {
  FreshStandIn unit;
  fmi2Component c = unit.Ready();
  ASSERT_NE(c, nullptr);
  for (const char* bad : {"\xC3(", "ab\xFF", "\xE2\x82"}) {
    unit.master.ClearLog();
    EXPECT_EQ(unit.master.SetString(c, kLabel, bad), fmi2Error);
    ExpectLines(
        unit,
        {"CosimStandInfmi2SetString: the value of #s402653187# is not valid UTF-8 and was not stored"},
        bad);
    EXPECT_EQ(unit.master.SetString(c, kGlobalLabel, bad), fmi2Error);
  }
  fmi2ValueReference vr = kLabel;
  // Here the array is present but the string pointer in it is null. The call goes straight to the
  // export and must be refused just like malformed text.
  fmi2String none = nullptr;
  EXPECT_EQ(unit.fmi().fmi2SetString(c, &vr, 1, &none), fmi2Error);
  std::string text;
  EXPECT_EQ(unit.master.GetString(c, kLabel, &text), fmi2OK);
  // Still the initial text, so not even the valid start of a bad one, such as the "ab" before FF,
  // was stored.
  EXPECT_EQ(text, "lag");
  EXPECT_EQ(unit.master.GetString(c, kGlobalLabel, &text), fmi2OK);
  EXPECT_EQ(text, "lag");
  // Outside Latin-1: kept as a question mark.
  EXPECT_EQ(unit.master.SetString(c, kLabel, "5 \xE2\x82\xAC"), fmi2OK);
  EXPECT_EQ(unit.master.GetString(c, kLabel, &text), fmi2OK);
  EXPECT_EQ(text, "5 ?");
}

// Fetches two texts in one call and reads them only afterwards. If the unit returned both through
// one buffer, the first pointer would show "global" as well.
TEST(CosimValues, StringsOfOneCallStayValidTogether) {
  FreshStandIn unit;
  fmi2Component c = unit.Ready("lag", false);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(unit.master.SetString(c, kGlobalLabel, "global"), fmi2OK);
  const fmi2ValueReference vr[] = {kLabel, kGlobalLabel};
  fmi2String texts[2] = {nullptr, nullptr};
  // Calls the export directly, because the master's GetString hands over one std::string at a time
  // and would hide how long the raw pointers stay valid.
  ASSERT_EQ(unit.fmi().fmi2GetString(c, vr, 2, texts), fmi2OK);
  EXPECT_STREQ(texts[0], "lag");
  EXPECT_STREQ(texts[1], "global");
  fmi2String again[2] = {nullptr, nullptr};
  // From here on only the new pointers are read, so the test does not demand that those of the
  // first call outlive the second.
  ASSERT_EQ(unit.fmi().fmi2GetString(c, vr, 2, again), fmi2OK);
  EXPECT_STREQ(again[0], "lag");
  EXPECT_STREQ(again[1], "global");
}

// Reading fails only when at least one value is asked for, while writing fails even with a count
// of 0. The expected texts of both refusals end in a newline that belongs to the message.
TEST(CosimValues, BooleansAreNotExported) {
  FreshStandIn unit;
  fmi2Component c = unit.Ready();
  ASSERT_NE(c, nullptr);
  // Moves the time to 0.5, so that the lines below prove they report the current time and not the
  // initial 0.
  ASSERT_EQ(unit.master.DoStep(c, 0, 0.5), fmi2OK);
  unit.master.ClearLog();
  fmi2Boolean b = fmi2False;
  fmi2ValueReference vr = 0;
  EXPECT_EQ(unit.fmi().fmi2GetBoolean(c, &vr, 1, &b), fmi2Error);
  ExpectLines(
      unit,
      {"CosimStandInfmi2GetBoolean: called at 0.500000 with 1 value(s), this is not supported since "
       "Verdane Korvin does not export Boolean scalar variables\n"},
      "get");
  unit.master.ClearLog();
  EXPECT_EQ(unit.fmi().fmi2GetBoolean(c, &vr, 0, &b), fmi2OK);
  ExpectLines(unit, {Summary("fmi2GetBoolean", 0.5, 0)}, "get none");
  unit.master.ClearLog();
  EXPECT_EQ(unit.fmi().fmi2SetBoolean(c, &vr, 0, &b), fmi2Error);
  ExpectLines(unit, {"CosimStandInfmi2SetBoolean: not supported\n"}, "set");
  // The record's status differs from the returned one: the call returns fmi2Error but logs
  // fmi2Discard, under the category "error".
  EXPECT_EQ(unit.master.log().back().status, fmi2Discard);
  EXPECT_EQ(unit.master.log().back().category, "error");
}

// Null arrays are refused only when the count says there is something in them; with a count of 0
// they are never needed and the call succeeds.
TEST(CosimValues, NullArraysAndStaleInstancesAreRefused) {
  FreshStandIn unit;
  fmi2Component c = unit.Ready();
  ASSERT_NE(c, nullptr);
  unit.master.ClearLog();
  EXPECT_EQ(unit.fmi().fmi2GetReal(c, nullptr, 1, nullptr), fmi2Error);
  ExpectLines(unit, {"CosimStandInfmi2GetReal called with a null array"}, "null");
  EXPECT_EQ(unit.fmi().fmi2GetReal(c, nullptr, 0, nullptr), fmi2OK);
  // After this, c is a stale handle. The unit has to recognise that from the pointer's value
  // alone, since reading through it would touch released memory.
  unit.master.FreeInstance(c);
  double value = 0;
  fmi2ValueReference vr = kInput;
  EXPECT_EQ(unit.fmi().fmi2GetReal(c, &vr, 1, &value), fmi2Error);  // freed: never followed
  EXPECT_EQ(unit.fmi().fmi2GetReal(nullptr, &vr, 1, &value), fmi2Error);
}

// Sets the gain by two routes before Initialize and expects the same effect from both.
// Initialisation must neither put the default of 1 back nor miss the global value.
TEST(CosimValues, ParametersSetBeforeInitialisationStayInForce) {
  // Gain set directly; or the global parameter its value text names.
  const struct {
    fmi2ValueReference vr;
    double value;
    double gain;
  } rows[] = {{kGain, 2.0, 2.0}, {kGlobalGain, 3.0, 3.0}};
  for (const auto& row : rows) {
    // A new unit for each row, because a gain set directly in the first row would otherwise still
    // be there when the global route is tried.
    FreshStandIn unit;
    fmi2Component c = unit.Instantiate("lag", false);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(unit.master.SetReal(c, row.vr, row.value), fmi2OK);
    ASSERT_EQ(unit.master.SetReal(c, kInput, 1.0), fmi2OK);
    ASSERT_EQ(unit.master.Initialize(c), fmi2OK) << unit.master.LogText();
    // In the second row this parameter was never written itself; it reads 3 because its value
    // follows the global parameter.
    EXPECT_EQ(unit.master.Real(c, kGain), row.gain);
    // No step is taken, so the derivative comes from initialisation with the input set before it:
    // -1 + 2 = 1 for the first row and -1 + 3 = 2 for the second.
    EXPECT_DOUBLE_EQ(unit.master.Real(c, kDerivative),
                     -1.0 + row.gain);  // x' = -x + k u at x = u = 1
  }
}

}  // namespace
