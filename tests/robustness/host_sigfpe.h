// The host's own SIGFPE handling, for tests of a unit inside a host: a handler of the host's
// that counts and jumps back to the host's recovery point, and the host's own trap.
#pragma once

#include <signal.h>

namespace testmaster {

// The host's handler: counts its calls, then leaves the faulting code for the recovery point
// that HostTrapReachesItsHandler set.
void HostSigFpeHandler(int signal);
int HostSigFpeHandlerCalls();

// Sets the process's SIGFPE disposition to a plain handler (or SIG_DFL, SIG_IGN).
void SetSigFpeDisposition(void (*handler)(int));
// True when the process's SIGFPE disposition is that plain handler.
bool SigFpeDispositionIs(void (*handler)(int));

// A division by zero of the host's own code with the trap enabled. Under the host's handler the
// host's floating-point environment is restored and the answer is whether the handler took it
// (a chain of handlers passing it on to each other would not come back); under the default
// action the process ends here.
bool HostTrapReachesItsHandler();

// A second handler of the host's, for sent signals: counts its calls and returns. Installed with
// the given flags (SA_RESTART, say) and the host's mask.
void CountingSigFpeHandler(int signal);
void SetCountingSigFpeHandler(int flags, const sigset_t& mask);
int CountingSigFpeHandlerCalls();

}  // namespace testmaster
