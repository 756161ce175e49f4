// Initial-state register: initial values of states overridden by label before a run.
//
// Submodels register the states that may be overridden (RegisterInitialState), set-value
// requests name a label and a value (AddSetValueRequest), callbacks watch labels
// (RegisterSetValueCallback). ApplySetValueRequests runs once during initialisation,
// after the submodels' initialisation and before the initial and locked states are set:
// it writes each request's value into every state registered under its label, calls the
// callbacks, checks the requests against their flags, prints its report and stops the
// run (exit code 0) when a check failed. The register lives in the system's
// "INITIAL_STATE_REGISTER" property slot, created on first use and released at the end
// of the run.
#pragma once

#include <cstdint>

struct GlobalSystem;

// Flag bits of registered states and requests.
constexpr int kInitialStateUnique = 1;    // several requests (entries) on it are an error
constexpr int kInitialStateRequired = 2;  // a request that matches nothing is an error

struct RegisteredStateList {
  char** labels;
  int32_t* stateIndexes;  // in the unknowns vector of the system
  int32_t* flags;
  char** texts;
  int32_t count;
};

struct SetValueRequestList {
  char** labels;
  double* values;
  int32_t* flags;
  char** texts;
  int32_t count;
};

using SetValueCallback = void (*)(int intArgument, void* p1, void* p2, void* p3, void* p4, void* p5,
                                  const double* values);

struct SetValueCallbackList {
  char*** labelLists;  // null-terminated lists of watched labels
  SetValueCallback* functions;
  int32_t* intArguments;
  void** pointerArguments1;
  void** pointerArguments2;
  void** pointerArguments3;
  void** pointerArguments4;
  void** pointerArguments5;
  int32_t* variableCounts;
  int32_t** variableIndexes;  // in the unknowns vector of the system
  char** texts;
  int32_t count;
};

struct InitialStateRegister {
  RegisteredStateList* registeredStates;
  SetValueRequestList* setValueRequests;
  SetValueCallbackList* setValueCallbacks;
};

// The registration functions take the system or null for the current one and return the
// register's copy of the text. An address outside the system's unknowns vector refuses
// the registration: null is returned and nothing is added.
char* RegisterInitialState(GlobalSystem* system, const char* label, const double* stateAddress,
                           int flags, const char* text);
char* AddSetValueRequest(GlobalSystem* system, const char* label, double value, int flags,
                         const char* text);
// labels and variableAddresses are null-terminated lists.
char* RegisterSetValueCallback(GlobalSystem* system, const char* const* labels,
                               SetValueCallback function, int intArgument, void* p1, void* p2,
                               void* p3, void* p4, void* p5, const double* const* variableAddresses,
                               const char* text);
// Applies the requests to states; bit 0 of flags prints the report even without errors.
void ApplySetValueRequests(GlobalSystem* system, double* states, int flags);

InitialStateRegister* GetInitialStateRegister(GlobalSystem* system);
RegisteredStateList* GetRegisteredStates(GlobalSystem* system);
SetValueRequestList* GetSetValueRequests(GlobalSystem* system);
SetValueCallbackList* GetSetValueCallbacks(GlobalSystem* system);

int SetUniqueFlag(int flags);
int ClearUniqueFlag(int flags);
int IsUniqueFlag(int flags);
int SetRequiredFlag(int flags);
int ClearRequiredFlag(int flags);
int IsRequiredFlag(int flags);

// A copy of text; with freeAtEnd 1 the copy is released at the end of the run.
char* getCopyOfString(const char* text, int freeAtEnd);

// Integer key -> ordered list of integer values; keys in first-insertion order.
struct multimapIntInt {
  int32_t keyCount;
  int32_t valueCount;
  int32_t* keys;
  int32_t* firstEntry;
  int32_t* lastEntry;
  int32_t* nextEntry;  // -1 at the end of a key's list
  int32_t* values;
};

void InitMultimapIntInt(multimapIntInt* map);
void FreeMultimapIntInt(multimapIntInt* map);
// Appends value to the list of key; returns the index of the new entry.
int MultimapIntIntInsert(multimapIntInt* map, int key, int value);
// count = number of values of key (0 when absent); copies them in order when out is set.
void MultimapIntIntGet(const multimapIntInt* map, int key, int* count, int* out);
int MultimapIntIntCount(const multimapIntInt* map, int key);
void MultimapIntIntKeys(const multimapIntInt* map, int* count, int* out);
int MultimapIntIntKeyCount(const multimapIntInt* map);
int MultimapIntIntValueCount(const multimapIntInt* map);
