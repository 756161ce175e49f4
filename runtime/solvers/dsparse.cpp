// Linear analysis of implicit models: the column builders, the numbered Jacobian file,
// the matrices for a caller and the state matrix of the automatic linear analysis. The
// reduction is in dsparse_reduce.cpp.
#include "dsparse.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "LAfuncs.h"
#include "filenames.h"
#include "koratexit.h"
#include "kormessage.h"
#include "korsystem.h"
#include "linearisation.h"
#include "platform.h"
#include "sparse.h"

namespace {

// Process-wide perturbation state, apart from that of the explicit linear analysis.
int implicitPerturbedVariable = -1;
// The sign is 1 or -1 while a computed control is evaluated at plus or minus the step, and 0 for a
// fixed control, whose step is written into the variable itself.
double implicitPerturbationSign = 1.0;
double implicitPerturbationStep = 0.0;
// Number of the next file. It moves on with each attempt, so an attempt that fails leaves a gap in
// the numbering.
int implicitJacobianFileCounter = 0;

// Marks a control the model has not stored yet. The test for it is an exact comparison, so the
// value set and the value tested must stay the same constant.
constexpr double kNotComputed = -1e30;

// The absolute part keeps the step above zero for v = 0, where it is 1e-8; v = 2 gives 2.1e-7.
double FirstStep(double v) { return std::fabs(v) * 1e-7 + 1e-8; }

// flag is a copy local to this call. A model or LAPerturbImplicitVariable may change it through
// the pointer, and the next evaluation still starts with the flag its caller asked for.
void Residual(GlobalSystem* system, double t, double* y, double* yp, double* delta, int flag) {
  system->residualSlot(system, t, y, yp, delta, &flag);
}

// The state slots a builder walks: every slot, or the free ones, in increasing order.
std::vector<int> Slots(int nStates, int allStates) {
  // The index in this list is the row or column number in the matrices. With slots 0, 1, 2 and
  // slot 1 fixed the list is {0, 2}, so matrix column 1 belongs to slot 2.
  std::vector<int> slots;
  for (int k = 0; k < nStates; ++k)
    if (allStates || IsLAStateFree(k)) slots.push_back(k);
  return slots;
}

// A column of a state slot: y[slot] or y'[slot] perturbed and restored. With negate the
// column is (minus - plus) / (2 step).
template <class ReadRows>
void StateColumn(GlobalSystem* system, double t, double* y, double* yp, double* perturbed, int slot,
                 bool negate, LAWorkArrays* work, ReadRows readRows) {
  // perturbed must be the same array as y or yp: the evaluations receive only those two, and see
  // the step because it is written into one of them.
  SetPerturbationCall();
  double v = perturbed[slot];
  // Exchanging the two destinations turns the sign of the difference, so E gets its minus sign
  // without a separate pass over the column.
  double* plusRows = negate ? work->minusRows : work->plusRows;
  double* minusRows = negate ? work->plusRows : work->minusRows;
  // The step can differ from call to call, so each call sets both points from the saved v and not
  // from the current content of the slot.
  LADifferenceColumn(work, FirstStep(v), [&](double step) {
    perturbed[slot] = v + step;
    EvaluateResidualForLA(system, t, y, yp, work->plus);
    // work->plus receives both residuals in turn, so the rows must be copied out before the second
    // evaluation overwrites it.
    readRows(work->plus, plusRows);
    perturbed[slot] = v - step;
    EvaluateResidualForLA(system, t, y, yp, work->plus);
    readRows(work->plus, minusRows);
    // Assigning the saved value restores the slot exactly; adding the step back could leave a
    // rounding error in the caller's array.
    perturbed[slot] = v;
  });
  ClearPerturbationCall();
}

// A column of control k. A fixed control is set to w +- step; one the model computes is
// marked -1e30 and perturbed by LAPerturbImplicitVariable, with the sign of the
// evaluation. The control is left at w and the perturbation ends with the column.
template <class ReadRows>
void ControlColumn(GlobalSystem* system, double t, double* y, double* yp, int k, LAWorkArrays* work,
                   ReadRows readRows) {
  // This evaluation has to come before w is read below, and before the control is named as
  // perturbed, so that w is the unperturbed value.
  Residual(system, t, y, yp, work->plus, 1);  // the variable vector at the current point
  int id = GetLAControlId(k);
  implicitPerturbedVariable = id;
  double w = GetSystemVariable(system, id);
  SetPerturbationCall();
  bool fixed = IsFixedVariable(id) != 0;
  // With sign 0 a report from the model adds nothing, so a fixed control is not shifted a second
  // time on top of w + step or w - step.
  if (fixed) implicitPerturbationSign = 0.0;
  implicitPerturbationStep = FirstStep(w);
  auto evaluate = [&](double value, double sign, double* rows) {
    if (fixed) {
      SetSystemVariable(system, id, value);
    } else {
      // The marker makes LAPerturbImplicitVariable wait: until the model stores its own value for
      // the control there is nothing to add the step to.
      SetSystemVariable(system, id, kNotComputed);
      implicitPerturbationSign = sign;
    }
    EvaluateResidualForLA(system, t, y, yp, work->plus);
    // Rows are read before the fixed control is put back, while the model variables still belong
    // to this evaluation.
    readRows(work->plus, rows);
    if (fixed) SetSystemVariable(system, id, w);
  };
  LADifferenceColumn(work, implicitPerturbationStep, [&](double step) {
    // LAPerturbImplicitVariable takes the step from this variable, so it must follow every new
    // step that the difference scheme tries.
    implicitPerturbationStep = step;
    evaluate(w + step, 1.0, work->plusRows);
    evaluate(w - step, -1.0, work->minusRows);
  });
  // A computed control still holds the value of the last evaluation here, shifted by the step, and
  // needs this assignment to return to w.
  SetSystemVariable(system, id, w);
  ClearImplicitPerturbation();
  ClearPerturbationCall();
}

struct ResidualRows {
  // Only a pointer is kept, so the slot list must outlive the build. Picking rows by slot leaves
  // out the equations of slots not in the list.
  const std::vector<int>* slots;
  void operator()(const double* delta, double* rows) const {
    for (size_t r = 0; r < slots->size(); ++r) rows[r] = delta[(*slots)[r]];
  }
};

struct ObserverRows {
  // Observers are read from the system and not from the residual, so this reader must run directly
  // after the evaluation it is meant for.
  GlobalSystem* system;
  int p;
  void operator()(const double*, double* rows) const {
    for (int k = 0; k < p; ++k) rows[k] = GetSystemVariable(system, GetLAObserverId(k));
  }
};

// Fills the columns of a matrix: column(c, work) leaves column c in work->result.
template <class Column>
int BuildColumns(int nStates, int rows, int columns, SparseMatrix* matrix, Column column) {
  LAWorkArrays work;
  // On failure the matrix has not been touched. One set of work arrays serves all columns, which
  // is why each result is stored before the next column starts.
  if (!AllocLAWorkArrays(&work, nStates, rows, 2)) return 0;
  for (int c = 0; c < columns; ++c) {
    column(c, &work);
    StoreLAColumn(matrix, c, work.result);
  }
  FreeLAWorkArrays(&work);
  return 1;
}

// One column per state slot of the list, perturbing y or y' (perturbed) there; the
// builders of state columns start with no control perturbation.
template <class ReadRows>
int BuildStateColumns(GlobalSystem* system, int nStates, int rows, const std::vector<int>& slots,
                      double t, double* y, double* yp, double* perturbed, bool negate,
                      SparseMatrix* matrix, ReadRows readRows) {
  // A control id left set would let LAPerturbImplicitVariable shift that control during a state
  // column and mix its effect into the derivative.
  implicitPerturbedVariable = -1;
  return BuildColumns(nStates, rows, static_cast<int>(slots.size()), matrix,
                      [&](int c, LAWorkArrays* work) {
                        StateColumn(system, t, y, yp, perturbed, slots[static_cast<size_t>(c)],
                                    negate, work, readRows);
                      });
}

// The matrices of one linear analysis; what is not handed out is released.
struct ImplicitMatrices {
  // A pointer that is still set is owned here. Handing a matrix to a caller therefore means
  // setting its member to null as well.
  SparseMatrix* e = nullptr;
  SparseMatrix* a = nullptr;
  SparseMatrix* b = nullptr;
  SparseMatrix* c = nullptr;
  SparseMatrix* d = nullptr;
  SparseMatrix* f = nullptr;
  // These stay null until the reduction creates them, one pair at most for each of the first three
  // differentiation passes.
  SparseMatrix* bk[3] = {nullptr, nullptr, nullptr};
  SparseMatrix* dk[3] = {nullptr, nullptr, nullptr};
  int n = 0, m = 0, p = 0, nu = 0;
  ImplicitMatrices() = default;
  // A copy would hold the same pointers, and both destructors would release them.
  ImplicitMatrices(const ImplicitMatrices&) = delete;
  ImplicitMatrices& operator=(const ImplicitMatrices&) = delete;
  ~ImplicitMatrices() {
    for (SparseMatrix* matrix : {e, a, b, c, d, f, bk[0], bk[1], bk[2], dk[0], dk[1], dk[2]})
      FreeSparseMatrix(matrix);
  }
};

void CreateMatrices(int nStates, ImplicitMatrices* out) {
  int nFixed = 0, nStatesDetails = 0;
  double r1 = 0, r2 = 0, r3 = 0;
  GetLADetails(&nFixed, &out->m, &out->p, &nStatesDetails, &r1, &r2, &r3);
  // n counts the free states only, so it can be smaller than nStates, which remains the length of
  // y and yp.
  out->n = static_cast<int>(Slots(nStates, 0).size());
  int n = out->n, m = out->m, p = out->p;
  // One choice covers all six matrices, because each reduction form expects them all in its own
  // storage: 50 free states give dense matrices, 51 sparse ones.
  int sparse = n > 50 ? 1 : 0;
  out->e = GetSparseMatrixPtr(n, n, sparse);
  out->a = GetSparseMatrixPtr(n, n, sparse);
  // The column count comes first: B has m columns and n rows.
  out->b = GetSparseMatrixPtr(m, n, sparse);
  out->c = GetSparseMatrixPtr(n, p, sparse);
  out->d = GetSparseMatrixPtr(m, p, sparse);
  out->f = GetSparseMatrixPtr(n, p, sparse);
}

// Builds the matrices the sizes call for, reduces and corrects the outputs; false on
// the first failure.
bool Linearise(GlobalSystem* system, int nStates, double t, double* y, double* yp,
               ImplicitMatrices* mx) {
  int n = mx->n, m = mx->m, p = mx->p;
  if (n > 0) {
    if (!BuildImplicitE(system, nStates, n, t, y, yp, 0, mx->e)) return false;
    if (!BuildImplicitA(system, nStates, n, t, y, yp, 0, mx->a)) return false;
    if (m > 0 && !BuildImplicitB(system, nStates, n, m, t, y, yp, mx->b)) return false;
  }
  if (p > 0) {
    if (n > 0 && !BuildImplicitC(system, nStates, p, n, t, y, yp, mx->c)) return false;
    if (m > 0 && !BuildImplicitD(system, nStates, p, m, t, y, yp, mx->d)) return false;
    if (n > 0 && !BuildImplicitF(system, nStates, p, n, t, y, yp, mx->f)) return false;
  }
  // The reduction sets up the column permutation of E only when the count comes in as 0.
  mx->nu = 0;
  // Without free states there is nothing to eliminate, and D, taken straight from the observers,
  // is already final.
  if (n == 0) return true;
  // All columns must be built by now, since the reduction overwrites A and B and uses up E.
  auto reduce = mx->e->isSparse ? ReduceImplicitSystemSparse : ReduceImplicitSystemFull;
  if (!reduce(&mx->nu, mx->e, mx->a, mx->b, mx->c, mx->d, mx->f, &mx->bk[0], &mx->bk[1], &mx->bk[2],
              &mx->dk[0], &mx->dk[1], &mx->dk[2]))
    return false;
  auto correct = mx->e->isSparse ? CorrectOutputsSparse : CorrectOutputsFull;
  // The observers depend on x' through F. Replacing x' by the reduced A x + B u + ... moves that
  // part into C, D and the Dk, so A and B must already be reduced.
  correct(mx->a, mx->b, mx->bk[0], mx->bk[1], mx->bk[2], mx->c, mx->d, mx->dk[0], mx->dk[1],
          mx->dk[2], mx->f);
  return true;
}

}  // namespace

void EvaluateResidualForLA(GlobalSystem* system, double t, double* y, double* yp, double* delta) {
  Residual(system, t, y, yp, delta, 5);
}

void LAPerturbImplicitVariable(GlobalSystem* system, int* flag) {
  // -1 means that no control is being perturbed, as during state columns, and a report then
  // changes nothing.
  if (implicitPerturbedVariable == -1) return;
  double x = GetSystemVariable(system, implicitPerturbedVariable);
  if (x == kNotComputed) return;
  // Setting the flag to 1 afterwards ends the reports for this evaluation, which are made only
  // while it is 5; otherwise the next stored variable would add the step again.
  SetSystemVariable(system, implicitPerturbedVariable,
                    x + implicitPerturbationSign * implicitPerturbationStep);
  *flag = 1;
}

void ClearImplicitPerturbation() { implicitPerturbedVariable = -1; }

int BuildImplicitE(GlobalSystem* system, int nStates, int rows, double t, double* y, double* yp,
                   int allStates, SparseMatrix* matrix) {
  std::vector<int> slots = Slots(nStates, allStates);
  // For G = y' - y this gives E = -1, and the A builder gives -1 too, so E x' = A x reduces to x'
  // = x.
  return BuildStateColumns(system, nStates, rows, slots, t, y, yp, yp, true, matrix,
                           ResidualRows{&slots});
}

int BuildImplicitA(GlobalSystem* system, int nStates, int rows, double t, double* y, double* yp,
                   int allStates, SparseMatrix* matrix) {
  std::vector<int> slots = Slots(nStates, allStates);
  return BuildStateColumns(system, nStates, rows, slots, t, y, yp, y, false, matrix,
                           ResidualRows{&slots});
}

int BuildImplicitB(GlobalSystem* system, int nStates, int rows, int columns, double t, double* y,
                   double* yp, SparseMatrix* matrix) {
  std::vector<int> slots = Slots(nStates, 0);
  return BuildColumns(nStates, rows, columns, matrix, [&](int k, LAWorkArrays* work) {
    ControlColumn(system, t, y, yp, k, work, ResidualRows{&slots});
  });
}

int BuildImplicitC(GlobalSystem* system, int nStates, int rows, int, double t, double* y,
                   double* yp, SparseMatrix* matrix) {
  // The column count parameter is unused because the slot list fixes it. The observers read their
  // rows from the system, so no list has to be kept for them.
  return BuildStateColumns(system, nStates, rows, Slots(nStates, 0), t, y, yp, y, false, matrix,
                           ObserverRows{system, rows});
}

int BuildImplicitD(GlobalSystem* system, int nStates, int rows, int columns, double t, double* y,
                   double* yp, SparseMatrix* matrix) {
  return BuildColumns(nStates, rows, columns, matrix, [&](int k, LAWorkArrays* work) {
    ControlColumn(system, t, y, yp, k, work, ObserverRows{system, rows});
  });
}

int BuildImplicitF(GlobalSystem* system, int nStates, int rows, int, double t, double* y,
                   double* yp, SparseMatrix* matrix) {
  // The same walk as for C with yp perturbed. Unlike E the column keeps its sign, since F enters
  // the outputs as + F x'.
  return BuildStateColumns(system, nStates, rows, Slots(nStates, 0), t, y, yp, yp, false, matrix,
                           ObserverRows{system, rows});
}

void WriteImplicitJacobianFile(GlobalSystem* system, int nStates, double t, double* y, double* yp) {
  // At 0 no file has been numbered since the start or the last reset, so the reset is registered
  // once per series.
  if (implicitJacobianFileCounter == 0) KorResetIntAtEnd(&implicitJacobianFileCounter, 0);
  const char* jac = GetJacFileName();
  const char* batch = GetBatchExtension();
  std::string name = std::string(jac ? jac : "") + std::to_string(implicitJacobianFileCounter);
  if (batch) name += std::string(".") + batch;
  ++implicitJacobianFileCounter;
  // A missing base name takes the same path as a file that cannot be opened.
  FILE* file = jac ? std::fopen(name.c_str(), "w") : nullptr;
  if (!file) {
    KorFprintf(stderr, "\n\nUnable to open file for linear analysis results.\n\n");
    return;
  }
  ImplicitMatrices mx;
  CreateMatrices(nStates, &mx);
  bool ok;
  {
    // The block ends the keeper as soon as the linearisation is over, on success and failure
    // alike, before results are written.
    LAModelStateKeeper keeper(system);
    ok = Linearise(system, nStates, t, y, yp, &mx);
  }
  if (!ok) {
    // The file is closed first because some platforms refuse to remove an open file.
    std::fclose(file);
    PlatformRemoveFile(name.c_str());
    KorFprintf(stderr, "Linearization at time %e unsuccessful\n", t);
    return;
  }
  std::fprintf(file, "%d %d %d %25.14le\n", mx.n, mx.m, mx.p, t);
  // These are the reduced matrices. E and F are not written, as their effect is already contained
  // in them.
  for (const SparseMatrix* matrix : {mx.a, mx.b, mx.c, mx.d}) WriteLAMatrix(file, matrix);
  std::fprintf(file, "Index of nilpotency is %d\n", mx.nu);
  for (int k = 0; k < 3; ++k) {
    WriteLAMatrix(file, mx.bk[k]);
    WriteLAMatrix(file, mx.dk[k]);
  }
  if (mx.n > 0) WriteLAStates(file, nStates, mx.n, y);
  std::fclose(file);
}

int ComputeImplicitLAMatrices(GlobalSystem* system, int nStates, double t, double* y, double* yp,
                              SparseMatrix** A, SparseMatrix** B, SparseMatrix** C,
                              SparseMatrix** D) {
  ImplicitMatrices mx;
  CreateMatrices(nStates, &mx);
  bool ok;
  {
    LAModelStateKeeper keeper(system);
    ok = Linearise(system, nStates, t, y, yp, &mx);
  }
  // On failure the caller's four pointers are left as they were, and mx releases what was built.
  if (!ok) return 0;
  KorFprintf(stdout, "Index of nilpotency is %d\n", mx.nu);
  *A = mx.a;
  *B = mx.b;
  *C = mx.c;
  *D = mx.d;
  // Ownership has passed to the caller; without this the destructor would release the matrices
  // just handed out.
  mx.a = mx.b = mx.c = mx.d = nullptr;
  return 1;
}

SparseMatrix* ALA_ImplicitJacobian(GlobalSystem* system, int nStates, double t, double* y,
                                   double* yp, int* valid) {
  *valid = 1;
  int n = nStates;
  if (n < 1) return nullptr;
  ImplicitMatrices mx;
  mx.n = n;
  int sparse = n > 50 ? 1 : 0;
  mx.e = GetSparseMatrixPtr(n, n, sparse);
  mx.a = GetSparseMatrixPtr(n, n, sparse);
  bool ok;
  {
    // Every unknown is analysed, whatever the details mark fixed: the matrix is n x n.
    LAModelStateKeeper keeper(system);
    ok = BuildImplicitE(system, nStates, n, t, y, yp, 1, mx.e) &&
         BuildImplicitA(system, nStates, n, t, y, yp, 1, mx.a);
    if (ok) {
      auto reduce = sparse ? ReduceImplicitSystemSparse : ReduceImplicitSystemFull;
      // With no B and no C the reduction has no control levels to carry, so it works on E and A
      // alone.
      ok = reduce(&mx.nu, mx.e, mx.a, nullptr, nullptr, nullptr, nullptr, &mx.bk[0], &mx.bk[1],
                  &mx.bk[2], &mx.dk[0], &mx.dk[1], &mx.dk[2]) != 0;
    }
  }
  *valid = ok ? 1 : 0;
  // The matrix goes to the caller even when valid is 0, and must be released there too; its
  // content is then not a state matrix.
  SparseMatrix* a = mx.a;
  mx.a = nullptr;
  return a;
}
