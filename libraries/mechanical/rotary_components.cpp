/*
 * Evaluates rotary spring-dampers and inertias and sets up a fixed 3-D frame. Init functions check
 * the parameters in user units and then convert angles, stiffness, damping and lengths in place,
 * so a second init on the same rp would scale them again. Evaluations convert the port values to
 * radians and rad/s, compute there and convert back. The two spring-dampers share their check and
 * torque code and differ in the deflection: RSD00 reads a state whose derivative it returns,
 * RSD00A adds up its port angles.
 */
#include "rotary_components.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kOneTurn = 6.283185307179586;
constexpr double kTwoTurns = 12.566370614359172;
// About 4e-15 larger than 2 * kPi, so a wrap counter of 1 gives a thetancycle a hair below 1; do
// not compare it for equality.
constexpr double kRadianPerTurn = 6.28318530717959;

// Zero damping is accepted, but zero stiffness is refused because rsd00a_ divides the preset
// torque by it.
void CheckSpringDamper(const char* code, int instance, double* rp) {
  int level = kSubmodelOk;
  if (rp[0] <= 0) {
    KorFprintf(stderr, "\nRotary stiffness must be > 0");
    RaiseErrorLevel(&level, kSubmodelFatal);
  }
  if (rp[1] < 0) {
    KorFprintf(stderr, "\nRotary damping must be >= 0");
    RaiseErrorLevel(&level, kSubmodelFatal);
  }
  CloseSubmodelInit(code, instance, level);
  // From here on rp holds SI values, so the checks in user units have to come first.
  rp[0] *= kPerDegreeToPerRadian;
  rp[1] *= kPerRevPerMinToPerRadPerSec;
}

// Torques and powers of a spring-damper of deflection x [rad] and relative speed v [rad/s].
void SpringDamperOutputs(const double* rp, double x, double v, double* torque, double* tspring,
                         double* tdamper, const PowerOutputs& wanted, double* springAbs,
                         double* springHidden, double* springSigned, double* damperAbs,
                         double* damperHidden, double* damperSigned) {
  *tspring = rp[0] * x;
  *tdamper = rp[1] * v;
  *torque = *tspring + *tdamper;
  if (!wanted.Any()) return;
  // Spring power k x v turns negative while the spring relaxes and gives energy back, whereas
  // damper power c v v cannot be negative for damping >= 0.
  wanted.Write(rp[0] * x * v, springAbs, springHidden, springSigned);
  wanted.Write(rp[1] * v * v, damperAbs, damperHidden, damperSigned);
}

// A zero inertia has to be refused because both inertia models divide the net torque by it.
void CheckInertia(double j, int* level) {
  if (j <= 0) {
    KorFprintf(stderr, "\nMoment of inertia must be > 0.\n");
    RaiseErrorLevel(level, kSubmodelFatal);
  }
}

}  // namespace

void rsd00in_(const int* instance, double* rp, const void*, double*, const void*, const void*,
              const void*, const void*) {
  CheckSpringDamper("RSD00", *instance, rp);
}

void rsd00_(const int*, double* to1, const double* w1, const double* w2, const double* are,
            double* dare, PowerRequest flagA, double* springPowerAbs, double* springPowerHidden,
            PowerRequest flagB, double* springPower, const void*, double* damperPowerAbs,
            double* damperPowerHidden, const void*, double* damperPower, double* tspring,
            double* tdamper, const double* rp, const void*) {
  // Speeds of 30 and 30 rev/min add up to 60 rev/min or 6.28 rad/s, which makes the deflection
  // state grow by 360 degree per second.
  const double v = (*w1 + *w2) * kRevPerMinToRadPerSec;
  *dare = v / kDegreeToRadian;
  SpringDamperOutputs(rp, *are * kDegreeToRadian, v, to1, tspring, tdamper,
                      RequestedPowers(flagA, flagB), springPowerAbs, springPowerHidden, springPower,
                      damperPowerAbs, damperPowerHidden, damperPower);
}

void rsd00ain_(const int* instance, double* rp, const void*, const void*, const void*, const void*,
               const void*) {
  CheckSpringDamper("RSD00A", *instance, rp);
}

// Needs no state, as the deflection follows from the port angles. rp[0] is already in Nm/rad, so a
// preset torque of 10 Nm with k = 100 Nm/rad shifts the deflection by 0.1 rad, and rtheta includes
// that shift.
void rsd00a_(const int*, double* t1, const double* w1, const double* theta1, const double* w2,
             const double* theta2, double* rtheta, PowerRequest flagA, double* springPowerAbs,
             double* springPowerHidden, PowerRequest flagB, double* springPower, const void*,
             double* damperPowerAbs, double* damperPowerHidden, const void*, double* damperPower,
             double* tspring, double* tdamper, const double* rp, const void*) {
  // The offset T0 / k makes the spring torque T0 when both port angles are zero.
  const double x = rp[2] / rp[0] + (*theta1 + *theta2) * kDegreeToRadian;
  const double v = (*w1 + *w2) * kRevPerMinToRadPerSec;
  *rtheta = x / kDegreeToRadian;
  SpringDamperOutputs(rp, x, v, t1, tspring, tdamper, RequestedPowers(flagA, flagB), springPowerAbs,
                      springPowerHidden, springPower, damperPowerAbs, damperPowerHidden,
                      damperPower);
}

void rl02in_(const int* instance, double* rp, const void*, double*, const void*, const void*) {
  int level = kSubmodelOk;
  CheckInertia(rp[0], &level);
  CloseSubmodelInit("RL02", *instance, level);
}

// The net torque t1 - t2 accelerates the shaft: 10 - 4 = 6 Nm on 2 kgm**2 gives 3 rad/s**2,
// returned in dw as about 28.6 rev/min per second. The power is positive while the shaft gains
// kinetic energy.
void rl02_(const int*, const double* t1, const double* w, double* dw, const double* t2,
           double* accel, PowerRequest flagA, double* powerAbs, double* powerHidden,
           PowerRequest flagB, double* power, const double* rp, const void*) {
  *accel = (*t1 - *t2) / rp[0];
  *dw = *accel / kRevPerMinToRadPerSec;
  const PowerOutputs wanted = RequestedPowers(flagA, flagB);
  if (wanted.Any())
    wanted.Write((*t1 - *t2) * *w * kRevPerMinToRadPerSec, powerAbs, powerHidden, power);
}

void rl02ain_(const int* instance, double* rp, const int* ip, double* rs, const void*, double*,
              double*, const void*, const void*) {
  int level = kSubmodelOk;
  CheckInertia(rp[1], &level);
  CheckIntRange(ip[0], 1, 3, "modulo option", &level);
  CloseSubmodelInit("RL02A", *instance, level);
  rp[0] *= kDegreeToRadian;
  rs[0] = 0;
  // Taken after the conversion to radians, because rl02a_ passes it to modulo together with an
  // angle in radians.
  rs[1] = -rp[0];
}

void rl02a_(const int*, const double* t1, const double* w, double* dw, const double* theta,
            double* dtheta, const double* t2, double* accel, double* thetamodulo,
            double* thetancycle, PowerRequest flagA, double* powerAbs, double* powerHidden,
            PowerRequest flagB, double* power, const double* rp, const int* ip, double* rs,
            const void*) {
  const double omega = *w * kRevPerMinToRadPerSec;
  const double angle = *theta * kDegreeToRadian;
  *accel = (*t1 - *t2) / rp[1];
  *dw = *accel / kRevPerMinToRadPerSec;
  *dtheta = omega / kDegreeToRadian;

  // Without wrapping, the offset is subtracted here and the counter keeps its initial 0, so
  // thetancycle is 0 too. With option 2 or 3 this value is replaced and the offset enters through
  // rs[1].
  double wrapped = angle - rp[0];
  if (ip[0] == 2 || ip[0] == 3) {
    const double lo = 0, hi = ip[0] == 2 ? kOneTurn : kTwoTurns;
    wrapped = modulo(&angle, &rs[1], &lo, &hi, &rs[0]);
  }
  *thetamodulo = wrapped / kDegreeToRadian;
  *thetancycle = rs[0] * 2 * kPi / kRadianPerTurn;

  const PowerOutputs wanted = RequestedPowers(flagA, flagB);
  if (wanted.Any()) wanted.Write((*t1 - *t2) * omega, powerAbs, powerHidden, power);
}

void rcon00in_(const int*) {}
void rcon00ain_(const int*) {}

void vdsrv03d0in_(const int*, double* rp, double*, double* OG1R0, double*, double*, double*,
                  double*, double* Matrix1R0Ri, double*, double*) {
  // In a 3 by 3 matrix stored as nine values, the diagonal sits at indices 0, 4 and 8, the
  // multiples of 4.
  for (int i = 0; i < 9; ++i) Matrix1R0Ri[i] = i % 4 == 0 ? 1 : 0;
  // Converts before adding so that the sum is in metres: 500 mm adds 0.5. The position is added to
  // what OG1R0 already holds, so a repeated call would move the frame again.
  for (int i = 0; i < 3; ++i) {
    rp[i] *= kMillimetreToMetre;
    OG1R0[i] += rp[i];
  }
}
