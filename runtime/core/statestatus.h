// Disabled, locked and assigned states.
//
// Disabled states (a library switches a state off by its address): their derivatives
// are forced to zero after every evaluation. The table lives in the "KOR_STATE_STATUS"
// property slot of the current system and is released at the end of the run.
// Locked states: one int per explicit state in the system's lockedStates, from the
// generated model or a "<name>.lock" file; read by the consistent start.
// State assignment: the generated model writes states back from its variables in
// mode-0 evaluations; the process-wide stateAssigned word tells whether one changed.
#pragma once

#include <cstdint>

struct GlobalSystem;

struct StateStatusTable {
  int32_t disabledCount;
  int32_t* stateStatus;  // one per unknown: 1 enabled, 0 disabled
};

int enableState(const double* stateAddress, const int* newStatus);
StateStatusTable* InitializeEnableStatesIfNecessary();
// End-of-run callback: frees the table held in slot and empties the slot.
void FreeStateStatusTable(int exitCode, void* slot);
int getStateStatus(const int* position);
void MaskDisabledDerivatives(double* ydot, int count);

void ReadLockedStatesFile(const char* name);
int IsStateLocked(int index);
// 0 when the first nStates values of status were copied, 1 when refused.
int SetLockedStates(GlobalSystem* system, int count, const int* status);

// Inline: the generated model writes every state back after each update evaluation. A
// change that a fifth of does not move the stored value is rounding; NaN on either side
// compares unequal and counts as a change. A zero difference (an equal finite value) moves
// nothing, so the division is left out there.
extern int korStrictStateAssign;
extern int korStateAssigned;
inline void AssignStateValue(double* state, double value) {
  if (!korStrictStateAssign) {
    const double a = *state, change = value - a;
    if (change == 0 || a + change / 5 == a) return;
  }
  *state = value;
  korStateAssigned = 1;
}
void SetStrictStateAssign();
void ClearStrictStateAssign();
void ClearStateAssigned();
int WasStateAssigned();
