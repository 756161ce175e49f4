// Two copies of the trap layer in one process, each in a library of its own (as two unpacked
// copies of a unit are), their exports running on two threads and overlapping in every order:
// afterwards the host's own handler is the process's and takes the host's traps, each copy's
// traps come back to its own guard meanwhile, and no copy's handler passes a signal on to
// itself or to a copy that has been unloaded.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "forked_run.h"
#include "host_sigfpe.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The copies

struct Copy {
  std::string path;
  void* handle = nullptr;
  void (*arm)() = nullptr;
  void (*disarm)() = nullptr;
  int (*guardedDivide)() = nullptr;

  explicit Copy(const std::string& library) : path(library) {}
  bool Load() {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    arm = reinterpret_cast<void (*)()>(dlsym(handle, "probe_arm"));
    disarm = reinterpret_cast<void (*)()>(dlsym(handle, "probe_disarm"));
    guardedDivide = reinterpret_cast<int (*)()>(dlsym(handle, "probe_guarded_divide"));
    return Loaded();
  }
  ~Copy() { Unload(); }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  bool Loaded() const { return handle && arm && disarm && guardedDivide; }
  void Unload() {
    if (handle) dlclose(handle);
    handle = nullptr;
  }
};

// A folder with the probe library copied in twice under two names: two libraries for the loader.
struct CopiedLibraries {
  std::string folder;
  std::vector<std::string> paths;

  CopiedLibraries() {
    char pattern[] = "/tmp/fp-trap-copies-XXXXXX";
    if (!mkdtemp(pattern)) return;
    folder = pattern;
    for (const char* name : {"first.so", "second.so"}) {
      const std::string path = folder + "/" + name;
      std::filesystem::copy_file(FP_TRAP_PROBE_LIBRARY, path);
      paths.push_back(path);
    }
  }
  ~CopiedLibraries() {
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
};

// A thread that runs one call at a time for the caller, who waits for it.
class CallThread {
 public:
  CallThread() : thread_([this] { Serve(); }) {}
  ~CallThread() {
    Run({});
    thread_.join();
  }
  void Run(std::function<void()> call) {
    std::unique_lock<std::mutex> lock(mutex_);
    call_ = std::move(call);
    pending_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !pending_; });
  }

 private:
  void Serve() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return pending_; });
      std::function<void()> call = std::move(call_);
      const bool end = !call;
      if (call) {
        lock.unlock();
        call();
        lock.lock();
      }
      pending_ = false;
      changed_.notify_all();
      if (end) return;
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> call_;
  bool pending_ = false;
  std::thread thread_;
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

std::string RunOrder(const Order& order) {
  testmaster::SetSigFpeDisposition(HostSigFpeHandler);

  CopiedLibraries libraries;
  if (libraries.paths.size() != 2) return "the probe library could not be copied\n";
  Copy first(libraries.paths[0]);
  Copy second(libraries.paths[1]);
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

}  // namespace
