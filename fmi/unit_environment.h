// The environment a unit computes, reads and prints in, whatever its host has set: the C locale
// (for strtod, sscanf, printf and isspace alike), round to nearest, every floating-point
// exception masked, no flush to zero (fp_words.h: UnitWordsFor). Every export takes a
// UnitEnvironment first; when the export returns, the host has its own locale and
// floating-point environment back exactly, flags included (the flags the unit raised are not
// the host's).
//
// The host's callbacks (its logger) are host code: a unit calls them inside a HostCall, which
// puts the host's environment back while they run and takes what they leave as the host's.
//
// The locale is switched per thread with uselocale: the host's global locale is never touched.
//
// A UnitEnvironment is also the door that the release of what the unit keeps for the process
// (unit_kept.h) shuts: the host may end the process while other threads of its own are inside
// exports (a worker it does not wait for, exit called from one thread while another steps). Each
// thread marks its presence in a slot of its own: exports of different threads write no memory
// in common.
#pragma once

#include <locale.h>

#include <cstdint>

#include "fp_words.h"

namespace unitenvironment {

// What this thread holds in its word: the innermost export running on it (a UnitEnvironment,
// aligned), or between exports its presence slot's index, shifted and tagged with the low bit;
// zero before its first export. Inside a host callback the export stays current (its environment
// says it is in one): an export that the callback makes is nested in one that the door has let
// through already. Initial-exec: read without a call into the dynamic loader, and no block of
// dynamic TLS for each copy of a unit that a host loads; one word, as before the slots. Declared
// here so that what an export reads of its environment is read inline.
extern constinit thread_local uintptr_t t_word __attribute__((tls_model("initial-exec")));

inline bool InsideExport(uintptr_t word) { return word != 0 && (word & 1) == 0; }

}  // namespace unitenvironment

class UnitEnvironment {
 public:
  UnitEnvironment() noexcept;
  ~UnitEnvironment();
  UnitEnvironment(const UnitEnvironment&) = delete;
  UnitEnvironment& operator=(const UnitEnvironment&) = delete;

  // For the fork handler: a child forked while other threads were inside exports has only the
  // forking thread.
  static void CountOnlyTheForkingThread();

  // Where a unit keeps, for the span of the innermost export running on this thread, a record
  // of state that belongs to that export alone: to nothing that runs on other threads, nor to an
  // export nested in it from a host callback (each export starts with null there). Null outside
  // any export.
  static void** ExportRecord() noexcept {
    const uintptr_t word = unitenvironment::t_word;
    return unitenvironment::InsideExport(word)
               ? &reinterpret_cast<UnitEnvironment*>(word)->exportRecord_
               : nullptr;
  }

 private:
  friend class HostCall;
  UnitEnvironment* outer_;  // an export called from inside a host callback
  uint32_t slot_;           // the thread's presence slot, which the release reads
  void* exportRecord_ = nullptr;
  bool inHostCall_ = false;
  locale_t hostLocale_;
  fpwords::FPWords hostWords_;
};

// For the release of the unit's kept records. ShutExports waits until no thread other than the
// caller is inside an export, at most a second, and holds back every thread that enters one
// meanwhile until OpenExports; false when a thread stayed inside (its export still reads what
// the unit keeps).
bool ShutExports();
void OpenExports();

class HostCall {
 public:
  HostCall() noexcept;
  ~HostCall();
  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;

 private:
  UnitEnvironment* unit_;  // null outside any export: nothing to switch
  fpwords::FPWords unitWords_;
};
