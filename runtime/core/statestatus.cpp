/*
 * Switches states off, keeps their locks and holds the words behind AssignStateValue. Functions
 * that read or change the status table fetch it through InitializeEnableStatesIfNecessary, so none
 * depends on an earlier set-up call. enableState keeps disabledCount in step with the table, which
 * lets MaskDisabledDerivatives return at once when nothing is disabled. The lock functions work on
 * the system's own lockedStates array and do not touch that table.
 */
#include "statestatus.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korsystem.h"
#include "properties.h"

namespace {

// Process-wide, shared by every system.
int globalStateStatusIdx = -1;

void* CreateStateStatusTable() {
  int count = GetNumberOfUnknowns();
  auto* table = static_cast<StateStatusTable*>(
      KorCalloc(1, sizeof(StateStatusTable), "InitializeEnableStatesIfNecessary"));
  if (count > 0) {
    // Released by the caller's end-of-run callback only once stored; until then a stop
    // here must not leak the record.
    table->stateStatus =
        static_cast<int32_t*>(std::calloc(static_cast<size_t>(count), sizeof(int32_t)));
    // Plain calloc is used for the array so that the record can be freed before memoryerror stops
    // the run.
    if (!table->stateStatus) {
      std::free(table);
      memoryerror("InitializeEnableStatesIfNecessary");
    }
    // calloc leaves zeros, which would mean disabled.
    for (int i = 0; i < count; ++i) table->stateStatus[i] = 1;
  }
  return table;
}

}  // namespace

StateStatusTable* InitializeEnableStatesIfNecessary() {
  return static_cast<StateStatusTable*>(KorGetPropertyRecord(
      &globalStateStatusIdx, "KOR_STATE_STATUS", CreateStateStatusTable, FreeStateStatusTable));
}

// An empty slot is accepted, so a second call does nothing. The array goes first, since its
// address is held in the record.
void FreeStateStatusTable(int, void* slot) {
  auto** held = static_cast<StateStatusTable**>(slot);
  if (!held || !*held) return;
  std::free((*held)->stateStatus);
  std::free(*held);
  *held = nullptr;
}

int enableState(const double* stateAddress, const int* newStatus) {
  int status = *newStatus;
  if (status != 0 && status != 1) {
    KorFprintf(stderr,
               "\nCall to enableState with invalid argument: new_status = %d\nShould be 0 or 1.\n",
               status);
    return 0;
  }
  StateStatusTable* table = InitializeEnableStatesIfNecessary();
  int index = GetStateIndex(stateAddress);
  if (index < 0) {
    KorFprintf(stderr, "\nEnableState error: variable not found in Y array.\n");
    return 0;
  }
  int& current = table->stateStatus[index];
  // Counts only real changes and so must come before the store: disabling the same state twice
  // raises disabledCount by 1, not 2.
  if (current != status) table->disabledCount += status ? -1 : 1;
  current = status;
  return 1;
}

// The position counts from 0; one out of range ends the run instead of returning an error value.
int getStateStatus(const int* position) {
  StateStatusTable* table = InitializeEnableStatesIfNecessary();
  int index = *position;
  if (index < 0 || index >= GetNumberOfUnknowns()) {
    KorFprintf(stderr, "\ngetStateStatus error : rank out of bounds (%d).\n", index);
    KorExit(1);
  }
  return table->stateStatus[index];
}

void MaskDisabledDerivatives(double* ydot, int count) {
  StateStatusTable* table = InitializeEnableStatesIfNecessary();
  if (table->disabledCount == 0) return;
  int n = GetNumberOfUnknowns();
  // The table has one entry per unknown, so a longer ydot is masked only up to that length.
  if (count > n) count = n;
  for (int i = 0; i < count; ++i) ydot[i] *= table->stateStatus[i];
}

void ReadLockedStatesFile(const char* name) {
  GlobalSystem* system = GetGlobalSystem();
  if (!system || system->nStates < 1 || !system->lockedStates) return;
  std::string path = std::string(name ? name : "") + ".lock";
  FILE* file = std::fopen(path.c_str(), "r");
  // Without a file the locks already in the system stay as they are.
  if (!file) {
    KorFprintf(stderr, "Unable to open file %s\n", path.c_str());
    return;
  }
  int n = system->nStates;
  for (int k = 0; k < n; ++k) {
    int value = 0;
    if (std::fscanf(file, "%d", &value) != 1) {
      KorFprintf(stderr, "Cannot read file %s.\n", path.c_str());
      KorFprintf(stderr, "Will assume explicit states %d to %d are unlocked.\n", k + 1, n);
      // Values read so far are kept. With 5 states and an unreadable third value, k is 2: the
      // message names states 3 to 5 and entries 2 to 4 become 0.
      for (int i = k; i < n; ++i) system->lockedStates[i] = 0;
      break;
    }
    system->lockedStates[k] = value;
  }
  std::fclose(file);
}

int IsStateLocked(int index) {
  GlobalSystem* system = GetGlobalSystem();
  if (system && index >= 0 && index < system->nStates && system->lockedStates)
    return system->lockedStates[index];
  KorFprintf(stderr, "Fatal error in IsStateLocked.\n");
  // Messages number the states from 1, the index from 0.
  KorFprintf(stderr, "Request for status of explicit state number %d", index + 1);
  if (system && index >= system->nStates)
    KorFprintf(stderr, " but there are %d explicit states", system->nStates);
  KorFprintf(stderr, ".\nTerminating the simulation.\n\n");
  KorExit(1);
}

// All checks precede the copy, so a refusal leaves the old locks whole. A count above nStates is
// accepted and the surplus ignored.
int SetLockedStates(GlobalSystem* system, int count, const int* status) {
  if (!system || !system->lockedStates || system->nStates < 1 || count < system->nStates || !status)
    return 1;
  for (int i = 0; i < system->nStates; ++i) system->lockedStates[i] = status[i];
  return 0;
}

// When nonzero, AssignStateValue skips its rounding test, so each call stores the value and marks
// a change.
int korStrictStateAssign = 0;
// Stays 1 across evaluations until ClearStateAssigned; clear it before the evaluation whose
// changes are to be seen.
int korStateAssigned = 0;

void SetStrictStateAssign() { korStrictStateAssign = 1; }
void ClearStrictStateAssign() { korStrictStateAssign = 0; }
void ClearStateAssigned() { korStateAssigned = 0; }
int WasStateAssigned() { return korStateAssigned; }
