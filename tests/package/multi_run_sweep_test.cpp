// Every packaged unit run many times in one process, as a master that sweeps settings runs it:
// pairs of settings (parameters, solver settings, start values, start and stop time) one after
// the other with fmi2FreeInstance between and the library kept loaded, with the library unloaded
// between, and for the units that allow several instances both alive and stepped in turn. Each
// run must give, bit for bit, what the same run gives alone in a fresh process: this test
// program run again for that one run (MultiRunChild below). Every real variable of the model
// description is compared, not only the outputs: a value the earlier run left behind may sit in
// a variable that feeds no output, and only until the model next writes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fresh_process.h"
#include "model_description_reader.h"
#include "package_units.h"
#include "test_master.h"

namespace {

using testmaster::ExtractedFmu;
using testmaster::TestMaster;

// One run: the values set before fmi2SetupExperiment, the experiment, and the communication
// steps from the start time.
struct Setting {
  std::string name;
  std::vector<StartValue> values;
  double startTime = 0.0;
  bool stopTimeDefined = false;  // at the end of the last step
  double step;
  int steps;
};

// The ways a pair of runs is run.
constexpr unsigned kFreedBetween = 1;     // one after the other, the library kept loaded
constexpr unsigned kUnloadedBetween = 2;  // one after the other, the library unloaded between
constexpr unsigned kBothAlive = 4;        // both alive, stepped in turn, where the unit allows it
constexpr unsigned kEveryWay = kFreedBetween | kUnloadedBetween | kBothAlive;

// A pair (first run, later run) by index into the settings.
struct Pair {
  int first;
  int later;
  unsigned ways = kEveryWay;
};

struct UnitSweep {
  const char* unit;
  std::vector<fmi2ValueReference> inputs;
  std::vector<double> (*inputsAt)(int k);
  std::vector<Setting> settings;
  std::vector<Pair> pairs;
  bool severalInstances;
};

std::vector<double> OstrandInputs(int k) { return {0.6 - 0.04 * k, 0.2 + 0.01 * k, -0.3}; }
std::vector<double> NoInputs(int) { return {}; }
std::vector<double> TorkvaleInputs(int k) { return {0.0, 1.0, 0.05 * k, 0.0}; }
std::vector<double> QuellmarkInputs(int k) {
  return {0.2 * std::sin(0.7 * k), 400.0 * std::cos(0.4 * k)};
}

// Every ordered pair of n settings, a setting after itself included, in every way.
std::vector<Pair> AllPairs(int n) {
  std::vector<Pair> pairs;
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) pairs.push_back({a, b});
  return pairs;
}

// The slow unit: short runs.
UnitSweep TorkvaleSweep() {
  UnitSweep u = {
      .unit = "Torkvale",
      .inputs = {KorRef(1, 0), KorRef(1, 1), KorRef(1, 2), KorRef(1, 3)},
      .inputsAt = TorkvaleInputs,
      .settings = {{.name = "defaults", .values = {}, .step = 2e-3, .steps = 5},
                   // A stabilizing run (its consistent start finds the steady state first) of an
                   // engine at rest, one short step: the start is the costly part.
                   {.name = "stabilizing",
                    .values = {{KorRef(4, 4), true, 4}, {KorRef(5, 0), false, 0.0}},
                    .step = 1e-3,
                    .steps = 1},
                   // Its consistent start then takes pseudo time for all unknowns, which here also
                   // makes it quick.
                   {.name = "stabilizing, option word 5",
                    .values = {{KorRef(4, 4), true, 4},
                               {KorRef(4, 5), true, 1},
                               {KorRef(5, 0), false, 0.0}},
                    .step = 1e-3,
                    .steps = 1},
                   // The engine's initial speed (a global parameter), a friction coefficient.
                   {.name = "initial speed and friction",
                    .values = {{KorRef(5, 0), false, 1200.0}, {KorRef(3, 1), false, 2e-5}},
                    .stopTimeDefined = true,
                    .step = 2e-3,
                    .steps = 5},
                   // Four 10 ms steps: at the end the second cylinder is burning.
                   {.name = "four 10 ms steps", .values = {}, .step = 0.01, .steps = 4},
                   // The first cylinder's initial crank angle a revolution on (a parameter of
                   // the engine definition). At the start of a run two cylinders have passed
                   // their ignition angle: cylinders 3 and 4 by default, 1 and 2 here.
                   {.name = "cylinder 1 a revolution on",
                    .values = {{KorRef(3, 531), false, 360.0}},
                    .step = 2e-3,
                    .steps = 5}},
      // A stabilizing start without option word 5 costs seconds: its pair runs in the one way
      // where the library keeps what a run left. (The other order shows nothing: after five
      // failed passes that start takes pseudo time for all unknowns as well.)
      .pairs = {{2, 1, kFreedBetween}, {3, 0}, {0, 3}, {4, 4}},
      .severalInstances = false};
  // Earlier runs that end anywhere in the first engine cycle, each before the default run and
  // before the run with cylinder 1 a revolution on, the library kept loaded. A chamber writes
  // its burned fraction only once its ignition angle has passed, so a value that an earlier run
  // ended with would stay there in a later run until that cylinder's ignition: in the default
  // run for cylinders 1 and 2, in the other for cylinders 3 and 4. At this speed each cylinder
  // burns for about 6 ms of every 20 ms, so ends every 2 ms up to 80 ms fall inside and outside
  // the combustions of all four cylinders.
  for (int n = 1; n <= 40; ++n) {
    const int end = static_cast<int>(u.settings.size());
    u.pairs.push_back({end, 0, kFreedBetween});
    u.pairs.push_back({end, 5, kFreedBetween});
    u.settings.push_back({.name = "initial speed, ends at " + std::to_string(2 * n) + " ms",
                          .values = {{KorRef(5, 0), false, 1200.0}},
                          .step = 2e-3,
                          .steps = n});
  }
  return u;
}

const std::vector<UnitSweep>& Sweeps() {
  static const std::vector<UnitSweep> sweeps = {
      {.unit = "Ostrand",
       .inputs = {0, 1, 2},
       .inputsAt = OstrandInputs,
       .settings =
           {{.name = "defaults", .values = {}, .step = 1e-3, .steps = 30},
            // The gains of the first controller (P4, P6).
            {.name = "gains",
             .values = {{10, false, 10.0}, {12, false, 1.0}},
             .step = 1e-3,
             .steps = 30},
            // An initial state and its time constant (P0, P24), with a stop time.
            {.name = "initial state",
             .values = {{6, false, 1.0}, {30, false, 0.1}},
             .stopTimeDefined = true,
             .step = 2.5e-4,
             .steps = 40},
            // A time constant of 0: the state is lost in the first model step, a model error.
            {.name = "lost state", .values = {{30, false, 0.0}}, .step = 1e-3, .steps = 5}},
       .pairs = AllPairs(4),
       .severalInstances = true},
      {.unit = "Rydmoor",
       .inputs = {},
       .inputsAt = NoInputs,
       .settings = {{.name = "defaults", .values = {}, .step = 0.01, .steps = 20},
                    // The first stage of the schedule and the integrator's maximum step.
                    {.name = "schedule and maximum step",
                     .values = {{KorRef(3, 1), false, 0.5},
                                {KorRef(3, 3), false, 0.1},
                                {KorRef(4, 0), false, 0.004}},
                     .stopTimeDefined = true,
                     .step = 0.01,
                     .steps = 20},
                    // The tolerance and a later start.
                    {.name = "tolerance and start time",
                     .values = {{KorRef(4, 1), false, 1e-5}},
                     .startTime = 0.25,
                     .step = 0.02,
                     .steps = 10}},
       .pairs = {{1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}},
       .severalInstances = false},
      TorkvaleSweep(),
      {.unit = "Quellmark",
       .inputs = {NuvRef(2, 0), NuvRef(2, 1)},
       .inputsAt = QuellmarkInputs,
       .settings = {{.name = "defaults", .values = {}, .step = 5e-3, .steps = 5},
                    // A coefficient of the transfer function, the maximum step and order.
                    {.name = "transfer function and integrator",
                     .values = {{NuvRef(6, 2), false, 0.002},
                                {NuvRef(10, 1), false, 0.01},
                                {NuvRef(10, 1), true, 3}},
                     .stopTimeDefined = true,
                     .step = 5e-3,
                     .steps = 5},
                    // The tolerances and a later start.
                    {.name = "tolerances and start time",
                     .values = {{NuvRef(10, 2), false, 1e-6}, {NuvRef(10, 3), false, 1e-5}},
                     .startTime = 0.5,
                     .step = 1e-2,
                     .steps = 5}},
       .pairs = {{1, 0}, {2, 0}, {0, 1}, {1, 2}},
       .severalInstances = true},
  };
  return sweeps;
}

const UnitSweep* SweepOf(const std::string& unit) {
  for (const UnitSweep& s : Sweeps())
    if (unit == s.unit) return &s;
  return nullptr;
}

// The real variables of a unit's model description, in document order: outputs, internal
// variables, states and derivatives, parameters and settings alike.
struct RealVariables {
  std::vector<fmi2ValueReference> references;
  std::vector<std::string> names;
};

RealVariables RealVariablesOf(const ExtractedFmu& fmu) {
  RealVariables reals;
  for (const mdreader::ScalarVariable& v :
       mdreader::ParseModelDescription(fmu.modelDescription).variables) {
    if (v.type != "Real") continue;
    reals.references.push_back(
        static_cast<fmi2ValueReference>(std::stoul(mdreader::Get(v.attributes, "valueReference"))));
    reals.names.push_back(mdreader::Get(v.attributes, "name"));
  }
  return reals;
}

// A run as numbers: the status of each call (instantiation 0 or 3, the worst of the start
// values), every real variable after the exit from initialization mode and after every step.
// It ends at the first call that fails.
using Trace = std::vector<double>;

// What a number of a trace is: a variable (its place among the real variables) at a point (0
// after the initialization, k after step k), or the status of a call (variable -1).
struct Label {
  int point;
  int variable;
};

bool SameBits(const Trace& a, const Trace& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

// How the trace of a run (with its labels) differs from the run alone: the count of numbers
// that differ and the first few of them.
std::string Difference(const Trace& got, const std::vector<Label>& labels, const Trace& expected,
                       const RealVariables& reals) {
  if (got.size() != expected.size())
    return std::to_string(got.size()) + " numbers instead of " + std::to_string(expected.size());
  std::string shown;
  int differing = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    if (std::memcmp(&got[i], &expected[i], sizeof(double)) == 0) continue;
    if (++differing > 3) continue;
    const Label& l = labels[i];
    char text[240];
    std::snprintf(text, sizeof text, "; %s %s %d: %.17g instead of %.17g",
                  l.variable < 0 ? "the status of a call" : reals.names[l.variable].c_str(),
                  l.point == 0 ? "at the start, point" : "after step", l.point, got[i],
                  expected[i]);
    shown += text;
  }
  if (differing == 0) return "";
  return std::to_string(differing) + " of " + std::to_string(got.size()) + " numbers differ" +
         shown;
}

// One run through a loaded unit, call by call, so that two runs can be stepped in turn.
class UnitRun {
 public:
  UnitRun(TestMaster& m, const ExtractedFmu& fmu, const RealVariables& reals, const UnitSweep& u,
          const Setting& s)
      : m_(m), fmu_(fmu), reals_(reals), u_(u), s_(s) {}

  // Instantiated, the values set, initialised with the inputs at the start; false once a call
  // failed.
  bool Start(const std::string& name) {
    c_ = m_.Instantiate(name, fmu_.RootAttribute("guid"), fmu_.ResourcesUri(), false);
    if (!Answer(c_ ? fmi2OK : fmi2Error)) return false;
    // One number for all start values, so that the runs of all settings have the same form.
    fmi2Status worst = fmi2OK;
    for (const StartValue& v : s_.values)
      worst = std::max(worst, v.integer ? m_.SetInteger(c_, v.vr, static_cast<int>(v.value))
                                        : m_.SetReal(c_, v.vr, v.value));
    if (!Answer(worst)) return false;
    const double stop = s_.startTime + s_.steps * s_.step;
    if (!Answer(m_.SetupExperiment(c_, s_.startTime, s_.stopTimeDefined, stop)) ||
        !Answer(m_.EnterInitialization(c_)) ||
        !Answer(m_.SetReals(c_, u_.inputs, u_.inputsAt(0))) || !Answer(m_.ExitInitialization(c_)))
      return false;
    return Variables();
  }

  // The next communication step; false once the run is over or a call failed.
  bool Step() {
    if (done_ || k_ >= s_.steps) return false;
    const int k = k_++;
    const double t = s_.startTime + k * s_.step;
    if (!Answer(m_.SetReals(c_, u_.inputs, u_.inputsAt(k))) || !Answer(m_.DoStep(c_, t, s_.step)) ||
        !Variables())
      return false;
    return k_ < s_.steps;
  }

  void RunThrough() {
    while (Step()) {
    }
  }

  void Free() {
    if (c_) m_.FreeInstance(c_);
    c_ = nullptr;
  }

  const Trace& trace() const { return trace_; }
  const std::vector<Label>& labels() const { return labels_; }

 private:
  bool Answer(fmi2Status status) {
    trace_.push_back(status);
    labels_.push_back({k_, -1});
    done_ = status > fmi2Warning;
    return !done_;
  }
  // Every real variable at the point reached (k_ steps).
  bool Variables() {
    std::vector<double> values;
    if (!Answer(m_.GetReals(c_, reals_.references, &values))) return false;
    trace_.insert(trace_.end(), values.begin(), values.end());
    for (size_t i = 0; i < values.size(); ++i) labels_.push_back({k_, static_cast<int>(i)});
    return true;
  }

  TestMaster& m_;
  const ExtractedFmu& fmu_;
  const RealVariables& reals_;
  const UnitSweep& u_;
  const Setting& s_;
  fmi2Component c_ = nullptr;
  Trace trace_;
  std::vector<Label> labels_;
  int k_ = 0;
  bool done_ = false;
};

// The unit's library loaded afresh from the one unpacked copy: loaded, it must not be loaded
// already (a copy that was not unloaded would carry its state into the next pair).
std::unique_ptr<TestMaster> Load(const ExtractedFmu& fmu, const std::string& unit,
                                 std::string* failure) {
  const std::string path = fmu.LibraryPath(unit);
  if (testmaster::LibraryLoaded(path)) {
    *failure = "the library was not unloaded";
    return nullptr;
  }
  return std::make_unique<TestMaster>(path);
}

void Unload(std::unique_ptr<TestMaster>& master, const ExtractedFmu& fmu, const std::string& unit,
            std::string* failure) {
  master->Unload();
  master.reset();
  if (testmaster::LibraryLoaded(fmu.LibraryPath(unit)) && failure->empty())
    *failure = "the library stays loaded after dlclose";
}

// --- The run alone in a fresh process ---

constexpr const char* kUnitVariable = "MULTI_RUN_UNIT";
constexpr const char* kSettingVariable = "MULTI_RUN_SETTING";
constexpr const char* kTraceVariable = "MULTI_RUN_TRACE";
constexpr int kChildSeconds = 120;

struct Child {
  freshprocess::Child process;
  std::string tracePath;
};

// This program again, for one run alone (MultiRunChild.DISABLED_RunsOneSettingAlone).
Child StartChild(const std::string& unit, int setting) {
  Child child;
  child.tracePath = freshprocess::TemporaryFile("multi-run-trace");
  if (child.tracePath.empty()) return child;
  child.process = freshprocess::Start("MultiRunChild.DISABLED_RunsOneSettingAlone",
                                      {{kUnitVariable, unit},
                                       {kSettingVariable, std::to_string(setting)},
                                       {kTraceVariable, child.tracePath}});
  return child;
}

// The child's trace, or empty with what went wrong.
Trace FinishChild(const Child& child, std::string* failure) {
  const freshprocess::Outcome outcome = freshprocess::Finish(child.process, kChildSeconds);
  const std::vector<char> bytes = freshprocess::ReadBytes(child.tracePath);
  std::remove(child.tracePath.c_str());
  Trace trace(bytes.size() / sizeof(double));
  if (!outcome.passed || trace.empty() || bytes.size() % sizeof(double) != 0) {
    *failure = "the fresh process gave no run, " + outcome.account;
    return {};
  }
  std::memcpy(trace.data(), bytes.data(), bytes.size());
  return trace;
}

TEST(MultiRunChild, DISABLED_RunsOneSettingAlone) {
  const char* unit = std::getenv(kUnitVariable);
  const char* setting = std::getenv(kSettingVariable);
  const char* tracePath = std::getenv(kTraceVariable);
  if (!unit || !setting || !tracePath) GTEST_SKIP() << "run by the sweep only";
  const UnitSweep* u = SweepOf(unit);
  ASSERT_NE(u, nullptr);
  const ExtractedFmu fmu(testmaster::FmuArchivePath(u->unit));
  TestMaster master(fmu.LibraryPath(u->unit));
  const RealVariables reals = RealVariablesOf(fmu);
  UnitRun run(master, fmu, reals, *u, u->settings.at(static_cast<size_t>(std::atoi(setting))));
  if (run.Start("alone")) run.RunThrough();
  std::ofstream out(tracePath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(run.trace().data()),
            static_cast<std::streamsize>(sizeof(double) * run.trace().size()));
  ASSERT_TRUE(static_cast<bool>(out));
}

// --- The sweep ---

class MultiRun : public testing::TestWithParam<std::string> {};

TEST_P(MultiRun, EachRunGivesWhatItGivesAloneInAFreshProcess) {
  const UnitSweep* u = SweepOf(GetParam());
  ASSERT_NE(u, nullptr);
  // The later runs alone, each in a process of its own, all at once; a first run is checked
  // against its run alone where that is at hand.
  std::set<int> later;
  for (const Pair& p : u->pairs) later.insert(p.later);
  std::vector<Child> children(u->settings.size());
  for (int s : later) children[s] = StartChild(u->unit, s);
  std::vector<Trace> alone(u->settings.size());
  for (int s : later) {
    std::string failure;
    alone[s] = FinishChild(children[s], &failure);
    ASSERT_EQ(failure, "") << u->settings[s].name;
  }

  const ExtractedFmu fmu(testmaster::FmuArchivePath(u->unit));
  const RealVariables reals = RealVariablesOf(fmu);
  ASSERT_FALSE(reals.references.empty());
  const auto check = [&](const std::string& way, const Setting& s, int index, const UnitRun& run) {
    if (alone[index].empty()) return;
    EXPECT_TRUE(SameBits(run.trace(), alone[index]))
        << way << ": \"" << s.name << "\" "
        << Difference(run.trace(), run.labels(), alone[index], reals);
  };
  // The two settings of a pair must give other runs, or a later run that kept the first one's
  // would pass.
  const auto differ = [&](const std::string& pair, const Pair& p, const Trace& first) {
    if (p.first != p.later) {
      EXPECT_FALSE(SameBits(first, alone[p.later])) << pair << ": both give the same run";
    }
  };
  for (const Pair& p : u->pairs) {
    const int a = p.first, b = p.later;
    const Setting& first = u->settings[a];
    const Setting& second = u->settings[b];
    const std::string pair = "\"" + first.name + "\", then \"" + second.name + "\"";
    std::string failure;

    // One after the other, freed between, the library kept loaded.
    if (p.ways & kFreedBetween) {
      std::unique_ptr<TestMaster> m = Load(fmu, u->unit, &failure);
      ASSERT_TRUE(m) << pair << ": " << failure;
      UnitRun one(*m, fmu, reals, *u, first), two(*m, fmu, reals, *u, second);
      if (one.Start("first")) one.RunThrough();
      one.Free();
      if (two.Start("later")) two.RunThrough();
      two.Free();
      differ(pair, p, one.trace());
      check(pair + ", freed between", first, a, one);
      check(pair + ", freed between", second, b, two);
      Unload(m, fmu, u->unit, &failure);
      ASSERT_EQ(failure, "") << pair;
    }

    // One after the other, the library unloaded between.
    if (p.ways & kUnloadedBetween) {
      std::unique_ptr<TestMaster> m = Load(fmu, u->unit, &failure);
      ASSERT_TRUE(m) << pair << ": " << failure;
      UnitRun one(*m, fmu, reals, *u, first);
      if (one.Start("first")) one.RunThrough();
      one.Free();
      differ(pair, p, one.trace());
      check(pair + ", unloaded between", first, a, one);
      Unload(m, fmu, u->unit, &failure);
      m = Load(fmu, u->unit, &failure);
      ASSERT_TRUE(m) << pair << ": " << failure;
      UnitRun two(*m, fmu, reals, *u, second);
      if (two.Start("later")) two.RunThrough();
      two.Free();
      check(pair + ", unloaded between", second, b, two);
      Unload(m, fmu, u->unit, &failure);
      ASSERT_EQ(failure, "") << pair;
    }

    // Both alive, stepped in turn.
    if ((p.ways & kBothAlive) && u->severalInstances) {
      std::unique_ptr<TestMaster> m = Load(fmu, u->unit, &failure);
      ASSERT_TRUE(m) << pair << ": " << failure;
      UnitRun one(*m, fmu, reals, *u, first), two(*m, fmu, reals, *u, second);
      const bool oneGoes = one.Start("first");
      const bool twoGoes = two.Start("later");
      for (bool stepOne = oneGoes, stepTwo = twoGoes; stepOne || stepTwo;) {
        if (stepOne) stepOne = one.Step();
        if (stepTwo) stepTwo = two.Step();
      }
      one.Free();
      two.Free();
      check(pair + ", both alive", first, a, one);
      check(pair + ", both alive", second, b, two);
      Unload(m, fmu, u->unit, &failure);
      ASSERT_EQ(failure, "") << pair;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Units, MultiRun, testing::ValuesIn(PackageUnits()),
                         [](const auto& info) { return info.param; });

}  // namespace
