// Friction and contact laws shared by the rotary friction, the end stops and the
// dog-chamfer contact: Dahl, LuGre, the stick-slip laws with a stick spring, and the
// end-stop contact law.
//
// Everything is SI and passed by address; every state (friction torque, bristle deflection,
// stick angle, branch words) belongs to the caller. Branches are chosen only in
// discontinuity mode 0; in other modes the kept branch is used and a change is reported.
// The laws hold nothing of their own except the one-shot warning flag of LuGre, shared by
// the whole process and re-armed at the end of each run.
#pragma once

// Dahl: dF/dt = v sigma |r|^alpha sgn(r) with r = 1 - sgn(v) F / Fc.
void dahlfriction_(const double* alpha, const double* sigma, const double* fc, const double* v,
                   const double* f, double* dfdt);

// LuGre: bristle deflection z with dz/dt = v - |v| z sigma0 / g(v), g the Stribeck curve
// Fc + dF exp(-|v/vs|^delta), torque sigma0 z + sigma1(v) dz/dt + sigma2 v. Fc and dF are
// shifted by the Coulomb offset foff in the direction of v and written back.
void lugrefriction_(double* fc, double* df, const double* sigma2, const double* sigma0,
                    const double* sigma1, double* t, const double* z, double* dzdt, const double* v,
                    const double* vs, const double* vd, const double* delta, const double* foff);
// End-of-run callback: re-arms the LuGre warning for the next run.
void resetlugrewarning(int exitCode, int argument);

// Stick-slip law with a stick spring, optional Stribeck curve and a reset of the stick angle
// when slipping sticks again. state: 0 no friction, 1 stuck, 2 slipping; clamp: the
// limiter side of the stuck torque. domain 1 gives the stick stiffness k (theta_s := fs/k),
// otherwise the stick angle theta_s (k := fs/theta_s).
void resetstrib_(const double* fs, const double* fc, const int* stribeck, const double* vs,
                 const int* domain, double* k, double* thetas, const double* c, const double* v,
                 double* theta, double* dtheta, double* t, int* state, int* clamp);

// Stick-slip law without the angle reset. present: friction present 0/1; slip: 1 slipping,
// 2 stuck.
void stribfriction_(double* fs, const double* fc, const int* stribeck, const double* vs,
                    const double* thetas, const double* c, const double* v, double* theta,
                    double* dtheta, double* t, int* present, int* clamp, int* slip);

// End-stop contact: F = k x + c (1 - exp(-x / x0)) v for a penetration x >= 0, else 0.
// state: -1 free, 0 in contact.
void endst1b_(const double* x, const double* v, const double* k, const double* c, const double* x0,
              double* f, int* state);
