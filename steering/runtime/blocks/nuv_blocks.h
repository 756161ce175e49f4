// Nonlinear equation blocks solved by reverse communication.
//
// The generated code owns the loop. Per solve it arms the block (firstPass = 1, fullFd = 0,
// fdPosition = -1, state = 0 or 1), then per outer pass resets the round fields (iterating = 1,
// saveStart = 1, lambda = 1, limitFactor = 1, maxIterations, savedCalcMode, ...), and repeats:
//   1. store the variables into the block by state (x, xBase, xSaved, xStart, fdIncrement);
//   2. evaluate residual (and, in states 1, 6 and 19 without fullFd, the analytic Jacobian);
//   3. call the solver;
//   4. move the variables as the new state asks (xBase - step in state 0, xBase/x - lambda *
//      limitFactor * direction * step in 2 and 3, ...; see NUV_Block's field comments);
// while iterating is nonzero. The solver never evaluates the model. A block that ends with
// failed = 1 is retried once with fullFd = 1; states 11 and 12 serve the caller's event
// location of relations inside the block.
#pragma once

#include <cstdint>

#include "nuv_model.h"

// States of NUV_Block::state.
enum {
  NUV_BLOCK_FD_JACOBIAN = 0,  // perturbed point of a finite-difference column requested
  NUV_BLOCK_NEWTON = 1,       // residual and Jacobian at the iterate are complete
  NUV_BLOCK_TRIAL = 2,        // trial point of a damped step
  NUV_BLOCK_LAST_STEP = 3,    // converged; the last correction is applied once more
  NUV_BLOCK_SIMPLIFIED = 4,   // converged; the simplified correction is applied
  NUV_BLOCK_RETRY = 5,        // the step is repeated with a new damping factor
  NUV_BLOCK_SCALAR_STEP = 6,  // scalar Newton step or bracket refinement
  NUV_BLOCK_BRACKET = 7,      // scalar bracket search
  NUV_BLOCK_RESTART = 8,      // restart from xSaved
  NUV_BLOCK_CHECK = 9,        // residual check requested
  NUV_BLOCK_CONVERGED = 10,
  NUV_BLOCK_EVENT_CHECK = 11,  // caller's event location inside the block
  NUV_BLOCK_EVENT_RESTART = 12,
  NUV_BLOCK_SCALAR_JACOBIAN = 13,  // new Jacobian after a refinement step
  NUV_BLOCK_NOT_IN_IMAGE = 15,
  NUV_BLOCK_FINAL_CHECK = 19,  // rectangular blocks: scaled residual check before convergence
};

// Records and settings. NUV_AllocBlocks returns 0, or -1 when an allocation failed (the
// records are then partly filled; NUV_FreeBlocks releases what exists).
int32_t NUV_AllocBlocks(NUV_Block* blocks, int32_t count, const NUV_BlockInfo* blockTable,
                        const int32_t* columnLists, const NUV_PermutationEntry* permutationTable,
                        NUV_AllocFn allocate);
int32_t NUV_AllocNullSpaceWork(NUV_NullSpaceWork* work, int32_t n, int32_t t, int32_t basisSize,
                               int32_t lsqWorkSize, NUV_AllocFn allocate);
void NUV_FreeBlocks(NUV_Block* blocks, int32_t count, NUV_ReleaseFn release);
void NUV_ClearBlockWork(int32_t count, NUV_Block* blocks, const NUV_BlockInfo* blockTable);
void NUV_SetBlockSettings(int32_t count, NUV_Block* blocks, double blockTol, int32_t blockLinSolv,
                          int32_t ignoreMinMax);

// Solvers: one reverse-communication step each.
void NUV_SolveSquareBlock(NUV_Block* block, NUV_MessageData* md);
void NUV_SolveRectBlock(NUV_Block* block, NUV_MessageData* md);
// Selection blocks choose their m iteration variables among n candidates at run time and move
// the candidates themselves in selValues, which the caller reads.
void NUV_SolveSelectionBlock(NUV_Block* block, NUV_PermutationSet* permutation,
                             NUV_MessageData* md);

// Damping tests; they return the new iterating value (1 accepted, 5 retry, 4 simplified step,
// 0 converged).
int32_t NUV_SquareDamping(NUV_Block* block, int32_t n, NUV_MessageData* md);
int32_t NUV_RectDamping(NUV_Block* block, int32_t m, int32_t n, NUV_MessageData* md,
                        NUV_NullSpaceWork* nullSpace);
int32_t NUV_SelectionDamping(NUV_Block* block, NUV_PermutationSet* permutation, int32_t m,
                             int32_t n, NUV_MessageData* md);

// Selection support.
void NUV_SelectionFdJacobian(NUV_Block* block, NUV_MessageData* md);
void NUV_PrepareSelection(NUV_Block* block, NUV_PermutationSet* permutation, NUV_MessageData* md,
                          int32_t nUnselected, int32_t n);
void NUV_SelectVariables(NUV_Block* block, NUV_PermutationSet* permutation, int32_t nUnselected,
                         int32_t n);
void NUV_CheckSelection(NUV_Block* block, NUV_PermutationSet* permutation, int32_t nUnselected,
                        int32_t n);
void NUV_ScaleSelectedColumns(NUV_Block* block, const NUV_PermutationSet* permutation, int32_t m,
                              int32_t n);
void NUV_LimitSelectionStep(NUV_Block* block, const NUV_PermutationSet* permutation, int32_t n,
                            NUV_MessageData* md);
void NUV_CheckSelectionLimits(NUV_Block* block, const int32_t* indexList, int32_t count,
                              int32_t start, NUV_MessageData* md);

// Support shared by the solvers.
void NUV_BlockFdJacobian(NUV_Block* block, NUV_MessageData* md);
double NUV_RmsNorm(const double* v, int32_t n);
double NUV_WeightedRmsNorm(const double* a, const double* w, int32_t n);
void NUV_ScaleColumns(double* a, const double* x, double* scales, int32_t rows, int32_t cols);
void NUV_ScaleColumnsIndirect(double* a, const double* const* x, double* scales, int32_t rows,
                              int32_t cols);
void NUV_ScaleRows(double* a, double* f, double* scales, int32_t rows, int32_t cols);
void NUV_LimitBlockStep(NUV_Block* block, int32_t n, NUV_MessageData* md);
int32_t NUV_LimitRectStep(NUV_Block* block, int32_t n, NUV_MessageData* md);
int32_t NUV_SwitchLinearSolver(NUV_Block* block);

// Messages (pushed as warnings into the message ring). The failures set iterating = 0 and
// failed = 1.
int32_t NUV_BlockBorderError(NUV_Block* block, NUV_MessageData* md, int32_t i);
int32_t NUV_LambdaTooSmall(NUV_Block* block, NUV_MessageData* md, int32_t n);
void NUV_TooManySteps(NUV_Block* block, NUV_MessageData* md, int32_t n);
void NUV_NotInImage(NUV_Block* block, NUV_MessageData* md, int32_t n);
void NUV_SingularStepWarning(NUV_Block* block, NUV_MessageData* md, uint32_t rows, uint32_t cols,
                             int32_t nNames);
void NUV_BelowMinimumWarning(NUV_Block* block, NUV_MessageData* md, int32_t i);
void NUV_AboveMaximumWarning(NUV_Block* block, NUV_MessageData* md, int32_t i);
void NUV_DampingReducedWarning(NUV_Block* block, NUV_MessageData* md, int32_t i);
// Joins the first count names with ", " into buffer (1000 characters, zero-filled by the caller),
// stopping before the text would reach 1000 characters.
constexpr int32_t NUV_BLOCK_NAMES_SIZE = 1000;
void NUV_JoinBlockNames(const NUV_Block* block, char* buffer, int32_t count);
