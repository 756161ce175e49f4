// Scalar root finder on a sign-changing bracket.
#include "nlsolve.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kormessage.h"
#include "numerics.h"
#include "runstats.h"

namespace {

// Finds a root of func between two points where its values differ in sign. nlsolv evaluates and
// checks the ends, nlsolvb takes the end values as given, and both pass them to nlsolvcore, which
// narrows a bracket around an estimate. The kind of step only moves forward in the order listed
// here, from parabola to false position to bisection, so a stalled method is not retried within a
// call. The core reports failure through ok alone; the two callers print the message.
enum StepKind { kQuadratic, kFalsePosition, kBisection };

struct Bracket {
  double a, b, fa, fb;
  // A point of the sign of fa replaces a, any other (the other sign, zero or NaN) b.
  void Fold(double p, double fp) {
    if ((fp > 0 && fa > 0) || (fp < 0 && fa < 0)) {
      a = p;
      fa = fp;
    } else {
      b = p;
      fb = fp;
    }
  }
};

double RelativeTolerance() {
  static double tolerance = 1000 * GetMachineEpsilon();
  return tolerance;
}

// The root in [a, b] of the parabola through (a, fa), (x, fx), (b, fb); on success the old
// estimate joins the bracket and the root becomes the estimate. Nothing changes on failure.
bool QuadraticStep(Bracket& br, double* x, double* fx, NlsolvFunction func) {
  double a = br.a, b = br.b, xv = *x;
  double d1 = xv - a, d2 = b - a, d3 = b - xv;
  if (d1 == 0 || d2 == 0 || d3 == 0) return false;
  // Divided-difference weights of the three points. For f = x^3 - 2x - 5 on [2, 3] with x = 2.5
  // they are -2, -22.5 and 32, so alpha = 7.5, beta = -20.5, gamma = 10 and the root is about
  // 2.098.
  double ca = br.fa / d1 / d2;
  double cx = -*fx / d1 / d3;
  double cb = br.fb / d2 / d3;
  double alpha = ca + cx + cb;
  double beta = -(xv + b) * ca - (a + b) * cx - (a + xv) * cb;
  double gamma = xv * b * ca + a * b * cx + a * xv * cb;
  if (alpha == 0 || isbadnum(alpha)) return false;
  double D = beta * beta - 4 * alpha * gamma;
  if (D < 0 || isbadnum(D)) return false;
  double root = (-beta + std::sqrt(D)) / 2 / alpha;
  if (root < a || root > b) {
    root = (-beta - std::sqrt(D)) / 2 / alpha;
    if (root < a || root > b) return false;
  }
  // Must come before x and fx are overwritten, or the old point would be lost to the bracket.
  br.Fold(xv, *fx);
  *x = root;
  *fx = func(x);
  return true;
}

}  // namespace

void nlsolvcore(double* x, double a, double b, double fa, double fb, NlsolvFunction func, int max,
                int* ok) {
  Bracket br{a, b, fa, fb};
  if (!(*x > a && *x < b)) *x = (a + b) / 2;
  if (*x == a || *x == b) {
    *ok = 1;
    return;
  }
  double fx = func(x);
  if (fx == 0) {
    *ok = 1;
    return;
  }
  StepKind kind = kQuadratic;
  double previousWidth = b - a;
  for (int iteration = 0; iteration < max; ++iteration) {
    if (kind == kQuadratic) {
      if (!QuadraticStep(br, x, &fx, func)) {
        kind = kFalsePosition;
      } else if (*x == br.a || *x == br.b) {
        // An estimate on an end would make d1 or d3 zero in the next parabola.
        kind = kFalsePosition;
        br.Fold(*x, fx);
      }
    }
    if (kind == kFalsePosition) {
      // Where the chord crosses zero: ends 2 and 3 with values -1 and 16 give 2 + 1/17, about
      // 2.059.
      double s = br.a + br.fa * (br.a - br.b) / (br.fb - br.fa);
      if (isbadnum(s) || s == br.a || s == br.b) {
        kind = kBisection;
      } else {
        double fs = func(&s);
        br.Fold(s, fs);
      }
    }
    if (kind == kBisection) {
      double a0 = br.a, b0 = br.b;
      double m = (br.a + br.b) / 2;
      double fm = func(&m);
      br.Fold(m, fm);
      // Neither end moved, so the midpoint rounded onto an end and the bracket cannot be halved
      // further.
      if (br.a == a0 && br.b == b0) {
        *x = (br.a + br.b) / 2;
        *ok = 1;
        return;
      }
    }
    if (kind != kQuadratic) *x = (br.a + br.b) / 2;
    if (br.fa == 0) {
      *x = br.a;
      *ok = 1;
      return;
    }
    // fx belongs to x only after a parabola step; the other kinds set x to the midpoint without
    // evaluating it.
    if (kind == kQuadratic && fx == 0) {
      *ok = 1;
      return;
    }
    if (br.fb == 0) {
      *x = br.b;
      *ok = 1;
      return;
    }
    double width = br.b - br.a;
    // A bracket that shrank by less than about 0.1 percent counts as stalled.
    if (kind != kBisection && width * 1.001 > previousWidth) {
      StepKind before = kind;
      kind = static_cast<StepKind>(kind + 1);
      // Later kinds work from the bracket alone, so the pending estimate is folded in now.
      if (before == kQuadratic) br.Fold(*x, fx);
    }
    if (RelativeTolerance() * std::max(std::fabs(br.a), std::fabs(br.b)) >= br.b - br.a) {
      *x = (br.a + br.b) / 2;
      *ok = 1;
      return;
    }
    previousWidth = width;
  }
  *ok = 0;
}

void nlsolv(const double* xl, double* x, const double* xr, NlsolvFunction func, const int* max,
            int* ok) {
  if (*max <= 0) {
    KorFprintf(stderr, "Error detected in nlsolv. max must be positive.\n");
    *ok = 0;
    return;
  }
  double lo = *xl, hi = *xr;
  double flo = func(&lo);
  if (flo == 0) {
    *x = lo;
    *ok = 1;
    return;
  }
  double fhi = func(&hi);
  if (fhi == 0) {
    *x = hi;
    *ok = 1;
    return;
  }
  if (lo == hi) {
    KorFprintf(stderr, "Error detected in nlsolv. xl and xr must be distinct.\n");
    *ok = 0;
    return;
  }
  if (lo > hi) {
    // The core needs a < b, and each value must travel with its end.
    std::swap(lo, hi);
    std::swap(flo, fhi);
  }
  if ((flo < 0 && fhi < 0) || (flo > 0 && fhi > 0)) {
    KorFprintf(stderr, "Error detected in nlsolv.\n");
    KorFprintf(stderr, "func(xl) and func(xr) have the same sign.\n");
    *ok = 0;
    return;
  }
  nlsolvcore(x, lo, hi, flo, fhi, func, *max, ok);
  if (!*ok) KorFprintf(stderr, "Convergence not obtained in nlsolv using %d iterations\n", *max);
}

void nlsolvb(const double* xl, double* x, const double* xr, const double* fl, const double* fr,
             NlsolvFunction func, const int* max, int* ok) {
  if (*fl == 0) {
    *x = *xl;
    *ok = 1;
    return;
  }
  if (*fr == 0) {
    *x = *xr;
    *ok = 1;
    return;
  }
  nlsolvcore(x, *xl, *xr, *fl, *fr, func, *max, ok);
  if (!*ok) KorFprintf(stderr, "Convergence not obtained in nlsolvb using %d iterations\n", *max);
}
