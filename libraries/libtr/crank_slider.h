// Geometry of the crank train: the crank-slider kinematics of one piston, the two frame
// rotations of a 3-vector, and the standard atmospheric pressure of the engine library.
// Everything is SI (m, rad, rad/s, kg) and passed by address.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

// Sine and cosine of angles taken in turn, reusing a pair when an angle is the same number as
// one of the last N (the crank train takes several that coincide: pistons whose throws lie in
// line, a throw without an angle of its own, cylinders in line, a block that is not rotated).
template <int N>
struct RecentSinCos {
  struct Pair {
    bool held = false;
    uint64_t bits = 0;
    double s = 0, c = 0;
  };
  Pair pairs[N];
  int next = 0;
  void Of(double x, double* sine, double* cosine) {
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    for (const Pair& p : pairs)
      if (p.held && p.bits == bits) {
        *sine = p.s;
        *cosine = p.c;
        return;
      }
    Pair& p = pairs[next];
    next = (next + 1) % N;
    p = {true, bits, std::sin(x), std::cos(x)};
    *sine = p.s;
    *cosine = p.c;
  }
};

// One piston at crank angle theta: crank radius r, rod length l, rod centre of gravity at a
// from the crank pin, crank-throw centre of gravity at radius f and angle phit from the
// crank pin, piston pin offset e across the cylinder axis. masses = {throw mass, throw
// inertia about the crank axis, rod mass, rod inertia about its centre of gravity, piston
// mass}.
//
// Writes the piston position xp along the cylinder axis (from the crank axis), sin theta,
// cos theta, k = -cos(rod angle), sinbeta = sin(rod angle), and the speed ratio g (piston
// velocity -g omega, a piston force F towards the crank gives the crank torque g F). With
// flag 1 also the velocity coefficients v and their derivatives d with respect to the crank
// angle (throw along and across the cylinder axis, rod along and across, rod rotation,
// piston along), the equivalent inertia j and the inertia-torque term kt = omega dj/dtheta / 2;
// otherwise j = kt = 0 and v, d are left as they are.
void crank_slider_kinematics_(const double* theta, const double* omega, const double* masses,
                              const double* r, const double* l, const double* a, const double* f,
                              const double* phit, const double* e, double* g, double* j, double* kt,
                              double* xp, double* v, double* d, double* sintheta, double* costheta,
                              double* k, double* sinbeta, const int* flag);
// The same with the crank-throw centre of gravity on the line of the crank pin (phit = 0).
void crank_slider_kinematics_inline_(const double* theta, const double* omega, const double* masses,
                                     const double* r, const double* l, const double* a,
                                     const double* f, const double* e, double* g, double* j,
                                     double* kt, double* xp, double* v, double* d, double* sintheta,
                                     double* costheta, double* k, double* sinbeta, const int* flag);

// out = Rz(psi) Rx(theta) Rz(phi) in, from the cosines and sines of the angles.
void eng_rotate_euler_inv(const double* cpsi, const double* spsi, const double* ctheta,
                          const double* stheta, const double* cphi, const double* sphi,
                          const double* in, double* out);
// out = Rz(gz) Ry(gy) Rx(gx) in.
void eng_rotate_cardan_inv(const double* cgz, const double* sgz, const double* cgy,
                           const double* sgy, const double* cgx, const double* sgx,
                           const double* in, double* out);

// Standard atmospheric pressure [Pa].
double eng_get_patm();
