// Automatic linear analysis: the figures of a damped oscillator against those computed
// by hand from its eigenvalues, with the explicit and the implicit integrator; the
// triggers, the job list and the footer; and the fatal path of a failed allocation.
#include "autolinear.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CosimIntegrate.h"
#include "DASSL.h"
#include "LAfuncs.h"
#include "dae_test_model.h"
#include "korcore.h"
#include "solver_test_model.h"
#include "sparse.h"

namespace {

// x'' + 2 zeta omega x' + omega^2 x = 0 with omega = 2 and zeta = 0.1: the eigenvalues
// -0.2 +- i sqrt(3.96) have modulus 2, so the frequency is 2 / (2 pi) = 1 / pi, the
// damping -Re / |lambda| = 0.1 and the largest stable explicit Euler step
// -2 Re / |lambda|^2 = 0.4 / 4 = 0.1.
constexpr double kFrequency = 1.0 / M_PI;
constexpr double kDamping = 0.1;
constexpr double kEulerStep = 0.1;
const double kImaginary = std::sqrt(3.96);

struct LaLine {
  double time, frequency, maximum, damping;
};

std::vector<LaLine> LaLines(const std::string& text) {
  std::vector<LaLine> lines;
  size_t at = 0;
  while ((at = text.find("\nLA;", at)) != std::string::npos) {
    LaLine line{};
    EXPECT_EQ(std::sscanf(text.c_str() + at + 4, "%le;%le;%le;%le", &line.time, &line.frequency,
                          &line.maximum, &line.damping),
              4);
    lines.push_back(line);
    ++at;
  }
  return lines;
}

std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  size_t a = text.find(open);
  if (a == std::string::npos) return "";
  a += open.size();
  return text.substr(a, text.find(close, a) - a);
}

TEST(AutomaticLinearAnalysis, TheExplicitIntegratorWritesTheOscillatorsFigures) {
  TestModel m(2);
  m.SetOptions(1e-8, 1.0, 2.0);
  m.derivatives = [](double, const double* y, double* ydot) {
    ydot[0] = y[1];
    ydot[1] = -4 * y[0] - 0.4 * y[1];
  };
  m.y()[0] = 1;
  RunDirectory directory(m.system);
  SetGlobalSystem(m.system);
  std::optional<int> stop = KorGuard([&] {
    LASetParam(1, 1, 0.5);
    OpenPerfFile(m.system, 0, 2);
    ASSERT_EQ(Integrate(m.system, 0, 0), 1);
    for (double t : {1.0, 2.0}) {
      m.system->integrationEndTime = t;
      ASSERT_EQ(IntegrateStep(m.system, t - 1, t), 1);
    }
    ClosePerfFile(m.system);
  });
  ASSERT_FALSE(stop.has_value());
  EXPECT_EQ(m.capture.Err(),
            "Automatic linearization is active and this will slow down the simulation.\n");
  std::string text = RunDirectory::Text(GetPerfFileName());
  std::vector<LaLine> lines = LaLines(text);
  ASSERT_GE(lines.size(), 3u) << text;
  double expectedTime = 0.5;
  for (const LaLine& line : lines) {
    EXPECT_DOUBLE_EQ(line.time, expectedTime);
    expectedTime += 0.5;
    EXPECT_NEAR(line.frequency, kFrequency, 1e-9);
    EXPECT_NEAR(line.maximum, kFrequency, 1e-9);
    EXPECT_NEAR(line.damping, kDamping, 1e-9);
  }
  EXPECT_EQ(Between(text, "<euler_step_computation>", "</"), "valid");
  EXPECT_NEAR(std::stod(Between(text, "<max_euler_step>", "</")), kEulerStep, 1e-9);
  EXPECT_EQ(Between(text, "<numerical_instability>", "</"), "no");
  EXPECT_EQ(std::stoi(Between(text, "<number_of_la>", "</")), static_cast<int>(lines.size()));
  // Every job lists its pair of eigenvalues.
  size_t points = 0;
  for (size_t at = 0; (at = text.find("<point x=\"", at)) != std::string::npos; ++at) {
    double x = 0, y = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "<point x=\"%le\" y=\"%le\"/>", &x, &y), 2);
    EXPECT_NEAR(x, -0.2, 1e-9);
    EXPECT_NEAR(std::fabs(y), kImaginary, 1e-9);
    ++points;
  }
  EXPECT_EQ(points, 2 * lines.size());
  EXPECT_NE(text.find("   <footer>\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 24), "   </footer>\n</korperf>\n");
}

// The oscillator in residual form under the implicit integrator: the reduced state
// matrix gives the same frequency and damping; the Euler step is not available.
TEST(AutomaticLinearAnalysis, TheImplicitIntegratorAnalysesTheReducedStateMatrix) {
  DaeModel model(2);
  model.residual = [](double, const double* y, const double* yp, double* delta) {
    delta[0] = y[1] - yp[0];
    delta[1] = -4 * y[0] - 0.4 * y[1] - yp[1];
  };
  RunDirectory directory(model.system);
  DasslRun run(model, 1e-8, 1e-10);
  std::vector<double> y = {1, 0}, yp = {0, -4};
  double t = 0;
  SetGlobalSystem(model.system);
  ASSERT_FALSE(KorGuard([&] {
                 LASetParam(1, 0, 0.25);
                 OpenPerfFile(model.system, 0, 1);
               }).has_value());
  ASSERT_FALSE(run.Call(&t, y.data(), yp.data(), 1.0).has_value());
  EXPECT_EQ(run.idid, 3);
  ASSERT_FALSE(KorGuard([&] {
                 ALA_WriteJobs();
                 ClosePerfFile(model.system);
               }).has_value());
  std::string text = RunDirectory::Text(GetPerfFileName());
  std::vector<LaLine> lines = LaLines(text);
  ASSERT_GE(lines.size(), 3u) << text;
  for (const LaLine& line : lines) {
    EXPECT_NEAR(line.frequency, kFrequency, 1e-8);
    EXPECT_NEAR(line.damping, kDamping, 1e-8);
  }
  EXPECT_EQ(Between(text, "<euler_step_computation>", "</"), "not_available");
  EXPECT_EQ(text.find("<eigenvalues>"), std::string::npos);
}

TEST(AutomaticLinearAnalysis, TheStartSetsTheTriggers) {
  MessageCapture capture;
  GlobalSystem* system = nullptr;
  KorGuard([&] { system = InitGlobalSystem(1, 1, 1, 0); });
  SetGlobalSystem(system);
  EXPECT_EQ(ALA_IsActive(), 0);  // no record: off
  LASetParam(1, 0, 0.5);
  capture.Clear();
  ALA_Init(0, 10);
  AutoLinearAnalysis* r = system->autoLinearAnalysis;
  EXPECT_EQ(r->nextTime, 0.5);
  EXPECT_EQ(r->maxStepAnalyses, 100);  // 2 x 20 = 40 is not above 100
  EXPECT_EQ(r->everyStep, 0);
  EXPECT_EQ(r->maxEulerStep, 1e20);
  EXPECT_EQ(ALA_IsTimeDue(0.4), 0);
  EXPECT_EQ(ALA_IsTimeDue(0.5), 1);
  EXPECT_EQ(ALA_IsTimeDue(10.0), 1);
  // Of the first eleven step triggers, those at the even counts fire.
  std::vector<int> fired;
  for (int k = 0; k <= 10; ++k) fired.push_back(ALA_StepTrigger(0.1 * (k + 1)));
  EXPECT_EQ(fired, std::vector<int>({1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
  // Then steps are slow when the last nine covered less than half an average step: the
  // first eight of these calls still reach back to the spread-out times above, the rest
  // are slow and fire at their 1st, 6th, 7th, 12th and 13th occurrence.
  fired.clear();
  for (int k = 0; k < 21; ++k) fired.push_back(ALA_StepTrigger(1.1 + 1e-9 * k));
  EXPECT_EQ(fired,
            std::vector<int>({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1}));
  ALA_Suspend();
  EXPECT_EQ(ALA_StepTrigger(2.0), 0);
  EXPECT_EQ(ALA_IsTimeDue(5.0), 0);
  ALA_Resume();
  // interval 0: analysis at every new iteration matrix, never by time.
  LASetParam(1, 0, 0.0);
  ALA_Init(0, 10);
  EXPECT_EQ(ALA_IsEveryStep(), 1);
  EXPECT_EQ(ALA_IsTimeDue(5.0), 0);
  LASetParam(0, 0, 0.0);
  EXPECT_EQ(ALA_IsActive(), 0);
  EXPECT_EQ(KorGuard([] { LASetParam(2, 0, 0.0); }), std::optional<int>(1));
  EXPECT_EQ(capture.Err(),
            "Automatic linearization is active and this will slow down the simulation.\n"
            "Automatic linearization is active and this will slow down the simulation.\n"
            "Invalid value for Automatic Linear analysis mode in LASetParam\n");
  DestroySystem(system);
}

// Jobs with given eigenvalues: the figures, the instability mark, the list after a
// restored time and the footer's invalid Euler step.
TEST(AutomaticLinearAnalysis, JobsGiveTheirFiguresAndTheListFollowsRestoredTimes) {
  MessageCapture capture;
  GlobalSystem* system = nullptr;
  KorGuard([&] { system = InitGlobalSystem(1, 1, 1, 0); });
  SetGlobalSystem(system);
  LASetParam(1, 0, 1.0);
  ALA_Init(0, 10);
  system->autoLinearAnalysis->lastKind = 1;
  const double times[3] = {1.0, 2.0, 3.0};
  for (double t : times) {
    LinearAnalysisJob* job = ALA_SetJob(t, nullptr, 1);
    ALA_AppendJob(job);
  }
  EXPECT_EQ(ALA_CountJobs(), 3);
  EXPECT_EQ(ALA_GetJobCounter(), 3);
  // A purely imaginary pair is unstable for the explicit Euler method.
  double re[2] = {0, 0}, im[2] = {3, -3};
  EXPECT_EQ(ALA_MaxEulerStep(2, re, im), 1e30);
  EXPECT_EQ(system->autoLinearAnalysis->numericalInstability, 1);
  double frequency = 0, damping = 0;
  double zero[2] = {0, -1}, none[2] = {0, 0};
  ALA_MaxFrequency(2, zero, none, &frequency, &damping);
  EXPECT_DOUBLE_EQ(frequency, 1 / (2 * M_PI));
  EXPECT_EQ(damping, 1.0);
  ALA_MaxFrequency(1, none, none, &frequency, &damping);
  EXPECT_EQ(damping, -1.0);  // the eigenvalue of largest modulus is 0
  // Restoring the time 2.5 drops the job at 3; a time before every job keeps the first.
  system->autoLinearAnalysis->nextTime = 4.0;
  ALA_DropJobsAfter(2.5);
  EXPECT_EQ(ALA_CountJobs(), 2);
  EXPECT_EQ(ALA_GetJobCounter(), 2);
  EXPECT_EQ(ALA_GetNextTime(), 3.0);
  ALA_DropJobsAfter(0.5);
  EXPECT_EQ(ALA_CountJobs(), 1);
  EXPECT_EQ(system->autoLinearAnalysis->jobs->time, 1.0);
  DestroySystem(system);
}

// A failed allocation of the analysis stops the run through the fatal path and leaves
// the process (and the master that loaded it) running. The child of the death test
// limits its address space so that the dense copy of a large matrix cannot be had.
TEST(AutomaticLinearAnalysisDeathTest, AFailedAllocationTakesTheFatalPath) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  // The sanitizer's runtime has its shadow memory mapped already and stops the process at the
  // first mapping the limit refuses, instead of returning null from malloc.
  GTEST_SKIP() << "an address-space limit under AddressSanitizer";
#endif
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        MessageCapture capture;
        GlobalSystem* system = nullptr;
        KorGuard([&] { system = InitGlobalSystem(1, 1, 1, 0); });
        SetGlobalSystem(system);
        LASetParam(1, 0, 1.0);
        const int n = 100000;  // a dense copy of 80 GB
        SparseMatrix* matrix = GetSparseMatrixPtr(n, n, 1);
        LinearAnalysisJob* job = ALA_SetJob(0.0, matrix, 1);
        struct rlimit limit = {};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = static_cast<rlim_t>(4) << 30;
        setrlimit(RLIMIT_AS, &limit);
        capture.Clear();
        std::optional<int> stop = KorGuard([&] { ALA_ExecJob(job); });
        bool ok =
            stop == std::optional<int>(1) && capture.Out() == "Malloc failed in ALA_ExecJob\n";
        if (!ok)
          std::fprintf(stderr, "stop %d, output '%s'\n", stop ? *stop : -1, capture.Out().c_str());
        ALA_FreeJob(job);
        std::exit(ok ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
