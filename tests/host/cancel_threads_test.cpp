// A host that ends one of its threads while it is inside an export of the unit: a watchdog
// cancels a worker that waits at a cancellation point in its logger, during a refused call (a
// refused fmi2Instantiate, or a call on a live instance that the unit refuses) or during a step
// in which the unit logs a message of its model; a logger calls pthread_exit; or a cancel that
// is pending when the worker calls the unit meets a cancellation point of the unit's own code
// (the data files Torkvale reads in its initialisation, the list of variables Rydmoor looks for
// in its resources folder then, the standard output Quellmark writes to when the host gives it
// no logger). The worker ends as POSIX says, through the unit's frames, and the host goes on: it
// frees the instance cut short, an instance that lived beside it steps on, a new instance runs
// ten steps, the host's SIGFPE disposition is its own again, and the process ends with the
// status main returns and no report of the sanitizers. Each case in a fresh process of this
// program.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "exit_host.h"
#include "fresh_process.h"
#include "host_units.h"
#include "test_master.h"

namespace {

using hostunits::HostUnit;

#ifndef HOST_SLOWDOWN
#define HOST_SLOWDOWN 1
#endif
constexpr int kChildSeconds = 60 * HOST_SLOWDOWN;
constexpr int kSteps = 10;                              // of the instances after the cut
constexpr fmi2ValueReference kNoVariable = 0x7ffffff0;  // that no unit has
constexpr intptr_t kExitValue = 41;                     // the logger's pthread_exit
constexpr auto kUnitWaitForThreadsInside = std::chrono::milliseconds(1000);  // at its release
constexpr const char* kVerdict = "a thread ended inside an export: the host goes on";

constexpr const char* kUnitVariable = "CANCEL_THREADS_UNIT";
constexpr const char* kFolderVariable = "CANCEL_THREADS_FOLDER";
constexpr const char* kCaseVariable = "CANCEL_THREADS_CASE";

enum class Cut {
  kRefusedInstantiation,  // cancelled in the logger of an fmi2Instantiate with a wrong GUID
  kRefusedCall,           // cancelled in the logger of a call that a live instance refuses
  kModelMessage,          // cancelled in the logger of a model's message during a step
  kLoggerExits,           // the logger of a refused call calls pthread_exit
  kPendingCancel,         // a pending cancel meets a cancellation point of the unit's code
};
struct CutCase {
  const char* name;
  Cut how;
  // The units where the case applies: those whose steps log a message, those whose own code
  // meets a cancellation point; null for all.
  std::vector<std::string> units;
};
const CutCase kCutCases[] = {
    {"CancelledInTheLoggerOfARefusedInstantiation", Cut::kRefusedInstantiation, {}},
    {"CancelledInTheLoggerOfARefusedCall", Cut::kRefusedCall, {}},
    {"CancelledInTheLoggerOfAModelMessageDuringAStep", Cut::kModelMessage, {"Rydmoor", "Torkvale"}},
    {"TheLoggerCallsPthreadExit", Cut::kLoggerExits, {}},
    {"APendingCancelMeetsTheUnitsOwnCode",
     Cut::kPendingCancel,
     {"Rydmoor", "Torkvale", "Quellmark"}},
};

// --- The child: the host whose thread ends inside an export ---

struct Host {
  const HostUnit* unit = nullptr;
  exithost::UnitRun run;
  Cut how = Cut::kRefusedCall;
  testmaster::TestMaster* master = nullptr;
  std::atomic<pthread_t> worker{};
  std::atomic<bool> armed{false};         // the worker's logger waits, or exits
  std::atomic<bool> insideLogger{false};  // the worker waits in its logger
  std::atomic<bool> insideUnit{false};    // the worker's calls have begun and not ended
  std::atomic<fmi2Component> cut{nullptr};
  std::string failure;  // the worker's, when it returned
};
Host* g_host = nullptr;

bool WaitFor(const std::atomic<bool>& flag) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kChildSeconds / 2);
  while (!flag)
    if (std::chrono::steady_clock::now() > until)
      return false;
    else
      usleep(100);
  return true;
}

// The host's own SIGFPE disposition, which the unit must leave in place between exports.
void HostSigfpe(int) {}

bool HostSigfpeInPlace() {
  struct sigaction current;
  sigaction(SIGFPE, nullptr, &current);
  return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == HostSigfpe;
}

// Waits at a cancellation point until the host cancels the thread.
[[noreturn]] void WaitForTheCancel(Host* host) {
  host->insideLogger = true;
  for (;;) pause();
}

// The worker's logger: where it is armed, it waits for the cancel, or ends the thread itself.
void OnLog(Host* host) {
  if (!host->armed || !pthread_equal(pthread_self(), host->worker)) return;
  if (host->how == Cut::kLoggerExits) pthread_exit(reinterpret_cast<void*>(kExitValue));
  WaitForTheCancel(host);
}

// The logger of the instance whose model's message the host's thread waits in: it waits at the
// first message of category "model" once armed.
void ModelMessageLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String category,
                        fmi2String, ...) {
  Host* host = g_host;
  if (host->armed && category && std::strcmp(category, "model") == 0 &&
      pthread_equal(pthread_self(), host->worker))
    WaitForTheCancel(host);
}

// The initialisation of an instance that the worker keeps for the host, which frees it after the
// cut: as the host runs the unit; false after writing why into the worker's failure.
bool Initialise(Host* host, fmi2Component c, bool settings = true) {
  testmaster::TestMaster& m = *host->master;
  host->cut = c;
  exithost::UnitRun run = host->run;
  if (!settings) run.settings.clear();
  if (c && exithost::Initialise(m, run, c) == fmi2OK) return true;
  host->failure = "the instance to be cut did not start\n" + m.LogText();
  return false;
}

fmi2Component StartCut(Host* host) {
  fmi2Component c = exithost::Instantiate(*host->master, host->run, "cut");
  return Initialise(host, c) ? c : nullptr;
}

// Rydmoor steps across the end of its schedule at 66 s; Torkvale's transmission, put in a gear
// of -1, reports its fatal error ("Fatal error in DYNTRTT instance 1.") in the first step.
void StepUntilTheModelLogs(Host* host) {
  testmaster::TestMaster& m = *host->master;
  const fmi2CallbackFunctions callbacks = {ModelMessageLogger, std::calloc, std::free, nullptr,
                                           nullptr};
  const std::string resources = "file://" + host->run.folder + "/resources/";
  fmi2Component c = m.fmi().fmi2Instantiate("cut", fmi2CoSimulation, host->run.guid.c_str(),
                                            resources.c_str(), &callbacks, fmi2False, fmi2True);
  if (!Initialise(host, c, false)) return;
  for (size_t i = 0; i < host->unit->inputs.size(); ++i)
    if (std::strcmp(host->unit->inputs[i].name, "Gear_position") == 0)
      m.SetReal(c, host->run.inputs[i], -1.0);
  host->armed = true;
  const double step = exithost::kStep;
  fmi2Status status = fmi2OK;
  for (int n = 0; n < 7000 && status == fmi2OK; ++n) status = m.DoStep(c, n * step, step);
  host->failure =
      "the model logged no message in its steps (the last answered " + std::to_string(status) + ")";
}

// The pending cancel: the worker's own code between here and the unit's has no cancellation
// point, nor has the master's logger. Quellmark writes to the standard output where the host
// gives it no logger, line by line as to a terminal.
void CallWithACancelPending(Host* host) {
  testmaster::TestMaster& m = *host->master;
  std::fflush(stdout);
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  host->insideUnit = true;
  pthread_cancel(pthread_self());
  if (host->run.unit == "Quellmark") {
    const fmi2CallbackFunctions callbacks = {nullptr, std::calloc, std::free, nullptr, nullptr};
    const std::string resources = "file://" + host->run.folder + "/resources/";
    fmi2Component c = m.fmi().fmi2Instantiate("cut", fmi2CoSimulation, host->run.guid.c_str(),
                                              resources.c_str(), &callbacks, fmi2False, fmi2True);
    host->cut = c;
    double value = 0;
    if (c) m.fmi().fmi2GetReal(c, &kNoVariable, 1, &value);
  } else if (fmi2Component c = StartCut(host)) {
    for (int n = 0; n < kSteps; ++n) m.DoStep(c, n * exithost::kStep, exithost::kStep);
  }
  host->insideUnit = false;
  host->failure = "the unit's calls met no cancellation point";
}

void* Work(void*) {
  Host* host = g_host;
  host->worker = pthread_self();  // before its first call: the logger tells it by this
  testmaster::TestMaster& m = *host->master;
  switch (host->how) {
    case Cut::kRefusedInstantiation:
      host->armed = true;
      m.Instantiate("refused", "{00000000-0000-0000-0000-000000000000}",
                    "file://" + host->run.folder + "/resources/", true);
      host->failure = "the refused fmi2Instantiate returned";
      break;
    case Cut::kRefusedCall:
    case Cut::kLoggerExits:
      if (fmi2Component c = StartCut(host)) {
        host->armed = true;
        m.fmi().fmi2SetDebugLogging(c, fmi2True, 0, nullptr);  // Ostrand logs that it is on
        double value = 0;
        m.fmi().fmi2GetReal(c, &kNoVariable, 1, &value);
        host->failure = "the refused call returned\n" + m.LogText();
      }
      break;
    case Cut::kModelMessage:
      StepUntilTheModelLogs(host);
      break;
    case Cut::kPendingCancel:
      CallWithACancelPending(host);
      break;
  }
  return nullptr;
}

// Steps `from` to `to` of an initialised instance: "" when each answered fmi2OK.
std::string Steps(Host* host, fmi2Component c, int from, int to) {
  testmaster::TestMaster& m = *host->master;
  std::vector<double> got;
  for (int n = from; n < to; ++n)
    if (const fmi2Status s = exithost::StepAndRead(m, host->run, c, n, to, &got); s != fmi2OK)
      return "step " + std::to_string(n) + " answered " + std::to_string(s) + "\n" + m.LogText();
  return "";
}

TEST(CancelThreadsChild, DISABLED_EndsAThreadInsideAnExport) {
  const char* unit = std::getenv(kUnitVariable);
  const char* folder = std::getenv(kFolderVariable);
  const char* how = std::getenv(kCaseVariable);
  if (!unit || !folder || !how) GTEST_SKIP() << "run by CancelThreads only";
  dup2(STDOUT_FILENO, STDERR_FILENO);  // the sanitizers' reports go to the log the parent reads
  ASSERT_NE(signal(SIGFPE, HostSigfpe), SIG_ERR);

  g_host = new Host;
  Host* host = g_host;
  const HostUnit* described = exithost::UnitNamed(unit);
  ASSERT_NE(described, nullptr) << unit;
  host->unit = described;
  host->run = exithost::DescribeRun(*described, folder);
  host->how = static_cast<Cut>(std::atoi(how));
  host->master = new testmaster::TestMaster(exithost::LibraryIn(folder, unit));
  testmaster::TestMaster& m = *host->master;
  m.SetLogHook([host] { OnLog(host); });

  // An instance beside the one cut short, where the unit allows more than one.
  const bool oneInstance = host->run.unit == "Rydmoor" || host->run.unit == "Torkvale";
  std::string failure;
  fmi2Component other = nullptr;
  if (!oneInstance) {
    other = exithost::StartRun(m, host->run, "other", &failure);
    ASSERT_NE(other, nullptr) << failure;
    ASSERT_EQ(Steps(host, other, 0, 1), "");
  }

  pthread_t worker;
  ASSERT_EQ(pthread_create(&worker, nullptr, Work, host), 0);
  if (host->how != Cut::kLoggerExits && host->how != Cut::kPendingCancel) {
    ASSERT_TRUE(WaitFor(host->insideLogger)) << host->failure;
    ASSERT_EQ(pthread_cancel(worker), 0);
  }
  void* result = nullptr;
  ASSERT_EQ(pthread_join(worker, &result), 0);
  if (host->how == Cut::kLoggerExits) {
    ASSERT_EQ(result, reinterpret_cast<void*>(kExitValue)) << host->failure;
  } else {
    ASSERT_EQ(result, PTHREAD_CANCELED) << host->failure;
    ASSERT_TRUE(host->how != Cut::kPendingCancel || host->insideUnit) << host->failure;
  }

  std::string report;
  if (fmi2Component cut = host->cut) m.fmi().fmi2FreeInstance(cut);
  if (other) {
    report += Steps(host, other, 1, kSteps + 1);
    m.FreeInstance(other);
  }
  m.ClearLog();
  if (fmi2Component c = exithost::StartRun(m, host->run, "new", &failure)) {
    report += Steps(host, c, 0, kSteps);
    m.FreeInstance(c);
  } else {
    report += failure;
  }
  if (!HostSigfpeInPlace()) report += "the host's SIGFPE disposition is not in place\n";
  // The unload gives back what the unit keeps once no thread is inside an export, waiting a second
  // for one that is: the ended thread has left.
  const auto unloading = std::chrono::steady_clock::now();
  m.Unload();
  if (std::chrono::steady_clock::now() - unloading > kUnitWaitForThreadsInside * 9 / 10)
    report += "the unload waited for a thread inside an export\n";
  ASSERT_EQ(report, "");
  std::printf("%s\n", kVerdict);
  std::fflush(stdout);
}

// --- The parent ---

struct UnitAndCut {
  HostUnit unit;
  CutCase cut;
};
void PrintTo(const UnitAndCut& c, std::ostream* out) { *out << c.unit.name << " " << c.cut.name; }

std::vector<UnitAndCut> Cases() {
  std::vector<UnitAndCut> cases;
  for (const CutCase& cut : kCutCases)
    for (const HostUnit& unit : hostunits::kUnits)
      if (cut.units.empty() ||
          std::find(cut.units.begin(), cut.units.end(), unit.name) != cut.units.end())
        cases.push_back({unit, cut});
  return cases;
}

class CancelThreads : public ::testing::TestWithParam<UnitAndCut> {};

TEST_P(CancelThreads, TheThreadEndsAndTheHostGoesOn) {
  const UnitAndCut& c = GetParam();
  if (access(testmaster::FmuArchivePath(c.unit.name).c_str(), R_OK) != 0)
    GTEST_SKIP() << c.unit.name << " is not built";
#if defined(__clang__)
  // Clang takes the C library's file and stream functions (fopen, printf) for functions that
  // never unwind and gives their calls no cleanup: a cancel inside one skips the destructors of
  // the unit's frame around it. GCC, which builds the packaged units, does not.
  if (c.cut.how == Cut::kPendingCancel)
    GTEST_SKIP() << "units built by clang do not unwind from a cancellation point of the C library";
#endif
  const testmaster::ExtractedFmu fmu(testmaster::FmuArchivePath(c.unit.name));
  const freshprocess::Child child =
      freshprocess::Start("CancelThreadsChild.DISABLED_EndsAThreadInsideAnExport",
                          {{kUnitVariable, c.unit.name},
                           {kFolderVariable, fmu.folder},
                           {kCaseVariable, std::to_string(static_cast<int>(c.cut.how))},
                           // The modelling-tool units warn when their installation is unset.
                           {"KOR", "/tmp"}});
  const freshprocess::Outcome outcome = freshprocess::Finish(child, kChildSeconds);
  EXPECT_TRUE(outcome.passed) << outcome.account;
  EXPECT_EQ(outcome.account.find("Sanitizer"), std::string::npos) << outcome.account;
  EXPECT_EQ(outcome.account.find("runtime error"), std::string::npos) << outcome.account;
  EXPECT_NE(outcome.account.find(std::string("\n") + kVerdict + "\n"), std::string::npos)
      << outcome.account;
}

INSTANTIATE_TEST_SUITE_P(Units, CancelThreads, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<UnitAndCut>& info) {
                           return std::string(info.param.unit.name) + "_" + info.param.cut.name;
                         });

}  // namespace
