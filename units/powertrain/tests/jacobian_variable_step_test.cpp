// A short variable-step run of the powertrain unit with the iteration matrix built column by
// column, against the same run with every column a full evaluation, each in a child process of
// its own; and both runs after each other in this process, each against its run alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "component_instance.h"
#include "core_test_support.h"
#include "cosim_model.h"
#include "fmi2_api.h"
#include "runstats.h"
#include "value_access.h"

namespace {

constexpr int kVariableStep = 72;
constexpr int kFullJacobian = 0x100;
constexpr double kStep = 0.01;
constexpr int kSteps = 30;
constexpr int kOutputs = 3;
// Propshaft speed, second gear, part load and a partly closed clutch, so that the engine drives
// through the clutch and the gearbox and all three outputs move.
constexpr double kInputs[4] = {1000, 2, 0.3, 0.6};

// The outputs after every step, the count of iteration matrices built, 1 when the system's
// column slot holds the column function and the full-Jacobian switch of the run; empty on
// failure.
std::vector<double> VariableStepRun(int flags) {
  static const fmi2CallbackFunctions callbacks = {nullptr, std::calloc, std::free, nullptr,
                                                  nullptr};
  fmi2Component c =
      fmi2Instantiate("variable", fmi2CoSimulation, "", "", &callbacks, fmi2False, fmi2False);
  if (!c) return {};
  const fmi2ValueReference settings = ValueReference(kKindSolverSetting, 4);
  const fmi2Integer flagWord = flags;
  std::vector<double> out;
  bool ok = fmi2SetInteger(c, &settings, 1, &flagWord) == fmi2OK &&
            fmi2SetupExperiment(c, fmi2False, 0, 0, fmi2True, 1.0) == fmi2OK &&
            fmi2EnterInitializationMode(c) == fmi2OK && fmi2ExitInitializationMode(c) == fmi2OK;
  const fmi2ValueReference inputs[4] = {
      ValueReference(kKindInput, 0), ValueReference(kKindInput, 1), ValueReference(kKindInput, 2),
      ValueReference(kKindInput, 3)};
  ok = ok && fmi2SetReal(c, inputs, 4, kInputs) == fmi2OK;
  for (int k = 0; ok && k < kSteps; ++k) {
    ok = fmi2DoStep(c, k * kStep, kStep, fmi2True) == fmi2OK;
    const fmi2ValueReference refs[kOutputs] = {ValueReference(kKindOutput, 0),
                                               ValueReference(kKindOutput, 1),
                                               ValueReference(kKindOutput, 2)};
    double values[kOutputs] = {};
    ok = ok && fmi2GetReal(c, refs, kOutputs, values) == fmi2OK;
    out.insert(out.end(), values, values + kOutputs);
  }
  if (ok) {
    GlobalSystem* system = static_cast<ComponentInstance*>(c)->system;
    out.push_back(static_cast<double>(GetJacobianEvaluationCount(system)));
    out.push_back(system->jacobianColumnSlot == &ModelJacobianColumn ? 1 : 0);
    out.push_back(IsFullJacobianEvaluation());
  }
  fmi2FreeInstance(c);
  return ok ? out : std::vector<double>{};
}

TEST(PowertrainVariableStep, ColumnJacobianGivesTheOutputsOfTheFullEvaluationJacobian) {
  const std::vector<double> columns = InChildProcess([] { return VariableStepRun(kVariableStep); });
  const std::vector<double> full =
      InChildProcess([] { return VariableStepRun(kVariableStep | kFullJacobian); });
  const size_t n = kSteps * kOutputs;
  ASSERT_EQ(columns.size(), n + 3);
  ASSERT_EQ(full.size(), columns.size());
  EXPECT_EQ(columns[n + 2], 0);
  EXPECT_EQ(full[n + 2], 1);
  // Each choice is the run's own: after each other in this process, each run is as alone.
  for (int flags : {kVariableStep | kFullJacobian, kVariableStep, kVariableStep | kFullJacobian})
    EXPECT_EQ(BitDifferences(VariableStepRun(flags), (flags & kFullJacobian) ? full : columns), 0)
        << flags;
  EXPECT_GT(columns[n], 0) << "no iteration matrix was built";
  EXPECT_GT(full[n], 0) << "no iteration matrix was built";
  EXPECT_EQ(columns[n + 1], 1) << "the system has no column function";
  int moving = 0;  // outputs that are not zero: the comparison is not between two idle runs
  for (size_t i = 0; i < n; ++i) {
    moving += columns[i] != 0;
    EXPECT_TRUE(std::isfinite(columns[i])) << i;
    const double scale = std::max(std::fabs(columns[i]), std::fabs(full[i]));
    EXPECT_LE(std::fabs(columns[i] - full[i]), 1e-9 * scale)
        << "output " << i % kOutputs << " after step " << i / kOutputs + 1 << ": " << columns[i]
        << " against " << full[i];
  }
  EXPECT_GT(moving, kSteps * kOutputs / 2);
}

}  // namespace
