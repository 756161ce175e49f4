// The reference side: only this file sees the installed library's headers.
#include <ida/ida.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "problems.h"

namespace dassl_bench {
namespace {

// Integrates one problem with IDA and its dense direct solver, returning the solution at the
// output times with the run's counts. RunIda keeps a Context on its own stack and registers it as
// user data; IDA hands it back to Residual, which counts the call and evaluates the problem into
// IDA's vectors.
struct Context {
  const Problem* problem;
  long evaluations;
};

int Residual(realtype t, N_Vector y, N_Vector yp, N_Vector delta, void* data) {
  auto* c = static_cast<Context*>(data);
  // No Jacobian function is set, so IDA forms difference quotients through this callback: with n =
  // 3, each Jacobian adds three evaluations.
  ++c->evaluations;
  EvaluateResidual(*c->problem, t, N_VGetArrayPointer(y), N_VGetArrayPointer(yp), N_VGetArrayPointer(delta));
  return 0;
}

}  // namespace

RunResult RunIda(const Problem& p, double rtol, double atol) {
  RunResult result;
  Context context{&p, 0};
  SUNContext ctx = nullptr;
  SUNContext_Create(nullptr, &ctx);
  N_Vector y = N_VNew_Serial(p.n, ctx);
  N_Vector yp = N_VNew_Serial(p.n, ctx);
  for (int i = 0; i < p.n; ++i) {
    N_VGetArrayPointer(y)[i] = p.y0[static_cast<size_t>(i)];
    N_VGetArrayPointer(yp)[i] = p.yp0[static_cast<size_t>(i)];
  }
  void* mem = IDACreate(ctx);
  IDAInit(mem, Residual, 0.0, y, yp);
  IDASStolerances(mem, rtol, atol);
  IDASetUserData(mem, &context);
  IDASetMaxNumSteps(mem, 10000000);
  SUNMatrix A = SUNDenseMatrix(p.n, p.n, ctx);
  SUNLinearSolver LS = SUNLinSol_Dense(y, A, ctx);
  IDASetLinearSolver(mem, LS, A);
  realtype t = 0;
  for (double tOut : OutputTimesOf(p)) {
    result.flag = IDASolve(mem, tOut, &t, y, yp, IDA_NORMAL);
    // Only negative flags are failures; the solutions already stored for earlier output times are
    // kept.
    if (result.flag < 0) break;
    result.y.emplace_back(N_VGetArrayPointer(y), N_VGetArrayPointer(y) + p.n);
  }
  long steps = 0, jacobians = 0;
  IDAGetNumSteps(mem, &steps);
  IDAGetNumJacEvals(mem, &jacobians);
  result.steps = steps;
  result.jacobians = jacobians;
  result.residuals = context.evaluations;
  IDAFree(&mem);
  SUNLinSolFree(LS);
  SUNMatDestroy(A);
  N_VDestroy(y);
  N_VDestroy(yp);
  // The context goes last because the vectors, matrix and solvers were all created in it.
  SUNContext_Free(&ctx);
  return result;
}

}  // namespace dassl_bench
