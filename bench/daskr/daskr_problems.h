// The DAEs of the DASKR benchmark in residual form F(t, y, y') = 0, with consistent
// initial values, shared by both sides: Robertson's kinetics, a small and a larger heat
// equation with algebraic boundary values, and a stiff Van der Pol oscillator.
#pragma once

#include <cmath>
#include <vector>

namespace daskr_bench {

struct Problem {
  const char* name;
  int n;
  double tEnd;
  double rtol;
  double atol;
  std::vector<double> y0;
  std::vector<double> yp0;
  void (*residual)(double t, const double* y, const double* yp, double* delta);
};

struct RunResult {
  int flag = 0;  // negative: the integration failed
  long steps = 0;
  long residuals = 0;  // every residual evaluation, those of the Jacobians included
  long jacobians = 0;  // Jacobians (direct paths) or preconditioner set-ups (Krylov paths)
  std::vector<double> y;
};

// Robertson's kinetics with the conservation law summed from the deficit of y1: the
// difference increments (the weights times sqrt(uround)) would vanish against y1 = 1 in
// y1 + y2 + y3 - 1.
inline void Robertson(double, const double* y, const double* yp, double* delta) {
  delta[0] = -0.04 * y[0] + 1e4 * y[1] * y[2] - yp[0];
  delta[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1] - yp[1];
  delta[2] = (y[0] - 1.0) + y[1] + y[2];
}

// Van der Pol's oscillator at mu = 1000, stiff, in implicit form.
inline void VanDerPol(double, const double* y, const double* yp, double* delta) {
  const double mu = 1000.0;
  delta[0] = y[1] - yp[0];
  delta[1] = mu * (1 - y[0] * y[0]) * y[1] - y[0] - yp[1];
}

// The heat equation u_t = u_xx on (0, 1) on `points` interior points, the boundary values
// as algebraic unknowns.
template <int points>
void Heat(double, const double* u, const double* up, double* delta) {
  const int last = points + 1;
  const double c = (points + 1.0) * (points + 1.0);
  delta[0] = u[0];
  delta[last] = u[last];
  for (int i = 1; i <= points; ++i) delta[i] = c * (u[i - 1] - 2 * u[i] + u[i + 1]) - up[i];
}

// The lowest mode sin(pi x) and its derivative, the eigenvalue of the discrete operator.
inline std::vector<double> HeatStart(int points, bool derivatives) {
  std::vector<double> u(static_cast<size_t>(points + 2), 0.0);
  const double dx = 1.0 / (points + 1);
  const double s = std::sin(M_PI * dx / 2), lambda = 4 / (dx * dx) * s * s;
  for (int i = 1; i <= points; ++i)
    u[static_cast<size_t>(i)] = (derivatives ? -lambda : 1.0) * std::sin(M_PI * i * dx);
  return u;
}

constexpr int kHeatPoints = 30, kLargeHeatPoints = 400;

inline const std::vector<Problem>& DirectProblems() {
  static const std::vector<Problem> problems = {
      {"robertson", 3, 4e5, 1e-6, 1e-10, {1, 0, 0}, {-0.04, 0.04, 0}, Robertson},
      {"heat", kHeatPoints + 2, 0.5, 1e-6, 1e-8, HeatStart(kHeatPoints, false),
       HeatStart(kHeatPoints, true), Heat<kHeatPoints>},
      {"vanderpol", 2, 3000, 1e-6, 1e-8, {2, 0}, {0, -2}, VanDerPol},
      {"heat400", kLargeHeatPoints + 2, 0.1, 1e-6, 1e-8, HeatStart(kLargeHeatPoints, false),
       HeatStart(kLargeHeatPoints, true), Heat<kLargeHeatPoints>},
  };
  return problems;
}

// The larger sparse problem of the Krylov comparison.
inline const Problem& KrylovProblem() { return DirectProblems().back(); }

// The installed library's IDA with its dense direct solver, or with GMRES and its band
// preconditioner of half-bandwidth `bandwidth` (jacobians then counts its set-ups).
RunResult RunIda(const Problem& p, double rtol, double atol);
RunResult RunIdaKrylov(const Problem& p, double rtol, double atol, int bandwidth);

}  // namespace daskr_bench
