// Fixture for the solver tests: a system data with a recording logger and blocks allocated the
// way the solver instance allocates them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "block_driver.h"
#include "nuv_blocks.h"
#include "nuv_fp_traps.h"
#include "tests/runtime_test_support.h"

namespace blocktest {

struct BlockSetup {
  int32_t m = 1;
  int32_t n = 1;
  std::vector<int32_t> fdColumns;  // columns by finite differences
  std::vector<const char*> names;  // one per variable
  double tolerance = 1e-10;
  int32_t linearSolver = 0;  // setting blockLinSolv: -1 switchable, 0 LU, 1 least squares
};

class BlockTest : public nuvtest::SystemDataFixture {
 protected:
  void TearDown() override {
    for (auto& b : blocks_) NUV_FreeBlocks(b.get(), 1, nullptr);
    nuvtest::SystemDataFixture::TearDown();
  }

  // Allocates one block; limits can be set on the result before Settle() applies the settings.
  NUV_Block* MakeBlock(const BlockSetup& setup) {
    blocks_.push_back(std::make_unique<NUV_Block>());
    NUV_Block* b = blocks_.back().get();
    const NUV_BlockInfo info{setup.m, setup.n, 0, 0, 0, 0, -1, 0};
    std::vector<int32_t> lists = {static_cast<int32_t>(setup.fdColumns.size())};
    lists.insert(lists.end(), setup.fdColumns.begin(), setup.fdColumns.end());
    EXPECT_EQ(NUV_AllocBlocks(b, 1, &info, lists.data(), nullptr, nullptr), 0);
    for (int32_t i = 0; i < setup.n; ++i) {
      b->varNames[i] = i < static_cast<int32_t>(setup.names.size()) ? setup.names[i] : "v";
      b->xNominal[i] = 1.0;
    }
    tolerance_ = setup.tolerance;
    linearSolver_ = setup.linearSolver;
    Settle(b);
    return b;
  }

  void Settle(NUV_Block* b, int32_t ignoreMinMax = 0) {
    NUV_SetBlockSettings(1, b, tolerance_, linearSolver_, ignoreMinMax);
  }

  // Runs the caller's loop inside a trapping guard, as inside a model pass: a floating-point
  // exception in the solvers would end the guard and fail the test.
  DriveResult Run(NUV_Block* b, double* v, EvalFn eval, void* context, SolverFn solver,
                  int32_t maxIterations = 100, int16_t startState = 0) {
    DriveResult result;
    const int32_t trapped = NUV_Guarded(&md(), NUV_GUARD_TRAP, [&] {
      result = Drive(b, &md(), v, eval, context, solver, maxIterations, startState);
      return 0;
    });
    EXPECT_EQ(trapped, 0) << "floating-point exception inside the solver";
    return result;
  }

  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (const std::string& e : nuvtest::RingEntries(md()))
      out.push_back(e.substr(e.find('|') + 1));
    return out;
  }
  std::string Newest() { return nuvtest::NewestText(md()); }

  std::vector<std::unique_ptr<NUV_Block>> blocks_;
  double tolerance_ = 1e-10;
  int32_t linearSolver_ = 0;
};

}  // namespace blocktest
