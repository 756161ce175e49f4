// Helpers shared by the spline families: one-record growth of a process-wide registry,
// the strict-monotonicity message, and the discontinuity reports.
#pragma once

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "discon.h"
#include "koratexit.h"
#include "korexit.h"
#include "kormemory.h"
#include "kormessage.h"

// Appends one zeroed record (the array is reallocated to count + 1 records) and returns its
// index. The first allocation of the array registers release at the end of the run of the
// current system.
template <class Registry>
int AppendSplineRecord(Registry* registry, void (*release)(int, int), const char* where) {
  using Record = std::remove_pointer_t<decltype(registry->records)>;
  bool fresh = registry->records == nullptr;
  registry->records = static_cast<Record*>(KorRealloc(
      registry->records, sizeof(Record) * static_cast<size_t>(registry->count + 1), where));
  std::memset(static_cast<void*>(&registry->records[registry->count]), 0, sizeof(Record));
  if (fresh) KorInstallAtEnd(release, 0);
  return registry->count++;
}

// The one-dimensional families, whose records can be freed one by one (kind: "linear
// spline", "cubic spline").

// The record an evaluation asks for; an index outside the registry or a freed record prints
// its lines and stops the run.
template <class Registry>
auto& CheckFreeableRecord(Registry* registry, int index, const char* function, const char* kind) {
  bool missing = index < 0 || index >= registry->count;
  if (missing || registry->records[index].freed) {
    KorFprintf(stderr, "\n\nCall to %s with invalid index %d\n", function, index);
    if (missing)
      KorFprintf(stderr, "No %s with this index has been created.\n", kind);
    else
      KorFprintf(stderr, "This %s has been freed.\n", kind);
    KorFprintf(stderr, "Terminating program.\n\n");
    KorExit(1);
  }
  return registry->records[index];
}

// Releases a record's arrays (a warning for an invalid or freed one); freeing the last
// record shrinks the registry, so that its index is given out again.
template <class Registry, class Release>
void FreeSplineRecord(Registry* registry, int index, const char* function, const char* kind,
                      Release release) {
  using Record = std::remove_pointer_t<decltype(registry->records)>;
  if (index < 0 || index >= registry->count) {
    KorFprintf(stderr, "\n\nWarning.\n\nCall to %s with invalid index %d\n", function, index);
    KorFprintf(stderr, "No %s with this index has been created.\n", kind);
    KorFprintf(stderr, "Non-fatal error.\n\n");
    return;
  }
  Record& r = registry->records[index];
  if (r.freed) {
    KorFprintf(stderr, "\n\nWarning.\n\nCall to %s with index %d\n", function, index);
    KorFprintf(stderr, "This %s has already been freed.\n", kind);
    KorFprintf(stderr, "Non-fatal error.\n\n");
  } else {
    release(r);
    r.freed = 1;
  }
  if (index != registry->count - 1) return;
  if (--registry->count == 0) {
    std::free(registry->records);
    registry->records = nullptr;
  } else {
    registry->records = static_cast<Record*>(KorRealloc(
        registry->records, sizeof(Record) * static_cast<size_t>(registry->count), function));
  }
}

// End-of-run release of such a family.
template <class Registry, class Release>
void ReleaseFreeableRegistry(Registry* registry, Release release) {
  for (int i = 0; i < registry->count; ++i)
    if (!registry->records[i].freed) {
      release(registry->records[i]);
      registry->records[i].freed = 1;
    }
  std::free(registry->records);
  registry->records = nullptr;
  registry->count = 0;
}

// " must be strictly monotonic (see items %d and %d which values are %g and %g).\n\n" for
// the pair (k, k+1) that CheckMonotonic reported.
inline void ReportNotMonotonic(const double* x, int k) {
  KorFprintf(stderr,
             " must be strictly monotonic (see items %d and %d which values are %g and %g).\n\n",
             k + 1, k + 2, x[k], x[k + 1]);
}

inline void ReportChange(int changed) { ReportDiscontinuity(&changed); }

// Shift of a periodic coordinate while the evaluation keeps the interval kept from before
// a wrap of the period: +1 after a move from the last interval (n-2) to the first, -1
// after a move from the first to the last, 0 otherwise.
inline int PeriodWrap(int kept, int found, int n) {
  if (n < 3) return 0;
  if (kept == n - 2 && found == 0) return 1;
  if (kept == 0 && found == n - 2) return -1;
  return 0;
}

// Second derivatives m of the interpolating cubic spline through (x, y), n >= 2 increasing
// points (3 for a periodic one). End codes: 1 natural (m = 0), 3 periodic (lower code; the
// upper one is then not read), 4 equal second derivatives over the end interval, any other
// the given first derivative (lowerSlope, upperSlope). sub, super, diag and rhs (n each)
// receive the tridiagonal system; the solve overwrites diag and rhs.
void CubicSplineMoments(const double* x, const double* y, int n, int lower, int upper,
                        double lowerSlope, double upperSlope, double* sub, double* super,
                        double* diag, double* rhs, double* m);
