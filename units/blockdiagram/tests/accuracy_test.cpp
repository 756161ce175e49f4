// Outputs of Ostrand after many steps against independent computations. The model is linear:
// with z = (X0..X5, U0..U2) and inputs held over each communication step, z' = M z. The test
// assembles M from the block equations as linear forms, then compares the unit with
//  - the exact solution exp(M t) z0, by Taylor series with scaling and squaring, and
//  - the classic Runge-Kutta step of a linear system, z <- (I + hM + (hM)^2/2 + (hM)^3/6 +
//    (hM)^4/24) z, as a matrix power. The unit's first stage takes the derivative left by the
//    last outputs pass, so in the first model step after the master changed the inputs that
//    stage still sees the previous inputs; the reference does the same for that one step.
#include "fresh_ostrand.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int N = 9;  // six states, three inputs
using Vector = std::array<double, N>;
using Matrix = std::array<Vector, N>;

Vector Unit(int i) {
  Vector v{};
  v[i] = 1.0;
  return v;
}
Vector operator+(const Vector& a, const Vector& b) {
  Vector r;
  for (int i = 0; i < N; ++i) r[i] = a[i] + b[i];
  return r;
}
Vector operator-(const Vector& a, const Vector& b) {
  Vector r;
  for (int i = 0; i < N; ++i) r[i] = a[i] - b[i];
  return r;
}
Vector operator*(double s, const Vector& a) {
  Vector r;
  for (int i = 0; i < N; ++i) r[i] = s * a[i];
  return r;
}
double Dot(const Vector& a, const Vector& b) {
  double s = 0;
  for (int i = 0; i < N; ++i) s += a[i] * b[i];
  return s;
}

Matrix Identity() {
  Matrix m{};
  for (int i = 0; i < N; ++i) m[i][i] = 1.0;
  return m;
}
Matrix operator*(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int i = 0; i < N; ++i)
    for (int k = 0; k < N; ++k)
      for (int j = 0; j < N; ++j) r[i][j] += a[i][k] * b[k][j];
  return r;
}
Matrix operator+(const Matrix& a, const Matrix& b) {
  Matrix r;
  for (int i = 0; i < N; ++i) r[i] = a[i] + b[i];
  return r;
}
Matrix operator*(double s, const Matrix& a) {
  Matrix r;
  for (int i = 0; i < N; ++i) r[i] = s * a[i];
  return r;
}
Vector operator*(const Matrix& a, const Vector& v) {
  Vector r;
  for (int i = 0; i < N; ++i) r[i] = Dot(a[i], v);
  return r;
}
double Norm1(const Matrix& a) {
  double best = 0;
  for (int j = 0; j < N; ++j) {
    double column = 0;
    for (int i = 0; i < N; ++i) column += std::fabs(a[i][j]);
    best = std::max(best, column);
  }
  return best;
}
Matrix Power(Matrix a, long n) {
  Matrix r = Identity();
  for (; n > 0; n >>= 1, a = a * a)
    if (n & 1) r = r * a;
  return r;
}

// exp(A) by its Taylor series on A / 2^s, squared s times.
Matrix Exponential(const Matrix& a) {
  int s = 0;
  while (Norm1(a) / std::ldexp(1.0, s) > 0.25) ++s;
  const Matrix scaled = std::ldexp(1.0, -s) * a;
  Matrix sum = Identity(), term = Identity();
  for (int k = 1; k <= 30; ++k) {
    term = (1.0 / k) * (term * scaled);
    sum = sum + term;
  }
  for (int i = 0; i < s; ++i) sum = sum * sum;
  return sum;
}

// The block diagram as linear forms over z: each signal is a row vector.
struct LinearModel {
  Matrix m{};     // z' = M z
  Vector y[3]{};  // Y_i = y[i] . z
};

LinearModel Assemble(const std::vector<double>& p) {
  Vector x[6], u[3];
  for (int i = 0; i < 6; ++i) x[i] = Unit(i);
  for (int i = 0; i < 3; ++i) u[i] = Unit(6 + i);
  LinearModel lm;
  lm.y[0] = p[1] * x[0];
  const Vector b0 = p[2] * u[1] + x[1];
  lm.y[1] = p[4] * b0 + p[6] * x[2];
  const Vector b1 = p[7] * u[2] + x[3];
  lm.y[2] = p[9] * b1 + p[11] * x[4];
  const Vector b2 = p[16] * (p[15] * (p[13] * x[1] + p[14] * x[3])) + x[0];
  const Vector c = p[17] * b2 + p[18] * x[5];
  const Vector d = p[19] * c;
  const Vector b3 = (1.0 / p[22]) * (p[20] * d - lm.y[1]);
  const Vector b4 = (1.0 / p[23]) * (p[21] * d - lm.y[2]);
  const Vector b5 = (1.0 / p[24]) * (u[0] - c);
  const Vector derivative[6] = {b5, b3, b0, b4, b1, b2};
  for (int i = 0; i < 6; ++i) lm.m[i] = derivative[i];
  return lm;  // the input rows stay zero: inputs are held
}

// One Runge-Kutta step whose first stage sees zOld (the same states, the previous inputs).
Vector StepAfterInputChange(const Matrix& m, const Vector& zOld, const Vector& z, double h) {
  const Vector f0 = m * zOld;
  const Vector f1 = m * (z + (0.5 * h) * f0);
  const Vector f2 = m * (z + (0.5 * h) * f1);
  const Vector f3 = m * (z + h * f2);
  return z + (h / 6) * (((f0 + 2.0 * f1) + 2.0 * f2) + f3);
}

Matrix RungeKuttaStep(const Matrix& m, double h) {
  const Matrix a = h * m;
  const Matrix a2 = a * a, a3 = a2 * a, a4 = a3 * a;
  return Identity() + a + (1.0 / 2) * a2 + (1.0 / 6) * a3 + (1.0 / 24) * a4;
}

struct Segment {
  double u[3];
  int communicationSteps;  // of 1 ms each
};

class OstrandAccuracy : public ::testing::Test {
 protected:
  // Initial states and some changed gains, so that every state and path takes part.
  void Prepare(fmi2Component c, std::vector<double>* parameters) {
    const std::vector<std::pair<int, double>> changes = {
        {0, 0.01}, {3, -0.02}, {5, 1e-4}, {8, 0.03},  {10, -2e-4}, {12, 5e-5},
        {1, -2.0}, {16, 3.0},  {19, 2.5}, {22, 0.04}, {23, 0.06}};
    for (const auto& [k, value] : changes)
      ASSERT_EQ(unit.master.SetReal(c, ParameterReference(k), value), fmi2OK);
    parameters->resize(25);
    for (int k = 0; k < 25; ++k) (*parameters)[k] = unit.master.Real(c, ParameterReference(k));
  }

  FreshOstrand unit;
};

TEST_F(OstrandAccuracy, OutputsMatchTheRungeKuttaMapAndTheExactSolution) {
  fmi2Component c = unit.Instantiate();
  ASSERT_NE(c, nullptr);
  std::vector<double> p;
  Prepare(c, &p);
  ASSERT_EQ(unit.master.Initialize(c), fmi2OK);

  const LinearModel lm = Assemble(p);
  const double h = 5e-5;
  const Matrix rk = RungeKuttaStep(lm.m, h);
  const Matrix stepRk = Power(rk, 20);  // one communication step
  const Matrix stepRkAfterChange = Power(rk, 19);
  const Matrix stepExact = Exponential(1e-3 * lm.m);

  const Segment segments[] = {
      {{0.3, -0.2, 0.1}, 100}, {{0.0, 0.5, 0.0}, 300}, {{-0.4, 0.0, -0.25}, 600}};
  Vector zRk{}, zExact{};
  const int initial[6] = {0, 3, 5, 8, 10, 12};
  for (int i = 0; i < 6; ++i) zRk[i] = zExact[i] = p[initial[i]];

  int n = 0;
  double worstRk = 0, worstExact = 0;
  for (const Segment& segment : segments) {
    ASSERT_EQ(unit.master.SetReals(c, {kU0, kU1, kU2}, {segment.u[0], segment.u[1], segment.u[2]}),
              fmi2OK);
    const Vector zOld = zRk;
    for (int i = 0; i < 3; ++i) zRk[6 + i] = zExact[i + 6] = segment.u[i];
    for (int k = 0; k < segment.communicationSteps; ++k, ++n) {
      ASSERT_EQ(unit.master.DoStep(c, n * 1e-3, 1e-3), fmi2OK);
      zRk = k == 0 ? stepRkAfterChange * StepAfterInputChange(lm.m, zOld, zRk, h) : stepRk * zRk;
      zExact = stepExact * zExact;
    }
    std::vector<double> y;
    ASSERT_EQ(unit.master.GetReals(c, {kY0, kY1, kY2}, &y), fmi2OK);
    for (int i = 0; i < 3; ++i) {
      const double rk = Dot(lm.y[i], zRk), exact = Dot(lm.y[i], zExact);
      const double scale = std::max(1.0, std::fabs(exact));
      worstRk = std::max(worstRk, std::fabs(y[i] - rk) / scale);
      worstExact = std::max(worstExact, std::fabs(y[i] - exact) / scale);
      EXPECT_NEAR(y[i], rk, 1e-10 * scale) << "Y" << i << " at " << n << " ms";
      EXPECT_NEAR(y[i], exact, 1e-6 * scale) << "Y" << i << " at " << n << " ms";
    }
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.3g / %.3g", worstRk, worstExact);
  RecordProperty("worstRelativeDifferenceToRungeKuttaMapAndExactSolution", text);
}

TEST_F(OstrandAccuracy, DefaultModelFollowsAnInputStepForTwoSeconds) {
  fmi2Component c = unit.Ready();
  ASSERT_NE(c, nullptr);
  std::vector<double> p(25);
  for (int k = 0; k < 25; ++k) p[k] = unit.master.Real(c, ParameterReference(k));
  const LinearModel lm = Assemble(p);
  ASSERT_EQ(unit.master.SetReals(c, {kU0, kU1, kU2}, {0.2, 1.0, -0.5}), fmi2OK);
  Vector z0{};
  z0[6] = 0.2;
  z0[7] = 1.0;
  z0[8] = -0.5;
  for (int n = 0; n < 2000; ++n) ASSERT_EQ(unit.master.DoStep(c, n * 1e-3, 1e-3), fmi2OK);
  // 40000 model steps: against exp(M t) and against the Runge-Kutta map.
  const Vector exact = Exponential(2.0 * lm.m) * z0;
  const Vector rk = Power(RungeKuttaStep(lm.m, 5e-5), 40000) * z0;
  for (int i = 0; i < 3; ++i) {
    const double y = unit.master.Real(c, kY0 + i);
    const double scale = std::max(1.0, std::fabs(Dot(lm.y[i], exact)));
    EXPECT_NEAR(y, Dot(lm.y[i], exact), 1e-6 * scale) << "Y" << i;
    EXPECT_NEAR(y, Dot(lm.y[i], rk), 1e-10 * scale) << "Y" << i;
  }
}

}  // namespace
