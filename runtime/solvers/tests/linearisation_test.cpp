// Linearisation by central differences: state-space matrices of linear and nonlinear
// models against their exact Jacobians, storage forms, the Jacobian file, and what the
// linearisation leaves of the model.
#include "linearisation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "LAfuncs.h"
#include "core_test_support.h"
#include "korcore.h"
#include "sparse.h"

namespace {

constexpr double kNotComputed = -1e30;

// A model of the generated kind: inputs copied into their variables, outputs computed
// into theirs, each stored variable followed by the perturbation hook when the flag is 5.
// Variables: 0 .. m-1 the computed controls, m the fixed control, m+1 .. m+p the outputs.
struct StateSpaceModel {
  int n = 0, m = 0, p = 0;
  // ydot(x, u) and z(x, u) with u the m computed controls and the fixed one.
  std::function<void(const double* x, const double* u, double* ydot)> f;
  std::function<void(const double* x, const double* u, double* z)> g;
  bool writeControls = true;
  int evaluations = 0;
  std::vector<double> seenControl;  // control 0 as the derivatives saw it
};
StateSpaceModel* model = nullptr;

void Evaluate(GlobalSystem* s, double* ydot, double* y, double, int* flag) {
  StateSpaceModel& M = *model;
  ++M.evaluations;
  std::vector<double> u(M.m + 1);
  for (int k = 0; k < M.m; ++k) {
    if (M.writeControls) s->v[k] = s->inputs[k];
    if (*flag == 5) LAPerturbVariable(s, flag);
    u[k] = s->v[k];
  }
  u[M.m] = s->v[M.m];
  M.seenControl.push_back(u[0]);
  M.f(y, u.data(), ydot);
  std::vector<double> z(M.p);
  M.g(y, u.data(), z.data());
  for (int r = 0; r < M.p; ++r) {
    s->v[M.m + 1 + r] = z[r];
    if (*flag == 5) LAPerturbVariable(s, flag);
    s->outputs[r] = z[r];
  }
}

struct MatrixDeleter {
  void operator()(SparseMatrix* m) const { FreeSparseMatrix(m); }
};
using Matrix = std::unique_ptr<SparseMatrix, MatrixDeleter>;

std::vector<double> ArrayOf(const SparseMatrix* m) {
  if (!m) return {};
  std::vector<double> out(static_cast<size_t>(m->nColumns) * m->nRows);
  SparseMatrixToArray(m, out.data());
  return out;
}

class Linearisation : public SystemTest {
 protected:
  GlobalSystem* sys = nullptr;  // the model's system (the fixture owns it)
  // A sys for the model with every control and observer selected.
  void Build(StateSpaceModel& M) {
    model = &M;
    sys = MakeCurrent(M.n, M.m + 1 + M.p, M.n, 0);
    sys->evaluateSlot = Evaluate;
    sys->nInputs = M.m;
    sys->inputs = static_cast<double*>(std::calloc(static_cast<size_t>(M.m + 1), sizeof(double)));
    sys->nOutputs = M.p;
    sys->outputs = static_cast<double*>(std::calloc(static_cast<size_t>(M.p + 1), sizeof(double)));
    // Small values: central differences of a linear model lose about eps |f| / step to
    // the rounding of the model's sums, which stays below 1e-10 here.
    for (int k = 0; k < M.m; ++k) sys->inputs[k] = 0.003 + 0.002 * k;
    for (int k = 0; k < M.m; ++k) sys->v[k] = sys->inputs[k];
    sys->v[M.m] = 0.004;  // the fixed control
    int fixedId = M.m;
    SetGlobalSystemFixed(sys, 1, &fixedId);
    std::vector<int> selection, controls, observers;
    for (int k = 0; k <= M.m; ++k) {
      selection.push_back(k);
      controls.push_back(k);
    }
    std::vector<int> observerSelection;
    for (int r = 0; r < M.p; ++r) {
      observerSelection.push_back(r);
      observers.push_back(M.m + 1 + r);
    }
    ASSERT_EQ(
        SetLADetails(M.n, 0, M.m + 1, M.p, M.m + 1, M.p, selection.data(), observerSelection.data(),
                     controls.data(), observers.data(), 0.0, 1.0, 1.0, 0.1),
        0);
    for (int i = 0; i < M.n; ++i) sys->y[i] = 0.005 + 0.004 * std::sin(1.0 + i);
  }
  struct Result {
    Matrix a, b, c, d;
    std::vector<double> A, B, C, D;
  };
  Result Compute() {
    Result r;
    SparseMatrix *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    int ok = 0;
    KorGuard([&] { ok = ComputeLAMatrices(sys, sys->nStates, 0.0, sys->y, &a, &b, &c, &d); });
    EXPECT_EQ(ok, 1);
    r.a.reset(a);
    r.b.reset(b);
    r.c.reset(c);
    r.d.reset(d);
    r.A = ArrayOf(a);
    r.B = ArrayOf(b);
    r.C = ArrayOf(c);
    r.D = ArrayOf(d);
    return r;
  }
};

// Coefficients of a linear test model, by position.
double Acoef(int i, int j) {
  return (i == j ? -2.0 : 0.0) + (std::abs(i - j) <= 2 ? 0.3 * std::cos(i + 2.0 * j) : 0.0);
}
double Bcoef(int i, int k) { return std::sin(1.0 + i + 3.0 * k); }
double Ccoef(int r, int j) { return (j % 3 == r % 3) ? 1.0 + 0.1 * r - 0.05 * j : 0.0; }
double Dcoef(int r, int k) { return 0.5 * r - 0.25 * k + 0.1; }

StateSpaceModel LinearModel(int n, int m, int p) {
  StateSpaceModel M;
  M.n = n;
  M.m = m;
  M.p = p;
  M.f = [n, m](const double* x, const double* u, double* ydot) {
    for (int i = 0; i < n; ++i) {
      double sum = 0;
      for (int j = 0; j < n; ++j) sum += Acoef(i, j) * x[j];
      for (int k = 0; k <= m; ++k) sum += Bcoef(i, k) * u[k];
      ydot[i] = sum;
    }
  };
  M.g = [n, m, p](const double* x, const double* u, double* z) {
    for (int r = 0; r < p; ++r) {
      double sum = 0;
      for (int j = 0; j < n; ++j) sum += Ccoef(r, j) * x[j];
      for (int k = 0; k <= m; ++k) sum += Dcoef(r, k) * u[k];
      z[r] = sum;
    }
  };
  return M;
}

TEST_F(Linearisation, LinearModelIsReproduced) {
  StateSpaceModel M = LinearModel(6, 2, 3);
  Build(M);
  std::vector<double> y(sys->y, sys->y + M.n), v(sys->v, sys->v + sys->nVars);
  std::vector<double> outputs(sys->outputs, sys->outputs + M.p);
  Result r = Compute();
  const int n = M.n, m = M.m + 1, p = M.p;
  ASSERT_EQ(r.A.size(), static_cast<size_t>(n * n));
  ASSERT_EQ(r.B.size(), static_cast<size_t>(n * m));
  ASSERT_EQ(r.C.size(), static_cast<size_t>(p * n));
  ASSERT_EQ(r.D.size(), static_cast<size_t>(p * m));
  EXPECT_EQ(r.a->isSparse, 0);
  for (int c = 0; c < n; ++c)
    for (int row = 0; row < n; ++row)
      EXPECT_NEAR(r.A[c * n + row], Acoef(row, c), 1e-9) << row << "," << c;
  for (int c = 0; c < m; ++c)
    for (int row = 0; row < n; ++row)
      EXPECT_NEAR(r.B[c * n + row], Bcoef(row, c), 1e-9) << row << "," << c;
  for (int c = 0; c < n; ++c)
    for (int row = 0; row < p; ++row)
      EXPECT_NEAR(r.C[c * p + row], Ccoef(row, c), 1e-9) << row << "," << c;
  for (int c = 0; c < m; ++c)
    for (int row = 0; row < p; ++row)
      EXPECT_NEAR(r.D[c * p + row], Dcoef(row, c), 1e-9) << row << "," << c;
  // The model is left as it was found.
  EXPECT_EQ(std::vector<double>(sys->y, sys->y + n), y);
  EXPECT_EQ(std::vector<double>(sys->v, sys->v + sys->nVars), v);
  EXPECT_EQ(std::vector<double>(sys->outputs, sys->outputs + p), outputs);
  EXPECT_EQ(IsPerturbationCall(), 0);
  EXPECT_EQ(IsLinearAnalysisRun(), 0);
  // No perturbation remains armed for later evaluations with flag 5.
  int flag = 5;
  double ydot[6];
  Evaluate(sys, ydot, sys->y, 0, &flag);
  EXPECT_EQ(flag, 5);
  EXPECT_EQ(sys->v[0], sys->inputs[0]);
}

TEST_F(Linearisation, NonlinearModelMatchesItsAnalyticJacobian) {
  StateSpaceModel M;
  M.n = 3;
  M.m = 1;
  M.p = 2;
  // u[0] computed, u[1] fixed.
  M.f = [](const double* x, const double* u, double* ydot) {
    ydot[0] = std::sin(x[1]) * u[0];
    ydot[1] = x[0] * x[2] + u[0] * u[0] * u[1];
    ydot[2] = std::exp(-x[0]) - x[2] * x[2] * x[2];
  };
  M.g = [](const double* x, const double* u, double* z) {
    z[0] = x[0] * x[1] + std::cos(u[0]);
    z[1] = std::log(1 + x[2] * x[2]) * u[1];
  };
  Build(M);
  for (int i = 0; i < 3; ++i) sys->y[i] = 0.5 + 0.3 * i;
  sys->inputs[0] = sys->v[0] = 0.8;
  sys->v[1] = 1.5;
  const double* x = sys->y;
  double u0 = sys->v[0], u1 = sys->v[1];
  Result r = Compute();
  double A[3][3] = {
      {0, std::cos(x[1]) * u0, 0}, {x[2], 0, x[0]}, {-std::exp(-x[0]), 0, -3 * x[2] * x[2]}};
  double B[3][2] = {{std::sin(x[1]), 0}, {2 * u0 * u1, u0 * u0}, {0, 0}};
  double C[2][3] = {{x[1], x[0], 0}, {0, 0, 2 * x[2] / (1 + x[2] * x[2]) * u1}};
  double D[2][2] = {{-std::sin(u0), 0}, {0, std::log(1 + x[2] * x[2])}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(r.A[j * 3 + i], A[i][j], 1e-8) << i << "," << j;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(r.B[k * 3 + i], B[i][k], 1e-8) << i << "," << k;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(r.C[j * 2 + i], C[i][j], 1e-8) << i << "," << j;
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(r.D[k * 2 + i], D[i][k], 1e-8) << i << "," << k;
  // Exact zeros stay exact: state 1 does not enter ydot[1].
  EXPECT_EQ(r.A[1 * 3 + 1], 0.0);
}

// 51 states: all free gives sparse matrices, one fixed gives dense ones; the non-square
// B and C hold the same values in both storages.
TEST_F(Linearisation, DenseAndSparseStorageHoldTheSameValues) {
  StateSpaceModel M = LinearModel(51, 2, 4);
  Build(M);
  Result sparse = Compute();
  ASSERT_EQ(sparse.b->isSparse, 1);
  ASSERT_EQ(sparse.c->isSparse, 1);
  // Fix state 50 through a linear-analysis file.
  std::string path = std::filesystem::temp_directory_path() / "lin_fixed_test.la";
  {
    std::ofstream file(path);
    file << "1\n100.0\n1 fixed states 0\n50\n3 0 1\n2\n4\n3 4 5\n6\n";
  }
  ReadLinearAnalysisFile(path.c_str(), M.n, sys->nVars, 0.0, 1.0, 1.0, 0.1);
  std::filesystem::remove(path);
  int nFixed = 0, m = 0, p = 0, states = 0;
  double r1, r2, r3;
  GetLADetails(&nFixed, &m, &p, &states, &r1, &r2, &r3);
  ASSERT_EQ(nFixed, 1);
  ASSERT_EQ(m, 3);
  ASSERT_EQ(p, 4);
  Result dense = Compute();
  ASSERT_EQ(dense.b->isSparse, 0);
  ASSERT_EQ(dense.b->nColumns, 3);
  ASSERT_EQ(dense.b->nRows, 50);
  ASSERT_EQ(dense.c->nColumns, 50);
  ASSERT_EQ(dense.c->nRows, 4);
  for (int c = 0; c < 3; ++c)
    for (int row = 0; row < 50; ++row) {
      EXPECT_EQ(dense.B[c * 50 + row], sparse.B[c * 51 + row]) << row << "," << c;
      EXPECT_NEAR(dense.B[c * 50 + row], Bcoef(row, c), 1e-9);
    }
  for (int c = 0; c < 50; ++c)
    for (int row = 0; row < 4; ++row) {
      EXPECT_EQ(dense.C[c * 4 + row], sparse.C[c * 4 + row]) << row << "," << c;
      EXPECT_NEAR(sparse.C[c * 4 + row], Ccoef(row, c), 1e-9);
    }
  for (int c = 0; c < 50; ++c)
    for (int row = 0; row < 50; ++row) EXPECT_EQ(dense.A[c * 50 + row], sparse.A[c * 51 + row]);
  // The element accessors of the two forms take their indexes in opposite orders.
  EXPECT_EQ(GetSparseMatrixElement(sparse.b.get(), 7, 1), sparse.B[1 * 51 + 7]);
  EXPECT_EQ(GetSparseMatrixElement(dense.b.get(), 1, 7), dense.B[1 * 50 + 7]);
}

TEST_F(Linearisation, UnusedStateAndUnwrittenControlGiveZeroColumns) {
  StateSpaceModel M;
  M.n = 2;
  M.m = 1;
  M.p = 1;
  M.f = [](const double* x, const double* u, double* ydot) {
    ydot[0] = -x[0] + u[0];
    ydot[1] = 2 * x[0];
  };
  M.g = [](const double* x, const double*, double* z) { z[0] = x[0]; };
  Build(M);
  M.writeControls = false;  // the model never computes control 0
  sys->v[0] = 0.7;
  LAWorkArrays work;
  ASSERT_EQ(AllocLAWorkArrays(&work, 2, 2, 2), 1);
  M.evaluations = 0;
  ComputeLAColumnA(sys, 2, 0.0, sys->y, 1, &work);
  EXPECT_EQ(M.evaluations, 6);  // three pairs, the steps growing by 1000
  EXPECT_EQ(work.result[0], 0.0);
  EXPECT_EQ(work.result[1], 0.0);
  M.seenControl.clear();
  ComputeLAColumnB(sys, 2, 0.0, sys->y, 0, &work);
  EXPECT_EQ(work.result[0], 0.0);
  EXPECT_EQ(M.seenControl.back(), kNotComputed);  // not perturbed while not computed
  EXPECT_EQ(sys->v[0], 0.7);                      // and put back afterwards
  FreeLAWorkArrays(&work);
}

TEST_F(Linearisation, ExtrapolationOfExactData) {
  // Estimates D + c h^2 + e h^4 at h = 4^k delta: the tableau recovers D.
  const double D = 1.2345, c = 3.0, e = -7.0, delta = 1e-3;
  std::vector<double> rows[5];
  double* estimates[5];
  for (int k = 0; k < 5; ++k) {
    double h = delta * std::pow(4.0, k);
    rows[k] = {D + c * h * h + e * h * h * h * h, 0.0};
    estimates[k] = rows[k].data();
  }
  double result[2] = {-1, -1};
  ExtrapolateDerivatives(estimates, 2, 5, 16.0, result);
  EXPECT_NEAR(result[0], D, 1e-12);
  EXPECT_EQ(result[1], 0.0);
  double values[] = {0.0, -0.0, 0.0};
  EXPECT_EQ(IsZeroColumn(3, values), 1);
  values[1] = std::nan("");
  EXPECT_EQ(IsZeroColumn(3, values), 0);
}

TEST_F(Linearisation, JacobianFilesAreNumberedAndFormatted) {
  StateSpaceModel M = LinearModel(2, 1, 1);
  Build(M);
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "lin_jac_test";
  std::filesystem::create_directories(dir);
  SetInputDirectory(sys, dir.c_str());
  SetOutputDirectory(sys, dir.c_str());
  SetBasename(sys, "m", nullptr);
  BuildFileNames(sys);
  KorGuard([&] {
    WriteJacobianFile(sys, 2, 0.5, sys->y);
    WriteJacobianFile(sys, 2, 0.75, sys->y);
  });
  ASSERT_TRUE(std::filesystem::exists(dir / "m.jac0"));
  ASSERT_TRUE(std::filesystem::exists(dir / "m.jac1"));
  std::ifstream file(dir / "m.jac1");
  std::stringstream text;
  text << file.rdbuf();
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  // Header, A (2 lines), B (2), C (1), D (1), states (2).
  ASSERT_EQ(lines.size(), 9u);
  char header[128];
  std::snprintf(header, sizeof header, "%d %d %d %25.14e", 2, 2, 1, 0.75);
  EXPECT_EQ(lines[0], header);
  char row[128];
  std::snprintf(row, sizeof row, "%25.14e %25.14e", Acoef(0, 0), Acoef(0, 1));
  EXPECT_EQ(lines[1].size(), std::string(row).size());
  std::istringstream first(lines[1]);
  double a00 = 0, a01 = 0;
  first >> a00 >> a01;
  EXPECT_NEAR(a00, Acoef(0, 0), 1e-9);
  EXPECT_NEAR(a01, Acoef(0, 1), 1e-9);
  char state[64];
  std::snprintf(state, sizeof state, "%25.14e", sys->y[1]);
  EXPECT_EQ(lines[8], state);
  // The next run numbers its files from 0 again.
  KorGuard([] { KorcallAtEnd(0); });
  std::filesystem::remove(dir / "m.jac0");
  KorGuard([&] { WriteJacobianFile(sys, 2, 1.0, sys->y); });
  EXPECT_TRUE(std::filesystem::exists(dir / "m.jac0"));
  std::filesystem::remove_all(dir);
}

}  // namespace
