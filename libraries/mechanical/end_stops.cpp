/*
 * Models a rotary clearance between two stops. The initialisation checks the parameters and
 * converts them in place to radian units, which the evaluation relies on. Each evaluation forms
 * one relative angle and speed, passes them mirrored to endst1b_ for each stop, and combines the
 * two contact torques; powers are worked out only on request.
 */
#include "end_stops.h"

#include "friction_laws.h"

void mccl0aain_(const int* instance, double* rp, const void*, const void*, const void*, const void*,
                const void*, const void*) {
  int level = kSubmodelOk;
  if (rp[0] >= rp[1]) {
    KorFprintf(stderr, "\nrelative displacement at the upper endstop");
    KorFprintf(stderr, "\nmust be greater than at the lower endstop");
    RaiseErrorLevel(&level, kSubmodelFatal);
  }
  if (rp[2] < 0) {
    KorFprintf(stderr, "\nthe spring stiffness must be >= 0");
    RaiseErrorLevel(&level, kSubmodelFatal);
  }
  if (rp[3] < 0) {
    KorFprintf(stderr, "\nthe viscous damper value must be >= 0");
    RaiseErrorLevel(&level, kSubmodelFatal);
  }
  if (rp[4] <= 0) {
    KorFprintf(stderr, "\nTune of lower limit contact damping ");
    KorFprintf(stderr, "\n(see documentation) must be > 0");
    RaiseErrorLevel(&level, kSubmodelFatal);
  }
  // The checks only raise the level, so one pass prints every message before closing. The
  // conversion comes after them and multiplies in place, so running it twice on the same rp would
  // scale the values twice.
  CloseSubmodelInit("MCCL0AA", *instance, level);
  rp[0] *= kDegreeToRadian;
  rp[1] *= kDegreeToRadian;
  rp[2] *= kPerDegreeToPerRadian;
  rp[3] *= kPerDegreeToPerRadian;
  rp[4] *= kDegreeToRadian;
}

void mccl0aa_(const int*, double* torq1, const double* w1, const double* theta1, const double* w2,
              const double* theta2, double* gap1, double* gap2, PowerRequest flagA,
              double* springPowerAbs, double* springPowerHidden, PowerRequest flagB,
              double* springPower, const void*, double* dampingPowerAbs, double* dampingPowerHidden,
              const void*, double* dampingPower, const double* rp, const void*, int* is) {
  const double theta = (*theta1 + *theta2) * kDegreeToRadian;
  const double omega = (*w1 + *w2) * kRevPerMinToRadPerSec;
  const double lowerGap = theta - rp[0], upperGap = rp[1] - theta;
  *gap1 = lowerGap / kDegreeToRadian;
  *gap2 = upperGap / kDegreeToRadian;

  // Each stop sees its own penetration and closing speed.
  const double x1 = -lowerGap, v1 = -omega, x2 = -upperGap, v2 = omega;
  double f1 = 0, f2 = 0;
  // The contact states persist between calls, so each stop needs its own slot of is.
  endst1b_(&x1, &v1, &rp[2], &rp[3], &rp[4], &f1, &is[0]);
  endst1b_(&x2, &v2, &rp[2], &rp[3], &rp[4], &f2, &is[1]);
  *torq1 = f2 - f1;

  const PowerOutputs wanted = RequestedPowers(flagA, flagB);
  if (!wanted.Any()) return;
  // The stop in contact; both stops report the damping power as dissipated power, the
  // damping part of the contact torque times the closing speed.
  double spring = 0, damping = 0;
  // Subtracting the spring part leaves the damping without repeating its build-up factor: K = 100,
  // x1 = 0.01, v1 = 2 and f1 = 1.5 give spring 2 and damping 3 - 2 = 1.
  if (f1 != 0) {
    spring = rp[2] * x1 * v1;
    damping = f1 * v1 - spring;
  } else if (f2 != 0) {
    spring = rp[2] * x2 * v2;
    damping = f2 * v2 - spring;
  }
  wanted.Write(spring, springPowerAbs, springPowerHidden, springPower);
  wanted.Write(damping, dampingPowerAbs, dampingPowerHidden, dampingPower);
}
