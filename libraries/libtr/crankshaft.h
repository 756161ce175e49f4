// Crank train TRCS005: a rigid crankshaft with n pistons on connecting rods. It integrates
// the crankshaft speed and angle from the torque balance of the shaft-port torques, the gas
// forces, the angle-dependent inertia of throws, rods and pistons, piston and bearing
// friction, and gives the piston motion, the joint forces of every crank-slider and the
// force and torque on the engine block in the ground frame.
//
// Ports: 1 crankshaft end (speed N1 = -Nvel, torque T1), 2 the n pistons (gas forces Fgas
// towards the crank axis, velocities Vrel and displacements x), 3 crankshaft end (speed
// N3 = Nvel, torque T3), 4 the engine block as a 3-D body.
//
// rp (9n + 16), i over the pistons: 0 crank radius R [mm], 1 piston mass, 2 rod length L
//   [mm], 3 rod mass, 4 crank pin to rod centre of gravity a [mm], 5..7 origin p0 in the
//   block frame [mm], 8 rod inertia, 9+i throw mass, 9+n+i throw centre-of-gravity radius
//   [mm], 9+2n+i its angle from the crank pin [degree], 9+3n bearing Coulomb torque,
//   10+3n and 11+3n bearing viscous factors at zero and standard relative speed
//   [Nm/(rev/min)], 12+3n piston Coulomb force, 13+3n and 14+3n piston viscous factors
//   [N/(m/s)], 15+3n+i displacement offset d [mm], 15+4n+i pin offset e [mm], 15+5n+i
//   extra offset h [mm], 15+6n crankshaft inertia, 16+6n+i cylinder angle [degree],
//   16+7n+i throw angle [degree], 16+8n+i axial position along the crankshaft [mm].
// ip: orientation 1..2, icon enumeration 1.
// rs (18n + 6): 2..5 cos psi, sin psi, cos(pi/2), sin(pi/2); 6+i e+h; then per evaluation
//   sin theta, cos theta, sin beta, k, xp (n each) and the six velocity coefficients and
//   their derivatives of each piston.
// States: Nvel [rev/min] and angle [degree].
#pragma once

#include "submodel.h"

void trcs005in_(const int* instance, const int* n, double* rp, const int* ip, double* rs,
                const void* is, const void* nvel, const void* angle, const void*, const void*,
                const void*, const void*, const void* = nullptr, const void* = nullptr,
                const void* = nullptr, const void* = nullptr, const void* = nullptr);

void trcs005_(const int* instance, const int* n, const void* n1, const double* t1, double* vrel,
              double* x, const double* fgas, const void* n3, const double* t3, double* ftotOR0,
              double* mtotOR0, const void* position, const void* rotaryVelocity,
              const double* eulerAngles, const double* ogridG1Ri, const void* matrix,
              const double* nvel, double* dnvel, const double* angle, double* dangle,
              double* tfbearing, double* tinertia, double* tpressure, double* ffpiston,
              double* tfpiston, PowerRequest flagA, double* frictionPowerAbs, const void*,
              double* kineticPowerAbs, double* fcrankx, double* fcranky, double* fconx,
              double* fcony, double* fpisx, double* fpisy, double* frictionPowerHidden,
              PowerRequest flagB, double* frictionPower, double* kineticPowerHidden, const void*,
              double* kineticPower, const double* rp, const void* ip, double* rs, const void* is);

// Speeds of the two shaft ports [rev/min]: -Nvel at port 1, Nvel at port 3.
double trcs005out1_(const int* instance, const int* n, const double* nvel, const void* rp,
                    const void* ip, const void* rs, const void* is, const void* flag);
double trcs005out2_(const int* instance, const int* n, const double* nvel, const void* rp,
                    const void* ip, const void* rs, const void* is, const void* flag);
