// Dense linear-solver module: when it re-evaluates the Jacobian, its solve, the
// difference-quotient Jacobian, its sizes and its state block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "cv_dense.h"
#include "cv_test_support.h"

namespace {

using namespace cvtest;

// f(y) = (y0^2 + y1, sin(y1) * y2, y0 * y2) and its Jacobian.
int Nonlinear(double, N_Vector y, N_Vector ydot, void*) {
  const double* v = N_VGetArrayPointer(y);
  double* d = N_VGetArrayPointer(ydot);
  d[0] = v[0] * v[0] + v[1];
  d[1] = std::sin(v[1]) * v[2];
  d[2] = v[0] * v[2];
  return 0;
}

// A Jacobian routine with a constant result that counts its calls and returns a chosen code. It
// finds its counters through the data pointer, so the object must outlive the setups that use it.
struct CountingJac {
  int calls = 0;
  int result = 0;
  static int Fn(int32_t n, DenseMat J, double, N_Vector, N_Vector, void* data, N_Vector, N_Vector,
                N_Vector) {
    auto* c = static_cast<CountingJac*>(data);
    c->calls++;
    // J = 2 I: M = I - 2 gamma I.
    for (int32_t i = 0; i < n; ++i) DenseColumn(J, i)[i] = 2.0;
    return c->result;
  }
};

// A three-component problem with the dense module attached and initialized, so that tests can call
// the module's setup and solve directly, without taking an integration step.
struct Fixture {
  Vector y0 = MakeVector({0.5, 0.25, 2.0});
  Memory mem{CVodeCreate(CV_BDF, CV_NEWTON, 5)};
  Messages msgs;
  Vector t1 = MakeVector(3), t2 = MakeVector(3), t3 = MakeVector(3);

  // This initializer replaces the default one of mem, so one integrator is created, with the
  // method the test asked for.
  explicit Fixture(int lmm = CV_BDF) : mem(CVodeCreate(lmm, CV_NEWTON, 5)) {
    double atol = 1e-8;
    EXPECT_EQ(CVodeMalloc(mem.get(), Nonlinear, 0.0, y0.get(), CV_SS, 1e-6, &atol), CV_SUCCESS);
    msgs.Attach(mem.get());
    EXPECT_EQ(CVDense(mem.get(), 3), CVDENSE_SUCCESS);
    EXPECT_EQ(CVDenseInit(Rec(mem)), 0);
  }
  int Setup(int convfail, int* jcur) {
    // y0 stands in for the derivative as well; CountingJac reads neither.
    return CVDenseSetup(Rec(mem), convfail, y0.get(), y0.get(), jcur, t1.get(), t2.get(), t3.get());
  }
};

// Runs a first setup to get a saved Jacobian, then ages it and changes gamma as each case says,
// and checks whether the second setup calls the routine again.
TEST(IntegratorDenseModule, JacobianIsReevaluatedOnlyWhenDue) {
  struct Case {
    int stepsSinceJacobian;
    int convfail;
    double gammaRatio;
    bool evaluates;
  };
  // An age of 50 steps keeps the Jacobian and 51 renews it. After CV_FAIL_BAD_J it is renewed for
  // a small gamma change (1.1) but kept for 1.25 and 1.3, where the change of gamma can itself
  // explain the failure. CV_FAIL_OTHER renews it even at an unchanged gamma.
  const Case cases[] = {
      {50, CV_NO_FAILURES, 1.0, false}, {51, CV_NO_FAILURES, 1.0, true},
      {3, CV_FAIL_BAD_J, 1.1, true},    {3, CV_FAIL_BAD_J, 1.3, false},
      {3, CV_FAIL_BAD_J, 1.25, false},  {3, CV_FAIL_OTHER, 1.0, true},
  };
  for (const Case& c : cases) {
    Fixture fx;
    CountingJac jac;
    ASSERT_EQ(CVDenseSetJacFn(fx.mem.get(), CountingJac::Fn, &jac), CVDENSE_SUCCESS);
    CVodeMem cv = Rec(fx.mem);
    cv->gamma = cv->gammap = 0.1;
    int jcur = -1;
    // The first setup after a start always evaluates.
    ASSERT_EQ(fx.Setup(CV_NO_FAILURES, &jcur), 0);
    EXPECT_EQ(jac.calls, 1);
    EXPECT_EQ(jcur, 1);
    cv->nst = 100;
    // For an age of 51 this sets 49, as if the Jacobian had been evaluated at step 49.
    static_cast<CVDenseMem>(cv->lmem)->nstlj = 100 - c.stepsSinceJacobian;
    cv->gamma = 0.1 * c.gammaRatio;
    ASSERT_EQ(fx.Setup(c.convfail, &jcur), 0);
    EXPECT_EQ(jac.calls, c.evaluates ? 2 : 1)
        << c.stepsSinceJacobian << " " << c.convfail << " " << c.gammaRatio;
    EXPECT_EQ(jcur, c.evaluates ? 1 : 0);
    int32_t decomp = 0;
    CVDenseGetNumDecomp(fx.mem.get(), &decomp);
    // Both setups factor the matrix, also when the second one reuses the saved Jacobian, because
    // gamma enters the matrix too.
    EXPECT_EQ(decomp, 2);
  }
}

TEST(IntegratorDenseModule, SolveUsesTheFactorsAndScalesForAChangedBdfGamma) {
  for (int lmm : {CV_BDF, CV_ADAMS}) {
    Fixture fx(lmm);
    CountingJac jac;
    CVDenseSetJacFn(fx.mem.get(), CountingJac::Fn, &jac);
    CVodeMem cv = Rec(fx.mem);
    cv->gamma = cv->gammap = 0.25;  // M = I - 0.25 * 2 I = 0.5 I
    int jcur = 0;
    ASSERT_EQ(fx.Setup(CV_NO_FAILURES, &jcur), 0);
    Vector b = MakeVector({1.0, 2.0, 3.0});
    cv->gamrat = 1.0;
    ASSERT_EQ(CVDenseSolve(cv, b.get(), nullptr, nullptr, nullptr), 0);
    // The matrix is 0.5 I, so 3 becomes 3 / 0.5 = 6.
    EXPECT_DOUBLE_EQ(At(b, 2), 6.0);
    cv->gamrat = 2.0;
    ASSERT_EQ(CVDenseSolve(cv, b.get(), nullptr, nullptr, nullptr), 0);
    // b still holds the first solution, so the factors turn 6 into 12. For BDF the result is also
    // scaled by 2 / (1 + gamrat) = 2/3, which gives 8; Adams leaves it at 12.
    EXPECT_DOUBLE_EQ(At(b, 2), lmm == CV_BDF ? 12.0 * 2.0 / 3.0 : 12.0);
    int32_t solves = 0;
    CVDenseGetNumElim(fx.mem.get(), &solves);
    EXPECT_EQ(solves, 2);
  }
}

// A negative code from the Jacobian routine must come back as -1 and a positive one as 1, with the
// matching last flag; the negative case must also send a message.
TEST(IntegratorDenseModule, FailingJacobianIsReportedAsSetupFailure) {
  for (int result : {-1, 1}) {
    Fixture fx;
    CountingJac jac;
    jac.result = result;
    CVDenseSetJacFn(fx.mem.get(), CountingJac::Fn, &jac);
    int jcur = 0;
    EXPECT_EQ(fx.Setup(CV_NO_FAILURES, &jcur), result < 0 ? -1 : 1);
    int32_t flag = 0;
    CVDenseGetLastFlag(fx.mem.get(), &flag);
    EXPECT_EQ(flag, result < 0 ? CVDENSE_JACFUNC_UNRECVR : CVDENSE_JACFUNC_RECVR);
    if (result < 0) {
      EXPECT_EQ(fx.msgs.Last().text, "The Jacobian routine failed in an unrecoverable manner.");
      EXPECT_EQ(fx.msgs.Last().module, "CVDENSE");
      EXPECT_EQ(fx.msgs.Last().code, CVDENSE_JACFUNC_UNRECVR);
    }
  }
}

TEST(IntegratorDenseModule, DifferenceQuotientsMatchTheAnalyticJacobian) {
  Fixture fx;
  CVodeMem cv = Rec(fx.mem);
  // No step has been taken here, so the step size and error weights are set by hand.
  cv->h = 1e-3;
  N_VConst(1e6, cv->ewt);
  Vector fy = MakeVector(3);
  Nonlinear(0.0, fx.y0.get(), fy.get(), nullptr);
  DenseMat J = NewDenseMatrix(3, 3);
  ASSERT_EQ(
      CVDenseDQJac(3, J, 0.0, fx.y0.get(), fy.get(), cv, fx.t1.get(), fx.t2.get(), fx.t3.get()), 0);
  const double* y = N_VGetArrayPointer(fx.y0.get());
  // Written row by row, while J is stored by columns; hence the swapped indices in the comparison
  // below.
  const double exact[3][3] = {
      {2 * y[0], 1.0, 0.0}, {0.0, std::cos(y[1]) * y[2], std::sin(y[1])}, {y[2], 0.0, y[0]}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(DenseColumn(J, j)[i], exact[i][j], 1e-6) << i << "," << j;
  // y and the work vector's own storage are given back.
  EXPECT_EQ(y[0], 0.5);
  EXPECT_EQ(y[2], 2.0);
  int32_t nfe = 0;
  CVDenseGetNumRhsEvals(fx.mem.get(), &nfe);
  // One right-hand-side evaluation per column; the base value fy was computed outside the module
  // and is not counted.
  EXPECT_EQ(nfe, 3);
  DestroyDenseMat(J);
}

TEST(IntegratorDenseModule, SizesAndNames) {
  Vector y0 = MakeVector(8);
  N_VConst(1.0, y0.get());
  Memory m(CVodeCreate(CV_BDF, CV_NEWTON, 5));
  double atol = 1e-8;
  ASSERT_EQ(CVodeMalloc(m.get(), Nonlinear, 0.0, y0.get(), CV_SS, 1e-6, &atol), CV_SUCCESS);
  Messages msgs;
  msgs.Attach(m.get());
  int32_t value = 0;
  // Asking for a counter before a linear solver is attached is an error that also goes to the
  // message handler.
  EXPECT_EQ(CVDenseGetNumJacEvals(m.get(), &value), CVDENSE_LMEM_NULL);
  EXPECT_TRUE(msgs.Has("CVDENSE memory is NULL."));
  // The dimension must match the vector length, which is 8.
  EXPECT_EQ(CVDense(m.get(), 7), CVDENSE_ILL_INPUT);
  ASSERT_EQ(CVDense(m.get(), 8), CVDENSE_SUCCESS);
  long lrw = 0, liw = 0;
  CVDenseGetWorkSpace(m.get(), &lrw, &liw);
  // Two 8 x 8 matrices make 128 doubles, and the pivots make 8 integers.
  EXPECT_EQ(lrw, 128);
  EXPECT_EQ(liw, 8);
  // The two matrix blocks take 8 + 8 * 64 = 520 bytes each, 1040 together; the other 56 bytes hold
  // the rest of the module's state.
  EXPECT_EQ(CVDenseStateSize(Rec(m)->lmem), 1096);
  EXPECT_EQ(Rec(m)->lsSize(Rec(m)->lmem), 1096);
  // Attaching again replaces the module.
  ASSERT_EQ(CVDense(m.get(), 8), CVDENSE_SUCCESS);
  // Without an integrator there is no attached handler to receive the message, so it is expected
  // on stderr.
  testing::internal::CaptureStderr();
  EXPECT_EQ(CVDenseGetNumJacEvals(nullptr, &value), CVDENSE_MEM_NULL);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Integrator memory is NULL."),
            std::string::npos);
  for (auto [flag, name] : {std::pair<int, const char*>{0, "CVDENSE_SUCCESS"},
                            {-5, "CVDENSE_JACFUNC_UNRECVR"},
                            {-6, "CVDENSE_JACFUNC_RECVR"},
                            {-7, "NONE"},
                            {1, "NONE"}}) {
    char* text = CVDenseGetReturnFlagName(flag);
    EXPECT_STREQ(text, name);
    // The name comes back in allocated memory that the caller must free.
    std::free(text);
  }
}

// Writes the state of a module that has been set up, reads it into a fresh one and compares
// matrices and counters, then offers the same image to a module of dimension 2.
TEST(IntegratorDenseModule, StateBlockRoundTripsAndRefusesAnotherDimension) {
  Fixture a;
  CountingJac jac;
  CVDenseSetJacFn(a.mem.get(), CountingJac::Fn, &jac);
  Rec(a.mem)->gamma = Rec(a.mem)->gammap = 0.1;
  int jcur = 0;
  ASSERT_EQ(a.Setup(CV_NO_FAILURES, &jcur), 0);
  void* lmem = Rec(a.mem)->lmem;
  // Mode 2 only returns the size, so it needs no cursor; mode 0 writes and mode 1 reads, both
  // moving the cursor over the whole block.
  std::vector<char> image(static_cast<size_t>(CVDenseSerialize(2, lmem, nullptr)));
  char* cursor = image.data();
  EXPECT_EQ(CVDenseSerialize(0, lmem, &cursor), 0);
  EXPECT_EQ(cursor, image.data() + image.size());

  Fixture b;
  auto* mb = static_cast<CVDenseMem>(Rec(b.mem)->lmem);
  cursor = image.data();
  ASSERT_EQ(CVDenseSerialize(1, mb, &cursor), 0);
  EXPECT_EQ(cursor, image.data() + image.size());
  auto* ma = static_cast<CVDenseMem>(lmem);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(DenseColumn(mb->M, j)[i], DenseColumn(ma->M, j)[i]);
      EXPECT_EQ(DenseColumn(mb->savedJ, j)[i], DenseColumn(ma->savedJ, j)[i]);
    }
  // The second module never ran a setup, so these counts can only come from the image.
  EXPECT_EQ(mb->nje, 1);
  EXPECT_EQ(mb->nfactor, 1);

  // A block of another dimension is refused and nothing is taken over.
  Vector y2 = MakeVector({1.0, 1.0});
  Memory other(CVodeCreate(CV_BDF, CV_NEWTON, 5));
  double atol = 1e-8;
  ASSERT_EQ(CVodeMalloc(other.get(), Nonlinear, 0.0, y2.get(), CV_SS, 1e-6, &atol), CV_SUCCESS);
  ASSERT_EQ(CVDense(other.get(), 2), CVDENSE_SUCCESS);
  cursor = image.data();
  EXPECT_NE(CVDenseReadState(Rec(other)->lmem, &cursor), 0);
  // The cursor must stay at the start of the refused block, and the counter below must still be
  // zero.
  EXPECT_EQ(cursor, image.data());
  EXPECT_EQ(static_cast<CVDenseMem>(Rec(other)->lmem)->nje, 0);
}

}  // namespace
