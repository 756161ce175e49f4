// The reference side: only this file sees the installed library's headers. IDA with its
// dense direct solver, or with GMRES and its band-block-diagonal preconditioner
// (difference quotients within the band, band LU).
#include <ida/ida.h>
#include <ida/ida_bbdpre.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunlinsol/sunlinsol_spgmr.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "dae_problems.h"

namespace dae_bench {
namespace {

struct Context {
  const Problem* problem;
  long evaluations;
};

int Residual(realtype t, N_Vector y, N_Vector yp, N_Vector delta, void* data) {
  auto* c = static_cast<Context*>(data);
  ++c->evaluations;
  EvaluateResidual(*c->problem, t, N_VGetArrayPointer(y), N_VGetArrayPointer(yp),
                   N_VGetArrayPointer(delta));
  return 0;
}

// The residual the preconditioner differences (the whole one: a single process).
int LocalResidual(sunindextype, realtype t, N_Vector y, N_Vector yp, N_Vector delta, void* data) {
  return Residual(t, y, yp, delta, data);
}

// One run of p; bandwidth < 0 chooses the dense direct solver, else GMRES with the band
// preconditioner of that half-bandwidth.
RunResult Solve(const Problem& p, double rtol, double atol, int bandwidth,
                const std::vector<double>& outputTimes) {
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
  SUNMatrix A = nullptr;
  SUNLinearSolver LS = nullptr;
  if (bandwidth < 0) {
    A = SUNDenseMatrix(p.n, p.n, ctx);
    LS = SUNLinSol_Dense(y, A, ctx);
    IDASetLinearSolver(mem, LS, A);
  } else {
    LS = SUNLinSol_SPGMR(y, SUN_PREC_LEFT, 5, ctx);
    IDASetLinearSolver(mem, LS, nullptr);
    IDABBDPrecInit(mem, p.n, bandwidth, bandwidth, bandwidth, bandwidth, 0.0, LocalResidual,
                   nullptr);
  }
  realtype t = 0;
  for (double tOut : outputTimes) {
    result.flag = IDASolve(mem, tOut, &t, y, yp, IDA_NORMAL);
    if (result.flag < 0) break;
    result.y.emplace_back(N_VGetArrayPointer(y), N_VGetArrayPointer(y) + p.n);
  }
  long steps = 0, jacobians = 0;
  IDAGetNumSteps(mem, &steps);
  if (bandwidth < 0)
    IDAGetNumJacEvals(mem, &jacobians);
  else
    IDAGetNumPrecEvals(mem, &jacobians);
  result.steps = steps;
  result.jacobians = jacobians;
  result.residuals = context.evaluations;
  IDAFree(&mem);
  SUNLinSolFree(LS);
  if (A) SUNMatDestroy(A);
  N_VDestroy(y);
  N_VDestroy(yp);
  SUNContext_Free(&ctx);
  return result;
}

}  // namespace

RunResult RunIda(const Problem& p, double rtol, double atol,
                 const std::vector<double>& outputTimes) {
  return Solve(p, rtol, atol, -1, outputTimes);
}

RunResult RunIdaKrylov(const Problem& p, double rtol, double atol, int bandwidth,
                       const std::vector<double>& outputTimes) {
  return Solve(p, rtol, atol, bandwidth, outputTimes);
}

}  // namespace dae_bench
