#include "unit_environment.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace {

// The "C" locale object; glibc hands out its built-in one without allocating.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// The innermost export running on this thread, null between exports. Inside a host callback it
// stays set (its environment says it is in one): an export that the callback makes is nested in
// one that the door has let through already. Initial-exec: read without a call into the dynamic
// loader, and no block of dynamic TLS for each copy of a unit that a host loads.
thread_local UnitEnvironment* t_current __attribute__((tls_model("initial-exec"))) = nullptr;

// The threads inside an export of this copy of the unit, each counted once at its outermost
// export, and at the top the bit of a release that has shut the door. On a line of its own:
// every export of every thread changes it.
constexpr uint32_t kShut = uint32_t{1} << 31;
alignas(64) std::atomic<uint32_t> g_inside{0};

// Held back until the release has ended, which waits a second at most for the threads inside.
[[gnu::cold, gnu::noinline]] void WaitUntilOpen() {
  do {
    g_inside.fetch_sub(1, std::memory_order_relaxed);
    while (g_inside.load(std::memory_order_acquire) & kShut) sched_yield();
  } while (g_inside.fetch_add(1, std::memory_order_acquire) & kShut);
}

// A child forked while other threads were inside exports has only the forking thread.
void CountOnlyTheForkingThread() { g_inside.store(t_current ? 1 : 0); }

__attribute__((constructor)) void CountThreadsOfForkedChildren() {
  pthread_atfork(nullptr, nullptr, CountOnlyTheForkingThread);
}

}  // namespace

UnitEnvironment::UnitEnvironment() noexcept : outer_(t_current) {
  if (!outer_ && (g_inside.fetch_add(1, std::memory_order_acquire) & kShut)) WaitUntilOpen();
  const locale_t c = CLocale();
  hostLocale_ = c ? uselocale(c) : static_cast<locale_t>(nullptr);
  hostWords_ = fpwords::Read();
  fpwords::Write(hostWords_, fpwords::UnitWordsFor(hostWords_));
  t_current = this;
}

UnitEnvironment::~UnitEnvironment() {
  t_current = outer_;
  fpwords::Write(hostWords_);
  if (hostLocale_) uselocale(hostLocale_);
  if (!outer_) g_inside.fetch_sub(1, std::memory_order_release);
}

HostCall::HostCall() noexcept : unit_(t_current) {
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
  const uint32_t own = t_current ? 1 : 0;
  g_inside.fetch_or(kShut, std::memory_order_acq_rel);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while ((g_inside.load(std::memory_order_acquire) & ~kShut) > own) {
    if (std::chrono::steady_clock::now() >= until) return false;
    sched_yield();
  }
  return true;
}

void OpenExports() { g_inside.fetch_and(~kShut, std::memory_order_release); }
