// Fatal stop of the running entry.
//
// A fatal error prints its message and calls KorExit, which calls the exit slot of the
// current GlobalSystem. The slot (KorLeaveToGuard, or a function of the export layer
// that ends in it) stores the exit code in the system and unwinds the stack, running
// destructors, back to the innermost KorGuard. Exit code 1 is an error, 0 a stop of
// the model that is not an error.
//
// Every exported entry runs its work inside KorGuard:
//
//     int result = 0;
//     if (std::optional<int> code = KorGuard([&] { result = DoTheWork(); }))
//       return *code == 0 ? kModelStopped : kFailed;   // the fatal path came back
//     return result;
//
// KorGuard returns std::nullopt when the body returned normally, else the exit code of
// the stop. The system stays allocated and usable, so terminate and free still work.
// A C++ exception other than the stop (std::bad_alloc from a container) is turned into
// exit code 1 with a message; nothing escapes the guard but the unwind of a thread that the host
// ends inside it (pthread_cancel, pthread_exit), which is no stop of the model.
//
// The unwinding must never cross frames of a C library (Expat handlers, Fortran or
// SUNDIALS callbacks). Such a callback runs its body in a KorStopBarrier, hands the
// library an error status, and resumes the stop after the library has returned:
//
//     static int Callback(void* data) {              // called by the C library
//       auto* run = static_cast<Run*>(data);
//       return run->barrier.Run([&] { Work(run); }) ? 0 : -1;
//     }
//     ...
//     int status = LibrarySolve(..., Callback, &run);
//     run.barrier.Resume();                          // rethrows a held stop
//
// A KorExit outside every guard is a programming error: it is reported and aborts.
#pragma once

#include <cxxabi.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

struct GlobalSystem;

// Calls the exit slot of the current system with code; never returns.
[[noreturn]] void KorExit(int code);
// The same with the code passed by address (library convention).
[[noreturn]] void KorExitRef(const int* code);
// Prints "%s\n" with message (when not null) on standard error and stops with code 1,
// unless the current system has a fatal-message slot: then its result is returned.
int KorFatalError(const char* message);
// Prints "\n\nCould not allocate storage in %s\n" and "Terminating program\n" on
// standard error, then KorExit(1).
[[noreturn]] void memoryerror(const char* where);

// The exit slot of the core: stores code in system->exitCode (when system is not null)
// and unwinds to the innermost KorGuard.
[[noreturn]] void KorLeaveToGuard(GlobalSystem* system, int code);

// Number of guards active on the stack (0 outside every guarded entry).
int KorGuardDepth();

// Runs body(context) under a guard: true when it returned, false after a fatal stop,
// whose exit code is stored in *exitCode (when not null).
bool KorRunGuarded(void (*body)(void* context), void* context, int* exitCode);

template <class Body>
std::optional<int> KorGuard(Body&& body) {
  using Target = std::remove_reference_t<Body>;
  int code = 0;
  void* context = const_cast<void*>(static_cast<const void*>(std::addressof(body)));
  auto thunk = [](void* c) { (*static_cast<Target*>(c))(); };
  if (KorRunGuarded(thunk, context, &code)) return std::nullopt;
  return code;
}

// Holds a fatal stop (or any other exception) raised inside a callback of a C library
// until the library has returned control.
class KorStopBarrier {
 public:
  // Runs body; false when it raised, the exception being held (the first one wins). The unwind
  // of a thread that the host ends (pthread_cancel, pthread_exit) goes on through the library.
  template <class Body>
  bool Run(Body&& body) {
    try {
      body();
      return true;
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
      if (!held_) held_ = std::current_exception();
      return false;
    }
  }
  bool Holding() const { return static_cast<bool>(held_); }
  // Rethrows the held exception, if any; the barrier is empty afterwards.
  void Resume() {
    if (!held_) return;
    std::exception_ptr held = held_;
    held_ = nullptr;
    std::rethrow_exception(held);
  }

 private:
  std::exception_ptr held_;
};
