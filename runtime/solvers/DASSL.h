// Implicit integration of F(t, y, y') = 0 (the residual slot of the GlobalSystem) by the
// DASSL method: variable-order (1 to 5), variable-step backward differentiation formulas
// in fixed-leading-coefficient form on modified divided differences, with a Newton
// corrector on the iteration matrix dF/dy + cj dF/dy'. Around the method the integrator
// runs the discontinuity protocol of the runtime, the output, linear-analysis and
// discrete-update hooks, and a consistent start (myaini) that finds steady states and
// consistent initial values, with locked states, by a pseudo-transient damped Newton
// iteration.
//
// Changes against the published driver and step: tolerances are always vectors; a step
// whose corrector converged is always accepted (the error estimates choose order and
// step only); a failed corrector shrinks the step tenfold and hands it back; the error
// weights, the convergence weights, the difference array and the held flags live in
// vectors of the integrator's own; idid 4 reports a located discontinuity, with the
// solution just before it in yBefore/ypBefore at tret.
//
// The working vectors of the integrator and of the consistent start are process-wide:
// one integration runs at a time. They grow when a later call has more unknowns.
//
// Arrays are numbered from 0 (info[11] is the twelfth entry), as the messages do.
#pragma once

#include <cstdint>

struct GlobalSystem;
struct SparseMatrix;

// ---- Driver -----------------------------------------------------------------------

// rwork fixed block: [0] tstop, [1] hmax, [2] h, [3] tn, [4] cj, [5] cjold, [6] hold,
// [7] s, [8] uround, [10..15] alpha, [16..21] beta, [22..27] gamma, [28..33] psi,
// [34..39] sigma, [40..] the banded matrix and its save area (info[5] = 1).
// iwork fixed block: [0] ml, [1] mu, [2] maximum order, [3] matrix type (1 analytic full,
// 2 full by differences, 3 none, 4 analytic banded, 5 banded by differences), [4] jcalc,
// [5] iphase, [6] k, [7] kold, [8] ns, [9] steps at the start of the call, [10] steps,
// [11] residual evaluations, [12] Jacobian evaluations, [13] error-test failures,
// [14] corrector failures, [15] matrix length, [20..19 + neq] banded pivots,
// [liw - 1] pending-discontinuity flag (callers allocate more than neq + 20 entries).
// idid: 1 step taken (info[2] = 1), 2 tstop reached, 3 tout reached, 4 stopped at a
// located discontinuity; -1 too many steps, -2 too much accuracy, -3 a weight not
// positive, -7 corrector failures, -8 singular matrix, -11 step too small, -33 invalid
// input (the diagnosis is printed on the error stream).
void ddassl(GlobalSystem* system, SparseMatrix* J, int* neq, double* t, double* y, double* yp,
            double* tout, int* info, double* rtol, double* atol, int* idid, double* rwork, int* lrw,
            int* iwork, int* liw, double* minStep, double* maxStep, int64_t* bdfCounts,
            int* markers, double* tret, double* yBefore, double* ypBefore);
// 1 while the integration on these arrays holds a discontinuity located beyond the tout of
// the call that found it (the next call whose tout reaches it reports it); *after (when not
// null) receives the time just after it, where that call returns.
int DasslHoldsDiscontinuity(const int* iwork, int liw, double* after = nullptr);
// y and y' at tx from the history that the last call of ddassl left in rwork and iwork (and
// its own difference array): exact for a tx within the step that call ended with.
void DasslInterpolate(const int* neq, const double* rwork, const int* iwork, double tx, double* y,
                      double* yp);

// y and y' at tx from the difference array of the step that ended at tn.
void ddatrp(const double* tn, const double* tx, double* yOut, double* ypOut, const int* neq,
            const int* kold, const double* phi, const double* psi);
// w[i] = atol[i] + rtol[i] |v[i]|.
void ddawts(const int* neq, const double* rtol, const double* atol, const double* v, double* w);
// sqrt(sum (v[i] / w[i])^2 / n).
double ddanrm(const int* n, const double* v, const double* w);
// The same over the unknowns whose marker is 0 (all without markers); 0 when none.
double MaskedNorm(const int* n, const double* v, const double* w, const int* markers);
// 1-based index of the largest |a[i] b[i]|, the first winning; 1 when all are 0.
void FindControllingState(const int* n, const double* a, const double* b, int* index);

// The discrete updates scheduled within the step that ended at tn, up to tq: the outputs
// due before each update (tout advances by the communication interval), the analyses
// due, the update, and the check at tq. yOut and ypOut are scratch.
void HandleDiscreteUpdatesInStep(GlobalSystem* system, const double* tn, const double* tq,
                                 const int* neq, const int* kold, double* yOut, double* ypOut,
                                 double* delta, const double* phi, const double* psi, double* tout);
// Every requested linear analysis due up to upTo, on y and y' interpolated from the step
// that ended at tn; y and y' are left at the last analysis time.
void RunDueLinearAnalyses(GlobalSystem* system, const double* tn, const double* upTo, double* y,
                          double* yp, const int* neq, const int* kold, const double* phi,
                          const double* psi);

// ---- Step, iteration matrix and solves --------------------------------------------

// One step attempt. idid on return: 1 (a step was taken, or a failed corrector handed
// back with a smaller h), 4 (a discontinuity was located: tdisc is the time just after
// it, tret and the before-vectors the time just before it; tn stays at the step end,
// where the difference array is anchored), -7 or -8.
void ddastp(GlobalSystem* system, SparseMatrix* J, double* tn, double* tdisc, double* y, double* yp,
            const int* neq, double* h, double* wt, int* info, int* idid, double* phi, double* wm,
            int* iwork, double* alpha, double* beta, double* gamma, double* psi, double* sigma,
            double* cj, double* cjold, double* hold, double* s, const double* hmin,
            const double* uround, int* iphase, int* jcalc, int* k, int* kold, int* ns,
            const int* nonNegative, const int* ntemp, double* minStep, double* maxStep,
            int64_t* bdfCounts, const double* wc, const int* markers, int* held, double* tret,
            double* yBefore, double* ypBefore, double* tout);
// The iteration matrix at (x, y, y') from the residual delta there, factored; ier != 0
// when the factorisation failed. column is scratch of neq doubles.
void ddajac(GlobalSystem* system, SparseMatrix* J, const int* neq, const double* x, double* y,
            double* yp, const double* delta, const double* cj, const double* h, int* ier,
            const double* wt, double* column, double* wm, int* iwork, const double* uround,
            const int* ntemp);
// b := (iteration matrix)^-1 b with the last factors; wm holds the banded factors
// (rwork from entry 40) for matrix types 4 and 5 and is not read otherwise.
void ddaslv(const SparseMatrix* J, const int* neq, double* b, const double* wm, const int* iwork);

// ---- Consistent start -------------------------------------------------------------

// Starting values at the fixed time t: a steady state in a stabilizing run, consistent
// initial values otherwise. Free states are solved for their values (derivatives held),
// locked states for their derivatives (values held). span points at the implicit
// driver's span (end minus start time), read only for the initial-derivative step;
// markers flags algebraic unknowns (may be null when neq = nStates). options: bit 1 lock
// non-propagating states, bit 2 diagnose a rank-deficient matrix, bit 4 pseudo time for
// all unknowns. outcome: 0 solved, 1 no good solution, 2 solved with some |y| > 1e10.
void myaini(GlobalSystem* system, SparseMatrix* J, const int* nStates, const double* t, double* y,
            double* yp, const int* neq, double* rwork, int* iwork, const double* uround,
            const double* rtol, const double* atol, const double* span, int64_t* passCount,
            const int* markers, int* failCount, int64_t* discontinuityCount, int options,
            int* outcome, int stateProtection, int firstPass);
// One Newton pass towards F(v) - (v - x)/e = 0.
void ConsistentStartPass(GlobalSystem* system, SparseMatrix* J, int* iterations, const int* neq,
                         double* y, double* yp, const double* x, double* delta, double* wt,
                         const double* e, int* iwork, const double* t, const double* h,
                         int* jacState, int pass, int* outcome, int* converged, int* success,
                         const double* uround, const double* rtol, const double* atol);
// The residual as the consistent start and the step evaluate it. With state protection
// the model works on a copy of y with a mode word of its own, and a state it assigns is
// reported to a mode-2 caller as mode 3.
void evalfunc(GlobalSystem* system, double t, double* y, double* yp, double* delta, int* mode);
// Bisection between the last accepted unknowns x and the current point (y, y'), which
// reported a discontinuity; (y, y') ends at the first point found past it.
void LocateDiscontinuity(GlobalSystem* system, int neq, double t, double* y, double* yp, double* x,
                         double* delta, int* mode);
void EndConsistentStart(GlobalSystem* system, double t, double* y, double* yp, double* delta);
// Consistent derivatives by one implicit Euler step of size h from (t, y, y'); the
// results in yNew and ypNew; idid 1, or -12 on failure.
void ddaini(GlobalSystem* system, SparseMatrix* J, const double* t, const double* y,
            const double* yp, double* yNew, double* ypNew, const int* neq, double* h, double* wt,
            int* idid, double* delta, double* rwork, int* iwork, const double* hmin,
            const double* uround, const int* nonNegative, const int* ntemp, const double* rtol,
            const double* atol);
// ddanrm over the unknowns of kinds 0 and 1 only; 0 when there are none.
double FreeUnknownsNorm(const int* n, const double* v, const double* w);

// ---- Consistent-start iteration matrix and rank diagnosis ---------------------------
//
// Kinds of the unknowns: 0 free (the value is solved for, from -dF/dy), 1 algebraic with
// marker (value, -dF/dy), 2 locked or a derivative unknown (the derivative, -dF/dy'),
// 3 non-propagating free unknown (the derivative, -dF/dy'). Every matrix holds -dF/dv
// plus the pseudo-time term 1/e on the diagonal.

// Classifies the unknowns (first call), builds and rank-tests J and factors it when the
// rank is full (jacState 0), else jacState -1. Returns whether an algebraic unknown
// without marker was met in the first classification.
int AnalyseJacobianRank(GlobalSystem* system, SparseMatrix* J, int neq, int nStates, double t,
                        double* y, double* yp, double* scratch, int* kinds, double* e,
                        const int* markers, double* h, int* jacState);
// J = column i of A (-dF/dy') for kinds 2 and 3, of B (-dF/dy) for kinds 0 and 1, then
// the pseudo-time diagonal.
void AssembleConsistentJacobian(int n, int* kinds, double h, double* e, SparseMatrix* J,
                                const SparseMatrix* A, const SparseMatrix* B);
void AddPseudoTimeDiagonal(int n, const int* kinds, double h, SparseMatrix* J, double* e);
// Rank by elimination; destroys J and leaves the column permutation in its pivotRow
// (entry i: the column standing at position i).
int GetJacobianRank(SparseMatrix* J);
// Complete pivoting step of the dense rank when column start is zero.
void DoColumnOps(int n, double* data, int start, double* max, int32_t* perm);
// The diagnosis of a rank-deficient matrix with the single locks or unlocks that cure
// it; J is overwritten.
void ReportJacobianRank(int n, int rank, double t, const double* y, const double* yp, int* kinds,
                        double h, double* e, SparseMatrix* J, const SparseMatrix* A,
                        const SparseMatrix* B);
// J by one-sided residual differences at the current point, with the pseudo-time
// diagonal, factored with a condition estimate; singular != 0 when that failed.
void myjac(GlobalSystem* system, SparseMatrix* J, const int* neq, const double* t, double* y,
           double* yp, const double* delta, int* singular, const double* wt, int* iwork,
           const double* uround, const double* h, const double* x, int* kinds, double* e);
// One column of -dF/dv; the number of exactly zero entries.
int GetColumnOfJac(GlobalSystem* system, int n, int column, double del, double t, double* y,
                   double* yp, const double* delta, double* out);
// Newton damping from the reciprocal condition number (0.1 to 0.75).
double SetNewtonDamping(double rcond);
