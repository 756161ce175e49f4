// The routines of the DASKR integrator behind ddaskr (DASKR.h): the step, the nonlinear
// and linear solvers of the direct and the Krylov path, the initial-condition
// calculation and the root search, with the work-array layout they share. The
// interpolation, the controlling-unknown search and the process-wide vectors are those of
// the DASSL integrator (DASSL.h), whose method this one shares.
#pragma once

#include <cstdint>

#include "DASKR.h"
#include "DASSL.h"

// Fixed positions of the work arrays, counted from 0 (entry k is the published
// position k + 1).
namespace daskr {

// iwork
constexpr int kMl = 0, kMu = 1, kMaxOrder = 2, kMatrixType = 3, kJcalc = 4, kPhase = 5, kOrder = 6,
              kOldOrder = 7, kNs = 8, kStepsAtCall = 9, kSteps = 10, kResiduals = 11,
              kJacobians = 12, kErrorTestFailures = 13, kNonlinearFailures = 14,
              kLinearFailures = 15, kIntegerLength = 16, kRealLength = 17,
              kNonlinearIterations = 18, kLinearIterations = 19, kPreconditionerSolves = 20,
              kMatrixLength = 21, kMethod = 22, kMaxl = 23, kKmp = 24, kRestarts = 25,
              kPreconditionerReal = 26, kPreconditionerInteger = 27, kPreconditionerRealAt = 28,
              kIntegerWorkAt = 29, kPrintLevel = 30, kIcIterations = 31, kIcJacobians = 32,
              kIcStepReductions = 33, kLineSearchOff = 34, kRootEvaluations = 35, kRootFound = 36,
              kConstraints = 40;
// rwork
constexpr int kTstop = 0, kHmax = 1, kH = 2, kTn = 3, kCj = 4, kCjOld = 5, kHold = 6, kS = 7,
              kRound = 8, kKrylovTolerance = 9, kSqrtN = 10, kRsqrtN = 11, kNewtonTolerance = 12,
              kStepTolerance = 13, kIcTolerance = 14, kAlpha = 20, kBeta = 26, kGamma = 32,
              kPsi = 38, kSigma = 44, kRootTime = 50, kLastReturn = 51, kFirstVector = 60;

// The matrix type of the direct path: full by differences.
constexpr int kFullDifferences = 2;

}  // namespace daskr

// A nonlinear solver of the step (DNEDD or DNEDK).
using DaskrNonlinearSolver =
    void (*)(GlobalSystem* system, double* x, double* y, double* yp, const int* neq,
             DaskrJacobian jac, DaskrPreconditionerSolve psol, double* h, double* wt,
             const int* jstart, int* idid, double* rpar, int* ipar, double* phi, double* gamma,
             double* savr, double* delta, double* e, double* wm, int* iwm, double* cj,
             double* cjold, double* cjlast, double* s, const double* uround, const double* epli,
             const double* sqrtn, const double* rsqrtn, const double* epcon, int* jcalc,
             const int* jflg, const int* kp1, const int* nonneg, const int* ntype, int* iernls);

// ---- Step ---------------------------------------------------------------------------

// One step from x. idid: 1 taken; 4 a discontinuity was located (tdisc the time just
// after it, tret with yBefore and ypBefore just before it; y and y' at tdisc, x the end
// of the step); negative on failure. nextPrintTime advances with the outputs that the
// discrete updates of the step write.
void DDSTP(GlobalSystem* system, double* x, double* y, double* yp, const int* neq,
           DaskrJacobian jac, DaskrPreconditionerSolve psol, double* h, double* wt, double* vt,
           int* jstart, int* idid, double* rpar, int* ipar, double* phi, double* savr,
           double* delta, double* e, double* wm, int* iwm, double* alpha, double* beta,
           double* gamma, double* psi, double* sigma, double* cj, double* cjold, double* hold,
           double* s, const double* hmin, const double* uround, const double* epli,
           const double* sqrtn, const double* rsqrtn, const double* epcon, int* iphase, int* jcalc,
           const int* jflg, int* k, int* kold, int* ns, const int* nonneg, const int* ntype,
           DaskrNonlinearSolver nls, double* tdisc, double* minStep, double* maxStep,
           int64_t* bdfCounts, double* nextPrintTime, double* tret, double* yBefore,
           double* ypBefore, int* stepFlags);

// ---- Direct path ----------------------------------------------------------------------

void DNEDD(GlobalSystem* system, double* x, double* y, double* yp, const int* neq,
           DaskrJacobian jac, DaskrPreconditionerSolve psol, double* h, double* wt,
           const int* jstart, int* idid, double* rpar, int* ipar, double* phi, double* gamma,
           double* savr, double* delta, double* e, double* wm, int* iwm, double* cj, double* cjold,
           double* cjlast, double* s, const double* uround, const double* epli, const double* sqrtn,
           const double* rsqrtn, const double* epcon, int* jcalc, const int* jflg, const int* kp1,
           const int* nonneg, const int* ntype, int* iernls);
// Newton iteration on the factored matrix; iernew 0 converged, 1 recoverable failure,
// -1 unrecoverable.
void DNSD(GlobalSystem* system, double* x, double* y, double* yp, const int* neq, double* wt,
          double* rpar, int* ipar, double* delta, double* e, double* wm, int* iwm, const double* cj,
          const double* epcon, double* s, const double* confac, const double* tolnew,
          const int* muldel, const int* maxit, int* ires, int* iernew);
// The iteration matrix at (x, y, y') from the residual delta there, factored; ier != 0
// when singular. e is scratch.
void DMATD(GlobalSystem* system, const int* neq, double* x, double* y, double* yp, double* delta,
           const double* cj, const double* h, int* ier, double* ewt, double* e, double* wm,
           int* iwm, int* ires, const double* uround, DaskrJacobian jac, double* rpar, int* ipar);
void DSLVD(const int* neq, double* delta, double* wm, int* iwm);

// ---- Krylov path ----------------------------------------------------------------------

void DNEDK(GlobalSystem* system, double* x, double* y, double* yp, const int* neq,
           DaskrJacobian jac, DaskrPreconditionerSolve psol, double* h, double* wt,
           const int* jstart, int* idid, double* rpar, int* ipar, double* phi, double* gamma,
           double* savr, double* delta, double* e, double* wm, int* iwm, double* cj, double* cjold,
           double* cjlast, double* s, const double* uround, const double* epli, const double* sqrtn,
           const double* rsqrtn, const double* epcon, int* jcalc, const int* jflg, const int* kp1,
           const int* nonneg, const int* ntype, int* iernls);
void DNSK(GlobalSystem* system, double* x, double* y, double* yp, const int* neq,
          DaskrPreconditionerSolve psol, double* wt, double* rpar, int* ipar, double* savr,
          double* delta, double* e, double* wm, int* iwm, const double* cj, const double* sqrtn,
          const double* rsqrtn, const double* eplin, const double* epcon, double* s,
          const double* confac, const double* tolnew, const int* muldel, const int* maxit,
          int* ires, int* iersl, int* iernew);
// x := the solution of the preconditioned Newton system for the residual savr, by GMRES
// with restarts (work in wm). iersl 0, 1 no convergence, -1 preconditioner failure.
void DSLVK(GlobalSystem* system, const int* neq, double* y, const double* tn, double* yp,
           double* savr, double* x, double* ewt, double* wm, int* iwm, int* ires,
           DaskrPreconditionerSolve psol, int* iersl, const double* cj, const double* eplin,
           const double* sqrtn, const double* rsqrtn, double* rhok, double* rpar, int* ipar);
void DSPIGM(GlobalSystem* system, const int* neq, const double* tn, double* y, double* yp,
            double* savr, double* r, double* wght, const int* maxl, const int* maxlp1,
            const int* kmp, const double* eplin, const double* cj, int* ires, int* nre,
            DaskrPreconditionerSolve psol, int* npsl, double* z, double* v, double* hes, double* q,
            int* lgmr, double* wp, int* iwp, double* wk, double* dl, double* rhok, int* iflag,
            const int* irst, const int* nrsts, double* rpar, int* ipar);
// z = P^-1 (dF/dy + cj dF/dy') D^-1 v, D-scaled, by one residual difference.
void DATV(GlobalSystem* system, const int* neq, double* y, const double* tn, double* yp,
          double* savr, const double* v, const double* wght, double* yptem,
          DaskrPreconditionerSolve psol, double* z, double* vtem, double* wp, int* iwp,
          const double* cj, const double* eplin, int* ier, int* nre, int* npsl, int* ires,
          double* rpar, int* ipar);
void DORTH(double* vnew, const double* v, double* hes, const int* n, const int* ll,
           const int* ldhes, const int* kmp, double* snormw);
void DHEQR(double* a, const int* lda, const int* n, double* q, int* info, const int* ijob);
void DHELS(const double* a, const int* lda, const int* n, const double* q, double* b);

// ---- Initial conditions -------------------------------------------------------------

// The initial-condition calculation: icopt 1 differential y' and algebraic y from the
// differential y, 2 y from y'. idid 1, or -12 on failure.
void DDASIC(GlobalSystem* system, double* x, double* y, double* yp, const int* neq,
            const int* icopt, const int* id, DaskrJacobian jac, DaskrPreconditionerSolve psol,
            double* h, const double* tscale, double* wt, const int* nic, int* idid, double* rpar,
            int* ipar, double* phi, double* savr, double* delta, double* e, double* yic,
            double* ypic, double* pwk, double* wm, int* iwm, const double* uround,
            const double* epli, const double* sqrtn, const double* rsqrtn, const double* epconi,
            const double* stptol, const int* jflg, const int* icnflg, const int* icnstr, int nlsic);
void DDASID(GlobalSystem* system, double* x, double* y, double* yp, const int* neq,
            const int* icopt, const int* id, DaskrJacobian jac, double* h, const double* tscale,
            double* wt, double* rpar, int* ipar, double* delta, double* r, double* yic,
            double* ypic, double* wm, int* iwm, const double* cj, const double* uround,
            const double* epcon, const double* ratemx, const double* stptol, const int* icnflg,
            const int* icnstr, int* iernls);
void DNSID(GlobalSystem* system, double* x, double* y, double* yp, const int* neq, const int* icopt,
           const int* id, double* wt, double* rpar, int* ipar, double* delta, double* r,
           double* yic, double* ypic, double* wm, int* iwm, const double* cj, const double* tscale,
           const double* epcon, const double* ratemx, const int* maxit, const double* stptol,
           const int* icnflg, const int* icnstr, int* iernew);
void DLINSD(GlobalSystem* system, const int* neq, double* y, double* t, double* yp,
            const double* cj, const double* tscale, double* p, double* pnrm, double* wt,
            const int* lsoff, const double* stptol, int* iret, int* ires, double* wm, int* iwm,
            double* fnrm, const int* icopt, const int* id, double* r, double* ynew, double* ypnew,
            const int* icnflg, const int* icnstr, const double* rlx, double* rpar, int* ipar);
void DFNRMD(GlobalSystem* system, const int* neq, double* y, double* t, double* yp, double* r,
            const double* cj, const double* tscale, double* wt, int* ires, double* fnorm,
            double* wm, int* iwm, double* rpar, int* ipar);
void DDASIK(GlobalSystem* system, double* x, double* y, double* yp, const int* neq,
            const int* icopt, const int* id, DaskrJacobian jac, DaskrPreconditionerSolve psol,
            double* h, const double* tscale, double* wt, int* jskip, double* rpar, int* ipar,
            double* savr, double* delta, double* r, double* yic, double* ypic, double* pwk,
            double* wm, int* iwm, const double* cj, const double* uround, const double* epli,
            const double* sqrtn, const double* rsqrtn, const double* epcon, const double* ratemx,
            const double* stptol, const int* jflg, const int* icnflg, const int* icnstr,
            int* iernls);
void DNSIK(GlobalSystem* system, double* x, double* y, double* yp, const int* neq, const int* icopt,
           const int* id, DaskrPreconditionerSolve psol, double* wt, double* rpar, int* ipar,
           double* savr, double* delta, double* r, double* yic, double* ypic, double* pwk,
           double* wm, int* iwm, const double* cj, const double* tscale, const double* sqrtn,
           const double* rsqrtn, const double* eplin, const double* epcon, const double* ratemx,
           const int* maxit, const double* stptol, const int* icnflg, const int* icnstr,
           int* iernew);
void DLINSK(GlobalSystem* system, const int* neq, double* y, double* t, double* yp, double* savr,
            const double* cj, const double* tscale, double* p, double* pnrm, double* wt,
            const double* sqrtn, const double* rsqrtn, const int* lsoff, const double* stptol,
            int* iret, int* ires, DaskrPreconditionerSolve psol, double* wm, int* iwm,
            const double* rhok, double* fnrm, const int* icopt, const int* id, double* wp, int* iwp,
            double* r, const double* eplin, double* ynew, double* ypnew, double* pwk,
            const int* icnflg, const int* icnstr, const double* rlx, double* rpar, int* ipar);
void DFNRMK(GlobalSystem* system, const int* neq, double* y, double* t, double* yp, double* savr,
            double* r, const double* cj, const double* tscale, double* wt, const double* sqrtn,
            const double* rsqrtn, int* ires, DaskrPreconditionerSolve psol, const int* irin,
            int* ier, double* fnorm, const double* eplin, double* wp, int* iwp, double* pwk,
            double* rpar, int* ipar);
// Constraint test of a proposed step: iret 1 with a reduced step norm tau and the
// violating unknown ivar, else 0.
void DCNSTR(const int* neq, const double* y, const double* ynew, const int* icnstr, double* tau,
            const double* rlx, int* iret, int* ivar);
// (ynew, ypnew) = (y, y') moved by rl along p: algebraic y (id < 0) or differential y'
// for icopt 1, y for icopt 2.
void DYYPNW(const int* neq, const double* y, const double* yp, const double* cj, const double* rl,
            const double* p, const int* icopt, const int* id, double* ynew, double* ypnew);

// ---- Roots ----------------------------------------------------------------------------

// job 1 at the start, 2 on a continuation call, 3 after a step; irt -1 ill-defined
// roots, 1 a root (its time in rwork[kRootTime], y and y' there), 0 none.
void DRCHEK(const int* job, DaskrRootFunction rt, const int* nrt, const int* neq, const double* tn,
            const double* tout, double* y, double* yp, const double* phi, const double* psi,
            const int* kold, double* r0, double* r1, double* rx, int* jroot, int* irt,
            const double* uround, const int* info3, double* rwork, int* iwork, double* rpar,
            int* ipar);
// Illinois secant search for the first sign change of the root functions in (x0, x1];
// jflag 1 asks for the values rx at x, 2 a root at x, 3 a zero at x1 without a sign
// change, 4 none.
void DROOTS(const int* nrt, const double* hmin, int* jflag, double* x0, double* x1, double* r0,
            double* r1, double* rx, double* x, int* jroot);
