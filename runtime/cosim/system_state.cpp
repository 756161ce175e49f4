/*
 * Decides which operation a system may run next and records how it ended. CheckSystemState looks
 * the operation up in a table of permitted states; after the work, SetSystemState derives the next
 * state word and the final result code from the outcome. Fatal stops in the model leave through
 * ModelFatalJump to the nearest guard, whose caller feeds the failure into the same transition.
 * Terminate and destroy are built on these parts, and destroy refuses a system that is still
 * running.
 */
#include "system_state.h"

#include "cosim_unit.h"
#include "koratexit.h"
#include "korsystem.h"
#include "runstats.h"
#include "simoptions.h"

namespace {

struct Permission {
  // kMask needs one shared bit, so it still passes when STATE_STEPPING is added; kEqual compares
  // the whole word.
  enum Test { kNever, kMask, kEqual, kAlways } test;
  uint32_t bits;
};

// Indexed by operation code.
constexpr Permission kPermissions[OP_LAST + 1] = {
    {Permission::kNever, 0},           // 0 create: no check, transition only
    {Permission::kMask, 0x80000021u},  // 1 destroy
    {Permission::kMask, 0x1u},         // 2 setup
    {Permission::kEqual, 0x2u},        // 3 initialise
    {Permission::kMask, 0x4000001Eu},  // 4 terminate
    {Permission::kMask, 0x8u},         // 5 step
    {Permission::kNever, 0},           // 6
    {Permission::kEqual, 0x2u},        // 7 solver settings
    {Permission::kMask, 0x4000003Eu},  // 8
    {Permission::kEqual, 0x2u},        // 9 times
    {Permission::kMask, 0x4000003Eu},  // 10
    {Permission::kMask, 0x1Eu},        // 11 set parameter
    {Permission::kMask, 0x4000003Cu},  // 12 get parameter
    {Permission::kAlways, 0},          // 13 sizes
    {Permission::kMask, 0xFu},         // 14
    {Permission::kMask, 0x1u},         // 15 directories
    {Permission::kMask, 0x4u},         // 16 start
};

// States in which entering the fatal state still owes the end-of-run sequence: set up,
// initialised, running, stopped or error (0x2 + 0x4 + 0x8 + 0x10 + 0x40000000). Created and
// terminated are left out.
constexpr uint32_t kTerminateSequenceStates = 0x4000001Eu;

}  // namespace

int32_t CheckSystemState(GlobalSystem* system, uint32_t operation) {
  if (operation > OP_LAST) return kSystemRefused;
  const Permission& p = kPermissions[operation];
  // Tested before the null check, because the sizes can be asked for without a system.
  if (p.test == Permission::kAlways) return kSystemOk;
  if (!system) return kSystemRefused;
  uint32_t word = SystemStateWord(system);
  bool permitted = false;
  switch (p.test) {
    case Permission::kMask:
      permitted = (word & p.bits) != 0;
      break;
    case Permission::kEqual:
      permitted = word == p.bits;
      break;
    default:
      break;
  }
  if (!permitted) return kSystemRefused;
  // A running word 0x8 becomes 0x48 until SetSystemState takes the bit off again.
  if (operation == OP_STEP) StoreSystemStateWord(system, word | STATE_STEPPING);
  return kSystemOk;
}

int32_t SetSystemState(GlobalSystem* system, uint32_t operation, int32_t r) {
  if (!system) return kSystemRefused;
  uint32_t word = SystemStateWord(system);
  uint32_t next = word;
  switch (operation) {
    case OP_CREATE:
      next = r == kSystemOk ? STATE_CREATED : STATE_FATAL;
      break;
    case OP_SETUP:
      next = r == kSystemOk ? STATE_SETUP : STATE_FATAL;
      break;
    case OP_INITIALIZE:
      next = r == kSystemOk ? STATE_INITIALIZED : STATE_ERROR;
      break;
    case OP_START:
      next = r == kSystemOk ? STATE_RUNNING : STATE_ERROR;
      break;
    case OP_TERMINATE:
      if (r == kSystemOk) {
        next = STATE_TERMINATED;
      } else {
        // Stored first, so that entering the fatal state does not run the sequence again.
        StoreSystemStateWord(system, STATE_TERMINATED);
        next = STATE_FATAL;
      }
      break;
    case OP_STEP:
      if (r == kSystemOk) {
        // The request is consumed here, so it ends one run only.
        if (system->stopRequest) {
          system->stopRequest = 0;
          next = STATE_STOPPED;
        }
      } else if (r == kSystemFatalJump && system->exitCode == 0) {
        // A fatal jump with exit code 0 is an ordinary stop: the caller gets 0 instead of -2.
        system->stopRequest = 0;
        next = STATE_STOPPED;
        r = kSystemOk;
      } else if (r != kSystemFatalJump) {
        next = STATE_ERROR;
      }
      // A step that simply succeeded goes from 0x48 back to 0x8.
      next &= ~STATE_STEPPING;
      break;
    default:
      break;
  }
  // Read again because the terminate case may have stored a new word since the function began.
  uint32_t stored = SystemStateWord(system);
  if (next != stored) {
    if (next == STATE_FATAL && (stored & kTerminateSequenceStates)) {
      SetGlobalSystem(system);
      // The guard's result is dropped, so a second fatal stop inside the sequence still reaches
      // the store below.
      KorGuard([&] { TerminateSystemRun(system); });
    }
    StoreSystemStateWord(system, next);
  }
  // A fatal word overrides the operation's own code: a setup that failed with -200 returns -1000,
  // while a step that failed with -400 ends in STATE_ERROR and keeps -400.
  return SystemStateWord(system) == STATE_FATAL ? kSystemNowFatal : r;
}

void ModelFatalJump(GlobalSystem* system, int exitCode) {
  // Stored before unwinding, since the step transition reads it to tell a plain stop from a
  // failure.
  if (system) system->exitCode = exitCode;
  KorLeaveToGuard(system, exitCode);
}

// Has no guard of its own; the callers here supply one, and a fatal stop in one part skips the
// parts after it.
void TerminateSystemRun(GlobalSystem* system) {
  const CosimModelEntries& model = CosimUnit().model;
  if (system->simOptions && system->simOptions->runStatistics) WriteRunStats(system);
  CpuTimer(2);
  if (model.terminateSubmodels) model.terminateSubmodels();
  KorcallAtEnd(system->exitCode);
  if (model.resetStatics) model.resetStatics();
}

int32_t TerminateModelSystem(GlobalSystem* system) {
  SetGlobalSystem(system);
  int32_t r = CheckSystemState(system, OP_TERMINATE);
  // A refused terminate still passes through the transition (and ends fatal).
  if (r == kSystemOk && KorGuard([&] { TerminateSystemRun(system); })) r = kSystemFatalJump;
  return SetSystemState(system, OP_TERMINATE, r);
}

int32_t DestroyModelSystem(GlobalSystem** reference) {
  if (!reference || !*reference) return kSystemOk;
  GlobalSystem* system = *reference;
  SetGlobalSystem(system);
  if (CheckSystemState(system, OP_DESTROY) != kSystemOk) return kSystemRefused;
  // The exit callbacks run while the system is still current and allocated; a fatal stop among
  // them does not prevent the free.
  KorGuard([] { KorcallAtExit(); });
  FreeGlobalSystem(system);
  SetGlobalSystem(nullptr);
  return kSystemOk;
}
