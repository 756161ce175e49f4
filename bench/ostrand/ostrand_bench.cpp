// Cost of one simulated second of Ostrand through fmi2DoStep (1000 communication steps of
// 1 ms, 20 model steps each, a fresh instance every run), against a bare loop of the same
// model equations and Runge-Kutta stage arithmetic on plain arrays. The bare loop reads its
// parameters and inputs from memory, as the unit must: the compiler cannot fold them in.
// Before the timing both run one second side by side with inputs that change at every
// communication point, and their outputs must agree bit for bit at every point.
#include "bench_support.h"
#include "model_guid.h"
#include "model_operations.h"
#include "test_master.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr double kModelStep = 5e-5;
constexpr double kCommunicationStep = 1e-3;
constexpr int kCallsPerSecond = 1000;
constexpr int kModelStepsPerCall = 20;
constexpr fmi2ValueReference kFirstInput = 0, kFirstOutput = 3, kFirstParameter = 6;
constexpr int kParameterCount = 25;
const double kInputs[3] = {0.1, 0.2, -0.1};

// The inputs of the side-by-side run at communication point k.
void InputsAt(int k, double* u) {
  const double t = k * kCommunicationStep;
  u[0] = 0.1 * std::sin(7.0 * t);
  u[1] = 0.2 * std::cos(3.0 * t);
  u[2] = t < 0.5 ? -0.1 : 0.3;
}

class OstrandRun {
 public:
  OstrandRun() : master_(testmaster::UnitLibraryPath("Ostrand")) {
    BlockModelInfo info;
    InitBlockModelInfo(&info);
    DeriveModelGuid(&info, guid_);
  }
  testmaster::TestMaster& master() { return master_; }

  // A fresh instance at time 0, or null. The inputs come first: the outputs pass of the
  // model's setup sees them.
  fmi2Component Start(const double* inputs) {
    fmi2Component c = master_.Instantiate("bench", guid_, "file:///tmp/resources", false);
    if (!c) return nullptr;
    if (master_.SetReals(c, {kFirstInput, kFirstInput + 1, kFirstInput + 2},
                         {inputs[0], inputs[1], inputs[2]}) != fmi2OK ||
        master_.Initialize(c) != fmi2OK) {
      master_.FreeInstance(c);
      return nullptr;
    }
    return c;
  }

 private:
  testmaster::TestMaster master_;
  char guid_[80];
};

OstrandRun& Unit() {
  static OstrandRun run;
  return run;
}

void BM_OstrandDoStep(benchmark::State& state) {
  testmaster::TestMaster& master = Unit().master();
  const fmi2DoStepTYPE doStep = master.fmi().fmi2DoStep;
  bool failed = false;
  double y1 = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    fmi2Component c = Unit().Start(kInputs);
    if (!c) {
      state.SkipWithError("cannot instantiate Ostrand");
      return;
    }
    state.ResumeTiming();
    for (int i = 0; i < kCallsPerSecond; ++i)
      failed = doStep(c, i * kCommunicationStep, kCommunicationStep, fmi2True) != fmi2OK || failed;
    state.PauseTiming();
    master.GetReal(c, kFirstOutput + 1, &y1);
    master.FreeInstance(c);
    state.ResumeTiming();
  }
  if (failed || !std::isfinite(y1)) state.SkipWithError("a step failed");
  benchmark::DoNotOptimize(y1);
}

// The same equations with the same order of operations, stepped as the unit steps (one
// Runge-Kutta step, then the outputs pass of the major step), on plain values: the states and
// stage values in locals that the compiler keeps in registers, the parameters and inputs read
// from memory at every evaluation as the unit reads them. The loops are unrolled so that no
// build type leaves stage values to a round trip through memory.
using Vector6 = std::array<double, 6>;

struct BareModel {
  double p[kParameterCount];
  double u[3];
  Vector6 x;    // states
  Vector6 f;    // derivatives of the last outputs pass
  double y[3];  // outputs of the last outputs pass
};

// The outputs pass at x: the outputs into y, the derivatives as the result.
inline Vector6 BareEvaluate(const double* __restrict__ p, const double* __restrict__ u,
                            const Vector6& x, double* __restrict__ y) {
  y[0] = p[1] * x[0];
  const double b0 = p[2] * u[1] + x[1];
  y[1] = p[4] * b0 + p[6] * x[2];
  const double b1 = p[7] * u[2] + x[3];
  y[2] = p[9] * b1 + p[11] * x[4];
  const double b2 = ((p[13] * x[1] + p[14] * x[3]) * p[15]) * p[16] + x[0];
  const double c = p[17] * b2 + p[18] * x[5];
  const double d = p[19] * c;
  const double b3 = (p[20] * d - y[1]) / p[22];
  const double b4 = (p[21] * d - y[2]) / p[23];
  const double b5 = (u[0] - c) / p[24];
  return {b5, b3, b0, b4, b1, b2};
}

inline Vector6 Stage(const Vector6& y, double a, const Vector6& f) {
  Vector6 x;
#pragma GCC unroll 6
  for (int i = 0; i < 6; ++i) x[i] = y[i] + a * f[i];
  return x;
}

inline void BareStep(BareModel& m, double h) {
  double scratch[3];
  const Vector6 y = m.x;
  const Vector6& f0 = m.f;
  const Vector6 f1 = BareEvaluate(m.p, m.u, Stage(y, 0.5 * h, f0), scratch);
  const Vector6 f2 = BareEvaluate(m.p, m.u, Stage(y, 0.5 * h, f1), scratch);
  const Vector6 f3 = BareEvaluate(m.p, m.u, Stage(y, h, f2), scratch);
#pragma GCC unroll 6
  for (int i = 0; i < 6; ++i)
    m.x[i] = y[i] + (h / 6.0) * (((f0[i] + 2.0 * f1[i]) + 2.0 * f2[i]) + f3[i]);
  m.f = BareEvaluate(m.p, m.u, m.x, m.y);
}

// The parameters are those the unit reports; the start follows the model's: states from
// their parameters, then an outputs pass. The compiler sees the values only through memory.
std::unique_ptr<BareModel> StartBare(const double* parameters, const double* inputs) {
  auto m = std::make_unique<BareModel>();
  for (int k = 0; k < kParameterCount; ++k) m->p[k] = parameters[k];
  for (int i = 0; i < 3; ++i) m->u[i] = inputs[i];
  const int initial[6] = {0, 3, 5, 8, 10, 12};
  for (int i = 0; i < 6; ++i) m->x[i] = m->p[initial[i]];
  BareModel* opaque = m.get();
  benchmark::DoNotOptimize(opaque);
  benchmark::ClobberMemory();
  opaque->f = BareEvaluate(opaque->p, opaque->u, opaque->x, opaque->y);
  return m;
}

double g_parameters[kParameterCount];

void BM_BareModelLoop(benchmark::State& state) {
  double y1 = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<BareModel> m = StartBare(g_parameters, kInputs);
    state.ResumeTiming();
    for (int i = 0; i < kCallsPerSecond * kModelStepsPerCall; ++i) BareStep(*m, kModelStep);
    benchmark::ClobberMemory();
    y1 = m->y[1];
  }
  if (!std::isfinite(y1)) state.SkipWithError("the run left the finite range");
  benchmark::DoNotOptimize(y1);
}

BENCHMARK(BM_OstrandDoStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareModelLoop)->Unit(benchmark::kMicrosecond);

// One second of both side by side with changing inputs: the number of communication points
// at which an output differs, or -1 when the unit could not run. Fills g_parameters.
int CompareTrajectories() {
  OstrandRun& unit = Unit();
  testmaster::TestMaster& master = unit.master();
  double u[3];
  InputsAt(0, u);
  fmi2Component c = unit.Start(u);
  if (!c) return -1;
  std::vector<fmi2ValueReference> parameterRefs;
  for (int k = 0; k < kParameterCount; ++k) parameterRefs.push_back(kFirstParameter + k);
  std::vector<double> parameters;
  if (master.GetReals(c, parameterRefs, &parameters) != fmi2OK) return -1;
  std::copy(parameters.begin(), parameters.end(), g_parameters);
  std::unique_ptr<BareModel> bare = StartBare(g_parameters, u);
  int differing = 0;
  for (int k = 0; k < kCallsPerSecond; ++k) {
    InputsAt(k, u);
    if (master.SetReals(c, {kFirstInput, kFirstInput + 1, kFirstInput + 2}, {u[0], u[1], u[2]}) !=
            fmi2OK ||
        master.DoStep(c, k * kCommunicationStep, kCommunicationStep) != fmi2OK)
      return -1;
    for (int i = 0; i < 3; ++i) bare->u[i] = u[i];
    for (int s = 0; s < kModelStepsPerCall; ++s) BareStep(*bare, kModelStep);
    std::vector<double> outputs;
    if (master.GetReals(c, {kFirstOutput, kFirstOutput + 1, kFirstOutput + 2}, &outputs) != fmi2OK)
      return -1;
    bool same = true;
    for (int i = 0; i < 3; ++i) same = same && outputs[i] == bare->y[i];
    if (!same) ++differing;
  }
  master.FreeInstance(c);
  return differing;
}

}  // namespace

int main(int argc, char** argv) {
  const int differing = CompareTrajectories();
  if (differing != 0) {
    if (differing < 0)
      std::printf("Ostrand could not run the side-by-side second\n");
    else
      std::printf(
          "the outputs of Ostrand and of the bare loop differ at %d of %d communication points\n",
          differing, kCallsPerSecond);
    return 1;
  }
  std::printf(
      "Ostrand and the bare loop agree bit for bit at all %d communication points of one second\n",
      kCallsPerSecond);
  bench::MedianReporter reporter;
  if (!bench::RunBenchmarks(argc, argv, reporter)) return 1;
  const bench::Timing wrapped = reporter.Of("BM_OstrandDoStep");
  const bench::Timing bare = reporter.Of("BM_BareModelLoop");
  if (wrapped.median > 0.0 && bare.median > 0.0)
    std::printf(
        "Ostrand per simulated second: %s through fmi2DoStep, %s bare; ratio of the medians "
        "%.3f (goal below 1.3)\n",
        reporter.Describe("BM_OstrandDoStep").c_str(),
        reporter.Describe("BM_BareModelLoop").c_str(), wrapped.median / bare.median);
  benchmark::Shutdown();
  return 0;
}
