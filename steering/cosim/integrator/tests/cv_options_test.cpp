// Creation, allocation, options, statistics and the refusals of bad arguments.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cv_dense.h"
#include "cv_test_support.h"

namespace {

using namespace cvtest;

// Right-hand side of y' = -y. It ignores the time and user data and returns 0, which the
// integrator reads as success. Most tests here pass it only as a valid non-null function; the
// error-test counter test does step it.
int Decay(double, N_Vector y, N_Vector ydot, void*) {
  N_VScale(-1.0, y, ydot);
  return 0;
}

// Creates an integrator and allocates it at t = 0 with scalar tolerances. EXPECT is used because
// the fatal ASSERT macros need a function returning void, so after a failure this still returns m.
// The pointer &atol names a by-value parameter and is valid only during this call; callers that
// reinitialize later must bring their own.
Memory MakeMemory(int lmm, int iter, int maxord, const Vector& y0, double rtol = 1e-6,
                  double atol = 1e-8) {
  Memory m(CVodeCreate(lmm, iter, maxord));
  EXPECT_NE(m, nullptr);
  EXPECT_EQ(CVodeMalloc(m.get(), Decay, 0.0, y0.get(), CV_SS, rtol, &atol), CV_SUCCESS);
  return m;
}

TEST(IntegratorMemory, CreationDefaults) {
  Memory m(CVodeCreate(CV_BDF, CV_NEWTON, 5));
  ASSERT_NE(m, nullptr);
  CVodeMem c = Rec(m);
  EXPECT_EQ(c->qmax, 5);
  EXPECT_EQ(c->qmax_alloc, 5);
  EXPECT_EQ(c->mxstep, 500);
  EXPECT_EQ(c->maxcor, 3);
  EXPECT_EQ(c->mxhnil, 10);
  EXPECT_EQ(c->maxnef, 7);
  EXPECT_EQ(c->maxncf, 10);
  EXPECT_DOUBLE_EQ(c->nlscoef, 0.1);
  EXPECT_DOUBLE_EQ(c->hysteresisEpsilon, 1e-11);
  // Compared exactly: the unit roundoff is a power of two, 2^-52, so it has no rounding error to
  // allow for.
  EXPECT_EQ(c->uround, std::ldexp(1.0, -52));
  EXPECT_EQ(c->irfnd, 1);
  EXPECT_EQ(c->sldeton, 0);
  long lrw = 0, liw = 0;
  EXPECT_EQ(CVodeGetWorkSpace(m.get(), &lrw, &liw), CV_SUCCESS);
  // These totals are the baseline before any vector exists. The allocation test below adds to the
  // same 89 and 40, so a change to the fixed part must be made in both tests.
  EXPECT_EQ(lrw, 89);
  EXPECT_EQ(liw, 40);
}

TEST(IntegratorMemory, AllocationGrowsWorkSpaceByHistoryAndWorkVectors) {
  Vector y0 = MakeVector({1.0, 2.0, 3.0});
  Memory m = MakeMemory(CV_BDF, CV_NEWTON, 5, y0);
  long lrw = 0, liw = 0;
  CVodeGetWorkSpace(m.get(), &lrw, &liw);
  // qmax + 5 = 10 vectors of 3 reals and one integer each.
  EXPECT_EQ(lrw, 89 + 10 * 3);
  EXPECT_EQ(liw, 40 + 10 * 1);
  // Order 5 needs the six history columns zn[0] to zn[5]; the other four of the ten vectors are
  // work vectors. A null zn[6] shows that nothing is allocated beyond the requested order.
  EXPECT_NE(Rec(m)->zn[5], nullptr);
  EXPECT_EQ(Rec(m)->zn[6], nullptr);
}

TEST(IntegratorMemory, CreationRefusesBadArguments) {
  struct Case {
    int lmm, iter, maxord;
    bool ok;
    const char* message;
  };
  // The order rows sit on the limits: BDF accepts 1 to 5 and Adams up to 12, so 0, 6 and 13 are
  // the nearest refused values. A null message marks a row that must succeed and skips the text
  // checks.
  const Case cases[] = {
      {3, CV_NEWTON, 5, false, "Illegal value for lmm. The legal values are CV_ADAMS and CV_BDF."},
      {CV_BDF, 0, 5, false,
       "Illegal value for iter. The legal values are CV_FUNCTIONAL and CV_NEWTON."},
      {CV_BDF, CV_NEWTON, 0, false, "Illegal value for maxord."},
      {CV_BDF, CV_NEWTON, 6, false, "Illegal value for maxord."},
      {CV_ADAMS, CV_FUNCTIONAL, 13, false, "Illegal value for maxord."},
      {CV_ADAMS, CV_FUNCTIONAL, 12, true, nullptr},
      {CV_BDF, CV_NEWTON, 1, true, nullptr},
  };
  for (const Case& c : cases) {
    // A refused creation returns no memory to attach a message handler to, so the text can only be
    // read from stderr. The capture ends before the first EXPECT, which keeps the test's own
    // output out of it.
    testing::internal::CaptureStderr();
    void* m = CVodeCreate(c.lmm, c.iter, c.maxord);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m != nullptr, c.ok) << c.lmm << " " << c.iter << " " << c.maxord;
    if (c.message) {
      EXPECT_NE(err.find("[CVODE ERROR]  CVodeCreate"), std::string::npos);
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    // Free takes the address of the pointer and leaves it null. In the refused rows m is already
    // null, so this also covers freeing nothing.
    CVodeFree(&m);
    EXPECT_EQ(m, nullptr);
  }
}

TEST(IntegratorMemory, NullMemoryIsRefusedWithItsMessage) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(CVodeSetMaxStep(nullptr, 1.0), CV_MEM_NULL);
  const std::string err = testing::internal::GetCapturedStderr();
  // The whole string is compared, which pins the layout as well: leading newline, function name,
  // two-space indent and the closing blank line.
  EXPECT_EQ(err, "\n[CVODE ERROR]  CVodeSetMaxStep\n  cvode_mem = NULL illegal.\n\n");
  long n = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(CVodeGetNumSteps(nullptr, &n), CV_MEM_NULL);
  // Every other pointer is null as well, so the memory check has to come before any use of them.
  EXPECT_EQ(CVode(nullptr, 1.0, nullptr, nullptr, CV_NORMAL), CV_MEM_NULL);
  testing::internal::GetCapturedStderr();
  // The root setters only refuse; they report nothing.
  testing::internal::CaptureStderr();
  EXPECT_EQ(CVodeSetHysteresis(nullptr, 1), CV_MEM_NULL);
  EXPECT_EQ(CVodeSetRootSignMemory(nullptr, nullptr), CV_MEM_NULL);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(IntegratorMemory, MallocChecksItsArguments) {
  Memory m(CVodeCreate(CV_BDF, CV_NEWTON, 5));
  Messages msgs;
  msgs.Attach(m.get());
  Vector y0 = MakeVector({1.0, 2.0});
  // The negative entry comes second, so a check that looked only at the first component would let
  // this vector through.
  Vector negative = MakeVector({1e-8, -1e-8});
  double atol = 1e-8;
  double badAtol = -1.0;
  // Each refused call has exactly one bad argument, so the message names the check that fired.
  // Keep the others valid when adding a case, or an earlier check may answer instead.
  EXPECT_EQ(CVodeMalloc(m.get(), Decay, 0.0, nullptr, CV_SS, 1e-6, &atol), CV_ILL_INPUT);
  EXPECT_TRUE(msgs.Has("y0 = NULL illegal."));
  EXPECT_EQ(CVodeMalloc(m.get(), Decay, 0.0, y0.get(), 4, 1e-6, &atol), CV_ILL_INPUT);
  EXPECT_TRUE(msgs.Has("Illegal value for itol. The legal values are CV_SS, CV_SV, and CV_WF."));
  EXPECT_EQ(CVodeMalloc(m.get(), nullptr, 0.0, y0.get(), CV_SS, 1e-6, &atol), CV_ILL_INPUT);
  EXPECT_TRUE(msgs.Has("f = NULL illegal."));
  EXPECT_EQ(CVodeMalloc(m.get(), Decay, 0.0, y0.get(), CV_SS, 1e-6, nullptr), CV_ILL_INPUT);
  EXPECT_TRUE(msgs.Has("abstol = NULL illegal."));
  EXPECT_EQ(CVodeMalloc(m.get(), Decay, 0.0, y0.get(), CV_SS, -1e-6, &atol), CV_ILL_INPUT);
  EXPECT_TRUE(msgs.Has("reltol < 0 illegal."));
  EXPECT_EQ(CVodeMalloc(m.get(), Decay, 0.0, y0.get(), CV_SS, 1e-6, &badAtol), CV_ILL_INPUT);
  EXPECT_EQ(CVodeMalloc(m.get(), Decay, 0.0, y0.get(), CV_SV, 1e-6, negative.get()), CV_ILL_INPUT);
  EXPECT_TRUE(msgs.Has("abstol has negative component(s) (illegal)."));
  EXPECT_EQ(msgs.Last().function, "CVodeMalloc");
  // After seven refused calls the memory still counts as unallocated, which the CV_NO_MALLOC
  // checks below depend on.
  EXPECT_EQ(Rec(m)->MallocDone, 0);
  // Operations that need the allocation refuse before it.
  EXPECT_EQ(CVodeReInit(m.get(), Decay, 0.0, y0.get(), CV_SS, 1e-6, &atol), CV_NO_MALLOC);
  EXPECT_EQ(CVodeSetTolerances(m.get(), CV_SS, 1e-6, &atol), CV_NO_MALLOC);
  double t = 0.0;
  EXPECT_EQ(CVode(m.get(), 1.0, y0.get(), &t, CV_NORMAL), CV_NO_MALLOC);
  EXPECT_TRUE(msgs.Has("Attempt to call before CVodeMalloc."));
}

TEST(IntegratorMemory, SettersCheckTheirLimits) {
  Vector y0 = MakeVector({1.0});
  Memory m = MakeMemory(CV_BDF, CV_NEWTON, 4, y0);
  Messages msgs;
  msgs.Attach(m.get());
  CVodeMem c = Rec(m);

  EXPECT_EQ(CVodeSetMaxNumSteps(m.get(), 1000), CV_SUCCESS);
  EXPECT_EQ(c->mxstep, 1000);
  EXPECT_EQ(CVodeSetMaxNumSteps(m.get(), -1), CV_ILL_INPUT);
  EXPECT_TRUE(msgs.Has("mxsteps < 0 illegal."));
  // A refused value leaves the stored one untouched, while the 0 that follows is accepted and
  // brings back the default of 500.
  EXPECT_EQ(c->mxstep, 1000);
  EXPECT_EQ(CVodeSetMaxNumSteps(m.get(), 0), CV_SUCCESS);
  EXPECT_EQ(c->mxstep, 500);

  EXPECT_EQ(CVodeSetMaxOrd(m.get(), 5), CV_ILL_INPUT);
  EXPECT_TRUE(msgs.Has("Illegal attempt to increase maximum method order."));
  EXPECT_EQ(CVodeSetMaxOrd(m.get(), 0), CV_ILL_INPUT);
  EXPECT_TRUE(msgs.Has("maxord <= 0 illegal."));
  // The ceiling is the order allocated at creation, here 4, not the current maximum. Lowering to 2
  // and going back to 4 therefore works, though 5 was refused above.
  EXPECT_EQ(CVodeSetMaxOrd(m.get(), 2), CV_SUCCESS);
  EXPECT_EQ(CVodeSetMaxOrd(m.get(), 4), CV_SUCCESS);
  EXPECT_EQ(c->qmax, 4);

  EXPECT_EQ(CVodeSetMaxStep(m.get(), 1.0), CV_SUCCESS);
  EXPECT_EQ(CVodeSetMinStep(m.get(), 2.0), CV_ILL_INPUT);
  EXPECT_EQ(msgs.Last().text, "Inconsistent step size limits: hmin > hmax.");
  EXPECT_EQ(msgs.Last().function, "CVodeSetMinStep");
  // Zero means no upper limit, stored as an inverse of 0. It has to be set before the minimum of
  // 2.0 can be accepted; the next maximum of 1.0 is then refused, which checks the same conflict
  // from the other side.
  EXPECT_EQ(CVodeSetMaxStep(m.get(), 0.0), CV_SUCCESS);
  EXPECT_EQ(c->hmax_inv, 0.0);
  EXPECT_EQ(CVodeSetMinStep(m.get(), 2.0), CV_SUCCESS);
  EXPECT_EQ(CVodeSetMaxStep(m.get(), 1.0), CV_ILL_INPUT);
  EXPECT_EQ(CVodeSetMinStep(m.get(), -1.0), CV_ILL_INPUT);
  EXPECT_TRUE(msgs.Has("hmin < 0 illegal."));
  EXPECT_EQ(CVodeSetMaxStep(m.get(), -1.0), CV_ILL_INPUT);
  EXPECT_TRUE(msgs.Has("hmax < 0 illegal."));

  EXPECT_EQ(CVodeSetIterType(m.get(), 3), CV_ILL_INPUT);
  EXPECT_EQ(CVodeSetHysteresisEpsilon(m.get(), -3e-9), CV_SUCCESS);
  // The sign is dropped: -3e-9 is accepted and stored as 3e-9.
  EXPECT_DOUBLE_EQ(c->hysteresisEpsilon, 3e-9);
  EXPECT_EQ(CVodeSetHysteresis(m.get(), 1), CV_SUCCESS);
  EXPECT_EQ(c->hysteresis, 1);

  Vector ya = MakeVector({1.0});
  Memory adams = MakeMemory(CV_ADAMS, CV_FUNCTIONAL, 12, ya);
  // The same collector is attached to the second integrator, so that Last() below reads the
  // refusal raised there.
  msgs.Attach(adams.get());
  EXPECT_EQ(CVodeSetStabLimDet(adams.get(), 1), CV_ILL_INPUT);
  EXPECT_EQ(msgs.Last().text,
            "Attempt to use stability limit detection with the CV_ADAMS method illegal.");
  EXPECT_EQ(CVodeSetStabLimDet(m.get(), 1), CV_SUCCESS);
}

TEST(IntegratorMemory, ToleranceKindChangesMoveOneVectorOfWorkSpace) {
  Vector y0 = MakeVector({1.0, 1.0, 1.0, 1.0});
  Memory m = MakeMemory(CV_BDF, CV_NEWTON, 5, y0);
  long lrw0 = 0, liw0 = 0, lrw = 0, liw = 0;
  CVodeGetWorkSpace(m.get(), &lrw0, &liw0);
  Vector atol = MakeVector({1e-8, 1e-8, 1e-6, 1e-6});
  double satol = 1e-8;
  ASSERT_EQ(CVodeReInit(m.get(), Decay, 0.0, y0.get(), CV_SV, 1e-6, atol.get()), CV_SUCCESS);
  CVodeGetWorkSpace(m.get(), &lrw, &liw);
  // Vector tolerances need one more vector: 4 reals and 1 integer for this problem of size 4.
  EXPECT_EQ(lrw, lrw0 + 4);
  EXPECT_EQ(liw, liw0 + 1);
  ASSERT_EQ(CVodeReInit(m.get(), Decay, 0.0, y0.get(), CV_SS, 1e-6, &satol), CV_SUCCESS);
  CVodeGetWorkSpace(m.get(), &lrw, &liw);
  // Going back to a scalar tolerance returns the vector to the count. The SetTolerances call below
  // therefore starts from the baseline and must add the 4 reals again.
  EXPECT_EQ(lrw, lrw0);
  EXPECT_EQ(liw, liw0);
  ASSERT_EQ(CVodeSetTolerances(m.get(), CV_SV, 1e-6, atol.get()), CV_SUCCESS);
  CVodeGetWorkSpace(m.get(), &lrw, &liw);
  EXPECT_EQ(lrw, lrw0 + 4);
}

TEST(IntegratorMemory, ErrorTestFailureCounterResetsOnlyOnItsGetter) {
  Vector y0 = MakeVector({1.0});
  Memory m = MakeMemory(CV_BDF, CV_NEWTON, 5, y0, 1e-10, 1e-12);
  // A first step of 1.0 is far too long for a relative tolerance of 1e-10, which forces the error
  // test to fail at least once. Without such failures the counter checks below would prove
  // nothing.
  ASSERT_EQ(CVodeSetInitStep(m.get(), 1.0), CV_SUCCESS);
  ASSERT_EQ(CVDense(m.get(), 1), CVDENSE_SUCCESS);
  Vector y = MakeVector(1);
  double t = 0.0;
  ASSERT_EQ(CVode(m.get(), 0.5, y.get(), &t, CV_NORMAL), CV_SUCCESS);
  long nsteps, nfe, nsetups, netf, netf2;
  int qlast, qcur;
  double h0, hlast, hcur, tcur;
  CVodeGetIntegratorStats(m.get(), &nsteps, &nfe, &nsetups, &netf, &qlast, &qcur, &h0, &hlast,
                          &hcur, &tcur);
  ASSERT_GT(netf, 0);
  CVodeGetIntegratorStats(m.get(), &nsteps, &nfe, &nsetups, &netf2, &qlast, &qcur, &h0, &hlast,
                          &hcur, &tcur);
  // Reading the statistics twice gives the same count, so this getter does not clear it.
  EXPECT_EQ(netf2, netf);
  // The restart comes between the two getters on purpose: the first single getter must still
  // return the old count, which shows that ReInit keeps it, and the second must return 0.
  ASSERT_EQ(CVodeReInit(m.get(), Decay, 0.5, y.get(), CV_SS, 1e-10, &Rec(m)->Sabstol), CV_SUCCESS);
  long first = 0, second = 0;
  CVodeGetNumErrTestFails(m.get(), &first);
  CVodeGetNumErrTestFails(m.get(), &second);
  EXPECT_EQ(first, netf);
  EXPECT_EQ(second, 0);
}

TEST(IntegratorMemory, ReturnFlagNames) {
  // The values -13 and 3 belong to no flag and must give "NONE" rather than a null pointer or a
  // neighbouring name.
  const std::pair<int, const char*> cases[] = {{CV_SUCCESS, "CV_SUCCESS"},
                                               {CV_ROOT_RETURN, "CV_ROOT_RETURN"},
                                               {CV_RTFUNC_FAIL, "CV_RTFUNC_FAIL"},
                                               {CV_MEM_FAIL, "CV_MEM_FAIL"},
                                               {CV_TOO_CLOSE, "CV_TOO_CLOSE"},
                                               {-13, "NONE"},
                                               {3, "NONE"}};
  for (const auto& [flag, name] : cases) {
    char* text = CVodeGetReturnFlagName(flag);
    EXPECT_STREQ(text, name);
    // The caller owns the returned text, also for "NONE", so it is released on each pass.
    std::free(text);
  }
}

}  // namespace
