// The trap layer alone in a library of its own (fp_trap_copies_probe), as the tests of the layer
// inside a host load it: a copy of the library with its entry points, a thread that makes one
// call at a time for the caller, so that a copy's exports arm and disarm a thread of their own,
// and what a host's handler does to let a trap of the host's own code go on.
#pragma once

#include <dlfcn.h>
#include <signal.h>
#include <ucontext.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace fptrapprobe {

struct Copy {
  std::string path;
  void* handle = nullptr;
  void (*arm)() = nullptr;
  void (*disarm)() = nullptr;
  int (*guardedDivide)() = nullptr;
  void (*afterDestructor)(void (*hook)()) = nullptr;

  explicit Copy(const std::string& library) : path(library) {}
  bool Load() {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    arm = reinterpret_cast<void (*)()>(dlsym(handle, "probe_arm"));
    disarm = reinterpret_cast<void (*)()>(dlsym(handle, "probe_disarm"));
    guardedDivide = reinterpret_cast<int (*)()>(dlsym(handle, "probe_guarded_divide"));
    afterDestructor =
        reinterpret_cast<void (*)(void (*)())>(dlsym(handle, "probe_after_destructor"));
    return Loaded();
  }
  ~Copy() { Unload(); }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  bool Loaded() const { return handle && arm && disarm && guardedDivide && afterDestructor; }
  void Unload() {
    if (handle) dlclose(handle);
    handle = nullptr;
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

// In a host's SA_SIGINFO handler: a trap of the host's code (not a sent signal) goes on past the
// faulting instruction, which runs again with every exception masked and the flags clear.
inline void MaskExceptionsIn(const siginfo_t* info, void* context) {
#if defined(__x86_64__)
  if (info->si_code <= 0) return;
  auto* uc = static_cast<ucontext_t*>(context);
  uc->uc_mcontext.fpregs->mxcsr = (uc->uc_mcontext.fpregs->mxcsr | 0x1F80u) & ~0x3Fu;
#else
  (void)info;
  (void)context;
#endif
}

}  // namespace fptrapprobe
