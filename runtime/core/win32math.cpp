// Inverse hyperbolic functions of the expression language and the floating-point set-up.
#include <cfenv>
#include <cmath>
#include <limits>

#include "numerics.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

constexpr double kLn2 = 6.93147180559945286227e-01;
constexpr double kTwoTo28 = 0x1p28;
constexpr double kTwoToMinus28 = 0x1p-28;

}  // namespace

double w32log1p(double x) {
  double u = 1 + x;
  if (u == 1) return x;
  if (std::isinf(x) && x > 0) return x;  // the ratio below would be inf/inf
  // log(u) is off by the rounding of 1 + x; the ratio puts it back.
  return std::log(u) * (x / (u - 1));
}

double w32acosh(double x) {
  if (x < 1) return std::numeric_limits<double>::quiet_NaN();
  if (x == 1) return 0;
  if (x >= kTwoTo28) return std::log(x) + kLn2;  // infinity stays infinity
  if (x > 2) return std::log(2 * x - 1 / (x + std::sqrt(x * x - 1)));
  double t = x - 1;
  return w32log1p(t + std::sqrt(2 * t + t * t));
}

double w32asinh(double x) {
  if (std::isinf(x) || std::isnan(x)) return x;
  double a = std::fabs(x);
  double r;
  if (a < kTwoToMinus28)
    return x;
  else if (a >= kTwoTo28)
    r = std::log(a) + kLn2;
  else if (a > 2)
    r = std::log(2 * a + 1 / (std::sqrt(x * x + 1) + a));
  else
    r = w32log1p(a + x * x / (1 + std::sqrt(1 + x * x)));
  return x < 0 ? -r : r;
}

double w32atanh(double x) {
  double a = std::fabs(x);
  if (a > 1) return std::numeric_limits<double>::quiet_NaN();
  if (a == 1)
    return x > 0 ? std::numeric_limits<double>::infinity()
                 : -std::numeric_limits<double>::infinity();
  if (a < kTwoToMinus28) return x;
  double r;
  if (a < 0.5)
    r = 0.5 * w32log1p(2 * a + 2 * a * a / (1 - a));
  else
    r = 0.5 * w32log1p(2 * a / (1 - a));
  return x < 0 ? -r : r;
}

void w32fpinit() {
  // No trap on any exception: 1/0 gives infinity, 0/0 a NaN.
  fedisableexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__) || defined(__i386__)
  constexpr unsigned kAllMasks = 0x1F80;  // invalid, denormal, zero divide, overflow,
                                          // underflow, precision
  constexpr unsigned kDenormalsAreZero = 0x0040;
  constexpr unsigned kFlushToZero = 0x8000;
  _mm_setcsr((_mm_getcsr() | kAllMasks) & ~(kDenormalsAreZero | kFlushToZero));
  // The x87 unit serves long double: mask its six exceptions as well.
  unsigned short control = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(control));
  control |= 0x3F;
  __asm__ __volatile__("fldcw %0" : : "m"(control));
#endif
}
