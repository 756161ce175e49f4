// The time a master reaches when it parses a decimal time of its grid: t0 + p / q rounded once.
#pragma once

#include <cmath>

// The quotient and its remainder, added to t0 with the error of the sum kept (Knuth's two-sum).
inline double DecimalTime(double t0, int p, int q) {
  const double quotient = static_cast<double>(p) / q;
  const double remainder = std::fma(-quotient, q, p) / q;
  const double sum = t0 + quotient;
  const double back = sum - t0;
  const double error = (t0 - (sum - back)) + (quotient - back);
  return sum + (error + remainder);
}
