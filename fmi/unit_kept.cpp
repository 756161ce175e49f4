#include "unit_kept.h"

#include <atomic>

namespace {

std::atomic<UnitKeptLink*> kept{nullptr};

// At an unload after the library's own exit functions, which the C++ runtime runs from a
// destructor function without a priority, so that none of them finds a record given back; before
// the runtime's emergency pool goes (unit_unload.cpp).
__attribute__((destructor(102))) void ReleaseKeptRecords() {
  // A record released here may enlist again: it goes on a list of its own.
  for (UnitKeptLink* link = kept.exchange(nullptr); link;) {
    UnitKeptLink* next = link->next;
    link->release(link);
    link = next;
  }
}

}  // namespace

void EnlistUnitKept(UnitKeptLink* link) {
  link->next = kept.load(std::memory_order_relaxed);
  while (!kept.compare_exchange_weak(link->next, link, std::memory_order_release,
                                     std::memory_order_relaxed)) {
  }
}
