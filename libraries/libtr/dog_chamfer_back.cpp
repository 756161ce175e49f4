/*
 * Turns the motion of one sleeve-dog point into contact force, friction, torque and penetration
 * against dogs with two chamfer edges and undercut flanks. Both entry points build the frame, the
 * profile and the flank lines, run their region tests and adopt the tested mode only when the
 * discontinuity mode is 0. The mode then selects one surface, whose penetration and rate pass
 * through endst1b_ with the state integer of that contact. One entry point extends the lower edges
 * and keeps a margin at the flanks; the other tests closed segments and adds a start check. Both
 * finish by comparing the tested mode with the kept one.
 */
#include <cmath>

#include "dog_chamfer.h"
#include "dog_chamfer_frame.h"
#include "friction_laws.h"

namespace {

// Filled by position from a list of equally typed doubles, so a change of field order must be
// repeated in both entry points; the compiler would not notice a swap.
struct BackDogs {
  double w, s, k, c, x0, s1, s2, s3, s4, s5, r, mu, vth, b, d;
};

// Back-tapered flanks through the bottom vertices, leaning by the slope s5.
struct Flanks {
  double gL, hL, gR, hR;  // P relative to Q_L and Q_R
  DogSurface left, right;
};

Flanks MakeFlanks(const TwoEdgeProfile& p, const DogFrame& f, double s5) {
  Flanks fl{};
  fl.gL = f.g - p.gQL, fl.hL = f.h - p.hQL;
  fl.gR = f.g - p.gQR, fl.hR = f.h - p.hQR;
  const double n = std::sqrt(1 + s5 * s5), angle = std::atan(s5);
  // Penetration is the distance past the line gL = s5 hL, which recedes from the gap as h falls
  // below Q_L. With s5 = 0.1, the point gL = 0, hL = -1 gives -0.1 / 1.005, so it is clear, where
  // a straight flank would just touch.
  fl.left = {(s5 * fl.hL - fl.gL) / n, -(f.gdot - s5 * f.hdot) / n, angle,
             (s5 * f.gdot + f.hdot) / n};
  // Mirror image of the left flank: the sign of g is reversed in the penetration, its rate and the
  // sliding velocity, while h keeps its sign.
  fl.right = {(fl.gR + s5 * fl.hR) / n, (f.gdot + s5 * f.hdot) / n, angle,
              (f.hdot - s5 * f.gdot) / n};
  return fl;
}

// The contact chosen in a chamfer mode: its surface and whether it is an edge (the flanks
// lean the other way, so the sign of the axial normal and tangential friction parts flips).
struct Choice {
  DogSurface surface;
  bool edge;
};

// Tests with extended lower edges and a flank margin.
struct BackTests {
  bool l1, l2, l3, l4, l5, l6, l7, r1, r2, r3, r4, r5, r6, r7;
  int selected;
};

BackTests TestBack(const TwoEdgeProfile& p, const Flanks& fl, const DogFrame& f, double margin) {
  const double g = f.g, h = f.h, top = p.top, dL = fl.left.p, dR = fl.right.p;
  const double w = p.w, s = p.s, b = p.b, d = p.d;
  BackTests t{};
  // The slope comparison picks the edge order that makes the outline convex: la and lb when s4 >
  // s2, otherwise lc and ld. Tests without a lower limit on h carry an edge on below the bottom
  // vertex, and the margin keeps points close to the flank line out of them.
  t.l1 = p.la.p > 0 && -(w - d) < g && g < 0 && h < top && dL >= margin && p.s4 > p.s2;
  t.l2 = p.lb.p > 0 && 0 <= g && g < w - b && p.hQL <= h && h < 0 && p.s4 > p.s2;
  t.l3 = p.lb.p > 0 && g >= 0 && h < p.hQL && dL >= margin && p.s4 > p.s2;
  t.l4 = p.lc.p > 0 && -(w - d) < g && g < d - b && h < top && dL >= margin && p.s2 >= p.s4;
  t.l5 = p.ld.p > 0 && d - b <= g && g < w - b && p.hQL <= h && h < p.hPL && p.s2 >= p.s4;
  t.l6 = p.ld.p > 0 && g >= d - b && h < p.hQL && dL >= margin && p.s2 >= p.s4;
  // Covers the height range that exists only when Q_R lies lower than Q_L: the point is already
  // beside the left flank but still above the start of the right one. A shallow penetration there
  // counts as left contact, on the flank surface.
  t.l7 = 0 < dL && dL < margin && p.hQR <= h && h < p.hQL;
  t.r1 = p.rc.p > 0 && w + s + d - b < g && g < w + s + d && h < top && dR > margin && p.s1 >= p.s3;
  t.r2 =
      p.rd.p > 0 && w + s - b < g && g < w + s + d - b && p.hQR <= h && h < p.hPR && p.s1 >= p.s3;
  t.r3 = p.rd.p > 0 && g < w + s + d - b && h < p.hQR && dR > margin && p.s1 >= p.s3;
  t.r4 = p.ra.p > 0 && w + s < g && g < w + s + d && h < top && dR > margin && p.s3 > p.s1;
  t.r5 = p.rb.p > 0 && w + s - b < g && g <= w + s && p.hQR <= h && h < p.hMR && p.s3 > p.s1;
  t.r6 = p.rb.p > 0 && g <= w + s && h < p.hQR && dR > margin && p.s3 > p.s1;
  t.r7 = 0 < dR && dR < margin && p.hQL <= h && h < p.hQR;
  // Flank mode needs the point below both bottom vertices and less than the margin inside either
  // flank. With x0 = 0.01 mm the margin is 0.1 mm: a left penetration of 0.05 mm stays in flank
  // mode, while one of 0.3 mm is left to the extended edges.
  const bool flank = dL < margin && dR < margin && h < p.hQL && h < p.hQR;
  if (flank)
    t.selected = kDogFlanks;
  else if (t.l1 || t.l2 || t.l3 || t.l4 || t.l5 || t.l6 || t.l7)
    t.selected = kDogLeft;
  else if (t.r1 || t.r2 || t.r3 || t.r4 || t.r5 || t.r6 || t.r7)
    t.selected = kDogRight;
  else
    t.selected = kDogFree;
  return t;
}

Choice ChooseBack(const TwoEdgeProfile& p, const Flanks& fl, const BackTests& t, bool left) {
  // The side comes from the kept mode but the edge from the current tests, so during location it
  // can happen that no edge test of that side holds. The flank surface is then used, as it is for
  // l7 and r7.
  if (left) {
    if (t.l2 || t.l3) return {p.lb, true};
    if (t.l4) return {p.lc, true};
    if (t.l5 || t.l6) return {p.ld, true};
    if (t.l1) return {p.la, true};
    return {fl.left, false};
  }
  if (t.r5 || t.r6) return {p.rb, true};
  if (t.r1) return {p.rc, true};
  if (t.r2 || t.r3) return {p.rd, true};
  if (t.r4) return {p.ra, true};
  return {fl.right, false};
}

// Closed segment tests, without extension, flank zone or margin.
struct ClosedTests {
  bool k1, k2, k3, k4, k5, k6, k7, k8;
  int selected;
};

ClosedTests TestClosed(const TwoEdgeProfile& p, const DogFrame& f) {
  const double g = f.g, h = f.h, top = p.top;
  const double w = p.w, s = p.s, b = p.b, d = p.d;
  ClosedTests t{};
  // Limits are inclusive, so a point exactly on an edge (p = 0) is in contact and neighbouring
  // segments share their common vertex.
  t.k1 = p.la.p >= 0 && -(w - d) <= g && g <= 0 && 0 <= h && h <= top && p.s4 > p.s2;
  t.k2 = p.ld.p >= 0 && d - b <= g && g <= w - b && p.hQL <= h && h <= p.hPL && p.s2 >= p.s4;
  t.k3 = p.lb.p >= 0 && 0 <= g && g <= w - b && p.hQL <= h && h <= 0 && p.s4 > p.s2;
  t.k4 = p.lc.p >= 0 && -(w - d) <= g && g <= d - b && p.hPL <= h && h <= top && p.s2 >= p.s4;
  t.k5 = p.rd.p >= 0 && w + s - b <= g && g <= w + s + d - b && p.hQR <= h && h <= p.hPR &&
         p.s1 >= p.s3;
  t.k6 = p.ra.p >= 0 && w + s <= g && g <= w + s + d && p.hMR <= h && h <= top && p.s3 > p.s1;
  t.k7 =
      p.rc.p >= 0 && w + s + d - b <= g && g <= w + s + d && p.hPR <= h && h <= top && p.s1 >= p.s3;
  t.k8 = p.rb.p >= 0 && w + s - b <= g && g <= w + s && p.hQR <= h && h <= p.hMR && p.s3 > p.s1;
  const bool left = t.k1 || t.k2 || t.k3 || t.k4;
  const bool right = !left && (t.k5 || t.k6 || t.k7 || t.k8);
  // Being below just one of the bottom vertices is enough here, whereas TestBack asks for both. An
  // edge contact on either side still takes precedence.
  if (!left && !right && (h < p.hQL || h < p.hQR))
    t.selected = kDogFlanks;
  else if (left)
    t.selected = kDogLeft;
  else if (right)
    t.selected = kDogRight;
  else
    t.selected = kDogFree;
  return t;
}

Choice ChooseClosed(const TwoEdgeProfile& p, const ClosedTests& t, bool left) {
  if (left) {
    // The lower edge is asked first. At g = 0, h = 0 both k1 and k3 can hold, and lb is then the
    // surface used.
    if (t.k3) return {p.lb, true};
    if (t.k4) return {p.lc, true};
    if (t.k2) return {p.ld, true};
    return {p.la, true};
  }
  if (t.k8) return {p.rb, true};
  if (t.k7) return {p.rc, true};
  if (t.k5) return {p.rd, true};
  return {p.ra, true};
}

struct BackOutputs {
  double* axial;
  double* normal;
  double* friction;
  double* torque;
  double* angle;
  double* p;
  double* pdot;
};

// Forces of one contact on the left (side 1) or right (side -1) obstacle.
void ApplyContact(const BackDogs& dog, const Choice& choice, double side, int* state,
                  const BackOutputs& out) {
  const DogSurface& c = choice.surface;
  double force = 0;
  // Only the state of the selected contact is handed to the law; the other three state integers
  // are left as they were.
  endst1b_(&c.p, &c.rate, &dog.k, &dog.c, &dog.x0, &force, state);
  // The normal force pushes the sleeve dog out on an edge but draws it further in on an undercut
  // flank, so eps reverses the axial part. A force of 1000 without friction gives an axial force
  // of +707 on an edge with slope 1, and -99.5 on a flank with s5 = 0.1.
  const double eps = choice.edge ? 1 : -1;
  const double sg = std::sin(c.angle), cg = std::cos(c.angle);
  // The tanh replaces the sign of the sliding velocity, so friction passes smoothly through zero;
  // at a sliding speed of vth it has reached 96 % of mu times the force.
  const double ff = dog.mu * force * std::tanh(2 * c.sliding / dog.vth);
  *out.normal = force;
  *out.friction = ff;
  *out.axial = eps * sg * force - cg * ff;
  *out.torque = side * dog.r * (cg * force + eps * sg * ff);
  *out.angle = c.angle;
  *out.p = c.p;
  *out.pdot = c.rate;
}

// Leaves p and pdot alone, because the two entry points treat them differently when nothing
// touches.
void ClearForces(const BackOutputs& out) {
  *out.axial = *out.normal = *out.friction = *out.torque = *out.angle = 0;
}

// Flank mode: only the left flank when P is inside both half-planes.
void FlankContact(const BackDogs& dog, const Flanks& fl, int* leftFlank, int* rightFlank,
                  const BackOutputs& out, bool clearPenetration) {
  // A single set of outputs is written, so the contacts exclude each other and the left flank has
  // priority. Zero penetration counts as no contact.
  if (fl.left.p > 0) {
    ApplyContact(dog, {fl.left, false}, 1, leftFlank, out);
  } else if (fl.right.p > 0) {
    ApplyContact(dog, {fl.right, false}, -1, rightFlank, out);
  } else {
    ClearForces(out);
    if (clearPenetration) *out.p = *out.pdot = 0;
  }
}

}  // namespace

void chamf2chamfback_(const double* theta, const double* omega, const double* x1,
                      const double* x1dot, const double* x2, const double* x2dot, const double* w,
                      const double* s, const double* a, const double* k, const double* c,
                      const double* x0, const double* s1, const double* s2, const double* s3,
                      const double* s4, const double* s5, const double* r, const double* mu,
                      const double* vth, double* g, double* h, const double* b, const double* dd,
                      double* axial, double* normal, double* friction, double* torque,
                      double* angle, double* p, double* pdot, int* mode, int* leftObstacle,
                      int* rightObstacle, int* leftFlank, int* rightFlank) {
  const BackDogs dog{*w, *s, *k, *c, *x0, *s1, *s2, *s3, *s4, *s5, *r, *mu, *vth, *b, *dd};
  // The same height serves as H0 and as the top of the profile, so h < top means exactly x1 + x2 >
  // a. With w = 4, dd = 1 and s4 = 1 the top is 3; a clearance a = 2 puts the point at h = 5
  // before any displacement.
  const double top = (*w - *dd) / *s4;
  const DogFrame f = MakeDogFrame(*theta, *omega, *x1, *x1dot, *x2, *x2dot, *a, top, *r, g, h);
  const TwoEdgeProfile profile = MakeTwoEdgeProfile(*w, *s, *b, *dd, *s1, *s2, *s3, *s4, f);
  const Flanks flanks = MakeFlanks(profile, f, *s5);
  const BackTests t = TestBack(profile, flanks, f, 10 * *x0);
  // Changing the mode during location would move the very event being located, so the tested mode
  // is then only compared at the end.
  if (f.mode == 0) *mode = t.selected;
  const BackOutputs out{axial, normal, friction, torque, angle, p, pdot};
  if (*mode == kDogLeft || *mode == kDogRight) {
    const bool left = *mode == kDogLeft;
    ApplyContact(dog, ChooseBack(profile, flanks, t, left), left ? 1 : -1,
                 left ? leftObstacle : rightObstacle, out);
  } else if (*mode == kDogFlanks) {
    // Passing false leaves the last penetration and rate in place when neither flank is touched.
    FlankContact(dog, flanks, leftFlank, rightFlank, out, false);
  } else {
    ClearForces(out);
  }
  // After an adopted mode both values agree and no change is reported; a difference can arise only
  // while the old mode is being kept.
  ReportDogModeChange(t.selected, StoredDogMode(*mode));
}

void chamf2chamfbackic_(const double* theta, const double* omega, const double* x1,
                        const double* x1dot, const double* x2, const double* x2dot, const double* w,
                        const double* s, const double* a, const double* k, const double* c,
                        const double* x0, const double* s1, const double* s2, const double* s3,
                        const double* s4, const double* s5, const double* r, const double* mu,
                        const double* vth, double* g, double* h, const double* b, const double* dd,
                        double* axial, double* normal, double* friction, double* torque,
                        double* angle, double* p, double* pdot, int* mode, int* leftObstacle,
                        int* rightObstacle, int* leftFlank, int* rightFlank, int* startFlag) {
  *startFlag = 0;
  const BackDogs dog{*w, *s, *k, *c, *x0, *s1, *s2, *s3, *s4, *s5, *r, *mu, *vth, *b, *dd};
  const double top = (*w - *dd) / *s4;
  const DogFrame f = MakeDogFrame(*theta, *omega, *x1, *x1dot, *x2, *x2dot, *a, top, *r, g, h);
  const TwoEdgeProfile profile = MakeTwoEdgeProfile(*w, *s, *b, *dd, *s1, *s2, *s3, *s4, f);
  const Flanks flanks = MakeFlanks(profile, f, *s5);
  const ClosedTests t = TestClosed(profile, f);
  if (f.mode == 0) {
    // Beyond a flank line and below the lower edge through its bottom vertex: inside a dog.
    const double sl = *s5;
    // A hit only sets the flag and prints the warning; the evaluation goes on with the tested
    // mode. The flag is cleared on every entry, so it does not persist into later calls. With s5 =
    // 0.1 and s4 = 1, gL = -1 and hL = 0.5 is inside: 0.05 > -1 and 0.5 < 1.
    if (IsFirstCall() && ((sl * flanks.hL > flanks.gL && flanks.hL < -flanks.gL / *s4) ||
                          (flanks.gR > -sl * flanks.hR && flanks.hR < flanks.gR / *s3))) {
      *startFlag = 1;
      KorFprintf(stderr,
                 "\nThe sleeve dogs can not penetrate into the ring/idle gear dogs at the "
                 "beginning of the simulation.\n");
      KorFprintf(stderr,
                 "\nCheck the initial conditions (relative angle and axial clearance between "
                 "dog tops).\n");
    }
    *mode = t.selected;
  }
  const BackOutputs out{axial, normal, friction, torque, angle, p, pdot};
  if (*mode == kDogLeft || *mode == kDogRight) {
    const bool left = *mode == kDogLeft;
    ApplyContact(dog, ChooseClosed(profile, t, left), left ? 1 : -1,
                 left ? leftObstacle : rightObstacle, out);
  } else if (*mode == kDogFlanks) {
    // Passing true zeroes the penetration and rate when neither flank is touched, matching the
    // free mode below.
    FlankContact(dog, flanks, leftFlank, rightFlank, out, true);
  } else {
    ClearForces(out);
    *p = *pdot = 0;
  }
  ReportDogModeChange(t.selected, StoredDogMode(*mode));
}
