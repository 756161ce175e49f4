// The Helmholtz coefficient blocks of the data file read as the published terms, and their
// reduced residual Helmholtz energy as a plain sum in hyper-dual numbers.
#pragma once

#include <string>
#include <vector>

#include "hyperdual.h"

namespace tpftest {

// One coefficient block of data/helmholtz_coefficients.csv, read as the published terms.
struct Block {
  int family = 0, P = 0, G = 0, reduction = 0;
  std::vector<double> n, t, d, l, m, alpha, beta, gamma, eps, ecs;
};

inline const std::vector<std::vector<double>>& Blocks() {
  static const auto rows =
      ReadDataRows(std::string(TWOPHASE_DATA_DIR) + "/helmholtz_coefficients.csv", 2);
  return rows;
}

inline Block BlockOf(int row) {
  const std::vector<double>& B = Blocks()[static_cast<size_t>(row)];
  Block b;
  b.family = static_cast<int>(B[0]);
  b.P = static_cast<int>(B[1]);
  b.G = static_cast<int>(B[2]);
  const int N = b.P + b.G;
  auto take = [&](int from, int count) {
    return std::vector<double>(B.begin() + from, B.begin() + from + count);
  };
  b.n = take(3, N);
  b.t = take(3 + N, N);
  b.d = take(3 + 2 * N, N);
  b.l = take(3 + 3 * N, N);
  b.m = take(3 + 4 * N, b.G);
  b.alpha = take(3 + 4 * N + b.G, b.G);
  b.beta = take(3 + 4 * N + 2 * b.G, b.G);
  b.gamma = take(3 + 4 * N + 3 * b.G, b.G);
  b.eps = take(3 + 4 * N + 4 * b.G, b.G);
  const int tail = 4 * b.P + 9 * b.G + 3;
  b.reduction = static_cast<int>(B[static_cast<size_t>(tail + 1)]);
  b.ecs = take(tail + 2, 10);  // count, c0..c8
  return b;
}

// phi_r(delta, tau) as the plain sum of the published terms.
inline HD Phi(const Block& b, HD delta, HD tau) {
  HD sum = 0;
  for (int k = 0; k < b.P; ++k) {
    HD term = b.n[k] * pow(delta, b.d[k]) * pow(tau, b.t[k]);
    if (b.l[k] != 0) term = term * exp(-pow(delta, b.l[k]));
    sum = sum + term;
  }
  for (int j = 0; j < b.G; ++j) {
    const int k = b.P + j;
    sum = sum + b.n[k] * pow(delta, b.d[k]) * pow(tau, b.t[k]) *
                    exp(-b.alpha[j] * pow(delta - b.eps[j], b.l[k]) -
                        b.beta[j] * pow(tau - b.gamma[j], b.m[j]));
  }
  return sum;
}

}  // namespace tpftest
