/*
 * Estimates the power a gear loses by churning oil, split into a body part and a teeth part.
 * trgearpaddling_ turns geometry and oil data into immersed volume, speed-independent factors and
 * coefficients; trpaddlingloss_ then needs only these and the speed, so the first must run before
 * the second and again when depth, oil or geometry change. Zero coefficients c1 to c3 carry the
 * message that too little of the disc is immersed for a body loss.
 */
#include "paddling_losses.h"

#include <algorithm>
#include <cmath>

#include "korcore.h"

namespace {

// Reference tooth height and width of the teeth correlations [m].
constexpr double kTeethReference = 0.008;
// Added to the flow numbers so that a gear at rest gives finite powers.
constexpr double kFlowOffset = 1e-15;

// Reports a dimensionless group outside [lo, hi].
void CheckRange(double group, double lo, double hi, const char* format, double shown,
                int* warning) {
  // Both limits count as valid. The printed value may be the dimension instead of the group: a
  // tooth height of 0.006 m fails as the group 0.75 but is shown as 0.006.
  if (group < lo || group > hi) {
    KorFprintf(stderr, format, shown);
    *warning = 1;
  }
}

}  // namespace

void trgearpaddling_(const double* v0, const double* g, const double* rho, const double* nu,
                     const double* rs, const double* rt, const double* rr, const double* rp,
                     const double* b, const double* h, double* vp, double* ht, double* aRe,
                     double* aFr, double* bt, double* bb, double* aFrt, double* aRet, double* c1,
                     double* c2, double* c3, double* c4, double* c5, const int* check,
                     int* warning) {
  // The immersed circular segment. A depth of two radii or more (the callers accept up to
  // three) immerses the whole disc; the cosine is held in [-1, 1] accordingly.
  const double cosine = std::clamp(1 - *h / *rs, -1.0, 1.0);
  // Half the angle that the immersed segment spans at the centre. For h = rs it is pi/2, and the
  // volume becomes b * pi * rs^2 / 2, half the disc.
  const double theta = std::acos(cosine);
  *vp = (*b * *rs * *rs / 2) * (2 * theta - std::sin(2 * theta));

  *ht = *rt - *rr;
  // Reads *ht, so the tooth height must be set before this call.
  trdragfactors_(rho, nu, rt, rp, b, ht, aRe, bt, bb, aRet);
  *aFr = *rt / *g;
  *aFrt = *rp * *rp / (*g * *ht);

  const double rV = *vp / *v0;
  const double rb = *b / *rt;
  const double rh = *h / *rt;
  const double rT = *ht / kTeethReference;
  const double rW = *b / kTeethReference;
  // The negative powers of rV would grow without bound as the volume goes to zero; below 1e-6 m^3
  // the body loss is switched off instead.
  if (*vp <= 1e-6) {
    *c1 = *c2 = *c3 = 0.0;
  } else {
    *c1 = 0.97 * std::pow(rV, -0.576) * std::pow(rb, -0.124) * std::pow(rh, 0.74);
    *c2 = 2.63 * std::pow(rV, -0.73) * std::pow(rb, -0.4) * std::pow(rh, 1.5);
    *c3 = 4.57 * std::pow(rV, -0.5) * std::pow(rb, -0.4) * std::pow(rh, 1.5);
  }
  *c4 = 616.6 * std::pow(rT, -1.66) * std::pow(rW, -0.46);
  *c5 = 5623 * std::pow(rT, -1.5) * std::pow(rW, -0.36);

  // The checks only report: the coefficients above are kept even when a group is out of range, and
  // *warning is raised but not cleared here.
  if (*check != 1) return;
  CheckRange(rV, 0.01, 0.25,
             "\nThe ratio Vp/V0 (%f) is out of the validity range of paddling equations "
             "[0.01;0.25].",
             rV, warning);
  CheckRange(rb, 0.006, 1,
             "\nThe ratio b/Rt1 (%f) is out of the validity range of paddling equations "
             "[0.006;1].",
             rb, warning);
  CheckRange(rh, 0.025, 1,
             "\nThe ratio h/Rt1 (%f) is out of the validity range of paddling equations "
             "[0.025;1].",
             rh, warning);
  CheckRange(rT, 1, 1.6,
             "\nThe teeth height Rt1-Rr1 (%f) is out of the validity range of paddling "
             "equations [0.008;0.0128].",
             *ht, warning);
  CheckRange(rW, 0.45, 1.8,
             "\nThe gear width 'b' (%f) is out of the validity range of paddling equations "
             "[0.0036;0.0144].",
             *b, warning);
}

void trpaddlingloss_(const double* omega, const double* h, const double* ht, const double* rt,
                     const double* aRe, const double* aFr, const double* bt, const double* bb,
                     const double* aFrt, const double* aRet, const double* c1, const double* c2,
                     const double* c3, const double* c4, const double* c5, const int*, const int*,
                     const int*, const int*, double* re, double* fr, double* ret, double* frt,
                     double* powerBody, double* powerTeeth) {
  // Must not be negative, since std::pow of a negative flow number with a fractional exponent
  // gives NaN.
  const double w = *omega;
  *re = w * *aRe + kFlowOffset;
  *fr = w * w * *aFr + kFlowOffset;
  *ret = w * *aRet + kFlowOffset;
  *frt = w * w * *aFrt + kFlowOffset;

  double body = 0.0;
  // Also keeps h / rt in the exponent below from being a zero divisor.
  if (*h != 0 && *c1 != 0 && *c2 != 0 && *c3 != 0) {
    if (*re >= 2250) {
      body = std::pow(*re, -0.31) * std::pow(*fr, -(0.464 + 0.037 / (*h / *rt))) * *c1;
    } else {
      // q falls as the speed rises, so c3 serves the slowest range, c2 the next and c1 the range
      // from Re 2250 up.
      const double q = std::pow(*re, -0.6) * std::pow(*fr, -0.25);
      body = q * (q < 0.0087 ? *c2 : *c3);
    }
  }
  *powerBody = body * w * w * *bb * w;

  double teeth = 0.0;
  // The teeth lose power only when the depth reaches at least the full tooth height.
  if (!(*ht > *h)) {
    const double q = std::pow(*ret, 0.23) * std::pow(*frt, 0.32);
    teeth = q < 12 ? std::pow(*ret, -0.64) * std::pow(*frt, -0.46) * *c4
                   : std::pow(*ret, -0.88) * std::pow(*frt, -0.78) * *c5;
  }
  *powerTeeth = teeth * w * w * *bt * w;
}

void trdragfactors_(const double* rho, const double* nu, const double* rt, const double* rp,
                    const double* b, const double* ht, double* aRe, double* bt, double* bb,
                    double* aRet) {
  *aRe = *rt * *rt / *nu;
  *bt = *rho * *rp * *rp * *rp * *b * *ht;
  *bb = *rho * std::pow(*rt, 4) * *b;
  *aRet = *rp * *ht / *nu;
}
