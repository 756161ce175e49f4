// What every step of the evaluation reads and produces, and the steps that a perturbed state
// reaches: a state column's block is the forward pass over the steps in evaluation order that
// selects a step when it reads a reached variable and adds what it produces to the reached set.
//
// A step names the variables of its operands, arguments (an array argument stands for all its
// elements), result, gathers and scatters. An inline statement produces its target and reads
// its operands; an output function produces its result and reads everything else it names; a
// calculation function produces its derivative entries, its scatters and every variable it is
// the first step to name (the copy-in of states, discrete states and inputs counts as naming
// before every step), and reads the rest.
#pragma once

#include <vector>

#include "model_description.h"

namespace powertrain {

struct StepDependencies {
  std::vector<int> reads;
  std::vector<int> produces;
  std::vector<int> derivatives;  // state indices whose derivative entries the step writes
};

std::vector<StepDependencies> AnalyseSteps(const Model& model);

// Indices of the steps that the block of a state column runs, in evaluation order.
std::vector<int> SelectColumnSteps(const Model& model, const std::vector<StepDependencies>& steps,
                                   int column);

// The state columns that share the block of a column (the three columns of a density vector),
// the first of them being the block's own.
int BlockOfColumn(const Model& model, int column);

}  // namespace powertrain
