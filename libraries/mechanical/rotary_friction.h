// Rotary friction MECFR2R0A (between two shafts) and MECFR1R0A (against the fixed frame),
// with four friction models (1 hyperbolic tangent, 2 stick-slip with a stick spring,
// 3 Dahl, 4 LuGre) scaled by a signal input read as a fraction of the maximum torques, as
// a normal force, or as the friction torque itself.
//
// rp (17): 0 maximum Coulomb torque [Nm], 1 Coulomb coefficient, 2 Coulomb offset [Nm],
//   3 diameter [mm -> m], 4 stick velocity threshold [rev/min -> rad/s], 5 maximum stiction
//   torque [Nm], 6 stiction coefficient, 7 Stribeck velocity [rev/min -> rad/s], 8 stick
//   angle threshold [degree -> rad], 9 stick stiffness [Nm/degree -> Nm/rad], 10 viscous
//   friction during stiction [Nm/(rad/s)], 11 Dahl alpha, 12 contact stiffness sigma0
//   [Nm/rad], 13 damping sigma1 [Nm/(rad/s)], 14 damping velocity threshold
//   [rev/min -> rad/s], 15 viscous coefficient sigma2 [Nm/(rad/s)], 16 Stribeck alpha.
// ip (5): friction model 1..4, signal taken as 1 fraction / 2 normal force / 3 torque,
//   invalid signal 1 limit / 2 fatal, Stribeck effect 1 off / 2 on, stiction domain
//   1 by stiffness / 2 by angle.
// rs (4): signal limits low and high, stiction and Coulomb torque per newton.
// is (3): stick-slip state, clamp of the stuck torque, clamp of the signal.
// States, null where the model needs none: tetdif [degree] (model 2), 1e6 z (model 4),
// friction torque F [Nm] (model 3).
#pragma once

#include "submodel.h"

void mecfr2r0ain_(const int* instance, double* rp, const int* ip, double* rs, const void* is,
                  const void*, const void*, const void*, const void*, const void*);
void mecfr2r0a_(const int* instance, double* torq1, const double* w1, const double* signal,
                const double* w3, double* tetdif, double* dtetdif, double* z, double* dz,
                const double* f, double* df, PowerRequest flagA, double* powerAbs,
                double* powerHidden, PowerRequest flagB, double* power, const double* rp,
                const int* ip, const double* rs, int* is);

void mecfr1r0ain_(const int* instance, double* rp, const int* ip, double* rs, const void* is,
                  const void*, const void*, const void*, const void*, const void*);
void mecfr1r0a_(const int* instance, double* frict, const double* w, const double* signal,
                double* tetdif, double* dtetdif, double* z, double* dz, const double* f, double* df,
                PowerRequest flagA, double* powerAbs, double* powerHidden, PowerRequest flagB,
                double* power, const double* rp, const int* ip, const double* rs, int* is);
