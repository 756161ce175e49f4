// Rotary driveline components: the spring-dampers RSD00 (deflection as a state) and
// RSD00A (deflection from the two port angles), the inertias RL02 and RL02A (with an
// angle that can be wrapped modulo one or two turns), the three-port connectors RCON00
// and RCON00A and the fixed 3-D frame VDSRV03D0.
//
// Port speeds are in rev/min and angles in degree, each counted positive in its port's
// own sense, so the relative speed of a two-port element is the sum of its port speeds.
// The calculations work in SI on local copies and write their outputs in user units;
// the variables they read are left untouched. Arguments a function never reads are
// typed const void* so that the models may pass null or any store.
#pragma once

#include "submodel.h"

// RSD00: rp = {stiffness k [Nm/degree -> Nm/rad], damping c [Nm/(rev/min) -> Nm/(rad/s)]};
// state are = relative angular displacement [degree].
void rsd00in_(const int* instance, double* rp, const void* store, double* are, const void*,
              const void*, const void*, const void*);
void rsd00_(const int* instance, double* to1, const double* w1, const double* w2, const double* are,
            double* dare, PowerRequest flagA, double* springPowerAbs, double* springPowerHidden,
            PowerRequest flagB, double* springPower, const void*, double* damperPowerAbs,
            double* damperPowerHidden, const void*, double* damperPower, double* tspring,
            double* tdamper, const double* rp, const void* rs);

// RSD00A: rp = {k, c as RSD00, spring torque at zero port angles T0 [Nm]}.
void rsd00ain_(const int* instance, double* rp, const void* store, const void*, const void*,
               const void*, const void*);
void rsd00a_(const int* instance, double* t1, const double* w1, const double* theta1,
             const double* w2, const double* theta2, double* rtheta, PowerRequest flagA,
             double* springPowerAbs, double* springPowerHidden, PowerRequest flagB,
             double* springPower, const void*, double* damperPowerAbs, double* damperPowerHidden,
             const void*, double* damperPower, double* tspring, double* tdamper, const double* rp,
             const void* rs);

// RL02: rp = {moment of inertia J [kgm**2]}; state w [rev/min].
void rl02in_(const int* instance, double* rp, const void* store, double* w, const void*,
             const void*);
void rl02_(const int* instance, const double* t1, const double* w, double* dw, const double* t2,
           double* accel, PowerRequest flagA, double* powerAbs, double* powerHidden,
           PowerRequest flagB, double* power, const double* rp, const void* rs);

// RL02A: rp = {angle offset [degree -> rad], J}; ip = {modulo option: 1 none, 2 one turn,
// 3 two turns}; rs = {wrap counter, negated offset [rad]}; states w [rev/min] and
// theta [degree].
void rl02ain_(const int* instance, double* rp, const int* ip, double* rs, const void* is, double* w,
              double* theta, const void*, const void*);
void rl02a_(const int* instance, const double* t1, const double* w, double* dw, const double* theta,
            double* dtheta, const double* t2, double* accel, double* thetamodulo,
            double* thetancycle, PowerRequest flagA, double* powerAbs, double* powerHidden,
            PowerRequest flagB, double* power, const double* rp, const int* ip, double* rs,
            const void* is);

// Connectors: the generated model writes their equations inline.
void rcon00in_(const int* instance);
void rcon00ain_(const int* instance);

// VDSRV03D0: rp = {position of G1 in the ground frame [mm -> m], 3 values}. Sets the
// frame-change matrix to the identity and adds the position to OG1R0.
void vdsrv03d0in_(const int* instance, double* rp, double* vG1R0, double* OG1R0, double* omeg1Ri,
                  double* EulerAngle1, double* OgridG1Ri, double* CarWheelIndex1,
                  double* Matrix1R0Ri, double* aG1R0, double* domeg1Ri);
