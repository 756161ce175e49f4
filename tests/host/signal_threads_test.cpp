// Quellmark inside a host with threads and signal masks of its own: instances stepping on two
// threads at once, traps of the host's own code on other threads while the unit's handler is in
// place, a SIGFPE disposition the host sets meanwhile, SIGFPE blocked by the host, SIGFPE sent by
// the host (a flood, to a host that waits for it with sigwait), a fork and an unload while
// another thread is inside a step. Each case runs in a forked child; a case whose child dies or
// hangs fails.
#include <gtest/gtest.h>

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host_sigfpe.h"
#include "quellmark_host.h"

namespace {

using quellmarkhost::Instance;
using quellmarkhost::LoadedUnit;
using quellmarkhost::QuellmarkBuilt;
using quellmarkhost::RunInChild;
using quellmarkhost::SendToThread;
using quellmarkhost::SteppingWorker;
using quellmarkhost::ThreadId;
using quellmarkhost::UnitHandlerInPlace;
using quellmarkhost::WaitFor;

constexpr double kTrappingForce = 1e300;  // makes the model's equations overflow
constexpr const char kTrapText[] = "***Floating Point exception!***";

// ---------------------------------------------------------------------------------------------
// The host's own signal handling

using testmaster::HostSigFpeHandler;
using testmaster::HostTrapReachesItsHandler;
using testmaster::SetSigFpeDisposition;
using testmaster::SigFpeDispositionIs;

std::string HandlerAfterwards(const char* when) {
  std::string report;
  if (!SigFpeDispositionIs(HostSigFpeHandler))
    report += std::string("the SIGFPE disposition is not the host's ") + when + "\n";
  if (!HostTrapReachesItsHandler())
    report += std::string("the host's own trap did not reach its handler ") + when + "\n";
  return report;
}

// ---------------------------------------------------------------------------------------------
// The cases

// Two instances stepping at once, one on each of two threads, twenty times over: afterwards the
// host's handler is the process's and takes the host's own traps, with the unit loaded and after
// it is unloaded. With two copies of the unit, each instance is of a copy of its own.
TEST(QuellmarkThreads, TwoInstancesOnTwoThreadsLeaveTheHostItsHandler) {
  if (!QuellmarkBuilt()) GTEST_SKIP() << "Quellmark is not built";
  for (const bool twoCopies : {false, true}) {
    SCOPED_TRACE(twoCopies ? "two copies of the unit" : "one copy of the unit");
    const std::string outcome = RunInChild([&]() -> std::string {
      SetSigFpeDisposition(HostSigFpeHandler);
      LoadedUnit first;
      std::optional<LoadedUnit> second;
      if (twoCopies) second.emplace();
      std::string report;
      {
        Instance a(&first, "a");
        Instance b(twoCopies ? &*second : &first, "b");
        report = a.Start() + b.Start();
        for (int round = 0; round < 20 && report.empty(); ++round) {
          std::string ra, rb;
          std::thread ta([&] { ra = a.Steps(100); });
          std::thread tb([&] { rb = b.Steps(100); });
          ta.join();
          tb.join();
          report += ra + rb;
        }
      }
      if (!report.empty()) return report;
      report += HandlerAfterwards("with the unit loaded");
      if (second) report += second->Unload();
      report += first.Unload();
      return report + HandlerAfterwards("after the unit was unloaded");
    });
    EXPECT_EQ(outcome, "");
  }
}

// A step that traps on one thread fails with its message; the instance on the other thread
// steps on as if nothing happened.
TEST(QuellmarkThreads, ATrapOnOneThreadFailsThatStepWhileTheOtherStepsOn) {
  if (!QuellmarkBuilt()) GTEST_SKIP() << "Quellmark is not built";
  const std::string outcome = RunInChild([]() -> std::string {
    LoadedUnit unit;
    std::string report;
    for (int round = 0; round < 10 && report.empty(); ++round) {
      Instance steady(&unit, "steady");
      Instance trapping(&unit, "trapping");
      report = steady.Start() + trapping.Start();
      if (!report.empty()) return report;
      std::string steadyReport, trapReport;
      std::thread ts([&] { steadyReport = steady.Steps(200); });
      std::thread tt([&] {
        trapReport = trapping.Steps(50);
        if (!trapReport.empty()) return;
        trapping.SetRackForce(kTrappingForce);
        const fmi2Status status = trapping.Step();
        if (status != fmi2Error)
          trapReport = "the trapping step answered " + std::to_string(status) + "\n";
        if (!trapping.Logged(kTrapText))
          trapReport += "no floating-point message:\n" + trapping.LogText();
      });
      ts.join();
      tt.join();
      report = steadyReport + trapReport;
    }
    return report;
  });
  EXPECT_EQ(outcome, "");
}

// The host's own trap on its main thread, while another thread is inside a step of the unit with
// the unit's handler in place: under SIG_DFL it ends the process as the default action does;
// under the host's handler it reaches that handler.
TEST(QuellmarkThreads, AHostThreadsOwnTrapMeetsTheHostsDisposition) {
  if (!QuellmarkBuilt()) GTEST_SKIP() << "Quellmark is not built";
  const std::string killedByFpe = std::string("crashed: killed by signal ") + strsignal(SIGFPE);
  const struct {
    const char* name;
    void (*disposition)(int);
    std::string outcome;
  } cases[] = {{"SIG_DFL", SIG_DFL, killedByFpe}, {"the host's handler", HostSigFpeHandler, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string outcome = RunInChild([&]() -> std::string {
      SetSigFpeDisposition(c.disposition);
      LoadedUnit unit;
      Instance instance(&unit, "worker");
      std::string report = instance.Start();
      if (!report.empty()) return report;
      SteppingWorker worker(&instance);
      for (int attempt = 0; attempt < 50 && report.empty(); ++attempt) {
        if (!worker.WaitForUnitHandler()) return "the unit's handler was never seen\n";
        if (!HostTrapReachesItsHandler())
          report = c.disposition == SIG_DFL
                       ? "the host's trap under SIG_DFL did not end the process\n"
                       : "the host's trap did not reach its handler\n";
      }
      return report + worker.Stop();
    });
    EXPECT_EQ(outcome, c.outcome);
  }
}

// A handler that the host installs while another thread is inside a step, with the unit's handler
// in place, is the host's disposition from then on: the unit's later steps keep it.
TEST(QuellmarkThreads, AHandlerTheHostInstallsDuringAStepIsInForceAfterwards) {
  if (!QuellmarkBuilt()) GTEST_SKIP() << "Quellmark is not built";
  const std::string outcome = RunInChild([]() -> std::string {
    LoadedUnit unit;
    Instance instance(&unit, "worker");
    std::string report = instance.Start();
    if (!report.empty()) return report;
    {
      SteppingWorker worker(&instance);
      for (int attempt = 0; attempt < 10 && report.empty(); ++attempt) {
        SetSigFpeDisposition(SIG_DFL);
        if (!worker.WaitForUnitHandler()) return "the unit's handler was never seen\n";
        SetSigFpeDisposition(HostSigFpeHandler);
        worker.WaitForSteps(3);
        // Between the steps (and inside them before the unit's first trapping call) the host's
        // handler must stand.
        for (int sample = 0; sample < 10000 && report.empty(); ++sample) {
          struct sigaction current;
          sigaction(SIGFPE, nullptr, &current);
          const bool unit = current.sa_flags & SA_SIGINFO;
          if (!unit && current.sa_handler != HostSigFpeHandler)
            report = "the handler installed during a step was replaced when the step ended\n";
        }
      }
      report += worker.Stop();
    }
    return report + HandlerAfterwards("after the steps");
  });
  EXPECT_EQ(outcome, "");
}

// A host that blocks SIGFPE (a worker thread blocking every signal, as hosts that wait for
// signals in one thread do): a step that traps fails with its message, the host lives, the
// thread's mask is the host's again afterwards, and the host's handler is not called.
TEST(QuellmarkThreads, AStepThatTrapsWithSigfpeBlockedFailsWithAMessage) {
  if (!QuellmarkBuilt()) GTEST_SKIP() << "Quellmark is not built";
  const struct {
    const char* name;
    bool onWorker;  // on a worker thread that blocks every signal; else on the main thread
    void (*disposition)(int);
  } cases[] = {{"main thread", false, SIG_DFL},
               {"worker thread blocking every signal", true, SIG_DFL},
               {"main thread with a handler of the host", false, HostSigFpeHandler}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string outcome = RunInChild([&]() -> std::string {
      SetSigFpeDisposition(c.disposition);
      const auto run = [&]() -> std::string {
        sigset_t blocked;
        if (c.onWorker) {
          sigfillset(&blocked);
        } else {
          sigemptyset(&blocked);
          sigaddset(&blocked, SIGFPE);
        }
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        sigset_t before;
        pthread_sigmask(SIG_SETMASK, nullptr, &before);
        LoadedUnit unit;
        Instance instance(&unit, "blocked");
        std::string report = instance.Start();
        if (report.empty()) report = instance.Steps(3);
        if (!report.empty()) return report;
        instance.SetRackForce(kTrappingForce);
        const fmi2Status status = instance.Step();
        if (status != fmi2Error)
          report += "the trapping step answered " + std::to_string(status) + "\n";
        if (!instance.Logged(kTrapText))
          report += "no floating-point message:\n" + instance.LogText();
        sigset_t after;
        pthread_sigmask(SIG_SETMASK, nullptr, &after);
        for (int s = 1; s < NSIG; ++s)
          if (sigismember(&before, s) != sigismember(&after, s))
            report += "the thread's mask changed for signal " + std::to_string(s) + "\n";
        if (testmaster::HostSigFpeHandlerCalls() != 0) report += "the host's handler ran\n";
        return report;
      };
      if (!c.onWorker) return run();
      std::string report;
      std::thread worker([&] { report = run(); });
      worker.join();
      return report;
    });
    EXPECT_EQ(outcome, "");
  }
}

// ---------------------------------------------------------------------------------------------
// SIGFPE sent by the host while another thread is inside a step

// A second of SIGFPEs sent as fast as the host can to a host thread blocked in read(), while
// another thread steps with the unit's handler in place: the host's handler takes them without
// nesting (the thread's stack would overflow), and read() goes on as under the host's SA_RESTART.
TEST(QuellmarkSignals, AFloodOfSentSigfpesMeetsTheHostsHandlerUnderItsFlags) {
  if (!QuellmarkBuilt()) GTEST_SKIP() << "Quellmark is not built";
  const std::string outcome = RunInChild([]() -> std::string {
    sigset_t none;
    sigemptyset(&none);
    testmaster::SetCountingSigFpeHandler(SA_RESTART, none);
    LoadedUnit unit;
    Instance instance(&unit, "worker");
    std::string report = instance.Start();
    if (!report.empty()) return report;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "no pipe\n";
    std::atomic<pid_t> readerId{0};
    std::atomic<int> interrupted{0};
    std::thread reader([&] {
      readerId = ThreadId();
      char byte;
      for (;;) {
        const ssize_t n = read(pipeFds[0], &byte, 1);
        if (n < 0 && errno == EINTR) {
          ++interrupted;
          continue;
        }
        break;
      }
    });
    WaitFor([&] { return readerId != 0; }, 10);
    long sent = 0;
    {
      SteppingWorker worker(&instance);
      if (!worker.WaitForUnitHandler()) report = "the unit's handler was never seen\n";
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      while (report.empty() && std::chrono::steady_clock::now() < until) {
        SendToThread(readerId);
        ++sent;
      }
      report += worker.Stop();
    }
    if (write(pipeFds[1], "x", 1) != 1) report += "the pipe could not be written\n";
    reader.join();
    if (interrupted > 0)
      report += "read() was interrupted " + std::to_string(interrupted.load()) + " times by " +
                std::to_string(sent) + " signals\n";
    if (testmaster::CountingSigFpeHandlerCalls() == 0) report += "the host's handler never ran\n";
    return report;
  });
  EXPECT_EQ(outcome, "");
}

// A host that blocks SIGFPE in every thread and takes it with sigwait, while a thread steps: a
// SIGFPE sent to the process is the process's, one sent to the stepping thread (also before its
// step) stays pending there, until the host takes it; under the default action and under a
// handler of the host's, which never runs.
TEST(QuellmarkSignals, ASigfpeTheHostBlocksStaysPendingForItsSigwait) {
  if (!QuellmarkBuilt()) GTEST_SKIP() << "Quellmark is not built";
  const struct {
    const char* name;
    bool toTheSteppingThread;  // else to the process
    bool hostHandler;          // else the default action
  } cases[] = {{"to the process, default action", false, false},
               {"to the process, a handler of the host's", false, true},
               {"to the stepping thread, default action", true, false},
               {"to the stepping thread, a handler of the host's", true, true}};
  constexpr int kSignals = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string outcome = RunInChild([&]() -> std::string {
      sigset_t fpe;
      sigemptyset(&fpe);
      sigaddset(&fpe, SIGFPE);
      if (c.hostHandler) {
        testmaster::SetCountingSigFpeHandler(SA_RESTART, fpe);
      } else {
        SetSigFpeDisposition(SIG_DFL);
      }
      pthread_sigmask(SIG_BLOCK, &fpe, nullptr);  // every thread started from here blocks it
      LoadedUnit unit;
      Instance instance(&unit, "worker");
      std::string report = instance.Start();
      if (!report.empty()) return report;
      std::atomic<int> taken{0};
      std::atomic<int> fromElsewhere{0};  // taken with another sender than this process
      // The host's sigwait: takes what is pending for the process or the calling thread, or
      // comes within `seconds`. As sigwait, it waits on when woken for a signal that another
      // thread took meanwhile (EINTR).
      const auto take = [&](int seconds) {
        siginfo_t info;
        const timespec wait = {seconds, 0};
        int sig;
        do {
          sig = sigtimedwait(&fpe, &info, &wait);
        } while (sig < 0 && errno == EINTR);
        if (sig != SIGFPE) return;
        if (info.si_pid != getpid()) ++fromElsewhere;
        ++taken;
      };
      std::atomic<bool> stop{false};
      std::atomic<long> steps{0};
      std::string stepFailure;
      std::atomic<pthread_t> stepper{};
      std::thread worker([&] {
        if (c.toTheSteppingThread) {
          pthread_kill(pthread_self(), SIGFPE);  // pending before the step
          if (instance.Step() != fmi2OK) stepFailure = "a step failed:\n" + instance.LogText();
          take(0);
          if (taken != 1) stepFailure += "the SIGFPE pending before the step was not kept\n";
        }
        stepper = pthread_self();
        while (!stop && stepFailure.empty()) {
          if (instance.Step() != fmi2OK) stepFailure = "a step failed:\n" + instance.LogText();
          if (c.toTheSteppingThread) take(0);
          ++steps;
        }
      });
      WaitFor([&] { return stepper.load() != pthread_t{} || !stepFailure.empty(); }, 10);
      const int before = taken;
      for (int i = 0; i < kSignals && report.empty() && stepFailure.empty(); ++i) {
        if (c.toTheSteppingThread) {
          pthread_kill(stepper, SIGFPE);
        } else {
          kill(getpid(), SIGFPE);
        }
        // The host waits for it from two steps later on: a step that took it has ended, and
        // until then only the stepping thread could have taken it.
        const long until = steps + 2;
        WaitFor([&] { return steps >= until || !stepFailure.empty(); }, 10 * HOST_SLOWDOWN);
        if (!c.toTheSteppingThread) take(10 * HOST_SLOWDOWN);
        if (!WaitFor([&] { return taken >= before + i + 1; }, 10 * HOST_SLOWDOWN))
          report = "sent SIGFPE " + std::to_string(i) + " was not pending for the host\n";
      }
      stop = true;
      worker.join();
      report += stepFailure;
      if (fromElsewhere > 0) report += "a SIGFPE was taken with another sender\n";
      if (testmaster::CountingSigFpeHandlerCalls() != 0) report += "the host's handler ran\n";
      return report;
    });
    EXPECT_EQ(outcome, "");
  }
}

// The SIGFPE bit of a signal mask as /proc/self/task/<tid>/status shows it in `field` (SigBlk,
// SigPnd for the thread, ShdPnd for the process).
bool SigFpeIn(pid_t tid, const char* field) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/status";
  FILE* status = std::fopen(path.c_str(), "r");
  if (!status) return false;
  char line[256];
  unsigned long long mask = 0;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, field, length) == 0 && line[length] == ':')
      mask = std::strtoull(line + length + 1, nullptr, 16);
  std::fclose(status);
  return (mask >> (SIGFPE - 1)) & 1;
}

// A host thread that blocks SIGFPE is sent one to itself (tgkill) and one to the process (kill,
// which only that thread, inside an export with SIGFPE let through, can take) during one step:
// after the step both are pending as they were sent, one for the thread and one for the
// process, and the host's handler never ran. A round counts when the stepping thread was inside
// the same export from before the first signal until after the second.
TEST(QuellmarkSignals, TwoSigfpesSentDuringOneExportArePendingAsSentAfterIt) {
  if (!QuellmarkBuilt()) GTEST_SKIP() << "Quellmark is not built";
  constexpr int kRounds = 40;
  constexpr int kMostRounds = 100 * kRounds;
  const std::string outcome = RunInChild([]() -> std::string {
    sigset_t fpe;
    sigemptyset(&fpe);
    sigaddset(&fpe, SIGFPE);
    testmaster::SetCountingSigFpeHandler(SA_RESTART, fpe);
    pthread_sigmask(SIG_BLOCK, &fpe, nullptr);  // every thread started from here blocks it
    LoadedUnit unit;
    Instance instance(&unit, "worker");
    std::string report = instance.Start();
    if (!report.empty()) return report;
    // The signal pending for the thread, else for the process, as it was queued: the C
    // library's sigtimedwait tells a tgkill as a kill.
    const auto take = [&fpe](siginfo_t* info) {
      const timespec now = {0, 0};
      return static_cast<int>(syscall(SYS_rt_sigtimedwait, &fpe, info, &now, sizeof(uint64_t)));
    };
    std::atomic<pid_t> stepper{0};
    std::atomic<long> steps{0};
    std::atomic<int> sent{0};   // rounds whose two signals are on their way
    std::atomic<int> taken{0};  // rounds whose signals the stepper has taken again
    std::vector<std::atomic<bool>> inOneExport(kMostRounds);
    std::atomic<int> counted{0};
    std::atomic<bool> stop{false};
    std::string failure;
    std::thread worker([&] {
      stepper = ThreadId();
      while (!stop && failure.empty()) {
        if (instance.Step() != fmi2OK) {
          failure = "a step failed:\n" + instance.LogText();
          break;
        }
        ++steps;
        const int round = sent;
        if (round == taken) continue;
        const bool forThread = SigFpeIn(ThreadId(), "SigPnd");
        const bool forProcess = SigFpeIn(ThreadId(), "ShdPnd");
        siginfo_t first{}, second{};
        const int a = take(&first);
        const int b = take(&second);
        if (inOneExport[static_cast<size_t>(round - 1)]) {
          std::string lost;
          if (!forThread) lost += "none was pending for the thread; ";
          if (!forProcess) lost += "none was pending for the process; ";
          if (a != SIGFPE || first.si_code != SI_TKILL || first.si_pid != getpid())
            lost += "the thread's was not the one sent to it; ";
          // The thread queues the process's again, with the sender kept: a thread other than
          // the main one only with the code of sigqueue.
          if (b != SIGFPE || (second.si_code != SI_USER && second.si_code != SI_QUEUE) ||
              second.si_pid != getpid())
            lost += "the process's was not the one sent to it; ";
          if (!lost.empty()) failure = "round " + std::to_string(round) + ": " + lost + "\n";
          ++counted;
        }
        taken = round;
      }
    });
    WaitFor([&] { return stepper != 0; }, 10);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20 * HOST_SLOWDOWN);
    while (counted < kRounds && failure.empty() && sent < kMostRounds &&
           std::chrono::steady_clock::now() < until) {
      if (taken != sent) continue;
      const long before = steps;
      if (SigFpeIn(stepper, "SigBlk")) continue;  // not inside a step with its traps on
      syscall(SYS_tgkill, getpid(), stepper.load(), SIGFPE);
      kill(getpid(), SIGFPE);
      inOneExport[static_cast<size_t>(sent.load())] =
          !SigFpeIn(stepper, "SigBlk") && steps == before;
      ++sent;
    }
    WaitFor([&] { return taken == sent || !failure.empty(); }, 10 * HOST_SLOWDOWN);
    stop = true;
    worker.join();
    report += failure;
    if (failure.empty() && counted < kRounds)
      report += "only " + std::to_string(counted.load()) + " of " + std::to_string(sent.load()) +
                " rounds came inside one export\n";
    if (testmaster::CountingSigFpeHandlerCalls() != 0) report += "the host's handler ran\n";
    return report;
  });
  EXPECT_EQ(outcome, "");
}

// A child forked while another thread is inside a step, with the unit's handler in place: the
// child has the host's disposition, and the host's own trap reaches the host's handler there.
TEST(QuellmarkSignals, AChildForkedDuringAStepHasTheHostsDisposition) {
  if (!QuellmarkBuilt()) GTEST_SKIP() << "Quellmark is not built";
  const std::string outcome = RunInChild([]() -> std::string {
    SetSigFpeDisposition(HostSigFpeHandler);
    LoadedUnit unit;
    Instance instance(&unit, "worker");
    std::string report = instance.Start();
    if (!report.empty()) return report;
    SteppingWorker worker(&instance);
    for (int fork = 0; fork < 20 && report.empty(); ++fork) {
      if (!worker.WaitForUnitHandler()) return "the unit's handler was never seen\n";
      std::fflush(stdout);
      std::fflush(stderr);
      const pid_t child = ::fork();
      if (child == 0)
        _exit(SigFpeDispositionIs(HostSigFpeHandler) && HostTrapReachesItsHandler() ? 0 : 1);
      int status = 0;
      waitpid(child, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        report =
            "the child of fork " + std::to_string(fork) + " did not have the host's disposition\n";
    }
    return report + worker.Stop();
  });
  EXPECT_EQ(outcome, "");
}

// The host's handler, which runs a while: until the unit has been unloaded.
std::atomic<bool> g_slowHandlerEntered{false};
std::atomic<bool> g_slowHandlerUnderTheUnit{false};  // the unit's handler stood at its entry
std::atomic<bool> g_slowHandlerMayReturn{false};
std::atomic<bool> g_slowHandlerReturned{false};

void SlowHostHandler(int) {
  g_slowHandlerUnderTheUnit = UnitHandlerInPlace();
  g_slowHandlerEntered = true;
  const timespec pause = {0, 1000000};
  for (int i = 0; i < 20000 && !g_slowHandlerMayReturn; ++i) nanosleep(&pause, nullptr);
  g_slowHandlerReturned = true;
}

// A SIGFPE sent to a host thread while another thread is inside a step reaches the host's
// handler, which is still running when the host has ended the step, freed the instance and
// unloaded the unit: it returns into the host's code as always.
TEST(QuellmarkSignals, TheUnitIsUnloadedWhileTheHostsHandlerRuns) {
  if (!QuellmarkBuilt()) GTEST_SKIP() << "Quellmark is not built";
  const std::string outcome = RunInChild([]() -> std::string {
    SetSigFpeDisposition(SlowHostHandler);
    std::atomic<pid_t> hostThread{0};
    std::atomic<bool> stop{false};
    std::thread idle([&] {
      hostThread = ThreadId();
      const timespec pause = {0, 1000000};
      while (!stop) nanosleep(&pause, nullptr);
    });
    WaitFor([&] { return hostThread != 0; }, 10);
    std::string report;
    bool underTheUnit = false;
    for (int attempt = 0; attempt < 20 && !underTheUnit && report.empty(); ++attempt) {
      auto unit = std::make_unique<LoadedUnit>();
      auto instance = std::make_unique<Instance>(unit.get(), "worker");
      report = instance->Start();
      if (!report.empty()) break;
      g_slowHandlerEntered = false;
      g_slowHandlerMayReturn = false;
      g_slowHandlerReturned = false;
      {
        SteppingWorker worker(instance.get());
        if (!worker.WaitForUnitHandler()) report = "the unit's handler was never seen\n";
        if (report.empty()) SendToThread(hostThread);
        if (!WaitFor([] { return g_slowHandlerEntered.load(); }, 10))
          report += "the host's handler did not run\n";
        report += worker.Stop();
      }
      underTheUnit = g_slowHandlerUnderTheUnit;
      instance.reset();
      report += unit->Unload();
      g_slowHandlerMayReturn = true;
      if (!WaitFor([] { return g_slowHandlerReturned.load(); }, 30))
        report += "the host's handler did not return\n";
    }
    stop = true;
    idle.join();
    if (report.empty() && !underTheUnit) report = "the unit's handler never passed the signal on\n";
    return report;
  });
  EXPECT_EQ(outcome, "");
}

}  // namespace

namespace {

// The host's SIGFPE handler for a thread that recovers by a jump: with SA_NODEFER, back into the
// thread's loop, as a host that leaves its faulting code does.
thread_local sigjmp_buf* t_hostLoop = nullptr;
void JumpingSigFpeHandler(int) {
  if (sigjmp_buf* loop = t_hostLoop) siglongjmp(*loop, 1);
}

// Pairs of SIGFPEs sent to a host thread whose handler jumps (SA_NODEFER) while another thread
// steps with the unit's handler in place: the second of a pair can come while the unit's handler
// passes the first on and unblocks SIGFPE for the host's handler, and the host's jump then leaves
// both handlers. Afterwards the unit is unloaded as usual.
TEST(QuellmarkSignals, AHostHandlerJumpingOutOfTheUnitsHandlerLetsTheUnitBeUnloaded) {
  if (!QuellmarkBuilt()) GTEST_SKIP() << "Quellmark is not built";
  const std::string outcome = RunInChild([]() -> std::string {
    struct sigaction jumping;
    std::memset(&jumping, 0, sizeof jumping);
    jumping.sa_handler = JumpingSigFpeHandler;
    jumping.sa_flags = SA_NODEFER;
    sigemptyset(&jumping.sa_mask);
    sigaction(SIGFPE, &jumping, nullptr);
    auto unit = std::make_unique<LoadedUnit>();
    auto instance = std::make_unique<Instance>(unit.get(), "worker");
    std::string report = instance->Start();
    if (!report.empty()) return report;
    std::atomic<pid_t> jumperId{0};
    std::atomic<bool> stop{false};
    std::atomic<long> jumps{0};
    std::thread jumper([&] {
      sigjmp_buf loop;
      if (sigsetjmp(loop, 1) != 0) ++jumps;
      t_hostLoop = &loop;
      jumperId = ThreadId();
      while (!stop) {
      }
      t_hostLoop = nullptr;
    });
    WaitFor([&] { return jumperId != 0; }, 10);
    long pairs = 0;
    {
      SteppingWorker worker(instance.get());
      if (!worker.WaitForUnitHandler()) report = "the unit's handler was never seen\n";
      // A pair at a time: a flood would nest the host's own jumps, which restore its mask
      // before they leave the handlers' frames.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      while (report.empty() && std::chrono::steady_clock::now() < until) {
        const long before = jumps;
        SendToThread(jumperId);
        SendToThread(jumperId);
        ++pairs;
        if (!WaitFor([&] { return jumps > before; }, 10 * HOST_SLOWDOWN))
          report = "a SIGFPE did not reach the host's handler\n";
      }
      report += worker.Stop();
    }
    stop = true;
    jumper.join();
    instance.reset();
    std::atomic<bool> unloaded{false};
    std::string unloadReport;
    std::thread unloader([&] {
      unloadReport = unit->Unload();
      unloaded = true;
    });
    if (!WaitFor([&] { return unloaded.load(); }, 20 * HOST_SLOWDOWN)) {
      unloader.detach();
      return report + "the unit was not unloaded within 20 s, after " + std::to_string(pairs) +
             " pairs\n";
    }
    unloader.join();
    return report + unloadReport;
  });
  EXPECT_EQ(outcome, "");
}

}  // namespace
