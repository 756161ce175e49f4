// Directional derivatives against the stand-in's known Jacobian (x' = -x + k u, y = x:
// A = -1, B = k, C = 1, D = 0), their refusals, the status queries and the calls the
// unit does not support.
#include "c_status_calls.h"
#include "fresh_standin.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Seeds are paired with the knowns by position, so both vectors must have the same length; the
// call passes only the length of the knowns.
fmi2Status Derivative(FreshStandIn& unit, fmi2Component c,
                      const std::vector<fmi2ValueReference>& unknowns,
                      const std::vector<fmi2ValueReference>& knowns,
                      const std::vector<double>& seeds, std::vector<double>* results) {
  // The -99 marks entries the unit did not write, so a result left untouched cannot pass for a
  // derivative of 0, 1 or -1.
  results->assign(unknowns.size(), -99.0);
  return unit.fmi().fmi2GetDirectionalDerivative(c, unknowns.data(), unknowns.size(), knowns.data(),
                                                 knowns.size(), seeds.data(), results->data());
}

// The model is linear, so its Jacobian depends on neither x nor u nor the time. One table of
// expected products therefore serves both passes, before and after a step.
TEST(CosimDerivatives, GiveProductsOfTheKnownJacobian) {
  FreshStandIn unit;
  fmi2Component c = unit.Instantiate("lag", false);
  ASSERT_NE(c, nullptr);
  const double k = 2.0;
  // The gain goes in before initialisation and is the B entry, so a unit that ignored it would
  // fail the rows with an input seed.
  ASSERT_EQ(unit.master.SetReal(c, kGain, k), fmi2OK);
  ASSERT_EQ(unit.master.SetReal(c, kInput, 0.5), fmi2OK);
  ASSERT_EQ(unit.master.Initialize(c), fmi2OK);
  // Each expected value is the sum over the knowns of Jacobian entry times seed. With k = 2 the
  // mixed row gives -1 * 0.5 + 2 * 3 = 5.5 for the derivative and 1 * 0.5 + 0 * 3 = 0.5 for the
  // output. The next row names the derivative twice and expects -4 in both places, and the last
  // has no knowns, so its sum is 0.
  const struct {
    std::vector<fmi2ValueReference> unknowns;
    std::vector<fmi2ValueReference> knowns;
    std::vector<double> seeds;
    std::vector<double> expected;
  } rows[] = {
      {{kDerivative}, {kState}, {1.0}, {-1.0}},  // A
      {{kDerivative}, {kInput}, {1.0}, {k}},     // B
      {{kOutput}, {kState}, {1.0}, {1.0}},       // C
      {{kOutput}, {kInput}, {1.0}, {0.0}},       // D
      {{kDerivative, kOutput}, {kState, kInput}, {0.5, 3.0}, {-0.5 + 3.0 * k, 0.5}},
      {{kOutput, kDerivative, kDerivative}, {kInput}, {-2.0}, {0.0, -2.0 * k, -2.0 * k}},
      {{kDerivative}, {}, {}, {0.0}},
  };
  // The first pass works at the initial point, the second at the point reached by the step to t =
  // 1.
  for (int at = 0; at < 2; ++at) {
    for (const auto& row : rows) {
      std::vector<double> results;
      ASSERT_EQ(Derivative(unit, c, row.unknowns, row.knowns, row.seeds, &results), fmi2OK)
          << unit.master.LogText();
      for (size_t i = 0; i < results.size(); ++i)
        EXPECT_NEAR(results[i], row.expected[i], 1e-6) << i;
    }
    // The point itself is left as it was.
    double x = unit.master.Real(c, kState), y = unit.master.Real(c, kOutput);
    // The products of this call were covered above; it is made only for its effect on the point,
    // seeding the state and the input together.
    std::vector<double> ignored;
    ASSERT_EQ(Derivative(unit, c, {kDerivative, kOutput}, {kState, kInput}, {1.0, 1.0}, &ignored),
              fmi2OK);
    // Compared exactly, unlike the products with their 1e-6: the values must be the same ones, not
    // merely close.
    EXPECT_EQ(unit.master.Real(c, kState), x);
    EXPECT_EQ(unit.master.Real(c, kOutput), y);
    EXPECT_EQ(unit.master.Real(c, kInput), 0.5);
    if (at == 0) {
      ASSERT_EQ(unit.master.DoStep(c, 0, 1.0), fmi2OK);
    }  // and again at t = 1
  }
}

// Covers two kinds of refusal: a valid request made too early, and requests with a wrong reference
// once the unit is initialised.
TEST(CosimDerivatives, RefuseWrongReferencesAndAMissingPoint) {
  FreshStandIn unit;
  fmi2Component c = unit.Instantiate();
  ASSERT_NE(c, nullptr);
  std::vector<double> results;
  unit.master.ClearLog();
  // Both references are valid here, so the missing initialisation is the only cause of the error.
  EXPECT_EQ(Derivative(unit, c, {kDerivative}, {kState}, {1.0}, &results), fmi2Error);
  EXPECT_EQ(unit.LastMessage(),
            "CosimStandInfmi2GetDirectionalDerivative: error while computing the Jacobian matrices "
            "(getPartialDerivatives)");
  // The refused call must not have spoiled the instance, which still initialises normally.
  ASSERT_EQ(unit.master.Initialize(c), fmi2OK);
  // The expected numbers show how a reference is built: a kind times 134217728 plus an index, so
  // Ref(2, 1) is 268435457 and the state, kind 6 with index 0, is 805306368. A reference of the
  // wrong kind is reported by its number alone. One of the right kind but with index 1 also names
  // the variable, as the model has a single input, output and state, each at index 0. The number
  // is printed signed, so the derivative with its top bit set appears as -1207959552.
  const struct {
    std::vector<fmi2ValueReference> unknowns;
    std::vector<fmi2ValueReference> knowns;
    const char* line;
  } rows[] = {
      {{0},
       {kState},
       "CosimStandInfmi2GetDirectionalDerivative called with a wrong value reference (0)"},
      {{kState},
       {kState},
       "CosimStandInfmi2GetDirectionalDerivative called with a wrong value reference (805306368)"},
      {{kDerivative | 0x80000000u},
       {kState},
       "CosimStandInfmi2GetDirectionalDerivative called with a wrong value reference (-1207959552)"},
      {{Ref(2, 1)},
       {kState},
       "CosimStandInfmi2GetDirectionalDerivative called with a wrong value reference (268435457) for output 1"},
      {{Ref(7, 1)},
       {kState},
       "CosimStandInfmi2GetDirectionalDerivative called with a wrong value reference (939524097) for state "
       "variable derivative 1"},
      {{kDerivative},
       {kGain},
       "CosimStandInfmi2GetDirectionalDerivative called with a wrong value reference (402653184)"},
      {{kDerivative},
       {Ref(1, 1)},
       "CosimStandInfmi2GetDirectionalDerivative called with a wrong value reference (134217729) for input 1"},
      {{kDerivative},
       {Ref(6, 1)},
       "CosimStandInfmi2GetDirectionalDerivative called with a wrong value reference (805306369) for state "
       "variable 1"},
  };
  for (const auto& row : rows) {
    unit.master.ClearLog();
    // One seed per known, so the reference under test is the only thing wrong with the call.
    EXPECT_EQ(Derivative(unit, c, row.unknowns, row.knowns,
                         std::vector<double>(row.knowns.size(), 1.0), &results),
              fmi2Error);
    // Exactly one line: the refusal must not be followed by the Jacobian message of the
    // uninitialised case.
    ASSERT_EQ(unit.master.log().size(), 1u) << unit.master.LogText();
    EXPECT_EQ(unit.master.log()[0].message, row.line);
    EXPECT_EQ(unit.master.log()[0].status, fmi2Error);
    EXPECT_EQ(unit.master.log()[0].category, "error");
  }
  // References and seed are valid here, so the null component alone leads to fmi2Fatal.
  fmi2ValueReference u = kDerivative, k = kState;
  double seed = 1, result = 0;
  EXPECT_EQ(unit.fmi().fmi2GetDirectionalDerivative(nullptr, &u, 1, &k, 1, &seed, &result),
            fmi2Fatal);
}

// Each query function answers one kind and must refuse the kind that the other one answers.
TEST(CosimStatus, AnswersTheTwoQueriesAndRefusesTheOtherKinds) {
  FreshStandIn unit;
  fmi2Component c = unit.Ready();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(unit.master.DoStep(c, 0, 0.01), fmi2OK);
  // Both variables start with a value other than the expected answer, so a query that returned
  // fmi2OK without writing would be noticed.
  double t = 0;
  fmi2Boolean b = fmi2True;
  EXPECT_EQ(unit.fmi().fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &t), fmi2OK);
  // The time reported is the end of the one step made, 0 + 0.01, compared exactly.
  EXPECT_EQ(t, 0.01);
  EXPECT_EQ(unit.fmi().fmi2GetBooleanStatus(c, fmi2Terminated, &b), fmi2OK);
  EXPECT_EQ(b, fmi2False);
  // Kinds that FMI defines but the function does not answer are logged by name, with a line break
  // at the end of the message. Numbers outside the enumeration, 7 and -1, get the same status but
  // no log line.
  const struct {
    bool real;
    int kind;
    const char* line;  // "" for none
  } rows[] = {
      {true, fmi2DoStepStatus,
       "CosimStandInfmi2GetRealStatus: fmi2DoStepStatus argument not supported\n"},
      {true, fmi2PendingStatus,
       "CosimStandInfmi2GetRealStatus: fmi2PendingStatus argument not supported\n"},
      {true, fmi2Terminated,
       "CosimStandInfmi2GetRealStatus: fmi2Terminated argument not supported\n"},
      {true, 7, ""},
      {false, fmi2DoStepStatus,
       "CosimStandInfmi2GetBooleanStatus: fmi2DoStepStatus argument not supported\n"},
      {false, fmi2PendingStatus,
       "CosimStandInfmi2GetBooleanStatus: fmi2PendingStatus argument not supported\n"},
      {false, fmi2LastSuccessfulTime,
       "CosimStandInfmi2GetBooleanStatus: fmi2LastSuccessfulTime argument not supported\n"},
      {false, -1, ""},
  };
  for (const auto& row : rows) {
    unit.master.ClearLog();
    // Called as a C master calls them: 7 and -1 are no fmi2StatusKind of C++.
    const int status =
        row.real
            ? CallRealStatus(reinterpret_cast<CStatusQuery>(unit.fmi().fmi2GetRealStatus), c,
                             row.kind, &t)
            : CallBooleanStatus(reinterpret_cast<CStatusQuery>(unit.fmi().fmi2GetBooleanStatus), c,
                                row.kind, &b);
    EXPECT_EQ(status, fmi2Discard) << row.line;
    if (*row.line) {
      ASSERT_EQ(unit.master.log().size(), 1u) << unit.master.LogText();
      EXPECT_EQ(unit.master.log()[0].message, row.line);
      EXPECT_EQ(unit.master.log()[0].status, fmi2Discard);
      // The category is "error" although the status is only fmi2Discard; the unsupported calls
      // tested below log theirs as "warning".
      EXPECT_EQ(unit.master.log()[0].category, "error");
    } else {
      EXPECT_TRUE(unit.master.log().empty()) << unit.master.LogText();
    }
  }
}

// The status queries refuse with fmi2Discard, the state and input or output derivative calls with
// fmi2Warning, and fmi2Reset with fmi2Error.
TEST(CosimUnsupported, RefusesWithTheirStatusAndLine) {
  FreshStandIn unit;
  fmi2Component c = unit.Ready();
  ASSERT_NE(c, nullptr);
  const testmaster::Fmi2Functions& f = unit.fmi();
  fmi2FMUstate state = nullptr;
  size_t size = 0;
  fmi2Byte bytes[4];
  fmi2Integer order = 1;
  fmi2Real value = 0;
  fmi2Status statusValue = fmi2OK;
  fmi2Integer integer = 0;
  fmi2String text = nullptr;
  fmi2ValueReference vr = kInput;
  // The lambdas capture the locals above by reference and run only in the loop below, so all rows
  // share the same state, size and buffers.
  const struct {
    const char* name;
    std::function<fmi2Status()> call;
    fmi2Status status;
    const char* category;
  } rows[] = {
      {"fmi2GetStatus", [&] { return f.fmi2GetStatus(c, fmi2DoStepStatus, &statusValue); },
       fmi2Discard, "warning"},
      {"fmi2GetIntegerStatus",
       [&] { return f.fmi2GetIntegerStatus(c, fmi2DoStepStatus, &integer); }, fmi2Discard,
       "warning"},
      {"fmi2GetStringStatus", [&] { return f.fmi2GetStringStatus(c, fmi2DoStepStatus, &text); },
       fmi2Discard, "warning"},
      {"fmi2GetFMUstate", [&] { return f.fmi2GetFMUstate(c, &state); }, fmi2Warning, "warning"},
      {"fmi2SetFMUstate", [&] { return f.fmi2SetFMUstate(c, state); }, fmi2Warning, "warning"},
      {"fmi2FreeFMUstate", [&] { return f.fmi2FreeFMUstate(c, &state); }, fmi2Warning, "warning"},
      {"fmi2SerializedFMUstateSize", [&] { return f.fmi2SerializedFMUstateSize(c, state, &size); },
       fmi2Warning, "warning"},
      {"fmi2SerializeFMUstate", [&] { return f.fmi2SerializeFMUstate(c, state, bytes, 4); },
       fmi2Warning, "warning"},
      {"fmi2DeSerializeFMUstate", [&] { return f.fmi2DeSerializeFMUstate(c, bytes, 4, &state); },
       fmi2Warning, "warning"},
      {"fmi2SetRealInputDerivatives",
       [&] { return f.fmi2SetRealInputDerivatives(c, &vr, 1, &order, &value); }, fmi2Warning,
       "warning"},
      {"fmi2GetRealOutputDerivatives",
       [&] { return f.fmi2GetRealOutputDerivatives(c, &vr, 1, &order, &value); }, fmi2Warning,
       "warning"},
  };
  for (const auto& row : rows) {
    unit.master.ClearLog();
    EXPECT_EQ(row.call(), row.status) << row.name;
    ASSERT_EQ(unit.master.log().size(), 1u) << unit.master.LogText();
    // The instance prefix and the function name are joined without a separator, as in
    // "CosimStandInfmi2GetStatus: not supported".
    EXPECT_EQ(unit.master.log()[0].message,
              std::string("CosimStandIn") + row.name + ": not supported");
    EXPECT_EQ(unit.master.log()[0].status, row.status);
    EXPECT_EQ(unit.master.log()[0].category, row.category);
  }
  EXPECT_EQ(state, nullptr);  // no output argument is written
  EXPECT_EQ(size, 0u);
  unit.master.ClearLog();
  // Kept out of the table because it has its own wording, status and category.
  EXPECT_EQ(f.fmi2Reset(c), fmi2Error);
  ASSERT_EQ(unit.master.log().size(), 1u);
  EXPECT_EQ(unit.master.log()[0].message, "CosimStandInfmi2Reset called. This is not allowed");
  EXPECT_EQ(unit.master.log()[0].category, "error");
  // The step starts at time 0, so it also shows that the refused calls did not move the unit's
  // time.
  EXPECT_EQ(unit.master.DoStep(c, 0, 0.01), fmi2OK);  // nothing of it changed the unit
}

}  // namespace
