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
#pragma once

#include <locale.h>

#include "fp_words.h"

class UnitEnvironment {
 public:
  UnitEnvironment() noexcept;
  ~UnitEnvironment();
  UnitEnvironment(const UnitEnvironment&) = delete;
  UnitEnvironment& operator=(const UnitEnvironment&) = delete;

 private:
  friend class HostCall;
  UnitEnvironment* outer_;  // an export called from inside a host callback
  locale_t hostLocale_;
  fpwords::FPWords hostWords_;
};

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
