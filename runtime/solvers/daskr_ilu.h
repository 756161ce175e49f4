// Incomplete-LU preconditioner of the Krylov path of the DASKR integrator: the iteration
// matrix dF/dy + cj dF/dy' by difference quotients in compressed sparse row storage,
// optionally column-scaled, row-normalised and reordered (reverse Cuthill-McKee), and
// factored by ILUT or ILUTP (sparskit.h); the solve applies the factors.
//
// Settings, in the arrays the integrator hands over unchanged (positions from 1 in the
// names, indexes from 0 in the code): ipar(1) ML, ipar(2) MU (half-bandwidths of the
// difference groups), ipar(3) LENPFAC (room for Jacobian entries per row), ipar(4)
// LENPLUFAC (fill-in per row), ipar(5) IPREMETH (1 ILUT, 2 ILUTP), ipar(6) LFILILUT,
// ipar(7) IREORDER, ipar(8) ISRNORM, ipar(9) NORMTYPE (0 max, 1 sum, 2 Euclidean),
// ipar(10) JACOUT, ipar(11) JSCALCOL, ipar(29) output unit; rpar(1) drop tolerance,
// rpar(2) permutation tolerance. The set-up writes ipar(20) (the model's flag word),
// ipar(21) (the column being perturbed, then the factor pointer), ipar(22..26) (the
// pointers the solve reads) and adds its residual evaluations to ipar(30).
#pragma once

struct GlobalSystem;

// A residual routine in the published calling form; the preconditioner is handed one
// that is never called.
using DaskrResidualRoutine = int (*)(const double* t, const double* y, const double* yp,
                                     const double* cj, double* delta, int* ires, double* rpar,
                                     int* ipar);
int NullResidualCallback(const double* t, const double* y, const double* yp, const double* cj,
                         double* delta, int* ires, double* rpar, int* ipar);

// Checks the settings: ierr 0, the number of the first failing check (1..11 for ipar,
// 12 the output unit, 21 and 22 for rpar), 30 when lwp < lwpMin, 31 when liwp < liwpMin.
void DSPSETUP(const int* neq, const int* lwp, const int* liwp, const double* rpar, const int* ipar,
              int* ierr, int* lwpMin, int* liwpMin);

// Set-up: builds the preconditioner in wp and iwp at (t, y, y') with savr the residual
// there and rewt the inverse error weights. ierr 0 on success; ires -2 asks the
// integrator to stop.
void DJACILU(GlobalSystem* system, int* ires, const int* neq, const double* t, double* y,
             double* yp, double* rewt, double* savr, double* wk, const double* h, const double* cj,
             double* wp, int* iwp, int* ierr, double* rpar, int* ipar);
// Solve: b := P^-1 b with the factors of the last set-up; ierr 0.
void DPSOLILU(const int* neq, const double* t, const double* y, const double* yp, const double* r0,
              double* wk, const double* cj, const double* wght, double* wp, int* iwp, double* b,
              const double* eplin, int* ierr, double* rpar, int* ipar);

// The difference-quotient Jacobian in coordinate triples (rcoo, icoo, jcoo), converted to
// CSR in (jac, ja, ia). Columns are perturbed in groups of stride ML + MU + 1.
void DJCAL(GlobalSystem* system, const int* neq, const double* t, double* y, double* yp,
           const double* r0, const int* ml, const int* mu, double* wk, const double* rewt,
           DaskrResidualRoutine res, const double* h, const double* cj, const int* nnzmx,
           double* jac, int* ja, int* ia, double* rcoo, int* jcoo, int* icoo, int* ipar,
           double* rpar, int* ires, int* nre, int* ierr);
// The incomplete factors by the method named premeth ("ILUT    " or "ILUTP   ", blank-
// padded to 8 characters); any other name does nothing.
void DJILU(const int* neq, const int* nnzmx, const double* jac, int* ja, const int* ia, int* ju,
           double* plu, int* jlu, double* rwk, int* iwk, const int* lenplu, const double* tolilut,
           const int* lfililut, const double* permtol, const char* premeth, int* iperm, int* ierr);
// Reverse Cuthill-McKee reordering of the Jacobian in place (ireorder 1); awk, jwk, iwk
// receive a copy of the structure.
void DJREORD(const int* neq, const int* nnzmx, double* jac, int* ja, int* ia, double* awk, int* jwk,
             int* iwk, int* perm, int* qperm, int* levels, int* mask, const int* ireorder);
