// Implicit integration of F(t, y, y') = 0 (the residual slots of the GlobalSystem) by the
// DASKR method: variable-order (1 to 5), variable-step backward differentiation formulas
// with a Newton iteration per step whose linear systems are solved directly (dense or
// banded LU of the iteration matrix dF/dy + cj dF/dy') or by preconditioned GMRES with
// restarts; an optional calculation of consistent initial values with a line search; an
// optional search for roots of user functions between steps.
//
// Around the method the integrator runs the discontinuity protocol of the runtime: the
// model's flag word is ipar[19]; every accepted step but the first after a restart is
// checked for discontinuities, a reported one is located by bisection and the call ends
// there with idid 4. Non-finite Newton corrections count as convergence failures; twenty
// consecutive restarts stop the run.
//
// Arrays are numbered from 0 (info[11] is the twelfth entry), as the messages do, except
// where the messages themselves name other positions.
//
// info: [0] 0 first call, 1 continuation, -1 after an error; [1] vector tolerances;
// [2] return after every step; [3] stop time in rwork[0]; [4] analytic Jacobian (direct
// method); [5] banded matrix (ml, mu in iwork[0], iwork[1]); [6] maximum step in
// rwork[1]; [7] initial step in rwork[2]; [8] maximum order in iwork[2]; [9] constraints
// (codes in iwork[40..]: 1 those codes, 2 all y >= 0, 3 both); [10] initial-condition
// calculation (1 algebraic y and differential y' from y, 2 y from y'); [11] Krylov
// method; [12] Krylov settings in iwork[23..25] and rwork[9]; [13] return after the
// initial-condition calculation; [14] preconditioner set-up routine supplied; [15]
// algebraic unknowns excluded from the error test (markers +1/-1 after the constraint
// codes); [16] initial-condition controls in iwork[31..34] and rwork[13], rwork[14];
// [17] print level of the initial-condition calculation.
//
// idid: 1 a step was taken (info[2] = 1); 2 stop time reached; 3 tout reached; 4 the
// initial-condition calculation is done (info[13] = 1), or the integration stopped at a
// located discontinuity: t is the time just after it, tret with yBefore and ypBefore the
// time and state just before it; 5 a root was found; -1 the step limit of one call;
// -2 too much accuracy; -3 an invalid weight; -5 preconditioner failures; -6 error-test
// failures; -7 corrector failures; -8 singular matrix; -9 corrector and error-test
// failures; -10, -11 residual failures; -12 the initial-condition calculation failed;
// -13 the preconditioner solve failed; -14 GMRES did not converge; -33 invalid input.
// Every failure prints its diagnosis on the error stream first.
//
// The working scalars of the method are process-wide: one integration runs at a time.
#pragma once

#include <cstdint>

#include "daskr_ilu.h"

struct GlobalSystem;

// The routine handed as jac. Direct method with info[4] = 1: fills the iteration matrix
// into wp (dense by columns, or in band storage), the other arguments as available.
// Krylov method: the preconditioner set-up at (t, y, y') in wp and iwp (e.g. DJACILU).
using DaskrJacobian = void (*)(GlobalSystem* system, int* ires, const int* neq, const double* t,
                               double* y, double* yp, double* rewt, double* savr, double* wk,
                               const double* h, const double* cj, double* wp, int* iwp, int* ierr,
                               double* rpar, int* ipar);
// The preconditioner solve of the Krylov method: b := P^-1 b (e.g. DPSOLILU).
using DaskrPreconditionerSolve = void (*)(const int* neq, const double* t, const double* y,
                                          const double* yp, const double* r0, double* wk,
                                          const double* cj, const double* wght, double* wp,
                                          int* iwp, double* b, const double* eplin, int* ierr,
                                          double* rpar, int* ipar);
// The nrt root functions at (t, y, y') into r; 0 on success.
using DaskrRootFunction = int (*)(const int* neq, const double* t, const double* y,
                                  const double* yp, const int* nrt, double* r, double* rpar,
                                  int* ipar);

// tout advances with the outputs that discrete updates inside a step write.
void ddaskr(GlobalSystem* system, const int* neq, double* t, double* y, double* yp, double* tout,
            int* info, double* rtol, double* atol, int* idid, double* rwork, const int* lrw,
            int* iwork, const int* liw, double* rpar, int* ipar, DaskrJacobian jac,
            DaskrPreconditionerSolve psol, DaskrRootFunction rt, const int* nrt, int* jroot,
            double* minStep, double* maxStep, int64_t* bdfCounts, double* tret, double* yBefore,
            double* ypBefore);

// y and y' at tx from the history that the last call of ddaskr with these arrays and options
// left in rwork and iwork: exact for a tx within the step that call ended with.
void DaskrInterpolate(const int* neq, const int* info, const double* rwork, const int* iwork,
                      const int* nrt, double tx, double* y, double* yp);
// 1 while the integration on these arrays holds a discontinuity located beyond the tout of
// the call that found it (the next call whose tout reaches it reports it); *after (when not
// null) receives the time just after it, where that call returns.
int DaskrHoldsDiscontinuity(const int* iwork, int liw, double* after = nullptr);

inline void DDASKR(GlobalSystem* system, const int* neq, double* t, double* y, double* yp,
                   double* tout, int* info, double* rtol, double* atol, int* idid, double* rwork,
                   const int* lrw, int* iwork, const int* liw, double* rpar, int* ipar,
                   DaskrJacobian jac, DaskrPreconditionerSolve psol, DaskrRootFunction rt,
                   const int* nrt, int* jroot, double* minStep, double* maxStep, int64_t* bdfCounts,
                   double* tret, double* yBefore, double* ypBefore) {
  ddaskr(system, neq, t, y, yp, tout, info, rtol, atol, idid, rwork, lrw, iwork, liw, rpar, ipar,
         jac, psol, rt, nrt, jroot, minStep, maxStep, bdfCounts, tret, yBefore, ypBefore);
}

// The residual of the model with the flag word ipar[19]; ires 0.
void EvalRes(GlobalSystem* system, const double* t, double* y, double* yp, const double* cj,
             double* delta, int* ires, double* rpar, int* ipar);
// The residual of one difference-quotient column (ipar[20], from 1): the residual-column
// slot, or the whole residual below 4 unknowns or with full-Jacobian evaluation. The
// entries the column does not affect keep what delta held.
void EvalResColumn(GlobalSystem* system, const double* t, double* y, double* yp, const double* cj,
                   double* delta, int* ires, double* rpar, int* ipar);

// Weights rtol |y| + atol (element i of the tolerances when iwt = 1, else the first).
void DDAWTS(const int* neq, const int* iwt, const double* rtol, const double* atol, const double* y,
            double* wt, double* rpar, int* ipar);
// ier: the first index (from 1) of a weight <= 0, the weights unchanged; else 0 and every
// weight inverted.
void DINVWT(const int* neq, double* wt, int* ier);
// Weighted root-mean-square norm with inverse weights w, scaled by its largest term.
double DDWNRM(const int* neq, const double* v, const double* w, double* rpar, int* ipar);
// iret: the first index (from 1) of a y that violates its constraint code, else 0.
void DCNST0(const int* neq, const double* y, const int* icnstr, int* iret);
