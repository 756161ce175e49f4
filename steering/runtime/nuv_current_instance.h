// The record of the current instance (nuv_messages.h) and the export's scope of it, read and
// kept inline: an export that runs model code pays a few loads and stores for them, no calls.
#pragma once

#include "nuv_messages.h"
#include "unit_environment.h"

namespace nuvcurrent {

// The current instance of the runtime used outside every export.
extern NUV_CurrentInstance g_outsideExports;

}  // namespace nuvcurrent

// The record of the current instance; null inside an export that keeps none.
inline NUV_CurrentInstance* NUV_CurrentInstanceRecord() {
  void** slot = UnitEnvironment::ExportRecord();
  return slot ? static_cast<NUV_CurrentInstance*>(*slot) : &nuvcurrent::g_outsideExports;
}

// Taken after the UnitEnvironment by every export that makes an instance current (the reads and
// writes of values only around the model code they run): the export's record of its current
// instance, empty until the export makes one current.
class NUV_CurrentInstanceScope {
 public:
  NUV_CurrentInstanceScope() noexcept : slot_(UnitEnvironment::ExportRecord()) {
    if (!slot_) return;
    outer_ = *slot_;
    *slot_ = &record_;
  }
  ~NUV_CurrentInstanceScope() {
    if (slot_) *slot_ = outer_;
  }
  NUV_CurrentInstanceScope(const NUV_CurrentInstanceScope&) = delete;
  NUV_CurrentInstanceScope& operator=(const NUV_CurrentInstanceScope&) = delete;

 private:
  NUV_CurrentInstance record_{};
  void** slot_;  // the export's record, null outside any export
  void* outer_ = nullptr;
};
