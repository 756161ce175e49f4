// What each export may do in each state a master can bring the unit into: set up (after
// instantiation), running (after initialisation), stopped (after a model stop) and error
// (after a failed initialisation).
#include "fresh_standin.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The values index both kStateNames and Operation::permitted, so all three must keep the same
// order and kStateCount must stay last.
enum State { kSetUp, kRunning, kStopped, kError, kStateCount };
const char* const kStateNames[] = {"set up", "running", "stopped", "error"};

// Brings a fresh instance into the state through the calls a master would make. A failed
// expectation in here is reported but does not end the test; the caller checks only for a null
// component.
fmi2Component Enter(FreshStandIn& unit, State state) {
  fmi2Component c = unit.Instantiate("lag", false);
  if (!c) return nullptr;
  switch (state) {
    case kSetUp:
      break;
    case kRunning:
      EXPECT_EQ(unit.master.Initialize(c), fmi2OK);
      break;
    case kStopped:
      EXPECT_EQ(unit.master.Initialize(c), fmi2OK);
      // The action time keeps its default 0, so the model already stops within the step below.
      // That step still returns fmi2OK.
      EXPECT_EQ(unit.master.SetInteger(c, kAction, kActionStop), fmi2OK);
      EXPECT_EQ(unit.master.DoStep(c, 0, 0.01), fmi2OK);
      // With the action cleared, a later refusal comes from the stopped state and not from the
      // model stopping again.
      EXPECT_EQ(unit.master.SetInteger(c, kAction, 0), fmi2OK);
      break;
    case kError:
      EXPECT_EQ(unit.master.SetInteger(c, kAction, kActionFailInitialisation), fmi2OK);
      // The component is returned despite fmi2Fatal, because some operations must still work on it
      // in the error state.
      EXPECT_EQ(unit.master.Initialize(c), fmi2Fatal);
      break;
    default:
      break;
  }
  return c;
}

struct Operation {
  const char* name;
  std::function<fmi2Status(FreshStandIn&, fmi2Component)> run;
  // Permitted in: set up, running, stopped, error.
  bool permitted[kStateCount];
};

// Lets the step operation start where the unit stands. After the stop that is 0.01; starting at 0
// would be refused as a rollback and prove nothing about the state.
double LastTime(FreshStandIn& unit, fmi2Component c) {
  double t = 0;
  unit.fmi().fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &t);
  return t;
}

TEST(CosimStates, EachOperationWorksInItsStatesOnly) {
  const Operation operations[] = {
      {"set a submodel parameter",
       [](FreshStandIn& u, fmi2Component c) { return u.master.SetReal(c, kGain, 2.0); },
       {true, true, true, false}},
      {"set a text parameter",
       [](FreshStandIn& u, fmi2Component c) { return u.master.SetString(c, kLabel, "x"); },
       {true, true, true, false}},
      {"read a submodel parameter",
       [](FreshStandIn& u, fmi2Component c) {
         // The value stays unchecked here; only the status of the call counts.
         double v;
         return u.master.GetReal(c, kGain, &v);
       },
       {false, true, true, true}},
      {"read an integer parameter",
       [](FreshStandIn& u, fmi2Component c) {
         int v;
         return u.master.GetInteger(c, kAction, &v);
       },
       {false, true, true, true}},
      {"set a global parameter",
       [](FreshStandIn& u, fmi2Component c) { return u.master.SetReal(c, kGlobalGain, 2.0); },
       {true, true, true, false}},
      {"read a global parameter",
       [](FreshStandIn& u, fmi2Component c) {
         double v;
         return u.master.GetReal(c, kGlobalGain, &v);
       },
       {true, true, true, true}},
      {"set a solver setting",
       [](FreshStandIn& u, fmi2Component c) { return u.master.SetReal(c, kFixedStep, 0.002); },
       {true, true, true, true}},
      {"read a state",
       [](FreshStandIn& u, fmi2Component c) {
         double v;
         return u.master.GetReal(c, kState, &v);
       },
       {true, true, true, true}},
      {"exit initialisation",
       [](FreshStandIn& u, fmi2Component c) { return u.master.ExitInitialization(c); },
       {true, false, false, false}},
      {"step",
       [](FreshStandIn& u, fmi2Component c) { return u.master.DoStep(c, LastTime(u, c), 0.01); },
       {false, true, false, false}},
      {"directional derivative",
       [](FreshStandIn& u, fmi2Component c) {
         fmi2ValueReference unknown = kDerivative, known = kState;
         double seed = 1, result = 0;
         return u.fmi().fmi2GetDirectionalDerivative(c, &unknown, 1, &known, 1, &seed, &result);
       },
       {false, true, true, false}},
  };
  for (const Operation& op : operations) {
    for (int s = 0; s < kStateCount; ++s) {
      // A new unit for each pair, since operations such as a step or an exit change the state the
      // next one would meet.
      FreshStandIn unit;
      fmi2Component c = Enter(unit, static_cast<State>(s));
      ASSERT_NE(c, nullptr);
      // Drops the messages of Enter, so a failure prints only what the operation logged.
      unit.master.ClearLog();
      fmi2Status status = op.run(unit, c);
      EXPECT_EQ(status == fmi2OK, op.permitted[s])
          << op.name << " in state " << kStateNames[s] << ": status " << status << "\n"
          << unit.master.LogText();
      // A refusal must be exactly fmi2Error: fmi2Discard or fmi2Fatal would pass the comparison
      // above but fail here.
      if (!op.permitted[s]) {
        EXPECT_EQ(status, fmi2Error) << op.name << " in state " << kStateNames[s];
      }
    }
  }
}

}  // namespace
