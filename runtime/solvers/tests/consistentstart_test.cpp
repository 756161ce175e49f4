// The consistent start: steady states of stabilizing runs (through the explicit driver
// and directly), locked states, consistent initial values of an implicit model, the
// rank diagnosis with its advice, and the pieces of its iteration matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CosimIntegrate.h"
#include "DASSL.h"
#include "dae_test_model.h"
#include "dassl_internal.h"
#include "korcore.h"
#include "solver_test_model.h"
#include "sparse.h"

namespace {

// A state-title file in the run directory of a system.
class StateTitles {
 public:
  StateTitles(GlobalSystem* system, const std::vector<std::string>& titles) : directory_(system) {
    std::string text;
    for (const std::string& title : titles) text += title + "\n";
    directory_.Write("m.state", text);
  }
  // What the runtime prints for the title of a 1-based state.
  static std::string Title(MessageCapture& capture, int state) {
    size_t before = capture.messages.size();
    PrintStateTitle(stderr, state);
    std::string text;
    for (size_t k = before; k < capture.messages.size(); ++k) text += capture.messages[k].text;
    capture.messages.resize(before);
    return text;
  }

 private:
  RunDirectory directory_;
};

// Everything one direct call of the consistent start needs besides the model.
struct StartCall {
  explicit StartCall(DaeModel& model)
      : model(model),
        n(model.neq),
        rwork(40 + static_cast<size_t>(n) * 20, 0.0),
        iwork(static_cast<size_t>(n) + 21, 0),
        rtol(static_cast<size_t>(n), 1e-8),
        atol(static_cast<size_t>(n), 1e-10) {
    matrix = GetSparseMatrixPtr(n, n, 0);
  }
  ~StartCall() { FreeSparseMatrix(matrix); }
  StartCall(const StartCall&) = delete;
  StartCall& operator=(const StartCall&) = delete;

  std::optional<int> Run(double t, double* y, double* yp, int nStates, const int* markers,
                         int options, int firstPass = 1, double span = 1.0,
                         int stateProtection = 0) {
    SetGlobalSystem(model.system);
    double uround = GetMachineEpsilon();
    return KorGuard([&] {
      myaini(model.system, matrix, &nStates, &t, y, yp, &n, rwork.data(), iwork.data(), &uround,
             rtol.data(), atol.data(), &span, &passes, markers, &failures, &discontinuities,
             options, &outcome, stateProtection, firstPass);
    });
  }
  // The values, derivatives, outcome and counts of the call.
  std::vector<double> Results(const std::vector<double>& y, const std::vector<double>& yp) const {
    std::vector<double> out = y;
    out.insert(out.end(), yp.begin(), yp.end());
    out.insert(out.end(), {static_cast<double>(outcome), static_cast<double>(passes),
                           static_cast<double>(failures), static_cast<double>(discontinuities),
                           static_cast<double>(model.evaluations)});
    return out;
  }

  DaeModel& model;
  int n;
  SparseMatrix* matrix = nullptr;
  std::vector<double> rwork;
  std::vector<int> iwork;
  std::vector<double> rtol, atol;
  int64_t passes = 0, discontinuities = 0;
  int failures = 0, outcome = -1;
};

// y0' = 1 - y0 y1, y1' = y0 - y1: the steady state from (2, 0.5) is (1, 1).
TEST(ConsistentStart, AStabilizingRunOfTheDriverFindsTheSteadyState) {
  TestModel m(2);
  m.SetOptions(1e-8, 0.1, 1.0);
  KorGuard([] { SetRunType(KOR_RUN_STABILIZING | KOR_RUN_DYNAMIC); });
  m.derivatives = [](double, const double* y, double* ydot) {
    ydot[0] = 1 - y[0] * y[1];
    ydot[1] = y[0] - y[1];
  };
  m.y()[0] = 2;
  m.y()[1] = 0.5;
  SetGlobalSystem(m.system);
  ASSERT_FALSE(KorGuard([&] { ASSERT_EQ(Integrate(m.system, 0, 0), 1); }).has_value());
  EXPECT_NEAR(m.y()[0], 1.0, 1e-6);
  EXPECT_NEAR(m.y()[1], 1.0, 1e-6);
  EXPECT_EQ(m.outputTimes, std::vector<double>({0.0}));
  EXPECT_EQ(isstabrun(), 0);  // the start ends the stabilizing phase
  EXPECT_EQ(m.capture.Err(), "");
}

// With y1 locked at 0.5 the steady state of y0 is 2, and the derivative of the locked
// state is the model's at the solution, y0 - y1 = 1.5.
TEST(ConsistentStart, ALockedStateKeepsItsValueAndGetsItsDerivative) {
  TestModel m(2);
  m.SetOptions(1e-8, 0.1, 1.0);
  KorGuard([] { SetRunType(KOR_RUN_STABILIZING | KOR_RUN_DYNAMIC); });
  m.derivatives = [](double, const double* y, double* ydot) {
    ydot[0] = 1 - y[0] * y[1];
    ydot[1] = y[0] - y[1];
  };
  m.y()[0] = 3;
  m.y()[1] = 0.5;
  m.system->lockedStates[1] = 1;
  SetGlobalSystem(m.system);
  ASSERT_FALSE(KorGuard([&] { ASSERT_EQ(Integrate(m.system, 0, 0), 1); }).has_value());
  EXPECT_NEAR(m.y()[0], 2.0, 1e-6);
  EXPECT_EQ(m.y()[1], 0.5);
  EXPECT_NEAR(m.system->explicitWork[1], 1.5, 1e-6);
}

// A system already at its steady state: pass 1 is accepted with a zero correction and
// pass 2 finds the residual negligible at once.
TEST(ConsistentStart, ASteadyStateIsSolvedAtTheStartOfThePassAfterTheFirst) {
  DaeModel model(1, 0, KOR_RUN_STABILIZING | KOR_RUN_DYNAMIC);
  model.residual = [](double, const double* y, const double* yp, double* delta) {
    delta[0] = 1 - y[0] - yp[0];
  };
  StartCall call(model);
  double y = 1, yp = 0;
  ASSERT_FALSE(call.Run(0, &y, &yp, 1, nullptr, 0).has_value());
  EXPECT_EQ(call.outcome, 0);
  EXPECT_EQ(call.passes, 2);
  EXPECT_EQ(call.failures, 0);
  EXPECT_EQ(y, 1.0);
}

// A consistent-starting-values run of Robertson's DAE: the derivatives of the states and
// the value of the algebraic unknown (marked) are solved for.
TEST(ConsistentStart, AnImplicitModelGetsConsistentDerivativesAndAlgebraicValues) {
  DaeModel model(3);
  model.residual = [](double, const double* y, const double* yp, double* delta) {
    delta[0] = -0.04 * y[0] + 1e4 * y[1] * y[2] - yp[0];
    delta[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1] - yp[1];
    delta[2] = y[0] + y[1] + y[2] - 1.0;
  };
  StartCall call(model);
  std::vector<double> y = {0.9, 0.0, 0.3}, yp = {5, 5, 5};
  const int markers[3] = {0, 0, 1};
  ASSERT_FALSE(call.Run(0, y.data(), yp.data(), 2, markers, 0).has_value());
  EXPECT_EQ(call.outcome, 0);
  EXPECT_EQ(y[0], 0.9);  // the states' values are held
  EXPECT_EQ(y[1], 0.0);
  EXPECT_NEAR(y[2], 0.1, 1e-9);
  EXPECT_NEAR(yp[0], -0.04 * 0.9, 1e-8);
  EXPECT_NEAR(yp[1], 0.04 * 0.9, 1e-8);
  EXPECT_EQ(isconstartrun(), 0);
}

// A later call whose evaluations leave every model variable unchanged only corrects the
// derivatives of the states by the residual.
TEST(ConsistentStart, ALaterCallWithUnchangedVariablesReturnsAtOnce) {
  DaeModel model(1);
  model.residual = [](double, const double* y, const double* yp, double* delta) {
    delta[0] = 1 - y[0] - yp[0];
  };
  StartCall call(model);
  double y = 0.25, yp = 0;
  ASSERT_FALSE(call.Run(0, &y, &yp, 1, nullptr, 0).has_value());
  EXPECT_NEAR(yp, 0.75, 1e-9);
  y = 0.5;
  long before = model.evaluations;
  ASSERT_FALSE(call.Run(0, &y, &yp, 1, nullptr, 0, 0).has_value());
  EXPECT_EQ(model.evaluations - before, 4);  // modes 1, 0, 1 and the final update
  EXPECT_DOUBLE_EQ(yp, 0.5);
  EXPECT_EQ(call.outcome, 0);
}

// A branch of the model at y = 0.5 met on the way to the steady state y = 1: the
// iteration locates it, takes the other branch and goes on.
TEST(ConsistentStart, ADiscontinuityOnTheWayIsLocatedAndPassed) {
  DaeModel model(1, 0, KOR_RUN_STABILIZING | KOR_RUN_DYNAMIC);
  int branch = 0;
  model.submodel = [&](double, const double* y) {
    int now = y[0] > 0.5 ? 1 : 0;
    if (GetDisconMode() == 0) branch = now;
    int changed = now != branch ? 1 : 0;
    ReportDiscontinuity(&changed);
  };
  model.residual = [&](double, const double* y, const double* yp, double* delta) {
    delta[0] = (branch ? 1.0 : 3.0) * (1 - y[0]) - yp[0];
  };
  StartCall call(model);
  double y = 0, yp = 0;
  ASSERT_FALSE(call.Run(0, &y, &yp, 1, nullptr, 0).has_value());
  EXPECT_EQ(call.outcome, 0);
  EXPECT_NEAR(y, 1.0, 1e-7);
  EXPECT_GE(call.discontinuities, 1);
  EXPECT_EQ(branch, 1);
}

// |y| = 1e10 is not extreme, the next double above is.
TEST(ConsistentStart, ExtremeValuesAreReportedAfterASolution) {
  for (double locked : {1e10, 1e10 * (1 + std::ldexp(1.0, -52))}) {
    DaeModel model(2, 0, KOR_RUN_STABILIZING | KOR_RUN_DYNAMIC);
    model.system->lockedStates[0] = 1;
    model.residual = [](double, const double* y, const double* yp, double* delta) {
      delta[0] = -yp[0];
      delta[1] = 1 - y[1] - yp[1];
    };
    StartCall call(model);
    std::vector<double> y = {locked, 0}, yp = {0, 0};
    ASSERT_FALSE(call.Run(0, y.data(), yp.data(), 2, nullptr, 0).has_value());
    EXPECT_EQ(y[0], locked);
    EXPECT_NEAR(y[1], 1.0, 1e-7);
    std::string err = model.capture.Err();
    if (locked == 1e10) {
      EXPECT_EQ(call.outcome, 0);
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(call.outcome, 2);
      EXPECT_EQ(err.rfind("\n\tExtreme value(s) detected in state variables vector.\n"
                          "\tConfidence in the results is low.\n"
                          "The following state variable has reached: 1.000000e+10 \n",
                          0),
                0u)
          << err;
    }
  }
}

// y0 locked, y1 free with y1' independent of y1: the matrix has rank 1, unlocking y0 or
// locking y1 restores the rank, so the advice names both and no closing advice follows.
TEST(RankDiagnosis, ASingleChangeThatCuresTheRankIsNamed) {
  TestModel m(2);
  m.SetOptions(1e-8, 0.1, 1.0);
  KorGuard([] { SetRunType(KOR_RUN_STABILIZING | KOR_RUN_DYNAMIC); });
  StateTitles titles(m.system, {"Valve.position", "Valve.speed"});
  m.system->simOptions->startOptions = 2;  // diagnose the rank
  m.system->lockedStates[0] = 1;
  m.derivatives = [](double, const double* y, double* ydot) {
    ydot[0] = -y[0] + y[1];
    ydot[1] = y[0] - 1;
  };
  m.y()[0] = 1;
  m.y()[1] = 3;
  SetGlobalSystem(m.system);
  ASSERT_FALSE(KorGuard([&] { ASSERT_EQ(Integrate(m.system, 0, 0), 1); }).has_value());
  std::string first = StateTitles::Title(m.capture, 1);
  std::string second = StateTitles::Title(m.capture, 2);
  EXPECT_EQ(second, " Valve.speed\n\n");
  EXPECT_EQ(m.capture.Err(),
            "\n\nLinearization indicates that the system with\n"
            "current locked variables and starting values\n"
            "may not be solvable.\n"
            "\nThere are 2 states. Rank of Jacobian is 1.\n"
            "Cannot solve due to the following state variable(s):\n" +
                second +
                "Unlocking the following state increases the rank of Jacobian: new rank is 2\n" +
                first + "Unlocking the previous state solves the Jacobian ranking problem\n" +
                "Locking the following state increases the rank of Jacobian: new rank is 2\n" +
                second + "Locking the previous state solves the Jacobian ranking problem\n" +
                "Will try to do run anyway!\n");
  EXPECT_EQ(m.y()[0], 1.0);
  EXPECT_EQ(m.y()[1], 3.0);  // undetermined: held where it was
  EXPECT_NEAR(m.system->explicitWork[0], 2.0, 1e-9);
}

// Two free states, the first without influence on anything: no single lock raises the
// rank, so the closing advice follows.
TEST(RankDiagnosis, WhenNoSingleChangeHelpsTheClosingAdviceFollows) {
  DaeModel model(2, 0, KOR_RUN_STABILIZING | KOR_RUN_DYNAMIC);
  StateTitles titles(model.system, {"Tank.level", "Tank.flow"});
  SparseMatrix* a = GetSparseMatrixPtr(2, 2, 0);  // -dF/dy' = I
  SparseMatrix* b = GetSparseMatrixPtr(2, 2, 0);  // -dF/dy: only (0, 1) = 1
  SparseMatrix* j = GetSparseMatrixPtr(2, 2, 0);
  a->dense[0] = a->dense[3] = 1;
  b->dense[2] = 1;
  int kinds[2] = {0, 0};
  double e[2] = {0, 0};
  AssembleConsistentJacobian(2, kinds, 1e30, e, j, a, b);
  int rank = GetJacobianRank(j);
  EXPECT_EQ(rank, 1);
  model.capture.Clear();
  ReportJacobianRank(2, rank, 0, nullptr, nullptr, kinds, 1e30, e, j, a, b);
  std::string first = StateTitles::Title(model.capture, 1);
  EXPECT_EQ(model.capture.Err(),
            "\n\nLinearization indicates that the system with\n"
            "current locked variables and starting values\n"
            "may not be solvable.\n"
            "\nThere are 2 states. Rank of Jacobian is 1.\n"
            "Cannot solve due to the following state variable(s):\n" +
                first +
                "   Changing the locked/unlocked status of a single\n"
                "   state does not help.\n"
                "   Try locking two or more unlocked states.\n\n"
                "Will try to do run anyway!\n");
  EXPECT_EQ(kinds[0], 0);
  EXPECT_EQ(kinds[1], 0);
  for (SparseMatrix* matrix : {a, b, j}) FreeSparseMatrix(matrix);
}

TEST(ConsistentJacobian, TheDampingFollowsTheConditionEstimate) {
  EXPECT_DOUBLE_EQ(SetNewtonDamping(1e-9), 0.1);
  EXPECT_DOUBLE_EQ(SetNewtonDamping(1e-7), 0.1);
  EXPECT_DOUBLE_EQ(SetNewtonDamping(1e-6), 0.425);
  EXPECT_DOUBLE_EQ(SetNewtonDamping(1e-5), 0.75);
  EXPECT_DOUBLE_EQ(SetNewtonDamping(0.5), 0.75);
  EXPECT_DOUBLE_EQ(ConsistentStart().damping, 0.75);
}

// The divisors by kind, with and without the pseudo-time term for every unknown, and the
// diagonal term in both storage forms.
TEST(ConsistentJacobian, ThePseudoTimeDiagonalFollowsTheKinds) {
  for (int sparse : {0, 1}) {
    SparseMatrix* j = GetSparseMatrixPtr(4, 4, sparse);
    // Columns: kind 0 (sum 3), kind 2 with a negative diagonal, kind 3 all zero, kind 1.
    SetSparseMatrixElement(j, sparse ? 0 : 0, 0, 1.0);
    if (sparse) {
      SetSparseMatrixElement(j, 1, 0, -2.0);
      SetSparseMatrixElement(j, 1, 1, -4.0);
      SetSparseMatrixElement(j, 3, 3, 0.5);
    } else {
      SetSparseMatrixElement(j, 0, 1, -2.0);  // dense accessors take (column, row)
      SetSparseMatrixElement(j, 1, 1, -4.0);
      SetSparseMatrixElement(j, 3, 3, 0.5);
    }
    int kinds[4] = {0, 2, 3, 1};
    double e[4];
    ConsistentStart().pseudoTimeForAll = 0;
    AddPseudoTimeDiagonal(4, kinds, 10.0, j, e);
    EXPECT_EQ(e[0], 10.0);
    EXPECT_EQ(e[1], 1e30);
    EXPECT_EQ(e[2], 0.0);
    EXPECT_EQ(e[3], 1e30);
    EXPECT_EQ(ConsistentStart().zeroColumnSeen, 1);
    auto element = [&](int r, int c) {
      return sparse ? GetSparseMatrixElement(j, r, c) : GetSparseMatrixElement(j, c, r);
    };
    EXPECT_DOUBLE_EQ(element(0, 0), 1.1);
    EXPECT_EQ(element(1, 1), -4.0 + 1e-30);
    EXPECT_TRUE(std::isinf(element(2, 2)));
    ConsistentStart().pseudoTimeForAll = 1;
    ClearSparseMatrix(j);
    SetSparseMatrixElement(j, 1, 1, -4.0);
    AddPseudoTimeDiagonal(4, kinds, 1e30, j, e);  // no term at h = 1e30
    EXPECT_EQ(e[1], -1e30);
    EXPECT_EQ(e[0], 0.5e30);  // a zero column of kind 0 gets h / 2
    EXPECT_EQ(element(1, 1), -4.0);
    EXPECT_EQ(element(0, 0), 0.0);
    FreeSparseMatrix(j);
  }
  ConsistentStart().pseudoTimeForAll = 0;
}

// The dense rank with complete pivoting over zero columns, and the permutation that
// names the culprits.
TEST(ConsistentJacobian, TheDenseRankPivotsOverZeroColumns) {
  SparseMatrix* j = GetSparseMatrixPtr(3, 3, 0);
  // Columns: 0 zero, 1 = (1, 2, 0), 2 = (2, 4, 0): rank 1.
  double values[9] = {0, 0, 0, 1, 2, 0, 2, 4, 0};
  std::copy(values, values + 9, j->dense);
  EXPECT_EQ(GetJacobianRank(j), 1);
  // The zero column has gone to the back, where the diagnosis names the culprits.
  EXPECT_EQ(j->pivotRow[2], 0);
  std::copy(values, values + 9, j->dense);
  j->dense[8] = 5;  // column 2 now independent
  EXPECT_EQ(GetJacobianRank(j), 2);
  FreeSparseMatrix(j);
}

// A stabilizing run with a free state whose derivative depends on nothing: with the
// option to lock non-propagating states it is solved for its derivative instead.
TEST(ConsistentJacobian, ANonPropagatingStateIsLockedWhenAsked) {
  DaeModel model(2, 0, KOR_RUN_STABILIZING | KOR_RUN_DYNAMIC);
  model.residual = [](double, const double* y, const double* yp, double* delta) {
    delta[0] = 2 - y[0] - yp[0];
    delta[1] = 0.25 - yp[1];
  };
  StartCall call(model);
  std::vector<double> y = {0, 7}, yp = {0, 0};
  ASSERT_FALSE(call.Run(0, y.data(), yp.data(), 2, nullptr, 1).has_value());
  EXPECT_EQ(call.outcome, 0);
  EXPECT_NEAR(y[0], 2.0, 1e-7);
  EXPECT_EQ(y[1], 7.0);
  EXPECT_NEAR(yp[1], 0.25, 1e-12);
  EXPECT_EQ(ConsistentStartKinds(2)[1], 3);
}

// The initial-derivative step: one implicit Euler step of y' = -y.
TEST(ConsistentJacobian, TheInitialDerivativeStepIsOneImplicitEulerStep) {
  DaeModel model(1);
  model.residual = [](double, const double* y, const double* yp, double* delta) {
    delta[0] = -y[0] - yp[0];
  };
  SparseMatrix* j = GetSparseMatrixPtr(1, 1, 0);
  std::vector<double> rwork(60), wt(1), delta(1);
  std::vector<int> iwork(22);
  iwork[3] = 2;
  double t = 0, y = 1, yp = -1, yNew = 0, ypNew = 0, h = 0.1, hmin = 1e-10;
  double uround = GetMachineEpsilon(), rtol = 1e-10, atol = 1e-12;
  int n = 1, idid = 0, nonNegative = 0, ntemp = 0;
  ASSERT_FALSE(KorGuard([&] {
                 ddaini(model.system, j, &t, &y, &yp, &yNew, &ypNew, &n, &h, wt.data(), &idid,
                        delta.data(), rwork.data(), iwork.data(), &hmin, &uround, &nonNegative,
                        &ntemp, &rtol, &atol);
               }).has_value());
  EXPECT_EQ(idid, 1);
  EXPECT_NEAR(yNew, 1.0 / 1.1, 1e-12);
  EXPECT_NEAR(ypNew, -1.0 / 1.1, 1e-10);
  EXPECT_EQ(y, 1.0);
  FreeSparseMatrix(j);
}

// The steady state of n coupled states y_i' = (i + 1) - y_i + 0.1 y_(i-1) from 0: the values,
// derivatives, outcome and counts.
std::vector<double> SteadyChain(int n) {
  DaeModel model(n, 0, KOR_RUN_STABILIZING | KOR_RUN_DYNAMIC);
  model.residual = [n](double, const double* y, const double* yp, double* delta) {
    for (int i = 0; i < n; ++i)
      delta[i] = (i + 1.0) - y[i] + (i > 0 ? 0.1 * y[i - 1] : 0.0) - yp[i];
  };
  StartCall call(model);
  std::vector<double> y(static_cast<size_t>(n), 0.0), yp(static_cast<size_t>(n), 0.0);
  if (call.Run(0, y.data(), yp.data(), n, nullptr, 0)) return {};
  return call.Results(y, yp);
}

// The working vectors are process-wide: a larger system after a smaller one gets
// larger ones.
TEST(ConsistentStart, ALargerSystemAfterASmallerOneIsSolvedToo) {
  for (int n : {1, 6}) {
    const std::vector<double> run = SteadyChain(n);
    ASSERT_EQ(run.size(), 2u * n + 5) << n;
    EXPECT_EQ(run[2 * n], 0) << n;  // solved
    double expected = 0;
    for (int i = 0; i < n; ++i) {
      expected = (i + 1.0) + 0.1 * expected;
      EXPECT_NEAR(run[static_cast<size_t>(i)], expected, 1e-6) << n << " " << i;
    }
  }
}

// Consistent starts one after another in one process, each against the same start alone in a
// process of its own: the options and state protection of every run, the switches its
// iteration turns on and the classification of its unknowns are its own.
namespace runs {

// Robertson's DAE from inconsistent derivatives, with the options and state protection given.
std::vector<double> Robertson(int options, int stateProtection) {
  DaeModel model(3);
  model.residual = RobertsonResidual;
  StartCall call(model);
  std::vector<double> y = {0.9, 0.0, 0.3}, yp = {5, 5, 5};
  const int markers[3] = {0, 0, 1};
  if (call.Run(0, y.data(), yp.data(), 2, markers, options, 1, 1.0, stateProtection)) return {};
  return call.Results(y, yp);
}

// A stabilizing run of two states, the second locked.
std::vector<double> Locked() {
  DaeModel model(2, 0, KOR_RUN_STABILIZING | KOR_RUN_DYNAMIC);
  model.system->lockedStates[1] = 1;
  model.residual = [](double, const double* y, const double* yp, double* delta) {
    delta[0] = 1 - y[0] * y[1] - yp[0];
    delta[1] = y[0] - y[1] - yp[1];
  };
  StartCall call(model);
  std::vector<double> y = {3, 0.5}, yp = {0, 0};
  if (call.Run(0, y.data(), yp.data(), 2, nullptr, 0)) return {};
  return call.Results(y, yp);
}

// A stabilizing run whose second state propagates nothing, with non-propagating states
// locked when lock is set.
std::vector<double> NonPropagating(bool lock) {
  DaeModel model(2, 0, KOR_RUN_STABILIZING | KOR_RUN_DYNAMIC);
  model.residual = [](double, const double* y, const double* yp, double* delta) {
    delta[0] = 2 - y[0] - yp[0];
    delta[1] = 0.25 - yp[1];
  };
  StartCall call(model);
  std::vector<double> y = {0, 7}, yp = {0, 0};
  if (call.Run(0, y.data(), yp.data(), 2, nullptr, lock ? 1 : 0)) return {};
  std::vector<double> out = call.Results(y, yp);
  out.push_back(ConsistentStartKinds(2)[1]);
  return out;
}

}  // namespace runs

TEST(ConsistentStartRuns, EveryStartAfterAnotherGivesWhatItGivesAlone) {
  ExpectEveryRunAsAlone(
      {{"Robertson", [] { return runs::Robertson(0, 0); }},
       {"Robertson, pseudo time for all", [] { return runs::Robertson(4, 0); }},
       {"Robertson, state protection", [] { return runs::Robertson(0, 1); }},
       {"locked state", runs::Locked},
       {"non-propagating state", [] { return runs::NonPropagating(false); }},
       {"non-propagating state locked", [] { return runs::NonPropagating(true); }},
       {"six states", [] { return SteadyChain(6); }}});
}

}  // namespace
