// Root location with sign memory: located times against closed forms, the crossing rules at
// exact zeros, several roots in one step, counters, and the keep/restore protocol.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

#include "cv_dense.h"
#include "cv_test_support.h"

namespace {

using namespace cvtest;

// Root functions given as closures of (t, y); modes 1 and 2 are recorded.
struct Roots {
  std::vector<std::function<double(double, const double*)>> g;
  int keeps = 0;
  int restores = 0;
  double lastEvaluated = NAN;
  double kept = NAN;
  bool fail = false;

  static int Fn(double t, N_Vector y, double* gout, void* data, int mode) {
    auto* r = static_cast<Roots*>(data);
    if (mode == CV_ROOT_KEEP) {
      r->keeps++;
      r->kept = r->lastEvaluated;
      return 0;
    }
    if (mode == CV_ROOT_RESTORE) {
      r->restores++;
      r->lastEvaluated = r->kept;
      return 0;
    }
    r->lastEvaluated = t;
    for (size_t i = 0; i < r->g.size(); ++i) gout[i] = r->g[i](t, N_VGetArrayPointer(y));
    return r->fail ? 1 : 0;
  }
};

int Constant(double, N_Vector, N_Vector ydot, void*) {
  N_VConst(0.0, ydot);
  return 0;
}

int Unit(double, N_Vector, N_Vector ydot, void*) {
  N_VConst(1.0, ydot);
  return 0;
}

struct RootRun {
  Memory mem;
  Roots roots;
  std::vector<int32_t> signs;
  Vector y;
  Messages msgs;

  RootRun(CVRhsFn f, std::initializer_list<double> y0, int lmm = CV_ADAMS, int iter = CV_FUNCTIONAL,
          double rtol = 1e-10, double atol = 1e-12)
      : mem(CVodeCreate(lmm, iter, lmm == CV_ADAMS ? 12 : 5)), y(MakeVector(y0)) {
    EXPECT_EQ(CVodeMalloc(mem.get(), f, 0.0, y.get(), CV_SS, rtol, &atol), CV_SUCCESS);
    msgs.Attach(mem.get());
    if (iter == CV_NEWTON) CVDense(mem.get(), static_cast<int32_t>(y0.size()));
  }
  void Init() {
    ASSERT_EQ(CVodeRootInit(mem.get(), static_cast<int>(roots.g.size()), Roots::Fn, &roots),
              CV_SUCCESS);
    signs.assign(roots.g.size(), 0);
    CVodeSetRootSignMemory(mem.get(), signs.data());
  }
  std::vector<int32_t> Info() {
    std::vector<int32_t> info(roots.g.size());
    CVodeGetRootInfo(mem.get(), info.data());
    return info;
  }
  std::vector<int32_t> Counters() {
    std::vector<int32_t> c(roots.g.size());
    CVodeGetRootCounters(mem.get(), c.data());
    return c;
  }
};

TEST(IntegratorRootFinding, FallingBodyReachesTheGroundAtTheClosedFormTime) {
  const double h0 = 10.0;
  RootRun run(FallingBodyRhs, {h0, 0.0});
  run.roots.g = {[](double, const double* y) { return y[0]; }};
  run.Init();
  Vector yout = MakeVector(2);
  double t = 0.0;
  ASSERT_EQ(CVode(run.mem.get(), 5.0, yout.get(), &t, CV_NORMAL), CV_ROOT_RETURN);
  const double exact = std::sqrt(2.0 * h0 / kGravity);
  EXPECT_NEAR(t, exact, 1e-8);
  EXPECT_EQ(run.Info(), std::vector<int32_t>{1});
  EXPECT_EQ(run.Counters(), std::vector<int32_t>{1});
  EXPECT_EQ(run.signs[0], 1);
  // The returned time is the upper end of a bracket of width ttol: the interpolated height is
  // past zero there and not yet past it one tolerance earlier.
  const double ttol = Rec(run.mem)->ttol;
  EXPECT_LE(ttol, 1e-13);
  EXPECT_LE(At(yout, 0), 0.0);
  Vector before = MakeVector(2);
  ASSERT_EQ(CVodeGetDky(run.mem.get(), t - ttol, 0, before.get()), CV_SUCCESS);
  EXPECT_GE(At(before, 0), 0.0);
  EXPECT_NEAR(At(yout, 1), -kGravity * exact, 1e-7);
  // The model values handed back are those of the bracket's upper end.
  EXPECT_GT(run.roots.restores, 0);
  EXPECT_EQ(run.roots.lastEvaluated, t);
}

TEST(IntegratorRootFinding, LinearRootInOneStepWithNegativeSignMemory) {
  RootRun run(Constant, {1.0});
  run.roots.g = {[](double t, const double*) { return t - 0.5; }};
  run.Init();
  CVodeSetInitStep(run.mem.get(), 1.0);
  CVodeSetStopTime(run.mem.get(), 1.0);
  Vector yout = MakeVector(1);
  double t = 0.0;
  ASSERT_EQ(CVode(run.mem.get(), 1.0, yout.get(), &t, CV_ONE_STEP_TSTOP), CV_ROOT_RETURN);
  EXPECT_EQ(run.signs[0], -1);
  EXPECT_LE(std::fabs(t - 0.5), Rec(run.mem)->ttol);
  EXPECT_EQ(run.Info(), std::vector<int32_t>{1});
  EXPECT_EQ(run.Counters(), std::vector<int32_t>{1});
  EXPECT_EQ(At(yout, 0), 1.0);
  // Continuing from the root returns the end of the step, then the stop time.
  ASSERT_EQ(CVode(run.mem.get(), 1.0, yout.get(), &t, CV_ONE_STEP_TSTOP), CV_SUCCESS);
  EXPECT_DOUBLE_EQ(t, 1.0);
}

TEST(IntegratorRootFinding, LeadRootIsTheOneCrossingFirst) {
  RootRun run(Constant, {1.0});
  run.roots.g = {[](double t, const double*) { return t - 0.5; },
                 [](double t, const double*) { return 0.3 - t; }};
  run.Init();
  CVodeSetInitStep(run.mem.get(), 1.0);
  CVodeSetStopTime(run.mem.get(), 1.0);
  Vector yout = MakeVector(1);
  double t = 0.0;
  ASSERT_EQ(CVode(run.mem.get(), 1.0, yout.get(), &t, CV_ONE_STEP_TSTOP), CV_ROOT_RETURN);
  EXPECT_NEAR(t, 0.3, 1e-14);
  EXPECT_EQ(run.Info(), (std::vector<int32_t>{0, 1}));
  ASSERT_EQ(CVode(run.mem.get(), 1.0, yout.get(), &t, CV_ONE_STEP_TSTOP), CV_ROOT_RETURN);
  EXPECT_NEAR(t, 0.5, 1e-14);
  EXPECT_EQ(run.Info(), (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(run.Counters(), (std::vector<int32_t>{1, 1}));
}

TEST(IntegratorRootFinding, SimultaneousCrossingsAreReportedTogether) {
  RootRun run(Constant, {1.0});
  run.roots.g = {[](double t, const double*) { return t - 0.5; },
                 [](double t, const double*) { return 2.0 * (t - 0.5); },
                 [](double, const double*) { return 1.0; }};
  run.Init();
  CVodeSetInitStep(run.mem.get(), 1.0);
  CVodeSetStopTime(run.mem.get(), 1.0);
  Vector yout = MakeVector(1);
  double t = 0.0;
  ASSERT_EQ(CVode(run.mem.get(), 1.0, yout.get(), &t, CV_ONE_STEP_TSTOP), CV_ROOT_RETURN);
  EXPECT_NEAR(t, 0.5, 1e-14);
  EXPECT_EQ(run.Info(), (std::vector<int32_t>{1, 1, 0}));
  EXPECT_EQ(run.Counters(), (std::vector<int32_t>{1, 1, 0}));
}

TEST(IntegratorRootFinding, ExactZeroAtTheRestartCrossesOnlyWhenItLeavesZero) {
  // Exactly zero at the restart and throughout: no root.
  {
    RootRun run(Constant, {1.0});
    run.roots.g = {[](double, const double*) { return 0.0; }};
    run.Init();
    Vector yout = MakeVector(1);
    double t = 0.0;
    EXPECT_EQ(CVode(run.mem.get(), 1.0, yout.get(), &t, CV_NORMAL), CV_SUCCESS);
    EXPECT_EQ(run.signs[0], 0);
  }
  // Zero at the restart, positive from 0.5 on: a root where it leaves zero.
  {
    RootRun run(Constant, {1.0});
    run.roots.g = {[](double t, const double*) { return t <= 0.5 ? 0.0 : t - 0.5; }};
    run.Init();
    Vector yout = MakeVector(1);
    double t = 0.0;
    ASSERT_EQ(CVode(run.mem.get(), 1.0, yout.get(), &t, CV_NORMAL), CV_ROOT_RETURN);
    EXPECT_NEAR(t, 0.5, 1e-12);
    EXPECT_GT(t, 0.5);
  }
}

TEST(IntegratorRootFinding, SignMemoryDecidesAboutALowEndExactlyAtZero) {
  struct Case {
    int32_t sign;
    int expected;
  };
  for (const Case c : {Case{-1, CV_ROOT_RETURN}, Case{1, CV_SUCCESS}, Case{0, CV_ROOT_RETURN}}) {
    RootRun run(Unit, {0.0});
    run.roots.g = {[](double t, const double*) { return t + 1.0; }};
    run.Init();
    Vector yout = MakeVector(1);
    double t = 0.0;
    ASSERT_EQ(CVode(run.mem.get(), 0.1, yout.get(), &t, CV_NORMAL), CV_SUCCESS);
    // The layer restarts the search from an exact zero with its own sign memory.
    const double zero = 0.0;
    CVodeSetRootValues(run.mem.get(), &zero);
    run.signs[0] = c.sign;
    EXPECT_EQ(CVode(run.mem.get(), 0.2, yout.get(), &t, CV_NORMAL), c.expected) << c.sign;
    if (c.expected == CV_ROOT_RETURN) {
      EXPECT_NEAR(t, 0.1, 1e-12);
    }
  }
}

// Two zero functions that jump from rounding noise below zero to +1 at the same time, the noise
// of the one twice that of the other and swapping with the last bit of t. Each interpolating
// step from the low end then lands on the low end itself and moves it one unit in the last
// place, and each move hands the lead to the other function, which starts the interpolation
// again: without a bound on the iterations the bracket would shrink by an ulp at a time. After
// 100000 evaluations the functions stop swapping, so that a search without that bound fails
// here instead of hanging.
TEST(IntegratorRootFinding, NoiseThatSwapsTheLeadAtEveryStepStillEndsTheSearch) {
  constexpr double kJump = 1.125;
  static long evaluations = 0;
  evaluations = 0;
  const auto noise = [](double t, bool first) {
    ++evaluations;
    if (t >= kJump) return 1.0;
    uint64_t bits = 0;
    std::memcpy(&bits, &t, sizeof bits);
    const bool odd = (bits & 1) != 0 && evaluations < 100000;
    return odd == first ? -5e-16 : -2.5e-16;
  };
  RootRun run(Constant, {1.0});
  run.roots.g = {[&](double t, const double*) { return noise(t, true); },
                 [&](double t, const double*) { return noise(t, false); }};
  Vector y0 = MakeVector({1.0});
  double atol = 1e-12;
  ASSERT_EQ(CVodeReInit(run.mem.get(), Constant, 1.0, y0.get(), CV_SS, 1e-10, &atol), CV_SUCCESS);
  run.Init();
  CVodeSetInitStep(run.mem.get(), 0.25);
  CVodeSetStopTime(run.mem.get(), 1.25);
  Vector yout = MakeVector(1);
  double t = 0.0;
  ASSERT_EQ(CVode(run.mem.get(), 1.25, yout.get(), &t, CV_ONE_STEP_TSTOP), CV_ROOT_RETURN);
  EXPECT_GE(t, kJump);
  EXPECT_LE(t - kJump, Rec(run.mem)->ttol);
  EXPECT_EQ(run.Info(), (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(run.Counters(), (std::vector<int32_t>{1, 1}));
  long calls = 0;
  CVodeGetNumGEvals(run.mem.get(), &calls);
  EXPECT_LT(calls, 300);
  EXPECT_LT(evaluations, 100000);
}

TEST(IntegratorRootFinding, BackwardIntegrationLocatesTheRoot) {
  RootRun run(Unit, {0.0});
  run.roots.g = {[](double, const double* y) { return y[0] + 0.25; }};
  run.Init();
  Vector yout = MakeVector(1);
  double t = 0.0;
  ASSERT_EQ(CVode(run.mem.get(), -1.0, yout.get(), &t, CV_NORMAL), CV_ROOT_RETURN);
  EXPECT_NEAR(t, -0.25, 1e-9);
  EXPECT_LE(At(yout, 0) + 0.25, 0.0);
}

TEST(IntegratorRootFinding, FailingRootFunctionStopsTheCall) {
  RootRun run(Constant, {1.0});
  run.roots.g = {[](double t, const double*) { return t - 0.5; }};
  run.roots.fail = true;
  run.Init();
  Vector yout = MakeVector(1);
  double t = 0.0;
  EXPECT_EQ(CVode(run.mem.get(), 1.0, yout.get(), &t, CV_NORMAL), CV_RTFUNC_FAIL);
  EXPECT_EQ(run.msgs.Last().function, "CVRcheck1");
  EXPECT_EQ(run.msgs.Last().text,
            "At t = 0, the rootfinding routine failed in an unrecoverable manner.");
}

TEST(IntegratorRootFinding, RootInitResizesAndRemoves) {
  RootRun run(Constant, {1.0});
  long lrw0 = 0, liw0 = 0, lrw = 0, liw = 0;
  CVodeGetWorkSpace(run.mem.get(), &lrw0, &liw0);
  run.roots.g = {[](double t, const double*) { return t; },
                 [](double t, const double*) { return t; }};
  run.Init();
  CVodeGetWorkSpace(run.mem.get(), &lrw, &liw);
  EXPECT_EQ(lrw, lrw0 + 6);
  EXPECT_EQ(liw, liw0 + 2);
  EXPECT_EQ(CVodeRootInit(run.mem.get(), 2, nullptr, nullptr), CV_ILL_INPUT);
  EXPECT_TRUE(run.msgs.Has("g = NULL illegal."));
  EXPECT_EQ(Rec(run.mem)->nrtfn, 0);
  run.Init();
  EXPECT_EQ(CVodeRootInit(run.mem.get(), 0, nullptr, nullptr), CV_SUCCESS);
  CVodeGetWorkSpace(run.mem.get(), &lrw, &liw);
  EXPECT_EQ(lrw, lrw0);
  EXPECT_EQ(liw, liw0);
  EXPECT_EQ(CVodeGetRootCounters(run.mem.get(), nullptr), CV_SUCCESS);
  EXPECT_EQ(CVodeGetRootLocationCalls(), 0);
  Vector yout = MakeVector(1);
  double t = 0.0;
  EXPECT_EQ(CVode(run.mem.get(), 1.0, yout.get(), &t, CV_NORMAL), CV_SUCCESS);
}

TEST(IntegratorRootFinding, CountersSurviveReInitAndRootsAreFoundAgain) {
  // A bouncing ball: each ground contact is located, then the layer restarts with v := -v.
  RootRun run(FallingBodyRhs, {1.0, 0.0});
  run.roots.g = {[](double, const double* y) { return y[0]; }};
  run.Init();
  Vector yout = MakeVector(2);
  double t = 0.0;
  double atol = 1e-12;
  double expected = std::sqrt(2.0 / kGravity);
  for (int bounce = 1; bounce <= 3; ++bounce) {
    ASSERT_EQ(CVode(run.mem.get(), 100.0, yout.get(), &t, CV_NORMAL), CV_ROOT_RETURN) << bounce;
    EXPECT_NEAR(t, expected, 1e-7 * bounce);
    // Restart just above the ground, as a zero function with hysteresis would see it.
    N_VGetArrayPointer(yout.get())[1] *= -1.0;
    N_VGetArrayPointer(yout.get())[0] = 1e-12;
    ASSERT_EQ(CVodeReInit(run.mem.get(), FallingBodyRhs, t, yout.get(), CV_SS, 1e-10, &atol),
              CV_SUCCESS);
    expected += 2.0 * std::sqrt(2.0 / kGravity);
  }
  EXPECT_EQ(run.Counters(), std::vector<int32_t>{3});
}

}  // namespace
