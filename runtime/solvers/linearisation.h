// Linearisation of an explicit model around the current point by central differences:
//   A = d(free state derivatives)/d(free states)     columns n, rows n
//   B = d(free state derivatives)/d(controls)        columns m, rows n
//   C = d(observers)/d(free states)                  columns n, rows p
//   D = d(observers)/d(controls)                     columns m, rows p
// The free states, controls and observers come from the linear-analysis details
// (LAfuncs.h). The matrices are SparseMatrix records, sparse above 50 free states;
// SparseMatrixToArray gives entry (row r, column c) at c * rows + r in both forms.
//
// Each column takes a first step of |v| 1e-7 + 1e-8 (multiplied by 1000 after an all-zero
// estimate, up to three times), five estimates at steps growing by 4, and a Richardson
// tableau over them whose median of the tightest three values is the result.
//
// A control that the model computes is perturbed inside the evaluation: it is set to
// -1e30 and evaluated with flag 5, and the generated model calls LAPerturbVariable after
// each variable it stores, which adds the step once the control has been computed.
//
// A linearisation leaves the model as it found it: the states are restored after every
// perturbation, the variable vector and the output buffer after the whole computation,
// and the perturbed control and the perturbation mark after every control column.
#pragma once

#include <cstdio>
#include <vector>

struct GlobalSystem;
struct SparseMatrix;

// 1 with the four matrices handed to the caller (each null where a size is 0; the caller
// frees them with FreeSparseMatrix), 0 on failure with none handed out.
int ComputeLAMatrices(GlobalSystem* system, int nStates, double t, double* y, SparseMatrix** A,
                      SparseMatrix** B, SparseMatrix** C, SparseMatrix** D);
// Computes the matrices at (t, y) and writes the next numbered Jacobian file
// ("<name>.jac<counter>[.<batch extension>]").
void WriteJacobianFile(GlobalSystem* system, int nStates, double t, double* y);

// The builders fill a matrix created by the caller column by column; 1, or 0 when their
// work arrays cannot be allocated.
int BuildLAMatrixA(GlobalSystem* system, int nStates, int n, double t, double* y, SparseMatrix* A);
int BuildLAMatrixB(GlobalSystem* system, int nStates, int n, int m, double t, double* y,
                   SparseMatrix* B);
int BuildLAMatrixC(GlobalSystem* system, int nStates, int p, int n, double t, double* y,
                   SparseMatrix* C);
int BuildLAMatrixD(GlobalSystem* system, int nStates, int p, int m, double t, double* y,
                   SparseMatrix* D);

// Work arrays of one matrix builder.
struct LAWorkArrays {
  int nStates;
  int rows;
  double* plus;      // state derivatives of the plus evaluation
  double* minus;     // of the minus evaluation (null when the builder needs one buffer)
  double* plusRows;  // the differentiated quantities read after each evaluation
  double* minusRows;
  double* estimates[5];  // rows values each
  double* result;        // max(rows, nStates)
};
// 1, or 0 after printing the allocation message (nothing is left allocated).
int AllocLAWorkArrays(LAWorkArrays* work, int nStates, int rows, int evaluationBuffers);
void FreeLAWorkArrays(LAWorkArrays* work);

// One column of each matrix into work->result: state slot or control index k.
void ComputeLAColumnA(GlobalSystem* system, int nStates, double t, double* y, int slot,
                      LAWorkArrays* work);
void ComputeLAColumnB(GlobalSystem* system, int nStates, double t, double* y, int k,
                      LAWorkArrays* work);
void ComputeLAColumnC(GlobalSystem* system, int nStates, double t, double* y, int slot,
                      LAWorkArrays* work);
void ComputeLAColumnD(GlobalSystem* system, int nStates, double t, double* y, int k,
                      LAWorkArrays* work);

// Called by the generated model after each variable it stores while its flag is 5. While
// a control column of the implicit linear analysis (dsparse.h) runs, the call is served
// by LAPerturbImplicitVariable, so that one hook serves models seen either way.
void LAPerturbVariable(GlobalSystem* system, int* flag);
void SetPerturbationCall();
void ClearPerturbationCall();
int IsPerturbationCall();

int IsZeroColumn(int count, const double* values);
// Row by row: the Richardson tableau over count estimates (steps growing by 4, first
// ratio q), sorted, and the centre of its tightest three consecutive values.
void ExtrapolateDerivatives(double* const* estimates, int rows, int count, double q,
                            double* result);

// The shared course of every difference column: evaluatePair(step) runs one plus and one
// minus evaluation and leaves the differentiated quantities in work->plusRows and
// work->minusRows; the column (plus - minus) / (2 step) goes to work->result. The step is
// multiplied by 1000 after an all-zero estimate (three attempts, then a zero column) and
// by 4 between the five estimates of the extrapolation.
template <class EvaluatePair>
void LADifferenceColumn(LAWorkArrays* work, double firstStep, EvaluatePair evaluatePair) {
  constexpr int kEstimates = 5;
  constexpr int kZeroAttempts = 3;
  int rows = work->rows;
  double step = firstStep;
  auto estimate = [&](double* out) {
    evaluatePair(step);
    double inverse = 1.0 / (2.0 * step);
    for (int r = 0; r < rows; ++r) out[r] = (work->plusRows[r] - work->minusRows[r]) * inverse;
  };
  bool nonZero = false;
  for (int attempt = 0; attempt < kZeroAttempts; ++attempt) {
    estimate(work->estimates[0]);
    if (!IsZeroColumn(rows, work->estimates[0])) {
      nonZero = true;
      break;
    }
    step *= 1000.0;
  }
  if (!nonZero) {
    for (int r = 0; r < rows; ++r) work->result[r] = 0.0;
    return;
  }
  for (int k = 1; k < kEstimates; ++k) {
    step *= 4.0;
    estimate(work->estimates[k]);
  }
  ExtrapolateDerivatives(work->estimates, rows, kEstimates, 16.0, work->result);
}

// Column `column` of the matrix := values (nRows of them), in either storage form.
void StoreLAColumn(SparseMatrix* matrix, int column, const double* values);

// Keeps what a linearisation must not change of the model: its variable vector and its
// output buffer, the linear-analysis run flag (set for the keeper's life) and the
// perturbation state of both linear analyses (cleared at its end, also when a fatal
// stop unwinds through it).
class LAModelStateKeeper {
 public:
  explicit LAModelStateKeeper(GlobalSystem* system);
  ~LAModelStateKeeper();
  LAModelStateKeeper(const LAModelStateKeeper&) = delete;
  LAModelStateKeeper& operator=(const LAModelStateKeeper&) = delete;

 private:
  GlobalSystem* system_;
  std::vector<double> v_;
  std::vector<double> outputs_;
};

void WriteLAMatrix(FILE* file, const SparseMatrix* matrix);
void WriteLAStates(FILE* file, int nStates, int n, const double* y);
