// Copies of the trap layer in one process, each in a library of its own (as unpacked copies of
// a unit are), their exports running on two threads and overlapping in every order, also past
// sixty-four copies: afterwards the host's own handler is the process's and takes the host's
// traps, each copy's traps come back to its own guard meanwhile, and no copy's handler passes a
// signal on to itself or to a copy that has been unloaded. A SIGFPE that meets a copy's handler
// while a fresh copy arms, or after another copy was unloaded, reaches the host's handler; a
// forked child gets the host's disposition back.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "forked_run.h"
#include "fp_trap_probe.h"
#include "host_sigfpe.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The copies

using fptrapprobe::CallThread;
using fptrapprobe::Copy;

// A folder with the probe library copied in under as many names: libraries for the loader.
struct CopiedLibraries {
  std::string folder;
  std::vector<std::string> paths;

  explicit CopiedLibraries(int count = 2) {
    char pattern[] = "/tmp/fp-trap-copies-XXXXXX";
    if (!mkdtemp(pattern)) return;
    folder = pattern;
    for (int i = 0; i < count; ++i) {
      const std::string path = folder + "/copy" + std::to_string(i) + ".so";
      std::filesystem::copy_file(FP_TRAP_PROBE_LIBRARY, path);
      paths.push_back(path);
    }
  }
  ~CopiedLibraries() {
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
};

// ---------------------------------------------------------------------------------------------
// The host

using testmaster::HostSigFpeHandler;
using testmaster::HostTrapReachesItsHandler;

bool HostHandlerInPlace() { return testmaster::SigFpeDispositionIs(HostSigFpeHandler); }

// ---------------------------------------------------------------------------------------------
// The orders

enum Op {
  kLoad,      // the copy is loaded (at the start, unless the order has this step for it)
  kArm,       // the copy's thread enters the copy's code with traps
  kDisarm,    // and leaves it
  kTrap,      // a guarded call of the copy traps on its thread
  kUnload,    // the copy is unloaded
  kHostTrap,  // the host's own code traps on the main thread
};
struct Step {
  int copy;  // 0 or 1, each on a thread of its own
  Op op;
};
struct Order {
  const char* name;
  std::vector<Step> steps;
};

const Order kOrders[] = {
    {"ended in the order they began", {{0, kArm}, {1, kArm}, {0, kDisarm}, {1, kDisarm}}},
    {"ended in the reverse order", {{0, kArm}, {1, kArm}, {1, kDisarm}, {0, kDisarm}}},
    {"traps of both while both run",
     {{0, kArm},
      {1, kArm},
      {0, kTrap},
      {1, kTrap},
      {0, kHostTrap},
      {0, kDisarm},
      {1, kTrap},
      {1, kDisarm}}},
    {"the first armed again under the second",
     {{0, kArm},
      {1, kArm},
      {0, kDisarm},
      {0, kArm},
      {0, kTrap},
      {1, kTrap},
      {0, kHostTrap},
      {1, kDisarm},
      {0, kTrap},
      {0, kHostTrap},
      {0, kDisarm}}},
    {"the first unloaded under the second",
     {{0, kArm}, {1, kArm}, {0, kDisarm}, {0, kUnload}, {0, kHostTrap}, {1, kTrap}, {1, kDisarm}}},
    {"the second unloaded after ending first",
     {{0, kArm}, {1, kArm}, {1, kDisarm}, {1, kUnload}, {0, kTrap}, {0, kHostTrap}, {0, kDisarm}}},
    {"the second loaded while the first runs",
     {{0, kArm},
      {1, kLoad},
      {1, kArm},
      {0, kTrap},
      {1, kTrap},
      {0, kDisarm},
      {0, kHostTrap},
      {1, kTrap},
      {1, kDisarm}}},
    {"the second loaded and unloaded under the first, which runs on",
     {{0, kArm},
      {1, kLoad},
      {1, kArm},
      {0, kDisarm},
      {1, kDisarm},
      {1, kUnload},
      {0, kArm},
      {0, kTrap},
      {0, kHostTrap},
      {0, kDisarm}}},
};

bool LoadedLater(const Order& order, int copy) {
  for (const Step& step : order.steps)
    if (step.copy == copy && step.op == kLoad) return true;
  return false;
}

// The order's two copies are loaded after `others` copies, which stay loaded.
std::string RunOrder(const Order& order, int others = 0) {
  testmaster::SetSigFpeDisposition(HostSigFpeHandler);

  CopiedLibraries libraries(others + 2);
  if (libraries.paths.size() != static_cast<size_t>(others) + 2)
    return "the probe library could not be copied\n";
  std::vector<std::unique_ptr<Copy>> loadedBefore;
  for (int i = 0; i < others; ++i) {
    loadedBefore.push_back(std::make_unique<Copy>(libraries.paths[i]));
    if (!loadedBefore.back()->Load())
      return "copy " + std::to_string(i + 1) + " could not be loaded: " + dlerror() + "\n";
  }
  Copy first(libraries.paths[others]);
  Copy second(libraries.paths[others + 1]);
  Copy* copies[] = {&first, &second};
  for (int copy = 0; copy < 2; ++copy)
    if (!LoadedLater(order, copy) && !copies[copy]->Load()) return "a copy could not be loaded\n";
  CallThread threads[2];

  std::string report;
  int index = 0;
  for (const Step& step : order.steps) {
    Copy& copy = *copies[step.copy];
    const std::string at = "step " + std::to_string(index++) + ": ";
    switch (step.op) {
      case kLoad:
        if (!copy.Load()) return at + "the copy could not be loaded\n";
        break;
      case kArm:
        threads[step.copy].Run([&] { copy.arm(); });
        break;
      case kDisarm:
        threads[step.copy].Run([&] { copy.disarm(); });
        break;
      case kTrap: {
        int result = 0;
        threads[step.copy].Run([&] { result = copy.guardedDivide(); });
        if (result != 1) report += at + "a copy's trap did not come back to its guard\n";
        break;
      }
      case kUnload:
        copy.Unload();
        break;
      case kHostTrap:
        if (!HostTrapReachesItsHandler()) report += at + "the host's trap missed its handler\n";
        break;
    }
  }
  if (!HostHandlerInPlace()) report += "afterwards the host's handler is not in place\n";
  if (!HostTrapReachesItsHandler()) report += "afterwards the host's trap missed its handler\n";
  first.Unload();
  second.Unload();
  if (!HostHandlerInPlace()) report += "after unloading the host's handler is not in place\n";
  if (!HostTrapReachesItsHandler())
    report += "after unloading the host's trap missed its handler\n";
  return report;
}

TEST(FPTrapCopies, OverlappingExportsOfTwoCopiesLeaveTheHostItsHandler) {
  for (const Order& order : kOrders) {
    SCOPED_TRACE(order.name);
    const testmaster::ForkedOutcome outcome =
        testmaster::RunForked([&] { return RunOrder(order); }, 60);
    EXPECT_EQ(testmaster::Describe(outcome), "");
  }
}

// Seventy copies: the last two loaded, past the sixty-fourth, overlap as the first two do. Each
// copy takes a word of the loader's static TLS, whose default holds about two hundred; the case
// runs in a new process, with the loader's defaults, so that the copies loaded by the cases
// before it take none of it.
TEST(FPTrapCopies, CopiesPastTheSixtyFourthKnowEachOther) {
  unsetenv("GLIBC_TUNABLES");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Order& order : kOrders) {
    SCOPED_TRACE(order.name);
    EXPECT_EXIT(
        {
          const std::string report = RunOrder(order, 68);
          std::fputs(report.c_str(), stderr);
          std::_Exit(report.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^$");
  }
}

// ---------------------------------------------------------------------------------------------
// A SIGFPE meeting a copy's handler while copies come and go

// The host's handler for this part: counts, and masks the exceptions of a fault in the
// interrupted context, so that the faulting division runs again without a trap.
std::atomic<long> g_hostCalls{0};

void CountingHostHandler(int, siginfo_t* info, void* context) {
  ++g_hostCalls;
  fptrapprobe::MaskExceptionsIn(info, context);
}

void SetCountingHostHandler() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = CountingHostHandler;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);
}

bool CountingHostHandlerInPlace() {
  struct sigaction current;
  sigaction(SIGFPE, nullptr, &current);
  return (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == CountingHostHandler;
}

volatile double g_zero = 0.0;
volatile double g_one = 1.0;
volatile double g_sink = 0.0;

// The host's own trap on the calling thread: whether the host's handler took it.
bool HostTrapMeetsTheCountingHandler() {
  const long calls = g_hostCalls;
  feenableexcept(FE_DIVBYZERO);
  g_sink = g_one / g_zero;
  fedisableexcept(FE_ALL_EXCEPT);
  feclearexcept(FE_ALL_EXCEPT);
  return g_hostCalls == calls + 1;
}

enum class Source {
  kSentToTheArmingThread,  // a host thread sends SIGFPE to the thread that arms, all the time
  kHostThreadTraps,        // a host thread divides by zero in its own code, all the time
};

// A host thread that keeps SIGFPE coming while the main thread makes a call (a copy arming), and
// is quiet otherwise. Quiet also while a copy is unloaded: a trap that the kernel delivers to the
// copy's handler just before the host's disposition is back may not run the handler's first
// instruction before the library is gone, which no unload can wait for.
class SigFpeSource {
 public:
  SigFpeSource(Source source, pid_t target)
      : thread_([this, source, target] {
          const pid_t pid = getpid();
          while (!stop_) {
            if (!on_) {
              running_ = false;
              std::this_thread::yield();
              continue;
            }
            running_ = true;
            if (source == Source::kSentToTheArmingThread) {
              syscall(SYS_tgkill, pid, target, SIGFPE);
            } else {
              feenableexcept(FE_DIVBYZERO);
              g_sink = g_one / g_zero;
            }
          }
        }) {}
  ~SigFpeSource() {
    stop_ = true;
    thread_.join();
  }
  void Around(const std::function<void()>& call) {
    on_ = true;
    while (!running_) std::this_thread::yield();
    call();
    on_ = false;
    while (running_) std::this_thread::yield();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> on_{false};
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// A fresh copy loaded, armed under SIGFPE, trapping and unloaded again and again on the main
// thread; with another copy that stays loaded, that copy arms over the fresh one on a thread of
// its own, and under SIGFPE on the main thread once the fresh one is gone. The host's handler
// takes every SIGFPE that is not a copy's own trap.
std::string CycleCopies(Source source, bool withAnotherCopy) {
  SetCountingHostHandler();
  CopiedLibraries libraries;
  if (libraries.paths.size() != 2) return "the probe library could not be copied\n";
  Copy fresh(libraries.paths[0]);
  Copy staying(libraries.paths[1]);
  if (withAnotherCopy && !staying.Load()) return "a copy could not be loaded\n";
  CallThread stayingThread;
  std::string report;
  {
    SigFpeSource signals(source, static_cast<pid_t>(syscall(SYS_gettid)));
    // A SIGFPE sent all the time meets every system call's return; a host thread's trap meets
    // the moment a copy arms less often.
    const int cycles = source == Source::kSentToTheArmingThread ? 40 : 1000;
    for (int cycle = 0; cycle < cycles && report.empty(); ++cycle) {
      if (!fresh.Load()) return "a copy could not be loaded\n";
      if (withAnotherCopy) {
        // The staying copy arms over the fresh one and again after the fresh one is gone.
        fresh.arm();
        stayingThread.Run([&] { staying.arm(); });
        fresh.disarm();
        stayingThread.Run([&] { staying.disarm(); });
      }
      signals.Around([&] { fresh.arm(); });
      if (fresh.guardedDivide() != 1) report = "a trap of the fresh copy missed its guard\n";
      fresh.disarm();
      fresh.Unload();
      if (withAnotherCopy) {
        signals.Around([&] { staying.arm(); });
        if (staying.guardedDivide() != 1) report += "a trap of the staying copy missed its guard\n";
        staying.disarm();
      }
    }
  }
  if (g_hostCalls == 0) report += "the host's handler was never called\n";
  if (!CountingHostHandlerInPlace()) report += "afterwards the host's handler is not in place\n";
  return report;
}

TEST(FPTrapCopies, ASigfpeWhileCopiesComeAndGoMeetsTheHostsHandler) {
  const struct {
    const char* name;
    Source source;
    bool withAnotherCopy;
  } cases[] = {
      {"sent to the thread that arms a fresh copy", Source::kSentToTheArmingThread, false},
      {"a host thread's own trap while a fresh copy arms", Source::kHostThreadTraps, false},
      {"sent while a copy arms after another was unloaded", Source::kSentToTheArmingThread, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testmaster::ForkedOutcome outcome =
        testmaster::RunForked([&] { return CycleCopies(c.source, c.withAnotherCopy); }, 60);
    EXPECT_EQ(testmaster::Describe(outcome), "");
  }
}

// A child forked while another thread has a copy's handler in place: the host's disposition is
// the child's, and stays so after the child's own exports.
TEST(FPTrapCopies, AChildForkedDuringAnExportGetsTheHostsDisposition) {
  const testmaster::ForkedOutcome outcome = testmaster::RunForked(
      []() -> std::string {
        testmaster::SetSigFpeDisposition(HostSigFpeHandler);
        CopiedLibraries libraries;
        if (libraries.paths.size() != 2) return "the probe library could not be copied\n";
        Copy copy(libraries.paths[0]);
        if (!copy.Load()) return "a copy could not be loaded\n";
        CallThread other;
        other.Run([&] { copy.arm(); });
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t child = fork();
        if (child == 0) {
          int failures = HostHandlerInPlace() ? 0 : 1;
          copy.arm();
          if (copy.guardedDivide() != 1) failures |= 2;
          copy.disarm();
          if (!HostHandlerInPlace()) failures |= 4;
          if (!HostTrapReachesItsHandler()) failures |= 8;
          _exit(failures);
        }
        int status = 0;
        waitpid(child, &status, 0);
        other.Run([&] { copy.disarm(); });
        std::string report;
        if (!WIFEXITED(status)) return "the child crashed\n";
        const int failures = WEXITSTATUS(status);
        if (failures & 1) report += "at the fork the child's disposition is not the host's\n";
        if (failures & 2) report += "a trap of the child missed its guard\n";
        if (failures & 4) report += "after its export the child's disposition is not the host's\n";
        if (failures & 8) report += "the child's own trap missed the host's handler\n";
        return report;
      },
      60);
  EXPECT_EQ(testmaster::Describe(outcome), "");
}

// ---------------------------------------------------------------------------------------------
// The host's exit
//
// The child of each case ends by exit(0): its exit functions run, then the destructors of its
// libraries. What it saw there comes through a pipe.

int g_exitReport = -1;

void Say(const std::string& text) {
  if (write(g_exitReport, text.data(), text.size()) < 0) std::_Exit(3);
}

// Runs `child` in a forked child with the host's counting handler, which ends by exit(0) at the
// latest: what the child said before its end ("checked" and nothing else when every check held)
// and how it ended, unless by that exit.
std::string ExitingChildSays(const std::function<void()>& child) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "no pipe\n";
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeEnds[0]);
    g_exitReport = pipeEnds[1];
    alarm(60);
    SetCountingHostHandler();
    child();
    std::exit(0);
  }
  close(pipeEnds[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<size_t>(n));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) said += std::string("ended by ") + strsignal(WTERMSIG(status)) + "\n";
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    said += "exited with " + std::to_string(WEXITSTATUS(status)) + "\n";
  return said;
}

// Copies loaded in the child, with a thread each, which live until the process has ended.
struct ExitingCopies {
  std::vector<Copy*> copies;
  std::vector<CallThread*> threads;
  std::vector<bool> armed;

  ExitingCopies(const CopiedLibraries& libraries, int count) {
    for (int i = 0; i < count; ++i) {
      copies.push_back(new Copy(libraries.paths[static_cast<size_t>(i)]));
      threads.push_back(new CallThread);
      armed.push_back(false);
      if (!copies.back()->Load()) Say("a copy could not be loaded\n");
    }
  }
  void Arm(int i) {
    threads[i]->Run([&] { copies[i]->arm(); });
    armed[i] = true;
  }
  void Disarm(int i) {
    threads[i]->Run([&] { copies[i]->disarm(); });
    armed[i] = false;
  }
  // A trap of the copy on its thread, inside an export: whether it came back to its guard.
  bool TrapReturnsToItsGuard(int i) {
    const bool wasArmed = armed[i];
    if (!wasArmed) Arm(i);
    int result = 0;
    threads[i]->Run([&] { result = copies[i]->guardedDivide(); });
    if (!wasArmed) Disarm(i);
    return result == 1;
  }
};

ExitingCopies* g_exitingCopies = nullptr;

// A host that keeps its copies in an object made before it loads them unloads one of them from
// its exit-time code (an exit function registered before the load), and goes on with the other:
// its traps come back to its guard, the host's own trap meets the host's handler, and afterwards,
// also once the other copy is unloaded too, the host's handler is the process's. Before the exit
// the copies overlap, each on a thread of its own, in the orders of the table; in some the
// staying copy's thread is inside an export while the process exits.
struct ExitUnloadCase {
  const char* name;
  std::vector<Step> before;  // kArm and kDisarm only
  int gone;                  // the copy the exit-time code unloads
};
const ExitUnloadCase kExitUnloadCases[] = {
    {"both armed and disarmed in turn, the first loaded unloaded",
     {{0, kArm}, {1, kArm}, {0, kDisarm}, {1, kDisarm}},
     0},
    {"both armed and disarmed in turn, the last loaded unloaded",
     {{0, kArm}, {1, kArm}, {0, kDisarm}, {1, kDisarm}},
     1},
    {"the staying copy inside an export at the exit, its handler over the unloaded one's",
     {{0, kArm}, {1, kArm}, {0, kDisarm}},
     0},
    {"the staying copy inside an export at the exit, its handler under the unloaded one's",
     {{1, kArm}, {0, kArm}, {0, kDisarm}},
     0},
    {"the unloaded copy alone armed before the exit", {{0, kArm}, {0, kDisarm}}, 0},
    {"the unloaded copy never armed", {{1, kArm}, {1, kDisarm}}, 0},
};

const ExitUnloadCase* g_exitUnloadCase = nullptr;

void UnloadACopyAtTheExit() {
  ExitingCopies& e = *g_exitingCopies;
  const int gone = g_exitUnloadCase->gone;
  const int stays = 1 - gone;
  e.copies[gone]->Unload();
  if (!e.TrapReturnsToItsGuard(stays)) Say("a trap of the staying copy missed its guard\n");
  if (!HostTrapMeetsTheCountingHandler()) Say("the host's trap missed its handler\n");
  if (e.armed[stays]) e.Disarm(stays);
  if (!CountingHostHandlerInPlace()) Say("afterwards the host's handler is not in place\n");
  if (!HostTrapMeetsTheCountingHandler()) Say("afterwards the host's trap missed its handler\n");
  e.copies[stays]->Unload();
  if (!CountingHostHandlerInPlace() || !HostTrapMeetsTheCountingHandler())
    Say("after both unloads the host's handler does not take the host's trap\n");
  Say("checked\n");
}

TEST(FPTrapCopies, ACopyUnloadedByTheHostsExitTimeCodeLeavesTheOtherCopyItsChain) {
  for (const ExitUnloadCase& c : kExitUnloadCases) {
    SCOPED_TRACE(c.name);
    CopiedLibraries libraries;
    ASSERT_EQ(libraries.paths.size(), 2u);
    const std::string said = ExitingChildSays([&] {
      g_exitUnloadCase = &c;
      std::atexit(UnloadACopyAtTheExit);
      g_exitingCopies = new ExitingCopies(libraries, 2);
      for (const Step& step : c.before) {
        if (step.op == kArm) {
          g_exitingCopies->Arm(step.copy);
        } else {
          g_exitingCopies->Disarm(step.copy);
        }
      }
    });
    EXPECT_EQ(said, "checked\n");
  }
}

// The host exits while a thread of each copy is inside an export, the second copy's handler over
// the first's: once the trap layer's destructors have run at the exit, each thread's trap still
// comes back to its guard and the host's own trap meets the host's handler.
int g_layersDestroyed = 0;

void CheckAfterTheLayersDestructors() {
  ExitingCopies& e = *g_exitingCopies;
  if (++g_layersDestroyed < static_cast<int>(e.copies.size())) return;
  for (size_t i = 0; i < e.copies.size(); ++i)
    if (!e.TrapReturnsToItsGuard(static_cast<int>(i)))
      Say("after the destructors a trap of copy " + std::to_string(i + 1) + " missed its guard\n");
  if (!HostTrapMeetsTheCountingHandler()) Say("after the destructors the host's trap missed\n");
  Say("checked\n");
}

TEST(FPTrapCopies, AtTheHostsExitAThreadInsideAnExportKeepsItsTrapsGuarded) {
  for (int copies = 1; copies <= 2; ++copies) {
    SCOPED_TRACE(std::to_string(copies) + " copies");
    CopiedLibraries libraries;
    ASSERT_EQ(libraries.paths.size(), 2u);
    const std::string said = ExitingChildSays([&] {
      g_exitingCopies = new ExitingCopies(libraries, copies);
      for (int i = 0; i < copies; ++i) {
        g_exitingCopies->copies[i]->afterDestructor(CheckAfterTheLayersDestructors);
        g_exitingCopies->Arm(i);
      }
    });
    EXPECT_EQ(said, "checked\n");
  }
}

}  // namespace
