// Friction contacts that can be open (0), slipping (1) or locked (2), the state kept by the
// caller as a real. Slipping gives T = Tmax tanh(2 v / vs); locked gives T = J aL + c v
// with aL = (Tmax sgn(v) - c v) / J set at the instant of locking, so the torque does not
// jump; open gives 0. vL is the relative speed while locked, else 0.
//
// The state changes only in discontinuity mode 0; in other modes the kept state's torque
// is used and a pending change is reported.
#pragma once

// Synchronizer rules: slipping starts when engaged (e > 0) and fast (|v| >= vth), locks
// when engaged and slow, opens from either when no longer engaged. With lock option 1
// the contact may lock; otherwise slipping and locked both give the slipping torque and
// vL is not written.
void trsyncfriction_(double* s, double* aL, double* vL, double* t, const double* v, const double* e,
                     const double* tmax, const double* c, const double* j, const double* vth,
                     const double* vs, const int* lock);

// As trsyncfriction_, except that slipping opens only while fast, and locked opens only
// for e < 0.
void trfrictionlock2_(double* s, double* aL, double* vL, double* t, const double* v,
                      const double* e, const double* tmax, const double* c, const double* j,
                      const double* vth, const double* vs, const int* lock);

// Engagement as a switch (e > 0.5) and states compared by ranges; always may lock.
void trfrictionlock_(double* s, double* aL, double* vL, double* t, const double* v, const double* e,
                     const double* tmax, const double* c, const double* j, const double* vth,
                     const double* vs);
