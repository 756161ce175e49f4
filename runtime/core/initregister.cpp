/*
 * Overrides initial values of states by label: three lists made of parallel arrays hold registered
 * states, requests and callbacks, and one apply pass matches them by label. The lists hang off a
 * single property slot of the system, filled by the first getter call and released by an
 * end-of-run callback. Registrations and requests must be in place before ApplySetValueRequests,
 * which saves the old values, writes the new ones, calls the callbacks and then lets the report
 * check the matches. Integer multimaps, built on the same growing arrays, record which request
 * reached which entry and state.
 */
#include "initregister.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "koratexit.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korsystem.h"
#include "properties.h"

namespace {

// Shared by all systems, so the property number must be the same in each. It stays -1 until
// GetInitialStateRegister runs, which ApplySetValueRequests takes as nothing registered.
int registerSlot = -1;  // property number of "INITIAL_STATE_REGISTER", asked once

const char* Shown(const char* text) { return text ? text : ""; }

// Every array of a list one element longer; the new element is zeroed.
template <class T>
void Grow(T** array, int count, const char* where) {
  *array = static_cast<T*>(KorRealloc(*array, sizeof(T) * static_cast<size_t>(count + 1), where));
  // The zero fill leaves new pointers null, so a half-filled entry can still be passed to
  // std::free. Raising the count is left to the caller: with count 3 the array gets 4 elements and
  // element 3 is cleared.
  std::memset(static_cast<void*>(*array + count), 0, sizeof(T));
}

void FreeTexts(char** texts, int count) {
  if (!texts) return;
  for (int i = 0; i < count; ++i) std::free(texts[i]);
  std::free(texts);
}

// Releases the lists, their strings and the register, but not what the callbacks' pointer
// arguments refer to: just the arrays holding those pointers are freed. Each list pointer may be
// null.
void FreeRegister(InitialStateRegister* reg) {
  if (RegisteredStateList* states = reg->registeredStates) {
    FreeTexts(states->labels, states->count);
    FreeTexts(states->texts, states->count);
    std::free(states->stateIndexes);
    std::free(states->flags);
    std::free(states);
  }
  if (SetValueRequestList* requests = reg->setValueRequests) {
    FreeTexts(requests->labels, requests->count);
    FreeTexts(requests->texts, requests->count);
    std::free(requests->values);
    std::free(requests->flags);
    std::free(requests);
  }
  if (SetValueCallbackList* callbacks = reg->setValueCallbacks) {
    for (int i = 0; i < callbacks->count; ++i) {
      // The label list has no stored length; the null terminator set up in
      // RegisterSetValueCallback ends the walk. The list itself is null if registration stopped
      // before it was allocated.
      if (char** labels = callbacks->labelLists[i])
        for (char** label = labels; *label; ++label) std::free(*label);
      std::free(callbacks->labelLists[i]);
      std::free(callbacks->variableIndexes[i]);
    }
    std::free(callbacks->labelLists);
    std::free(callbacks->functions);
    std::free(callbacks->intArguments);
    std::free(callbacks->pointerArguments1);
    std::free(callbacks->pointerArguments2);
    std::free(callbacks->pointerArguments3);
    std::free(callbacks->pointerArguments4);
    std::free(callbacks->pointerArguments5);
    std::free(callbacks->variableCounts);
    std::free(callbacks->variableIndexes);
    FreeTexts(callbacks->texts, callbacks->count);
    std::free(callbacks);
  }
  std::free(reg);
}

// End-of-run callback with the signature KorInstallFreeAtEndOn expects; the exit code is ignored.
// It gets the address of the property slot rather than the register, so it can null the slot and a
// later GetInitialStateRegister builds a new register. Text pointers handed out by the
// registration functions dangle afterwards.
void FreeInitialStateRegister(int, void* slot) {
  auto** reg = static_cast<InitialStateRegister**>(slot);
  if (*reg) FreeRegister(*reg);
  *reg = nullptr;
}

GlobalSystem* SystemOrCurrent(GlobalSystem* system, const char* caller) {
  return system ? system : KorRequireSystem(caller);
}

// The four cross references of one application; released however it ends.
struct Application {
  multimapIntInt stateToEntries{};
  multimapIntInt stateToRequests{};
  multimapIntInt requestToEntries{};
  multimapIntInt callbackToRequests{};
  ~Application() {
    FreeMultimapIntInt(&stateToEntries);
    FreeMultimapIntInt(&stateToRequests);
    FreeMultimapIntInt(&requestToEntries);
    FreeMultimapIntInt(&callbackToRequests);
  }
};

std::vector<int> ValuesOf(const multimapIntInt& map, int key) {
  int count = 0;
  MultimapIntIntGet(&map, key, &count, nullptr);
  std::vector<int> values(static_cast<size_t>(count));
  if (count > 0) MultimapIntIntGet(&map, key, &count, values.data());
  return values;
}

std::vector<int> KeysOf(const multimapIntInt& map) {
  int count = 0;
  MultimapIntIntKeys(&map, &count, nullptr);
  std::vector<int> keys(static_cast<size_t>(count));
  if (count > 0) MultimapIntIntKeys(&map, &count, keys.data());
  return keys;
}

// Prints the report when bit 0 of flags is set; counts the errors either way.
int ReportSetValueRequests(const InitialStateRegister* reg, const double* y,
                           const std::vector<double>& old, const Application& app, int flags) {
  const bool print = (flags & 1) != 0;
  const RegisteredStateList* states = reg->registeredStates;
  const SetValueRequestList* requests = reg->setValueRequests;
  int errors = 0;
  auto requestLine = [&](int j) {
    if (print)
      KorFprintf(stdout, "[%s] = %lf   %s\n", Shown(requests->labels[j]), requests->values[j],
                 Shown(requests->texts[j]));
  };
  auto line = [&](const char* text) {
    if (print) KorFprintf(stdout, "%s", text);
  };

  const std::vector<int> targets = KeysOf(app.stateToRequests);
  if (!targets.empty()) {
    line("==================================\n");
    line("succesfully applied set requests\n");
    line("original initial values visible in KORVin\n");
    line("->\n");
    line("have been replaced with new initial values\n");
    line("[LABEL] = value   freeText\n");
  }
  for (int state : targets) {
    const std::vector<int> onState = ValuesOf(app.stateToRequests, state);
    const std::vector<int> entries = ValuesOf(app.stateToEntries, state);
    if (onState.size() > 1) {
      bool unique = false;
      // One unique entry is enough to mark the state, even if other entries for it lack the flag.
      for (int i : entries) unique = unique || IsUniqueFlag(states->flags[i]);
      if (unique) {
        ++errors;
        line("xxxxxx erroneous multiple affectations xxxxxx\n");
      }
    } else {
      line("----------------------------------\n");
    }
    for (int i : entries)
      if (print)
        KorFprintf(stdout, "[%s] = %lf   %s\n", Shown(states->labels[i]),
                   old[static_cast<size_t>(i)], Shown(states->texts[i]));
    line("->\n");
    for (int j : onState) requestLine(j);
    if (onState.size() > 1) {
      if (print) KorFprintf(stdout, "final value %lf\n", y[state]);
      ++errors;
    }
  }
  if (!targets.empty()) line("==================================\n");

  // Here the unique flag belongs to the request: a label found on two registered entries counts as
  // an error, even when both entries name the same state.
  for (int j = 0; j < requests->count; ++j) {
    if (!IsUniqueFlag(requests->flags[j]) || MultimapIntIntCount(&app.requestToEntries, j) <= 1)
      continue;
    ++errors;
    line("multiple targets matched (error)\n");
    requestLine(j);
    for (int i : ValuesOf(app.requestToEntries, j))
      if (print) KorFprintf(stdout, "%s\n", Shown(states->texts[i]));
  }
  for (int j = 0; j < requests->count; ++j) {
    if (!IsRequiredFlag(requests->flags[j]) || MultimapIntIntCount(&app.requestToEntries, j) != 0)
      continue;
    ++errors;
    line("no target found (error)\n");
    requestLine(j);
  }

  bool untouched = false;
  for (int i = 0; i < states->count; ++i) {
    // The test is by state and not by label. With labels a and b both registered on state 3 and a
    // request for a, entry b is not listed, as its state was overwritten.
    if (MultimapIntIntCount(&app.stateToRequests, states->stateIndexes[i]) != 0) continue;
    if (!untouched) {
      line("==================================\n");
      line("registered variables that were not the target\n");
      line("of a set request (this is probably normal)\n");
      untouched = true;
    }
    if (print)
      KorFprintf(stdout, "[%s] = %lf   %s\n", Shown(states->labels[i]), old[static_cast<size_t>(i)],
                 Shown(states->texts[i]));
  }
  if (untouched) line("==================================\n");

  // Held back in a silent pass; ApplySetValueRequests then runs the report again with bit 0 set,
  // so the notice appears once.
  if (errors > 0 && print) {
    KorFprintf(stderr, "problems were found while overwriting some initial states,\n");
    KorFprintf(stderr, "see log window for details.\n");
  }
  return errors;
}

}  // namespace

// Creates the register on first use together with its three empty lists, so the getters below need
// no null checks. The end-of-run release is installed only when a register is created, which gives
// one release per register.
InitialStateRegister* GetInitialStateRegister(GlobalSystem* system) {
  system = SystemOrCurrent(system, "GetInitialStateRegister");
  if (registerSlot < 0) registerSlot = KorGetPropertyIndex("INITIAL_STATE_REGISTER");
  void** slot = &system->properties[registerSlot];
  if (!*slot) {
    auto* reg = static_cast<InitialStateRegister*>(
        KorCalloc(1, sizeof(InitialStateRegister), "initregister"));
    reg->registeredStates = static_cast<RegisteredStateList*>(
        KorCalloc(1, sizeof(RegisteredStateList), "initregister"));
    reg->setValueRequests = static_cast<SetValueRequestList*>(
        KorCalloc(1, sizeof(SetValueRequestList), "initregister"));
    reg->setValueCallbacks = static_cast<SetValueCallbackList*>(
        KorCalloc(1, sizeof(SetValueCallbackList), "initregister"));
    *slot = reg;
    // The slot address is kept until the end of the run and dereferenced then, so the properties
    // array must not move in the meantime.
    KorInstallFreeAtEndOn(system, FreeInitialStateRegister, slot);
  }
  return static_cast<InitialStateRegister*>(*slot);
}

RegisteredStateList* GetRegisteredStates(GlobalSystem* system) {
  return GetInitialStateRegister(system)->registeredStates;
}
SetValueRequestList* GetSetValueRequests(GlobalSystem* system) {
  return GetInitialStateRegister(system)->setValueRequests;
}
SetValueCallbackList* GetSetValueCallbacks(GlobalSystem* system) {
  return GetInitialStateRegister(system)->setValueCallbacks;
}

// Duplicate labels and duplicate states are accepted: each call adds an entry, and a request later
// writes to every entry that carries its label. The returned text is owned by the register and
// must not be freed by the caller.
char* RegisterInitialState(GlobalSystem* system, const char* label, const double* stateAddress,
                           int flags, const char* text) {
  system = SystemOrCurrent(system, "RegisterInitialState");
  // Only states of this system may be overridden: the index bounds every later access.
  int index = GetIndex(system->y, system->nUnknowns, stateAddress);
  if (index < 0) return nullptr;
  RegisteredStateList* list = GetRegisteredStates(system);
  int n = list->count;
  Grow(&list->labels, n, "initregister");
  Grow(&list->stateIndexes, n, "initregister");
  Grow(&list->flags, n, "initregister");
  Grow(&list->texts, n, "initregister");
  list->labels[n] = KorStrdup(Shown(label), "initregister");
  list->stateIndexes[n] = index;
  list->flags[n] = flags;
  list->texts[n] = KorStrdup(text, "initregister");
  list->count = n + 1;
  return list->texts[n];
}

char* AddSetValueRequest(GlobalSystem* system, const char* label, double value, int flags,
                         const char* text) {
  SetValueRequestList* list = GetSetValueRequests(SystemOrCurrent(system, "AddSetValueRequest"));
  int n = list->count;
  Grow(&list->labels, n, "initregister");
  Grow(&list->values, n, "initregister");
  Grow(&list->flags, n, "initregister");
  Grow(&list->texts, n, "initregister");
  list->labels[n] = KorStrdup(Shown(label), "initregister");
  list->values[n] = value;
  list->flags[n] = flags;
  list->texts[n] = KorStrdup(text, "initregister");
  list->count = n + 1;
  return list->texts[n];
}

char* RegisterSetValueCallback(GlobalSystem* system, const char* const* labels,
                               SetValueCallback function, int intArgument, void* p1, void* p2,
                               void* p3, void* p4, void* p5, const double* const* variableAddresses,
                               const char* text) {
  constexpr const char* where = "callback registration";
  system = SystemOrCurrent(system, "RegisterSetValueCallback");
  int nVariables = 0;
  while (variableAddresses && variableAddresses[nVariables]) ++nVariables;
  // All addresses are turned into indexes before the list is touched, so one address outside the
  // unknowns vector refuses the whole callback and leaves nothing half added. Indexes also let the
  // apply pass read the variables from a state vector other than system->y.
  std::vector<int> indexes(static_cast<size_t>(nVariables));
  for (int v = 0; v < nVariables; ++v) {
    indexes[static_cast<size_t>(v)] = GetIndex(system->y, system->nUnknowns, variableAddresses[v]);
    if (indexes[static_cast<size_t>(v)] < 0) return nullptr;
  }
  int nLabels = 0;
  while (labels && labels[nLabels]) ++nLabels;

  SetValueCallbackList* list = GetSetValueCallbacks(system);
  int n = list->count;
  Grow(&list->labelLists, n, where);
  Grow(&list->functions, n, where);
  Grow(&list->intArguments, n, where);
  Grow(&list->pointerArguments1, n, where);
  Grow(&list->pointerArguments2, n, where);
  Grow(&list->pointerArguments3, n, where);
  Grow(&list->pointerArguments4, n, where);
  Grow(&list->pointerArguments5, n, where);
  Grow(&list->variableCounts, n, where);
  Grow(&list->variableIndexes, n, where);
  Grow(&list->texts, n, where);
  list->count = n + 1;  // the entry is complete enough to be released from here on

  auto** copies =
      static_cast<char**>(KorCalloc(static_cast<size_t>(nLabels) + 1, sizeof(char*), where));
  list->labelLists[n] = copies;
  for (int l = 0; l < nLabels; ++l) copies[l] = KorStrdup(labels[l], where);
  list->functions[n] = function;
  list->intArguments[n] = intArgument;
  list->pointerArguments1[n] = p1;
  list->pointerArguments2[n] = p2;
  list->pointerArguments3[n] = p3;
  list->pointerArguments4[n] = p4;
  list->pointerArguments5[n] = p5;
  list->variableCounts[n] = nVariables;
  if (nVariables > 0) {
    list->variableIndexes[n] =
        static_cast<int32_t*>(KorMalloc(sizeof(int32_t) * static_cast<size_t>(nVariables), where));
    for (int v = 0; v < nVariables; ++v)
      list->variableIndexes[n][v] = indexes[static_cast<size_t>(v)];
  }
  list->texts[n] = KorStrdup(text, where);
  return list->texts[n];
}

void ApplySetValueRequests(GlobalSystem* system, double* states, int flags) {
  system = SystemOrCurrent(system, "ApplySetValueRequests");
  // Reads the slot directly instead of through GetInitialStateRegister, which would create a
  // register for a run that has none.
  if (registerSlot < 0 || !system->properties[registerSlot]) return;  // nothing registered
  auto* reg = static_cast<InitialStateRegister*>(system->properties[registerSlot]);
  // The stored indexes were computed against system->y, so states must be laid out like that
  // vector.
  double* y = states ? states : system->y;
  const RegisteredStateList* entries = reg->registeredStates;
  const SetValueRequestList* requests = reg->setValueRequests;
  const SetValueCallbackList* callbacks = reg->setValueCallbacks;

  Application app;
  std::vector<double> old(static_cast<size_t>(entries->count));
  for (int i = 0; i < entries->count; ++i)
    old[static_cast<size_t>(i)] = y[entries->stateIndexes[i]];

  // The requests are written in list order and a later one wins. With requests x=2 and x=5 on one
  // state, y ends at 5 there, and stateToRequests keeps both for the report.
  for (int j = 0; j < requests->count; ++j)
    for (int i = 0; i < entries->count; ++i) {
      if (std::strcmp(entries->labels[i], requests->labels[j]) != 0) continue;
      int state = entries->stateIndexes[i];
      y[state] = requests->values[j];
      MultimapIntIntInsert(&app.stateToRequests, state, j);
      MultimapIntIntInsert(&app.stateToEntries, state, i);
      MultimapIntIntInsert(&app.requestToEntries, j, i);
    }

  // Runs after all requests are written, so a callback also sees the effect of requests that come
  // late in the list. It is called at most once per pass, however many of its labels were hit.
  for (int c = 0; c < callbacks->count; ++c) {
    // A watched label counts only if a request with it also matched an entry; a request that found
    // no state does not trigger the callback.
    for (char** label = callbacks->labelLists[c]; label && *label; ++label)
      for (int k = 0; k < requests->count; ++k)
        if (std::strcmp(*label, requests->labels[k]) == 0 &&
            MultimapIntIntCount(&app.requestToEntries, k) > 0)
          MultimapIntIntInsert(&app.callbackToRequests, c, k);
    if (MultimapIntIntCount(&app.callbackToRequests, c) == 0 || !callbacks->functions[c]) continue;
    std::vector<double> values(static_cast<size_t>(callbacks->variableCounts[c]));
    for (int v = 0; v < callbacks->variableCounts[c]; ++v)
      values[static_cast<size_t>(v)] = y[callbacks->variableIndexes[c][v]];
    callbacks->functions[c](callbacks->intArguments[c], callbacks->pointerArguments1[c],
                            callbacks->pointerArguments2[c], callbacks->pointerArguments3[c],
                            callbacks->pointerArguments4[c], callbacks->pointerArguments5[c],
                            values.data());
  }

  int errors = ReportSetValueRequests(reg, y, old, app, flags);
  // The first pass was silent, so the report is repeated with printing on, for instance with flags
  // 3 instead of 2. The count is already known, so the second result is dropped.
  if (errors > 0 && (flags & 1) == 0) ReportSetValueRequests(reg, y, old, app, flags | 1);
  if (errors > 0) {
    KorFprintf(stderr, "Error encountered while processing set value requests.\n");
    KorFprintf(stderr, "Terminating.\n");
    KorExit(0);
  }
}

// The set and clear functions return a new flag word and change nothing in the lists. Flags 3 hold
// both bits: ClearUniqueFlag(3) gives 2 and ClearRequiredFlag(3) gives 1.
int SetUniqueFlag(int flags) { return flags | kInitialStateUnique; }
int ClearUniqueFlag(int flags) { return flags & ~kInitialStateUnique; }
int IsUniqueFlag(int flags) { return flags & kInitialStateUnique; }
int SetRequiredFlag(int flags) { return flags | kInitialStateRequired; }
int ClearRequiredFlag(int flags) { return flags & ~kInitialStateRequired; }
// Yields 0 or 2, never 1, so test it for nonzero rather than compare it with 1.
int IsRequiredFlag(int flags) { return flags & kInitialStateRequired; }

namespace {
void FreeCopyAtEnd(int, void* copy) { std::free(copy); }
}  // namespace

// Only the exact value 1 hands the copy to the end-of-run list, and the caller must not free it
// then. With any other value the caller owns the copy. The release is tied to the current system.
char* getCopyOfString(const char* text, int freeAtEnd) {
  if (!text) return nullptr;
  char* copy = KorStrdup(text, "getCopyOfString");
  if (freeAtEnd == 1) KorInstallFreeAtEnd(FreeCopyAtEnd, copy);
  return copy;
}

void InitMultimapIntInt(multimapIntInt* map) { *map = multimapIntInt{}; }

void FreeMultimapIntInt(multimapIntInt* map) {
  std::free(map->keys);
  std::free(map->firstEntry);
  std::free(map->lastEntry);
  std::free(map->nextEntry);
  std::free(map->values);
  *map = multimapIntInt{};
}

// The values of all keys share one pair of arrays, chained through nextEntry. Inserting (7,10),
// (4,20), (7,30) gives keys 7,4, firstEntry 0,1, lastEntry 2,1 and nextEntry 2,-1,-1, so key 7
// yields 10 and then 30. Repeated pairs are kept as separate entries.
int MultimapIntIntInsert(multimapIntInt* map, int key, int value) {
  int slot = -1;
  for (int k = 0; k < map->keyCount; ++k)
    if (map->keys[k] == key) slot = k;
  int entry = map->valueCount;
  Grow(&map->nextEntry, entry, "memory error in multimapIntInt (e)");
  Grow(&map->values, entry, "memory error in multimapIntInt (e)");
  // Grow leaves 0 here, which would be a link to entry 0; -1 marks the end of the chain.
  map->nextEntry[entry] = -1;
  map->values[entry] = value;
  map->valueCount = entry + 1;
  if (slot < 0) {
    slot = map->keyCount;
    Grow(&map->keys, slot, "memory error in multimapIntInt (k)");
    Grow(&map->firstEntry, slot, "memory error in multimapIntInt (k)");
    Grow(&map->lastEntry, slot, "memory error in multimapIntInt (k)");
    map->keys[slot] = key;
    map->firstEntry[slot] = entry;
    map->lastEntry[slot] = entry;
    map->keyCount = slot + 1;
    return entry;
  }
  // lastEntry saves walking the chain. The entry it names must still be the end, or the append
  // would cut off whatever follows it.
  int last = map->lastEntry[slot];
  if (map->nextEntry[last] != -1) {
    KorFprintf(stderr, "in multimapIntInt,\n");
    KorFprintf(stderr, "end of list not properly terminated.\n");
    KorFprintf(stderr, "Terminating program\n");
    KorExit(1);
  }
  map->nextEntry[last] = entry;
  map->lastEntry[slot] = entry;
  return entry;
}

// Keys are unique, so the search ends after the first match. out must have room for the key's
// whole list, which a call with a null out measures first.
void MultimapIntIntGet(const multimapIntInt* map, int key, int* count, int* out) {
  int n = 0;
  for (int k = 0; k < map->keyCount; ++k) {
    if (map->keys[k] != key) continue;
    // The walk is bounded by the number of entries, so a damaged list cannot loop.
    for (int e = map->firstEntry[k]; e >= 0 && e < map->valueCount && n < map->valueCount;
         e = map->nextEntry[e]) {
      if (out) out[n] = map->values[e];
      ++n;
    }
    break;
  }
  if (count) *count = n;
}

int MultimapIntIntCount(const multimapIntInt* map, int key) {
  int n = 0;
  MultimapIntIntGet(map, key, &n, nullptr);
  return n;
}

void MultimapIntIntKeys(const multimapIntInt* map, int* count, int* out) {
  if (count) *count = map->keyCount;
  if (out)
    for (int k = 0; k < map->keyCount; ++k) out[k] = map->keys[k];
}

int MultimapIntIntKeyCount(const multimapIntInt* map) { return map->keyCount; }
int MultimapIntIntValueCount(const multimapIntInt* map) { return map->valueCount; }
