// Linear analysis of an implicit model G(t, y, y') = 0 (the residual slot of the
// GlobalSystem) with observer variables z, reduced to explicit state-space form
//   x' = A x + B u + B1 u' + B2 u'' + B3 u'''
//   z  = C x + D u + D1 u' + D2 u'' + D3 u'''
// for the free states x, controls u and observers z of the linear-analysis details
// (LAfuncs.h). The linearised quantities, all SparseMatrix records (sparse above 50 free
// states):
//   E = -dG/dy'   n x n        A = dG/dy   n x n        B = dG/du   n rows, m columns
//   C = dz/dy     p x n        D = dz/du   p x m        F = dz/dy'  p x n
// Every column is a central difference with the adaptive step, retries and Richardson
// extrapolation of the explicit linear analysis (linearisation.h); every evaluation goes
// through the residual slot with flag 5, except the base evaluation of a control column
// (flag 1).
//
// The reduction eliminates E with full pivoting. A zero block of rows of E holds
// algebraic equations: each is differentiated once (its A row moves into E, the B levels
// shift up by one derivative of u) and the elimination starts again; the number of such
// passes is the index of nilpotency, 0 for a regular E. E carries the column permutation
// of the pivoting in its pivotRow array (entry k: the column position of state k).
//
// A model evaluated by this module reports computed control variables through
// LAPerturbVariable or LAPerturbImplicitVariable after each variable it stores while its
// flag is 5; either serves.
#pragma once

#include <cstdint>

struct GlobalSystem;
struct SparseMatrix;

// Linear analysis at (t, y, y') written to the next numbered Jacobian file
// ("<name>.jac<counter>[.<batch extension>]", numbered apart from the explicit files).
void WriteImplicitJacobianFile(GlobalSystem* system, int nStates, double t, double* y, double* yp);
// 1 with the reduced A, B, C and D handed to the caller (null where a size is 0), 0 on
// failure with none handed out.
int ComputeImplicitLAMatrices(GlobalSystem* system, int nStates, double t, double* y, double* yp,
                              SparseMatrix** A, SparseMatrix** B, SparseMatrix** C,
                              SparseMatrix** D);
// The reduced state matrix of all nStates unknowns (no controls, observers or fixed
// slots); valid 0 when a builder or the reduction failed. Null with valid 1 for n < 1.
SparseMatrix* ALA_ImplicitJacobian(GlobalSystem* system, int nStates, double t, double* y,
                                   double* yp, int* valid);

// Column builders: fill a matrix created by the caller; 1, or 0 when the work arrays
// cannot be allocated. rows is the row count of the matrix. With allStates = 1 the E and
// A builders take every state slot, fixed or not; otherwise only the free ones.
int BuildImplicitE(GlobalSystem* system, int nStates, int rows, double t, double* y, double* yp,
                   int allStates, SparseMatrix* matrix);
int BuildImplicitA(GlobalSystem* system, int nStates, int rows, double t, double* y, double* yp,
                   int allStates, SparseMatrix* matrix);
int BuildImplicitB(GlobalSystem* system, int nStates, int rows, int columns, double t, double* y,
                   double* yp, SparseMatrix* matrix);
int BuildImplicitC(GlobalSystem* system, int nStates, int rows, int columns, double t, double* y,
                   double* yp, SparseMatrix* matrix);
int BuildImplicitD(GlobalSystem* system, int nStates, int rows, int columns, double t, double* y,
                   double* yp, SparseMatrix* matrix);
int BuildImplicitF(GlobalSystem* system, int nStates, int rows, int columns, double t, double* y,
                   double* yp, SparseMatrix* matrix);

// One residual evaluation with flag 5.
void EvaluateResidualForLA(GlobalSystem* system, double t, double* y, double* yp, double* delta);
// While a control column runs: adds the perturbation to the control once the model has
// computed it (value no longer -1e30) and sets *flag to 1.
void LAPerturbImplicitVariable(GlobalSystem* system, int* flag);
// Ends any control perturbation of this module.
void ClearImplicitPerturbation();

// The reduction, in place: A, B and the created B1..B3 (and D1..D3, zero) become the
// reduced matrices, E is consumed. 1 on success, 0 after the failure messages. The sparse
// form runs on sparse E, A, B, C, D and F; both forms compute the same result.
int ReduceImplicitSystemSparse(int* nu, SparseMatrix* E, SparseMatrix* A, SparseMatrix* B,
                               SparseMatrix* C, SparseMatrix* D, SparseMatrix* F, SparseMatrix** B1,
                               SparseMatrix** B2, SparseMatrix** B3, SparseMatrix** D1,
                               SparseMatrix** D2, SparseMatrix** D3);
int ReduceImplicitSystemFull(int* nu, SparseMatrix* E, SparseMatrix* A, SparseMatrix* B,
                             SparseMatrix* C, SparseMatrix* D, SparseMatrix* F, SparseMatrix** B1,
                             SparseMatrix** B2, SparseMatrix** B3, SparseMatrix** D1,
                             SparseMatrix** D2, SparseMatrix** D3);
// After a successful reduction: C += F A, D += F B, Dk += F Bk for the existing pairs.
void CorrectOutputsSparse(SparseMatrix* A, SparseMatrix* B, SparseMatrix* B1, SparseMatrix* B2,
                          SparseMatrix* B3, SparseMatrix* C, SparseMatrix* D, SparseMatrix* D1,
                          SparseMatrix* D2, SparseMatrix* D3, SparseMatrix* F);
void CorrectOutputsFull(SparseMatrix* A, SparseMatrix* B, SparseMatrix* B1, SparseMatrix* B2,
                        SparseMatrix* B3, SparseMatrix* C, SparseMatrix* D, SparseMatrix* D1,
                        SparseMatrix* D2, SparseMatrix* D3, SparseMatrix* F);

// Full pivot search over rows and columns i..n-1 of a sparse square matrix: the entry of
// largest magnitude, column by column from column i and within a column from row i up,
// the first maximum winning. When it is not zero, rows i and *pivotRow and columns i and
// *pivotColumn are exchanged in the matrix (the caller records the column exchange in
// its permutation and exchanges the rows of the matrices that go with it). Returns the
// magnitude.
double SparsePivotSearch(SparseMatrix* matrix, int i, int* pivotRow, int* pivotColumn);
// Position of value in list[0..count-1], -1 when absent.
int FindInList(const int32_t* list, int count, int value);

// The DASSL iteration matrix dG/dy + cj dG/dy' over all n state slots from linear-analysis
// columns, factorised in place (PD's pivots); info 0, or the zero-pivot indication of the
// factorisation (a failed builder leaves a zero matrix, whose factorisation fails).
void ComputeIterationMatrixByLA(GlobalSystem* system, SparseMatrix* PD, double t, int n, double cj,
                                double* y, double* yp, int* info);
// E = -dG/dy' and negA = -dG/dy over all state slots, then M assembled from them by the
// consistent-start iteration (AssembleConsistentJacobian with lockFlags as the unknown
// kinds, h and work as the pseudo-time divisors). 0 on success (also for n < 1), -1 when a
// builder failed: E and negA are then released.
int BuildConsistentStartMatrices(GlobalSystem* system, int n, double t, double* y, double* yp,
                                 int* lockFlags, double h, SparseMatrix* M, double* work,
                                 SparseMatrix* E, SparseMatrix* negA);
// Rank of a square sparse matrix by Gaussian elimination; the matrix is destroyed and its
// pivotRow holds the column permutation (entry i: the column standing at position i).
int SparseRank(SparseMatrix* matrix);
