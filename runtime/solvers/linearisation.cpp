/*
 * Differentiates a model numerically by evaluating it at shifted states or controls and returns
 * the results as four matrices or writes them to a numbered file. A builder walks over its
 * columns; each column function supplies a plus/minus evaluation pair to LADifferenceColumn, which
 * picks the steps and calls ExtrapolateDerivatives, and the result is stored before the next
 * column starts. The perturbation variables are shared by the whole process, so two linearisations
 * must not overlap. LAModelStateKeeper has to surround the builders, because their evaluations
 * overwrite the model's variables.
 */
#include "linearisation.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "LAfuncs.h"
#include "dsparse.h"
#include "filenames.h"
#include "koratexit.h"
#include "kormessage.h"
#include "korsystem.h"
#include "runflags.h"
#include "sparse.h"

namespace {

// Process-wide perturbation state.
int perturbedVariable = -1;
// Direction of the next shift made inside an evaluation. LAPerturbVariable flips it at each use,
// so a plus/minus pair starts and ends at +1.
double perturbationSign = 1.0;
double perturbationStep = 0.0;
int perturbationMark = 0;
int jacobianFileCounter = 0;

// Marks a control that the model has not yet stored in the running evaluation. LAPerturbVariable
// tests for it by exact comparison, so the value set and the value tested must stay this same
// constant.
constexpr double kNotComputed = -1e30;
const char* kAllocMessage = "\n\nCan't malloc storage for linear analysis array\n\n";

// The relative part scales with the value and the absolute part keeps the step above zero: v =
// 1000 gives 1.0001e-4, v = 0 gives 1e-8.
double FirstStep(double v) { return std::fabs(v) * 1e-7 + 1e-8; }

// flag is a by-value copy whose address goes to the model, so a change made during the evaluation,
// such as LAPerturbVariable turning 5 into 1, does not reach the caller.
void Evaluate(GlobalSystem* system, double* ydot, double* y, double t, int flag) {
  system->evaluateSlot(system, ydot, y, t, &flag);
}

// Free state slots in increasing order.
std::vector<int> FreeSlots(int nStates) {
  std::vector<int> slots;
  for (int k = 0; k < nStates; ++k)
    if (IsLAStateFree(k)) slots.push_back(k);
  return slots;
}

// Packs in the same increasing slot order as FreeSlots, so row i and column i of A belong to the
// same state. With slots 0, 2 and 3 free, ydot[2] lands in rows[1].
void ReadFreeDerivatives(int nStates, const double* ydot, double* rows) {
  int r = 0;
  for (int k = 0; k < nStates; ++k)
    if (IsLAStateFree(k)) rows[r++] = ydot[k];
}

// Reads the model's variables and not ydot, so the values belong to the latest evaluation and must
// be fetched before the next one.
void ReadObservers(GlobalSystem* system, int p, double* rows) {
  for (int k = 0; k < p; ++k) rows[k] = GetSystemVariable(system, GetLAObserverId(k));
}

// A column of a state: y[slot] perturbed and restored, flag 1.
template <class ReadRows>
void StateColumn(GlobalSystem* system, double t, double* y, int slot, LAWorkArrays* work,
                 ReadRows readRows) {
  SetPerturbationCall();
  double v = y[slot];
  LADifferenceColumn(work, FirstStep(v), [&](double step) {
    y[slot] = v + step;
    Evaluate(system, work->plus, y, t, 1);
    readRows(work->plus, work->plusRows);
    y[slot] = v - step;
    // This evaluation may reuse work->plus because the rows of the first one have already been
    // copied to plusRows.
    Evaluate(system, work->plus, y, t, 1);
    readRows(work->plus, work->minusRows);
    y[slot] = v;
  });
  ClearPerturbationCall();
}

// A column of a control variable. A fixed control is set to w +- step and evaluated with
// flag 1; one the model computes is marked -1e30 and perturbed by LAPerturbVariable in
// an evaluation with flag 5.
template <class ReadRows>
void ControlColumn(GlobalSystem* system, double t, double* y, int k, LAWorkArrays* work,
                   ReadRows readRows) {
  Evaluate(system, work->plus, y, t, 1);  // the variable vector at the current point
  int id = GetLAControlId(k);
  perturbedVariable = id;
  double w = GetSystemVariable(system, id);
  SetPerturbationCall();
  bool fixed = IsFixedVariable(id) != 0;
  perturbationStep = FirstStep(w);
  perturbationSign = 1.0;
  LADifferenceColumn(work, perturbationStep, [&](double step) {
    perturbationStep = step;
    // A computed control gets the marker before both evaluations, so that LAPerturbVariable can
    // tell whether the model has stored it yet. A fixed control is not recomputed, so it takes the
    // shifted value directly.
    SetSystemVariable(system, id, fixed ? w + step : kNotComputed);
    Evaluate(system, work->plus, y, t, fixed ? 1 : 5);
    readRows(work->plus, work->plusRows);
    SetSystemVariable(system, id, fixed ? w - step : kNotComputed);
    Evaluate(system, work->plus, y, t, fixed ? 1 : 5);
    readRows(work->plus, work->minusRows);
    if (fixed) SetSystemVariable(system, id, w);
  });
  // The control is left as the current point has it, and later flag-5 evaluations
  // (of other modules) no longer perturb it.
  SetSystemVariable(system, id, w);
  perturbedVariable = -1;
  ClearPerturbationCall();
}

// AllocLAWorkArrays prints the allocation message itself.
bool AllocOrReport(LAWorkArrays* work, int nStates, int rows, int buffers) {
  return AllocLAWorkArrays(work, nStates, rows, buffers) != 0;
}

// Owns the four matrices and their sizes (n free states, m controls, p observers) until they are
// handed out; the destructor frees what is still held, so early returns need no cleanup. It must
// not be copied, since both copies would free the same matrices.
struct LAMatrices {
  SparseMatrix* a = nullptr;
  SparseMatrix* b = nullptr;
  SparseMatrix* c = nullptr;
  SparseMatrix* d = nullptr;
  int n = 0, m = 0, p = 0;
  ~LAMatrices() {
    FreeSparseMatrix(a);
    FreeSparseMatrix(b);
    FreeSparseMatrix(c);
    FreeSparseMatrix(d);
  }
};

void CreateLAMatrices(int nStates, LAMatrices* out) {
  int nFixed = 0, nStatesDetails = 0;
  double r1 = 0, r2 = 0, r3 = 0;
  GetLADetails(&nFixed, &out->m, &out->p, &nStatesDetails, &r1, &r2, &r3);
  out->n = static_cast<int>(FreeSlots(nStates).size());
  (void)nFixed;
  // One choice for all four matrices, made from n alone: n = 50 gives dense storage and n = 51
  // sparse, however large m and p are.
  int sparse = out->n > 50 ? 1 : 0;
  out->a = GetSparseMatrixPtr(out->n, out->n, sparse);
  out->b = GetSparseMatrixPtr(out->m, out->n, sparse);
  out->c = GetSparseMatrixPtr(out->n, out->p, sparse);
  out->d = GetSparseMatrixPtr(out->m, out->p, sparse);
}

}  // namespace

// Dense storage runs column by column: with nRows = 3, column 2 starts at element 6.
void StoreLAColumn(SparseMatrix* matrix, int column, const double* values) {
  if (matrix->isSparse) {
    IncludeExpandedColumnToSparseMatrix(matrix, values, column);
  } else {
    std::memcpy(matrix->dense + static_cast<size_t>(column) * static_cast<size_t>(matrix->nRows),
                values, sizeof(double) * static_cast<size_t>(matrix->nRows));
  }
}

LAModelStateKeeper::LAModelStateKeeper(GlobalSystem* system) : system_(system) {
  if (system->v && system->nVars > 0) v_.assign(system->v, system->v + system->nVars);
  if (system->outputs && system->nOutputs > 0)
    outputs_.assign(system->outputs, system->outputs + system->nOutputs);
  SetLinearAnalysisRun(1);
}

LAModelStateKeeper::~LAModelStateKeeper() {
  if (!v_.empty()) std::memcpy(system_->v, v_.data(), sizeof(double) * v_.size());
  if (!outputs_.empty())
    std::memcpy(system_->outputs, outputs_.data(), sizeof(double) * outputs_.size());
  // The flag goes to 0 and not back to an earlier value, so keepers must not be nested: the inner
  // one would end the run of the outer one.
  if (system_->runFlags) system_->runFlags->linearAnalysis = 0;
  perturbedVariable = -1;
  perturbationMark = 0;
  ClearImplicitPerturbation();
}

int IsZeroColumn(int count, const double* values) {
  for (int i = 0; i < count; ++i)
    if (!(values[i] == 0.0)) return 0;  // NaN counts as non-zero
  return 1;
}

void ExtrapolateDerivatives(double* const* estimates, int rows, int count, double q,
                            double* result) {
  // The table is triangular: five estimates give levels of 5, 4, 3, 2 and 1 values, 15 in all. Up
  // to ten estimates (55 values) fit the local array and need no heap.
  int size = count * (count + 1) / 2;
  double local[64];
  double* tableau =
      size <= 64 ? local
                 : static_cast<double*>(std::malloc(sizeof(double) * static_cast<size_t>(size)));
  for (int r = 0; r < rows; ++r) {
    if (!tableau) {
      // Without memory for the table, the estimate at the smallest step is the result.
      result[r] = estimates[0][r];
      continue;
    }
    bool allZero = true;
    for (int k = 0; k < count; ++k) {
      tableau[k] = estimates[k][r];
      if (tableau[k] != 0.0) allZero = false;
    }
    if (allZero) {
      result[r] = 0.0;
      continue;
    }
    // Level by level: each value (q older - newer) / (q - 1), q growing by 16.
    int previous = 0, length = count, next = count;
    // The leading error of a central difference grows with the square of the step, so a step 4
    // times larger multiplies it by 16. For a derivative of 1 and estimates 1.1 and 2.6, (16 * 1.1
    // - 2.6) / 15 = 1 cancels it; the next level uses 256 for the fourth-power term.
    double ratio = q;
    while (length > 1) {
      for (int k = 0; k + 1 < length; ++k)
        tableau[next + k] =
            (ratio * tableau[previous + k] - tableau[previous + k + 1]) / (ratio - 1.0);
      // The level just written becomes the source of the next one. With five estimates the levels
      // start at 0, 5, 9, 12 and 14.
      previous = next;
      next += length - 1;
      --length;
      ratio *= 16.0;
    }
    // Bubble sort, stopping after a pass without exchange.
    for (bool swapped = true; swapped;) {
      swapped = false;
      for (int k = 0; k + 1 < size; ++k)
        if (tableau[k] > tableau[k + 1]) {
          double t = tableau[k];
          tableau[k] = tableau[k + 1];
          tableau[k + 1] = t;
          swapped = true;
        }
    }
    // Sorting brings entries that agree next to each other and moves outliers to the ends. Sorted
    // values 1, 4, 5, 5.1, 9, 20 give widths 4, 1.1, 4 and 14.9, so the centre is index 2 and the
    // result 5. Equal widths keep the lower group.
    int centre = 1;
    if (size < 3) {
      centre = 0;
    } else {
      double width = tableau[2] - tableau[0];
      for (int c = 2; c <= size - 2; ++c) {
        double w = tableau[c + 1] - tableau[c - 1];
        if (w < width) {
          width = w;
          centre = c;
        }
      }
    }
    result[r] = tableau[centre];
  }
  if (tableau != local) std::free(tableau);
}

int AllocLAWorkArrays(LAWorkArrays* work, int nStates, int rows, int evaluationBuffers) {
  std::memset(work, 0, sizeof(LAWorkArrays));
  work->nStates = nStates;
  work->rows = rows;
  // At least one element is requested, since calloc may return null for a count of 0 and that
  // would be taken for a failed allocation.
  size_t states = static_cast<size_t>(nStates > 0 ? nStates : 1);
  size_t r = static_cast<size_t>(rows > 0 ? rows : 1);
  bool ok = true;
  auto take = [&](size_t count) {
    auto* block = static_cast<double*>(std::calloc(count, sizeof(double)));
    if (!block) ok = false;
    return block;
  };
  work->plus = take(states);
  if (evaluationBuffers > 1) work->minus = take(states);
  work->plusRows = take(r);
  work->minusRows = take(r);
  for (double*& e : work->estimates) e = take(r);
  work->result = take(r > states ? r : states);
  if (!ok) {
    KorFprintf(stderr, "%s", kAllocMessage);
    FreeLAWorkArrays(work);
    return 0;
  }
  return 1;
}

void FreeLAWorkArrays(LAWorkArrays* work) {
  std::free(work->plus);
  std::free(work->minus);
  std::free(work->plusRows);
  std::free(work->minusRows);
  for (double*& e : work->estimates) {
    std::free(e);
    e = nullptr;
  }
  std::free(work->result);
  work->plus = work->minus = work->plusRows = work->minusRows = work->result = nullptr;
}

void ComputeLAColumnA(GlobalSystem* system, int nStates, double t, double* y, int slot,
                      LAWorkArrays* work) {
  StateColumn(system, t, y, slot, work, [nStates](const double* ydot, double* rows) {
    ReadFreeDerivatives(nStates, ydot, rows);
  });
}

void ComputeLAColumnB(GlobalSystem* system, int nStates, double t, double* y, int k,
                      LAWorkArrays* work) {
  ControlColumn(system, t, y, k, work, [nStates](const double* ydot, double* rows) {
    ReadFreeDerivatives(nStates, ydot, rows);
  });
}

void ComputeLAColumnC(GlobalSystem* system, int, double t, double* y, int slot,
                      LAWorkArrays* work) {
  int p = work->rows;
  StateColumn(system, t, y, slot, work,
              [system, p](const double*, double* rows) { ReadObservers(system, p, rows); });
}

void ComputeLAColumnD(GlobalSystem* system, int, double t, double* y, int k, LAWorkArrays* work) {
  int p = work->rows;
  ControlColumn(system, t, y, k, work,
                [system, p](const double*, double* rows) { ReadObservers(system, p, rows); });
}

namespace {

// Fills the columns of a matrix with the results of one column function.
template <class ColumnFunction>
int BuildColumns(int nStates, int rows, int buffers, int columns, SparseMatrix* matrix,
                 ColumnFunction column) {
  LAWorkArrays work;
  if (!AllocOrReport(&work, nStates, rows, buffers)) return 0;
  for (int c = 0; c < columns; ++c) {
    column(c, &work);
    // Must come before the next column, which overwrites work.result.
    StoreLAColumn(matrix, c, work.result);
  }
  FreeLAWorkArrays(&work);
  return 1;
}

}  // namespace

int BuildLAMatrixA(GlobalSystem* system, int nStates, int n, double t, double* y, SparseMatrix* A) {
  // n must equal the number of free slots, because the column index c looks up its state here.
  std::vector<int> slots = FreeSlots(nStates);
  return BuildColumns(nStates, n, 2, n, A, [&](int c, LAWorkArrays* work) {
    ComputeLAColumnA(system, nStates, t, y, slots[static_cast<size_t>(c)], work);
  });
}

int BuildLAMatrixB(GlobalSystem* system, int nStates, int n, int m, double t, double* y,
                   SparseMatrix* B) {
  return BuildColumns(nStates, n, 2, m, B, [&](int k, LAWorkArrays* work) {
    ComputeLAColumnB(system, nStates, t, y, k, work);
  });
}

int BuildLAMatrixC(GlobalSystem* system, int nStates, int p, int n, double t, double* y,
                   SparseMatrix* C) {
  std::vector<int> slots = FreeSlots(nStates);
  return BuildColumns(nStates, p, 1, n, C, [&](int c, LAWorkArrays* work) {
    ComputeLAColumnC(system, nStates, t, y, slots[static_cast<size_t>(c)], work);
  });
}

int BuildLAMatrixD(GlobalSystem* system, int nStates, int p, int m, double t, double* y,
                   SparseMatrix* D) {
  return BuildColumns(nStates, p, 1, m, D, [&](int k, LAWorkArrays* work) {
    ComputeLAColumnD(system, nStates, t, y, k, work);
  });
}

int ComputeLAMatrices(GlobalSystem* system, int nStates, double t, double* y, SparseMatrix** A,
                      SparseMatrix** B, SparseMatrix** C, SparseMatrix** D) {
  LAMatrices matrices;
  CreateLAMatrices(nStates, &matrices);
  int n = matrices.n, m = matrices.m, p = matrices.p;
  bool ok = true;
  {
    // The inner scope puts the model back before the matrices are handed out or a failure is
    // returned.
    LAModelStateKeeper keeper(system);
    if (n >= 1) {
      ok = BuildLAMatrixA(system, nStates, n, t, y, matrices.a);
      if (ok && m >= 1) ok = BuildLAMatrixB(system, nStates, n, m, t, y, matrices.b);
      if (ok && p >= 1) ok = BuildLAMatrixC(system, nStates, p, n, t, y, matrices.c);
    }
    // D involves no state, so it is also built when n is 0.
    if (ok && m >= 1 && p >= 1) ok = BuildLAMatrixD(system, nStates, p, m, t, y, matrices.d);
  }
  if (!ok) return 0;
  *A = matrices.a;
  *B = matrices.b;
  *C = matrices.c;
  *D = matrices.d;
  // The caller now owns the matrices; without this reset the destructor would free them.
  matrices.a = matrices.b = matrices.c = matrices.d = nullptr;
  return 1;
}

void WriteJacobianFile(GlobalSystem* system, int nStates, double t, double* y) {
  if (jacobianFileCounter == 0) KorResetIntAtEnd(&jacobianFileCounter, 0);
  const char* jac = GetJacFileName();
  const char* batch = GetBatchExtension();
  std::string name = std::string(jac ? jac : "") + std::to_string(jacobianFileCounter);
  if (batch) name += std::string(".") + batch;
  // Counted before the file is opened, so a failed open still uses up its number.
  ++jacobianFileCounter;
  FILE* file = jac ? std::fopen(name.c_str(), "w") : nullptr;
  if (!file) {
    KorFprintf(stderr, "\n\nUnable to open file for linear analysis results.\n\n");
    return;
  }
  LAMatrices matrices;
  CreateLAMatrices(nStates, &matrices);
  int n = matrices.n, m = matrices.m, p = matrices.p;
  std::fprintf(file, "%d %d %d %25.14e\n", n, m, p, t);
  {
    LAModelStateKeeper keeper(system);
    // The lambda lets a failed builder leave early while the keeper still restores the model and
    // the file is still closed. The file then holds the size line and the matrices finished so
    // far.
    [&] {
      if (n > 0) {
        if (!BuildLAMatrixA(system, nStates, n, t, y, matrices.a)) return;
        WriteLAMatrix(file, matrices.a);
        if (m > 0) {
          if (!BuildLAMatrixB(system, nStates, n, m, t, y, matrices.b)) return;
          WriteLAMatrix(file, matrices.b);
        }
        if (p > 0) {
          if (!BuildLAMatrixC(system, nStates, p, n, t, y, matrices.c)) return;
          WriteLAMatrix(file, matrices.c);
        }
      }
      if (m > 0 && p > 0) {
        if (!BuildLAMatrixD(system, nStates, p, m, t, y, matrices.d)) return;
        WriteLAMatrix(file, matrices.d);
      }
      if (n > 0) WriteLAStates(file, nStates, n, y);
    }();
  }
  std::fclose(file);
}

void WriteLAMatrix(FILE* file, const SparseMatrix* matrix) {
  if (!matrix) return;
  int rows = matrix->nRows, columns = matrix->nColumns;
  // Each line of the file is one matrix row, although dense storage runs by column.
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      double value = matrix->isSparse
                         ? GetSparseMatrixElement(matrix, r, c)
                         : matrix->dense[static_cast<size_t>(c) * static_cast<size_t>(rows) +
                                         static_cast<size_t>(r)];
      std::fprintf(file, c + 1 < columns ? "%25.14e " : "%25.14e\n", value);
    }
  }
}

void WriteLAStates(FILE* file, int nStates, int, const double* y) {
  for (int k = 0; k < nStates; ++k)
    if (IsLAStateFree(k)) std::fprintf(file, "%25.14e\n", y[k]);
}

void LAPerturbVariable(GlobalSystem* system, int* flag) {
  if (perturbedVariable == -1) return LAPerturbImplicitVariable(system, flag);
  double x = GetSystemVariable(system, perturbedVariable);
  // The hook runs after every stored variable, so it can be called before the control has been
  // computed; the marker still being there means wait.
  if (x == kNotComputed) return;
  // With a control at 2 and a step of 2.1e-7, the plus evaluation continues with 2.00000021 and
  // the minus one with 1.99999979. Setting the flag to 1 afterwards ends the flag-5 calls, so the
  // control is shifted once per evaluation.
  SetSystemVariable(system, perturbedVariable, x + perturbationSign * perturbationStep);
  perturbationSign = -perturbationSign;
  *flag = 1;
}

void SetPerturbationCall() {
  SetPerturbationCallQuery(IsPerturbationCall);
  perturbationMark = 1;
}
void ClearPerturbationCall() { perturbationMark = 0; }
int IsPerturbationCall() { return perturbationMark; }
