// Cost of the Darcy friction factor of a pipe from its cached table, over Reynolds numbers
// from the laminar range to beyond the top of the grid, and of a repeated table set-up.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench_support.h"
#include "flow_loss.h"
#include "korcore.h"

namespace {

// One current system for the tables, released with its end-of-run registry.
class BenchSystem {
 public:
  BenchSystem() {
    KorGuard([&] { system_ = InitGlobalSystem(1, 1, 1, 0); });
    SetGlobalSystem(system_);
  }
  ~BenchSystem() {
    KorGuard([] { KorcallAtEnd(0); });
    KorGuard([] { KorcallAtExit(); });
    FreeGlobalSystem(system_);
    SetGlobalSystem(nullptr);
  }
  bool ok() const { return system_ != nullptr; }

 private:
  GlobalSystem* system_ = nullptr;
};

// Reynolds numbers from 500 to 5e8, log-spaced, visited back and forth as a run would.
std::vector<double> ReynoldsSweep() {
  std::vector<double> re;
  const int n = 512;
  for (int i = 0; i < n; ++i) re.push_back(500 * std::pow(1e6, static_cast<double>(i) / (n - 1)));
  for (int i = n - 1; i >= 0; --i) re.push_back(re[i]);
  return re;
}

void BM_HarpFrictionFactor(benchmark::State& state) {
  BenchSystem system;
  double top = 0;
  int h = -1;
  KorGuard([&] { h = SetUpHarpFrictionTable_Re(0.001, &top); });
  if (!system.ok() || h < 0) {
    state.SkipWithError("no friction table");
    return;
  }
  const std::vector<double> re = ReynoldsSweep();
  double sum = 0;
  for (auto _ : state) {
    for (double r : re) sum += GetHarpFrictionFactor(&h, &r);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(re.size()));
  state.SetLabel("Re 500 .. 5e8, one evaluation per item");
}

void BM_FrictionTableFoundAgain(benchmark::State& state) {
  BenchSystem system;
  // A model with four pipes of different roughness; the last one is asked for again.
  const double roughness[] = {0, 0.0005, 0.001, 0.002};
  double top = 0;
  int h = -1;
  KorGuard([&] {
    for (double e : roughness) h = SetUpHarpFrictionTable_Re(e, &top);
  });
  if (!system.ok() || h < 0) {
    state.SkipWithError("no friction table");
    return;
  }
  for (auto _ : state) {
    int again = SetUpHarpFrictionTable_Re(0.002, &top);
    benchmark::DoNotOptimize(again);
  }
}

BENCHMARK(BM_HarpFrictionFactor);
BENCHMARK(BM_FrictionTableFoundAgain);

}  // namespace

int main(int argc, char** argv) { return bench::RunMain(argc, argv); }
