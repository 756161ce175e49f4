/*
 * Computes friction torques and an end-stop contact force. The Dahl and LuGre laws return rates
 * that the caller integrates. The two stick-slip laws and the contact are state machines: apart
 * from first-call setup, their states change only when GetDisconMode() is 0. In other modes the
 * branch of the held state is evaluated, and Report tells whether its switching condition is met.
 * The states live with the caller; only the LuGre warning flag is shared.
 */
#include "friction_laws.h"

#include <algorithm>
#include <cmath>

#include "korcore.h"

namespace {

constexpr double kFrictionEpsilon = 1e-10;
constexpr double kBreakAwayWidening = 1.01;
constexpr double kStribeckDecay = 3;
constexpr double kStartOffset = 1e-15;

// Process-wide: at most one LuGre warning per run, whatever the number of instances.
int luGreWarned = 0;

// Zero counts as positive, so the result is never 0 and a torque built on it keeps its full size.
inline double Sgn(double a) { return a >= 0 ? 1.0 : -1.0; }

inline void Report(bool changed) {
  const int flag = changed ? 1 : 0;
  ReportDiscontinuity(&flag);
}

// Stuck torque clamped into [-limit, limit] with its side kept in clamp.
inline double ClampStuck(double torque, double limit, int* clamp) {
  const double lo = -limit;
  return dlimit(&torque, &lo, &limit, clamp);
}

// Friction level of the Stribeck curve at sliding speed v.
inline double StribeckLevel(double fs, double fc, bool stribeck, double vs, double v) {
  // With fs = 10 and fc = 6, the level is 10 at rest and 6 + 4 exp(-3), about 6.2, at |v| = vs. vs
  // must not be 0 when stribeck is set; the callers rule that out.
  return stribeck ? fc + (fs - fc) * std::exp(-kStribeckDecay * std::fabs(v) / vs) : fc;
}

// Being beyond the limit is not enough: at v = 0 or on reversal the result is false, which is what
// ends slipping.
inline bool Outward(double theta, double limit, double v) {
  return (theta > limit && v > 0) || (theta < -limit && v < 0);
}

}  // namespace

void dahlfriction_(const double* alpha, const double* sigma, const double* fc, const double* v,
                   const double* f, double* dfdt) {
  // r reaches 0 when f equals fc along the motion, so f settles there. With f = 5 and fc = 10, r
  // is 0.5 for v > 0 and 1.5 for v < 0. Taking the power of |r| and restoring the sign keeps a
  // fractional alpha valid when f overshoots fc.
  const double r = 1 - Sgn(*v) * *f / *fc;
  *dfdt = *v * *sigma * std::pow(std::fabs(r), *alpha) * Sgn(r);
}

void lugrefriction_(double* fc, double* df, const double* sigma2, const double* sigma0,
                    const double* sigma1, double* t, const double* z, double* dzdt, const double* v,
                    const double* vs, const double* vd, const double* delta, const double* foff) {
  const double sigma1v = *vd != 0 ? *sigma1 * std::exp(-(*v * *v) / (*vd * *vd)) : *sigma1;
  // The shift is written back into fc and df, so the caller must set both afresh before each call
  // or the offsets add up.
  const double shift = *v > 0 ? *foff : -*foff;
  *fc += shift;
  *df += shift;
  // g falls from fc + df at rest towards fc at high speed; the bristle deflection settles at size
  // g / sigma0, where dzdt is 0.
  const double g = *fc + *df * std::exp(-std::pow(std::fabs(*v / *vs), *delta));
  *dzdt = *v - std::fabs(*v) * *z / (g / *sigma0);
  *t = *sigma0 * *z + sigma1v * *dzdt + *sigma2 * *v;
  if (luGreWarned == 0 && sigma1v > *fc * *sigma2 / *df) {
    luGreWarned = 1;
    KorFprintf(stderr,
               "\nWarning in LuGre friction model, dissipativity condition is not satisfied.\n");
    // The end-of-run callback clears the flag, so a later run in the same process can warn again.
    KorInstallAtEnd(resetlugrewarning, 0);
  }
}

void resetlugrewarning(int, int) { luGreWarned = 0; }

void resetstrib_(const double* fs, const double* fc, const int* stribeck, const double* vs,
                 const int* domain, double* k, double* thetas, const double* c, const double* v,
                 double* theta, double* dtheta, double* t, int* state, int* clamp) {
  const bool curve = *stribeck != 0 && *vs != 0;
  const double fst = StribeckLevel(*fs, *fc, curve, *vs, *v);
  double kEffective, breakAway;
  if (*domain == 1) {
    *thetas = *fs / *k;
    kEffective = *fs != 0 ? *k * fst / *fs : *k;
    // Leaving the stuck state needs more deflection than thetas, a hysteresis against chatter.
    // With k = 1000, fs = 10 gives max(0.0101, 0.001) = 0.0101, while fs = 0.5 gives max(0.000505,
    // 0.001) = 0.001.
    breakAway = std::max(kBreakAwayWidening * *thetas, 1 / *k);
  } else {
    *k = *fs / *thetas;
    kEffective = fst / *thetas;
    breakAway = *thetas;
  }
  const bool outward = Outward(*theta, *thetas, *v) || *fs == 0;
  const bool breakaway = Outward(*theta, breakAway, *v) || *fs == 0;
  const bool present = *fs > 0 || *fc > 0;
  const bool presentEps = *fs > kFrictionEpsilon || *fc > kFrictionEpsilon;

  if (IsFirstCall()) *state = present ? 1 : 0;
  if (GetDisconMode() == 0) {
    // States are 0 no friction, 1 stuck and 2 slipping. The old state is kept because *state is
    // already 1 when the test for coming from slip is made.
    const int entry = *state;
    if ((entry == 1 || entry == 2) && !present) {
      *state = 0;
    } else if ((entry == 0 && presentEps) || (entry == 2 && !outward)) {
      *state = 1;
      // Sticking again: the stuck torque starts from the slipping level.
      if (entry == 2) *theta = Sgn(*theta) * std::fabs(*thetas) * fst / *fs;
    } else if (entry == 1 && breakaway) {
      *state = 2;
    }
  }

  bool changed;
  if (*state == 1) {
    *dtheta = *v;
    *t = curve ? ClampStuck(kEffective * *theta + *c * *v, fst, clamp)
               : ClampStuck(*k * *theta + *c * *v, *fs, clamp);
    changed = !present || breakaway;
  } else if (*state == 2) {
    *dtheta = 0;
    *t = std::fabs(fst) * Sgn(*theta);
    changed = !outward || !present;
  } else {
    *t = 0;
    *dtheta = 0;
    changed = presentEps;
  }
  Report(changed);
}

void stribfriction_(double* fs, const double* fc, const int* stribeck, const double* vs,
                    const double* thetas, const double* c, const double* v, double* theta,
                    double* dtheta, double* t, int* present, int* clamp, int* slip) {
  // With fs = 0, outward would be forced true and the element could never stick.
  if (*fs == 0 && *fc != 0) *fs = kFrictionEpsilon;
  if (IsFirstCall()) {
    // A moving start is placed just past thetas on the side of v, because Outward compares
    // strictly; it therefore begins slipping.
    const bool atRest = *v == 0 || (*fs <= kFrictionEpsilon && *fc == kFrictionEpsilon);
    *theta = atRest ? 0 : Sgn(*v) * std::fabs(*thetas + kStartOffset);
  }
  const bool outward = Outward(*theta, *thetas, *v) || *fs == 0;
  const bool any = *fs > kFrictionEpsilon || *fc > kFrictionEpsilon;
  if (GetDisconMode() == 0) {
    *present = any ? 1 : 0;
    // Here 1 means slipping and 2 sticking, the reverse of the numbering in resetstrib_.
    if (any) *slip = outward ? 1 : 2;
  }

  bool changed, vanish;
  if (*present == 1) {
    const bool curve = *stribeck != 0 && *vs != 0;
    const double fst = StribeckLevel(*fs, *fc, curve, *vs, *v);
    const double kStick = fst / *thetas;
    if (*slip == 1) {
      *dtheta = 0;
      *t = kStick * *theta;
      changed = !outward;
    } else {
      *dtheta = *v;
      // Without a curve fst is fc, so the factor 1 + (fs - fc) / fc turns fc / thetas into fs /
      // thetas: fs = 10 and fc = 5 double the stiffness, and the torque reaches fs at thetas.
      if (curve) {
        *t = ClampStuck(kStick * *theta + *c * *v, fst, clamp);
      } else if (*fc != 0) {
        *t = ClampStuck(kStick * (1 + (*fs - *fc) / *fc) * *theta + *c * *v, *fs, clamp);
      } else {
        *t = ClampStuck(*fs / *thetas * *theta + *c * *v, *fs, clamp);
      }
      changed = outward;
    }
    vanish = !any;
  } else {
    *dtheta = 0;
    *t = 0;
    changed = false;
    vanish = any;
  }
  // Both conditions are reported on every path, so the number and order of reports do not depend
  // on the state.
  Report(vanish);
  Report(changed);
}

void endst1b_(const double* x, const double* v, const double* k, const double* c, const double* x0,
              double* f, int* state) {
  if (GetDisconMode() == 0) *state = *x < 0 ? -1 : 0;
  bool changed;
  if (*state == -1) {
    *f = 0;
    changed = *x >= 0;
  } else {
    // The damping builds up over the first few x0 of penetration: no jump at first contact.
    *f = *x >= 0 ? *k * *x + *c * (1 - std::exp(-*x / *x0)) * *v : *k * *x;
    // While contact is held at x < 0, the spring line simply continues through zero. At x = x0 the
    // damping has reached 1 - exp(-1), about 63 percent of c.
    changed = *x < 0;
  }
  Report(changed);
}
