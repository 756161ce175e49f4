// Rotary clearance MCCL0AA: two shafts free within [x1, x2] of relative angle, with an end
// stop on each side whose contact torque is a spring and a damper that builds up with the
// penetration (endst1b_).
//
// rp (5): lower stop x1 [degree -> rad], upper stop x2 [degree -> rad], stiffness K
//   [Nm/degree -> Nm/rad], damping c [Nm/(degree/s) -> Nm/(rad/s)], damping penetration x0
//   [degree -> rad]. is (2): contact states of the lower and upper stop (-1 free, 0 contact).
// The gaps gap1 = theta - x1 and gap2 = x2 - theta [degree] are negative in penetration.
#pragma once

#include "submodel.h"

void mccl0aain_(const int* instance, double* rp, const void* rs, const void* is, const void*,
                const void*, const void*, const void*);
void mccl0aa_(const int* instance, double* torq1, const double* w1, const double* theta1,
              const double* w2, const double* theta2, double* gap1, double* gap2,
              PowerRequest flagA, double* springPowerAbs, double* springPowerHidden,
              PowerRequest flagB, double* springPower, const void*, double* dampingPowerAbs,
              double* dampingPowerHidden, const void*, double* dampingPower, const double* rp,
              const void* rs, int* is);
