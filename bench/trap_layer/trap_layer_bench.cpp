// Cost of the steering runtime's trap layer per export: one signal scope (an export) around one
// guarded call with traps on and a trivial body, in three hosts: SIGFPE at its default action,
// a plain handler, and a siginfo_t handler with 300 other libraries loaded. Each run sets its
// host up before the timing and gives the process its default back afterwards. The reference
// is the least an export can cost whose handler is in place only during the export: a handler
// swapped in and out (two system calls) around a guarded call that keeps the environment.
#include "bench_support.h"
#include "host_process.h"
#include "nuv_fp_traps.h"
#include "nuv_messages.h"

#include <benchmark/benchmark.h>

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kHostLibraries = 300;
const char* const kHostNames[] = {"SIGFPE at SIG_DFL", "plain handler",
                                  "SA_SIGINFO handler, 300 other libraries loaded"};

int32_t Trivial(void* context) {
  ++*static_cast<int*>(context);
  return 0;
}

void BM_TrappingExport(benchmark::State& state) {
  const auto host = static_cast<bench::HostSignals>(state.range(0));
  bench::FillerLibraries libraries;
  if (host == bench::HostSignals::kInfoHandler && !libraries.Load(kHostLibraries)) {
    state.SkipWithError(libraries.error().c_str());
    return;
  }
  bench::SetHostSignals(host);
  NUV_MessageData messages;
  NUV_ClearMessages(&messages);
  int calls = 0;
  for (auto _ : state) {
    NUV_FPSignalScope scope;
    benchmark::DoNotOptimize(NUV_GuardedCall(&messages, NUV_GUARD_TRAP, Trivial, &calls));
  }
  bench::SetHostSignals(bench::HostSignals::kDefaultAction);
  state.SetLabel(kHostNames[state.range(0)]);
}

BENCHMARK(BM_TrappingExport)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void ReferenceHandler(int, siginfo_t*, void*) {}

void BM_HandlerSwappedInAndOut(benchmark::State& state) {
  bench::SetHostSignals(bench::HostSignals::kDefaultAction);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = ReferenceHandler;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  NUV_MessageData messages;
  NUV_ClearMessages(&messages);
  int calls = 0;
  for (auto _ : state) {
    struct sigaction host;
    sigaction(SIGFPE, &action, &host);
    benchmark::DoNotOptimize(NUV_GuardedCall(&messages, NUV_GUARD_KEEP, Trivial, &calls));
    sigaction(SIGFPE, &host, nullptr);
  }
  state.SetLabel("reference: two system calls");
}

BENCHMARK(BM_HandlerSwappedInAndOut)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  bench::MedianReporter reporter;
  if (!bench::RunBenchmarks(argc, argv, reporter)) return 1;
  std::printf(
      "\nOne trapping export (median; spread: largest minus smallest repetition, over "
      "the median)\n");
  const double base = reporter.Of("BM_TrappingExport/0").median;
  const double reference = reporter.Of("BM_HandlerSwappedInAndOut").median;
  for (int host = 0; host < 3; ++host) {
    const std::string name = "BM_TrappingExport/" + std::to_string(host);
    if (reporter.Of(name).repetitions == 0) continue;
    std::printf("  %-48s %s", kHostNames[host], reporter.Describe(name).c_str());
    if (reference > 0.0)
      std::printf(", %.2f x the reference", reporter.Of(name).median / reference);
    if (host > 0 && base > 0.0) std::printf(", %.2f x the first", reporter.Of(name).median / base);
    std::printf("\n");
  }
  if (reference > 0.0)
    std::printf("  %-48s %s\n", "reference: handler swapped in and out",
                reporter.Describe("BM_HandlerSwappedInAndOut").c_str());
  benchmark::Shutdown();
  return 0;
}
