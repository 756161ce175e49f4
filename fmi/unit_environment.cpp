#include "unit_environment.h"

namespace {

// The "C" locale object; glibc hands out its built-in one without allocating.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// The export running on this thread, null between exports and inside host callbacks.
// Initial-exec: read without a call into the dynamic loader, and no block of dynamic TLS for
// each copy of a unit that a host loads.
thread_local UnitEnvironment* t_current __attribute__((tls_model("initial-exec"))) = nullptr;

}  // namespace

UnitEnvironment::UnitEnvironment() noexcept : outer_(t_current) {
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
}

HostCall::HostCall() noexcept : unit_(t_current) {
  if (!unit_) return;
  unitWords_ = fpwords::Read();
  fpwords::Write(unitWords_, unit_->hostWords_);
  if (unit_->hostLocale_) uselocale(unit_->hostLocale_);
  t_current = nullptr;
}

HostCall::~HostCall() {
  if (!unit_) return;
  t_current = unit_;
  // What the callback left (flags it raised, a locale it chose) is the host's own.
  unit_->hostWords_ = fpwords::Read();
  fpwords::Write(unit_->hostWords_, unitWords_);
  if (unit_->hostLocale_) unit_->hostLocale_ = uselocale(CLocale());
}
