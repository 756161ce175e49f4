// A host that ends its process while one of its threads is still inside an export of the unit: a
// worker that it does not wait for (a program's daemon thread) runs instances one after another,
// stepping, reading and freeing them, while the main thread returns from main; or the main
// thread does so while another thread calls exit. Two libraries of the host's call it back from
// their destructor functions, which the loader runs at the exit in the order of loading: one
// loaded before the unit, just before the unit gives back what it keeps for the process, waits
// for the loop to begin a phase of a run and then for a moment of it; one loaded after the
// unit, at the very end, holds the exit while the loop goes on. Every call answers as before the
// exit, bit for bit, or, in Ostrand and Quellmark, which know no instance made before their
// release, fmi2Error with no message; a new instance works. The process ends with the host's status
// and no report of the sanitizers. Each case is a sweep of fresh processes of this program, each
// with the release at another moment of a run: a few in each of its phases, however long each
// takes. Then the edges of the unit's wait at the exit: a
// thread that stays inside an export (its logger never returns), a logger that calls exit
// itself, a child forked while a thread was inside an export that ends by exit, and a hundred
// threads inside exports, more than the unit counts in slots of their own, held by their loggers
// and let go one by one during the exit: the unit's release waits for the last of them, whichever
// it is (a sweep of fresh processes, each with another thread last).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "exit_host.h"
#include "fresh_process.h"
#include "host_units.h"
#include "test_master.h"

// The leak checker's, when the program runs under it.
extern "C" void __lsan_register_root_region(const void* begin, size_t size) __attribute__((weak));

namespace {

using hostunits::HostUnit;

#ifndef HOST_SLOWDOWN
#define HOST_SLOWDOWN 1
#endif
constexpr int kChildSeconds = 60 * HOST_SLOWDOWN;
// The phases of a run of the loop's, each with the moments of the release in it.
enum Phase { kInstantiation, kInitialisation, kSteps, kReads, kEnd, kPhases };
constexpr int kHoldMilliseconds = 20 * HOST_SLOWDOWN;  // the loop goes on at the exit's end
constexpr int kExitStatus = 37;                        // that the host's exit call gives
constexpr int kFailedStatus = 3;  // the late library's, when it found a failure
constexpr fmi2ValueReference kNoVariable = 0x7ffffff0;  // that no unit has
constexpr const char* kVerdict = "exit with a thread inside an export: as before the exit";

constexpr const char* kUnitVariable = "EXIT_THREADS_UNIT";
constexpr const char* kFolderVariable = "EXIT_THREADS_FOLDER";
constexpr const char* kCaseVariable = "EXIT_THREADS_CASE";
constexpr const char* kMomentVariable = "EXIT_THREADS_MOMENT";
constexpr const char* kRunVariable = "EXIT_THREADS_RUN";  // a file with the run's description

// How the host runs each unit: the steps of a run (those of Torkvale and Quellmark take
// milliseconds each); idle instances that it keeps beside the one it runs, and the reads of one
// variable a call after the last step (Ostrand and Quellmark look an instance up among those
// alive at every call, in a set that is larger then). And the moments of the
// release in each phase: more where a process of the sweep is quick to start and its exports
// are short.
struct HostRuns {
  const char* unit;
  int steps;
  int idleInstances;
  int singleReads;
  int positions;
};
constexpr HostRuns kHostRuns[] = {
    {"Rydmoor", exithost::kSteps, 0, 0, 6},
    {"Torkvale", 1, 0, 0, 3},
    {"Quellmark", 1, 40, 400, 3},
    {"Ostrand", exithost::kSteps, 400, 400, 6},
};
HostRuns RunsOf(const std::string& unit) {
  for (const HostRuns& runs : kHostRuns)
    if (unit == runs.unit) return runs;
  return {};
}

enum class Case {
  kMainReturns,          // a worker loops while main returns from main
  kExitOnAnotherThread,  // main loops while another thread calls exit
  kThreadStaysInside,    // a worker's logger never returns, while main returns from main
  kLoggerCallsExit,      // main's logger calls exit inside an export
  kForkedChild,          // a child forked while a worker's logger holds it inside an export
  kManyThreadsInside,    // a hundred threads' loggers hold them inside, let go during the exit
};
struct ExitCase {
  const char* name;
  Case what;
  bool sweep;  // a process for each moment of the release (each thread last), or one
  int status;  // the host's
};
const ExitCase kExitCases[] = {
    {"MainReturnsWhileAWorkerRunsInstances", Case::kMainReturns, true, 0},
    {"ExitOnAnotherThreadWhileMainRunsInstances", Case::kExitOnAnotherThread, true, kExitStatus},
    {"AThreadStaysInsideAnExport", Case::kThreadStaysInside, false, 0},
    {"ALoggerCallsExitInsideAnExport", Case::kLoggerCallsExit, false, kExitStatus},
    {"AChildForkedWhileAThreadIsInsideAnExportEndsByExit", Case::kForkedChild, false, kExitStatus},
    {"AHundredThreadsInsideExportsAreWaitedForEachToTheEnd", Case::kManyThreadsInside, true, 0},
};
void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

// The threads inside exports at the exit: more than the 64 that the unit counts in a slot each,
// so that slots serve two threads. Each one's logger holds it until its turn; the last is let go
// alone, this long after the others, for the unit's wait to see it as the only one inside.
constexpr int kThreadsInside = 100;
constexpr int kLastAloneMilliseconds = 20 * HOST_SLOWDOWN;

// --- The child: the host that exits ---

struct Host;

// One of the threads inside, with the logger that holds it: a refused instantiation that the
// unit tells its logger of. Its records are the host's, never freed.
struct InsideThread {
  Host* host = nullptr;
  int index = 0;
  int turn = 0;  // of the threads let go, in order
  std::string name;
  fmi2CallbackFunctions callbacks{};
  std::atomic<bool> inLogger{false};
  std::atomic<bool> letGo{false};
  std::atomic<bool> returned{false};
  std::atomic<bool> sawTheReleaseEnd{false};  // its logger ran after the unit's release
  std::atomic<int> lines{0};
  fmi2Component got = nullptr;  // written before `returned`
};

// What the host keeps of its own for the exit: made once and never freed, so that the threads
// still running then find it.
struct Host {
  exithost::UnitRun run;
  Case what = Case::kMainReturns;
  int moment = 0;
  HostRuns runs{};
  testmaster::TestMaster* master = nullptr;
  std::vector<std::vector<double>> reference;  // every real variable after each step of a run
  std::chrono::steady_clock::duration phaseTime[kPhases]{};  // in the reference run
  fmi2Component old = nullptr;                               // made and stepped before the exit
  std::atomic<bool> exiting{false};  // the host has begun to end its process
  std::atomic<bool> stop{false};
  std::atomic<bool> looping{false};
  std::atomic<long> phasesBegun[kPhases]{};
  std::atomic<bool> parked{false};  // the loop has stopped
  std::atomic<pthread_t> held{};    // the worker that its logger holds inside an export
  void* heldStack = nullptr;
  size_t heldStackSize = 0;
  std::atomic<bool> insideLogger{false};
  std::atomic<bool> exitFromLogger{false};
  std::string failure;  // the loop's; read once it has parked
  InsideThread inside[kThreadsInside];
  std::atomic<bool> releasing{false};     // the unit's release is about to begin
  std::atomic<bool> releaseEnded{false};  // the unit's release is over
};
Host* g_host = nullptr;

bool WaitFor(const std::atomic<bool>& flag, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!flag)
    if (std::chrono::steady_clock::now() > until)
      return false;
    else
      std::this_thread::sleep_for(std::chrono::microseconds(100));
  return true;
}

[[noreturn]] void Park(Host* host) {
  host->parked = true;
  for (;;) pause();
}

// Steps `from` to `to` of a run against the reference; "" when each answered fmi2OK with the
// same bits.
std::string Steps(Host* host, fmi2Component c, int from, int to) {
  testmaster::TestMaster& m = *host->master;
  std::vector<double> got;
  for (int n = from; n < to; ++n) {
    const fmi2Status status = exithost::StepAndRead(m, host->run, c, n, host->runs.steps, &got);
    if (status != fmi2OK)
      return "step " + std::to_string(n) + " answered " + std::to_string(status) + "\n" +
             m.LogText();
    if (host->reference.size() < static_cast<size_t>(host->runs.steps))
      host->reference.push_back(got);
    else if (!exithost::SameBits(got, host->reference[static_cast<size_t>(n)]))
      return "after step " + std::to_string(n) + " the variables differ from the reference";
  }
  return "";
}

// A run: instantiated, initialised, stepped with every real variable read after each step, some
// read again one call each, its state taken and freed where the unit keeps states, terminated
// and freed. The reference run records what the other runs must read and how long each phase
// takes. "" when every call answered fmi2OK with the reference's bits, or a refusal once the
// exit has begun, with no message (the unit no longer knows the instance's logger), ended the
// run where the unit forgets its instances at its release.
std::string RunOnce(Host* host, bool reference) {
  testmaster::TestMaster& m = *host->master;
  const bool forgets = exithost::ForgetsInstancesAtItsRelease(host->run.unit);
  auto phaseBegun = std::chrono::steady_clock::now();
  const auto begin = [&](int phase) {
    const auto now = std::chrono::steady_clock::now();
    if (reference && phase > 0) host->phaseTime[phase - 1] = now - phaseBegun;
    phaseBegun = now;
    if (phase < kPhases) ++host->phasesBegun[phase];
  };
  std::string failure;
  size_t logged = 0;  // records in the log before the call
  const auto goesOn = [&](fmi2Status status, const char* call) {
    if (status == fmi2OK) return !host->stop;
    if (!forgets || !host->exiting || status != fmi2Error || m.log().size() != logged)
      failure = std::string(call) + " answered " + std::to_string(status) + "\n" + m.LogText();
    return false;
  };
  m.ClearLog();
  begin(kInstantiation);
  fmi2Component c = exithost::Instantiate(m, host->run, reference ? "reference" : "loop");
  if (!c) return "fmi2Instantiate gave no instance\n" + m.LogText();
  begin(kInitialisation);
  logged = m.log().size();
  bool on = goesOn(exithost::Initialise(m, host->run, c), "the initialisation");
  if (on) begin(kSteps);
  std::vector<double> got;
  for (int n = 0; on && n < host->runs.steps; ++n) {
    logged = m.log().size();
    on = goesOn(exithost::StepAndRead(m, host->run, c, n, host->runs.steps, &got), "a step");
    if (on && reference) {
      host->reference.push_back(got);
    } else if (on && !exithost::SameBits(got, host->reference[static_cast<size_t>(n)])) {
      failure = "after step " + std::to_string(n) + " the variables differ from the reference";
      on = false;
    }
  }
  if (on) begin(kReads);
  for (int i = 0; on && i < host->runs.singleReads; ++i) {
    const size_t k = static_cast<size_t>(i) % host->run.reals.size();
    double value = 0;
    logged = m.log().size();
    on = goesOn(m.fmi().fmi2GetReal(c, &host->run.reals[k], 1, &value), "a read");
    if (on && std::memcmp(&value, &host->reference.back()[k], sizeof value) != 0) {
      failure = "a read differs from the reference";
      on = false;
    }
  }
  if (on) begin(kEnd);
  if (on && host->run.canKeepStates) {
    fmi2FMUstate state = nullptr;
    logged = m.log().size();
    fmi2Status status = m.fmi().fmi2GetFMUstate(c, &state);
    if (status == fmi2OK) status = m.fmi().fmi2FreeFMUstate(c, &state);
    on = goesOn(status, "a state");
  }
  if (on) {
    logged = m.log().size();
    goesOn(m.Terminate(c), "fmi2Terminate");
  }
  m.FreeInstance(c);
  if (on) begin(kPhases);
  return failure;
}

// Runs one after another until told to stop or one fails.
[[noreturn]] void Loop(Host* host) {
  host->looping = true;
  while (!host->stop && host->failure.empty()) host->failure = RunOnce(host, false);
  Park(host);
}

// --- What the parent hands each child: the run's description and the reference run ---

void WriteRun(const Host& host, const std::string& path) {
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return;
  const exithost::UnitRun& run = host.run;
  std::fprintf(out, "%s %d %d %u %u\n%zu", run.guid.c_str(), run.canKeepStates, run.derivative,
               run.output, run.state0, run.settings.size());
  for (const auto& [vr, value] : run.settings) std::fprintf(out, " %u %d", vr, value);
  std::fprintf(out, "\n%zu", run.inputs.size());
  for (size_t i = 0; i < run.inputs.size(); ++i)
    std::fprintf(out, " %u %a", run.inputs[i], run.values[i]);
  std::fprintf(out, "\n%zu", run.reals.size());
  for (fmi2ValueReference vr : run.reals) std::fprintf(out, " %u", vr);
  std::fprintf(out, "\n%zu", host.reference.size());
  for (const std::vector<double>& step : host.reference) {
    std::fprintf(out, "\n%zu", step.size());
    for (double value : step) std::fprintf(out, " %a", value);
  }
  std::fprintf(out, "\n");
  for (const auto& time : host.phaseTime)
    std::fprintf(out, " %lld", static_cast<long long>(time.count()));
  std::fprintf(out, "\n");
  std::fclose(out);
}

// False when the file does not hold a whole description.
bool ReadRun(const std::string& path, Host* host) {
  FILE* in = std::fopen(path.c_str(), "r");
  if (!in) return false;
  exithost::UnitRun& run = host->run;
  char guid[128];
  int canKeepStates = 0, derivative = 0;
  size_t n = 0;
  bool read = std::fscanf(in, "%127s %d %d %u %u %zu", guid, &canKeepStates, &derivative,
                          &run.output, &run.state0, &n) == 6;
  run.guid = guid;
  run.canKeepStates = canKeepStates != 0;
  run.derivative = derivative != 0;
  for (size_t i = 0; i < n && read; ++i) {
    fmi2ValueReference vr = 0;
    int value = 0;
    read = std::fscanf(in, "%u %d", &vr, &value) == 2;
    run.settings.emplace_back(vr, value);
  }
  read = read && std::fscanf(in, "%zu", &n) == 1;
  for (size_t i = 0; i < n && read; ++i) {
    fmi2ValueReference vr = 0;
    double value = 0;
    read = std::fscanf(in, "%u %la", &vr, &value) == 2;
    run.inputs.push_back(vr);
    run.values.push_back(value);
  }
  read = read && std::fscanf(in, "%zu", &n) == 1;
  for (size_t i = 0; i < n && read; ++i) {
    fmi2ValueReference vr = 0;
    read = std::fscanf(in, "%u", &vr) == 1;
    run.reals.push_back(vr);
  }
  read = read && std::fscanf(in, "%zu", &n) == 1;
  for (size_t step = 0; step < n && read; ++step) {
    size_t values = 0;
    read = std::fscanf(in, "%zu", &values) == 1;
    std::vector<double>& row = host->reference.emplace_back();
    for (size_t i = 0; i < values && read; ++i)
      read = std::fscanf(in, "%la", &row.emplace_back()) == 1;
  }
  for (auto& time : host->phaseTime) {
    long long count = 0;
    read = read && std::fscanf(in, "%lld", &count) == 1;
    time = std::chrono::steady_clock::duration(count);
  }
  std::fclose(in);
  return read;
}

void WaitUntilLooping(const Host* host) {
  while (!host->looping) std::this_thread::sleep_for(std::chrono::microseconds(20));
}

// Calls on the instance made before the exit that make every unit log from inside the export:
// Ostrand says that its logging is on, the others refuse a variable that they do not have.
// Nothing of the host's is allocated for them: a child forked while they are held inside has
// no thread that knows it.
void MakeTheUnitLog(Host* host) {
  const testmaster::Fmi2Functions& f = host->master->fmi();
  f.fmi2SetDebugLogging(host->old, fmi2True, 0, nullptr);
  double value = 0;
  f.fmi2GetReal(host->old, &kNoVariable, 1, &value);
}

// The worker of the edge cases: its logger holds it inside an export of the unit, for ever.
void HoldAWorkerInsideAnExport(Host* host) {
  host->master->SetLogHook([host] {
    if (!pthread_equal(pthread_self(), host->held)) return;
    host->insideLogger = true;
    for (;;) pause();
  });
  pthread_t worker;
  const auto run = [](void* context) -> void* {
    auto* host = static_cast<Host*>(context);
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstack(&attributes, &host->heldStack, &host->heldStackSize);
      pthread_attr_destroy(&attributes);
    }
    host->held = pthread_self();
    MakeTheUnitLog(host);
    host->failure = "the held worker's call returned";
    Park(host);
  };
  if (pthread_create(&worker, nullptr, run, host) == 0) pthread_detach(worker);
}

// The logger of a thread inside: it holds the thread at its first line until the thread's turn.
void HoldingLogger(fmi2ComponentEnvironment environment, fmi2String, fmi2Status, fmi2String,
                   fmi2String, ...) {
  auto* thread = static_cast<InsideThread*>(environment);
  Host* host = thread->host;
  if (!thread->inLogger.exchange(true)) thread->letGo.wait(false);
  if (host->releaseEnded) thread->sawTheReleaseEnd = true;
  ++thread->lines;
}

// A Model Exchange instantiation with a GUID that is not the unit's, logging on: Rydmoor,
// Torkvale and Quellmark refuse the type, Ostrand the GUID, each in a line to the thread's logger.
void InstantiateRefused(InsideThread* thread) {
  const testmaster::Fmi2Functions& f = thread->host->master->fmi();
  const std::string resources = "file://" + thread->host->run.folder + "/resources/";
  thread->got = f.fmi2Instantiate(thread->name.c_str(), fmi2ModelExchange, "{not-its-guid}",
                                  resources.c_str(), &thread->callbacks, fmi2False, fmi2True);
  thread->returned = true;
}

// The threads inside, each started once the one before is held (so that each takes the next
// presence slot), in turns that end with the thread of the process's moment; false when one did
// not reach its logger.
bool HoldThreadsInside(Host* host) {
  for (int i = 0; i < kThreadsInside; ++i) {
    InsideThread& thread = host->inside[i];
    thread.host = host;
    thread.index = i;
    thread.turn = (i - host->moment - 1 + 2 * kThreadsInside) % kThreadsInside;
    thread.name = "inside " + std::to_string(i);
    thread.callbacks.logger = HoldingLogger;
    thread.callbacks.componentEnvironment = &thread;
    std::thread([&thread] { InstantiateRefused(&thread); }).detach();
    if (!WaitFor(thread.inLogger, kChildSeconds / 2)) {
      host->failure = "thread " + std::to_string(i) + " did not reach its logger";
      return false;
    }
  }
  // Once the unit's release is about to begin, the threads go one by one, each once the one
  // before has returned.
  std::thread([host] {
    InsideThread* inTurn[kThreadsInside];
    for (InsideThread& thread : host->inside) inTurn[thread.turn] = &thread;
    if (!WaitFor(host->releasing, kChildSeconds)) return;
    for (int turn = 0; turn < kThreadsInside; ++turn) {
      if (turn == kThreadsInside - 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(kLastAloneMilliseconds));
      inTurn[turn]->letGo = true;
      inTurn[turn]->letGo.notify_one();
      if (!WaitFor(inTurn[turn]->returned, kChildSeconds / 2)) return;
    }
  }).detach();
  return true;
}

// At the end of the exit: every thread inside returned from its call, refused as before the exit,
// and no logger of theirs ran after the unit's release.
std::string CheckThreadsInside(Host* host) {
  std::string report;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kChildSeconds / 4);
  for (const InsideThread& thread : host->inside)
    while (!thread.returned && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
  for (const InsideThread& thread : host->inside) {
    const std::string which = "thread " + std::to_string(thread.index) + " (let go " +
                              std::to_string(thread.turn + 1) + ". of " +
                              std::to_string(kThreadsInside) + ")";
    if (!thread.returned) {
      report += which + ": its call did not return\n";
      continue;
    }
    if (thread.sawTheReleaseEnd)
      report += which + ": was still inside its export when the unit's release had ended\n";
    if (thread.got) report += which + ": its instantiation was not refused\n";
    if (thread.lines == 0) report += which + ": nothing logged\n";
  }
  return report;
}

// The steps of the instance made before the exit, until the exit.
int OldSteps(const Host* host) { return host->runs.steps / 2; }

// The instance made before the exit: after the unit's release, gone on as before, or unknown
// (fmi2Error with no message) where `forgotten`. Then a new instance works.
std::string CheckOldAndNew(Host* host, bool forgotten) {
  testmaster::TestMaster& m = *host->master;
  std::string report;
  if (forgotten) {
    const size_t logged = m.log().size();
    const fmi2Status status =
        m.DoStep(host->old, OldSteps(host) * exithost::kStep, exithost::kStep);
    if (status != fmi2Error || m.log().size() != logged)
      report += "the instance made before the release answered " + std::to_string(status) +
                ", not fmi2Error with no message\n" + m.LogText();
  } else {
    const std::string steps = Steps(host, host->old, OldSteps(host), host->runs.steps);
    if (!steps.empty()) report += "the instance made before the exit: " + steps + "\n";
    m.FreeInstance(host->old);
  }
  std::string failure;
  if (fmi2Component c = exithost::StartRun(m, host->run, "new at the exit", &failure)) {
    const std::string steps = Steps(host, c, 0, host->runs.steps);
    if (!steps.empty()) report += "a new instance at the exit: " + steps + "\n";
    m.FreeInstance(c);
  } else {
    report += failure;
  }
  return report;
}

void Write(const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The early library's destructor function, just before the unit's release, which comes at the
// moment's position in its phase (as long as it took in the reference run) once the loop has
// begun that phase anew. A phase is cut in four slices for each position; the two sweeps of a
// unit take the slices in turn, one of each position's two halves. The wait is a spin: some
// phases take microseconds.
void JustBeforeTheRelease() {
  Host* host = g_host;
  if (host->what == Case::kManyThreadsInside) host->releasing = true;
  if (host->what != Case::kMainReturns && host->what != Case::kExitOnAnotherThread) return;
  const int positions = host->runs.positions;
  const int phase = host->moment / positions;
  const long begun = host->phasesBegun[phase];
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kChildSeconds / 2);
  while (host->phasesBegun[phase] == begun && !host->parked &&
         std::chrono::steady_clock::now() < until) {
  }
  const int slices = 4 * (host->moment % positions) + (host->what == Case::kMainReturns ? 1 : 3);
  until = std::chrono::steady_clock::now() + host->phaseTime[phase] * slices / (4 * positions);
  while (std::chrono::steady_clock::now() < until) {
  }
}

// The late library's destructor function, at the very end of the exit: what the host found.
void AtTheEndOfTheExit() {
  Host* host = g_host;
  std::string report;
  const bool forgets = exithost::ForgetsInstancesAtItsRelease(host->run.unit);
  switch (host->what) {
    case Case::kMainReturns:
    case Case::kExitOnAnotherThread:
      std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMilliseconds));
      host->stop = true;
      if (!WaitFor(host->parked, kChildSeconds / 2))
        report = "the loop did not stop\n";
      else
        report = host->failure;
      if (!report.empty()) report = "the loop: " + report + "\n";
      break;
    case Case::kThreadStaysInside:
      // The unit kept what the thread inside may still read: it knows the old instance.
      report = CheckOldAndNew(host, false);
      break;
    case Case::kLoggerCallsExit:
    case Case::kForkedChild:
      report = CheckOldAndNew(host, forgets);
      break;
    case Case::kManyThreadsInside:
      host->releaseEnded = true;
      report = CheckThreadsInside(host);
      break;
  }
  if (!report.empty()) {
    Write(report);
    _exit(kFailedStatus);
  }
  Write(std::string(kVerdict) + "\n");
}

TEST(ExitThreadsChild, DISABLED_EndsTheProcessWithAThreadInsideAnExport) {
  const char* unit = std::getenv(kUnitVariable);
  const char* folder = std::getenv(kFolderVariable);
  const char* what = std::getenv(kCaseVariable);
  const char* moment = std::getenv(kMomentVariable);
  const char* run = std::getenv(kRunVariable);
  if (!unit || !folder || !what || !moment || !run) GTEST_SKIP() << "run by ExitThreads only";
  dup2(STDOUT_FILENO, STDERR_FILENO);  // the sanitizers' reports go to the log the parent reads

  g_host = new Host;
  Host* host = g_host;
  host->run.unit = unit;
  host->run.folder = folder;
  ASSERT_TRUE(ReadRun(run, host)) << run;
  host->what = static_cast<Case>(std::atoi(what));
  host->moment = std::atoi(moment);
  const auto callBack = [](const char* library, void (*call)()) {
    void* handle = dlopen(library, RTLD_NOW);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto** hook = reinterpret_cast<void (**)()>(dlsym(handle, "late_exit_call"));
    ASSERT_NE(hook, nullptr) << dlerror();
    *hook = call;
  };
  callBack(EARLY_DESTRUCTOR_LIBRARY, JustBeforeTheRelease);
  host->master = new testmaster::TestMaster(exithost::LibraryIn(host->run.folder, host->run.unit));
  callBack(LATE_DESTRUCTOR_LIBRARY, AtTheEndOfTheExit);

  host->runs = RunsOf(host->run.unit);
  testmaster::TestMaster& m = *host->master;
  std::string failure;
  const bool loop = host->what == Case::kMainReturns || host->what == Case::kExitOnAnotherThread;
  for (int i = 0; i < host->runs.idleInstances && loop; ++i)
    ASSERT_NE(exithost::Instantiate(m, host->run, "idle"), nullptr) << m.LogText();
  // Rydmoor and Torkvale have one instance at a time: the loop's.
  if (!loop && host->what != Case::kManyThreadsInside) {
    host->old = exithost::StartRun(m, host->run, "old", &failure);
    ASSERT_NE(host->old, nullptr) << failure;
    ASSERT_EQ(Steps(host, host->old, 0, OldSteps(host)), "");
  }

  switch (host->what) {
    case Case::kMainReturns:
      std::thread([host] { Loop(host); }).detach();
      WaitUntilLooping(host);
      host->exiting = true;
      return;
    case Case::kExitOnAnotherThread:
      std::thread([host] {
        WaitUntilLooping(host);
        host->exiting = true;
        std::exit(kExitStatus);
      }).detach();
      Loop(host);
    case Case::kThreadStaysInside:
      HoldAWorkerInsideAnExport(host);
      ASSERT_TRUE(WaitFor(host->insideLogger, kChildSeconds / 2)) << host->failure;
      host->exiting = true;
      return;
    case Case::kLoggerCallsExit: {
      m.SetLogHook([host] {
        if (host->exitFromLogger.exchange(false)) std::exit(kExitStatus);
      });
      host->exiting = true;
      host->exitFromLogger = true;
      MakeTheUnitLog(host);
      FAIL() << "the unit did not log";
    }
    case Case::kForkedChild: {
      HoldAWorkerInsideAnExport(host);
      ASSERT_TRUE(WaitFor(host->insideLogger, kChildSeconds / 2)) << host->failure;
      std::fflush(nullptr);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // The child has the held worker's memory but not the worker: its stack is what still
        // holds the blocks that the unit allocated inside the export.
        if (__lsan_register_root_region)
          __lsan_register_root_region(host->heldStack, host->heldStackSize);
        host->exiting = true;
        std::exit(kExitStatus);
      }
      // This process ends as its child did, without an exit of its own (its worker is held).
      int status = 0;
      while (waitpid(child, &status, 0) < 0) {
      }
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    case Case::kManyThreadsInside:
      ASSERT_TRUE(HoldThreadsInside(host)) << host->failure;
      host->exiting = true;
      return;
  }
}

// --- The parent ---

// A unit unpacked once for all its cases, with the description of its run and the reads and
// phase times of a reference run made here, for the children.
struct PreparedUnit {
  std::unique_ptr<testmaster::ExtractedFmu> fmu;
  std::string runFile;
  std::string failure;
  ~PreparedUnit() {
    if (!runFile.empty()) std::remove(runFile.c_str());
  }
};

const PreparedUnit& Prepare(const HostUnit& unit) {
  static std::map<std::string, PreparedUnit> prepared;
  PreparedUnit& p = prepared[unit.name];
  if (p.fmu) return p;
  p.fmu = std::make_unique<testmaster::ExtractedFmu>(testmaster::FmuArchivePath(unit.name));
  Host host;
  host.run = exithost::DescribeRun(unit, p.fmu->folder);
  host.runs = RunsOf(host.run.unit);
  testmaster::TestMaster master(exithost::LibraryIn(host.run.folder, host.run.unit));
  host.master = &master;
  p.failure = RunOnce(&host, true);
  p.runFile = freshprocess::TemporaryFile("exit-threads-run");
  if (p.runFile.empty()) p.failure += "no file for the run\n";
  WriteRun(host, p.runFile);
  return p;
}

class ExitThreads : public ::testing::TestWithParam<std::tuple<HostUnit, ExitCase>> {};

TEST_P(ExitThreads, EveryCallAnswersAsBeforeTheExitAndTheProcessEndsWithTheHostsStatus) {
  const HostUnit& unit = std::get<0>(GetParam());
  const ExitCase& exitCase = std::get<1>(GetParam());
  if (access(testmaster::FmuArchivePath(unit.name).c_str(), R_OK) != 0)
    GTEST_SKIP() << unit.name << " is not built";
  const PreparedUnit& prepared = Prepare(unit);
  ASSERT_EQ(prepared.failure, "");
  std::string failures;
  int failed = 0;
  // A sweep takes each moment of the release in each phase of a run, or each thread inside last.
  const int runs = !exitCase.sweep ? 1
                   : exitCase.what == Case::kManyThreadsInside
                       ? kThreadsInside
                       : kPhases * RunsOf(unit.name).positions;
  for (int moment = 0; moment < runs; ++moment) {
    const freshprocess::Child child =
        freshprocess::Start("ExitThreadsChild.DISABLED_EndsTheProcessWithAThreadInsideAnExport",
                            {{kUnitVariable, unit.name},
                             {kFolderVariable, prepared.fmu->folder},
                             {kCaseVariable, std::to_string(static_cast<int>(exitCase.what))},
                             {kMomentVariable, std::to_string(moment)},
                             {kRunVariable, prepared.runFile},
                             // The modelling-tool units warn when their installation is unset.
                             {"KOR", "/tmp"}});
    const freshprocess::Outcome outcome = freshprocess::Finish(child, kChildSeconds);
    const bool hostsStatus = outcome.ended && WIFEXITED(outcome.status) &&
                             WEXITSTATUS(outcome.status) == exitCase.status;
    const bool clean = outcome.account.find("Sanitizer") == std::string::npos &&
                       outcome.account.find("runtime error") == std::string::npos;
    const bool verdict =
        outcome.account.find(std::string("\n") + kVerdict + "\n") != std::string::npos;
    if (hostsStatus && clean && verdict) continue;
    ++failed;
    failures += "moment " + std::to_string(moment) + ": " + outcome.account + "\n";
  }
  EXPECT_EQ(failed, 0) << failed << " of " << runs << " runs failed:\n" << failures;
}

INSTANTIATE_TEST_SUITE_P(Units, ExitThreads,
                         ::testing::Combine(::testing::ValuesIn(hostunits::kUnits),
                                            ::testing::ValuesIn(kExitCases)),
                         hostunits::UnitAndCaseName());

}  // namespace
