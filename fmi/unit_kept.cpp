#include "unit_kept.h"

#include <atomic>

#include "unit_environment.h"

namespace {

std::atomic<UnitKeptLink*> kept{nullptr};

// At an unload after the library's own exit functions, which the C++ runtime runs from a
// destructor function without a priority, so that none of them finds a record given back; before
// the runtime's emergency pool goes (unit_unload.cpp).
//
// At the process's exit other threads of the host may still be inside exports, which read and
// write the records without a lock of their own (a solver's work vectors mid-step): the records
// go once those threads have left, and no thread enters meanwhile. A thread that stays inside
// longer than the wait keeps them as they are: the process is ending, and what they hold is
// still reachable.
__attribute__((destructor(102))) void ReleaseKeptRecords() {
  if (ShutExports()) {
    // A record released here may enlist again: it goes on a list of its own.
    for (UnitKeptLink* link = kept.exchange(nullptr); link;) {
      UnitKeptLink* next = link->next;
      link->release(link);
      link = next;
    }
  }
  OpenExports();
}

}  // namespace

void EnlistUnitKept(UnitKeptLink* link) {
  link->next = kept.load(std::memory_order_relaxed);
  while (!kept.compare_exchange_weak(link->next, link, std::memory_order_release,
                                     std::memory_order_relaxed)) {
  }
}
