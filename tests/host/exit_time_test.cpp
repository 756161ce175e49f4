// A master that keeps its instances in an object made before it loads the unit (an exit function
// registered before dlopen, a static object of its own) calls the unit from its exit-time code,
// which runs after the unit's own static objects would have been destroyed: it steps an instance
// made before the exit, frees it, instantiates a new one, initialises and steps it, and may unload
// the unit there. Each case runs in a fresh process of this program that ends by returning from
// main; its exit-time code compares every real variable with the same calls made before the exit,
// bit for bit, and prints what it found. The parent checks the child's exit status and that line.
// Last, a destructor function of a library loaded after the unit, which the loader runs after
// the unit has given back what it keeps for the process.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "exit_host.h"
#include "fresh_process.h"
#include "host_units.h"
#include "test_master.h"

namespace {

using exithost::kStep;
using exithost::kSteps;
using hostunits::HostUnit;

#ifndef HOST_SLOWDOWN
#define HOST_SLOWDOWN 1
#endif
constexpr int kChildSeconds = 60 * HOST_SLOWDOWN;
constexpr int kStepsBeforeExit = 7;  // of the instance that lives on into the exit

constexpr const char* kUnitVariable = "EXIT_TIME_UNIT";
constexpr const char* kFolderVariable = "EXIT_TIME_FOLDER";
constexpr const char* kHostVariable = "EXIT_TIME_HOST";
constexpr const char* kVerdict = "exit-time calls: as before the exit";

// Where the host keeps its instances, and what it does with the unit at its exit.
enum class Keeper {
  kExitFunction,   // atexit before dlopen
  kStaticObject,   // a static object of the host's, made before dlopen
  kLoadedAtStart,  // a static object of the host's, the unit loaded with the program (LD_PRELOAD)
  kUnloadAtExit,   // atexit before dlopen; the unit is unloaded after the instances are freed
  kLoadedAfter,    // a destructor function of a library loaded after the unit
};
struct HostCase {
  const char* name;
  Keeper keeper;
};
const HostCase kHostCases[] = {{"ExitFunctionBeforeLoad", Keeper::kExitFunction},
                               {"StaticObjectBeforeLoad", Keeper::kStaticObject},
                               {"StaticObjectUnitLoadedAtStart", Keeper::kLoadedAtStart},
                               {"UnloadFromExitFunction", Keeper::kUnloadAtExit},
                               {"DestructorFunctionLoadedAfter", Keeper::kLoadedAfter}};
void PrintTo(const HostCase& c, std::ostream* out) { *out << c.name; }

// --- The child: the host whose exit-time code calls the unit ---

struct Host {
  exithost::UnitRun run;
  bool unloadAtExit = false;
  // Called after the unit's release, it no longer knows the instance made before the exit.
  bool forgetsLive = false;
  std::unique_ptr<testmaster::TestMaster> master;
  std::vector<std::vector<double>> reference;  // every real variable after each step of a run
  fmi2Component live = nullptr;                // made before the exit, stepped kStepsBeforeExit
  fmi2FMUstate state = nullptr;                // of the live instance there, where it keeps states
  std::string failures;
};
Host* g_host = nullptr;

void Fail(Host* host, const std::string& what) { host->failures += what + "\n"; }

// Instantiated, set up and initialised with the unit's inputs; null after noting why.
fmi2Component StartRun(Host* host, const char* name) {
  std::string failure;
  fmi2Component c = exithost::StartRun(*host->master, host->run, name, &failure);
  if (!c) Fail(host, failure);
  return c;
}

// Steps `from` to `to` (step numbers), reading every real variable after each; against the
// reference when it is complete, else recording it. False after noting a failure.
bool Steps(Host* host, fmi2Component c, const char* name, int from, int to) {
  testmaster::TestMaster& m = *host->master;
  for (int n = from; n < to; ++n) {
    std::vector<double> got;
    const fmi2Status status = exithost::StepAndRead(m, host->run, c, n, kSteps, &got);
    if (status != fmi2OK) {
      Fail(host, std::string(name) + ": step " + std::to_string(n) + " answered " +
                     std::to_string(status) + "\n" + m.LogText());
      return false;
    }
    if (host->reference.size() < static_cast<size_t>(kSteps)) {
      host->reference.push_back(got);
    } else if (!exithost::SameBits(got, host->reference[static_cast<size_t>(n)])) {
      Fail(host, std::string(name) + ": after step " + std::to_string(n) +
                     " the variables differ from the same step before the exit");
      return false;
    }
  }
  return true;
}

void EndRun(Host* host, fmi2Component c, const char* name) {
  testmaster::TestMaster& m = *host->master;
  if (m.Terminate(c) != fmi2OK) Fail(host, std::string(name) + ": fmi2Terminate failed");
  m.FreeInstance(c);
}

// Before the exit: the reference run, then the instance that lives on, with its state.
void RunBeforeExit(Host* host) {
  if (fmi2Component c = StartRun(host, "reference")) {
    Steps(host, c, "reference", 0, kSteps);
    EndRun(host, c, "reference");
  }
  host->live = StartRun(host, "live");
  if (host->live && Steps(host, host->live, "live", 0, kStepsBeforeExit) &&
      host->run.canKeepStates &&
      host->master->fmi().fmi2GetFMUstate(host->live, &host->state) != fmi2OK)
    Fail(host, "live: fmi2GetFMUstate failed before the exit\n" + host->master->LogText());
}

// The host's exit-time code.
void CallFromExitTimeCode(Host* host) {
  if (host->live && host->forgetsLive) {
    testmaster::TestMaster& m = *host->master;
    m.ClearLog();
    const fmi2Status status = m.DoStep(host->live, kStepsBeforeExit * kStep, kStep);
    if (status != fmi2Error || !m.LogText().empty())
      Fail(host, "live after the release: a step answered " + std::to_string(status) +
                     ", not fmi2Error with no message\n" + m.LogText());
    host->live = nullptr;
  }
  if (host->live) {
    const testmaster::Fmi2Functions& f = host->master->fmi();
    if (Steps(host, host->live, "live at the exit", kStepsBeforeExit, kSteps) && host->state) {
      if (f.fmi2SetFMUstate(host->live, host->state) != fmi2OK)
        Fail(host, "live at the exit: fmi2SetFMUstate failed");
      else
        Steps(host, host->live, "live at the exit, restored", kStepsBeforeExit, kSteps);
    }
    if (host->state && f.fmi2FreeFMUstate(host->live, &host->state) != fmi2OK)
      Fail(host, "live at the exit: fmi2FreeFMUstate failed");
    EndRun(host, host->live, "live at the exit");
  }
  if (fmi2Component c = StartRun(host, "new at the exit")) {
    Steps(host, c, "new at the exit", 0, kSteps);
    EndRun(host, c, "new at the exit");
  }
  if (host->unloadAtExit) {
    host->master->Unload();
    // Quellmark, whose traps were armed, stays loaded from the exit on: the other copies may
    // still pass a SIGFPE on to its handler.
    const bool staysLoaded = host->run.unit == "Quellmark";
    if (testmaster::LibraryLoaded(exithost::LibraryIn(host->run.folder, host->run.unit)) !=
        staysLoaded)
      Fail(host, staysLoaded ? "the library is gone after dlclose at the exit"
                             : "the library stays loaded after dlclose at the exit");
  }
  std::printf("%s\n", host->failures.empty() ? kVerdict : host->failures.c_str());
  std::fflush(stdout);
}

// A static object of the host's that frees its instances when it is destroyed.
struct InstanceKeeper {
  ~InstanceKeeper() { CallFromExitTimeCode(g_host); }
};

TEST(ExitTimeChild, DISABLED_CallsTheUnitFromExitTimeCode) {
  const char* unit = std::getenv(kUnitVariable);
  const char* folder = std::getenv(kFolderVariable);
  const char* keeper = std::getenv(kHostVariable);
  if (!unit || !folder || !keeper) GTEST_SKIP() << "run by ExitTime only";
  const HostUnit* u = exithost::UnitNamed(unit);
  ASSERT_NE(u, nullptr) << unit;
  const Keeper k = static_cast<Keeper>(std::atoi(keeper));

  g_host = new Host;
  Host* host = g_host;
  host->run = exithost::DescribeRun(*u, folder);
  host->unloadAtExit = k == Keeper::kUnloadAtExit;
  host->forgetsLive =
      k == Keeper::kLoadedAfter && exithost::ForgetsInstancesAtItsRelease(host->run.unit);

  const std::string library = exithost::LibraryIn(host->run.folder, host->run.unit);
  ASSERT_EQ(testmaster::LibraryLoaded(library), k == Keeper::kLoadedAtStart)
      << "the unit must be loaded with the program in that case only";
  if (k == Keeper::kExitFunction || k == Keeper::kUnloadAtExit) {
    ASSERT_EQ(std::atexit([] { CallFromExitTimeCode(g_host); }), 0);
  }
  // Made here, before the unit is loaded (unless it came with the program): destroyed after the
  // unit's own exit functions.
  if (k == Keeper::kStaticObject || k == Keeper::kLoadedAtStart) {
    static InstanceKeeper keeper;
  }
  host->master = std::make_unique<testmaster::TestMaster>(library);
  if (k == Keeper::kLoadedAfter) {
    void* late = dlopen(LATE_DESTRUCTOR_LIBRARY, RTLD_NOW);
    ASSERT_NE(late, nullptr) << dlerror();
    auto** call = reinterpret_cast<void (**)()>(dlsym(late, "late_exit_call"));
    ASSERT_NE(call, nullptr) << dlerror();
    *call = [] { CallFromExitTimeCode(g_host); };
  }
  RunBeforeExit(host);
  ASSERT_EQ(host->failures, "");
}

// --- The parent ---

class ExitTime : public ::testing::TestWithParam<std::tuple<HostUnit, HostCase>> {};

TEST_P(ExitTime, CallsFromTheHostsExitTimeCodeGiveWhatTheyGaveBeforeTheExit) {
  const HostUnit& unit = std::get<0>(GetParam());
  const HostCase& host = std::get<1>(GetParam());
  if (access(testmaster::FmuArchivePath(unit.name).c_str(), R_OK) != 0)
    GTEST_SKIP() << unit.name << " is not built";
  const testmaster::ExtractedFmu fmu(testmaster::FmuArchivePath(unit.name));
  std::vector<std::pair<std::string, std::string>> variables = {
      {kUnitVariable, unit.name},
      {kFolderVariable, fmu.folder},
      {kHostVariable, std::to_string(static_cast<int>(host.keeper))},
      // The modelling-tool units warn when their installation variable is missing.
      {"KOR", "/tmp"}};
  if (host.keeper == Keeper::kLoadedAtStart)
    variables.emplace_back("LD_PRELOAD", fmu.LibraryPath(unit.name));
  const freshprocess::Child child =
      freshprocess::Start("ExitTimeChild.DISABLED_CallsTheUnitFromExitTimeCode", variables);
  const freshprocess::Outcome outcome = freshprocess::Finish(child, kChildSeconds);
  EXPECT_TRUE(outcome.passed) << outcome.account;
  EXPECT_NE(outcome.account.find(std::string("\n") + kVerdict + "\n"), std::string::npos)
      << outcome.account;
}

// --- The guard: no static object of the units' own code is destroyed by an exit function ---

// The functions of a library that register an exit function (call __cxa_atexit), as its
// disassembly names them, one for each call; "" in `failure` when it could be read.
std::vector<std::string> ExitFunctionRegistrars(const std::string& library, std::string* failure) {
  std::vector<std::string> registrars;
  const std::string command = "objdump -d --no-show-raw-insn '" + library + "' 2>&1";
  FILE* listing = popen(command.c_str(), "r");
  if (!listing) {
    *failure = "cannot run " + command;
    return registrars;
  }
  std::string function;
  size_t lines = 0;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, listing)) {
    const std::string line = buffer;
    ++lines;
    const size_t open = line.find(" <");
    if (open != std::string::npos && line.find(">:") != std::string::npos && line[0] != ' ')
      function = line.substr(open + 2, line.find(">:") - open - 2);
    else if (line.find("<__cxa_atexit") != std::string::npos && function != "__cxa_atexit@plt" &&
             (line.find("\tcall") != std::string::npos || line.find("\tjmp") != std::string::npos))
      registrars.push_back(function);
  }
  if (pclose(listing) != 0 || lines < 1000) *failure = command + " gave no disassembly";
  return registrars;
}

// The C++ runtime's own registrations (its static initialisers, of its .cc sources, and
// functions of namespace std): error categories whose destructors do nothing, and message
// catalogs that no unit opens. The trap layer registers its note of the process's exit on
// purpose, with the library's handle.
bool MayRegister(const std::string& function) {
  const bool runtimeInitialiser = function.rfind("_GLOBAL__sub_I_", 0) == 0 &&
                                  function.size() > 3 &&
                                  function.compare(function.size() - 3, 3, ".cc") == 0;
  return runtimeInitialiser || function.rfind("_ZSt", 0) == 0 ||
         function.find("fptrapchain") != std::string::npos;
}

class ExitFunctions : public ::testing::TestWithParam<HostUnit> {};

TEST_P(ExitFunctions, NoStaticObjectOfTheUnitsOwnCodeIsLeftToTheCxxRuntimesExitFunctions) {
  const std::string library = testmaster::UnitLibraryPath(GetParam().name);
  if (access(library.c_str(), R_OK) != 0) GTEST_SKIP() << GetParam().name << " is not built";
  std::string failure;
  const std::vector<std::string> registrars = ExitFunctionRegistrars(library, &failure);
  ASSERT_EQ(failure, "");
  std::string unexpected;
  for (const std::string& function : registrars)
    if (!MayRegister(function)) unexpected += "  " + function + "\n";
  EXPECT_EQ(unexpected, "") << "these functions of " << library
                            << " register static objects for destruction at the exit; keep them "
                               "in a UnitKept (unit_kept.h) instead:\n"
                            << unexpected;
}

INSTANTIATE_TEST_SUITE_P(Units, ExitFunctions, ::testing::ValuesIn(hostunits::kUnits),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Units, ExitTime,
                         ::testing::Combine(::testing::ValuesIn(hostunits::kUnits),
                                            ::testing::ValuesIn(kHostCases)),
                         hostunits::UnitAndCaseName());

}  // namespace
