// The test problems of the integrator benchmark, shared by both sides. odepack_counts.py
// holds the same problems for the published LSODA: keep the two alike.
#pragma once

#include <cmath>
#include <vector>

#include "bench_support.h"

namespace lsoda_bench {

struct Problem {
  const char* name;
  bool stiff;
  int n;
  double tEnd;
  double rtol;
  double atol;
  std::vector<double> y0;
  void (*f)(double t, const double* y, double* ydot);
  bool logarithmicOutputs;  // the solution changes over many decades of time
};

// Output times of every run: the solution is compared with the reference at each.
constexpr int kOutputCount = 100;
inline std::vector<double> OutputTimesOf(const Problem& p) {
  return bench::OutputTimes(p.tEnd, kOutputCount, p.logarithmicOutputs);
}

// One evaluation of the right-hand side as both sides make it: the model cost, then the problem.
inline void Evaluate(const Problem& p, double t, const double* y, double* ydot) {
  bench::SpendModelCost();
  p.f(t, y, ydot);
}

struct RunResult {
  int flag = 0;  // negative: the integration failed
  long steps = 0;
  long rhsEvals = 0;        // every evaluation of the right-hand side, Jacobians included
  long endOfStepEvals = 0;  // of those, the evaluations that end an accepted step
  long jacobians = 0;
  bench::Trajectory y;  // at the output times
};

inline void Robertson(double, const double* y, double* ydot) {
  ydot[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
  ydot[2] = 3e7 * y[1] * y[1];
  ydot[1] = -ydot[0] - ydot[2];
}

inline void VanDerPol(double, const double* y, double* ydot) {
  const double mu = 1000.0;
  ydot[0] = y[1];
  ydot[1] = mu * (1 - y[0] * y[0]) * y[1] - y[0];
}

// The one-dimensional Brusselator with diffusion on 20 points, u and v interleaved.
inline void Brusselator(double, const double* y, double* ydot) {
  const int points = 20;
  const double alpha = 1.0 / 50.0, c = alpha * (points + 1) * (points + 1);
  for (int i = 0; i < points; ++i) {
    double u = y[2 * i], v = y[2 * i + 1];
    double uL = i > 0 ? y[2 * i - 2] : 1.0, uR = i + 1 < points ? y[2 * i + 2] : 1.0;
    double vL = i > 0 ? y[2 * i - 1] : 3.0, vR = i + 1 < points ? y[2 * i + 3] : 3.0;
    ydot[2 * i] = 1 + u * u * v - 4 * u + c * (uL - 2 * u + uR);
    ydot[2 * i + 1] = 3 * u - u * u * v + c * (vL - 2 * v + vR);
  }
}

inline void Decay(double, const double* y, double* ydot) { ydot[0] = -y[0]; }

// The restricted three-body orbit of Arenstorf, periodic with the period below.
inline void Arenstorf(double, const double* y, double* ydot) {
  const double mu = 0.012277471, mu2 = 1 - mu;
  double d1 = std::pow((y[0] + mu) * (y[0] + mu) + y[1] * y[1], 1.5);
  double d2 = std::pow((y[0] - mu2) * (y[0] - mu2) + y[1] * y[1], 1.5);
  ydot[0] = y[2];
  ydot[1] = y[3];
  ydot[2] = y[0] + 2 * y[3] - mu2 * (y[0] + mu) / d1 - mu * (y[0] - mu2) / d2;
  ydot[3] = y[1] - 2 * y[2] - mu2 * y[1] / d1 - mu * y[1] / d2;
}

inline std::vector<double> BrusselatorStart() {
  std::vector<double> y(40);
  for (int i = 0; i < 20; ++i) {
    double x = (i + 1) / 21.0;
    y[2 * i] = 1 + std::sin(2 * M_PI * x);
    y[2 * i + 1] = 3;
  }
  return y;
}

inline const std::vector<Problem>& Problems() {
  static const std::vector<Problem> problems = {
      {"robertson", true, 3, 4e5, 1e-6, 1e-10, {1, 0, 0}, Robertson, true},
      {"vanderpol", true, 2, 3000, 1e-6, 1e-8, {2, 0}, VanDerPol, false},
      {"brusselator", true, 40, 10, 1e-6, 1e-8, BrusselatorStart(), Brusselator, false},
      {"decay", false, 1, 20, 1e-8, 1e-10, {1}, Decay, false},
      {"arenstorf",
       false,
       4,
       17.0652165601579625588917206249,
       1e-8,
       1e-10,
       {0.994, 0, 0, -2.00158510637908252240537862224},
       Arenstorf,
       false},
  };
  return problems;
}

// The installed library's integrator: BDF with a dense Newton solver on stiff problems,
// Adams with fixed-point iteration on the others (tolerances as given, or tighter), with
// the solution at the output times.
RunResult RunCvode(const Problem& p, double rtol, double atol, bool forceBdf = false);

}  // namespace lsoda_bench
