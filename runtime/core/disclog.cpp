/*
 * Turns the stored discontinuity messages of the current system into text and keeps a log that
 * counts events per submodel name and instance. Both states hang on the GlobalSystem, so a current
 * system is required. LogLastDiscontinuity joins them: it formats the newest message to obtain
 * kind, name and instance, then hands these to LogDiscontinuity. Log entries lie in one array
 * while a second array of pointers holds their sorted order. DISCLOG_SetParam has to switch
 * logging on before InitDiscLog or LogLastDiscontinuity has any effect.
 */
#include "disclog.h"

#include <cstdlib>
#include <cstring>

#include "discon.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korsystem.h"

namespace {

constexpr const char* kAdvice[] = {
    "\n",
    "There is probably an error in your model.\n\n",
    "IF YOU HAVE JUST ADDED A NEW SUBMODEL,\n",
    "CHECK THE DISCONTINUITY HANDLING.\n\n",
    "However, you could try the following:\n\n",
    "(i)   Restart the run as a continuation run.\n",
    "(ii)  Restart the run as a continuation run\n",
    "      with a REDUCED tolerance.\n",
    "(iii) Repeat the whole run from the beginning\n",
    "      with a REDUCED tolerance.\n\n",
};

// Creates the message state on first use, so the callers can read messageCount without a null
// test.
DiscontinuityState* Ring() {
  GlobalSystem* system = KorRequireSystem("discontinuity messages");
  if (!system->discontinuity) InitDiscontinuityState(system);
  return system->discontinuity;
}

DiscLog* CurrentLog() { return KorRequireSystem("discontinuity log")->discLog; }

// Orders by name, then by instance: PIPE 2 comes before PIPE 3, and both before PUMP 1.
// LogDiscontinuity relies on this order to end its search early.
bool SortsBefore(const DiscLogEntry* entry, const char* name, int instance) {
  int order = std::strcmp(entry->submodelName, name);
  return order < 0 || (order == 0 && entry->submodelInstance < instance);
}

// Overwrites both array pointers without freeing them, so a caller must have released old arrays
// first or have none.
void AllocateEntries(DiscLog* log, int capacity) {
  log->entries = static_cast<DiscLogEntry*>(
      KorCalloc(static_cast<size_t>(capacity), sizeof(DiscLogEntry), "InitDiscLog"));
  log->sortedEntries = static_cast<DiscLogEntry**>(
      KorCalloc(static_cast<size_t>(capacity), sizeof(DiscLogEntry*), "InitDiscLog"));
  log->capacity = capacity;
  log->entryCount = 0;
}

// A new log of entryCount + 20 entries with the old ones copied in sorted order; it
// replaces the system's log.
DiscLog* GrowDiscLog(GlobalSystem* system, DiscLog* old) {
  auto* grown = static_cast<DiscLog*>(KorCalloc(1, sizeof(DiscLog), "GrowDiscLog"));
  grown->loggingOn = old->loggingOn;
  AllocateEntries(grown, old->entryCount + KOR_DISCLOG_DEFAULT_CAPACITY);
  for (int i = 0; i < old->entryCount; ++i) {
    grown->entries[i] = *old->sortedEntries[i];
    // The pointers must aim into the new array, because the old entries are freed below. After the
    // copy, array order and sorted order are the same until the next insertion.
    grown->sortedEntries[i] = &grown->entries[i];
  }
  grown->entryCount = old->entryCount;
  system->discLog = grown;
  ReleaseDiscLog(old);
  return grown;
}

}  // namespace

// Position counts through messageOrder, with the newest message at messageCount - 1. A position
// out of range gives an empty text and leaves kind, name and instance as they were; an unknown
// submodel leaves name and instance untouched, so callers set them beforehand.
int* FormatDisconMessage(int position, char* text, int* kind, char* name, int* instance) {
  DiscontinuityState* s = Ring();
  if (position < 0 || position >= KOR_DISCON_MESSAGE_SLOTS) {
    text[0] = '\0';
    return kind;
  }
  int slot = s->messageOrder[position];
  const char* slotName = s->messageName[slot];
  int slotInstance = s->messageInstance[slot];
  *kind = s->messageKind[slot];
  switch (*kind) {
    case KOR_DISCON_MESSAGE_DISCONTINUITY:
    case KOR_DISCON_MESSAGE_PANIC:
      std::snprintf(text, KOR_DISCON_TEXT_SIZE,
                    *kind == KOR_DISCON_MESSAGE_PANIC
                        ? "%s instance %d request for panic step reduction at "
                        : "%s instance %d discontinuity at ",
                    slotName, slotInstance);
      std::snprintf(name, KOR_DISCON_NAME_SIZE, "%s", slotName);
      *instance = slotInstance;
      break;
    case KOR_DISCON_MESSAGE_USER:
      std::snprintf(text, KOR_DISCON_TEXT_SIZE, "User triggered discontinuity at ");
      std::snprintf(name, KOR_DISCON_NAME_SIZE, "MODEL_INPUT_CHANGE");
      *instance = 0;
      break;
    case KOR_DISCON_MESSAGE_UNKNOWN_SUBMODEL:
      std::snprintf(text, KOR_DISCON_TEXT_SIZE, "Discontinuity in unknown submodel ");
      break;
    default:
      KorFprintf(stderr, "error in discontinuities handling, the disc. type is unknown \n");
      KorFprintf(stderr, "Terminating the program\n\n");
      KorExit(1);
  }
  return kind;
}

// A zero argument ends with the equilibrium note; any other value prints the advice lines instead.
void PrintDisconMessages(int advice) {
  DiscontinuityState* s = Ring();
  if (s->messageCount == 0) return;
  KorFprintf(stderr, "The last %d discontinuity messages were:\n\n", s->messageCount);
  char text[KOR_DISCON_TEXT_SIZE];
  char name[KOR_DISCON_NAME_SIZE];
  int kind = 0, instance = 0;
  for (int p = 0; p < s->messageCount; ++p) {
    FormatDisconMessage(p, text, &kind, name, &instance);
    KorFprintf(stderr, "   %s %g s\n", text, s->messageTimes[p]);
  }
  if (advice == 0) {
    KorFprintf(stderr, "\n\nYour system may not have an equilibrium state.\n\n");
    return;
  }
  for (const char* line : kAdvice) KorFprintf(stderr, "%s", line);
}

void PrintLastDisconMessage(FILE* stream) {
  DiscontinuityState* s = Ring();
  if (s->messageCount == 0) return;
  char text[KOR_DISCON_TEXT_SIZE];
  char name[KOR_DISCON_NAME_SIZE];
  int kind = 0, instance = 0;
  FormatDisconMessage(s->messageCount - 1, text, &kind, name, &instance);
  KorFprintf(stream, "%s", text);
}

void LogLastDiscontinuity() {
  DiscontinuityState* s = Ring();
  if (!IsDiscLogOn() || s->messageCount == 0) return;
  char text[KOR_DISCON_TEXT_SIZE];
  char name[KOR_DISCON_NAME_SIZE] = "";
  int kind = 0, instance = 0;
  // Name and instance were preset above because not every kind of message fills them in.
  FormatDisconMessage(s->messageCount - 1, text, &kind, name, &instance);
  LogDiscontinuity(kind, name, instance);
}

DiscLog* NewDiscLog() { return static_cast<DiscLog*>(KorCalloc(1, sizeof(DiscLog), "NewDiscLog")); }

// The log is created without entry arrays, even for mode 0; InitDiscLog or the first logged event
// allocates them. Switching off keeps the entries already collected.
void DISCLOG_SetParam(int mode) {
  if (mode != 0 && mode != 1) {
    KorFprintf(stderr, "Invalid value for discontinuity logging mode in DISCLOG_SetParam\n");
    KorExit(1);
  }
  GlobalSystem* system = KorRequireSystem("DISCLOG_SetParam");
  if (!system->discLog) system->discLog = NewDiscLog();
  system->discLog->loggingOn = mode;
}

int IsDiscLogOn() {
  DiscLog* log = CurrentLog();
  return log ? log->loggingOn : 0;
}

// Drops all entries and sizes the arrays anew; a capacity of zero or less selects the default.
void InitDiscLog(DiscLog* log, int capacity) {
  if (!log || !log->loggingOn) return;
  std::free(log->entries);
  std::free(log->sortedEntries);
  log->entries = nullptr;
  log->sortedEntries = nullptr;
  AllocateEntries(log, capacity > 0 ? capacity : KOR_DISCLOG_DEFAULT_CAPACITY);
}

// Keeps the arrays and their capacity. Only the first entryCount places are in use, so the count
// must be reset after the clearing, not before.
void ClearDiscLog(DiscLog* log) {
  if (!log || !log->loggingOn) return;
  if (log->entries)
    std::memset(log->entries, 0, static_cast<size_t>(log->entryCount) * sizeof(DiscLogEntry));
  if (log->sortedEntries)
    std::memset(log->sortedEntries, 0,
                static_cast<size_t>(log->entryCount) * sizeof(DiscLogEntry*));
  log->entryCount = 0;
}

void FreeDiscLog() {
  GlobalSystem* system = KorRequireSystem("FreeDiscLog");
  ReleaseDiscLog(system->discLog);
  system->discLog = nullptr;
}

// Panic and unknown-submodel messages are not counted and give 0. A repeated event raises its
// entry's count and returns the sorted position; a new one is inserted and returns the new number
// of entries. User events all share the name MODEL_INPUT_CHANGE and instance 0 when they come from
// LogLastDiscontinuity, so they gather in one entry.
int LogDiscontinuity(int kind, const char* name, int instance) {
  if (kind != KOR_DISCON_MESSAGE_DISCONTINUITY && kind != KOR_DISCON_MESSAGE_USER) return 0;
  GlobalSystem* system = KorRequireSystem("LogDiscontinuity");
  DiscLog* log = system->discLog;
  if (!log) return 0;
  // Logging switched on without the performance file: size the log here.
  if (log->capacity == 0) AllocateEntries(log, KOR_DISCLOG_DEFAULT_CAPACITY);
  if (!name) name = "";

  int stop = 0;
  for (; stop < log->entryCount; ++stop) {
    DiscLogEntry* entry = log->sortedEntries[stop];
    if (std::strcmp(entry->submodelName, name) == 0 && entry->submodelInstance == instance) {
      ++entry->eventCount;
      return stop;
    }
    // The first entry that sorts after the key ends the search: no match can follow, and stop is
    // the place for the insertion.
    if (!SortsBefore(entry, name, instance)) break;
  }
  // Grows one entry early: with capacity 20 the twentieth entry already moves the log to capacity
  // 39. The log's address changes here, so pointers taken before, entries included, must not be
  // used afterwards.
  if (log->entryCount + 1 >= log->capacity) log = GrowDiscLog(system, log);
  DiscLogEntry* added = &log->entries[log->entryCount];
  added->entryKind = kind;
  std::snprintf(added->submodelName, KOR_DISCLOG_NAME_SIZE, "%s", name);
  added->submodelInstance = instance;
  added->eventCount = 1;
  // Shifts from the end downwards so that no pointer is overwritten before it has been moved.
  for (int i = log->entryCount; i > stop; --i) log->sortedEntries[i] = log->sortedEntries[i - 1];
  log->sortedEntries[stop] = added;
  return ++log->entryCount;
}

// Accepts null. It does not touch the system's discLog pointer, which the caller has to replace or
// clear.
void ReleaseDiscLog(DiscLog* log) {
  if (!log) return;
  std::free(log->entries);
  std::free(log->sortedEntries);
  std::free(log);
}
