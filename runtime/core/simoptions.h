// Simulation and solver options of a system, read from the two option lines compiled
// into a unit: eight reals and ten integers.
#pragma once

#include <cstddef>
#include <cstdint>

// Bits of the run-type word.
constexpr int32_t KOR_RUN_CONTINUATION = 1;
constexpr int32_t KOR_RUN_OLD_FINAL_VALUES = 2;
constexpr int32_t KOR_RUN_STABILIZING = 4;
constexpr int32_t KOR_RUN_DYNAMIC = 8;
constexpr int32_t KOR_RUN_HOLD_INPUTS = 16;
constexpr int32_t KOR_RUN_FIXED_STEP = 32;
constexpr int32_t KOR_RUN_RUNGE_KUTTA = 64;
constexpr int32_t KOR_RUN_FULL_JACOBIAN = 256;

struct SimOptions {
  double startTime;                 // r0
  double finalTime;                 // r1
  double printInterval;             // r2
  double maxStep;                   // r3
  double tolerance;                 // r4
  double fixedStepSize;             // r5
  int32_t fixedStepOrder;           // r6 without its fraction
  int32_t errorType;                // i0: 0 mixed, 1 relative, 2 absolute
  int32_t messageMode;              // i1: 2 quiet
  int32_t outputAtDiscontinuities;  // i2
  int32_t runStatistics;            // i3
  int32_t runType;                  // i4
  double stabilizingTime;
  int32_t fixedStepSolver;   // bit 32 of i4
  int32_t adamsBashforth;    // 0 when bit 64 of i4 is set
  int32_t maxStepFromPrint;  // i5
  int32_t startOptions;      // i6
  int32_t stateProtection;   // i7
  int32_t outputOptions;     // i8
  double absTolerance;
  double relTolerance;
  int32_t resultsOff;
  int32_t auxiliaryFlag;  // i9
  double auxiliaryValue;  // r7
};

struct SolverSettings {
  int32_t isFixedStep;
  double step;             // fixed step, or the maximum step of a variable-step solver
  double tolerance;        // variable step only
  int32_t order;           // fixed step only
  int32_t adamsBashforth;  // fixed step only: 1 Adams-Bashforth, 0 Runge-Kutta
  int32_t errorType;       // variable step only
};

// Bits of RunSettings::bits.
constexpr int32_t KOR_SETTING_CONTINUATION = 1;
constexpr int32_t KOR_SETTING_OLD_FINAL_VALUES = 2;
constexpr int32_t KOR_SETTING_PROGRESS = 4;
constexpr int32_t KOR_SETTING_RUN_STATISTICS = 8;

struct RunSettings {
  double startTime;
  double finalTime;
  double printInterval;
  int32_t bits;
};

struct SimOptionPair {
  int32_t runTypeNumber;  // 1 stabilizing, 2 dynamic, 3 both, 0 unchanged
  int32_t optionWord;     // option codes 1 .. 512
};

struct AuxiliaryPair {
  double value;
  int32_t flags;  // bit 1 is the flag
};

SimOptions* CreateSImOptions();
int ReadSimOptionsFromStrings(SimOptions* options, const char* const* lines, int lineCount);
// The message (at most messageSize bytes with its terminator) is written only on failure.
int ReadSimOptionsFile(SimOptions* options, const char* path, char* message, size_t messageSize);
void StoreSimOptionValues(SimOptions* options, const double reals[8], const int integers[10]);
void SetSimOptionsTolerances(SimOptions* options);
void SetSimOptionsSolver(SimOptions* options, const SolverSettings* settings);
void GetSimOptionsSolver(const SimOptions* options, SolverSettings* settings);
void SetSimOptionsRun(SimOptions* options, const RunSettings* settings);
void GetSimOptionsRun(const SimOptions* options, RunSettings* settings);
void SetSimOptionsFlags(SimOptions* options, const SimOptionPair* pair);
void GetSimOptionsFlags(const SimOptions* options, SimOptionPair* pair);
int SetSimOptionByCode(SimOptions* options, int code, int flag);
int SetSimOptionFlagByCode(SimOptions* options, int code, int flag);
void SetSimOptionsAuxiliary(SimOptions* options, const AuxiliaryPair* pair);
int SetSimOptionsAuxiliaryFlag(SimOptions* options, int code, int flag);
