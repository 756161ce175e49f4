// A master that loads a unit afresh for every run of a sweep: each cycle loads the unit's library,
// runs one instance for a few steps and frees it (or calls nothing at all), and unloads the
// library. When the library is gone, so must be what it allocated: the heap in use of the
// process may not grow with the cycles. Each unit runs in a forked child, from one unpacked copy.
// The modelling-tool units also run along the paths that fill the work areas their runtime keeps
// from run to run (the variable-step integrator's Jacobian, the consistent start of a stabilizing
// run, the linear analysis, the reader of the units file), which only the unload gives back.
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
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
long AllowedGrowth(int cycles) { return static_cast<long>(kAllowedGrowth) * cycles / kCycles; }

// Bytes the process holds of the heap: in the arenas and in chunks of their own mapping.
size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// A value set before fmi2SetupExperiment, by the name of its variable: an integer, or the path of
// a file in the folder of the unpacked copy.
struct Setting {
  const char* variable;
  int integer;
  const char* file = nullptr;
};

// What the host does with the unit between loading and unloading it: nothing, or one instance
// run with the settings for the steps given and, where asked, a directional derivative after
// them; the cycles, after the warm-up.
struct Use {
  const char* name;
  bool runsAnInstance;  // else it calls nothing
  std::vector<Setting> settings = {};
  int steps = 0;
  double step = 0.0;
  bool derivative = false;
  int warmUpCycles = kWarmUpCycles;
  int cycles = kCycles;
};
const Use kTenSteps{
    .name = "AnInstanceOfTenSteps", .runsAnInstance = true, .steps = 10, .step = 1e-3};
const Use kNoCall{.name = "NoCall", .runsAnInstance = false};

// The files the paths below read, written into the folder of the unpacked copy: a units file in
// the installation folder (the one compiled into the unit is read from memory, this one through
// the line reader of the files), and a lift law of the intake valve in metres over radians, which
// the unit takes in millimetres over degrees and so converts through that units file. The lift
// rises and falls once within 240 degrees of the 720 degree cycle.
constexpr const char* kInstallationFolder = "installation";
constexpr const char* kUnitsFile =
    "#length [1,0,0,0,0,0,0]\nm\nmm -> m *1.0e-3\n#geometrical angle [0,0,0,0,0,0,0]\nrad\n"
    "degree -> rad *M_PI/180.0\n";
constexpr const char* kLiftInOtherUnits = "lift_in_metres.data";

std::string LiftLawInOtherUnits() {
  std::string text = "# Table format: 1D\n# table_unit = m\n# axis1_unit = rad\n";
  constexpr int kPoints = 73;
  for (int k = 0; k < kPoints; ++k) {
    const double degrees = 720.0 * k / (kPoints - 1);
    const double rise = degrees <= 240.0 ? std::sin(M_PI * degrees / 240.0) : 0.0;
    char line[80];
    std::snprintf(line, sizeof line, "%.17g %.17g\n", degrees * M_PI / 180.0, 9e-3 * rise * rise);
    text += line;
  }
  return text;
}

// The paths that fill the kept work areas, each costly enough for a few cycles only; a single
// block left behind each time still comes to several hundred bytes over them. Rydmoor: a
// stabilizing run, whose consistent start solves for the steady state, then the linear analysis.
// Torkvale: a variable-step run (its default is the fixed-step Runge-Kutta scheme) that the
// integrator finds stiff within 0.2 s and steps with Jacobians, from the lift law in other units,
// then the linear analysis. (Its stabilizing run fills the same work areas as these and takes
// seconds.)
const Use kRydmoorFilling{.name = "AStabilizingRunAndALinearAnalysis",
                          .runsAnInstance = true,
                          .settings = {{"solver.flags", 4}},
                          .steps = 1,
                          .step = 1e-2,
                          .derivative = true,
                          .warmUpCycles = 2,
                          .cycles = 12};
const Use kTorkvaleFilling{
    .name = "AVariableStepRunWithATableInOtherUnitsAndALinearAnalysis",
    .runsAnInstance = true,
    .settings = {{"solver.flags", 8}, {"ENGVDEF03_1.intake_lift_file", 0, kLiftInOtherUnits}},
    .steps = 20,
    .step = 1e-2,
    .derivative = true,
    .warmUpCycles = 2,
    .cycles = 12};

// Every unit with the two uses, the modelling-tool units with their filling path as well.
std::vector<std::tuple<HostUnit, Use>> Cases() {
  std::vector<std::tuple<HostUnit, Use>> cases;
  for (const HostUnit& unit : hostunits::kUnits) {
    cases.emplace_back(unit, kTenSteps);
    cases.emplace_back(unit, kNoCall);
    const std::string name = unit.name;
    if (name == "Rydmoor") cases.emplace_back(unit, kRydmoorFilling);
    if (name == "Torkvale") cases.emplace_back(unit, kTorkvaleFilling);
  }
  return cases;
}

// A reference of the modelling-tool units by its kind (bits 27 to 29) and index.
constexpr fmi2ValueReference KorRef(uint32_t kind, uint32_t index) { return (kind << 27) | index; }

struct SweepRun {
  const HostUnit& unit;
  const Use& use;
  const testmaster::ExtractedFmu& fmu;
  std::string guid;
  std::vector<fmi2ValueReference> inputs;
  std::vector<double> values;
};

fmi2Status Set(const SweepRun& run, testmaster::TestMaster& master, fmi2Component c,
               const Setting& s) {
  const fmi2ValueReference vr = hostunits::RefOf(run.fmu.modelDescription, s.variable);
  return s.file ? master.SetString(c, vr, run.fmu.folder + "/" + s.file)
                : master.SetInteger(c, vr, s.integer);
}

// Instantiated, given its settings, initialised with the unit's inputs, stepped, asked for the
// derivative of its first output by its first state where the use says so, terminated and freed:
// "" when every call answered fmi2OK.
std::string RunAnInstance(const SweepRun& run, testmaster::TestMaster& master) {
  fmi2Component c = master.Instantiate("sweep", run.guid, run.fmu.ResourcesUri());
  if (!c) return "fmi2Instantiate gave no instance\n" + master.LogText();
  fmi2Status status = fmi2OK;
  for (const Setting& s : run.use.settings)
    if (status == fmi2OK) status = Set(run, master, c, s);
  if (status == fmi2OK) status = master.SetupExperiment(c, 0.0);
  if (status == fmi2OK) status = master.EnterInitialization(c);
  if (status == fmi2OK) status = master.SetReals(c, run.inputs, run.values);
  if (status == fmi2OK) status = master.ExitInitialization(c);
  const double h = run.use.step;
  for (int n = 0; status == fmi2OK && n < run.use.steps; ++n) status = master.DoStep(c, n * h, h);
  if (status == fmi2OK && run.use.derivative) {
    const fmi2ValueReference output = KorRef(2, 0), state = KorRef(6, 0);
    const fmi2Real seed = 1.0;
    fmi2Real derivative = 0.0;
    status =
        master.fmi().fmi2GetDirectionalDerivative(c, &output, 1, &state, 1, &seed, &derivative);
    if (status == fmi2OK && !std::isfinite(derivative)) status = fmi2Fatal;
  }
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
    if (run.use.runsAnInstance)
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

// The text as the file of that name in the folder, which is made where it is missing.
bool WriteFile(const std::string& folder, const std::string& name, const std::string& text) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::ofstream file(folder + "/" + name, std::ios::binary);
  file << text;
  return static_cast<bool>(file);
}

class Unload : public ::testing::TestWithParam<std::tuple<HostUnit, Use>> {};

TEST_P(Unload, CyclesOfLoadAndUnloadLeaveTheHeapAsItWas) {
  const HostUnit& unit = std::get<0>(GetParam());
  const Use& use = std::get<1>(GetParam());
  if (access(testmaster::FmuArchivePath(unit.name).c_str(), R_OK) != 0)
    GTEST_SKIP() << unit.name << " is not built";
  const ForkedOutcome outcome = testmaster::RunForked(
      [&]() -> std::string {
        const testmaster::ExtractedFmu fmu(testmaster::FmuArchivePath(unit.name));
        // The modelling-tool units warn when their installation variable is missing; it names
        // the folder of the units file.
        const std::string installation = fmu.folder + "/" + kInstallationFolder;
        if (!WriteFile(installation, "KOR.units", kUnitsFile) ||
            !WriteFile(fmu.folder, kLiftInOtherUnits, LiftLawInOtherUnits()))
          return "cannot write the files of the runs";
        setenv("KOR", installation.c_str(), 1);
        SweepRun run{unit, use, fmu, fmu.RootAttribute("guid"), {}, {}};
        for (const hostunits::Input& in : unit.inputs) {
          run.inputs.push_back(hostunits::RefOf(fmu.modelDescription, in.name));
          run.values.push_back(in.value);
        }
        if (std::string failure = RunCycles(run, use.warmUpCycles); !failure.empty())
          return failure;
        const size_t before = HeapInUse();
        if (std::string failure = RunCycles(run, use.cycles); !failure.empty()) return failure;
        const long growth = static_cast<long>(HeapInUse()) - static_cast<long>(before);
        std::printf("%s %s: the heap in use grew by %ld bytes in %d cycles\n", unit.name, use.name,
                    growth, use.cycles);
        if (growth < AllowedGrowth(use.cycles)) return "";
        return "the heap in use grew by " + std::to_string(growth) + " bytes in " +
               std::to_string(use.cycles) + " cycles, " + std::to_string(growth / use.cycles) +
               " a cycle";
      },
      kTimeoutSeconds);
  EXPECT_EQ(outcome.kind, ForkedOutcome::kPassed)
      << unit.name << " " << use.name << " " << testmaster::Describe(outcome);
}

INSTANTIATE_TEST_SUITE_P(Units, Unload, ::testing::ValuesIn(Cases()), hostunits::UnitAndCaseName());

}  // namespace
