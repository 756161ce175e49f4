// Discontinuity protocol of a system.
//
// One integer flag travels through every model evaluation:
//   0 accepted point (submodels re-select their branches)   5 linear-analysis perturbation
//   1 output evaluation (branches held, nothing reported)    6 time event in the interval
//   2 locating: branches held, reports raise the flag        7 accepted, ignored by the merge
//   3 a condition changed in the tested interval             8 the communication-step end
//   4 a condition changed within a negligible distance         lies in the tested interval
// The mode of an evaluation is the flag it was entered with (0, 1, 2 or 5).
//
// A generated model evaluation, in outline:
//
//     if (IsFirstCall()) GetDisconFlagPointers(&mode, &flag);
//     TestPanicStepReduction();
//     if (*evalFlag == 2) DropDisconMessagesAfter(t);     // outside a stabilizing run
//     SetDisconTime(t);
//     int entry = *evalFlag, current = entry, panic = 0;
//     *mode = *flag = current;
//     ReportStepEndEvent(&system->integrationEndTime);
//     if (current < 3) current = GetDisconFlag();
//     CheckSubmodelDisconFlag(system, evalFlag, &current, &entry, "_Cosimulation", 1, &panic);
//     for each submodel:  *mode = *flag = current;  call it;
//                         if (current < 3) current = GetDisconFlag();
//                         CheckSubmodelDisconFlag(system, evalFlag, &current, &entry, code,
//                                                 instance, &panic);
//
// Every operation but the set-up and CheckSubmodelDisconFlag acts on the current system.
// Functions called by submodels take their arguments by address.
#pragma once

#include <cstdint>

#include "korsystem.h"

constexpr int KOR_DISCON_MESSAGE_SLOTS = 20;
constexpr int KOR_DISCON_NAME_SIZE = 63;  // 62 characters and the terminator

// Kinds of a recorded message.
constexpr int KOR_DISCON_MESSAGE_DISCONTINUITY = 0;
constexpr int KOR_DISCON_MESSAGE_PANIC = 1;
constexpr int KOR_DISCON_MESSAGE_USER = 2;
constexpr int KOR_DISCON_MESSAGE_UNKNOWN_SUBMODEL = 3;

struct DiscontinuityState {
  int32_t discreteUpdateActive;
  double discreteUpdateTime;  // earliest requested discrete update; +inf when none
  int32_t mode;               // mode of the running submodel call
  int32_t flag;               // flag of the running submodel call
  int32_t timeEventPending;
  int32_t smoothEventPending;
  int32_t finalStep;          // the step end must be hit exactly
  int32_t userDiscontinuity;  // a submodel parameter was set from outside
  int32_t stepEndArmed;
  double timeEventTime;
  double smoothEventTime;
  double horizon;  // earliest known event beyond the tested interval
  double stepStart;
  double evaluationTime;
  double messageTime;  // stamped on the next recorded message
  // The ring of the last messages: kinds, names and instances by slot, times by
  // position (oldest first); messageOrder maps positions to slots.
  int32_t messageKind[KOR_DISCON_MESSAGE_SLOTS];
  char messageName[KOR_DISCON_MESSAGE_SLOTS][KOR_DISCON_NAME_SIZE];
  int32_t messageInstance[KOR_DISCON_MESSAGE_SLOTS];
  int32_t messageCount;
  double messageTimes[KOR_DISCON_MESSAGE_SLOTS];
  int32_t messageOrder[KOR_DISCON_MESSAGE_SLOTS];
  int32_t messagesSuppressed;
  int32_t panicRequested;
  int32_t panicCount;
  double lastPanicTime;
  int32_t noPanicYet;
};

// Set-up.
// Creates the system's record when it has none (stored in system->discontinuity), else
// resets it; returns the record.
DiscontinuityState* InitDiscontinuityState(GlobalSystem* system);
// A new reset record whose reset is registered as an end-of-run callback of the system.
DiscontinuityState* CreateDiscontinuityState(GlobalSystem* system);
// End-of-run callback (record as object): clears the record for the next run.
void ResetDiscontinuityState(int exitCode, void* record);
// Releases the record (null is accepted); FreeGlobalSystem calls it.
void ReleaseDiscontinuityState(DiscontinuityState* state);

// Generated model.
void GetDisconFlagPointers(int** mode, int** flag);
int SetDisconModeAndFlag(const int* value);
int GetDisconFlag();
// Validates the submodel flag against the entry flag, records its message and merges it
// into the evaluation flag; then the submodel flag is set back to the entry flag.
void CheckSubmodelDisconFlag(GlobalSystem* system, int* evaluationFlag, int* submodelFlag,
                             const int* entryFlag, const char* submodelName, int instance,
                             int* panicRecorded);

// Submodels and library routines. The record of the current system, made on first use;
// the three queries every evaluation makes many times are inline.
inline DiscontinuityState* CurrentDisconState() {
  GlobalSystem* system = KorRequireSystem("discontinuity handling");
  DiscontinuityState* s = system->discontinuity;
  return s ? s : InitDiscontinuityState(system);
}
inline int GetDisconMode() { return CurrentDisconState()->mode; }
inline void ReportDiscontinuity(const int* changed) {
  DiscontinuityState* s = CurrentDisconState();
  if (s->mode != 2 || !*changed) return;
  if (s->flag == 2 || s->flag == 4) s->flag = 3;
}
inline void ReportDiscontinuity2(const int* changed, const int* near) {
  DiscontinuityState* s = CurrentDisconState();
  if (s->mode != 2 || !*changed) return;
  if (s->flag == 2)
    s->flag = *near ? 4 : 3;
  else if (s->flag == 4 && !*near)
    s->flag = 3;
}
int KeepIntegerState(const int* newValue, int* kept);
void SetTimeDiscon(const double* t);
void ReportStepEndEvent(const double* tEnd);
int IsDiscreteUpdateDue(const double* tSample);
void RequestPanicStepReduction();
double GetDisconTime();

// Integrators and step drivers.
void BeginDisconStep(double t0);
void SetDisconTime(double t);
void SetDisconFinalStep(const int* finalStep);
int GetDisconFinalStep();
void DisarmStepEndEvent();
double GetTimeDiscon();        // fatal when no time event is pending
double GetTimeSmoothDiscon();  // fatal when no step-end event is pending
double GetDisconHorizon();
double GetNextEventStepRatio(double t, double h);
double GetDisconStepStart();
int IsSmoothEventInInterval(double a, double b);
int IsDiscreteUpdateInInterval(double a, double b);
double GetDiscreteUpdateTime();
void BeginDiscreteUpdate();
void EndDiscreteUpdate();
int IsDiscreteUpdateActive();
void TriggerUserDiscontinuity();
void ClearUserDiscontinuity();
int IsUserDiscontinuity();
int TestPanicStepReduction();
int GetPanicCount();
void SuppressDisconMessages();
void AllowDisconMessages();
// Records a message (also while suppressed: callers test that); returns its position.
int AddDisconMessage(int kind, const char* name, int instance);
void DropDisconMessagesAfter(double t);
void KeepLastDisconMessage();
double GetDisconMessageTime();

// Input-change test of the co-simulation layer: with stepCount >= 2, *changed becomes 1
// when some input moved, else 0.
void HaveInputsChanged(const double* oldValues, const double* newValues, int count, int stepCount,
                       int* changed);
// The double adjacent to a: above when b >= a, below when b < a.
double nextnumber(double a, double b);
