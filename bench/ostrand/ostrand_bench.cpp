// Cost per simulated second of Ostrand through fmi2DoStep, against a bare loop of the same
// model equations and Runge-Kutta stage arithmetic without the wrapper; prints the ratio.
#include "model_guid.h"
#include "model_operations.h"
#include "test_master.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr double kModelStep = 5e-5;
constexpr double kCommunicationStep = 1e-3;
constexpr int kCallsPerSecond = 1000;
constexpr int kModelStepsPerSecond = 20000;

const double kDefaults[25] = {0.0,  -1.0, -1.0, 0.0,  75.6939756606051, 0.0, 57295.779513082, -1.0,
                              0.0,  75.6939756606051, 0.0, 57295.779513082, 0.0, -1.0, -1.0, 0.5,
                              4.83333, 75.6939756606051, 57295.779513082, 4.83333, 0.5, 0.5, 0.05,
                              0.05, 0.05};
const double kInputs[3] = {0.1, 0.2, -0.1};

void BM_OstrandDoStep(benchmark::State& state) {
    testmaster::TestMaster master(testmaster::UnitLibraryPath("Ostrand"));
    BlockModelInfo info;
    InitBlockModelInfo(&info);
    char guid[80];
    DeriveModelGuid(&info, guid);
    fmi2Component c = master.Instantiate("bench", guid, "file:///tmp/resources", false);
    if (!c || master.Initialize(c) != fmi2OK) {
        state.SkipWithError("cannot instantiate Ostrand");
        return;
    }
    master.SetReals(c, {0, 1, 2}, {kInputs[0], kInputs[1], kInputs[2]});
    const fmi2DoStepTYPE doStep = master.fmi().fmi2DoStep;
    long calls = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCallsPerSecond; ++i, ++calls)
            doStep(c, static_cast<double>(calls) * kCommunicationStep, kCommunicationStep, fmi2True);
    }
    double y1 = 0.0;
    master.GetReal(c, 4, &y1);
    if (!std::isfinite(y1)) state.SkipWithError("the run left the finite range");
    benchmark::DoNotOptimize(y1);
    master.FreeInstance(c);
}

// The same equations with the same order of operations, on plain arrays.
struct BareModel {
    double p[25], x[6], u[3], y[3], b[6];
};

inline void BareOutputs(BareModel& m) {
    const double* p = m.p;
    const double* x = m.x;
    m.y[0] = p[1] * x[0];
    m.b[0] = p[2] * m.u[1] + x[1];
    m.y[1] = p[4] * m.b[0] + p[6] * x[2];
    m.b[1] = p[7] * m.u[2] + x[3];
    m.y[2] = p[9] * m.b[1] + p[11] * x[4];
    m.b[2] = ((p[13] * x[1] + p[14] * x[3]) * p[15]) * p[16] + x[0];
    const double c = p[17] * m.b[2] + p[18] * x[5];
    const double d = p[19] * c;
    m.b[3] = (p[20] * d - m.y[1]) / p[22];
    m.b[4] = (p[21] * d - m.y[2]) / p[23];
    m.b[5] = (m.u[0] - c) / p[24];
}

inline void BareDerivatives(const BareModel& m, double* dx) {
    dx[0] = m.b[5];
    dx[1] = m.b[3];
    dx[2] = m.b[0];
    dx[3] = m.b[4];
    dx[4] = m.b[1];
    dx[5] = m.b[2];
}

inline void BareStep(BareModel& m, double h) {
    double y[6], f0[6], f1[6], f2[6], f3[6];
    for (int i = 0; i < 6; ++i) y[i] = m.x[i];
    BareDerivatives(m, f0);
    for (int i = 0; i < 6; ++i) m.x[i] = y[i] + (0.5 * h) * f0[i];
    BareOutputs(m);
    BareDerivatives(m, f1);
    for (int i = 0; i < 6; ++i) m.x[i] = y[i] + (0.5 * h) * f1[i];
    BareOutputs(m);
    BareDerivatives(m, f2);
    for (int i = 0; i < 6; ++i) m.x[i] = y[i] + h * f2[i];
    BareOutputs(m);
    BareDerivatives(m, f3);
    for (int i = 0; i < 6; ++i) m.x[i] = y[i] + (h / 6.0) * (((f0[i] + 2.0 * f1[i]) + 2.0 * f2[i]) + f3[i]);
    BareOutputs(m);  // the outputs of the major step
}

void BM_BareModelLoop(benchmark::State& state) {
    BareModel m{};
    for (int k = 0; k < 25; ++k) m.p[k] = kDefaults[k];
    for (int i = 0; i < 3; ++i) m.u[i] = kInputs[i];
    BareOutputs(m);
    for (auto _ : state) {
        for (int i = 0; i < kModelStepsPerSecond; ++i) BareStep(m, kModelStep);
        benchmark::ClobberMemory();
    }
    if (!std::isfinite(m.y[1])) state.SkipWithError("the run left the finite range");
    benchmark::DoNotOptimize(m.y[1]);
}

BENCHMARK(BM_OstrandDoStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareModelLoop)->Unit(benchmark::kMicrosecond);

// Keeps the time per simulated second of each benchmark for the closing ratio: the median
// when repetitions were asked for, otherwise the single run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Iteration)
                single_[run.run_name.function_name] = run.GetAdjustedRealTime();
            else if (run.aggregate_name == "median")
                median_[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Time(const std::string& name) const {
        if (const auto it = median_.find(name); it != median_.end()) return it->second;
        const auto it = single_.find(name);
        return it == single_.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> single_, median_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double wrapped = reporter.Time("BM_OstrandDoStep");
    const double bare = reporter.Time("BM_BareModelLoop");
    if (wrapped > 0.0 && bare > 0.0)
        std::printf("Ostrand cost per simulated second: %.1f us through fmi2DoStep, %.1f us bare; "
                    "ratio %.3f (goal below 1.3)\n",
                    wrapped, bare, wrapped / bare);
    benchmark::Shutdown();
    return 0;
}
