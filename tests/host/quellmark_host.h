// Quellmark inside a host with threads and signals of its own, as the host tests run it: a freshly
// unpacked copy of the unit, instances with a log of their own, a worker thread that steps one,
// and each case in a forked child.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "forked_run.h"
#include "host_units.h"
#include "test_master.h"

namespace quellmarkhost {

#ifndef HOST_SLOWDOWN
#define HOST_SLOWDOWN 1
#endif
constexpr int kTimeoutSeconds = 120 * HOST_SLOWDOWN;
constexpr double kStep = 1e-3;

inline pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

inline void SendToThread(pid_t tid) { syscall(SYS_tgkill, getpid(), tid, SIGFPE); }

// Waits until done() holds, at most `seconds`; false when it did not.
inline bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done())
    if (std::chrono::steady_clock::now() > until) return false;
  return true;
}

inline bool QuellmarkBuilt() {
  return access(testmaster::FmuArchivePath("Quellmark").c_str(), R_OK) == 0;
}

// A freshly unpacked copy of Quellmark, which can be unloaded again.
struct LoadedUnit {
  testmaster::ExtractedFmu fmu{testmaster::FmuArchivePath("Quellmark")};
  std::string library = fmu.LibraryPath("Quellmark");
  std::string guid = fmu.RootAttribute("guid");
  fmi2ValueReference rackForce = hostunits::RefOf(fmu.modelDescription, "rackForce");
  fmi2ValueReference steerAngle = hostunits::RefOf(fmu.modelDescription, "steerAngle");
  testmaster::TestMaster master{library};
  const testmaster::Fmi2Functions& f = master.fmi();

  // "" when the library is gone from the process afterwards.
  std::string Unload() {
    master.Unload();
    return testmaster::LibraryLoaded(library) ? "the unit stayed loaded after dlclose\n" : "";
  }
};

// One instance with a log of its own, stepped by one thread at a time.
class Instance {
 public:
  Instance(LoadedUnit* unit, const char* name) : unit_(unit) {
    callbacks_.logger = &Instance::Logger;
    callbacks_.allocateMemory = [](size_t n, size_t size) { return std::calloc(n, size); };
    callbacks_.freeMemory = [](void* p) { std::free(p); };
    callbacks_.stepFinished = nullptr;
    callbacks_.componentEnvironment = this;
    const std::string uri = unit->fmu.ResourcesUri();
    c_ = unit->f.fmi2Instantiate(name, fmi2CoSimulation, unit->guid.c_str(), uri.c_str(),
                                 &callbacks_, fmi2False, fmi2True);
  }
  ~Instance() {
    if (c_) unit_->f.fmi2FreeInstance(c_);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Set up and initialised with its inputs; "" when all went well.
  std::string Start() {
    const testmaster::Fmi2Functions& f = unit_->f;
    const fmi2ValueReference refs[] = {unit_->steerAngle, unit_->rackForce};
    const double values[] = {0.1, 200.0};
    if (!c_) return "no instance\n";
    if (f.fmi2SetupExperiment(c_, fmi2False, 0.0, 0.0, fmi2False, 0.0) != fmi2OK ||
        f.fmi2EnterInitializationMode(c_) != fmi2OK ||
        f.fmi2SetReal(c_, refs, 2, values) != fmi2OK || f.fmi2ExitInitializationMode(c_) != fmi2OK)
      return "the instance did not start:\n" + LogText();
    return "";
  }

  fmi2Status Step() {
    const fmi2Status status = unit_->f.fmi2DoStep(c_, time_, kStep, fmi2True);
    if (status == fmi2OK) time_ += kStep;
    return status;
  }
  // n steps; "" when each answered fmi2OK.
  std::string Steps(int n) {
    for (int i = 0; i < n; ++i)
      if (Step() != fmi2OK) return "a step failed:\n" + LogText();
    return "";
  }
  void SetRackForce(double force) { unit_->f.fmi2SetReal(c_, &unit_->rackForce, 1, &force); }

  bool Logged(const char* text) const { return LogText().find(text) != std::string::npos; }
  std::string LogText() const {
    std::string all;
    for (const std::string& line : log_) all += line + "\n";
    return all;
  }

 private:
  static void Logger(fmi2ComponentEnvironment env, fmi2String, fmi2Status status,
                     fmi2String category, fmi2String message, ...) {
    char text[4096];
    va_list args;
    va_start(args, message);
    std::vsnprintf(text, sizeof text, message ? message : "", args);
    va_end(args);
    static_cast<Instance*>(env)->log_.push_back(std::to_string(status) + " " +
                                                (category ? category : "") + ": " + text);
  }

  LoadedUnit* unit_;
  fmi2CallbackFunctions callbacks_{};
  fmi2Component c_ = nullptr;
  double time_ = 0.0;
  std::vector<std::string> log_;
};

// The unit's handler (the only one here with SA_SIGINFO) is the process's.
inline bool UnitHandlerInPlace() {
  struct sigaction current;
  sigaction(SIGFPE, nullptr, &current);
  return (current.sa_flags & SA_SIGINFO) != 0;
}

// A worker that steps an instance until told to stop, counting its steps.
class SteppingWorker {
 public:
  explicit SteppingWorker(Instance* instance)
      : thread_([this, instance] {
          threadId_ = ThreadId();
          while (!stop_) {
            if (instance->Step() != fmi2OK) {
              failure_ = "a step of the worker failed:\n" + instance->LogText();
              break;
            }
            ++steps_;
          }
          done_ = true;
        }) {}
  ~SteppingWorker() { Stop(); }

  // Waits until the unit's handler is in place (the worker is inside a step that runs the
  // model's code with traps); false when it was not seen within a few seconds.
  bool WaitForUnitHandler() const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10 * HOST_SLOWDOWN);
    while (!done_ && std::chrono::steady_clock::now() < until)
      if (UnitHandlerInPlace()) return true;
    return false;
  }
  // Waits until the worker has finished n more steps.
  void WaitForSteps(long n) const {
    const long until = steps_ + n;
    while (steps_ < until && !done_) std::this_thread::yield();
  }
  // The worker's thread, for tgkill.
  pid_t Id() const {
    while (threadId_ == 0) std::this_thread::yield();
    return threadId_;
  }
  std::string Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return failure_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::atomic<long> steps_{0};
  std::atomic<pid_t> threadId_{0};
  std::string failure_;
  std::thread thread_;
};

inline std::string RunInChild(const std::function<std::string()>& body) {
  const testmaster::ForkedOutcome outcome = testmaster::RunForked(
      [&]() -> std::string {
        const rlimit noCore = {0, 0};  // a child ended by SIGFPE leaves no core file
        setrlimit(RLIMIT_CORE, &noCore);
        return body();
      },
      kTimeoutSeconds);
  return testmaster::Describe(outcome);
}

}  // namespace quellmarkhost
