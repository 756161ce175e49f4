// Hyper-dual numbers a + b e1 + c e2 + d e1 e2 (e1^2 = e2^2 = 0): a function evaluated at
// x + e1 + e2 carries its first derivative in b and c and its second derivative in d, exactly
// up to rounding. The tests evaluate the published equations of state as plain sums with
// these numbers, independently of the library's hand-written derivatives and caches.
#pragma once

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct HD {
  double a = 0, b = 0, c = 0, d = 0;
  HD() = default;
  HD(double x) : a(x) {}  // NOLINT: constants mix freely
  HD(double x, double y, double z, double w) : a(x), b(y), c(z), d(w) {}
};

inline HD operator+(HD x, HD y) { return {x.a + y.a, x.b + y.b, x.c + y.c, x.d + y.d}; }
inline HD operator-(HD x, HD y) { return {x.a - y.a, x.b - y.b, x.c - y.c, x.d - y.d}; }
inline HD operator-(HD x) { return {-x.a, -x.b, -x.c, -x.d}; }
inline HD operator*(HD x, HD y) {
  return {x.a * y.a, x.a * y.b + x.b * y.a, x.a * y.c + x.c * y.a,
          x.a * y.d + x.b * y.c + x.c * y.b + x.d * y.a};
}
// f(x) with f, f' and f'' at x.a.
inline HD Apply(HD x, double f, double f1, double f2) {
  return {f, f1 * x.b, f1 * x.c, f1 * x.d + f2 * x.b * x.c};
}
inline HD Inverse(HD x) {
  const double i = 1 / x.a;
  return Apply(x, i, -i * i, 2 * i * i * i);
}
inline HD operator/(HD x, HD y) { return x * Inverse(y); }
inline HD exp(HD x) {
  const double e = std::exp(x.a);
  return Apply(x, e, e, e);
}
inline HD log(HD x) { return Apply(x, std::log(x.a), 1 / x.a, -1 / (x.a * x.a)); }
inline HD pow(HD x, double p) {
  if (p == 0) return HD(1);
  return Apply(x, std::pow(x.a, p), p * std::pow(x.a, p - 1), p * (p - 1) * std::pow(x.a, p - 2));
}
inline HD sqrt(HD x) { return pow(x, 0.5); }
inline HD cosh(HD x) { return Apply(x, std::cosh(x.a), std::sinh(x.a), std::cosh(x.a)); }
inline HD sinh(HD x) { return Apply(x, std::sinh(x.a), std::cosh(x.a), std::sinh(x.a)); }

// Second-order partial derivatives of f(x, y) at a point: value, f_x, f_y, f_xx, f_yy, f_xy.
struct Partials {
  double f, x, y, xx, yy, xy;
};
template <class F>
Partials Differentiate(F f, double x, double y) {
  const HD xx = f(HD(x, 1, 1, 0), HD(y));
  const HD yy = f(HD(x), HD(y, 1, 1, 0));
  const HD xy = f(HD(x, 1, 0, 0), HD(y, 0, 1, 0));
  return {xx.a, xx.b, yy.b, xx.d, yy.d, xy.d};
}

// The rows of a data file of numbers: every line that is not a comment or the header, split
// at commas, with the given number of leading label columns dropped.
inline std::vector<std::vector<double>> ReadDataRows(const std::string& path, int labels) {
  std::vector<std::vector<double>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("row,", 0) == 0) continue;
    std::stringstream cells(line);
    std::string cell;
    std::vector<double> row;
    for (int i = 0; std::getline(cells, cell, ','); ++i)
      if (i >= labels) row.push_back(std::stod(cell));
    rows.push_back(row);
  }
  return rows;
}
