/*
 * Models a synchronizer that drags an idle gear to shaft speed by friction and then holds it, for
 * two port arrangements that share all the code but the sliding speed and the shaft torque
 * balance. Initialisation checks the parameters, converts them to SI units in place and stores the
 * cone factor in rs[0]. At run time the output function advances the state through trsyncfriction_
 * and leaves the twist rate in rs[1]; the calculation function reads that rate, so it must run
 * after the output function.
 */
#include "synchronizers.h"

#include <algorithm>
#include <cmath>

#include "locking_friction.h"

namespace {

constexpr int kCommandTorque = 1, kCommandForce = 2;
constexpr int kSpringDamper = 1;

// Positions of the entries of the packed real parameters; -1 when absent.
struct SyncLayout {
  // The threshold is always the first entry; the other positions depend on the options.
  int threshold = 0, mu = -1, radius = -1, angle = -1, torque = -1, stiffness = -1, damper = -1;
};

// The order of the increments is the packing order of rp and must match the caller's. For command
// input 2 with coupling model 1 the result is mu 1, radius 2, angle 3, stiffness 4 and damper 5,
// with torque left at -1.
SyncLayout Locate(const int* ip) {
  SyncLayout p;
  int next = 1;
  if (ip[0] == kCommandForce) {
    p.mu = next++;
    p.radius = next++;
    p.angle = next++;
  }
  if (ip[0] == kCommandTorque) p.torque = next++;
  if (ip[1] == kSpringDamper) {
    p.stiffness = next++;
    p.damper = next++;
  }
  return p;
}

void Refuse(const char* text, int* level) {
  // Only raises the level, so that later checks still run and print their own messages before
  // CloseSubmodelInit receives the result.
  KorFprintf(stderr, "%s", text);
  RaiseErrorLevel(level, kSubmodelFatal);
}

void InitSynchronizer(const char* code, int instance, double* rp, const int* ip, double* rs) {
  const SyncLayout p = Locate(ip);
  const bool byTorque = ip[0] == kCommandTorque, byForce = ip[0] == kCommandForce;
  const bool spring = ip[1] == kSpringDamper;
  int level = kSubmodelOk;
  // Each check is guarded by its option, because the index of an absent entry is -1. The limits
  // apply to the values in user units, before the conversion below.
  if (byTorque && rp[p.torque] < 0) Refuse("\nsynchronization torque must be >= 0", &level);
  if (spring && rp[p.stiffness] <= 0) Refuse("\nstiffness when coupled must be > 0", &level);
  if (spring && rp[p.damper] < 0) Refuse("\ndamper rating when coupled must be >= 0", &level);
  if (byForce && rp[p.mu] < 0) Refuse("\nfriction coefficient must be >= 0", &level);
  if (byForce && rp[p.radius] <= 0) Refuse("\nmean radius must be > 0", &level);
  // The axial force is turned into a cone torque by R mu / sin(angle): a zero sine would make
  // it infinite.
  if (byForce && std::sin(rp[p.angle] * kDegreeToRadian) == 0)
    Refuse("\ncone half angle must not be 0", &level);
  if (rp[p.threshold] <= 0) Refuse("\nrotary velocity threshold for coupling must be > 0", &level);
  CheckIntRange(ip[0], 1, 2, "command input", &level);
  CheckIntRange(ip[1], 1, 2, "coupling model", &level);
  CheckIntRange(ip[2], 1, 2, "command/force to uncouple", &level);
  CloseSubmodelInit(code, instance, level);

  // The conversion overwrites rp, so a second initialisation on the same array would scale the
  // values twice.
  rp[p.threshold] *= kRevPerMinToRadPerSec;
  if (byForce) {
    rp[p.radius] *= kMillimetreToMetre;
    rp[p.angle] *= kDegreeToRadian;
  }
  if (spring) {
    rp[p.stiffness] *= kPerDegreeToPerRadian;
    rp[p.damper] *= kPerRevPerMinToPerRadPerSec;
  }
  // Uses the converted radius and angle. A radius of 0.05 m, a friction coefficient of 0.1 and a
  // half angle of 30 degrees give 0.05 * 0.1 / 0.5 = 0.01 Nm per newton.
  rs[0] = byForce ? rp[p.radius] * rp[p.mu] / std::sin(rp[p.angle]) : 0;
  rs[1] = 0;
}

// The state machine and the torque on the idle gear at sliding speed omega [rad/s].
double SynchronizerTorque(double omega, const double* command, double* st, double* are,
                          const double* rp, const int* ip, double* rs) {
  const SyncLayout p = Locate(ip);
  const bool spring = ip[1] == kSpringDamper;
  // Either way the synchronizer is engaged exactly when the command is positive.
  double u = *command;
  if (ip[2] == 1) u = *command == 0 ? -1 : (*command < 0 ? 0 : *command);
  // A command that is not positive gives no cone torque, so the force input cannot reverse the
  // friction. With the factor 0.01, a force of 500 N gives 5 Nm.
  const double ts = ip[0] == kCommandTorque ? rp[p.torque] : std::max(u, 0.0) * rs[0];
  const double k = spring ? rp[p.stiffness] : 0, cd = spring ? rp[p.damper] : 0;
  // The twist state is touched only with the spring-damper model; it is kept in degrees but used
  // here in radians.
  const double entry = spring ? *are * kDegreeToRadian : 0;
  double twist = entry, torque = 0;
  // The spring takes the place of the inertia term: twist is passed as aL, stiffness as j and
  // damper rating as c, so the coupled torque is k * twist + cd * omega. The twist set at locking
  // continues from the friction torque. ip[1] doubles as the lock option, so with friction only
  // the contact never locks and the zero k is not used as a divisor.
  trsyncfriction_(st, &twist, &rs[1], &torque, &omega, &u, &ts, &cd, &k, &rp[p.threshold],
                  &rp[p.threshold], &ip[1]);
  // Written back only when the friction routine has set a new twist, on locking or release;
  // otherwise the trip from degrees to radians and back could alter the state by rounding.
  if (spring && twist != entry) *are = twist / kDegreeToRadian;
  return torque;
}

void SynchronizerPowers(double omega, const double* torq3, const double* st, const double* are,
                        double* dare, const double* rp, const int* ip, const double* rs,
                        PowerRequest flagA, double* p1Abs, double* p2Abs, double* p3Abs,
                        double* p1Hidden, PowerRequest flagB, double* p1, double* p2Hidden,
                        double* p2, double* p3Hidden, double* p3) {
  const SyncLayout p = Locate(ip);
  const bool spring = ip[1] == kSpringDamper;
  // Written before the early return below, since the derivative is needed even when no power is
  // requested. rs[1] is zero unless coupled, which keeps the twist constant then.
  if (spring) *dare = rs[1] / kDegreeToRadian;
  const PowerOutputs wanted = RequestedPowers(flagA, flagB);
  if (!wanted.Any()) return;
  double friction = *torq3 * omega, damper = 0, stiffness = 0;
  if (spring) {
    const double rate = rs[1];
    // Once coupled, the same torque is accounted for by the damper and spring terms, which add up
    // to (k * twist + c * rate) * rate, so counting friction too would double it.
    if (*st != 1) friction = 0;
    damper = rp[p.damper] * rate * rate;
    stiffness = rp[p.stiffness] * *are * kDegreeToRadian * rate;
  }
  wanted.Write(friction, p1Abs, p1Hidden, p1);
  wanted.Write(damper, p2Abs, p2Hidden, p2);
  wanted.Write(stiffness, p3Abs, p3Hidden, p3);
}

}  // namespace

void trsy2ain_(const int* instance, double* rp, const int* ip, double* rs, const void*, const void*,
               const void*, const void*, const void*, const void*, const void*, const void*,
               const void*, const void*, const void*, const void*, const void*) {
  InitSynchronizer("TRSY2A", *instance, rp, ip, rs);
}

void trsy2bin_(const int* instance, double* rp, const int* ip, double* rs, const void*, const void*,
               const void*, const void*, const void*, const void*, const void*, const void*,
               const void*, const void*, const void*, const void*, const void*) {
  InitSynchronizer("TRSY2B", *instance, rp, ip, rs);
}

double trsy2aout_(const int*, const double* command, const double* w2, const double* w3, double* st,
                  double* are, const double* rp, const int* ip, double* rs, const void*,
                  const void*) {
  // The speeds at ports 2 and 3 have opposite signs when gear and shaft turn together, so their
  // sum is the slip: 1000 and -990 rev/min leave 10 rev/min, about 1.05 rad/s.
  return SynchronizerTorque((*w2 + *w3) * kRevPerMinToRadPerSec, command, st, are, rp, ip, rs);
}

double trsy2bout_(const int*, const double* command, const double* w3, const double* w4, double* st,
                  double* are, const double* rp, const int* ip, double* rs, const void*,
                  const void*, const void*) {
  return SynchronizerTorque((*w3 - *w4) * kRevPerMinToRadPerSec, command, st, are, rp, ip, rs);
}

void trsy2a_(const int*, const void*, double* torq2, const double* w2, const double* torq3,
             const double* w3, const double* t4, const double* st, const double* are, double* dare,
             PowerRequest flagA, double* p1Abs, const void*, double* p2Abs, const void*,
             double* p3Abs, double* p1Hidden, PowerRequest flagB, double* p1, double* p2Hidden,
             const void*, double* p2, double* p3Hidden, const void*, double* p3, const double* rp,
             const int* ip, const double* rs, const void*) {
  *torq2 = *torq3 + *t4;
  // The sliding speed must be formed exactly as in trsy2aout_, or the friction power would not
  // belong to the torque torq3 computed there.
  SynchronizerPowers((*w2 + *w3) * kRevPerMinToRadPerSec, torq3, st, are, dare, rp, ip, rs, flagA,
                     p1Abs, p2Abs, p3Abs, p1Hidden, flagB, p1, p2Hidden, p2, p3Hidden, p3);
}

void trsy2b_(const int*, const void*, const double* t2, const double* torq3, const double* w3,
             double* torq4, const double* w4, const double* st, const double* are, double* dare,
             PowerRequest flagA, double* p1Abs, const void*, double* p2Abs, const void*,
             double* p3Abs, double* p1Hidden, PowerRequest flagB, double* p1, double* p2Hidden,
             const void*, double* p2, double* p3Hidden, const void*, double* p3, const double* rp,
             const int* ip, const double* rs, const void*, const void*) {
  *torq4 = *t2 - *torq3;
  // Here both speeds count in the same direction, so the slip is a difference, as in trsy2bout_.
  SynchronizerPowers((*w3 - *w4) * kRevPerMinToRadPerSec, torq3, st, are, dare, rp, ip, rs, flagA,
                     p1Abs, p2Abs, p3Abs, p1Hidden, flagB, p1, p2Hidden, p2, p3Hidden, p3);
}

void t000in_(const int*, const void*) {}
void trsh0ain_(const int*) {}
