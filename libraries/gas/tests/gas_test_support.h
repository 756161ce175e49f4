// Fixture of the flow-loss tests: one current system with recorded messages (released at
// the end of each test, which also releases every process-wide store of the library), a
// scratch directory for table files, and short forms of the library calls.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "data_test_support.h"
#include "flow_loss.h"
#include "korcore.h"

class LossTest : public DataTest {
 protected:
  // Runs body under a guard: the exit code of a fatal stop, or nullopt.
  template <class Body>
  std::optional<int> Run(Body&& body) {
    return KorGuard(body);
  }
  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

// Relative difference of a and b.
inline double Relative(double a, double b) { return std::fabs(a / b - 1); }

// Darcy friction factor of the Colebrook-White relation, by fixed-point iteration on
// 1/sqrt(lambda); roughness 0 gives the smooth-pipe law, Re -> infinity the fully rough law.
inline double Colebrook(double roughness, double Re) {
  double x = 8;
  for (int i = 0; i < 200; ++i) x = -2 * std::log10(roughness / 3.7 + 2.51 * x / Re);
  return 1 / (x * x);
}

// Fully rough limit (von Karman): 1/sqrt(lambda) = 2 log10(3.7 / roughness).
inline double VonKarmanRough(double roughness) {
  double x = 2 * std::log10(3.7 / roughness);
  return 1 / (x * x);
}
