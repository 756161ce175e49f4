/*
 * Limits, wraps, blends and checks numbers for models, and solves tridiagonal systems. The
 * branching helpers share one scheme: in discontinuity mode 0 they pick a branch from the value
 * and store it in the caller's word, and in other modes they stay on that branch, even past its
 * edge, and report the crossing. The caller must therefore keep the word unchanged between calls.
 * The smooth helpers hold no state and avoid a reported switch by rounding the corner.
 */
#include "numerics.h"

#include <cmath>
#include <cstdio>

#include "discon.h"
#include "korexit.h"
#include "kormessage.h"
#include "korsystem.h"

namespace {

inline void Report(bool condition) {
  const int changed = condition ? 1 : 0;
  ReportDiscontinuity(&changed);
}

// More than a few ranges away (a first evaluation far out, or a jump): move the
// counter in one go instead of one range at a time.
constexpr double kFarRanges = 4;
constexpr int kMaxSteps = 64;

// a before x0, b after x1, between them weight(s, 1 - s) of a, the rest of b.
template <class Weight>
double Blend(double a, double b, double x, double x0, double x1, Weight weight) {
  if (x <= x0) return a;
  if (x >= x1) return b;
  double s = (x - x0) / (x1 - x0);
  return weight(s, 1 - s) * (a - b) + b;
}

}  // namespace

// Equality belongs to the limited branches, both when choosing and when reporting. Outside mode 0
// a held limit persists: with hi = 5, state 1 and x = 4.8 the result is still 5, and the crossing
// is reported.
double dlimit(const double* x, const double* lo, const double* hi, int* state) {
  if (GetDisconMode() == 0) {
    if (*x >= *hi) {
      *state = 1;
      return *hi;
    }
    if (*x <= *lo) {
      *state = -1;
      return *lo;
    }
    *state = 0;
    return *x;
  }
  if (*state == 1) {
    Report(*x < *hi);
    return *hi;
  }
  if (*state == -1) {
    Report(*x > *lo);
    return *lo;
  }
  Report(*x >= *hi);
  Report(*lo >= *x);
  return *x;
}

double llimit(const double* x, const double* limit, int* state) {
  if (GetDisconMode() == 0) {
    if (*limit >= *x) {
      *state = -1;
      return *limit;
    }
    *state = 0;
    return *x;
  }
  if (*state == -1) {
    Report(*limit < *x);
    return *limit;
  }
  Report(*limit >= *x);
  return *x;
}

// Outside mode 0 the stored sign wins over the value, so the result can be negative: sign 1 with x
// = -0.1 gives -0.1, keeping the function smooth up to the switch.
double absdis(const double* x, int* sign) {
  if (GetDisconMode() == 0) *sign = *x >= 0 ? 1 : -1;
  if (*sign == 1) {
    Report(*x < 0);
    return *x;
  }
  Report(*x >= 0);
  return -*x;
}

double moduloflag(const double* x, const double* offset, const double* lo, const double* hi,
                  double* wraps, const int* handling) {
  double range = *hi - *lo;
  if (!(range > 0)) return *x;
  double shifted = *x + *offset;
  // The first call only seeds the count; truncation can leave it one range off. On [-180, 180],
  // 350 seeds 0 and the loops below then move it to 1, giving -10.
  if (IsFirstCall()) *wraps = std::trunc(shifted / range);
  double r = shifted - *wraps * range;
  if (!*handling || GetDisconMode() == 0) {
    // On [0, 360] with a count of 0, a value of 3650 adds floor(10.14) = 10 ranges at once and
    // leaves 50. The finite test keeps infinities and NaN out of the count.
    if (std::isfinite(r) && std::fabs(r - *lo) > kFarRanges * range) {
      *wraps += std::floor((r - *lo) / range);
      r = shifted - *wraps * range;
      // Beyond the precision of the product: the exact remainder, the count as near as
      // a double holds it.
      if (!(std::fabs(r - *lo) <= kFarRanges * range)) {
        r = *lo + std::fmod(r - *lo, range);
        if (r < *lo) r += range;
      }
    }
    // Strict comparisons leave a value exactly on either bound where it is, and the step cap
    // guarantees that the loop ends.
    for (int i = 0; std::isfinite(r) && r > *hi && i < kMaxSteps; ++i) {
      *wraps += 1;
      r -= range;
    }
    for (int i = 0; std::isfinite(r) && r < *lo && i < kMaxSteps; ++i) {
      *wraps -= 1;
      r += range;
    }
  }
  if (r > *hi || r < *lo) Report(true);
  return r;
}

double modulo(const double* x, const double* offset, const double* lo, const double* hi,
              double* wraps) {
  const int handling = 1;
  return moduloflag(x, offset, lo, hi, wraps, &handling);
}

// The linear part x / sqrt(xcrit) meets the root at the edges: with xcrit = 4, x = 2 gives 1 and x
// = 4 gives 2. It avoids the infinite slope of the root at zero.
double lsqrtaflag(const double* x, const double* xcrit, int* branch, const int* handling) {
  double c = *xcrit;
  if (c <= 0) {
    KorFprintf(stderr, "\nThe value of xcrit must be strictly positive\n");
    KorFprintf(stderr, "xcrit = %g", c);
    KorFprintf(stderr, "\nTerminating program.\n");
    KorExit(1);
  }
  if (*handling == 0 || GetDisconMode() == 0) *branch = *x >= c ? 1 : (*x < -c ? -1 : 0);
  // A held branch can see x beyond zero, so the absolute value keeps the root real until the
  // branch is chosen again.
  if (*branch == 1) {
    Report(*x < c);
    return std::sqrt(std::fabs(*x));
  }
  if (*branch == 0) {
    Report(*x >= c || *x < -c);
    return *x / std::sqrt(c);
  }
  Report(*x >= -c);
  return -std::sqrt(std::fabs(*x));
}

double lsqrtadisc(const double* x, const double* xcrit, int* branch) {
  const int handling = 1;
  return lsqrtaflag(x, xcrit, branch, &handling);
}

double smoothmin(const double* x, const double* limit, const double* band) {
  double b = *band;
  if (*x >= *limit + b) return *limit;
  // Example: limit 10 and band 2 give 9.5 at x = 10, a quarter band below the limit. A zero band
  // never gets here with ordinary numbers, so nothing is divided by it.
  if (*x <= *limit - b) return *x;
  // The parabola that meets x (slope 1) at limit - band and limit (slope 0) at limit + band.
  double a = (*limit + b) / (2 * b);
  double d = *limit - b;
  return *x * (-*x / (4 * b) + a) + (d - 0.5 * (1 + a) * d);
}

// Uses max(x, limit) = -min(-x, -limit), so both corners have the same shape.
double smoothmax(const double* x, const double* limit, const double* band) {
  double mx = -*x, ml = -*limit;
  return -smoothmin(&mx, &ml, band);
}

double smoothlimit(const double* x, const double* lo, const double* hi, const double* band) {
  double upper = smoothmin(x, hi, band);
  return smoothmax(&upper, lo, band);
}

double smoothabs(const double* x, const double* xcrit) {
  if (*x >= *xcrit) return *x;
  if (*x <= -*xcrit) return -*x;
  // Meets |x| in value and slope at xcrit, but is xcrit / 2 rather than 0 at x = 0.
  return *x * *x / (2 * *xcrit) + *xcrit / 2;
}

double tanhblend(const double* a, const double* b, const double* x, const double* x0,
                 const double* x1) {
  // The argument runs from -4 to 4 across the interval, so the ends are only approached: at x0
  // about 0.03 % of b is already mixed in.
  double t = std::tanh(8 * (*x - *x0) / (*x1 - *x0) - 4);
  return (*a * (1 - t) + *b * (1 + t)) / 2;
}

double smoothblend5(const double* a, const double* b, const double* x, const double* x0,
                    const double* x1) {
  return Blend(*a, *b, *x, *x0, *x1, [](double s, double u) {
    // The weight falls from 1 to 0 with its first four derivatives zero at both ends, and is 0.5
    // halfway.
    return u * u * u * u * u * (1 + s * (5 + s * (15 + s * (35 + s * 70))));
  });
}

double smoothblend2(const double* a, const double* b, const double* x, const double* x0,
                    const double* x1) {
  return Blend(*a, *b, *x, *x0, *x1,
               [](double s, double u) { return u * u * (1 + s * (2 + s * (-4 + s * 8))); });
}

void checkvalue(double value, double min, double max, const char* submodel, int instance,
                const char* text, int fatal) {
  if (!(value < min || value > max)) return;  // NaN passes
  KorFprintf(stderr, "\nSubmodel %s instance %d\n%s\nValue is %g\n\n", submodel ? submodel : "",
             instance, text ? text : "", value);
  if (fatal > 0) {
    KorFprintf(stderr, "Terminating program\n\n");
    KorExit(1);
  }
}

// Halves go up: 2.5 gives 3 and -2.5 gives -2.
double roundnearest(const double* x) {
  double c = std::ceil(*x);
  return c - *x > 0.5 ? std::floor(*x) : c;
}

int isbadnum(double x) { return std::isinf(x) || std::isnan(x) ? 1 : 0; }

int findbadnum(int n, const double* v) {
  for (int i = 0; i < n; ++i)
    if (isbadnum(v[i])) return i + 1;
  return 0;
}

// Eliminates downwards, then substitutes back. sub[0] and the last super entry are never read. A
// zero pivot is not caught, so the matrix should be diagonally dominant or otherwise known to
// suit. Since diag is altered, it must be refilled before another solve.
void thomassolve(const int* n, const double* sub, double* diag, const double* super, double* rhs,
                 double* x) {
  int size = *n;
  if (size < 1) return;
  for (int i = 1; i < size; ++i) {
    double m = sub[i] / diag[i - 1];
    diag[i] -= m * super[i - 1];
    rhs[i] -= m * rhs[i - 1];
  }
  x[size - 1] = rhs[size - 1] / diag[size - 1];
  for (int i = size - 2; i >= 0; --i) x[i] = (rhs[i] - super[i] * x[i + 1]) / diag[i];
}

// Gives the size of a with the sign of b, zero counting as positive: -3 and 2 give 3.
double kor_d_sign(const double* a, const double* b) {
  bool sameSide = (*a >= 0 && *b >= 0) || (*a < 0 && *b < 0);
  return sameSide ? *a : -*a;
}
