// The benchmark problems on the installed library's CVODE. This file alone sees that
// library's headers: its C names would collide with the project's own spellings there.
#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>
#include <sunnonlinsol/sunnonlinsol_fixedpoint.h>

#include <algorithm>
#include <vector>

#include "bench_problems.h"

namespace bench_integrator {

namespace {

// Runs one problem with CVODE, either at its own tolerances or at tight ones that yield the
// solution errors are measured against. CVODE calls Rhs and Roots while the main loop collects a
// state per output time and restarts the integration after each ground contact but the last.
// Vectors, matrix and solvers all hang on one context, which therefore has to be created first and
// freed last.
int Rhs(realtype t, N_Vector y, N_Vector ydot, void* data) {
  Derivatives(*static_cast<Problem*>(data), t, N_VGetArrayPointer(y), N_VGetArrayPointer(ydot));
  return 0;
}

int Roots(realtype, N_Vector y, realtype* gout, void*) {
  gout[0] = Ground(N_VGetArrayPointer(y));
  return 0;
}

}  // namespace

RunStats RunReference(Problem p, bool tight) {
  ProblemSetup s = SetupOf(p);
  if (tight) {
    s.rtol = 1e-12;
    // An atol of 1e-8 becomes 1e-12 and is then capped at 1e-14, while 1e-14 becomes 1e-18.
    for (double& a : s.atol) a = std::min(1e-4 * a, 1e-14);
  }
  RunStats stats;
  SUNContext ctx = nullptr;
  SUNContext_Create(nullptr, &ctx);
  N_Vector y = N_VNew_Serial(s.size, ctx);
  N_Vector atol = N_VNew_Serial(s.size, ctx);
  for (int i = 0; i < s.size; ++i) {
    NV_Ith_S(y, i) = s.y0[i];
    NV_Ith_S(atol, i) = s.atol[i];
  }
  void* mem = CVodeCreate(s.stiff ? CV_BDF : CV_ADAMS, ctx);
  CVodeInit(mem, Rhs, 0.0, y);
  CVodeSVtolerances(mem, s.rtol, atol);
  CVodeSetUserData(mem, &p);
  CVodeSetMaxNumSteps(mem, 1000000);
  SUNMatrix A = nullptr;
  SUNLinearSolver LS = nullptr;
  SUNNonlinearSolver NLS = nullptr;
  if (s.stiff) {
    A = SUNDenseMatrix(s.size, s.size, ctx);
    LS = SUNLinSol_Dense(y, A, ctx);
    CVodeSetLinearSolver(mem, LS, A);
  } else {
    // Zero acceleration vectors means plain fixed-point iteration, without Anderson acceleration.
    NLS = SUNNonlinSol_FixedPoint(y, 0, ctx);
    CVodeSetNonlinearSolver(mem, NLS);
  }
  if (s.bounces > 0) CVodeRootInit(mem, 1, Roots);

  realtype t = 0.0;
  int contacts = 0;
  long steps = 0, nfe = 0, nge = 0;
  const std::vector<double> outputs = OutputTimesOf(s);
  for (size_t next = 0; next < outputs.size();) {
    stats.flag = CVode(mem, outputs[next], y, &t, CV_NORMAL);
    if (stats.flag < 0) break;
    if (stats.flag != CV_ROOT_RETURN) {
      stats.y.emplace_back(N_VGetArrayPointer(y), N_VGetArrayPointer(y) + s.size);
      ++next;
      continue;
    }
    // Ending on the last contact leaves flag at CV_ROOT_RETURN, which is not negative and so
    // counts as success; y then holds just the outputs before it.
    if (++contacts == s.bounces) break;
    long part = 0;
    CVodeGetNumSteps(mem, &part);
    // CVodeReInit sets the counters back to zero, so each stretch is added up beforehand.
    steps += part;
    CVodeGetNumRhsEvals(mem, &part);
    nfe += part;
    CVodeGetNumGEvals(mem, &part);
    nge += part;
    NV_Ith_S(y, 0) = 1e-12;
    NV_Ith_S(y, 1) = -kRestitution * NV_Ith_S(y, 1);
    CVodeReInit(mem, t, y);
  }
  long part = 0;
  CVodeGetNumSteps(mem, &part);
  stats.steps = steps + part;
  CVodeGetNumRhsEvals(mem, &part);
  stats.rhsEvals = nfe + part;
  if (s.stiff) {
    long jac = 0, nfeLS = 0;
    CVodeGetNumJacEvals(mem, &jac);
    CVodeGetNumLinRhsEvals(mem, &nfeLS);
    stats.jacEvals = jac;
    // CVodeGetNumRhsEvals leaves out the calls made for difference-quotient Jacobians.
    stats.rhsEvals += nfeLS;
  }
  CVodeGetNumGEvals(mem, &part);
  stats.rootEvals = nge + part;
  // The integrator goes before the solvers and matrix attached to it.
  CVodeFree(&mem);
  if (LS) SUNLinSolFree(LS);
  if (A) SUNMatDestroy(A);
  if (NLS) SUNNonlinSolFree(NLS);
  N_VDestroy(y);
  N_VDestroy(atol);
  SUNContext_Free(&ctx);
  return stats;
}

}  // namespace bench_integrator
