// The SystemState word of a GlobalSystem and the guarded system operations.
//
// Every system operation makes its system current, checks the requested operation
// against the state word, runs its work under a fatal-stop guard and passes the outcome
// through SetSystemState, which moves the word and turns the outcome into a result code.
#pragma once

#include <cstdint>

#include "korexit.h"
#include "korsystem.h"

// State word values (bits).
constexpr uint32_t STATE_CREATED = 0x1;
constexpr uint32_t STATE_SETUP = 0x2;
constexpr uint32_t STATE_INITIALIZED = 0x4;
constexpr uint32_t STATE_RUNNING = 0x8;
constexpr uint32_t STATE_STOPPED = 0x10;
constexpr uint32_t STATE_TERMINATED = 0x20;
constexpr uint32_t STATE_STEPPING = 0x40;  // added to STATE_RUNNING while a step runs
constexpr uint32_t STATE_ERROR = 0x40000000;
constexpr uint32_t STATE_FATAL = 0x80000000;

// Operation codes.
constexpr uint32_t OP_CREATE = 0;
constexpr uint32_t OP_DESTROY = 1;
constexpr uint32_t OP_SETUP = 2;
constexpr uint32_t OP_INITIALIZE = 3;
constexpr uint32_t OP_TERMINATE = 4;
constexpr uint32_t OP_STEP = 5;
constexpr uint32_t OP_SET_SOLVER = 7;
constexpr uint32_t OP_SET_TIMES = 9;
constexpr uint32_t OP_SET_PARAMETER = 11;
constexpr uint32_t OP_GET_PARAMETER = 12;
constexpr uint32_t OP_GET_SIZES = 13;
constexpr uint32_t OP_SET_DIRECTORY = 15;
constexpr uint32_t OP_START = 16;
constexpr uint32_t OP_LAST = 16;

// Result codes of the system operations.
constexpr int32_t kSystemOk = 0;
constexpr int32_t kSystemRefused = -1;
constexpr int32_t kSystemFatalJump = -2;
constexpr int32_t kSystemParameterFailed = -10;
constexpr int32_t kSystemRunLinesFailed = -200;
constexpr int32_t kSystemInitFailed = -300;
constexpr int32_t kSystemStepFailed = -400;
constexpr int32_t kSystemNowFatal = -1000;

inline uint32_t SystemStateWord(const GlobalSystem* system) {
  return static_cast<uint32_t>(system->state);
}
inline void StoreSystemStateWord(GlobalSystem* system, uint32_t word) {
  system->state = static_cast<int32_t>(word);
}

// 0 when the state word permits the operation, -1 otherwise. Without a system only
// OP_GET_SIZES is permitted. A permitted OP_STEP adds STATE_STEPPING to the word.
int32_t CheckSystemState(GlobalSystem* system, uint32_t operation);
// Moves the state word after an operation with result r; returns the final result code.
int32_t SetSystemState(GlobalSystem* system, uint32_t operation, int32_t r);
// The exit slot of every system the layer creates: stores the code and unwinds to the
// innermost guard. Never returns.
[[noreturn]] void ModelFatalJump(GlobalSystem* system, int exitCode);
// Run statistics, CPU time, the submodels' end functions, the end-of-run callbacks and
// the reset of the model's statics.
void TerminateSystemRun(GlobalSystem* system);
int32_t TerminateModelSystem(GlobalSystem* system);
// Frees a created, terminated or fatal system; the caller's pointer is left as it is.
int32_t DestroyModelSystem(GlobalSystem** system);

// The shape of every guarded operation: current system, check, guarded work, transition.
// work() returns 0 or the operation's own failure code.
template <class Work>
int32_t RunSystemOperation(GlobalSystem* system, uint32_t operation, Work&& work) {
  SetGlobalSystem(system);
  int32_t r = CheckSystemState(system, operation);
  if (r != kSystemOk) return r;
  if (KorGuard([&] { r = work(); })) r = kSystemFatalJump;
  return SetSystemState(system, operation, r);
}
