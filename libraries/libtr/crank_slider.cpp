/*
 * Computes the motion of one crank-slider from its crank angle and rotates 3-vectors by given
 * sines and cosines. Both kinematics entry points unpack their by-address arguments into one
 * shared routine, which closes the rod triangle and differentiates it by the crank angle. The
 * rotations hold no state, while the kinematics keeps recent sines and cosines between calls.
 */
#include "crank_slider.h"

#include <cmath>

namespace {

constexpr double kStandardAtmosphere = 101300;

void Kinematics(double theta, double omega, const double* masses, double r, double l, double a,
                double f, double phit, double e, double* g, double* j, double* kt, double* xp,
                double* v, double* d, double* sintheta, double* costheta, double* k,
                double* sinbeta, int flag) {
  const double lambda = r / l;
  // The pistons of a crank train take the same angles in turn, and again at the next call.
  static RecentSinCos<4> angle;
  double s, c, st, ct;
  angle.Of(theta, &s, &c);
  // With phit = 0 the sum normally has the same bits as theta, so this finds the pair just stored
  // instead of computing another.
  angle.Of(theta + phit, &st, &ct);
  *sintheta = s;
  *costheta = c;
  // The magnitude of sb must stay below 1: at 1 the divisions by kk fail, and above it the root is
  // not a number. For r = 0.05, l = 0.15, e = 0 and theta = 0, sb = 0 and kk = -1, so xp = 0.05 +
  // 0.15 = 0.2.
  const double sb = lambda * s - e / l;
  const double kk = -std::sqrt(1 - sb * sb);
  *sinbeta = sb;
  *k = kk;
  const double t = sb / kk, k3 = kk * kk * kk;
  *xp = r * c - l * kk;
  if (flag != 1) {
    *g = r * s - r * t * c;
    *j = 0;
    *kt = 0;
    return;
  }
  // Each d entry is the derivative of the v entry with the same index, so the two must change
  // together. The k3 terms come from dt/dtheta = lambda * c / k3, which uses sb^2 + kk^2 = 1.
  v[0] = -f * st;
  v[1] = f * ct;
  v[2] = -r * s + a * lambda * c * sb / kk;
  v[3] = r * c - a * lambda * c;
  v[4] = lambda * c / kk;
  v[5] = -r * s + r * t * c;
  d[0] = -f * ct;
  d[1] = -f * st;
  d[2] = -r * c - a * lambda * s * t + a * lambda * lambda * c * c / k3;
  d[3] = (a * lambda - r) * s;
  d[4] = lambda * (-s / kk + lambda * c * c * sb / k3);
  d[5] = -r * c - r * t * s + r * lambda * c * c / k3;
  *g = -v[5];
  // The factor 2 from differentiating the squares in j cancels the half in kt, so neither appears
  // below.
  const double mt = masses[0], it = masses[1], mr = masses[2], ir = masses[3], mp = masses[4];
  *j = mt * (v[0] * v[0] + v[1] * v[1]) + it + mr * (v[2] * v[2] + v[3] * v[3]) + ir * v[4] * v[4] +
       mp * v[5] * v[5];
  *kt = omega * (mt * (v[0] * d[0] + v[1] * d[1]) + mr * (v[2] * d[2] + v[3] * d[3]) +
                 ir * v[4] * d[4] + mp * v[5] * d[5]);
}

}  // namespace

void crank_slider_kinematics_(const double* theta, const double* omega, const double* masses,
                              const double* r, const double* l, const double* a, const double* f,
                              const double* phit, const double* e, double* g, double* j, double* kt,
                              double* xp, double* v, double* d, double* sintheta, double* costheta,
                              double* k, double* sinbeta, const int* flag) {
  Kinematics(*theta, *omega, masses, *r, *l, *a, *f, *phit, *e, g, j, kt, xp, v, d, sintheta,
             costheta, k, sinbeta, *flag);
}

void crank_slider_kinematics_inline_(const double* theta, const double* omega, const double* masses,
                                     const double* r, const double* l, const double* a,
                                     const double* f, const double* e, double* g, double* j,
                                     double* kt, double* xp, double* v, double* d, double* sintheta,
                                     double* costheta, double* k, double* sinbeta,
                                     const int* flag) {
  Kinematics(*theta, *omega, masses, *r, *l, *a, *f, 0, *e, g, j, kt, xp, v, d, sintheta, costheta,
             k, sinbeta, *flag);
}

void eng_rotate_euler_inv(const double* cpsi, const double* spsi, const double* ctheta,
                          const double* stheta, const double* cphi, const double* sphi,
                          const double* in, double* out) {
  // Rz(phi), then Rx(theta), then Rz(psi).
  const double x1 = *cphi * in[0] - *sphi * in[1], y1 = *sphi * in[0] + *cphi * in[1];
  const double y2 = *ctheta * y1 - *stheta * in[2], z2 = *stheta * y1 + *ctheta * in[2];
  // Every element of in has been read by now, so in and out may be the same array.
  out[0] = *cpsi * x1 - *spsi * y2;
  out[1] = *spsi * x1 + *cpsi * y2;
  out[2] = z2;
}

void eng_rotate_cardan_inv(const double* cgz, const double* sgz, const double* cgy,
                           const double* sgy, const double* cgx, const double* sgx,
                           const double* in, double* out) {
  // Rx(gx), then Ry(gy), then Rz(gz).
  const double y1 = *cgx * in[1] - *sgx * in[2], z1 = *sgx * in[1] + *cgx * in[2];
  const double x2 = *cgy * in[0] + *sgy * z1, z2 = -*sgy * in[0] + *cgy * z1;
  // As above, in is no longer needed once out is written.
  out[0] = *cgz * x2 - *sgz * y1;
  out[1] = *sgz * x2 + *cgz * y1;
  out[2] = z2;
}

double eng_get_patm() { return kStandardAtmosphere; }
