/*
 * Ends a run on a fatal error by throwing a private exception type, which KorRunGuarded turns into
 * a false return and an exit code. KorFatalError and memoryerror print their text and go through
 * KorExit, which gives the system's exit slot the first turn and then falls to KorLeaveToGuard. A
 * file-wide depth counter, raised by a scope object in each guarded run, tells KorLeaveToGuard
 * whether a handler exists for the throw.
 */
#include "korexit.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "kormessage.h"
#include "korsystem.h"

namespace {

// The only type thrown by the fatal stop; it is caught by KorRunGuarded alone.
struct KorFatalStop {
  int code;
};

int guardDepth = 0;

struct GuardDepthScope {
  GuardDepthScope() { ++guardDepth; }
  ~GuardDepthScope() { --guardDepth; }
};

void StoreExitCode(int code) {
  if (GlobalSystem* system = GetGlobalSystem()) system->exitCode = code;
}

}  // namespace

void KorLeaveToGuard(GlobalSystem* system, int code) {
  if (system) system->exitCode = code;
  if (guardDepth == 0) {
    KorFprintf(stderr, "\nFatal stop with exit code %d outside a guarded entry.\n", code);
    std::abort();
  }
  throw KorFatalStop{code};
}

void KorExit(int code) {
  GlobalSystem* system = GetGlobalSystem();
  if (system && system->exitSlot) system->exitSlot(system, code);
  // No slot, or a slot that came back: leave all the same.
  KorLeaveToGuard(system, code);
}

void KorExitRef(const int* code) { KorExit(code ? *code : 1); }

int KorFatalError(const char* message) {
  GlobalSystem* system = GetGlobalSystem();
  if (system && system->fatalMessageSlot) return system->fatalMessageSlot(system, message);
  if (message) KorFprintf(stderr, "%s\n", message);
  KorExit(1);
}

void memoryerror(const char* where) {
  KorFprintf(stderr, "\n\nCould not allocate storage in %s\n", where ? where : "(unknown)");
  KorFprintf(stderr, "Terminating program\n");
  KorExit(1);
}

int KorGuardDepth() { return guardDepth; }

bool KorRunGuarded(void (*body)(void* context), void* context, int* exitCode) {
  int code = 1;
  {
    // The scope's destructor lowers the depth on a normal return, a handled exception and the
    // rethrow alike, so nested guards stay balanced.
    GuardDepthScope scope;
    try {
      body(context);
      return true;
    } catch (const KorFatalStop& stop) {
      // KorLeaveToGuard stored this code before throwing, so this handler, unlike those for
      // foreign exceptions, does not call StoreExitCode.
      code = stop.code;
    } catch (abi::__forced_unwind&) {
      throw;  // the host ends the thread: no stop of the model
    } catch (const std::bad_alloc&) {
      KorFprintf(stderr, "\n\nCould not allocate storage in %s\n", "KorGuard");
      KorFprintf(stderr, "Terminating program\n");
      StoreExitCode(code);
    } catch (const std::exception& error) {
      KorFprintf(stderr, "%s\n", error.what());
      StoreExitCode(code);
    } catch (...) {
      StoreExitCode(code);
    }
  }
  if (exitCode) *exitCode = code;
  return false;
}
