/*
 * Gives the stiffness of a gear mesh and the force on a tooth flank. The mesh stiffness sums a
 * parabolic profile over the tooth pairs in contact, and the mean is that sum integrated in closed
 * form over one period. Both discrete states are chosen only in discontinuity mode 0; in other
 * modes the law of the held state goes on and a crossing is reported.
 */
#include "gear_stiffness.h"

#include <cmath>

#include "korcore.h"

double trstiffnessprofile(const double* x, const double* km, const double* ke,
                          const double* epsilon) {
  // s runs from -1 at entry to 1 at exit, so the profile is ke at both ends and km at x = epsilon
  // / 2.
  const double s = 2 * *x / *epsilon - 1;
  return *km + (*ke - *km) * s * s;
}

double trmeshstiffness_(const double* p, const double* km, const double* ke, const double* epsilon,
                        const double* c2, int* twoPairs) {
  const double a = std::fmod(*p, 1.0);
  // With epsilon 1.6 and p 3.25, a is 0.25 < 0.6, so two pairs carry, at 0.25 and 1.25.
  const int twoNow = *epsilon - 1 > a ? 1 : 0;
  if (GetDisconMode() == 0) *twoPairs = twoNow;
  double stiffness;
  int changed;
  if (*twoPairs == 1) {
    // The pair that entered last is at a, the previous one at a + 1.
    const double previous = a + 1;
    stiffness = *c2 * (trstiffnessprofile(&a, km, ke, epsilon) +
                       trstiffnessprofile(&previous, km, ke, epsilon));
    changed = !twoNow;
  } else {
    stiffness = trstiffnessprofile(&a, km, ke, epsilon);
    changed = twoNow;
  }
  ReportDiscontinuity(&changed);
  return stiffness;
}

double trmeanmeshstiffness_(const double* km, const double* ke, const double* epsilon,
                            const double* c2) {
  const double eps = *epsilon;
  const double x = 2 / eps - 1;
  // For epsilon 1.5 and c2 1 the mean is 1.5 km + 0.5 (ke - km).
  return (2 * *c2 * (eps - 1) + 2 - eps) * *km +
         ((1 - *c2) * x * x * x + *c2) * (*ke - *km) * eps / 3;
}

double SeriesStiffness(double a, double b) {
  const double sum = a + b;
  return sum != 0 ? a * b / sum : 0.0;
}

void trcontactforce_(const double* x, const double* v, const double* k, const double* c,
                     const double* xd, const double* e, const double* nu, const double* d,
                     const int* hertz, double* force, double* hertzStiffness, int* state) {
  const double penetration = *x;
  if (GetDisconMode() == 0) *state = penetration < 0 ? kFlankFree : kFlankInContact;
  int changed;
  if (*state == kFlankFree) {
    *force = 0.0;
    *hertzStiffness = 0.0;
    changed = penetration >= 0;
  } else {
    // The damping grows from 0 at first touch; at zero penetration it is 0 for any xd.
    const double damping = penetration > 0 ? *c * *v * (1 - std::exp(-penetration / *xd)) : 0.0;
    if (*hertz == 0) {
      *force = *k * penetration + damping;
      *hertzStiffness = 0.0;
    } else {
      *hertzStiffness = (4.0 / 3.0) * (*e / (2 * (1 - *nu * *nu))) * std::sqrt(*d / 2) *
                        std::sqrt(std::fabs(penetration));
      const double sign = penetration >= 0 ? 1.0 : -1.0;
      *force = SeriesStiffness(*k, *hertzStiffness) * sign * penetration + damping;
    }
    changed = penetration < 0;
  }
  ReportDiscontinuity(&changed);
}
