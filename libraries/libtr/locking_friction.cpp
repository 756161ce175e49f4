/*
 * Computes the torque of a friction contact whose state the caller keeps, with three variants of
 * the switching rules. A call first works out from speed and engagement whether the state has to
 * change, makes the change only in discontinuity mode 0, then gives the torque of the resulting
 * state and makes one discontinuity report. trsyncfriction_ and trfrictionlock2_ share
 * LockingFriction and differ in when the contact opens, while trfrictionlock_ has its own state
 * machine.
 */
#include "locking_friction.h"

#include <cmath>

#include "korcore.h"

namespace {

inline void Report(bool changed) {
  const int flag = changed ? 1 : 0;
  ReportDiscontinuity(&flag);
}

inline double LockTerm(double v, double tmax, double c, double j) {
  // Solves j * aL + c * v = +-tmax for aL, so j must not be zero. With tmax 10, c 2, v 0.5 and j
  // 100, aL is 0.09 and the locked torque starts at 9 + 1 = 10.
  return (tmax * (v >= 0 ? 1 : -1) - c * v) / j;
}

inline double SlipTorque(double v, double tmax, double vs) { return tmax * std::tanh(2 * v / vs); }

// The rules of trsyncfriction_ and trfrictionlock2_ with their opening conditions.
void LockingFriction(bool lenientOpening, double* s, double* aL, double* vL, double* t,
                     const double* v, const double* e, const double* tmax, const double* c,
                     const double* j, const double* vth, const double* vs, const int* lock) {
  // The conditions use the state on entry, so a call makes at most one transition, and a locked
  // contact has to open before it can slip again.
  const bool fast = std::fabs(*v) >= *vth;
  const bool engaged = *e > 0;
  const bool start = *s == 0 && fast && engaged;
  const bool openSlipping = *s == 1 && !engaged && (!lenientOpening || fast);
  const bool lockNow = *s == 1 && !fast && engaged;
  const bool openLocked = *s == 2 && (lenientOpening ? *e < 0 : !engaged);
  const bool mayLock = *lock == 1;

  if (GetDisconMode() == 0) {
    if (openSlipping || openLocked) {
      *s = 0;
      if (mayLock) *aL = 0;
    } else if (start) {
      *s = 1;
    } else if (lockNow) {
      *s = 2;
      if (mayLock) *aL = LockTerm(*v, *tmax, *c, *j);
    }
  }

  if (*s == 1 || *s == 2) {
    if (mayLock && *s == 2) {
      *vL = *v;
      *t = *j * *aL + *c * *v;
      Report(openLocked);
      return;
    }
    *t = SlipTorque(*v, *tmax, *vs);
    if (mayLock) {
      *vL = 0;
      Report(openSlipping || lockNow);
    } else {
      Report(openSlipping || openLocked || (!lenientOpening && lockNow));
    }
    return;
  }
  *t = 0;
  if (mayLock) *vL = 0;
  Report(start);
}

}  // namespace

void trsyncfriction_(double* s, double* aL, double* vL, double* t, const double* v, const double* e,
                     const double* tmax, const double* c, const double* j, const double* vth,
                     const double* vs, const int* lock) {
  LockingFriction(false, s, aL, vL, t, v, e, tmax, c, j, vth, vs, lock);
}

void trfrictionlock2_(double* s, double* aL, double* vL, double* t, const double* v,
                      const double* e, const double* tmax, const double* c, const double* j,
                      const double* vth, const double* vs, const int* lock) {
  LockingFriction(true, s, aL, vL, t, v, e, tmax, c, j, vth, vs, lock);
}

void trfrictionlock_(double* s, double* aL, double* vL, double* t, const double* v, const double* e,
                     const double* tmax, const double* c, const double* j, const double* vth,
                     const double* vs) {
  const bool engaged = *e > 0.5;
  const bool fast = std::fabs(*v) >= *vth;
  if (GetDisconMode() == 0) {
    // A locked contact stays locked at any speed while engaged. An open one that engages below vth
    // locks at once, where LockingFriction leaves it open until it is fast.
    if (!engaged) {
      *s = 0;
      *aL = 0;
    } else if (*s >= 1.5) {
      *s = 2;
    } else if (fast) {
      *s = 1;
      *aL = 0;
    } else {
      *s = 2;
      *aL = LockTerm(*v, *tmax, *c, *j);
    }
  }
  if (*s >= 1.5) {
    *vL = *v;
    *t = *j * *aL + *c * *v;
    // Tested against the state just updated, so a change made in this call is not reported as
    // pending.
    Report(!engaged);
  } else if (*s >= 0.5) {
    *vL = 0;
    *t = SlipTorque(*v, *tmax, *vs);
    Report(!engaged || std::fabs(*v) < *vth);
  } else {
    *vL = 0;
    *t = 0;
    Report(engaged);
  }
}
