/*
 * Gives the state derivatives of a first-order and a second-order lag and the clamped value of a
 * signal. Each init function gathers parameter faults in a local level, hands it to
 * CloseSubmodelInit and prepares what the evaluation reads later, such as the angular frequency of
 * LAG2 or the cleared limiter word of SAT0. Memory between calls lives in arrays the caller passes
 * in, so init has to run before the first evaluation.
 */
#include "lags.h"

#include "submodel.h"

namespace {
constexpr double kTwoPi = 2 * 3.141592653589793;
}

void lag1in_(const int* instance, double* rp, const int* ip, double*) {
  int level = kSubmodelOk;
  // Written as "<= 0" so that a NaN passes, as every check of this library does.
  if (rp[0] <= 0) {
    KorFprintf(stderr, "Time constant must be strictly positive.\n");
    RaiseErrorLevel(&level, kSubmodelFatal);
  }
  CheckIntRange(ip[0], 1, 2, "initial value", &level);
  CloseSubmodelInit("LAG1", *instance, level);
}

void lag1_(const int*, double* y, double* dy, const double* u, const double* rp, const int* ip) {
  // The start-up value is the input itself, not gain times input.
  if (ip[0] == 2 && IsFirstCall() && initnec()) *y = *u;
  *dy = (rp[1] * *u - *y) / rp[0];
}

void lag2in_(const int* instance, double* rp, double* rs, double*, double*) {
  int level = kSubmodelOk;
  if (rp[0] <= 0) {
    KorFprintf(stderr, "Natural frequency must be strictly positive.\n");
    RaiseErrorLevel(&level, kSubmodelFatal);
  }
  if (rp[1] < 0) {
    KorFprintf(stderr, "Damping ratio must be positive.\n");
    RaiseErrorLevel(&level, kSubmodelFatal);
  }
  CloseSubmodelInit("LAG2", *instance, level);
  // The angular frequency goes to rs while rp[0] stays in Hz, so repeating the init does not scale
  // it twice. 10 Hz gives about 62.8 rad/s.
  rs[0] = rp[0] * kTwoPi;
}

void lag2_(const int*, const double* y, double* dy, const double* u, const double* yd, double* dyd,
           const double* rp, const double* rs) {
  const double w = rs[0];
  *dy = *yd;
  *dyd = w * (w * (rp[2] * *u - *y) - 2 * rp[1] * *yd);
}

void sat0in_(const int* instance, double* rp, const int* ip, int* is) {
  int level = kSubmodelOk;
  if (rp[0] >= rp[1]) {
    KorFprintf(stderr,
               "Minimum permitted value (%f) must be lower than maximum permitted value (%f).\n",
               rp[0], rp[1]);
    RaiseErrorLevel(&level, kSubmodelFatal);
  }
  // The half range is checked just for the smooth clamp, the one branch of sat0_ that reads rp[2].
  if (ip[0] == 1 && ip[1] == 1 && rp[2] < 1e-30) {
    KorFprintf(stderr,
               "Half range of interval where polynomial interpolation is used (%f) must be "
               "positive.\n",
               rp[2]);
    RaiseErrorLevel(&level, kSubmodelFatal);
  }
  CheckIntRange(ip[0], 1, 2, "discontinuity handling", &level);
  CheckIntRange(ip[1], 1, 2, "polynomial interpolation", &level);
  CloseSubmodelInit("SAT0", *instance, level);
  is[0] = 0;
}

void sat0_(const int*, double* output, const double* x, const double* rp, const int* ip, int* is,
           const int*) {
  const double* lo = &rp[0];
  const double* hi = &rp[1];
  // ip[1] has no effect when ip[0] is 2. With limits 0 and 1, the hard clamp in the last branch
  // turns 1.5 into 1 and -0.2 into 0.
  if (ip[0] == 2) {
    *output = dlimit(x, lo, hi, &is[0]);
  } else if (ip[1] == 1) {
    *output = smoothlimit(x, lo, hi, &rp[2]);
  } else {
    *output = *lo > *x ? *lo : (*x > *hi ? *hi : *x);
  }
}
