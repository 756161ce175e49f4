// Floating-point traps and the guard around model calls.
//
// A guarded model call runs with division by zero, invalid operation and overflow trapping.
// A trapped exception (SIGFPE) and the runtime's two software exceptions (enforced assert,
// model error) all return to the innermost guard of the thread, whose filter puts a warning
// into the message ring; the guarded call then reports failure and the caller's floating-point
// environment (masks, rounding, status flags) is back as it was.
//
// Between a guard and a fault no C++ object with a destructor may live: the return to the guard
// is a non-local jump that skips destructors. Guarded bodies use plain records and pool memory.
//
//   static int32_t Pass(void* context) { ... model equations ...; return 0; }
//   int32_t r = NUV_GuardedCall(&sd->messages, NUV_GUARD_TRAP, Pass, sd);   // 1 = trapped
//
// or, with a lambda whose captures are references:
//   int32_t r = NUV_Guarded(&sd->messages, NUV_GUARD_KEEP, [&] { return EvaluateBlock(sd); });
#pragma once

#include <fenv.h>

#include <cstdint>
#include <type_traits>

#include "nuv_model.h"

// Exception codes: the platform's floating-point status codes and the runtime's own two.
constexpr uint32_t NUV_STATUS_FLOAT_DIVIDE_BY_ZERO = 0xC000008Eu;
constexpr uint32_t NUV_STATUS_FLOAT_INVALID_OPERATION = 0xC0000090u;
constexpr uint32_t NUV_STATUS_FLOAT_OVERFLOW = 0xC0000091u;
constexpr uint32_t NUV_STATUS_FLOAT_STACK_CHECK = 0xC0000092u;
constexpr uint32_t NUV_STATUS_INTEGER_DIVIDE_BY_ZERO = 0xC0000094u;
constexpr uint32_t NUV_STATUS_FLOAT_MULTIPLE_FAULTS = 0xC00002B4u;
constexpr uint32_t NUV_STATUS_FLOAT_MULTIPLE_TRAPS = 0xC00002B5u;
constexpr uint32_t NUV_EXCEPTION_ASSERT = 0xE0000001u;
constexpr uint32_t NUV_EXCEPTION_MODELICA_ERROR = 0xE0000002u;

// The trapped set: invalid operation, division by zero and overflow.
constexpr int NUV_TRAPPED_EXCEPTIONS = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// Saved floating-point state of a guarded function: the whole environment.
struct NUV_FPControl {
  fenv_t env;
};

// Clears pending flags, saves the environment, then unmasks the trapped set.
void NUV_TrapFPExceptions(NUV_FPControl* saved, void* spare);
// Saves the environment, then masks everything and clears the flags (start values).
void NUV_MaskFPExceptions(NUV_FPControl* saved, void* spare);
// Puts the saved environment back.
void NUV_RestoreFPControl(const NUV_FPControl* saved, void* spare);

// Filter of a guard: 1 when the exception is handled (its warning pushed into md's ring, the
// trapped set unmasked again), 0 when the search for a handler goes on.
int32_t NUV_FPExceptionFilter(uint32_t code, NUV_MessageData* md);

// Signal path through the message record's armed jump buffers (subcodes 129 invalid,
// 131 divide by zero, 132 overflow, 136 root of a negative number, 138/139 stack).
// Jumps when a buffer is armed; otherwise it reports and returns.
void NUV_FPSignalHandler(int signal, int subcode);

// Raises a software exception to the innermost guard of the thread. Returns only when no guard
// is active.
void NUV_RaiseException(uint32_t code);

enum {
  NUV_GUARD_TRAP = 0,  // unmask the trapped set for the body (equations, outputs, init equations)
  NUV_GUARD_MASK = 1,  // run the body with everything masked (start values)
  NUV_GUARD_KEEP = 2,  // keep the floating-point state (inner guards inside a trapped pass)
};

// Runs body(context) inside a guard. Returns the body's result when it ran to its end, and 1
// when an exception ended it. The caller's floating-point environment is restored either way.
int32_t NUV_GuardedCall(NUV_MessageData* md, int32_t mode, int32_t (*body)(void* context),
                        void* context);

template <class Body>
int32_t NUV_Guarded(NUV_MessageData* md, int32_t mode, Body&& body) {
  using F = std::remove_reference_t<Body>;
  return NUV_GuardedCall(
      md, mode, [](void* c) -> int32_t { return (*static_cast<F*>(c))(); },
      const_cast<void*>(static_cast<const void*>(&body)));
}

// 1 while a guard is active on the calling thread.
int32_t NUV_InGuard();

// The SIGFPE handler that takes a trap back to its guard is the unit's only while the unit's own
// code runs with traps on. Every export opens a scope: the first guarded call that traps puts the
// handler in place and makes SIGFPE deliverable on the thread; when the outermost scope ends
// (without a scope, the outermost guard) the thread's mask is its own again, and the host's
// disposition is back once no other thread runs the unit's code with traps. A fault of any
// other code, on any thread, and a SIGFPE sent by kill, raise, sigqueue or tgkill meet the
// host's disposition as if the handler were not there; a sent SIGFPE that the host had blocked
// on the thread is pending again, for the thread or the process, once the thread's mask is the
// host's again.
struct NUV_FPSignalScope {
  NUV_FPSignalScope();
  ~NUV_FPSignalScope();
  NUV_FPSignalScope(const NUV_FPSignalScope&) = delete;
  NUV_FPSignalScope& operator=(const NUV_FPSignalScope&) = delete;
};

// Around a call into the host from inside a scope (its logger): the host's code runs as outside
// the unit (its mask, its disposition unless another thread needs the unit's handler), and the
// unit's traps are armed again afterwards if they were.
struct NUV_FPSignalPause {
  NUV_FPSignalPause();
  ~NUV_FPSignalPause();
  NUV_FPSignalPause(const NUV_FPSignalPause&) = delete;
  NUV_FPSignalPause& operator=(const NUV_FPSignalPause&) = delete;

 private:
  int depth_;
  void* guard_;
  bool resume_;
};
