/*
 * Keeps per-system lists of work for the end of a run and runs them. The registry is a named item
 * of the system, created by the first installing call, and each list in it is created when first
 * needed. KorcallAtEnd runs the end callbacks last to first, then writes back the registered int
 * and double values and drops those lists; KorcallAtExit runs the exit functions first to last and
 * then releases the whole registry. Periodic callbacks share the registry and are paced by a clock
 * that can be replaced.
 */
#include "koratexit.h"

#include <cstdlib>
#include <memory>

#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"
#include "korsystem.h"
#include "platform.h"
#include "properties.h"

namespace {

constexpr char kRegistryItem[] = "KOR_Install_At_End";
constexpr int64_t kPeriodicSeconds = 600;

int64_t (*periodicClock)() = PlatformWallClockSeconds;

template <class Entry>
AtEndList<Entry>* NewList() {
  return static_cast<AtEndList<Entry>*>(KorCalloc(1, sizeof(AtEndList<Entry>), "new_vector"));
}

template <class Entry>
int Append(AtEndList<Entry>* list, const Entry& entry) {
  // Growing may move the entries, so a pointer or reference into them does not survive an Append
  // to the same list.
  if (list->size == list->capacity) {
    int capacity = list->capacity + KOR_AT_END_GROWTH;
    list->entries = static_cast<Entry*>(KorRealloc(
        list->entries, sizeof(Entry) * static_cast<size_t>(capacity), "KorInstallAtEnd"));
    list->capacity = capacity;
  }
  list->entries[list->size] = entry;
  return ++list->size;
}

template <class Entry>
void ReleaseList(AtEndList<Entry>* list) {
  if (!list) return;
  std::free(list->entries);
  std::free(list);
}

AtEndRegistry* RegistryFor(GlobalSystem* system) {
  if (AtEndRegistry* registry = GetAtEndRegistry(system)) return registry;
  // Held until the system has it: a stop inside AddNamedItem must not lose it.
  std::unique_ptr<void, void (*)(void*)> registry(
      KorCalloc(1, sizeof(AtEndRegistry), "KorInstallAtEnd"), std::free);
  AddNamedItem(system, kRegistryItem, 0, registry.get());
  return static_cast<AtEndRegistry*>(registry.release());
}

void ReleaseRegistry(AtEndRegistry* registry) {
  ReleaseList(registry->periodic);
  ReleaseList(registry->atEnd);
  ReleaseList(registry->intResets);
  ReleaseList(registry->doubleResets);
  ReleaseList(registry->atExit);
  std::free(registry);
}

// The signature tells which type the function pointer had before it was stored as a plain void
// function; it must be cast back to that type for the call to be defined. An entry with an unknown
// signature is reported and skipped.
void Call(const AtEndCallback& entry, int exitCode) {
  switch (entry.signature) {
    case 0:
      reinterpret_cast<AtEndFunction>(entry.function)(exitCode, entry.argument);
      break;
    case 1:
      reinterpret_cast<AtEndFreeFunction>(entry.function)(exitCode, entry.object);
      break;
    default:
      KorFprintf(stderr, "Internal error in KorcallAtEnd, unknown signature, function ignored.");
  }
}

// Stores the values last registered first, so the first registration of an address wins.
template <class Reset>
void ApplyResets(AtEndList<Reset>*& list) {
  if (!list) return;
  // With x registered first with 1 and then with 2, the loop writes 2 and then 1, so x ends at 1.
  for (int i = list->size - 1; i >= 0; --i) *list->entries[i].address = list->entries[i].value;
  ReleaseList(list);
  list = nullptr;
}

}  // namespace

AtEndRegistry* GetAtEndRegistry(GlobalSystem* system) {
  return static_cast<AtEndRegistry*>(GetNamedItemData(system, kRegistryItem, 0));
}

// Frees the registry without running anything in it. The item's data is set to null so that
// GetAtEndRegistry no longer finds the freed memory.
void DiscardAtEndRegistry(GlobalSystem* system) {
  if (AtEndRegistry* registry = GetAtEndRegistry(system)) {
    ReleaseRegistry(registry);
    SetNamedItemData(system, kRegistryItem, 0, nullptr);
  }
}

void SetPeriodicClock(int64_t (*clock)()) {
  periodicClock = clock ? clock : PlatformWallClockSeconds;
}

int KorInstallAtEndOnSystem(GlobalSystem* system, int signature, void (*function)(), int argument,
                            void* object) {
  KorCheckSystem(system, "KorInstallAtEndOnSystem");
  AtEndRegistry* registry = RegistryFor(system);
  if (!registry->atEnd) registry->atEnd = NewList<AtEndCallback>();
  // A null function adds no entry, though the registry and the list exist from here on.
  if (!function) return 0;
  Append(registry->atEnd, AtEndCallback{signature, function, argument, object});
  return 0;
}

int KorInstallAtEnd(AtEndFunction function, int argument) {
  return KorInstallAtEndOn(KorRequireSystem("KorInstallAtEnd"), function, argument);
}

int KorInstallAtEndOn(GlobalSystem* system, AtEndFunction function, int argument) {
  return KorInstallAtEndOnSystem(system, 0, reinterpret_cast<void (*)()>(function), argument,
                                 nullptr);
}

int KorInstallFreeAtEnd(AtEndFreeFunction function, void* object) {
  return KorInstallFreeAtEndOn(KorRequireSystem("KorInstallFreeAtEnd"), function, object);
}

int KorInstallFreeAtEndOn(GlobalSystem* system, AtEndFreeFunction function, void* object) {
  return KorInstallAtEndOnSystem(system, 1, reinterpret_cast<void (*)()>(function), 0, object);
}

int KorResetIntAtEnd(int* address, int value) {
  AtEndRegistry* registry = RegistryFor(KorRequireSystem("KorResetIntAtEnd"));
  if (!registry->intResets) registry->intResets = NewList<AtEndIntReset>();
  Append(registry->intResets, AtEndIntReset{address, value});
  return 0;
}

int KorResetDoubleAtEnd(double* address, double value) {
  AtEndRegistry* registry = RegistryFor(KorRequireSystem("KorResetDoubleAtEnd"));
  if (!registry->doubleResets) registry->doubleResets = NewList<AtEndDoubleReset>();
  Append(registry->doubleResets, AtEndDoubleReset{address, value});
  return 0;
}

int KorInstallPeriodic(AtEndFunction function, int argument) {
  AtEndRegistry* registry = RegistryFor(KorRequireSystem("KorInstallPeriodic"));
  if (!registry->periodic) registry->periodic = NewList<AtEndCallback>();
  Append(registry->periodic,
         AtEndCallback{0, reinterpret_cast<void (*)()>(function), argument, nullptr});
  return 0;
}

// Returns the number of exit functions now installed, unlike the other installers here, which
// return 0.
int KorInstallAtExit(AtExitFunction function) {
  AtEndRegistry* registry = RegistryFor(KorRequireSystem("KorInstallAtExit"));
  if (!registry->atExit) registry->atExit = NewList<AtExitFunction>();
  return Append(registry->atExit, function);
}

int KorcallAtEnd(int exitCode) {
  AtEndRegistry* registry = GetAtEndRegistry(KorRequireSystem("KorcallAtEnd"));
  if (!registry) return 0;
  if (registry->atEnd) {
    // Entries are taken by value, as the list may grow while a callback runs; those
    // added during the pass are dropped with the list.
    int i = registry->atEnd->size;
    try {
      // i is lowered before the call, so a callback that throws is not repeated: if entry 4 of
      // entries 0 to 6 throws, entries 0 to 3 remain for the next pass.
      while (i > 0) {
        --i;
        AtEndCallback entry = registry->atEnd->entries[i];
        Call(entry, exitCode);
      }
    } catch (...) {
      // A fatal stop inside a callback: keep the callbacks not yet run for a later pass.
      registry->atEnd->size = i;
      throw;
    }
    ReleaseList(registry->atEnd);
    registry->atEnd = nullptr;
  }
  // Reached only when no callback threw. The resets come after the callbacks, which therefore
  // still see the values from the run.
  ApplyResets(registry->intResets);
  ApplyResets(registry->doubleResets);
  return 0;
}

double KorCallPeriodic() {
  GlobalSystem* system = KorRequireSystem("KorCallPeriodic");
  int64_t now = periodicClock();
  AtEndRegistry* registry = RegistryFor(system);
  if (!registry->periodicResetInstalled) {
    KorInstallAtEnd(ResetPeriodicAtEnd, 0);
    registry->periodicResetInstalled = 1;
  }
  // A last time of 0 stands for no pass yet, so the first call goes straight to the callbacks.
  // After that, 600 elapsed seconds still return 600, and 601 run them again.
  int64_t elapsed = registry->lastPeriodicTime ? now - registry->lastPeriodicTime : 0;
  if (registry->lastPeriodicTime && elapsed <= kPeriodicSeconds)
    return static_cast<double>(elapsed);
  if (!registry->periodic) return 0;
  for (int i = 0; i < registry->periodic->size; ++i) {
    AtEndCallback entry = registry->periodic->entries[i];
    reinterpret_cast<AtEndFunction>(entry.function)(0, entry.argument);
  }
  // Read again after the callbacks, so their own running time does not count towards the next
  // interval.
  registry->lastPeriodicTime = periodicClock();
  return 0;
}

// Runs as an end callback, installed by KorCallPeriodic while the flag is 0. Clearing the flag
// lets a later run install it again.
void ResetPeriodicAtEnd(int, int) {
  AtEndRegistry* registry = GetAtEndRegistry(KorRequireSystem("ResetPeriodicAtEnd"));
  if (!registry) return;
  ReleaseList(registry->periodic);
  registry->periodic = nullptr;
  registry->periodicResetInstalled = 0;
  registry->lastPeriodicTime = 0;
}

// End callbacks and resets still in the registry are released here without being run.
void KorcallAtExit() {
  GlobalSystem* system = KorRequireSystem("KorcallAtExit");
  AtEndRegistry* registry = GetAtEndRegistry(system);
  if (!registry) return;
  if (registry->atExit)
    for (int i = 0; i < registry->atExit->size; ++i) registry->atExit->entries[i]();
  ReleaseRegistry(registry);
  SetNamedItemData(system, kRegistryItem, 0, nullptr);
}
