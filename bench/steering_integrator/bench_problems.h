// The problems both integrators run, in plain arrays so that neither integrator's headers are
// needed here, and the statistics each run reports.
#pragma once

#include <cmath>
#include <vector>

#include "bench_support.h"

namespace bench_integrator {

enum class Problem { Robertson, StiffLinear, Oscillator, BouncingBall };
constexpr Problem kProblems[] = {Problem::Robertson, Problem::StiffLinear, Problem::Oscillator,
                                 Problem::BouncingBall};

struct RunStats {
  long steps = 0;
  long rhsEvals = 0;  // right-hand side calls, those of difference-quotient Jacobians included
  long jacEvals = 0;
  long rootEvals = 0;
  int flag = 0;
  bench::Trajectory y;  // at the output times reached
};

struct ProblemSetup {
  const char* name;
  int size;
  bool stiff;  // BDF with Newton and a dense matrix; otherwise Adams with fixed-point iteration
  double rtol;
  double atol[3];
  double y0[3];
  double tout;
  int bounces;  // ground contacts to locate (bouncing ball only); the run ends at the last
  bool logarithmicOutputs;  // the solution changes over many decades of time
};

inline ProblemSetup SetupOf(Problem p) {
  switch (p) {
    case Problem::Robertson:
      return {"robertson", 3, true, 1e-6, {1e-10, 1e-14, 1e-8}, {1.0, 0.0, 0.0}, 4.0e10, 0, true};
    case Problem::StiffLinear:
      return {"stiff_linear",   3,    true, 1e-8, {1e-10, 1e-10, 1e-10},
              {1.0, -0.5, 2.0}, 10.0, 0,    false};
    case Problem::Oscillator:
      return {"oscillator", 2, false, 1e-8, {1e-10, 1e-10, 0.0}, {1.0, 0.0, 0.0}, 100.0, 0, false};
    case Problem::BouncingBall:
      return {"bouncing_ball",  2,     false, 1e-8, {1e-10, 1e-10, 0.0},
              {10.0, 0.0, 0.0}, 100.0, 8,     false};
  }
  return {};
}

// Output times of every run: the solution is compared with the reference at each.
constexpr int kOutputCount = 100;
inline std::vector<double> OutputTimesOf(const ProblemSetup& s) {
  return bench::OutputTimes(s.tout, kOutputCount, s.logarithmicOutputs);
}

// Every evaluation of both sides pays the model cost first.
inline void Derivatives(Problem p, double /*t*/, const double* y, double* d) {
  bench::SpendModelCost();
  switch (p) {
    case Problem::Robertson:
      d[0] = -0.04 * y[0] + 1.0e4 * y[1] * y[2];
      d[2] = 3.0e7 * y[1] * y[1];
      d[1] = -d[0] - d[2];
      return;
    case Problem::StiffLinear: {
      // Eigenvalues -0.5 +- 2i and -1000, coupled.
      static const double A[3][3] = {{-0.5, -2.0, 0.3}, {2.0, -0.5, 0.1}, {10.0, 5.0, -1000.0}};
      for (int i = 0; i < 3; ++i) d[i] = A[i][0] * y[0] + A[i][1] * y[1] + A[i][2] * y[2];
      return;
    }
    case Problem::Oscillator: {
      const double w = 2.0 * M_PI;
      d[0] = y[1];
      d[1] = -w * w * y[0];
      return;
    }
    case Problem::BouncingBall:
      d[0] = y[1];
      d[1] = -9.81;
      return;
  }
}

// Ground contact of the bouncing ball; at a contact the velocity is reversed and damped.
inline double Ground(const double* y) { return y[0]; }
constexpr double kRestitution = 0.9;

RunStats RunProject(Problem p);
// The installed library's CVODE at the problem's tolerances, or at rtol 1e-12 and every atol
// at 1e-4 of its own (at most 1e-14) when `tight` is set.
RunStats RunReference(Problem p, bool tight = false);

}  // namespace bench_integrator
