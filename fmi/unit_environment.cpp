#include "unit_environment.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>

constinit thread_local uintptr_t unitenvironment::t_word
    __attribute__((tls_model("initial-exec"))) = 0;

namespace {

// The "C" locale object; glibc hands out its built-in one without allocating.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

using unitenvironment::InsideExport;
using unitenvironment::t_word;

UnitEnvironment* Current() {
  const uintptr_t word = t_word;
  return InsideExport(word) ? reinterpret_cast<UnitEnvironment*>(word) : nullptr;
}

// The threads inside an export of this copy of the unit, each counted once at its outermost
// export in a slot of its own, on a line of its own: threads that call exports at the same time
// write no line in common. A thread takes the next slot at its first export and keeps it; past
// kPresenceSlots threads a slot serves more than one, and counts them all. The release sums the
// slots. Static: nothing to allocate or give back, and every slot is there at the exit.
constexpr uint32_t kPresenceSlots = 64;
struct alignas(64) PresenceSlot {
  std::atomic<uint32_t> inside{0};
};
PresenceSlot g_presence[kPresenceSlots];
alignas(64) std::atomic<uint32_t> g_nextSlot{0};  // changed once for each thread
// Set while a release has shut the door; every export reads it, only the release writes it.
alignas(64) std::atomic<bool> g_shut{false};

uint32_t SlotOf(uintptr_t word) {
  if (word) return static_cast<uint32_t>(word >> 1);
  return g_nextSlot.fetch_add(1, std::memory_order_relaxed) % kPresenceSlots;
}
uintptr_t SlotWord(uint32_t slot) { return uintptr_t{slot} << 1 | 1; }

// Held back until the release has ended, which waits a second at most for the threads inside.
[[gnu::cold, gnu::noinline]] void WaitUntilOpen(std::atomic<uint32_t>& inside) {
  do {
    inside.fetch_sub(1, std::memory_order_relaxed);
    while (g_shut.load(std::memory_order_acquire)) sched_yield();
    inside.fetch_add(1, std::memory_order_seq_cst);
  } while (g_shut.load(std::memory_order_seq_cst));
}

}  // namespace

void UnitEnvironment::CountOnlyTheForkingThread() {
  for (PresenceSlot& slot : g_presence) slot.inside.store(0, std::memory_order_relaxed);
  if (const UnitEnvironment* current = Current())
    g_presence[current->slot_].inside.store(1, std::memory_order_relaxed);
  g_shut.store(false);
}

namespace {

__attribute__((constructor)) void CountThreadsOfForkedChildren() {
  pthread_atfork(nullptr, nullptr, UnitEnvironment::CountOnlyTheForkingThread);
}

}  // namespace

UnitEnvironment::UnitEnvironment() noexcept {
  const uintptr_t word = t_word;
  if (InsideExport(word)) {
    outer_ = reinterpret_cast<UnitEnvironment*>(word);
    slot_ = outer_->slot_;
  } else {
    outer_ = nullptr;
    slot_ = SlotOf(word);
    // Counted before the door is read, the release shuts it before it reads the counts: one of
    // the two sees the other.
    std::atomic<uint32_t>& inside = g_presence[slot_].inside;
    inside.fetch_add(1, std::memory_order_seq_cst);
    if (g_shut.load(std::memory_order_seq_cst)) WaitUntilOpen(inside);
  }
  const locale_t c = CLocale();
  hostLocale_ = c ? uselocale(c) : static_cast<locale_t>(nullptr);
  hostWords_ = fpwords::Read();
  fpwords::Write(hostWords_, fpwords::UnitWordsFor(hostWords_));
  t_word = reinterpret_cast<uintptr_t>(this);
}

UnitEnvironment::~UnitEnvironment() {
  t_word = outer_ ? reinterpret_cast<uintptr_t>(outer_) : SlotWord(slot_);
  fpwords::Write(hostWords_);
  if (hostLocale_) uselocale(hostLocale_);
  if (!outer_) g_presence[slot_].inside.fetch_sub(1, std::memory_order_release);
}

HostCall::HostCall() noexcept : unit_(Current()) {
  if (unit_ && unit_->inHostCall_) unit_ = nullptr;  // the host's code already
  if (!unit_) return;
  unitWords_ = fpwords::Read();
  fpwords::Write(unitWords_, unit_->hostWords_);
  if (unit_->hostLocale_) uselocale(unit_->hostLocale_);
  unit_->inHostCall_ = true;
}

HostCall::~HostCall() {
  if (!unit_) return;
  unit_->inHostCall_ = false;
  // What the callback left (flags it raised, a locale it chose) is the host's own.
  unit_->hostWords_ = fpwords::Read();
  fpwords::Write(unit_->hostWords_, unitWords_);
  if (unit_->hostLocale_) unit_->hostLocale_ = uselocale(CLocale());
}

// The calling thread counts itself when it is inside an export: a host callback that ends the
// process (a logger calling exit) does not wait for itself.
bool ShutExports() {
  const uint32_t own = Current() ? 1 : 0;
  g_shut.store(true, std::memory_order_seq_cst);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (;;) {
    uint32_t inside = 0;
    for (const PresenceSlot& slot : g_presence)
      inside += slot.inside.load(std::memory_order_seq_cst);
    if (inside <= own) break;
    if (std::chrono::steady_clock::now() >= until) return false;
    sched_yield();
  }
  return true;
}

void OpenExports() { g_shut.store(false, std::memory_order_release); }
