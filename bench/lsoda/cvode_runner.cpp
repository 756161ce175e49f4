// The reference side: only this file sees the installed library's headers.
#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>
#include <sunnonlinsol/sunnonlinsol_fixedpoint.h>

#include "problems.h"

namespace lsoda_bench {
namespace {

// Reaches Rhs as CVODE's untyped user data. RunCvode keeps it on its stack, which is enough
// because the solver is freed before that function returns.
struct Context {
  const Problem* problem;
  long evaluations;
};

// The count includes the calls CVODE makes to build a Jacobian by difference quotients, since no
// Jacobian function is set: 40 per dense Jacobian for the brusselator. CVODE's own evaluation
// counter leaves those out. Returning 0 reports success for every evaluation.
int Rhs(realtype t, N_Vector y, N_Vector ydot, void* data) {
  auto* c = static_cast<Context*>(data);
  ++c->evaluations;
  Evaluate(*c->problem, t, N_VGetArrayPointer(y), N_VGetArrayPointer(ydot));
  return 0;
}

}  // namespace

RunResult RunCvode(const Problem& p, double rtol, double atol, bool forceBdf) {
  RunResult result;
  Context context{&p, 0};
  SUNContext ctx = nullptr;
  SUNContext_Create(nullptr, &ctx);
  N_Vector y = N_VNew_Serial(p.n, ctx);
  for (int i = 0; i < p.n; ++i) N_VGetArrayPointer(y)[i] = p.y0[i];
  bool bdf = p.stiff || forceBdf;
  void* mem = CVodeCreate(bdf ? CV_BDF : CV_ADAMS, ctx);
  CVodeInit(mem, Rhs, 0.0, y);
  CVodeSStolerances(mem, rtol, atol);
  CVodeSetUserData(mem, &context);
  // The limit applies to each CVode call, that is to each output time, and replaces a default of
  // 500 steps.
  CVodeSetMaxNumSteps(mem, 10000000);
  SUNMatrix A = nullptr;
  SUNLinearSolver LS = nullptr;
  SUNNonlinearSolver NLS = nullptr;
  if (bdf) {
    A = SUNDenseMatrix(p.n, p.n, ctx);
    LS = SUNLinSol_Dense(y, A, ctx);
    CVodeSetLinearSolver(mem, LS, A);
  } else {
    // The 0 asks for plain fixed-point iteration without acceleration vectors, so this branch
    // needs no matrix or linear solver.
    NLS = SUNNonlinSol_FixedPoint(y, 0, ctx);
    CVodeSetNonlinearSolver(mem, NLS);
  }
  realtype t = 0;
  for (double tOut : OutputTimesOf(p)) {
    // CV_NORMAL lets the solver step past tOut and interpolate back, so the output times do not
    // dictate the step sizes. After a negative flag, y holds only the times reached so far.
    result.flag = CVode(mem, tOut, y, &t, CV_NORMAL);
    if (result.flag < 0) break;
    result.y.emplace_back(N_VGetArrayPointer(y), N_VGetArrayPointer(y) + p.n);
  }
  long steps = 0, jacobians = 0;
  CVodeGetNumSteps(mem, &steps);
  result.steps = steps;
  if (bdf) {
    CVodeGetNumJacEvals(mem, &jacobians);
    result.jacobians = jacobians;
  }
  result.rhsEvals = context.evaluations;
  // The integrator goes first because it still refers to the solvers and the matrix; the context
  // goes last because all of them were created from it.
  CVodeFree(&mem);
  if (NLS) SUNNonlinSolFree(NLS);
  if (LS) SUNLinSolFree(LS);
  if (A) SUNMatDestroy(A);
  N_VDestroy(y);
  SUNContext_Free(&ctx);
  return result;
}

}  // namespace lsoda_bench
