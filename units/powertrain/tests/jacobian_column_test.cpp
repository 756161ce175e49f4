// ModelJacobianColumn on the running powertrain model, linked in: for every state column the
// rows that its block writes are bit for bit those of a full evaluation at the perturbed state,
// and the full evaluation leaves every other row as it was unperturbed, so nothing the block
// skips depends on the state; the caller's values stay in those rows; the variables come back
// bit for bit; a column outside the states runs nothing and still counts.
//
// The model's statics are process-wide, so the whole suite shares one instance, stepped for a
// while first so that the states are off their initial values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "component_instance.h"
#include "cosim_model.h"
#include "fmi2_api.h"
#include "jacobian_columns.h"
#include "korsystem.h"
#include "model_description.h"
#include "runstats.h"
#include "stepped_torkvale.h"
#include "torkvale_model.h"
#include "value_access.h"

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A value no evaluation produces, different in every row.
double Sentinel(int row) { return -1.0e300 + row * 1.0e285; }

class PowertrainJacobianColumn : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartSteppedTorkvale("columns", &component);
    ASSERT_NE(component, nullptr);
    system = static_cast<ComponentInstance*>(component)->system;
    plan = new std::vector<powertrain::ColumnBlock>(powertrain::PlanJacobianColumns(
        powertrain::ReadModel(TORKVALE_DESCRIPTION_DIR, TORKVALE_DATA_DIR)));
  }
  static void TearDownTestSuite() {
    if (component) fmi2FreeInstance(component);
    delete plan;
    component = nullptr;
    system = nullptr;
    plan = nullptr;
  }

  // A full evaluation as the variable-step Jacobian makes it.
  static std::vector<double> Evaluate(std::vector<double>& y, double t) {
    std::vector<double> ydot(torkvale::kStates);
    int flag = 1;
    ModelEvaluate(system, ydot.data(), y.data(), t, &flag);
    return ydot;
  }
  static std::vector<double> Variables() { return {system->v, system->v + torkvale::kVariables}; }
  static bool VariablesEqual(const std::vector<double>& expected, const double* actual) {
    return std::memcmp(expected.data(), actual, sizeof(double) * expected.size()) == 0;
  }
  static const powertrain::ColumnBlock& BlockOf(int column) {
    for (const powertrain::ColumnBlock& b : *plan)
      for (int c : b.columns)
        if (c == column) return b;
    throw std::out_of_range("no block");
  }

  static fmi2Component component;
  static GlobalSystem* system;
  static std::vector<powertrain::ColumnBlock>* plan;
};

fmi2Component PowertrainJacobianColumn::component = nullptr;
GlobalSystem* PowertrainJacobianColumn::system = nullptr;
std::vector<powertrain::ColumnBlock>* PowertrainJacobianColumn::plan = nullptr;

TEST_F(PowertrainJacobianColumn, BlockRowsAreTheFullEvaluationAndTheRestAreUntouched) {
  const double t = system->time;
  std::vector<double> y(system->y, system->y + torkvale::kStates);
  int moved = 0;  // rows that the perturbations change: the comparisons are not all of equal rows
  for (int column = 0; column < torkvale::kStates; ++column) {
    SCOPED_TRACE("column " + std::to_string(column));
    const std::vector<double> unperturbed = Evaluate(y, t);
    const std::vector<double> before = Variables();
    std::vector<double> perturbed = y;
    perturbed[static_cast<size_t>(column)] +=
        std::max(1e-7 * std::fabs(y[static_cast<size_t>(column)]), 1e-9);

    std::vector<double> rows(torkvale::kStates);
    for (int r = 0; r < torkvale::kStates; ++r) rows[static_cast<size_t>(r)] = Sentinel(r);
    const int64_t count = GetFunctionEvaluationCount(system);
    EXPECT_EQ(ModelJacobianColumn(system, rows.data(), perturbed.data(), t, column), count + 1);
    EXPECT_TRUE(VariablesEqual(before, system->v)) << "variables not restored";
    EXPECT_TRUE(VariablesEqual(before, system->vPrevious));

    const std::vector<double> full = Evaluate(perturbed, t);
    const std::vector<int>& written = BlockOf(column).derivatives;
    for (int r = 0; r < torkvale::kStates; ++r) {
      const size_t i = static_cast<size_t>(r);
      if (std::binary_search(written.begin(), written.end(), r)) {
        moved += !SameBits(full[i], unperturbed[i]);
        EXPECT_TRUE(SameBits(rows[i], full[i]))
            << "row " << r << ": " << rows[i] << " against " << full[i];
      } else {
        EXPECT_TRUE(SameBits(rows[i], Sentinel(r))) << "row " << r << " was written";
        EXPECT_TRUE(SameBits(full[i], unperturbed[i])) << "row " << r << " depends on the state";
      }
    }
  }
  EXPECT_GT(moved, 200);
  Evaluate(y, t);
}

// A column that is no state runs no block; the frame still copies, restores and counts.
TEST_F(PowertrainJacobianColumn, ColumnOutsideTheStatesOnlyCounts) {
  const double t = system->time;
  std::vector<double> y(system->y, system->y + torkvale::kStates);
  Evaluate(y, t);
  for (int column : {63, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
    SCOPED_TRACE("column " + std::to_string(column));
    const std::vector<double> before = Variables();
    std::fill(system->vPrevious, system->vPrevious + torkvale::kVariables, 7.0);
    std::vector<double> rows(torkvale::kStates, 3.5);
    const int64_t count = GetFunctionEvaluationCount(system);
    const int64_t result = ModelJacobianColumn(system, rows.data(), y.data(), t, column);
    EXPECT_EQ(result, count + 1);
    EXPECT_EQ(GetFunctionEvaluationCount(system), count + 1);
    EXPECT_EQ(rows, std::vector<double>(torkvale::kStates, 3.5));
    EXPECT_TRUE(VariablesEqual(before, system->v));
    EXPECT_TRUE(VariablesEqual(before, system->vPrevious));
  }
}

// The three columns of a state vector share a block but each perturbs its own element: the
// rows they write differ from one another, and each column's state variable is back after.
TEST_F(PowertrainJacobianColumn, SharedBlockColumnsPerturbTheirOwnElement) {
  const double t = system->time;
  std::vector<double> y(system->y, system->y + torkvale::kStates);
  for (int first : {17, 27, 35}) {
    std::vector<std::vector<double>> results;
    for (int column = first; column < first + 3; ++column) {
      const std::vector<double> unperturbed = Evaluate(y, t);
      std::vector<double> perturbed = y;
      perturbed[static_cast<size_t>(column)] *= 1.0 + 1e-3;
      std::vector<double> rows = unperturbed;
      ModelJacobianColumn(system, rows.data(), perturbed.data(), t, column);
      results.push_back(rows);
      EXPECT_EQ(Evaluate(perturbed, t), rows) << column;
    }
    EXPECT_NE(results[0], results[1]) << first;
    EXPECT_NE(results[1], results[2]) << first;
  }
  Evaluate(y, t);
}

}  // namespace
