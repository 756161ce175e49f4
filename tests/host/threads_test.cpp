// Instances of Quellmark and Ostrand on threads of one host at once, as FMI 2.0 allows: each of
// several threads runs instances of both units of its own, one after another (made, set up,
// stepped with warnings and with steps that fail, values set and got, states taken, serialized,
// read back, restored and freed), while the main thread makes and frees instances and states of
// its own. What each instance's logger receives and the outputs its thread reads are, text for
// text and bit for bit, those of the same calls made on one thread alone.
//
// The ThreadSanitizer step of scripts/sanitize.sh runs this program too: there any two accesses
// of threads to one place that nothing orders, one of them a write, end the run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fresh_unit.h"
#ifdef THREADS_COPIES
#include "host_units.h"
#include "model_description_reader.h"
#endif

namespace {

using testmaster::Fmi2Functions;
using testmaster::FreshUnit;

#ifndef THREADS_SLOWDOWN
#define THREADS_SLOWDOWN 1
#endif

constexpr int kThreads = 4;
constexpr double kStep = 1e-3;

// The calls of an instance's life, in the order of its thread's script.
struct ThreadedUnit {
  const char* name;
  std::vector<fmi2ValueReference> inputs;
  std::vector<fmi2ValueReference> outputs;
  double input;                // inputs[0] at the start; the others take it over scaled
  fmi2ValueReference failing;  // the input whose value fails a step
  double failingValue;         // for Quellmark a force whose equations overflow and trap
  double warningValue;         // a value of `failing` whose steps warn and go on; NaN: none
  bool savesStates;
};

const ThreadedUnit kUnits[] = {
    {"Ostrand",
     {0, 1, 2},
     {3, 4, 5},
     0.1,
     0,
     std::numeric_limits<double>::quiet_NaN(),
     std::numeric_limits<double>::quiet_NaN(),
     false},
    {"Quellmark",
     {0x20000000u, 0x20000001u},
     {0x40000000u, 0x40000001u},
     0.1,
     0x20000001u,
     1e300,
     std::numeric_limits<double>::quiet_NaN(),
     true},
};

// What one thread's instances of a unit received and answered, a line each, in order.
struct Transcript {
  std::string lines;
  void Add(const std::string& line) {
    lines += line;
    lines += '\n';
  }
};

// The master's logger: the environment is the transcript of the instance's thread, which no
// other thread writes.
void Logger(fmi2ComponentEnvironment environment, fmi2String instanceName, fmi2Status status,
            fmi2String category, fmi2String format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  static_cast<Transcript*>(environment)
      ->Add("log " + std::string(instanceName ? instanceName : "") + " " + std::to_string(status) +
            " [" + (category ? category : "") + "] " + text);
}

// Where the threads of a run meet before the calls that race when anything of a unit is shared
// (a new instance, a step that fails, states), so that those calls of all threads run at once:
// what each thread did before a meeting is ordered before what the others do after it, what
// they do after it is not. A thread that is not there within seconds (its script took another
// way) lets the others go on without meetings.
class Rendezvous {
 public:
  explicit Rendezvous(int threads) : threads_(threads) {}
  void Meet() {
    if (broken_.load()) return;
    const long generation = generation_.load();
    if (arrived_.fetch_add(1) + 1 == threads_) {
      arrived_.store(0);
      generation_.fetch_add(1);
      return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (generation_.load() == generation) {
      if (std::chrono::steady_clock::now() > until) {
        broken_.store(true);
        return;
      }
      std::this_thread::yield();
    }
  }
  bool broken() const { return broken_.load(); }

 private:
  const int threads_;
  std::atomic<int> arrived_{0};
  std::atomic<long> generation_{0};
  std::atomic<bool> broken_{false};
};

// On one thread alone nobody is met.
void Meet(Rendezvous* rendezvous) {
  if (rendezvous) rendezvous->Meet();
}

std::string Hex(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

// One thread's script for one unit: instances one after another, a round each, each stepped
// `steps` times with inputs of its own (they differ by thread and round, so that a text or a value
// of another instance shows). Every other instance ends with a step that fails; midway a call
// that warns, and for a unit that saves states a state taken, serialized, read back and restored.
class Script {
 public:
  Script(FreshUnit& unit, const ThreadedUnit& u, int thread, int steps)
      : unit_(unit), u_(u), thread_(thread), steps_(steps) {}

  void Round(int round, Transcript* t, Rendezvous* rendezvous) const {
    RunInstance(round, t, rendezvous);
  }

 private:
  void Status(Transcript* t, const char* call, fmi2Status status) const {
    t->Add(std::string(call) + " " + std::to_string(status));
  }

  void Outputs(fmi2Component c, Transcript* t) const {
    std::vector<double> values(u_.outputs.size(), std::nan(""));
    Status(t, "fmi2GetReal", f().fmi2GetReal(c, u_.outputs.data(), values.size(), values.data()));
    std::string line = "out";
    for (double v : values) line += " " + Hex(v);
    t->Add(line);
  }

  void States(fmi2Component c, Transcript* t) const {
    fmi2FMUstate state = nullptr;
    Status(t, "fmi2GetFMUstate", f().fmi2GetFMUstate(c, &state));
    size_t size = 0;
    Status(t, "fmi2SerializedFMUstateSize", f().fmi2SerializedFMUstateSize(c, state, &size));
    std::vector<char> bytes(size);
    Status(t, "fmi2SerializeFMUstate", f().fmi2SerializeFMUstate(c, state, bytes.data(), size));
    fmi2FMUstate read = nullptr;
    Status(t, "fmi2DeSerializeFMUstate",
           f().fmi2DeSerializeFMUstate(c, bytes.data(), bytes.size(), &read));
    Status(t, "fmi2SetFMUstate", f().fmi2SetFMUstate(c, read));
    Status(t, "fmi2SetFMUstate", f().fmi2SetFMUstate(c, state));
    Status(t, "fmi2FreeFMUstate", f().fmi2FreeFMUstate(c, &read));
    Status(t, "fmi2FreeFMUstate", f().fmi2FreeFMUstate(c, &state));
  }

  // Every thread meets the others the same number of times in a round, whatever its calls
  // answer.
  void RunInstance(int round, Transcript* t, Rendezvous* rendezvous) const {
    const std::string name =
        std::string(u_.name) + "-" + std::to_string(thread_) + "-" + std::to_string(round);
    fmi2CallbackFunctions callbacks{Logger, std::calloc, std::free, nullptr, t};
    Meet(rendezvous);
    fmi2Component c =
        f().fmi2Instantiate(name.c_str(), fmi2CoSimulation, unit_.guid.c_str(),
                            unit_.fmu.ResourcesUri().c_str(), &callbacks, fmi2False, fmi2True);
    t->Add(c ? "instance" : "no instance");
    if (!c) {
      Meet(rendezvous);
      Meet(rendezvous);
      return;
    }
    const double scale = 1.0 + 0.125 * thread_ + 0.0625 * round;
    std::vector<double> inputs(u_.inputs.size());
    Status(t, "fmi2SetupExperiment",
           f().fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0));
    Status(t, "fmi2EnterInitializationMode", f().fmi2EnterInitializationMode(c));
    Status(t, "fmi2ExitInitializationMode", f().fmi2ExitInitializationMode(c));
    const bool fails = round % 2 == 1;
    int met = 0;
    for (int n = 0; n < steps_; ++n) {
      if (n == steps_ / 3 || n == steps_ - 1) {
        Meet(rendezvous);
        ++met;
      }
      for (size_t i = 0; i < inputs.size(); ++i)
        inputs[i] = u_.input * scale * (1.0 + 0.25 * static_cast<double>(i)) *
                    std::sin(0.05 * (n + 1) + 0.3 * static_cast<double>(i));
      if (fails && n == steps_ - 1) inputs[IndexOf(u_.failing)] = u_.failingValue;
      Status(t, "fmi2SetReal", f().fmi2SetReal(c, u_.inputs.data(), inputs.size(), inputs.data()));
      if (n == steps_ / 2) Warn(c, t);
      if (u_.savesStates && n == steps_ / 3) States(c, t);
      const fmi2Status step = f().fmi2DoStep(c, n * kStep, kStep, fmi2True);
      Status(t, "fmi2DoStep", step);
      if (step > fmi2Warning) break;
      Outputs(c, t);
    }
    for (; met < 2; ++met) Meet(rendezvous);
    Status(t, "fmi2Terminate", f().fmi2Terminate(c));
    f().fmi2FreeInstance(c);
  }

  // A call that warns and goes on.
  void Warn(fmi2Component c, Transcript* t) const {
    const fmi2Integer order = 1;
    const fmi2Real value = 0.5;
    if (std::string(u_.name) == "Ostrand") {
      Status(t, "fmi2SetRealInputDerivatives",
             f().fmi2SetRealInputDerivatives(c, u_.inputs.data(), 1, &order, &value));
    } else {
      fmi2Real derivative = 0.0;
      Status(t, "fmi2GetRealOutputDerivatives",
             f().fmi2GetRealOutputDerivatives(c, u_.outputs.data(), 1, &order, &derivative));
    }
  }

  size_t IndexOf(fmi2ValueReference vr) const {
    for (size_t i = 0; i < u_.inputs.size(); ++i)
      if (u_.inputs[i] == vr) return i;
    return 0;
  }

  const Fmi2Functions& f() const { return unit_.fmi(); }

  FreshUnit& unit_;
  const ThreadedUnit& u_;
  int thread_;
  int steps_;
};

constexpr int kUnitCount = sizeof kUnits / sizeof kUnits[0];
constexpr int kRounds = 4;
constexpr int kSteps = 40;

// The first line where the transcripts differ, with the line before it.
std::string FirstDifference(const std::string& alone, const std::string& threaded) {
  std::istringstream a(alone), b(threaded);
  std::string lineA, lineB, before;
  for (int n = 1;; ++n) {
    const bool moreA = static_cast<bool>(std::getline(a, lineA));
    const bool moreB = static_cast<bool>(std::getline(b, lineB));
    if (!moreA && !moreB) return "no difference";
    if (!moreA || !moreB || lineA != lineB)
      return "line " + std::to_string(n) + " after \"" + before +
             "\"\n  alone:    " + (moreA ? lineA : "(end)") +
             "\n  threaded: " + (moreB ? lineB : "(end)");
    before = lineA;
  }
}

// The main thread's own instances meanwhile: made, set up, stepped, a state taken, serialized
// and freed, then freed; every call answers fmi2OK. The number of instances it made.
long MakeAndFree(FreshUnit* const* units, const std::atomic<int>& running, bool* allOk) {
  long made = 0;
  while (running.load() > 0) {
    for (int u = 0; u < kUnitCount; ++u) {
      const Fmi2Functions& f = units[u]->fmi();
      Transcript ignored;
      fmi2CallbackFunctions callbacks{Logger, std::calloc, std::free, nullptr, &ignored};
      fmi2Component c =
          f.fmi2Instantiate("main", fmi2CoSimulation, units[u]->guid.c_str(),
                            units[u]->fmu.ResourcesUri().c_str(), &callbacks, fmi2False, fmi2False);
      if (!c) {
        *allOk = false;
        continue;
      }
      bool ok = f.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0) == fmi2OK;
      ok = ok && f.fmi2EnterInitializationMode(c) == fmi2OK;
      ok = ok && f.fmi2ExitInitializationMode(c) == fmi2OK;
      ok = ok && f.fmi2DoStep(c, 0.0, kStep, fmi2True) == fmi2OK;
      if (ok && kUnits[u].savesStates) {
        fmi2FMUstate state = nullptr;
        size_t size = 0;
        ok = f.fmi2GetFMUstate(c, &state) == fmi2OK &&
             f.fmi2SerializedFMUstateSize(c, state, &size) == fmi2OK;
        std::vector<char> bytes(size);
        ok = ok && f.fmi2SerializeFMUstate(c, state, bytes.data(), size) == fmi2OK;
        ok = f.fmi2FreeFMUstate(c, &state) == fmi2OK && ok;
      }
      f.fmi2FreeInstance(c);
      *allOk = *allOk && ok;
      ++made;
    }
  }
  return made;
}

// Every thread's transcripts from its threads' rounds, all threads at once and the main thread
// making and freeing instances meanwhile; [thread][unit].
std::vector<std::vector<std::string>> RunAtOnce(FreshUnit* const* units, int steps, long* mainMade,
                                                bool* mainOk) {
  std::vector<std::vector<std::string>> transcripts(kThreads, std::vector<std::string>(kUnitCount));
  Rendezvous rendezvous(kThreads);
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int w = 0; w < kThreads; ++w) {
    threads.emplace_back([&, w] {
      std::vector<Transcript> t(kUnitCount);
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round)
        for (int u = 0; u < kUnitCount; ++u)
          Script(*units[u], kUnits[u], w, steps).Round(round, &t[u], &rendezvous);
      for (int u = 0; u < kUnitCount; ++u) transcripts[w][u] = t[u].lines;
      running.fetch_sub(1);
    });
  }
  while (ready.load() < kThreads) std::this_thread::yield();
  go.store(true);
  *mainOk = true;
  *mainMade = MakeAndFree(units, running, mainOk);
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(rendezvous.broken()) << "the threads did not all meet: their calls ran apart";
  return transcripts;
}

TEST(InstancesOnThreads, EachThreadGetsWhatItsCallsGiveOnOneThreadAlone) {
  FreshUnit ostrand("Ostrand");
  FreshUnit quellmark("Quellmark");
  FreshUnit* const units[] = {&ostrand, &quellmark};
  static_assert(kUnitCount == 2);
  const int steps = kSteps / THREADS_SLOWDOWN;

  std::vector<std::vector<std::string>> alone(kThreads, std::vector<std::string>(kUnitCount));
  for (int w = 0; w < kThreads; ++w)
    for (int u = 0; u < kUnitCount; ++u) {
      Transcript t;
      for (int round = 0; round < kRounds; ++round)
        Script(*units[u], kUnits[u], w, steps).Round(round, &t, nullptr);
      alone[w][u] = t.lines;
    }
  std::printf("%s\n----\n%s\n", alone[0][0].c_str(), alone[0][1].c_str());
  // The script takes the ways it is meant to: warnings, and steps that fail with the unit's
  // error, for Quellmark after a trap, in one message with the warnings before it.
  for (int w = 0; w < kThreads; ++w) {
    const std::string& o = alone[w][0];
    EXPECT_NE(o.find("fmi2SetRealInputDerivatives 1"), std::string::npos) << o;
    EXPECT_NE(o.find("fmi2DoStep 3"), std::string::npos) << o;
    EXPECT_NE(o.find("is no longer a finite number (NaN)"), std::string::npos) << o;
    const std::string& q = alone[w][1];
    EXPECT_NE(q.find("fmi2GetRealOutputDerivatives 1"), std::string::npos) << q;
    EXPECT_NE(q.find("fmi2DoStep 3"), std::string::npos) << q;
    EXPECT_NE(q.find("Error: The solution failed!"), std::string::npos) << q;
    EXPECT_NE(q.find("***Floating Point exception!***"), std::string::npos) << q;
    EXPECT_NE(q.find("fmi2DeSerializeFMUstate 0"), std::string::npos) << q;
  }

  for (int repetition = 0; repetition < 2; ++repetition) {
    long mainMade = 0;
    bool mainOk = false;
    const auto threaded = RunAtOnce(units, steps, &mainMade, &mainOk);
    for (int w = 0; w < kThreads; ++w)
      for (int u = 0; u < kUnitCount; ++u)
        EXPECT_EQ(threaded[w][u], alone[w][u])
            << kUnits[u].name << " on thread " << w << ", run " << repetition << ": "
            << FirstDifference(alone[w][u], threaded[w][u]);
    EXPECT_TRUE(mainOk) << "a call on the main thread failed";
    EXPECT_GT(mainMade, 0);
  }
}

#ifdef THREADS_COPIES
// Rydmoor and Torkvale make one instance per loaded library, as their model descriptions say. A
// host that runs them on threads loads a copy for each from a folder of its own: copies loaded at
// once share nothing, and each runs as it runs alone.
class CopyRun {
 public:
  explicit CopyRun(const hostunits::HostUnit& unit) : unit_(unit), copy_(unit.name) {
    const std::string& md = copy_.fmu.modelDescription;
    for (const mdreader::ScalarVariable& v : mdreader::ParseModelDescription(md).variables)
      if (v.type == "Real")
        reals_.push_back(static_cast<fmi2ValueReference>(
            std::stoul(mdreader::Get(v.attributes, "valueReference"))));
    for (const hostunits::Input& in : unit.inputs) {
      inputs_.push_back(hostunits::RefOf(md, in.name));
      inputValues_.push_back(in.value);
    }
  }

  // An instance's run of `steps` steps of 1 ms, every real variable read after each. Rydmoor's
  // closing report of the processor time the process took is left out.
  std::string Run(int steps) {
    const Fmi2Functions& f = copy_.fmi();
    Transcript t;
    fmi2CallbackFunctions callbacks{Logger, std::calloc, std::free, nullptr, &t};
    fmi2Component c =
        f.fmi2Instantiate(unit_.name, fmi2CoSimulation, copy_.guid.c_str(),
                          copy_.fmu.ResourcesUri().c_str(), &callbacks, fmi2False, fmi2True);
    if (!c) return "no instance\n" + t.lines;
    t.Add("setup " + std::to_string(f.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0)));
    t.Add("enter " + std::to_string(f.fmi2EnterInitializationMode(c)));
    t.Add("set " +
          std::to_string(f.fmi2SetReal(c, inputs_.data(), inputs_.size(), inputValues_.data())));
    t.Add("exit " + std::to_string(f.fmi2ExitInitializationMode(c)));
    std::vector<double> values(reals_.size());
    for (int n = 0; n < steps; ++n) {
      t.Add("step " + std::to_string(f.fmi2DoStep(c, n * kStep, kStep, fmi2True)));
      t.Add("get " + std::to_string(f.fmi2GetReal(c, reals_.data(), reals_.size(), values.data())));
      std::string line = "out";
      for (double v : values) line += " " + Hex(v);
      t.Add(line);
    }
    t.Add("terminate " + std::to_string(f.fmi2Terminate(c)));
    f.fmi2FreeInstance(c);
    std::istringstream lines(t.lines);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
      if (line.find("Total CPU time:") == std::string::npos) kept += line + "\n";
    return kept;
  }

 private:
  const hostunits::HostUnit& unit_;
  FreshUnit copy_;
  std::vector<fmi2ValueReference> reals_;
  std::vector<fmi2ValueReference> inputs_;
  std::vector<double> inputValues_;
};

TEST(InstancesOnThreads, CopiesOfTheOneInstanceUnitsInFoldersOfTheirOwnRunAsAlone) {
  constexpr int kCopies = 2;
  constexpr int kCopySteps = 30;
  std::vector<std::unique_ptr<CopyRun>> copies;
  for (const hostunits::HostUnit& unit : hostunits::kUnits) {
    const std::string name = unit.name;
    if (name != "Rydmoor" && name != "Torkvale") continue;
    for (int k = 0; k < kCopies; ++k) copies.push_back(std::make_unique<CopyRun>(unit));
  }
  ASSERT_EQ(copies.size(), 2u * kCopies);
  std::vector<std::string> alone;
  for (auto& copy : copies) alone.push_back(copy->Run(kCopySteps));
  std::vector<std::string> threaded(copies.size());
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (size_t k = 0; k < copies.size(); ++k)
    threads.emplace_back([&, k] {
      ready.fetch_add(1);
      while (ready.load() < static_cast<int>(copies.size())) std::this_thread::yield();
      threaded[k] = copies[k]->Run(kCopySteps);
    });
  for (std::thread& thread : threads) thread.join();
  for (size_t k = 0; k < copies.size(); ++k) {
    EXPECT_NE(alone[k].find("step 0"), std::string::npos) << alone[k];
    EXPECT_EQ(threaded[k], alone[k])
        << "copy " << k << ": " << FirstDifference(alone[k], threaded[k]);
  }
}
#endif

}  // namespace
