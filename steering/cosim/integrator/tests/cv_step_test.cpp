// The driver and the step attempt: first-call checks, stop time, step limits, failure
// recovery, the Newton corrector's exact zeros, interpolation bounds and the coefficients.
#include <gtest/gtest.h>

#include <cmath>

#include "cv_dense.h"
#include "cv_internal.h"
#include "cv_test_support.h"

namespace {

using namespace cvtest;

// Runs the integrator on small problems with known solutions and checks its return codes, message
// texts, counters and results. Most tests build a Problem, which starts the memory at t = 0 with
// scalar tolerances and attaches a message recorder; they then call CVode and compare the outcome
// with the exact exponential or with fields read through Rec. The coefficient tests never call
// CVode: they write the order, step and history fields by hand and call the internal routines
// directly. Right-hand sides signal through their result: 0 is success, positive a recoverable
// failure, negative an unrecoverable one.
int Decay(double, N_Vector y, N_Vector ydot, void*) {
  N_VScale(-1.0, y, ydot);
  return 0;
}

// msgs is registered with the integrator by address, so a Problem has to stay where it was
// constructed for as long as mem is used.
struct Problem {
  Memory mem;
  Vector y;
  Messages msgs;
  Problem(CVRhsFn f, std::initializer_list<double> y0, int lmm = CV_BDF, int iter = CV_NEWTON,
          double rtol = 1e-8, double atol = 1e-10)
      : mem(CVodeCreate(lmm, iter, lmm == CV_ADAMS ? 12 : 5)), y(MakeVector(y0)) {
    EXPECT_EQ(CVodeMalloc(mem.get(), f, 0.0, y.get(), CV_SS, rtol, &atol), CV_SUCCESS);
    msgs.Attach(mem.get());
    if (iter == CV_NEWTON) {
      EXPECT_EQ(CVDense(mem.get(), static_cast<int32_t>(y0.size())), CVDENSE_SUCCESS);
    }
  }
};

TEST(IntegratorDriver, FirstCallChecks) {
  {
    Problem p(Decay, {1.0});
    double t = 0.0;
    EXPECT_EQ(CVode(p.mem.get(), 0.0, p.y.get(), &t, CV_NORMAL), CV_TOO_CLOSE);
    EXPECT_EQ(p.msgs.Last().text, "tout too close to t0 to start integration.");
  }
  {
    Problem p(Decay, {1.0});
    // A positive first step contradicts tout = -1.0, which lies in the negative direction from t0
    // = 0.
    CVodeSetInitStep(p.mem.get(), 0.1);
    double t = 0.0;
    EXPECT_EQ(CVode(p.mem.get(), -1.0, p.y.get(), &t, CV_NORMAL), CV_ILL_INPUT);
    EXPECT_EQ(p.msgs.Last().text, "h0 and tout - t0 inconsistent.");
  }
  {
    Problem p(Decay, {1.0});
    double t = 0.0;
    EXPECT_EQ(CVode(p.mem.get(), 1.0, p.y.get(), &t, CV_NORMAL_TSTOP), CV_ILL_INPUT);
    EXPECT_EQ(p.msgs.Last().text,
              "itask = CV_NORMAL_TSTOP or itask = CV_ONE_STEP_TSTOP but tstop was not set.");
    EXPECT_EQ(CVode(p.mem.get(), 1.0, p.y.get(), &t, 7), CV_ILL_INPUT);
    EXPECT_EQ(p.msgs.Last().text, "Illegal value for itask.");
    EXPECT_EQ(CVode(p.mem.get(), 1.0, nullptr, &t, CV_NORMAL), CV_ILL_INPUT);
    EXPECT_EQ(p.msgs.Last().text, "yout = NULL illegal.");
  }
  {
    Problem p(Decay, {1.0}, CV_BDF, CV_FUNCTIONAL);
    // The memory was built for functional iteration, so no linear solver was attached; the switch
    // to Newton leaves it without a solve routine, which the setup on the first CVode call finds.
    CVodeSetIterType(p.mem.get(), CV_NEWTON);
    double t = 0.0;
    EXPECT_EQ(CVode(p.mem.get(), 1.0, p.y.get(), &t, CV_NORMAL), CV_ILL_INPUT);
    EXPECT_EQ(p.msgs.Last().text, "The linear solver's solve routine is NULL.");
    EXPECT_EQ(p.msgs.Last().function, "CVInitialSetup");
  }
}

TEST(IntegratorDriver, StopTimeCloserThanTheFirstStepIsHitExactly) {
  Problem p(Decay, {1.0});
  const double tstop = 1e-7;
  CVodeSetStopTime(p.mem.get(), tstop);
  Vector yout = MakeVector(1);
  double t = 0.0;
  ASSERT_EQ(CVode(p.mem.get(), 1.0, yout.get(), &t, CV_ONE_STEP_TSTOP), CV_TSTOP_RETURN);
  EXPECT_EQ(t, tstop);
  double h0 = 0.0;
  CVodeGetActualInitStep(p.mem.get(), &h0);
  // The first step is cut to just short of the stop, by 4 * uround in relative terms, about 9e-23
  // here; t itself must still come back as tstop without that gap.
  EXPECT_EQ(h0, tstop * (1.0 - 4.0 * Rec(p.mem)->uround));
  EXPECT_NEAR(At(yout, 0), std::exp(-tstop), 1e-12);
}

TEST(IntegratorDriver, NormalModeStopsAtTheStopTimeAndOneStepModeAdvancesByOneStep) {
  Problem p(Decay, {1.0});
  CVodeSetStopTime(p.mem.get(), 0.75);
  Vector yout = MakeVector(1);
  double t = 0.0;
  ASSERT_EQ(CVode(p.mem.get(), 2.0, yout.get(), &t, CV_NORMAL_TSTOP), CV_TSTOP_RETURN);
  EXPECT_EQ(t, 0.75);
  EXPECT_NEAR(At(yout, 0), std::exp(-0.75), 1e-7);
  // Past the stop time in the direction of integration is refused.
  EXPECT_EQ(CVodeSetStopTime(p.mem.get(), 0.5), CV_SUCCESS);
  EXPECT_EQ(CVode(p.mem.get(), 2.0, yout.get(), &t, CV_NORMAL_TSTOP), CV_ILL_INPUT);
  EXPECT_EQ(p.msgs.Last().text, "tstop is behind current t = 0.75in the direction of integration.");
  long before = 0, after = 0;
  CVodeGetNumSteps(p.mem.get(), &before);
  // CV_ONE_STEP takes no notice of the stop time, so the call succeeds although 0.5 is still set
  // and lies behind t = 0.75.
  ASSERT_EQ(CVode(p.mem.get(), 2.0, yout.get(), &t, CV_ONE_STEP), CV_SUCCESS);
  CVodeGetNumSteps(p.mem.get(), &after);
  EXPECT_EQ(after, before + 1);
  double tcur = 0.0;
  CVodeGetCurrentTime(p.mem.get(), &tcur);
  EXPECT_EQ(t, tcur);
}

TEST(IntegratorDriver, TooMuchWorkAfterMxstepSteps) {
  Problem p(Decay, {1.0});
  // With steps of at most 1e-4 it takes at least 10000 of them to reach 1.0, so the default limit
  // of 500 ends the call first.
  CVodeSetMaxStep(p.mem.get(), 1e-4);
  Vector yout = MakeVector(1);
  double t = 0.0;
  ASSERT_EQ(CVode(p.mem.get(), 1.0, yout.get(), &t, CV_NORMAL), CV_TOO_MUCH_WORK);
  long steps = 0;
  CVodeGetNumSteps(p.mem.get(), &steps);
  EXPECT_EQ(steps, 500);
  double tcur = 0.0;
  CVodeGetCurrentTime(p.mem.get(), &tcur);
  EXPECT_EQ(t, tcur);
  // When the step limit is reached, yout holds the solution at the internal time, which is zn[0],
  // so the values match exactly.
  EXPECT_EQ(At(yout, 0), At(Rec(p.mem)->zn[0], 0));
  EXPECT_EQ(p.msgs.Last().code, CV_TOO_MUCH_WORK);
  // The memory stays usable: the next call carries on.
  EXPECT_EQ(CVode(p.mem.get(), t + 1e-3, yout.get(), &t, CV_NORMAL), CV_SUCCESS);
}

TEST(IntegratorDriver, InterpolationBounds) {
  Problem p(Decay, {1.0});
  Vector yout = MakeVector(1);
  double t = 0.0;
  ASSERT_EQ(CVode(p.mem.get(), 1.0, yout.get(), &t, CV_ONE_STEP), CV_SUCCESS);
  CVodeMem c = Rec(p.mem);
  Vector dky = MakeVector(1);
  EXPECT_EQ(CVodeGetDky(p.mem.get(), c->tn, c->q + 1, dky.get()), CV_BAD_K);
  EXPECT_EQ(p.msgs.Last().text, "Illegal value for k.");
  // The interpolation covers the last step, from tn - hu to tn; one and a half steps back is
  // outside it.
  EXPECT_EQ(CVodeGetDky(p.mem.get(), c->tn - 1.5 * c->hu, 0, dky.get()), CV_BAD_T);
  EXPECT_EQ(CVodeGetDky(p.mem.get(), c->tn, 0, nullptr), CV_BAD_DKY);
  ASSERT_EQ(CVodeGetDky(p.mem.get(), c->tn, 1, dky.get()), CV_SUCCESS);
  EXPECT_NEAR(At(dky, 0), -At(yout, 0), 1e-6);
}

TEST(IntegratorStepAttempt, ErrorTestFailuresBeyondMaxnefKeepShrinkingTheStep) {
  Problem p(Decay, {1.0}, CV_BDF, CV_NEWTON, 1e-12, 1e-14);
  // A step of 1000 on a solution that decays within a few units of time fails the error test again
  // and again under a relative tolerance of 1e-12.
  CVodeSetInitStep(p.mem.get(), 1e3);
  Vector yout = MakeVector(1);
  double t = 0.0;
  ASSERT_EQ(CVode(p.mem.get(), 1e4, yout.get(), &t, CV_ONE_STEP), CV_SUCCESS);
  long netf = 0;
  CVodeGetNumErrTestFails(p.mem.get(), &netf);
  // More than seven failures together with CV_SUCCESS show that the failure limit does not end the
  // step here.
  EXPECT_GT(netf, 7);
  EXPECT_NEAR(At(yout, 0), std::exp(-t), 1e-10);
}

// ydot is filled in either case; the positive result past t = 0.5 tells the integrator to try
// again with a smaller step.
int Wall(double t, N_Vector y, N_Vector ydot, void*) {
  N_VScale(-1.0, y, ydot);
  return t > 0.5 ? 1 : 0;
}

int Broken(double t, N_Vector y, N_Vector ydot, void*) {
  N_VScale(-1.0, y, ydot);
  return t > 0.5 ? -1 : 0;
}

int FailsAtOnce(double, N_Vector, N_Vector, void*) { return 1; }

TEST(IntegratorStepAttempt, RightHandSideFailures) {
  {
    // Against a wall of recoverable failures the steps shrink until they no longer move the
    // last returned time.
    Problem p(Wall, {1.0});
    Vector yout = MakeVector(1);
    double t = 0.0;
    int flag = CV_SUCCESS;
    // The bound on the calls keeps the test finite if the integrator never gives up.
    for (int call = 0; call < 100000 && flag == CV_SUCCESS; ++call)
      flag = CVode(p.mem.get(), 1.0, yout.get(), &t, CV_ONE_STEP);
    EXPECT_EQ(flag, CV_REPTD_RHSFUNC_ERR);
    EXPECT_LE(t, 0.5);
    EXPECT_GT(t, 0.5 - 1e-9);
    EXPECT_EQ(p.msgs.Last().text.find("At t = "), 0u);
    EXPECT_NE(p.msgs.Last().text.find("repeated recoverable right-hand side function errors."),
              std::string::npos);
  }
  {
    Problem p(Broken, {1.0});
    Vector yout = MakeVector(1);
    double t = 0.0;
    EXPECT_EQ(CVode(p.mem.get(), 1.0, yout.get(), &t, CV_NORMAL), CV_RHSFUNC_FAIL);
    EXPECT_EQ(p.msgs.Last().text.find("At t = "), 0u);
    EXPECT_NE(
        p.msgs.Last().text.find("the right-hand side routine failed in an unrecoverable manner."),
        std::string::npos);
  }
  {
    Problem p(FailsAtOnce, {1.0});
    Vector yout = MakeVector(1);
    double t = 0.0;
    // The result 1 would be recoverable later on, but at the first evaluation there is no step to
    // shrink, so this case has its own code.
    EXPECT_EQ(CVode(p.mem.get(), 1.0, yout.get(), &t, CV_NORMAL), CV_FIRST_RHSFUNC_ERR);
    EXPECT_EQ(p.msgs.Last().text, "The right-hand side routine failed at the first call.");
  }
}

// A linear solver whose solution carries tiny noise in every component, as roundoff would.
struct NoisySolver {
  static int Solve(CVodeMem cv_mem, N_Vector b, N_Vector, N_Vector, N_Vector) {
    // M = I - gamma J with J = diag(-1, 0): divide the first component, add noise to both.
    double* bd = N_VGetArrayPointer(b);
    bd[0] = bd[0] / (1.0 + cv_mem->gamma) + 1e-20;
    bd[1] = bd[1] + 1e-20;
    return 0;
  }
};

int DecayAndHold(double, N_Vector y, N_Vector ydot, void*) {
  const double* v = N_VGetArrayPointer(y);
  double* d = N_VGetArrayPointer(ydot);
  d[0] = -v[0];
  d[1] = 0.0;
  return 0;
}

TEST(IntegratorStepAttempt, ComponentsWithExactlyZeroDerivativeStayExactlyConstant) {
  // The second value is 1e-30, ten orders below the solver's noise of 1e-20, so even one
  // unfiltered correction would swamp it.
  Vector y0 = MakeVector({1.0, 1e-30});
  Memory m(CVodeCreate(CV_BDF, CV_NEWTON, 5));
  double atol = 1e-10;
  ASSERT_EQ(CVodeMalloc(m.get(), DecayAndHold, 0.0, y0.get(), CV_SS, 1e-8, &atol), CV_SUCCESS);
  CVodeMem c = Rec(m);
  // Solve reads gamma on each call and keeps no factored matrix, so it needs no setup routine of
  // its own.
  c->lsolve = NoisySolver::Solve;
  Vector yout = MakeVector(2);
  double t = 0.0;
  ASSERT_EQ(CVode(m.get(), 3.0, yout.get(), &t, CV_NORMAL), CV_SUCCESS);
  EXPECT_EQ(At(yout, 1), 1e-30);
  EXPECT_NEAR(At(yout, 0), std::exp(-3.0), 1e-6);
}

// Coefficients and step-size choice on a memory set up by hand.
struct CoefficientFixture {
  Vector y0 = MakeVector({1.0, 2.0});
  Memory mem;
  explicit CoefficientFixture(int lmm) : mem(CVodeCreate(lmm, CV_NEWTON, 5)) {
    double atol = 1e-8;
    EXPECT_EQ(CVodeMalloc(mem.get(), Decay, 0.0, y0.get(), CV_SS, 1e-6, &atol), CV_SUCCESS);
  }
};

TEST(IntegratorCoefficients, OrderOneAndTwo) {
  {
    CoefficientFixture fx(CV_ADAMS);
    CVodeMem c = Rec(fx.mem);
    c->q = 1;
    c->h = 0.1;
    CVSetCoefficients(c);
    EXPECT_DOUBLE_EQ(c->tq[4], 0.2);
    EXPECT_DOUBLE_EQ(c->l[1], 1.0);
  }
  {
    CoefficientFixture fx(CV_BDF);
    CVodeMem c = Rec(fx.mem);
    c->q = 1;
    c->L = 2;
    c->h = 0.1;
    CVSetCoefficients(c);
    EXPECT_DOUBLE_EQ(c->l[0], 1.0);
    EXPECT_DOUBLE_EQ(c->l[1], 1.0);
    EXPECT_DOUBLE_EQ(c->tq[2], 2.0);
    EXPECT_DOUBLE_EQ(c->tq[5], 2.0);
    // A tenth of tq[2]: 2.0 gives 0.2 here and 4.5 gives 0.45 at order two.
    EXPECT_DOUBLE_EQ(c->tq[4], 0.2);
    EXPECT_DOUBLE_EQ(c->gamma, 0.1);
    c->q = 2;
    c->L = 3;
    // A previous step equal to h makes this the fixed-step formula: l holds the coefficients of (1
    // + x)(1 + x/2) = 1 + 1.5x + 0.5x^2.
    c->tau[1] = 0.1;
    CVSetCoefficients(c);
    EXPECT_DOUBLE_EQ(c->l[0], 1.0);
    EXPECT_DOUBLE_EQ(c->l[1], 1.5);
    EXPECT_DOUBLE_EQ(c->l[2], 0.5);
    EXPECT_DOUBLE_EQ(c->tq[2], 4.5);
    EXPECT_DOUBLE_EQ(c->tq[5], 6.0);
    EXPECT_DOUBLE_EQ(c->tq[4], 0.45);
  }
}

TEST(IntegratorCoefficients, StepRatioChoice) {
  struct Case {
    double eta;
    double hmax;
    double expected;
  };
  // A ratio of 1.4 is too small a gain to be worth a change and becomes 1, 1.6 is kept, 8 is cut
  // to etamax = 5, and with hmax = 2 and h = 1 it is cut to 2.
  for (const Case k :
       {Case{1.4, 0.0, 1.0}, Case{1.6, 0.0, 1.6}, Case{8.0, 0.0, 5.0}, Case{8.0, 2.0, 2.0}}) {
    CoefficientFixture fx(CV_BDF);
    CVodeMem c = Rec(fx.mem);
    c->h = 1.0;
    c->etamax = 5.0;
    c->eta = k.eta;
    c->hmax_inv = k.hmax > 0.0 ? 1.0 / k.hmax : 0.0;
    c->qprime = c->q;
    CVSetEta(c);
    EXPECT_DOUBLE_EQ(c->eta, k.expected) << k.eta << " " << k.hmax;
    EXPECT_DOUBLE_EQ(c->hprime, k.expected);
  }
  // After a failure in the step the accepted step keeps its size.
  CoefficientFixture fx(CV_BDF);
  CVodeMem c = Rec(fx.mem);
  c->h = 0.5;
  // etamax = 1 marks a step that had a failure; neither growth nor an order change may follow at
  // once, however small the error passed in.
  c->etamax = 1.0;
  c->qwait = 0;
  CVPrepareNextStep(c, 0.01);
  EXPECT_EQ(c->eta, 1.0);
  EXPECT_EQ(c->hprime, 0.5);
  EXPECT_GE(c->qwait, 2);
}

TEST(IntegratorCoefficients, OrderDecreaseFromTwoLeavesTheHistory) {
  CoefficientFixture fx(CV_BDF);
  CVodeMem c = Rec(fx.mem);
  c->q = 2;
  // Each history vector gets its own constant, so a changed or swapped one would show.
  for (int j = 0; j <= 3; ++j) N_VConst(j + 1.0, c->zn[j]);
  CVAdjustOrder(c, -1);
  for (int j = 0; j <= 3; ++j) EXPECT_EQ(At(c->zn[j], 0), j + 1.0);
}

TEST(IntegratorCoefficients, StabilityDetectionRecordsNothingBelowOrderThree) {
  CoefficientFixture fx(CV_BDF);
  CVodeMem c = Rec(fx.mem);
  c->sldeton = 1;
  c->q = 2;
  c->qprime = 2;
  c->nscon = 50;
  c->acnrm = 1.0;
  c->tq[5] = 1.0;
  CVBDFStab(c);
  for (int i = 1; i <= 5; ++i)
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(c->ssdat[i][k], 0.0);
  EXPECT_EQ(c->nor, 0);
}

}  // namespace
