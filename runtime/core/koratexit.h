// End-of-run registry of a system ("KOR_Install_At_End", key 0, in its named items).
//
// Libraries register here what must be undone when the run ends: callbacks that free
// their records, integers and doubles to reset, and functions for the destruction of
// the system. The export layer runs KorcallAtEnd(exitCode) when the run terminates
// (callbacks last registered first, then the resets) and KorcallAtExit() just before
// FreeGlobalSystem. Periodic callbacks run at most once per 600 s of wall-clock time
// while the model is evaluated (KorCallPeriodic from CountFunctionEvaluation).
#pragma once

#include <cstdint>

struct GlobalSystem;

using AtEndFunction = void (*)(int exitCode, int argument);
using AtEndFreeFunction = void (*)(int exitCode, void* object);
using AtExitFunction = void (*)();

// Growable list; grows by 50 entries.
template <class Entry>
struct AtEndList {
  int32_t size;
  int32_t capacity;
  Entry* entries;
};

struct AtEndCallback {
  int32_t signature;  // 0: AtEndFunction with argument, 1: AtEndFreeFunction with object
  void (*function)();
  int32_t argument;
  void* object;
};

struct AtEndIntReset {
  int* address;
  int32_t value;
};

struct AtEndDoubleReset {
  double* address;
  double value;
};

struct AtEndRegistry {
  AtEndList<AtEndCallback>* periodic;
  AtEndList<AtEndCallback>* atEnd;
  AtEndList<AtEndIntReset>* intResets;
  AtEndList<AtEndDoubleReset>* doubleResets;
  int32_t periodicResetInstalled;
  int64_t lastPeriodicTime;  // wall-clock seconds of the last periodic pass; 0 = none
  AtEndList<AtExitFunction>* atExit;
};

constexpr int KOR_AT_END_GROWTH = 50;

int KorInstallAtEnd(AtEndFunction function, int argument);
int KorInstallAtEndOn(GlobalSystem* system, AtEndFunction function, int argument);
int KorInstallFreeAtEnd(AtEndFreeFunction function, void* object);
int KorInstallFreeAtEndOn(GlobalSystem* system, AtEndFreeFunction function, void* object);
// Common routine of the four above; a null function only creates the registry and its
// end-of-run list.
int KorInstallAtEndOnSystem(GlobalSystem* system, int signature, void (*function)(), int argument,
                            void* object);
int KorResetIntAtEnd(int* address, int value);
int KorResetDoubleAtEnd(double* address, double value);
int KorInstallPeriodic(AtEndFunction function, int argument);
// Returns the new number of exit functions.
int KorInstallAtExit(AtExitFunction function);

int KorcallAtEnd(int exitCode);
double KorCallPeriodic();
void KorcallAtExit();
void ResetPeriodicAtEnd(int exitCode, int argument);

// The registry of a system, or null before its first registration.
AtEndRegistry* GetAtEndRegistry(GlobalSystem* system);
// Drops the registry of a system without running anything (teardown of a system whose
// creation failed).
void DiscardAtEndRegistry(GlobalSystem* system);
// Wall-clock source of the periodic pass, in seconds (tests replace it; null restores
// the platform clock).
void SetPeriodicClock(int64_t (*clock)());
