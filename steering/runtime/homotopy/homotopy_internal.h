// Helpers shared by the path following and the corrector.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "nuv_homotopy.h"
#include "nuv_messages.h"

namespace nuv_homotopy {

// Distance from 1 to the next larger double, 2^-52; kTwoPow52 is its reciprocal.
constexpr double kEps = 2.220446049250313e-16;
constexpr double kTwoPow52 = 4503599627370496.0;

// Points into w itself, so writing through it changes the system data.
inline double* Unknowns(NUV_SystemData* sd, const NUV_HomotopyData* d) { return sd->w + d->a; }
inline double Lambda(const NUV_SystemData* sd, const NUV_HomotopyData* d) { return sd->w[d->a]; }

// Euclidean norm of n terms, the largest factored out first; 0 when every term is 0.
template <class Term>
double ScaledNorm(int32_t n, Term term) {
  double largest = 0.0;
  for (int32_t i = 0; i < n; ++i) largest = std::max(largest, std::fabs(term(i)));
  if (!(largest > 0.0)) return 0.0;
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    // Keeps the squares in range: 3e200 and 4e200 become 0.75 and 1, giving 5e200. The term is
    // evaluated twice per index and must return the same value.
    const double q = term(i) / largest;
    sum += q * q;
  }
  return largest * std::sqrt(sum);
}

void Warn(NUV_SystemData* sd, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline void Warn(NUV_SystemData* sd, const char* format, ...) {
  char text[600];
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 599 characters.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  NUV_PushWarning(text, &sd->messages);
}

// There is one backup per record, so a second call before the restore replaces the first copy.
inline void BackupReals(NUV_SystemData* sd, NUV_HomotopyData* d) {
  std::copy(sd->w, sd->w + d->b, d->backup);
}
inline void RestoreReals(NUV_SystemData* sd, NUV_HomotopyData* d) {
  std::copy(d->backup, d->backup + d->b, sd->w);
}

}  // namespace nuv_homotopy
