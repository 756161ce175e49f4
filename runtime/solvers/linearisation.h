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

// Called by the generated model after each variable it stores while its flag is 5.
void LAPerturbVariable(GlobalSystem* system, int* flag);
void SetPerturbationCall();
void ClearPerturbationCall();
int IsPerturbationCall();

int IsZeroColumn(int count, const double* values);
// Row by row: the Richardson tableau over count estimates (steps growing by 4, first
// ratio q), sorted, and the centre of its tightest three consecutive values.
void ExtrapolateDerivatives(double* const* estimates, int rows, int count, double q,
                            double* result);

void WriteLAMatrix(FILE* file, const SparseMatrix* matrix);
void WriteLAStates(FILE* file, int nStates, int n, const double* y);
