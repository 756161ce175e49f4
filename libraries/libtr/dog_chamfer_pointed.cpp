/*
 * Computes contact of one sleeve-dog point with pointed dogs, each side having one chamfer line
 * and a straight flank below it. Both entry points reduce to PointedContact: the version without
 * friction passes equal angles and mu = 0, the other passes an angle per side. Penetrations of
 * both chamfers are computed on each call, the mode is chosen from them at discontinuity mode 0,
 * and the stored mode decides which contact laws run.
 */
#include <cmath>

#include "dog_chamfer.h"
#include "dog_chamfer_frame.h"
#include "friction_laws.h"
#include "korcore.h"

namespace {

struct PointedDogs {
  double w, s, k, c, x0, cb1, sb1, cb2, sb2, r, d, mu, vth;
  // The left flank lies at g = q w and the right one at q w + s. These meet the chamfers at h = -d
  // when w = d (cot1 + cot2).
  double q;  // tangential position of the dog apex, as a fraction of w
};

// Selection of the contact mode from the chamfer penetrations.
int SelectPointed(double p1, double p2, double h, double d) {
  // Also applies below h = -d, where the extended chamfer lines lie inside the gap between the
  // flanks. For 45 degrees, w = 2, d = 1, s = 1 and h = -1.2 the lines are at g = 1.2 and 1.8 and
  // the flanks at 1 and 2, so a point clear of both lines touches no flank.
  if (p1 < 0 && p2 < 0) return kDogFree;
  // Touching (p = 0) counts as contact, and the left side wins if both are penetrated. At h = -d
  // exactly the flanks take over.
  if (p1 >= 0 && h > -d) return kDogLeft;
  if (p2 >= 0 && h > -d) return kDogRight;
  return kDogFlanks;
}

void PointedContact(const PointedDogs& dog, const DogFrame& f, double* foot1g, double* foot1h,
                    double* foot2g, double* foot2h, double* mode, double* axial, double* friction,
                    double* torque, int* leftFlank, int* rightFlank, int* chamfer1, int* chamfer2) {
  const double ws = dog.w + dog.s;
  // Signed distance past the left chamfer line, which passes through the origin; the right one
  // passes through g = w + s, h = 0. Both are true distances only if each cosine and sine pair
  // belongs to one angle.
  const double p1 = -(dog.sb1 * f.g + dog.cb1 * f.h);
  const double p2 = dog.sb2 * f.g - dog.cb2 * f.h - ws * dog.sb2;
  const double p1dot = -(dog.sb1 * f.gdot + dog.cb1 * f.hdot);
  const double p2dot = dog.sb2 * f.gdot - dog.cb2 * f.hdot;
  // Position of the point measured along each chamfer line; multiplied by the line's direction it
  // gives the foot, and the right foot also needs the offset of its line from the origin.
  const double u1 = dog.cb1 * f.g - dog.sb1 * f.h, u2 = dog.cb2 * f.g + dog.sb2 * f.h;
  *foot1g = dog.cb1 * u1;
  *foot1h = -dog.sb1 * u1;
  *foot2g = dog.cb2 * u2 + ws * dog.sb2 * dog.sb2;
  *foot2h = dog.sb2 * u2 - ws * dog.cb2 * dog.sb2;

  const int selected = SelectPointed(p1, p2, f.h, dog.d);
  if (f.mode == 0) *mode = selected;
  const int stored = StoredDogMode(*mode);

  *axial = *friction = *torque = 0;
  if (stored == kDogLeft || stored == kDogRight) {
    const bool left = stored == kDogLeft;
    // The angle is measured from the tangential direction, so the cosine gives the axial part: at
    // 30 degrees a force of 1000 pushes out with 866 and turns with 500 r.
    const double cb = left ? dog.cb1 : dog.cb2, sb = left ? dog.sb1 : dog.sb2;
    double force = 0;
    endst1b_(left ? &p1 : &p2, left ? &p1dot : &p2dot, &dog.k, &dog.c, &dog.x0, &force,
             left ? chamfer1 : chamfer2);
    // Sliding velocity along the chamfer line.
    const double u = left ? -cb * f.gdot + sb * f.hdot : cb * f.gdot + sb * f.hdot;
    *friction = dog.mu * force * std::tanh(2 * u / dog.vth);
    *axial = cb * force - sb * *friction;
    *torque = (left ? 1 : -1) * dog.r * (sb * force + cb * *friction);
  } else if (stored == kDogFlanks) {
    // The sum of both values is -s, so a positive gap lets at most one flank be penetrated.
    const double left = dog.q * dog.w - f.g, right = f.g - dog.q * dog.w - dog.s;
    const double leftRate = -f.gdot;
    double fl = 0, fr = 0;
    endst1b_(&left, &leftRate, &dog.k, &dog.c, &dog.x0, &fl, leftFlank);
    endst1b_(&right, &f.gdot, &dog.k, &dog.c, &dog.x0, &fr, rightFlank);
    *torque = dog.r * (fl - fr);
  }
  ReportDogModeChange(selected, stored);
}

}  // namespace

void chamf2chamf_(const double* theta, const double* omega, const double* x1, const double* x1dot,
                  const double* x2, const double* x2dot, const double* w, const double* s,
                  const double* a, const double* k, const double* c, const double* x0,
                  const double* cbeta, const double* sbeta, const double* r, const double*,
                  const double* d, double* g, double* h, double* foot1g, double* foot1h,
                  double* foot2g, double* foot2h, double* mode, double* axial, double* torque,
                  int* leftFlank, int* rightFlank, int* chamfer1, int* chamfer2) {
  const DogFrame f = MakeDogFrame(*theta, *omega, *x1, *x1dot, *x2, *x2dot, *a, *d, *r, g, h);
  // Without friction; the threshold only keeps the unused friction term defined.
  const PointedDogs dog{*w, *s, *k, *c, *x0, *cbeta, *sbeta, *cbeta, *sbeta, *r, *d, 0, 1, 0.5};
  // Receives the friction output that this interface does not return; it is 0 because mu is 0.
  double friction;
  PointedContact(dog, f, foot1g, foot1h, foot2g, foot2h, mode, axial, &friction, torque, leftFlank,
                 rightFlank, chamfer1, chamfer2);
}

void chamf2chamffr_(const double* theta, const double* omega, const double* x1, const double* x1dot,
                    const double* x2, const double* x2dot, const double* w, const double* s,
                    const double* a, const double* k, const double* c, const double* x0,
                    const double* cbeta1, const double* sbeta1, const double* cbeta2,
                    const double* sbeta2, const double* r, const double*, const double* d,
                    const double* mu, const double* vth, double* g, double* h, double* foot1g,
                    double* foot1h, double* foot2g, double* foot2h, double* mode, double* axial,
                    double* friction, double* torque, int* leftFlank, int* rightFlank,
                    int* chamfer1, int* chamfer2) {
  const DogFrame f = MakeDogFrame(*theta, *omega, *x1, *x1dot, *x2, *x2dot, *a, *d, *r, g, h);
  // Neither sine may be 0. With cotangents 1 and 3, q is 0.25, so for w = 4 the left flank sits at
  // g = 1; equal angles give 0.5, the value used without friction.
  const double cot1 = *cbeta1 / *sbeta1, cot2 = *cbeta2 / *sbeta2;
  const PointedDogs dog{*w,      *s,      *k, *c, *x0, *cbeta1, *sbeta1,
                        *cbeta2, *sbeta2, *r, *d, *mu, *vth,    cot1 / (cot1 + cot2)};
  PointedContact(dog, f, foot1g, foot1h, foot2g, foot2h, mode, axial, friction, torque, leftFlank,
                 rightFlank, chamfer1, chamfer2);
}
