// Linear analysis of implicit systems: the matrices against the explicit linear analysis
// and closed forms, the reduction of algebraic equations, its failures, the two storage
// forms, the implicit Jacobian file, the iteration matrices and the sparse rank.
#include "dsparse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CosimIntegrate.h"
#include "DASSL.h"
#include "LAfuncs.h"
#include "dae_test_model.h"
#include "extra.h"
#include "korcore.h"
#include "linearisation.h"
#include "solver_test_model.h"
#include "sparse.h"

namespace {

// Reading stops at the first token that is not a number, so a text line such as the index line
// gives an empty vector. Callers that index the result must therefore pick a line that starts with
// numbers.
std::vector<double> Numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> values;
  for (double v; in >> v;) values.push_back(v);
  return values;
}

// The accessor takes its indices as row, column for sparse storage but as column, row for dense
// storage. The swap is made here so that the tests can say row, column for both forms.
double Element(const SparseMatrix* m, int r, int c) {
  return m->isSparse ? GetSparseMatrixElement(m, r, c) : GetSparseMatrixElement(m, c, r);
}

// Mirrors Element: the indices are swapped for dense storage, so a value written at (r, c) is read
// back at (r, c) in either form.
void SetElement(SparseMatrix* m, int r, int c, double v) {
  if (m->isSparse)
    SetSparseMatrixElement(m, r, c, v);
  else
    SetSparseMatrixElement(m, c, r, v);
}

// The null and shape checks come first because the loops dereference the matrix and index the
// expected rows by its dimensions. A failed ASSERT leaves this helper but not the calling test,
// which goes on with its next statement.
void ExpectMatrix(const SparseMatrix* m, const std::vector<std::vector<double>>& rows,
                  double tolerance, const char* name) {
  ASSERT_NE(m, nullptr) << name;
  ASSERT_EQ(m->nRows, static_cast<int>(rows.size())) << name;
  for (int r = 0; r < m->nRows; ++r) {
    ASSERT_EQ(m->nColumns, static_cast<int>(rows[static_cast<size_t>(r)].size())) << name;
    for (int c = 0; c < m->nColumns; ++c)
      EXPECT_NEAR(Element(m, r, c), rows[static_cast<size_t>(r)][static_cast<size_t>(c)], tolerance)
          << name << "(" << r << ", " << c << ")";
  }
}

// The two lists hold system variable numbers. The selections are positions in those lists, 0, 1, 2
// and so on, so whatever is listed is also selected. For example {0} and {1} make variable 0 the
// control and variable 1 the observer. The function returns void because ASSERT_EQ needs that.
void SetDetails(int nStates, std::vector<int> controls, std::vector<int> observers) {
  std::vector<int> controlSelection, observerSelection;
  for (size_t k = 0; k < controls.size(); ++k) controlSelection.push_back(static_cast<int>(k));
  for (size_t k = 0; k < observers.size(); ++k) observerSelection.push_back(static_cast<int>(k));
  ASSERT_EQ(SetLADetails(nStates, 0, static_cast<int>(controls.size()),
                         static_cast<int>(observers.size()), static_cast<int>(controls.size()),
                         static_cast<int>(observers.size()), controlSelection.data(),
                         observerSelection.data(), controls.data(), observers.data(), 0, 1, 1, 0.1),
            0);
}

// x0' = -2 x0 + sin x1 + u, x1' = x0 x1 - x1 + 3 u, z = x0^2 + u + x1 / 2 with the fixed
// control u (variable 0) and the observer z (variable 1), seen through the residual
// G = f - y' that the explicit driver installs.
struct ExplicitEquivalent {
  // The derivative function captures this, so the object must stay where it was constructed: a
  // copy or a moved object would still evaluate through the old address.
  ExplicitEquivalent() : m(2, 2) {
    m.derivatives = [this](double, const double* y, double* ydot) {
      // The control is read from the system at each evaluation instead of being captured as a
      // constant. A perturbation of variable 0 then shows in both derivatives and, through the
      // assignment below, in the observer.
      double u = GetSystemVariable(m.system, 0);
      ydot[0] = -2 * y[0] + std::sin(y[1]) + u;
      ydot[1] = y[0] * y[1] - y[1] + 3 * u;
      SetSystemVariable(m.system, 1, y[0] * y[0] + u + 0.5 * y[1]);
    };
    // These two slots turn the explicit model into a residual one, so that the implicit and the
    // explicit analysis can be run on the same equations.
    m.system->residualSlot = IntegrateResidual;
    m.system->residualColumnSlot = IntegrateResidualColumn;
    const int fixed[1] = {0};
    SetGlobalSystemFixed(m.system, 1, fixed);
    SetSystemVariable(m.system, 0, 0.3);
    SetDetails(2, {0}, {1});
  }
  TestModel m;
  // The linearisation point. The expected matrices follow from it: the second row of A is (x1, x0
  // - 1) = (1.2, -0.5) and C is (2 x0, 1/2) = (1, 0.5).
  double y[2] = {0.5, 1.2};
  // Zero does not satisfy x' = f(x) here, which does no harm: y' enters G linearly and apart from
  // y and u, so the partial derivatives do not depend on its value.
  double yp[2] = {0, 0};
};

// With G = f - y' the derivative of G by y' is -I, and E, its negative, is the identity. Solving
// for y' then changes nothing, so A, B, C and D must agree with what the explicit analysis
// computes.
TEST(ImplicitLinearAnalysis, AnExplicitEquivalentGivesTheIdentityAndTheExplicitMatrices) {
  ExplicitEquivalent model;
  GlobalSystem* system = model.m.system;
  SparseMatrix* e = GetSparseMatrixPtr(2, 2, 0);
  ASSERT_EQ(BuildImplicitE(system, 2, 2, 0, model.y, model.yp, 0, e), 1);
  // Up to the rounding of differences over y' steps of 1e-8.
  ExpectMatrix(e, {{1, 0}, {0, 1}}, 5e-8, "E");
  FreeSparseMatrix(e);

  // The analysis hands back its matrices through these pointers, and the test frees them, together
  // with the explicit ones, after the comparison.
  SparseMatrix *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  model.m.capture.Clear();
  ASSERT_EQ(ComputeImplicitLAMatrices(system, 2, 0, model.y, model.yp, &a, &b, &c, &d), 1);
  // E is regular, so no equation has to be differentiated and the index is 0.
  EXPECT_EQ(model.m.capture.Out(), "Index of nilpotency is 0\n");
  // The closed form at x = (0.5, 1.2), u = 0.3.
  ExpectMatrix(a, {{-2, std::cos(1.2)}, {1.2, -0.5}}, 1e-7, "A");
  ExpectMatrix(b, {{1}, {3}}, 1e-7, "B");
  ExpectMatrix(c, {{1.0, 0.5}}, 1e-7, "C");
  ExpectMatrix(d, {{1}}, 1e-7, "D");
  SparseMatrix *ax = nullptr, *bx = nullptr, *cx = nullptr, *dx = nullptr;
  ASSERT_EQ(ComputeLAMatrices(system, 2, 0, model.y, &ax, &bx, &cx, &dx), 1);
  for (auto [implicit, explicitOne] : {std::pair{a, ax}, {b, bx}, {c, cx}, {d, dx}})
    for (int r = 0; r < implicit->nRows; ++r)
      for (int k = 0; k < implicit->nColumns; ++k)
        EXPECT_NEAR(Element(implicit, r, k), Element(explicitOne, r, k), 1e-7);
  for (SparseMatrix* m : {a, b, c, d, ax, bx, cx, dx}) FreeSparseMatrix(m);
  // The model was left as found.
  EXPECT_EQ(GetSystemVariable(system, 0), 0.3);
  // The differences are taken by perturbing the state, its derivative and the control. Exact
  // equality shows that the original values were put back, not merely recomputed to within
  // rounding.
  EXPECT_EQ(model.y[0], 0.5);
  EXPECT_EQ(model.yp[1], 0.0);
}

TEST(ImplicitLinearAnalysis, TheImplicitFileHasTheExplicitHeaderAndTheIndexLine) {
  ExplicitEquivalent model;
  RunDirectory directory(model.m.system);
  WriteImplicitJacobianFile(model.m.system, 2, 0.25, model.y, model.yp);
  ASSERT_EQ(directory.Files(), std::vector<std::string>({"m.jac0"}));
  std::vector<std::string> lines = directory.Lines("m.jac0");
  // The ten lines are the header, two rows of A, two of B, one of C, one of D, the index line and
  // two state values. The fixed line numbers below depend on this layout, so a wrong count ends
  // the test before they are used.
  ASSERT_EQ(lines.size(), 10u);
  char header[80];
  std::snprintf(header, sizeof header, "%d %d %d %25.14le", 2, 1, 1, 0.25);
  EXPECT_EQ(lines[0], header);
  std::vector<double> row = Numbers(lines[1]);  // A, row 0
  ASSERT_EQ(row.size(), 2u);
  EXPECT_NEAR(row[1], std::cos(1.2), 1e-8);
  EXPECT_NEAR(Numbers(lines[4])[0], 3.0, 1e-8);  // B, row 1
  EXPECT_NEAR(Numbers(lines[5])[0], 1.0, 1e-8);  // C
  EXPECT_NEAR(Numbers(lines[6])[0], 1.0, 1e-8);  // D
  EXPECT_EQ(lines[7], "Index of nilpotency is 0");
  EXPECT_EQ(Numbers(lines[8]), std::vector<double>({0.5}));  // the free state values
  EXPECT_EQ(Numbers(lines[9]), std::vector<double>({1.2}));
  EXPECT_EQ(model.m.capture.Err(), "");
}

// x0' = -x0 + x1 with the algebraic equation 0 = x0 - x1 + u: one differentiation gives
// x1' = x0' + u', so A = [[-1, 1], [-1, 1]], B = 0 and B1 = (0, 1).
TEST(ImplicitLinearAnalysis, AnAlgebraicEquationGivesIndexOneAndTheDerivativeOfTheControl) {
  DaeModel model(2, 1);
  model.residual = [&](double, const double* y, const double* yp, double* delta) {
    double u = GetSystemVariable(model.system, 0);
    delta[0] = -y[0] + y[1] - yp[0];
    // No derivative appears here, so the second row of E is zero and E is singular.
    // Differentiating the row gives 0 = x0' - x1' + u', which supplies the missing x1'.
    delta[1] = y[0] - y[1] + u;
  };
  const int fixed[1] = {0};
  SetGlobalSystemFixed(model.system, 1, fixed);
  SetDetails(2, {0}, {});
  RunDirectory directory(model.system);
  // A consistent point together with u = 0.5: the algebraic equation gives 1 - 1.5 + 0.5 = 0, and
  // x0' = -1 + 1.5 = 0.5. With u constant, x1' equals x0'.
  double y[2] = {1, 1.5}, yp[2] = {0.5, 0.5};
  SetSystemVariable(model.system, 0, 0.5);
  WriteImplicitJacobianFile(model.system, 2, 0, y, yp);
  std::vector<std::string> lines = directory.Lines("m.jac0");
  // Again ten lines, but made up differently: without observers there are no rows for C and D, and
  // the two rows of B1 follow the index line.
  ASSERT_EQ(lines.size(), 10u) << model.capture.Err();
  EXPECT_EQ(Numbers(lines[0]), std::vector<double>({2, 1, 0, 0}));
  std::vector<double> a0 = Numbers(lines[1]), a1 = Numbers(lines[2]);
  EXPECT_NEAR(a0[0], -1, 1e-9);
  EXPECT_NEAR(a0[1], 1, 1e-9);
  EXPECT_NEAR(a1[0], -1, 1e-9);
  EXPECT_NEAR(a1[1], 1, 1e-9);
  EXPECT_NEAR(Numbers(lines[3])[0], 0, 1e-9);
  EXPECT_NEAR(Numbers(lines[4])[0], 0, 1e-9);
  EXPECT_EQ(lines[5], "Index of nilpotency is 1");
  EXPECT_NEAR(Numbers(lines[6])[0], 0, 1e-9);  // B1
  EXPECT_NEAR(Numbers(lines[7])[0], 1, 1e-9);
  EXPECT_EQ(Numbers(lines[8]), std::vector<double>({1}));
  EXPECT_EQ(Numbers(lines[9]), std::vector<double>({1.5}));
}

// An equation that depends on nothing: its row of E and its row of A are zero.
TEST(ImplicitLinearAnalysis, AnEquationWithoutUnknownsCannotBeReduced) {
  DaeModel model(2);
  model.residual = [](double, const double* y, const double* yp, double* delta) {
    delta[0] = -y[0] - yp[0];
    // The constant cancels in the differences, so its size does not matter. Differentiating a row
    // that is zero in both matrices gives a zero row again, and E stays singular however often
    // this is repeated.
    delta[1] = 0.7;
  };
  SetDetails(2, {}, {});
  RunDirectory directory(model.system);
  double y[2] = {1, 0}, yp[2] = {-1, 0};
  WriteImplicitJacobianFile(model.system, 2, 0, y, yp);
  EXPECT_EQ(model.capture.Err(),
            "\n\nUnable to complete linearization.\n\n\nWas not able to reduce implicit "
            "system.\nLinearization at time 0.000000e+00 unsuccessful\n");
  EXPECT_TRUE(directory.Files().empty());  // the file is deleted
}

// 0 = y0 - u, y0' = y1, y1' = y2, y2' = y3: four differentiation passes. With an
// observer they are one too many; without observers the reduction gets through.
TEST(ImplicitLinearAnalysis, TheFourthPassNeedsControlsOrObserversAbsent) {
  // Each pass turns one algebraic equation into the next: y0 = u gives y1 = u', then y2 = u'',
  // then y3 = u'''. The fourth pass differentiates the last of these and at last gives an equation
  // for y3'.
  for (bool observer : {true, false}) {
    DaeModel model(4, 2);
    model.residual = [&](double, const double* y, const double* yp, double* delta) {
      delta[0] = y[0] - GetSystemVariable(model.system, 0);
      delta[1] = yp[0] - y[1];
      delta[2] = yp[1] - y[2];
      delta[3] = yp[2] - y[3];
    };
    // The observer variable is computed in both rounds. What differs between them is whether
    // SetDetails lists it as an observer.
    model.variables = [&](double, const double* y, int*) {
      SetSystemVariable(model.system, 1, y[0]);
    };
    const int fixed[1] = {0};
    SetGlobalSystemFixed(model.system, 1, fixed);
    SetDetails(4, {0}, observer ? std::vector<int>{1} : std::vector<int>{});
    double y[4] = {1, 0, 0, 0}, yp[4] = {0, 0, 0, 0};
    SparseMatrix *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    model.capture.Clear();
    int ok = ComputeImplicitLAMatrices(model.system, 4, 0, y, yp, &a, &b, &c, &d);
    if (observer) {
      EXPECT_EQ(ok, 0);
      EXPECT_EQ(model.capture.Err(),
                "\n\nUnable to complete linearization.\nWas not able to reduce implicit system.\n");
    } else {
      EXPECT_EQ(ok, 1);
      // The last row of the expected A is zero because y3' follows from the control alone and from
      // no state.
      EXPECT_EQ(model.capture.Out(), "Index of nilpotency is 4\n");
      // The chain: y0' = y1, y1' = y2, y2' = y3.
      ExpectMatrix(a, {{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}}, 1e-7, "A");
      for (SparseMatrix* m : {a, b, c, d}) FreeSparseMatrix(m);
    }
  }
}

// A control that the model computes (u = y0 + 1) is perturbed inside the evaluation
// through LAPerturbVariable, and is left as found afterwards.
TEST(ImplicitLinearAnalysis, AComputedControlIsPerturbedThroughTheModelsHook) {
  DaeModel model(1, 1);
  model.variables = [&](double, const double* y, int* flag) {
    SetSystemVariable(model.system, 0, y[0] + 1);
    // The hook has to come after the assignment above: called before it, the perturbation would be
    // overwritten by y0 + 1 and the column of B would come out as zero.
    if (*flag == 5) LAPerturbVariable(model.system, flag);
  };
  model.residual = [&](double, const double* y, const double* yp, double* delta) {
    double u = GetSystemVariable(model.system, 0);
    delta[0] = -y[0] + 4 * u - yp[0];
  };
  SetDetails(1, {0}, {});
  double y[1] = {2}, yp[1] = {0};
  SparseMatrix* b = GetSparseMatrixPtr(1, 1, 0);
  ASSERT_EQ(BuildImplicitB(model.system, 1, 1, 1, 0, y, yp, b), 1);
  // The state is held while u is perturbed, so this is the coefficient 4 of u alone. The
  // dependence of u on y0 does not enter.
  EXPECT_NEAR(b->dense[0], 4.0, 1e-8);
  EXPECT_EQ(GetSystemVariable(model.system, 0), 3.0);
  // No later flag-5 evaluation perturbs it any more.
  double delta = 0;
  // The assignment in the model would hide a value left over from outside, but not a perturbation
  // that is still armed in the hook. One more evaluation shows that u is again 2 + 1 = 3.
  EvaluateResidualForLA(model.system, 0, y, yp, &delta);
  EXPECT_EQ(GetSystemVariable(model.system, 0), 3.0);
  FreeSparseMatrix(b);
}

// The matrices of one reduction in a chosen storage form.
struct Reduction {
  // GetSparseMatrixPtr takes the number of columns before the number of rows. With n states, m
  // controls and p observers, B is therefore created as (m, n) and has n rows and m columns.
  Reduction(int n, int m, int p, int sparse) {
    e = GetSparseMatrixPtr(n, n, sparse);
    a = GetSparseMatrixPtr(n, n, sparse);
    b = GetSparseMatrixPtr(m, n, sparse);
    c = GetSparseMatrixPtr(n, p, sparse);
    d = GetSparseMatrixPtr(m, p, sparse);
    f = GetSparseMatrixPtr(n, p, sparse);
  }
  // The object owns all twelve matrices, so it must not be copied: both copies would free the same
  // pointers.
  ~Reduction() {
    for (SparseMatrix* m : {e, a, b, c, d, f, b1, b2, b3, d1, d2, d3}) FreeSparseMatrix(m);
  }
  // Works in place and can be used once per object, since the reduction consumes E and overwrites
  // A and B. The output correction must follow it: it replaces y' in the observers, weighted by F,
  // using the reduced A, B and B1 to B3, which are not usable if the reduction failed.
  int Run() {
    auto reduce = e->isSparse ? ReduceImplicitSystemSparse : ReduceImplicitSystemFull;
    int ok = reduce(&nu, e, a, b, c, d, f, &b1, &b2, &b3, &d1, &d2, &d3);
    if (ok) {
      auto correct = e->isSparse ? CorrectOutputsSparse : CorrectOutputsFull;
      correct(a, b, b1, b2, b3, c, d, d1, d2, d3, f);
    }
    return ok;
  }
  SparseMatrix *e, *a, *b, *c, *d, *f;
  // These start as null because the reduction creates them only as far as derivatives of the
  // controls turn up. At index 0, b1 stays null.
  SparseMatrix *b1 = nullptr, *b2 = nullptr, *b3 = nullptr;
  SparseMatrix *d1 = nullptr, *d2 = nullptr, *d3 = nullptr;
  int nu = 0;
};

// Entries of a 6-state system with pivoting to do; algebraic rows when asked.
void Fill(Reduction& r, bool algebraic) {
  const int n = 6;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double v = std::sin(1.0 + 3 * i + 7 * j);
      // Rows 4 and 5 then get no entry in E, so its rank is at most 4 and the reduction has to
      // differentiate.
      if (algebraic && i >= 4) {
        SetElement(r.a, i, j, v);
      } else {
        // The large entry of a column lies two rows further down, cyclically: column 0 has its 4
        // in row 2. The diagonal is thus never the natural pivot, and rows must be exchanged.
        SetElement(r.e, i, j, (i == (j + 2) % n ? 4.0 : 0.0) + 0.3 * v);
        SetElement(r.a, i, j, std::cos(2.0 + i - j));
      }
    }
  for (int i = 0; i < n; ++i) {
    SetElement(r.b, i, 0, std::sin(0.5 + i));
    // The second control acts on row 4 alone. When that row is algebraic, differentiating it
    // brings in the derivative of this control, which gives B1 its entries in column 1.
    SetElement(r.b, i, 1, i == 4 ? 1.0 : 0.0);
    // F is filled so that the output correction has something to do; with a zero F, neither C nor
    // D would change.
    SetElement(r.f, 0, i, 0.1 * (i + 1));
    SetElement(r.c, 0, i, 1.0);
  }
  SetElement(r.d, 0, 1, 2.0);
}

TEST(ImplicitReduction, BothStorageFormsComputeTheSameResult) {
  for (bool algebraic : {false, true}) {
    Reduction full(6, 2, 1, 0), sparse(6, 2, 1, 1);
    Fill(full, algebraic);
    Fill(sparse, algebraic);
    // The regular system: E A_reduced = A must hold, checked before E is consumed.
    std::vector<double> eCopy(36);
    // Dense storage runs column by column, so element (r, c) is at c * 6 + r. The check of the
    // regular system below reads both copies that way.
    for (int k = 0; k < 36; ++k) eCopy[static_cast<size_t>(k)] = full.e->dense[k];
    std::vector<double> aCopy(full.a->dense, full.a->dense + 36);
    ASSERT_EQ(full.Run(), 1);
    ASSERT_EQ(sparse.Run(), 1);
    EXPECT_EQ(full.nu, algebraic ? 1 : 0);
    EXPECT_EQ(sparse.nu, full.nu);
    // The comparison is exact, without a tolerance: both forms must do the same arithmetic in the
    // same order. A change to the pivoting or summation of one form has to be made in the other
    // too.
    for (auto [x, y] :
         {std::pair{full.a, sparse.a}, {full.b, sparse.b}, {full.c, sparse.c}, {full.d, sparse.d}})
      for (int r = 0; r < x->nRows; ++r)
        for (int k = 0; k < x->nColumns; ++k) EXPECT_EQ(Element(x, r, k), Element(y, r, k));
    if (algebraic) {
      ASSERT_NE(full.b1, nullptr);
      ASSERT_NE(sparse.b1, nullptr);
      ASSERT_NE(full.d1, nullptr);
      for (int r = 0; r < 6; ++r)
        for (int k = 0; k < 2; ++k) EXPECT_EQ(Element(full.b1, r, k), Element(sparse.b1, r, k));
      EXPECT_EQ(Element(full.d1, 0, 1), Element(sparse.d1, 0, 1));
      EXPECT_NE(Element(full.d1, 0, 1), 0.0);  // u' reaches the observer through F B1
    } else {
      // A regular E needs no differentiation, so no matrix for u' is created. The loops below
      // multiply the saved E by the reduced A and compare the product with the saved A, which
      // holds if the result is the inverse of E times A.
      EXPECT_EQ(full.b1, nullptr);
      for (int r = 0; r < 6; ++r)
        for (int k = 0; k < 6; ++k) {
          double sum = 0;
          for (int q = 0; q < 6; ++q)
            sum += eCopy[static_cast<size_t>(q * 6 + r)] * Element(full.a, q, k);
          EXPECT_NEAR(sum, aCopy[static_cast<size_t>(k * 6 + r)], 1e-12);
        }
    }
  }
}

TEST(SparseRankTest, RanksOfTypicalMatrices) {
  struct Case {
    const char* name;
    int n;
    std::vector<std::vector<double>> rows;
    int rank;
  };
  // Two cases need care in an elimination. In "no entry on or below" column 0 is empty and the
  // single entry stands above the diagonal in column 1, so the row must not advance with the empty
  // column. In "equal columns" the second column vanishes after the first step, and the rank is 2.
  const Case cases[] = {
      {"identity", 3, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 3},
      {"zero column", 3, {{1, 0, 2}, {0, 0, 1}, {3, 0, 1}}, 2},
      {"one by one", 1, {{5}}, 1},
      {"zero one by one", 1, {{0}}, 0},
      {"pivot below", 2, {{0, 1}, {1, 0}}, 2},
      {"no entry on or below", 2, {{0, 1}, {0, 0}}, 1},
      {"equal columns", 3, {{1, 1, 2}, {2, 2, 1}, {3, 3, 5}}, 2},
      {"zero", 2, {{0, 0}, {0, 0}}, 0},
  };
  for (const Case& c : cases) {
    // The same entries go into one matrix of each form, because the two rank functions tested here
    // take different storage.
    SparseMatrix* s = GetSparseMatrixPtr(c.n, c.n, 1);
    SparseMatrix* d = GetSparseMatrixPtr(c.n, c.n, 0);
    for (int r = 0; r < c.n; ++r)
      for (int k = 0; k < c.n; ++k) {
        SetElement(s, r, k, c.rows[static_cast<size_t>(r)][static_cast<size_t>(k)]);
        SetElement(d, r, k, c.rows[static_cast<size_t>(r)][static_cast<size_t>(k)]);
      }
    EXPECT_EQ(SparseRank(s), c.rank) << c.name;
    EXPECT_EQ(GetJacobianRank(d), c.rank) << c.name;
    FreeSparseMatrix(s);
    FreeSparseMatrix(d);
  }
}

// For G = f(y) - y' the iteration matrix is df/dy - cj I: solving with its factors
// gives the inverse of that matrix (here [[-2 - cj, 1], [0.5, -1 - cj]]).
TEST(IterationMatrices, TheMatrixFromLinearAnalysisIsTheJacobianMinusCjTimesI) {
  for (int sparse : {0, 1}) {
    TestModel m(2);
    m.derivatives = [](double, const double* y, double* ydot) {
      ydot[0] = -2 * y[0] + y[1];
      ydot[1] = 0.5 * y[0] - y[1];
    };
    m.system->residualSlot = IntegrateResidual;
    m.system->residualColumnSlot = IntegrateResidualColumn;
    SetDetails(2, {}, {});
    double y[2] = {1, 2}, yp[2] = {0, 0}, cj = 10;
    SparseMatrix* pd = GetSparseMatrixPtr(2, 2, sparse);
    // Starts at a value other than 0, so that the check below passes only if the call has really
    // stored its success.
    int info = -1;
    ComputeIterationMatrixByLA(m.system, pd, 0, 2, cj, y, yp, &info);
    EXPECT_EQ(info, 0);
    // Solving for the first unit vector gives the first column of the inverse. With cj = 10 the
    // determinant is 12 * 11 - 0.5 = 131.5, and the column is (-11, -0.5) / 131.5.
    double b[2] = {1, 0};
    if (sparse) {
      // The call above leaves the factors in pd, not the matrix itself. Each storage form has its
      // own solver, and the dense one also needs the row exchanges kept in pivotRow. Both
      // overwrite b with the solution.
      SparseLUSolve(pd, b);
    } else {
      int n = 2;
      lusolve(pd->dense, &n, pd->pivotRow, b);
    }
    double det = (-2 - cj) * (-1 - cj) - 0.5;
    EXPECT_NEAR(b[0], (-1 - cj) / det, 1e-10);
    EXPECT_NEAR(b[1], -0.5 / det, 1e-10);
    EXPECT_EQ(GetJacobianEvaluationCount(m.system), 1);
    FreeSparseMatrix(pd);
  }
}

// The consistent-start matrices of an explicit model: E = I and -dF/dy; a locked state
// takes its column from E.
TEST(IterationMatrices, TheConsistentStartMatricesFollowTheKinds) {
  TestModel m(2);
  m.derivatives = [](double, const double* y, double* ydot) {
    ydot[0] = -3 * y[0] + y[1];
    // The square makes the matrix depend on the point: at y0 = 2 the derivative is 4, which
    // appears as -4 in -dF/dy.
    ydot[1] = y[0] * y[0] - y[1];
  };
  m.system->residualSlot = IntegrateResidual;
  m.system->residualColumnSlot = IntegrateResidualColumn;
  SetDetails(2, {}, {});
  double y[2] = {2, 1}, yp[2] = {0, 0}, e[2];
  // Kind 2 marks state 1 as locked. Its value is given, so the unknown of the start is its
  // derivative, and column 1 of the matrix is that of E, (0, 1), instead of (-1, 1). State 0 keeps
  // its column (3, -4) of -dF/dy.
  int kinds[2] = {0, 2};
  SparseMatrix* jm = GetSparseMatrixPtr(2, 2, 0);
  SparseMatrix* ee = GetSparseMatrixPtr(2, 2, 0);
  SparseMatrix* negA = GetSparseMatrixPtr(2, 2, 0);
  // Success is 0 here, unlike BuildImplicitE and BuildImplicitB, which return 1.
  ASSERT_EQ(BuildConsistentStartMatrices(m.system, 2, 0, y, yp, kinds, 1e30, jm, e, ee, negA), 0);
  ExpectMatrix(ee, {{1, 0}, {0, 1}}, 5e-8, "E");
  ExpectMatrix(negA, {{3, -1}, {-4, 1}}, 1e-8, "-dF/dy");
  ExpectMatrix(jm, {{3, 0}, {-4, 1}}, 1e-8, "M");  // column 1 from E: the locked state
  for (SparseMatrix* matrix : {jm, ee, negA}) FreeSparseMatrix(matrix);
}

}  // namespace
