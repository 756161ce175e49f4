// The SIGFPE disposition as the trap layer shares it with the host and with the other loaded
// copies of this runtime: the host's disposition recorded for the handler to pass on to, the
// unit's handler put in place for the threads that run the unit's code with traps and the host's
// given back after the last of them, and the copies of the runtime in the process, which chain
// their handlers when their exports overlap.
#pragma once

#include <signal.h>

#include <cstddef>

namespace fptrapchain {

using SignalAction = void (*)(int, siginfo_t*, void*);

// The host's disposition while the unit's handler is in place: what the handler passes on to.
// It holds the disposition in force from the moment this copy is loaded. Read under the lock of
// the chain (the handler reads it by DispositionForSignal).
const struct sigaction& HostDisposition();
// The same, copied whole for one signal that the handler passes on. A handler with SA_RESETHAND
// serves one signal, as the kernel's one-shot handler does: the caller that gets it has reset the
// host's disposition to the default action with the handler's flags and mask, and a signal at
// the same moment on another thread gets that.
void DispositionForSignal(struct sigaction* host);

// The bytes of a signal mask that the kernel reads and writes: those of the signals there are.
constexpr size_t kKernelMaskBytes = (NSIG - 1 + 7) / 8;

// Whether a disposition runs a handler (neither the default action nor SIG_IGN). The handler word
// is one union: SIG_DFL and SIG_IGN are what it holds whatever the flags say, SA_SIGINFO left
// from an earlier handler included, as the kernel reads it.
inline bool RunsAHandler(const struct sigaction& a) {
  return a.sa_handler != SIG_DFL && a.sa_handler != SIG_IGN;
}

// The calling thread starts running the unit's code with traps on: the number of threads that do
// so now, the caller included, with the handler in place; 0 when it could not be put in place.
int EnterThread();
// The calling thread has left that code: once no thread runs it, the host's disposition is back.
void LeaveThread();

// ---------------------------------------------------------------------------------------------
// What the trap layer provides for the chain

// The unit's handler of this copy, as installed: its entry, which passes a signal on to the
// host's handler without staying on the stack.
void UnitHandler(int sig, siginfo_t* info, void* context) __asm__("nuv_fptraps_handler")
    __attribute__((visibility("hidden")));
// Whether the calling thread counts among the threads that need the handler (in a forked child,
// the only thread there is).
bool CallingThreadEntered();
// Whether no thread runs the unit's handler now (its own code): none holds a record it read.
bool NoHandlerRunning();
// Returns once no thread runs the unit's handler (its own code, not the host's handler that it
// passes a signal on to), or after a second, and frees what the handler used: before the library
// is unmapped.
void WaitForHandlers();
// In a forked child: forgets the threads of the parent that are not in the child.
void ForgetOtherThreads();

}  // namespace fptrapchain
