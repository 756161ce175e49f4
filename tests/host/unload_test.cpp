// A master that loads a unit afresh for every run of a sweep: each cycle loads the unit's library,
// runs one instance for a few steps and frees it (or calls nothing at all), and unloads the
// library. When the library is gone, so must be what it allocated: the heap in use of the
// process may not grow with the cycles. Each unit runs in a forked child, from one unpacked copy.
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "forked_run.h"
#include "host_units.h"
#include "test_master.h"

namespace {

using hostunits::HostUnit;
using testmaster::ForkedOutcome;

constexpr int kTimeoutSeconds = 120;
// The first cycles make what the process keeps for any library it loads and for the thread that
// loads it (the loader's tables, the allocator's arena of the thread); the growth is measured
// over the cycles after them.
constexpr int kWarmUpCycles = 10;
constexpr int kCycles = 300;
// Under half the allocator's smallest chunk (32 bytes) a cycle: a unit that leaves any block
// behind each time, however small, is above it.
constexpr size_t kAllowedGrowth = 4 * 1024;
constexpr int kSteps = 10;
constexpr double kStep = 1e-3;

// Bytes the process holds of the heap: in the arenas and in chunks of their own mapping.
size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// What the host does with the unit between loading and unloading it.
struct Use {
  const char* name;
  bool runsAnInstance;  // else it calls nothing
};
const Use kUses[] = {{"AnInstanceOfTenSteps", true}, {"NoCall", false}};

struct SweepRun {
  const HostUnit& unit;
  bool runsAnInstance;
  const testmaster::ExtractedFmu& fmu;
  std::string guid;
  std::vector<fmi2ValueReference> inputs;
  std::vector<double> values;
};

// Instantiated, initialised with the unit's inputs, stepped, terminated and freed: "" when
// every call answered fmi2OK.
std::string RunAnInstance(const SweepRun& run, testmaster::TestMaster& master) {
  fmi2Component c = master.Instantiate("sweep", run.guid, run.fmu.ResourcesUri());
  if (!c) return "fmi2Instantiate gave no instance\n" + master.LogText();
  fmi2Status status = master.SetupExperiment(c, 0.0);
  if (status == fmi2OK) status = master.EnterInitialization(c);
  if (status == fmi2OK) status = master.SetReals(c, run.inputs, run.values);
  if (status == fmi2OK) status = master.ExitInitialization(c);
  for (int n = 0; status == fmi2OK && n < kSteps; ++n) status = master.DoStep(c, n * kStep, kStep);
  if (status == fmi2OK) status = master.Terminate(c);
  master.FreeInstance(c);
  if (status == fmi2OK) return "";
  return "the run answered " + std::to_string(status) + "\n" + master.LogText();
}

// One cycle of the sweep: "" when the run went through and the library is gone afterwards.
std::string LoadRunAndUnload(const SweepRun& run) {
  const std::string library = run.fmu.LibraryPath(run.unit.name);
  {
    testmaster::TestMaster master(library);
    if (run.runsAnInstance)
      if (std::string failure = RunAnInstance(run, master); !failure.empty()) return failure;
    master.Unload();
  }
  if (testmaster::LibraryLoaded(library)) return "the library is still loaded after dlclose";
  return "";
}

// The cycles on a thread of their own: the chunks that the allocator keeps in a cache of the
// thread, counted as in use, go back to the heap when it ends, so that the heap in use after it
// counts only what is still allocated. "" when every cycle went through.
std::string RunCycles(const SweepRun& run, int count) {
  std::string failure;
  std::thread cycles([&] {
    for (int n = 0; n < count && failure.empty(); ++n) {
      try {
        if (std::string text = LoadRunAndUnload(run); !text.empty())
          failure = "cycle " + std::to_string(n) + ": " + text;
      } catch (const std::exception& e) {
        failure = "cycle " + std::to_string(n) + ": " + e.what();
      }
    }
  });
  cycles.join();
  return failure;
}

void PrintTo(const Use& use, std::ostream* out) { *out << use.name; }

class Unload : public ::testing::TestWithParam<std::tuple<HostUnit, Use>> {};

TEST_P(Unload, ThreeHundredCyclesOfLoadAndUnloadLeaveTheHeapAsItWas) {
  const HostUnit& unit = std::get<0>(GetParam());
  const Use& use = std::get<1>(GetParam());
  if (access(testmaster::FmuArchivePath(unit.name).c_str(), R_OK) != 0)
    GTEST_SKIP() << unit.name << " is not built";
  const ForkedOutcome outcome = testmaster::RunForked(
      [&]() -> std::string {
        // The modelling-tool units warn when their installation variable is missing.
        setenv("KOR", "/tmp", 1);
        const testmaster::ExtractedFmu fmu(testmaster::FmuArchivePath(unit.name));
        SweepRun run{unit, use.runsAnInstance, fmu, fmu.RootAttribute("guid"), {}, {}};
        for (const hostunits::Input& in : unit.inputs) {
          run.inputs.push_back(hostunits::RefOf(fmu.modelDescription, in.name));
          run.values.push_back(in.value);
        }
        if (std::string failure = RunCycles(run, kWarmUpCycles); !failure.empty()) return failure;
        const size_t before = HeapInUse();
        if (std::string failure = RunCycles(run, kCycles); !failure.empty()) return failure;
        const long growth = static_cast<long>(HeapInUse()) - static_cast<long>(before);
        std::printf("%s %s: the heap in use grew by %ld bytes in %d cycles\n", unit.name, use.name,
                    growth, kCycles);
        if (growth < static_cast<long>(kAllowedGrowth)) return "";
        return "the heap in use grew by " + std::to_string(growth) + " bytes in " +
               std::to_string(kCycles) + " cycles, " + std::to_string(growth / kCycles) +
               " a cycle";
      },
      kTimeoutSeconds);
  EXPECT_EQ(outcome.kind, ForkedOutcome::kPassed)
      << unit.name << " " << use.name << " " << testmaster::Describe(outcome);
}

INSTANTIATE_TEST_SUITE_P(Units, Unload,
                         ::testing::Combine(::testing::ValuesIn(hostunits::kUnits),
                                            ::testing::ValuesIn(kUses)),
                         hostunits::UnitAndCaseName());

}  // namespace
