// The trap layer alone in a library of its own, which fp_trap_copies_test loads as several
// copies: each copy's entry points arm and disarm the calling thread and run a guarded call
// that traps, as a unit's export does around its model code, and call the host back once the
// layer's own destructor has run.
#include <fenv.h>

#include "nuv_fp_traps.h"
#include "nuv_messages.h"

namespace {

NUV_FPControl g_saved;
NUV_MessageData g_messages;
volatile double g_zero = 0.0;
volatile double g_one = 1.0;
volatile double g_sink = 0.0;

int32_t DivideByZero(void*) {
  g_sink = g_one / g_zero;
  return 0;
}

void (*g_afterTheLayersDestructor)() = nullptr;

// The library's destructors run in the reverse order of their objects on the link line: the
// runtime's, linked after this file, before this one.
__attribute__((destructor)) void CallTheHostBack() {
  if (g_afterTheLayersDestructor) g_afterTheLayersDestructor();
}

}  // namespace

extern "C" {

// The thread runs this copy's code with traps from now on (its handler in place), though with
// the thread's exceptions masked again, so that the caller's own code does not trap.
__attribute__((visibility("default"))) void probe_arm() {
  NUV_TrapFPExceptions(&g_saved, nullptr);
  fesetenv(&g_saved.env);
}

// The thread leaves this copy's code.
__attribute__((visibility("default"))) void probe_disarm() {
  NUV_RestoreFPControl(&g_saved, nullptr);
}

// A division by zero in a guarded call: 1 when it came back to its guard with its warning.
__attribute__((visibility("default"))) int probe_guarded_divide() {
  NUV_ClearMessages(&g_messages);
  const int32_t result = NUV_GuardedCall(&g_messages, NUV_GUARD_TRAP, DivideByZero, nullptr);
  return result == 1 && g_messages.messageCount == 1 ? 1 : 0;
}

// `hook` runs when the library's destructors run (at its unload or at the process's exit),
// after the trap layer's own.
__attribute__((visibility("default"))) void probe_after_destructor(void (*hook)()) {
  g_afterTheLayersDestructor = hook;
}
}
