// Torkvale's submodel integers set by the master before the exit from initialisation to values
// the car was not built with: the unit runs, or refuses with its reason, and never crashes.
// Many of these integers choose a law, a table or a state that the compiled model does not
// hold. Each case runs in a forked child of its own, so that a crash or a hang is seen as such.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "forked_run.h"
#include "fresh_torkvale.h"
#include "model_description_reader.h"

namespace {

constexpr int kTimeoutSeconds = 60;

struct IntegerParameter {
  std::string name;
  fmi2ValueReference vr;
  int start;
};

// The integer parameters of the submodels, as the packaged model description lists them (the
// solver's settings are left out: they are no choices of a submodel).
std::vector<IntegerParameter> SubmodelIntegers(const std::string& modelDescription) {
  std::vector<IntegerParameter> out;
  for (const mdreader::ScalarVariable& v :
       mdreader::ParseModelDescription(modelDescription).variables) {
    if (v.type != "Integer" || mdreader::Get(v.attributes, "causality") != "parameter") continue;
    const std::string name = mdreader::Get(v.attributes, "name");
    if (name.rfind("solver.", 0) == 0) continue;
    out.push_back(
        {name,
         static_cast<fmi2ValueReference>(std::stoul(mdreader::Get(v.attributes, "valueReference"))),
         std::stoi(mdreader::Get(v.typeAttributes, "start", "0"))});
  }
  return out;
}

// The messages of the model since the log was last cleared.
std::vector<std::string> ModelMessages(const testmaster::TestMaster& m) {
  std::vector<std::string> out;
  for (const testmaster::LogRecord& r : m.log())
    if (r.category == "model") out.push_back(r.message);
  return out;
}

// The model's own reason for a refusal: a message the run with the car's values does not give.
bool ModelSaysWhy(const testmaster::TestMaster& m, const std::vector<std::string>& usual) {
  for (const std::string& message : ModelMessages(m))
    if (std::find(usual.begin(), usual.end(), message) == usual.end()) return true;
  return false;
}

// The parameter set to value in initialization mode (p null: none set), then three steps of
// 10 ms: "" when the unit ran with finite outputs or refused with its reason, else what it did.
std::string RunOrRefusal(FreshTorkvale& unit, const IntegerParameter* p, int value,
                         const std::vector<std::string>& usual) {
  testmaster::TestMaster& m = unit.master;
  fmi2Component c = unit.Instantiate("powertrain", false);
  if (!c) return "not instantiated";
  if (m.SetupExperiment(c, 0.0) != fmi2OK || m.EnterInitialization(c) != fmi2OK)
    return "not set up";
  if (p && m.SetInteger(c, p->vr, value) != fmi2OK) return "the set is refused";
  m.ClearLog();
  const fmi2Status exit = m.ExitInitialization(c);
  if (exit != fmi2OK) {
    if (exit != fmi2Error && exit != fmi2Fatal)
      return "fmi2ExitInitializationMode answers " + std::to_string(exit);
    return ModelSaysWhy(m, usual) ? "" : "refused without a reason:\n" + m.LogText();
  }
  for (int k = 0; k < 3; ++k) {
    const fmi2Status step = m.DoStep(c, 0.01 * k, 0.01);
    if (step == fmi2Error || step == fmi2Fatal)
      return ModelSaysWhy(m, usual) ? "" : "a step refused without a reason:\n" + m.LogText();
    if (step != fmi2OK) return "a step answers " + std::to_string(step);
    std::vector<double> outputs;
    if (m.GetReals(c, {kEngineSpeed, kClutchSpeed, kPropshaftTorque}, &outputs) != fmi2OK)
      return "the outputs are refused";
    for (double o : outputs)
      if (!std::isfinite(o)) return "a step answers fmi2OK with an output " + std::to_string(o);
  }
  return "";
}

// Off every range the submodels check: the ends of the plain choices (1 to 5), one past the
// counts limited to 100, and the extremes.
const int kValues[] = {INT_MIN, -1, 0, 1, 2, 3, 4, 5, 6, 101, 1000000, INT_MAX};

class TorkvaleSubmodelIntegers : public ::testing::TestWithParam<int> {};

TEST_P(TorkvaleSubmodelIntegers, EachSetBeforeTheExitRunsOrIsRefusedWithItsReason) {
  FreshTorkvale unit;
  const std::vector<IntegerParameter> parameters = SubmodelIntegers(unit.fmu.modelDescription);
  // Every submodel's integers: 388 of them.
  ASSERT_GE(parameters.size(), 300u);
  // What the model says in a run with the car's values, in a child too: this process
  // instantiates nothing, so that each child starts as a new process would.
  std::vector<std::string> usual;
  const testmaster::ForkedOutcome plain = testmaster::RunForked(
      [&] {
        const std::string failure = RunOrRefusal(unit, nullptr, 0, usual);
        if (!failure.empty()) return "\x1f" + failure;
        std::string joined;
        for (const std::string& message : ModelMessages(unit.master)) joined += message + "\x1f";
        return joined;
      },
      kTimeoutSeconds);
  for (size_t at = 0, end; (end = plain.text.find('\x1f', at)) != std::string::npos; at = end + 1)
    usual.push_back(plain.text.substr(at, end - at));
  ASSERT_FALSE(usual.empty()) << testmaster::Describe(plain);
  ASSERT_FALSE(usual[0].empty()) << plain.text;
  const int value = GetParam();
  for (const IntegerParameter& p : parameters) {
    if (p.start == value) continue;
    const testmaster::ForkedOutcome outcome = testmaster::RunForked(
        [&] { return RunOrRefusal(unit, &p, value, usual); }, kTimeoutSeconds);
    EXPECT_EQ(outcome.kind, testmaster::ForkedOutcome::kPassed)
        << p.name << " = " << value << ": " << testmaster::Describe(outcome);
  }
}

INSTANTIATE_TEST_SUITE_P(Values, TorkvaleSubmodelIntegers, ::testing::ValuesIn(kValues));

// The cylinder heads' integers just outside their ranges give each its own check, and the
// backflow store, which this car's model holds no states for, its reason: then the head's fatal
// stop, for each of the four heads.
TEST(TorkvaleCylinderHeads, IntegersOutsideWhatTheModelHoldsStopWithTheirChecks) {
  const struct {
    const char* parameter;
    int value;
    const char* message;
  } cases[] = {
      {"mixture_index", 0, "\nmixture index must be in range [1..100].\n"},
      {"mixture_index", 101, "\nmixture index must be in range [1..100].\n"},
      {"parameter_mode", 0, "\nparameter mode must be in range [1..2].\n"},
      {"parameter_mode", 3, "\nparameter mode must be in range [1..2].\n"},
      {"flow_accuracy", 0, "\nflow accuracy must be in range [1..2].\n"},
      {"flow_accuracy", 3, "\nflow accuracy must be in range [1..2].\n"},
      {"spline_type", 0, "\nspline type must be in range [1..2].\n"},
      {"spline_type", 3, "\nspline type must be in range [1..2].\n"},
      {"linear_spline_out_of_range_mode", 0,
       "\ndata out of range mode for linear splines must be in range [1..2].\n"},
      {"linear_spline_out_of_range_mode", 3,
       "\ndata out of range mode for linear splines must be in range [1..2].\n"},
      {"model_for_valve_flow", 0, "\nmodel for valve flow must be in range [1..3].\n"},
      {"model_for_valve_flow", 4, "\nmodel for valve flow must be in range [1..3].\n"},
      {"valves_reference_area", 0, "\nvalves reference area must be in range [1..2].\n"},
      {"valves_reference_area", 3, "\nvalves reference area must be in range [1..2].\n"},
      {"accounting_for_backflow", 0, "\naccounting for backflow must be in range [1..2].\n"},
      {"accounting_for_backflow", 2,
       "\nAccounting for backflow is not possible in this model: it has no states for the gas "
       "held in the intake runner.\n"},
      {"accounting_for_backflow", 3, "\naccounting for backflow must be in range [1..2].\n"},
      {"number_of_intake_valves", 0, "\nnumber of intake valves must be in range [1..100].\n"},
      {"number_of_intake_valves", 101, "\nnumber of intake valves must be in range [1..100].\n"},
      {"number_of_exhaust_valves", 0, "\nnumber of exhaust valves must be in range [1..100].\n"},
      {"number_of_exhaust_valves", 101, "\nnumber of exhaust valves must be in range [1..100].\n"},
      {"use_specific_data_for_backflow", 0,
       "\nuse specific data for backflow must be in range [1..2].\n"},
      {"use_specific_data_for_backflow", 3,
       "\nuse specific data for backflow must be in range [1..2].\n"},
  };
  FreshTorkvale unit;
  const std::vector<IntegerParameter> parameters = SubmodelIntegers(unit.fmu.modelDescription);
  for (int head = 1; head <= 4; ++head) {
    for (const auto& k : cases) {
      const std::string name = "ENGCYLH031_" + std::to_string(head) + "." + k.parameter;
      const IntegerParameter* p = nullptr;
      for (const IntegerParameter& q : parameters)
        if (q.name == name) p = &q;
      ASSERT_NE(p, nullptr) << name;
      const testmaster::ForkedOutcome outcome = testmaster::RunForked(
          [&] {
            testmaster::TestMaster& m = unit.master;
            fmi2Component c = unit.Instantiate("powertrain", false);
            if (!c || m.SetupExperiment(c, 0.0) != fmi2OK || m.EnterInitialization(c) != fmi2OK ||
                m.SetInteger(c, p->vr, k.value) != fmi2OK)
              return std::string("not set up");
            m.ClearLog();
            if (m.ExitInitialization(c) != fmi2Fatal) return "not stopped:\n" + m.LogText();
            const std::vector<std::string> expected = {
                k.message, "\nFatal error in ENGCYLH031 instance " + std::to_string(head) + ".\n",
                "Terminating the program.\n"};
            const std::vector<std::string> model = ModelMessages(m);
            if (model.size() < expected.size() ||
                !std::equal(expected.begin(), expected.end(), model.end() - expected.size()))
              return "the model's last messages differ:\n" + m.LogText();
            return std::string();
          },
          kTimeoutSeconds);
      EXPECT_EQ(outcome.kind, testmaster::ForkedOutcome::kPassed)
          << name << " = " << k.value << ": " << testmaster::Describe(outcome);
    }
  }
}

}  // namespace
