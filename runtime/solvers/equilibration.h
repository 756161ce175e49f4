// Row and column equilibration of square iteration matrices before their LU, the
// reciprocal condition estimate of a sparse-stored matrix, and two process-wide flags.
//
// The equilibration switch starts off and nothing in the units turns it on: both
// Equilibrate entries then return at once and ApplyScaleVector does nothing. With it on,
// a solve of the equilibrated factors runs: b *= rowScale when rowScaled, solve,
// x *= columnScale when columnScaled.
#pragma once

struct SparseMatrix;

// Raised around the model evaluation on which a new iteration matrix is based.
void SetInJacobian();
void ClearInJacobian();
int IsInJacobian();

// Stores 0 or 1; any other value leaves the switch unchanged.
void SetMatrixScaling(int value);
int IsMatrixScaling();

void EquilibrateSparseMatrix(SparseMatrix* matrix);
void EquilibrateDenseMatrix(SparseMatrix* matrix);
// v[i] *= s[i] for i < n when the switch is on.
void ApplyScaleVector(int n, double* v, const double* s);
// The name under which the integrators' Parts call it.
inline void ApplyEquilibrationScale(int n, double* v, const double* s) {
  ApplyScaleVector(n, v, s);
}

// Scale factors (LAPACK DGEEQU scheme): info 0, i + 1 for the first zero row i, or
// n + j + 1 for the first zero column j.
void SparseEquilibrationScales(const SparseMatrix* matrix, double* r, double* c, double* rowcnd,
                               double* colcnd, double* amax, int* info);
// Applies the matrix's own scale vectors (LAPACK DLAQGE scheme); code 'N', 'R', 'C' or 'B'.
void SparseApplyScales(SparseMatrix* matrix, double rowcnd, double colcnd, double amax, char* code);
void DenseEquilibrationScales(int m, int n, const double* a, double* r, double* c, double* rowcnd,
                              double* colcnd, double* amax, int* info);
void DenseApplyScales(int m, int n, double* a, const double* r, const double* c, double rowcnd,
                      double colcnd, double amax, char* code);

// Factors the sparse record in place (SparseLUFactor sets info) and estimates its
// reciprocal condition number in the 1-norm (LINPACK DGECO scheme; z: n doubles).
void SparseLUCond(SparseMatrix* matrix, double* rcond, double* z, int* info);
inline void SparseLUFactorCond(SparseMatrix* matrix, double* rcond, double* z, int* info) {
  SparseLUCond(matrix, rcond, z, info);
}
