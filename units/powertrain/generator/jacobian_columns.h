// The blocks of ModelJacobianColumn: for each state column the steps of the evaluation that a
// perturbation of that state reaches, and the source that runs them.
//
// The three columns of a state vector (a port whose elements are consecutive variables under
// one description) reach the same steps and share one block, which stores the perturbed state
// into variable column + offset; every other column has a block of its own that stores into its
// state's variable.
#pragma once

#include <string>
#include <vector>

#include "model_description.h"

namespace powertrain {

struct ColumnBlock {
  std::vector<int> columns;      // ascending; the first names the block
  int stateVariable = -1;        // a block of its own: the variable that receives y[column]
  int offset = 0;                // a shared block: the variable is column + offset
  std::vector<int> steps;        // indices into Model::steps, in evaluation order
  std::vector<int> derivatives;  // ascending: the derivative entries its calculation calls write
  bool Shared() const { return columns.size() > 1; }
};

// The blocks in the order of their first columns. Throws DescriptionError when the columns of
// one vector would select different steps, which the description's arguments rule out.
std::vector<ColumnBlock> PlanJacobianColumns(const Model& model);

// torkvale_jacobian.cpp: ModelJacobianColumn, its dispatch table and its blocks.
std::string EmitJacobianColumns(const Model& model, const std::vector<ColumnBlock>& blocks);

}  // namespace powertrain
