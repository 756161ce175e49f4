// Half synchronizers TRSY2A and TRSY2B: an idle gear coupled to its shaft on command, first
// by cone friction until the speeds agree, then by a stiff spring-damper until the command
// is released. The variants differ in the arrangement of their ports:
//
//   TRSY2A: port 2 shaft speed w2 in, torq2 = torq3 + T4 out; port 4 torque T4 in;
//           sliding speed w2 + w3.
//   TRSY2B: port 2 torque T2 in; port 4 shaft speed w4 in, torq4 = T2 - torq3 out;
//           sliding speed w3 - w4.
//   Both:   port 1 command; port 3 idle gear speed w3 in, torq3 from the output function.
//
// The output functions run the state machine St (0 neutral, 1 synchronizing, 2 coupled;
// a discrete state held as a real) and return torq3; the calculation functions pass the
// shaft torque on and write the twist derivative that the output function left in rs[1].
//
// ip (3): command input (1 engages the synchronization torque, 2 is the axial force on the
//   cone [N]), coupling model (1 spring-damper when coupled, 2 friction only), command to
//   uncouple (1 a command of 0 releases, 2 the command is used as it is).
// rp, packed (an entry is present only when its option asks for it): velocity threshold
//   [rev/min -> rad/s]; with command input 2 friction coefficient, mean radius
//   [mm -> m], cone half angle [degree -> rad]; with command input 1 synchronization torque
//   [Nm]; with coupling model 1 stiffness [Nm/degree -> Nm/rad] and damper rating
//   [Nm/(rev/min) -> Nm/(rad/s)].
// rs (2): torque per newton of axial force (command input 2), twist rate [rad/s].
// States: St, and the twist are [degree] (coupling model 1).
#pragma once

#include "submodel.h"

void trsy2ain_(const int* instance, double* rp, const int* ip, double* rs, const void* is,
               const void* st, const void* are, const void*, const void*, const void*, const void*,
               const void*, const void*, const void* = nullptr, const void* = nullptr,
               const void* = nullptr, const void* = nullptr);
void trsy2bin_(const int* instance, double* rp, const int* ip, double* rs, const void* is,
               const void* st, const void* are, const void*, const void*, const void*, const void*,
               const void*, const void*, const void* = nullptr, const void* = nullptr,
               const void* = nullptr, const void* = nullptr);

double trsy2aout_(const int* instance, const double* command, const double* w2, const double* w3,
                  double* st, double* are, const double* rp, const int* ip, double* rs,
                  const void* is = nullptr, const void* = nullptr);
double trsy2bout_(const int* instance, const double* command, const double* w3, const double* w4,
                  double* st, double* are, const double* rp, const int* ip, double* rs,
                  const void* is = nullptr, const void* = nullptr, const void* = nullptr);

void trsy2a_(const int* instance, const void* command, double* torq2, const double* w2,
             const double* torq3, const double* w3, const double* t4, const double* st,
             const double* are, double* dare, PowerRequest flagA, double* p1Abs, const void*,
             double* p2Abs, const void*, double* p3Abs, double* p1Hidden, PowerRequest flagB,
             double* p1, double* p2Hidden, const void*, double* p2, double* p3Hidden, const void*,
             double* p3, const double* rp, const int* ip, const double* rs, const void* is);
void trsy2b_(const int* instance, const void* command, const double* t2, const double* torq3,
             const double* w3, double* torq4, const double* w4, const double* st, const double* are,
             double* dare, PowerRequest flagA, double* p1Abs, const void*, double* p2Abs,
             const void*, double* p3Abs, double* p1Hidden, PowerRequest flagB, double* p1,
             double* p2Hidden, const void*, double* p2, double* p3Hidden, const void*, double* p3,
             const double* rp, const int* ip, const double* rs, const void* is, const void* flag);

// Zero torque source T000 (its output keeps its start value 0) and rigid shaft TRSH0A
// (written inline by the model): nothing to initialise.
void t000in_(const int* instance, const void* tzero);
void trsh0ain_(const int* instance);
