// A short variable-step run of the powertrain unit with the iteration matrix built column by
// column, against the same run with every column a full evaluation. The choice between the two
// is made once per process and never undone, so each run goes in a child process of its own
// and hands its outputs back through a pipe.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "component_instance.h"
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

// The outputs after every step, the count of iteration matrices built and 1 when the system's
// column slot holds the column function; empty on failure.
std::vector<double> Run(int flags) {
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
  }
  fmi2FreeInstance(c);
  return ok ? out : std::vector<double>{};
}

std::vector<double> RunInChild(int flags) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    std::vector<double> out = Run(flags);
    const char* bytes = reinterpret_cast<const char*>(out.data());
    size_t left = out.size() * sizeof(double);
    while (left > 0) {
      ssize_t n = write(pipeEnds[1], bytes, left);
      if (n <= 0) _exit(2);
      bytes += n;
      left -= static_cast<size_t>(n);
    }
    _exit(out.empty() ? 1 : 0);
  }
  close(pipeEnds[1]);
  std::vector<double> out;
  double value = 0;
  size_t have = 0;
  char* at = reinterpret_cast<char*>(&value);
  for (ssize_t n; (n = read(pipeEnds[0], at + have, sizeof value - have)) > 0;) {
    have += static_cast<size_t>(n);
    if (have == sizeof value) {
      out.push_back(value);
      have = 0;
    }
  }
  close(pipeEnds[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return {};
  return out;
}

TEST(PowertrainVariableStep, ColumnJacobianGivesTheOutputsOfTheFullEvaluationJacobian) {
  const std::vector<double> columns = RunInChild(kVariableStep);
  const std::vector<double> full = RunInChild(kVariableStep | kFullJacobian);
  const size_t n = kSteps * kOutputs;
  ASSERT_EQ(columns.size(), n + 2);
  ASSERT_EQ(full.size(), columns.size());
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
