// The problems of the DASKR comparison beside the implicit integrators' benchmark problems
// (bench/dassl/problems.h): Robertson's kinetics with the conservation law in balanced
// form, and the larger sparse problem of the Krylov comparison.
#pragma once

#include <cmath>
#include <vector>

#include "problems.h"

namespace dassl_bench {

// The conservation law summed from the deficit of y1: the difference increments of the
// method (the weights times sqrt(uround)) vanish against y1 = 1 in y1 + y2 + y3 - 1.
inline void BalancedRobertson(double t, const double* y, const double* yp, double* delta) {
  Robertson(t, y, yp, delta);
  delta[2] = (y[0] - 1.0) + y[1] + y[2];
}

inline const Problem& BalancedRobertsonProblem() {
  static const Problem problem = {"robertson", 3, 4e5, 1e-6, 1e-10, {1, 0, 0}, {-0.04, 0.04, 0},
                                  BalancedRobertson};
  return problem;
}

// The heat equation on 400 interior points with the boundary values as algebraic unknowns.
constexpr int kLargeHeatPoints = 400;
inline void LargeHeat(double, const double* u, const double* up, double* delta) {
  const int last = kLargeHeatPoints + 1;
  const double c = (kLargeHeatPoints + 1.0) * (kLargeHeatPoints + 1.0);
  delta[0] = u[0];
  delta[last] = u[last];
  for (int i = 1; i <= kLargeHeatPoints; ++i)
    delta[i] = c * (u[i - 1] - 2 * u[i] + u[i + 1]) - up[i];
}

inline std::vector<double> LargeHeatStart(bool derivatives) {
  std::vector<double> u(kLargeHeatPoints + 2, 0.0);
  const double dx = 1.0 / (kLargeHeatPoints + 1);
  const double s = std::sin(M_PI * dx / 2), lambda = 4 / (dx * dx) * s * s;
  for (int i = 1; i <= kLargeHeatPoints; ++i)
    u[static_cast<size_t>(i)] = (derivatives ? -lambda : 1.0) * std::sin(M_PI * i * dx);
  return u;
}

inline const Problem& LargeHeatProblem() {
  static const Problem problem = {"heat400", kLargeHeatPoints + 2, 0.1, 1e-6, 1e-8,
                                  LargeHeatStart(false), LargeHeatStart(true), LargeHeat};
  return problem;
}

}  // namespace dassl_bench
