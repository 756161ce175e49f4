// Block records: allocation from the model's block table, release, settings.
#include <algorithm>
#include <cstdlib>

#include "nuv_blocks.h"
#include "nuv_dense.h"

namespace {

// Zero-filled array of count elements; null for count 0. Sets ok to false when the allocation
// failed.
template <class T>
T* Allocate(NUV_AllocFn allocate, int64_t count, bool& ok) {
  // Null is the normal result for an empty array and leaves ok alone, so failure has to be read
  // from ok and not from the pointer.
  if (count <= 0) return nullptr;
  // The memory is used as it arrives, so a custom allocator has to take (count, size) and return
  // zeroed memory, as calloc does.
  void* p = allocate(static_cast<size_t>(count), sizeof(T));
  // The flag is only ever lowered, which lets one variable collect the outcome of a long run of
  // allocations.
  if (!p) ok = false;
  return static_cast<T*>(p);
}

// Takes the pointer by reference and nulls it, so releasing the same field twice does nothing the
// second time.
template <class T>
void Release(NUV_ReleaseFn release, T*& p) {
  if (p) release(const_cast<void*>(static_cast<const void*>(p)));
  p = nullptr;
}

}  // namespace

int32_t NUV_AllocNullSpaceWork(NUV_NullSpaceWork* work, int32_t n, int32_t t, int32_t basisSize,
                               int32_t lsqWorkSize, NUV_AllocFn allocate) {
  // A null work counts as success here: NUV_AllocBlocks passes null when the record's own
  // allocation failed, and its flag is down by then.
  if (!work) return 0;
  if (!allocate) allocate = std::calloc;
  bool ok = true;
  work->basis = Allocate<double>(allocate, basisSize, ok);
  work->basisCopy = Allocate<double>(allocate, basisSize, ok);
  work->rhs = Allocate<double>(allocate, n, ok);
  work->lsqWork = Allocate<double>(allocate, lsqWorkSize, ok);
  work->pivots = Allocate<int32_t>(allocate, t, ok);
  return ok ? 0 : -1;
}

// Records have to come in zeroed: the sel arrays are set only for blocks with a permutation, yet
// NUV_FreeBlocks releases them for each record. After a failed allocation the loop carries on and
// returns -1 at the end, and NUV_FreeBlocks can then release what was obtained. Pointers already
// in a record are overwritten, so a used record must be freed first.
int32_t NUV_AllocBlocks(NUV_Block* blocks, int32_t count, const NUV_BlockInfo* blockTable,
                        const int32_t* columnLists, const NUV_PermutationEntry* permutationTable,
                        NUV_AllocFn allocate) {
  if (!allocate) allocate = std::calloc;
  bool ok = true;
  int64_t listPos = 0;
  for (int32_t k = 0; k < count; ++k) {
    NUV_Block* b = &blocks[k];
    const NUV_BlockInfo& e = blockTable[k];
    int64_t m = e.nEquations, n = e.nVariables;
    if (e.permutation >= 0 && permutationTable) {
      const NUV_PermutationEntry& p = permutationTable[e.permutation];
      n = p.n;
      // A selection block takes its size from the permutation entry, not from the block table: p.n
      // = 5 and p.m = 2 give 5 variables, 3 equations and 7 entries in selStart.
      m = static_cast<int64_t>(p.n) - p.m;
      b->selJacobian = Allocate<double>(allocate, n * m, ok);
      b->selWork = Allocate<double>(allocate, n * m, ok);
      b->selOrder = Allocate<int32_t>(allocate, n, ok);
      b->selStart = Allocate<double>(allocate, n + p.m, ok);
      b->selValues = Allocate<double>(allocate, n, ok);
    }
    m = std::max<int64_t>(m, 0);
    n = std::max<int64_t>(n, 0);
    // The least-squares solve replaces the right-hand side by the solution in the same array, so
    // step and simplifiedStep need room for the larger of m and n.
    const int64_t mx = std::max(m, n);
    b->nEquations = static_cast<uint32_t>(m);
    b->nVariables = static_cast<uint32_t>(n);
    b->x = Allocate<double>(allocate, n, ok);
    b->xBase = Allocate<double>(allocate, n, ok);
    b->xSaved = Allocate<double>(allocate, n, ok);
    b->xStart = Allocate<double>(allocate, n, ok);
    b->fdIncrement = Allocate<double>(allocate, n, ok);
    b->xMin = Allocate<double>(allocate, n, ok);
    b->xMax = Allocate<double>(allocate, n, ok);
    b->xNominal = Allocate<double>(allocate, n, ok);
    b->hasMin = Allocate<int16_t>(allocate, n, ok);
    b->hasMax = Allocate<int16_t>(allocate, n, ok);
    b->varNames = Allocate<const char*>(allocate, n, ok);
    b->boundList = Allocate<int32_t>(allocate, n, ok);
    b->jacobian = Allocate<double>(allocate, n * m, ok);
    b->residual = Allocate<double>(allocate, m, ok);
    b->residualBase = Allocate<double>(allocate, m, ok);
    b->step = Allocate<double>(allocate, mx, ok);
    b->rowPivots = Allocate<int32_t>(allocate, m, ok);
    b->colPivots = Allocate<int32_t>(allocate, m, ok);
    b->spare = Allocate<double>(allocate, n, ok);
    b->simplifiedStep = Allocate<double>(allocate, mx, ok);
    b->workVector = Allocate<double>(allocate, n, ok);
    b->colScale = Allocate<double>(allocate, n, ok);
    b->rowScale = Allocate<double>(allocate, m, ok);

    // Column list: a count, then that many column indices; an empty list reads as {-1}.
    const int32_t c = columnLists ? std::max(columnLists[listPos], 0) : 0;
    b->fdColumnCount = c;
    // At least one element is allocated, so that an empty list has room for its -1 marker.
    b->fdColumns = Allocate<int32_t>(allocate, c > 0 ? c : 1, ok);
    if (b->fdColumns) {
      if (c > 0) {
        std::copy(columnLists + listPos + 1, columnLists + listPos + 1 + c, b->fdColumns);
      } else {
        b->fdColumns[0] = -1;
      }
    }
    // The lists lie back to back, each behind its count. {2, 0, 3, 0, 1, 4} gives block 0 the
    // columns 0 and 3, block 1 none and block 2 column 4, with listPos at 0, 3 and 4.
    if (columnLists) listPos += 1 + c;

    // Lower end of the damping factor. Starting from 1, HalveAfterFailure gives up at the 27th
    // halving in a row, which yields about 7.5e-9.
    b->lambdaMin = 1e-8;
    b->firstPass = 1;
    b->iteration = 0;
    b->boundCount = 0;
    b->equationIndex = 0;

    // Surplus of variables over equations, 0 for square blocks. With 5 variables and 3 equations t
    // is 2, so the basis gets 10 elements and the work array 35 * 2 + 32 = 102.
    const int64_t t = std::max<int64_t>(n - m, 0);
    b->nullSpace = Allocate<NUV_NullSpaceWork>(allocate, 1, ok);
    if (NUV_AllocNullSpaceWork(b->nullSpace, static_cast<int32_t>(n), static_cast<int32_t>(t),
                               static_cast<int32_t>(n * t), static_cast<int32_t>(35 * t + 32),
                               allocate) != 0) {
      ok = false;
    }

    // Shares the Jacobian's storage and doesn't own it. A Jacobian that is allocated anew has to
    // be entered here again.
    b->lsq.a = b->jacobian;
    b->lsq.m = static_cast<int32_t>(m);
    b->lsq.n = static_cast<int32_t>(n);
    b->lsq.ldb = static_cast<int32_t>(mx);
    // The dimensions have to be set before this call, and lwork is read only after it to size the
    // work array.
    NUV_LeastSquaresInit(&b->lsq);
    b->lsq.work = Allocate<double>(allocate, b->lsq.lwork, ok);
    b->lsq.jpvt = Allocate<int32_t>(allocate, n, ok);

    b->xPrevious = Allocate<double>(allocate, n, ok);
    b->blockInts = Allocate<int32_t>(allocate, e.nBlockInts, ok);
    b->blockReals = Allocate<double>(allocate, e.nBlockReals, ok);
    b->blockReals2 = Allocate<double>(allocate, e.nBlockReals2, ok);
    b->relationValues = Allocate<double>(allocate, e.nRelationValues, ok);
    b->hasRelations = e.hasRelations;
  }
  return ok ? 0 : -1;
}

// The release function has to match the allocator given to NUV_AllocBlocks; null on both sides
// pairs calloc with free. The array of records itself stays with the caller.
void NUV_FreeBlocks(NUV_Block* blocks, int32_t count, NUV_ReleaseFn release) {
  if (!blocks) return;
  if (!release) release = std::free;
  for (int32_t k = 0; k < count; ++k) {
    NUV_Block* b = &blocks[k];
    Release(release, b->x);
    Release(release, b->xMin);
    Release(release, b->xMax);
    Release(release, b->xNominal);
    Release(release, b->hasMin);
    Release(release, b->hasMax);
    Release(release, b->boundList);
    Release(release, b->varNames);
    Release(release, b->selJacobian);
    Release(release, b->selStart);
    Release(release, b->selValues);
    Release(release, b->jacobian);
    Release(release, b->residual);
    Release(release, b->residualBase);
    Release(release, b->step);
    Release(release, b->rowPivots);
    Release(release, b->colPivots);
    Release(release, b->spare);
    Release(release, b->fdIncrement);
    Release(release, b->xBase);
    // The inner arrays go first, because releasing the record nulls the only pointer to them.
    if (b->nullSpace) {
      Release(release, b->nullSpace->basis);
      Release(release, b->nullSpace->basisCopy);
      Release(release, b->nullSpace->rhs);
      Release(release, b->nullSpace->lsqWork);
      Release(release, b->nullSpace->pivots);
      Release(release, b->nullSpace);
    }
    Release(release, b->xSaved);
    Release(release, b->fdColumns);
    Release(release, b->selWork);
    Release(release, b->selOrder);
    Release(release, b->xPrevious);
    Release(release, b->blockInts);
    Release(release, b->blockReals);
    Release(release, b->blockReals2);
    Release(release, b->relationValues);
    Release(release, b->simplifiedStep);
    Release(release, b->workVector);
    Release(release, b->xStart);
    Release(release, b->colScale);
    Release(release, b->rowScale);
    Release(release, b->lsq.work);
    Release(release, b->lsq.jpvt);
    // Pointers a and b refer to arrays of the block that are already released above, so they are
    // only cleared.
    b->lsq.a = nullptr;
    b->lsq.b = nullptr;
    b->lsq.work2 = nullptr;
    b->lsq.work3 = nullptr;
  }
}

// The record doesn't store the length of relationValues, so blockTable has to be the table the
// blocks were allocated from.
void NUV_ClearBlockWork(int32_t count, NUV_Block* blocks, const NUV_BlockInfo* blockTable) {
  for (int32_t k = 0; k < count; ++k) {
    if (blocks[k].relationValues) {
      std::fill(blocks[k].relationValues, blocks[k].relationValues + blockTable[k].nRelationValues,
                0.0);
    }
  }
}

void NUV_SetBlockSettings(int32_t count, NUV_Block* blocks, double blockTol, int32_t blockLinSolv,
                          int32_t ignoreMinMax) {
  for (int32_t k = 0; k < count; ++k) {
    NUV_Block* b = &blocks[k];
    b->tolerance = blockTol;
    // The value -1 starts with the LU solver and allows one change to least squares later on. Any
    // other value fixes the choice: 0 for LU, nonzero for least squares.
    if (blockLinSolv == -1) {
      b->switchSolver = 1;
      b->leastSquares = 0;
    } else {
      b->switchSolver = 0;
      b->leastSquares = blockLinSolv;
    }
    b->ignoreMinMax = ignoreMinMax;
    // One variable with a limit is enough to turn checking on. The hasMin and hasMax flags must be
    // filled in before this call, and checkLimits is only raised here, never cleared.
    if (ignoreMinMax == 0) {
      for (uint32_t i = 0; i < b->nVariables; ++i) {
        if (b->hasMin[i] || b->hasMax[i]) {
          b->checkLimits = 1;
          break;
        }
      }
    }
  }
}
