// The DAEs of the implicit-integrator benchmark in residual form F(t, y, y') = 0, with
// consistent initial values, shared by both sides.
#pragma once

#include <cmath>
#include <vector>

#include "bench_support.h"

namespace dassl_bench {

struct Problem {
  const char* name;
  int n;
  double tEnd;
  double rtol;
  double atol;
  std::vector<double> y0;
  std::vector<double> yp0;
  void (*residual)(double t, const double* y, const double* yp, double* delta);
  bool logarithmicOutputs;  // the solution changes over many decades of time
};

// Output times of every run: the solution is compared with the reference at each.
constexpr int kOutputCount = 100;
inline std::vector<double> OutputTimesOf(const Problem& p) {
  return bench::OutputTimes(p.tEnd, kOutputCount, p.logarithmicOutputs);
}

// One residual evaluation as both sides make it: the model cost, then the problem.
inline void EvaluateResidual(const Problem& p, double t, const double* y, const double* yp, double* delta) {
  bench::SpendModelCost();
  p.residual(t, y, yp, delta);
}

struct RunResult {
  int flag = 0;  // negative: the integration failed
  long steps = 0;
  long residuals = 0;  // every residual evaluation, those of the Jacobians included
  long jacobians = 0;
  bench::Trajectory y;  // at the output times
};

// Robertson's kinetics with the conservation law as the third equation (index 1).
inline void Robertson(double, const double* y, const double* yp, double* delta) {
  delta[0] = -0.04 * y[0] + 1e4 * y[1] * y[2] - yp[0];
  delta[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1] - yp[1];
  delta[2] = y[0] + y[1] + y[2] - 1.0;
}

// The heat equation on 30 interior points with the boundary values as algebraic unknowns.
constexpr int kHeatPoints = 30;
inline void Heat(double, const double* u, const double* up, double* delta) {
  const int last = kHeatPoints + 1;
  const double c = (kHeatPoints + 1.0) * (kHeatPoints + 1.0);
  delta[0] = u[0];
  delta[last] = u[last];
  for (int i = 1; i <= kHeatPoints; ++i) delta[i] = c * (u[i - 1] - 2 * u[i] + u[i + 1]) - up[i];
}

// Van der Pol's oscillator at mu = 1000, stiff, in implicit form.
inline void VanDerPol(double, const double* y, const double* yp, double* delta) {
  const double mu = 1000.0;
  delta[0] = y[1] - yp[0];
  delta[1] = mu * (1 - y[0] * y[0]) * y[1] - y[0] - yp[1];
}

inline std::vector<double> HeatStart(bool derivatives) {
  std::vector<double> u(kHeatPoints + 2, 0.0);
  const double dx = 1.0 / (kHeatPoints + 1);
  const double s = std::sin(M_PI * dx / 2), lambda = 4 / (dx * dx) * s * s;
  for (int i = 1; i <= kHeatPoints; ++i)
    u[static_cast<size_t>(i)] = (derivatives ? -lambda : 1.0) * std::sin(M_PI * i * dx);
  return u;
}

inline const std::vector<Problem>& Problems() {
  static const std::vector<Problem> problems = {
      {"robertson", 3, 4e5, 1e-6, 1e-10, {1, 0, 0}, {-0.04, 0.04, 0}, Robertson, true},
      {"heat", kHeatPoints + 2, 0.5, 1e-6, 1e-8, HeatStart(false), HeatStart(true), Heat, false},
      {"vanderpol", 2, 3000, 1e-6, 1e-8, {2, 0}, {0, -2}, VanDerPol, false},
  };
  return problems;
}

// The installed library's IDA with its dense direct solver, with the solution at the output
// times.
RunResult RunIda(const Problem& p, double rtol, double atol);

}  // namespace dassl_bench
