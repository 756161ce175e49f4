/*
 * Installs and queries the process's SIGFPE action and raises a real trap, whose handler counts
 * the call and jumps back to the point the raising function has just set.
 */
#include "host_sigfpe.h"

#include <fenv.h>
#include <setjmp.h>

#include <atomic>
#include <cstring>

namespace testmaster {

namespace {

// Volatile keeps the compiler from folding the division or dropping its unused result.
volatile double g_zero = 0.0;
volatile double g_one = 1.0;
volatile double g_sink = 0.0;

sigjmp_buf g_hostJump;
std::atomic<int> g_hostHandlerCalls{0};
std::atomic<int> g_countingHandlerCalls{0};

}  // namespace

void HostSigFpeHandler(int) {
  ++g_hostHandlerCalls;
  // Returning from a real trap could run the faulting division again.
  siglongjmp(g_hostJump, 1);
}

int HostSigFpeHandlerCalls() { return g_hostHandlerCalls; }

void CountingSigFpeHandler(int) { ++g_countingHandlerCalls; }

void SetCountingSigFpeHandler(int flags, const sigset_t& mask) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = CountingSigFpeHandler;
  action.sa_mask = mask;
  action.sa_flags = flags;
  sigaction(SIGFPE, &action, nullptr);
}

int CountingSigFpeHandlerCalls() { return g_countingHandlerCalls; }

void SetSigFpeDisposition(void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);
}

bool SigFpeDispositionIs(void (*handler)(int)) {
  struct sigaction current;
  sigaction(SIGFPE, nullptr, &current);
  // sa_handler may share storage with sa_sigaction, so it counts only without SA_SIGINFO.
  return !(current.sa_flags & SA_SIGINFO) && current.sa_handler == handler;
}

bool HostTrapReachesItsHandler() {
  const int calls = g_hostHandlerCalls;
  fenv_t env;
  fegetenv(&env);
  // The 1 saves the signal mask, so the jump out of the handler unblocks SIGFPE again.
  if (sigsetjmp(g_hostJump, 1) == 0) {
    feenableexcept(FE_DIVBYZERO);
    g_sink = g_one / g_zero;
  }
  fesetenv(&env);
  return g_hostHandlerCalls == calls + 1;
}

}  // namespace testmaster
