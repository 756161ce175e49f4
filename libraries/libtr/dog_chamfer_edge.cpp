/*
 * Evaluates one sleeve-dog point against two-edge dogs with flanks at constant g, for a plain
 * variant and one with inclined flank forces. Both entry points only pack their arguments and call
 * EdgeContact, which builds the profile, tests the edges by height and adopts the tested mode only
 * at discontinuity mode 0. A chamfer mode evaluates a single surface, while flank mode evaluates
 * both flanks and uses the difference of their forces. The mode is stored as a real, so it is
 * converted before it is compared.
 */
#include <cmath>

#include "dog_chamfer.h"
#include "dog_chamfer_frame.h"
#include "friction_laws.h"

namespace {

// In radians. Surfaces at or below this angle, such as a straight flank with angle 0, get no
// sleeve friction, which also avoids dividing by tan(0) when phi is 0.
constexpr double kSleeveFrictionMinAngle = 0.001;

// Segment tests of the two-edge profile: each edge over its h-extent only.
struct EdgeTests {
  bool lc, ld, la, lb, leftFlank, rc, rd, ra, rb, rightFlank;
  int selected;
};

EdgeTests TestEdges(const TwoEdgeProfile& p, const DogFrame& f) {
  // Both edge orders are tested whatever the slopes are. They share their end points and, for
  // positive slopes, the concave order lies inside the convex one, so it adds no contact of its
  // own; ChamferSurface later picks the order by slope.
  const double h = f.h, top = p.top;
  EdgeTests t{};
  t.lc = p.lc.p >= 0 && p.hPL < h && h < top;
  t.ld = p.ld.p >= 0 && p.hQL <= h && h <= p.hPL;
  t.la = p.la.p >= 0 && 0 < h && h < top;
  t.lb = p.lb.p >= 0 && p.hQL <= h && h <= 0;
  t.leftFlank = p.hQR <= h && h < p.hQL && f.g <= p.gQL;
  t.rc = p.rc.p >= 0 && p.hPR < h && h < top;
  t.rd = p.rd.p >= 0 && p.hQR <= h && h <= p.hPR;
  t.ra = p.ra.p >= 0 && p.hMR < h && h < top;
  t.rb = p.rb.p >= 0 && p.hQR <= h && h <= p.hMR;
  t.rightFlank = p.hQL <= h && h < p.hQR && f.g >= p.gQR;
  // Height alone decides flank mode, even if the point touches neither flank. Otherwise the left
  // side is tried before the right.
  if (h < p.hQL && h < p.hQR)
    t.selected = kDogFlanks;
  else if (t.lc || t.ld || t.la || t.lb || t.leftFlank)
    t.selected = kDogLeft;
  else if (t.rc || t.rd || t.ra || t.rb || t.rightFlank)
    t.selected = kDogRight;
  else
    t.selected = kDogFree;
  return t;
}

// The contact surface of the stored chamfer mode (first match).
DogSurface ChamferSurface(const TwoEdgeProfile& p, const EdgeTests& t, const DogFrame& f,
                          bool left) {
  if (left) {
    // Angle and sliding velocity are 0 here, so this contact yields torque but no axial force or
    // friction.
    if (t.leftFlank) return {p.gQL - f.g, -f.gdot, 0, 0};
    // The arctangent is increasing, so this is the same as s2 > s4. With equal slopes both edge
    // orders lie on one line and either gives the same surface.
    const bool steepTop = std::atan(p.s2) > std::atan(p.s4);
    if (steepTop && t.lc) return p.lc;
    if (steepTop && t.ld) return p.ld;
    if (!steepTop && t.la) return p.la;
    return p.lb;
  }
  if (t.rightFlank) return {f.g - p.gQR, f.gdot, 0, 0};
  const bool steepTop = std::atan(p.s1) > std::atan(p.s3);
  if (steepTop && t.rc) return p.rc;
  if (steepTop && t.rd) return p.rd;
  if (!steepTop && t.ra) return p.ra;
  return p.rb;
}

struct EdgeDogs {
  double w, s, k, c, x0, s1, s2, s3, s4, r, mu, phi, vth, b, d;
  bool inclinedFlanks;  // the flank-force variant
  // Read only when inclinedFlanks is set; the plain variant passes 0.
  double tanLambda;
};

void EdgeContact(const EdgeDogs& dog, const DogFrame& f, double x1dot, double* mode, double* axial,
                 double* friction, double* sleeveFriction, double* torque, double* angle,
                 int* rightFlank, int* leftFlank, int* leftObstacle, int* rightObstacle) {
  const TwoEdgeProfile p =
      MakeTwoEdgeProfile(dog.w, dog.s, dog.b, dog.d, dog.s1, dog.s2, dog.s3, dog.s4, f);
  const EdgeTests t = TestEdges(p, f);
  if (f.mode == 0) *mode = t.selected;
  const int stored = StoredDogMode(*mode);

  *axial = *friction = *sleeveFriction = *torque = *angle = 0;
  if (stored == kDogLeft || stored == kDogRight) {
    const bool left = stored == kDogLeft;
    // The side follows the stored mode, while the edge follows the present position, so the point
    // can pass from one edge to the next without a change of mode.
    const DogSurface surface = ChamferSurface(p, t, f, left);
    double force = 0;
    endst1b_(&surface.p, &surface.rate, &dog.k, &dog.c, &dog.x0, &force,
             left ? leftObstacle : rightObstacle);
    const double sg = std::sin(surface.angle), cg = std::cos(surface.angle);
    *friction = dog.mu * force * std::tanh(2 * surface.sliding / dog.vth);
    *axial = sg * force;
    // The axial output holds the normal part alone in both variants; chamfer friction reaches the
    // torque only in the plain one.
    const double tangential = dog.inclinedFlanks ? cg * force : cg * force + sg * *friction;
    *torque = (left ? 1 : -1) * dog.r * tangential;
    *angle = surface.angle;
    // With phi = 0.1 rad and a surface at 45 degrees the factor is 0.100 / 1.223 = 0.082, so an
    // axial force of 1000 gives 82 at high sleeve speed. The sign follows x1dot, not the sliding
    // along the chamfer.
    if (surface.angle > kSleeveFrictionMinAngle)
      *sleeveFriction = std::fabs(*axial) * std::tan(dog.phi) / std::tan(dog.phi + surface.angle) *
                        std::tanh(2 * x1dot / dog.vth);
  } else if (stored == kDogFlanks) {
    // The two penetrations add up to -s, so with a positive gap s at most one of them is positive.
    // Both laws are still called, each with its own state.
    const double right = f.g - p.gQR, left = p.gQL - f.g, leftRate = -f.gdot;
    double fr = 0, fl = 0;
    endst1b_(&right, &f.gdot, &dog.k, &dog.c, &dog.x0, &fr, rightFlank);
    endst1b_(&left, &leftRate, &dog.k, &dog.c, &dog.x0, &fl, leftFlank);
    if (dog.inclinedFlanks) {
      // The force keeps its size and is split by lambda: with tanLambda = 0.1 a left force of 1000
      // gives 99.5 axially and 995 r as torque. A right force reverses both.
      const double lambda = std::atan(dog.tanLambda);
      *axial = (fl - fr) * std::sin(lambda);
      *torque = dog.r * (fl - fr) * std::cos(lambda);
    } else {
      *torque = dog.r * (fl - fr);
    }
  }
  ReportDogModeChange(t.selected, stored);
}

}  // namespace

void chamf2chamfedge_(const double* theta, const double* omega, const double* x1,
                      const double* x1dot, const double* x2, const double* x2dot, const double* w,
                      const double* s, const double* a, const double* k, const double* c,
                      const double* x0, const double* s1, const double* s2, const double* s3,
                      const double* s4, const double* r, const double*, const double* h0,
                      const double* mu, const double* phi, const double* vth, double* g, double* h,
                      const double* b, const double* dd, double* mode, double* axial,
                      double* friction, double* sleeveFriction, double* torque, double* angle,
                      int* rightFlank, int* leftFlank, int* leftObstacle, int* rightObstacle) {
  // h0 is independent of the profile top (w - dd) / s4. Only when the two are equal does the point
  // reach the tip height exactly at x1 + x2 = a.
  const DogFrame f = MakeDogFrame(*theta, *omega, *x1, *x1dot, *x2, *x2dot, *a, *h0, *r, g, h);
  const EdgeDogs dog{*w, *s,  *k,   *c,   *x0, *s1, *s2,   *s3, *s4,
                     *r, *mu, *phi, *vth, *b,  *dd, false, 0};
  EdgeContact(dog, f, *x1dot, mode, axial, friction, sleeveFriction, torque, angle, rightFlank,
              leftFlank, leftObstacle, rightObstacle);
}

void chamf2chamfedgefl_(const double* theta, const double* omega, const double* x1,
                        const double* x1dot, const double* x2, const double* x2dot, const double* w,
                        const double* s, const double* a, const double* k, const double* c,
                        const double* x0, const double* s1, const double* s2, const double* s3,
                        const double* s4, const double* tanlambda, const double* r, const double*,
                        const double* h0, const double* mu, const double* phi, const double* vth,
                        double* g, double* h, const double* b, const double* dd, double* mode,
                        double* axial, double* friction, double* sleeveFriction, double* torque,
                        double* angle, int* rightFlank, int* leftFlank, int* leftObstacle,
                        int* rightObstacle) {
  const DogFrame f = MakeDogFrame(*theta, *omega, *x1, *x1dot, *x2, *x2dot, *a, *h0, *r, g, h);
  const EdgeDogs dog{*w, *s,  *k,   *c,   *x0, *s1, *s2,  *s3,       *s4,
                     *r, *mu, *phi, *vth, *b,  *dd, true, *tanlambda};
  EdgeContact(dog, f, *x1dot, mode, axial, friction, sleeveFriction, torque, angle, rightFlank,
              leftFlank, leftObstacle, rightObstacle);
}
