// The benchmark problems on the steering unit's own integrator.
#include <vector>

#include "bench_problems.h"
#include "cv_dense.h"
#include "cv_integrator.h"

namespace bench_integrator {

namespace {

using namespace steering_cv;

// Integrates one problem from t = 0 through its output times and returns the states and work
// counts. Rhs and Roots are callbacks through which the integrator reaches the shared model
// equations; Rhs finds out which problem it serves from the pointer to p. A ground contact
// interrupts the run, which restarts from the reflected state with counts carried over.
int Rhs(double t, N_Vector y, N_Vector ydot, void* data) {
  Derivatives(*static_cast<Problem*>(data), t, N_VGetArrayPointer(y), N_VGetArrayPointer(ydot));
  return 0;
}

int Roots(double, N_Vector y, double* gout, void*, int mode) {
  if (mode == CV_ROOT_EVALUATE) gout[0] = Ground(N_VGetArrayPointer(y));
  return 0;
}

}  // namespace

RunStats RunProject(Problem p) {
  const ProblemSetup s = SetupOf(p);
  RunStats stats;
  N_Vector y = NewSerialVector(s.size);
  N_Vector atol = NewSerialVector(s.size);
  for (int i = 0; i < s.size; ++i) {
    N_VGetArrayPointer(y)[i] = s.y0[i];
    N_VGetArrayPointer(atol)[i] = s.atol[i];
  }
  void* mem =
      s.stiff ? CVodeCreate(CV_BDF, CV_NEWTON, 5) : CVodeCreate(CV_ADAMS, CV_FUNCTIONAL, 12);
  CVodeMalloc(mem, Rhs, 0.0, y, CV_SV, s.rtol, atol);
  CVodeSetFdata(mem, &p);
  CVodeSetMaxNumSteps(mem, 1000000);
  if (s.stiff) CVDense(mem, s.size);
  std::vector<int32_t> signs(1, 0);
  if (s.bounces > 0) {
    CVodeRootInit(mem, 1, Roots, nullptr);
    CVodeSetRootSignMemory(mem, signs.data());
  }

  double t = 0.0;
  int contacts = 0;
  long steps = 0, nfe = 0, nge = 0;
  const std::vector<double> outputs = OutputTimesOf(s);
  // A contact leaves next unchanged, so the same output time is requested again after the restart.
  for (size_t next = 0; next < outputs.size();) {
    stats.flag = CVode(mem, outputs[next], y, &t, CV_NORMAL);
    if (stats.flag < 0) break;
    if (stats.flag != CV_ROOT_RETURN) {
      stats.y.emplace_back(N_VGetArrayPointer(y), N_VGetArrayPointer(y) + s.size);
      ++next;
      continue;
    }
    // The last contact leaves before the counts are added; the code after the loop adds that final
    // stretch once.
    if (++contacts == s.bounces) break;
    long part = 0;
    CVodeGetNumSteps(mem, &part);
    steps += part;
    CVodeGetNumRhsEvals(mem, &part);
    nfe += part;
    CVodeGetNumGEvals(mem, &part);
    nge += part;
    double* v = N_VGetArrayPointer(y);
    // Restarts slightly above the ground, off the root itself; an impact at -14 m/s leaves at
    // +12.6.
    v[0] = 1e-12;
    v[1] = -kRestitution * v[1];
    CVodeReInit(mem, Rhs, t, y, CV_SV, s.rtol, atol);
  }
  long part = 0;
  CVodeGetNumSteps(mem, &part);
  stats.steps = steps + part;
  CVodeGetNumRhsEvals(mem, &part);
  stats.rhsEvals = nfe + part;
  if (s.stiff) {
    int32_t jac = 0, nfeD = 0;
    CVDenseGetNumJacEvals(mem, &jac);
    CVDenseGetNumRhsEvals(mem, &nfeD);
    stats.jacEvals = jac;
    // Evaluations spent on difference-quotient Jacobians are counted by the dense solver and added
    // here.
    stats.rhsEvals += nfeD;
  }
  CVodeGetNumGEvals(mem, &part);
  stats.rootEvals = nge + part;
  CVodeFree(&mem);
  DestroyVector(y);
  DestroyVector(atol);
  return stats;
}

}  // namespace bench_integrator
