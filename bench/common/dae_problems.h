// The DAEs of the implicit-integrator benchmarks in residual form F(t, y, y') = 0, with
// consistent initial values, shared by the runtime's side and the installed library's IDA:
// Robertson's kinetics, a small and a larger heat equation with algebraic boundary values,
// and a stiff Van der Pol oscillator.
#pragma once

#include <cmath>
#include <cstdio>
#include <vector>

#include "bench_support.h"

namespace dae_bench {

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

// Output times of a run that compares the whole solution: kOutputCount of them.
constexpr int kOutputCount = 100;
inline std::vector<double> OutputTimesOf(const Problem& p) {
  return bench::OutputTimes(p.tEnd, kOutputCount, p.logarithmicOutputs);
}

// One residual evaluation as both sides make it: the model cost, then the problem.
inline void EvaluateResidual(const Problem& p, double t, const double* y, const double* yp,
                             double* delta) {
  bench::SpendModelCost();
  p.residual(t, y, yp, delta);
}

struct RunResult {
  int flag = 0;  // negative: the integration failed (the integrator's result where it has one)
  double reached = std::nan("");  // the time the integration reached, where it is known
  long steps = 0;
  long residuals = 0;   // every residual evaluation, those of the Jacobians included
  long jacobians = 0;   // Jacobians (direct paths) or preconditioner set-ups (Krylov paths)
  bench::Trajectory y;  // at the output times
};

// The timed loop of a benchmark: run() integrates once and gives its RunResult, whose counts
// of the last run become the benchmark's counters.
template <class Run>
void TimeRuns(benchmark::State& state, Run run) {
  RunResult result;
  for (auto _ : state) {
    result = run();
    benchmark::DoNotOptimize(result.y.data());
  }
  if (result.flag < 0) state.SkipWithError("integration failed");
  state.counters["steps"] = static_cast<double>(result.steps);
  state.counters["residuals"] = static_cast<double>(result.residuals);
  state.counters["jac"] = static_cast<double>(result.jacobians);
}

// Robertson's kinetics with the conservation law as the third equation (index 1).
inline void RobertsonKinetics(const double* y, const double* yp, double* delta) {
  delta[0] = -0.04 * y[0] + 1e4 * y[1] * y[2] - yp[0];
  delta[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1] - yp[1];
}
inline void Robertson(double, const double* y, const double* yp, double* delta) {
  RobertsonKinetics(y, yp, delta);
  delta[2] = y[0] + y[1] + y[2] - 1.0;
}
// The same with the conservation law summed from the deficit of y1: the difference
// increments (the weights times sqrt(uround)) would vanish against y1 = 1 in
// y1 + y2 + y3 - 1.
inline void RobertsonFromDeficit(double, const double* y, const double* yp, double* delta) {
  RobertsonKinetics(y, yp, delta);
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

// The small stiff problems every implicit-integrator benchmark runs.
inline const std::vector<Problem>& Problems() {
  static const std::vector<Problem> problems = {
      {"robertson", 3, 4e5, 1e-6, 1e-10, {1, 0, 0}, {-0.04, 0.04, 0}, Robertson, true},
      {"heat", kHeatPoints + 2, 0.5, 1e-6, 1e-8, HeatStart(kHeatPoints, false),
       HeatStart(kHeatPoints, true), Heat<kHeatPoints>, false},
      {"vanderpol", 2, 3000, 1e-6, 1e-8, {2, 0}, {0, -2}, VanDerPol, false},
  };
  return problems;
}

// Robertson's problem in the form of RobertsonFromDeficit, otherwise as in Problems().
inline const Problem& RobertsonProblemFromDeficit() {
  static const Problem problem = {
      "robertson", 3, 4e5, 1e-6, 1e-10, {1, 0, 0}, {-0.04, 0.04, 0}, RobertsonFromDeficit, true};
  return problem;
}

// Robertson's problem with each form of its conservation law, at the tolerances of
// Problems() and at tight ones.
inline const std::vector<Problem>& RobertsonForms() {
  static const std::vector<Problem> forms = [] {
    std::vector<Problem> v;
    for (auto residual : {Robertson, RobertsonFromDeficit})
      for (double tight = 0; tight <= 1; ++tight)
        v.push_back({"robertson",
                     3,
                     4e5,
                     tight ? 1e-8 : 1e-6,
                     tight ? 1e-14 : 1e-10,
                     {1, 0, 0},
                     {-0.04, 0.04, 0},
                     residual,
                     true});
    return v;
  }();
  return forms;
}

// The table of RobertsonForms(): a header, then one row per form, tolerance and solver with
// the counts and the error at the output times against `reference`, or where the
// integration failed and with which result.
inline void PrintRobertsonHeader() {
  std::printf(
      "\nRobertson's problem with either form of its conservation law, %d output times; 'err'\n"
      "against ida at rtol 1e-12, atol 1e-14, in units of the tolerance asked for\n",
      kOutputCount);
  std::printf("%-14s %-12s %-14s %7s %9s %5s %8s\n", "third equation", "rtol/atol", "solver",
              "steps", "residuals", "jac", "err");
}
inline void PrintRobertsonRow(const Problem& p, const char* solver, const RunResult& r,
                              const RunResult& reference) {
  char tolerances[32];
  std::snprintf(tolerances, sizeof tolerances, "%g/%g", p.rtol, p.atol);
  std::printf("%-14s %-12s %-14s ", p.residual == Robertson ? "y1+y2+y3-1" : "(y1-1)+y2+y3",
              tolerances, solver);
  if (r.flag < 0 && std::isfinite(r.reached))
    std::printf("fails at t = %g, result %d\n", r.reached, r.flag);
  else if (r.flag < 0)
    std::printf("fails, result %d\n", r.flag);
  else
    std::printf("%7ld %9ld %5ld %8.3g\n", r.steps, r.residuals, r.jacobians,
                bench::ErrorInTolerances(r.y, reference.y, p.rtol, p.atol));
}

// The larger sparse problem, for the direct paths at size and the Krylov paths.
inline const Problem& LargeHeat() {
  static const Problem problem = {"heat400",
                                  kLargeHeatPoints + 2,
                                  0.1,
                                  1e-6,
                                  1e-8,
                                  HeatStart(kLargeHeatPoints, false),
                                  HeatStart(kLargeHeatPoints, true),
                                  Heat<kLargeHeatPoints>,
                                  false};
  return problem;
}

// The installed library's IDA with its dense direct solver, or with GMRES and its
// band-block preconditioner of half-bandwidth `bandwidth` (jacobians then counts its
// set-ups), with the solution at each of `outputTimes`.
RunResult RunIda(const Problem& p, double rtol, double atol,
                 const std::vector<double>& outputTimes);
RunResult RunIdaKrylov(const Problem& p, double rtol, double atol, int bandwidth,
                       const std::vector<double>& outputTimes);

}  // namespace dae_bench
