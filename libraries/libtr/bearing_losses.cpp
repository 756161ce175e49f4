/*
 * Computes friction torques and the power they dissipate, from two closed-form oil-film drags up
 * to a bearing model that sums rolling, sliding, seal and drag parts. The bearing functions first
 * convert speed to rev/min and viscosity to mm2/s, work with magnitudes, and then give the torque
 * its sign through a smooth function of speed. Two speed thresholds are handled as regimes kept in
 * the caller's integer: it is refreshed only while GetDisconMode() returns 0, otherwise the held
 * value selects the formula and ReportDiscontinuity is told whether the threshold test now
 * disagrees. The caller must therefore preserve that integer between calls.
 */
#include "bearing_losses.h"

#include <algorithm>
#include <cmath>

#include "korcore.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kRadPerSecToRevPerMin = 60 / (2 * kPi);
// Speed-viscosity product nu n [mm2/s rev/min] below which model 1 holds its torque.
constexpr double kViscositySpeedThreshold = 2000;

// Passes through zero at rest, so torques multiplied by it do not jump when the speed reverses. At
// omega = scale it is tanh(2), about 0.96. The scale must not be zero, since 0 / 0 at rest gives
// NaN.
double SmoothSign(double omega, double scale) { return std::tanh(2 * omega / scale); }

// Rolling and sliding bases of trbearingfriction_ by family and type; both 0 where the
// tables define none.
struct FrictionBases {
  double rolling = 0.0;
  double sliding = 0.0;
};

}  // namespace

void trannulusdrag_(const double* omega, double* torque, const double* mu, const double* ri,
                    const double* ro, const double* h, const double* k) {
  *torque = kPi * *mu * *omega * *k * (std::pow(*ro, 4) - std::pow(*ri, 4)) / *h;
}

// The film shear mu omega r / c acts on the wetted area 2 pi r l f at the lever arm r, which gives
// the cube of the radius.
void trcylinderdrag_(double* torque, const double* mu, const double* omega, const double* f,
                     const double* c, const double* r, const double* l) {
  *torque = kPi * *mu * *omega * (*f / *c) * (2 * *r * *r * *r * *l);
}

void trbearingloss_(double* m, double* m0, double* m1, double* m2, double* m3, double* p,
                    double* p0, double* p1, double* p2, double* p3, const double* omega,
                    const double* omegaS, const double* dm, const double* f0, const double* k1,
                    const double* k2, const double* k3, const double* k4, const double* k5,
                    const double* k6, const double* k7, const double* k8, const double* k9,
                    const double* k10, const double* k11, const double* nu, const int* model,
                    int* regime) {
  const double w = *omega;
  const double n = w * kRadPerSecToRevPerMin;
  const double nuC = 1e6 * *nu;
  const double s = SmoothSign(w, *omegaS);
  const double d3 = *dm * *dm * *dm;
  switch (*model) {
    case kBearingSpeedThreshold: {
      // With nu = 1e-5 m2/s and n = 100 rev/min, x is 10 * 100 = 1000, which is below the
      // threshold, so the torque uses 2000 in place of x.
      const double x = nuC * std::fabs(n);
      const int below = x < kViscositySpeedThreshold ? 1 : 0;
      // In the other modes the regime stays as it was, so the formula cannot switch in the middle
      // of a step; a crossing shows up only in changed.
      if (GetDisconMode() == 0) *regime = below;
      int changed;
      if (*regime == 0) {
        *m0 = 0.0979 * *f0 * std::pow(x, 2.0 / 3.0) * s * d3;
        changed = below;
      } else {
        *m0 = 0.0979 * *f0 * std::pow(kViscositySpeedThreshold, 2.0 / 3.0) * s * d3;
        // Both formulas agree at x = 2000, so the torque is continuous where the regime switches.
        changed = !below;
      }
      ReportDiscontinuity(&changed);
      *m1 = *k5 * *dm * *k1 * *k4 * s;
      *m2 = *k2 * *k6 * *dm * s;
      *m3 = *k5 * *dm * *k1 * s * *k3;
      *p0 = std::fabs(*m0 * w);
      *p1 = std::fabs(*m1 * w);
      *p2 = std::fabs(*m2 * w);
      *p3 = std::fabs(*m3 * w);
      *p = *p0 + *p1 + *p2 + *p3;
      *m = *m0 + *m1 + *m2 + *m3;
      return;
    }
    case kBearingLumped: {
      // The hard sign causes no jump at rest because its term contains |n|^0.65 and vanishes
      // there. The load term does not vanish with speed, so it takes the smooth sign instead.
      const double sign = w >= 0 ? 1.0 : -1.0;
      // Must not be negative: std::pow of a negative base with a fractional exponent gives NaN.
      const double load = *k6 + *k3;
      *m = 1.02e-9 * *k8 * std::pow(1000 * *k11 * std::fabs(n), 0.65) * std::pow(load, 1.0 / 3.0) *
               sign +
           0.01 * *k9 * load * s;
      *p = std::fabs(w * *m);
      *m0 = *m1 = *m2 = *m3 = 0.0;
      *p0 = *p1 = *p2 = *p3 = 0.0;
      return;
    }
    // These two models share the speed term m0 and differ only in the load term m1. They have no
    // threshold and leave *regime untouched.
    case kBearingLoadTerms3:
    case kBearingLoadTerms4:
      *m0 = 0.0020016999 * std::pow(std::fabs(n), 0.6) * std::pow(nuC, 0.3) * *dm * s;
      *m1 = *model == kBearingLoadTerms3 ? 0.12 * std::pow(*k7, 0.4) * *dm * s
                                         : 0.016 * *k6 * *k10 * s;
      *m2 = *m3 = 0.0;
      *p0 = std::fabs(*m0 * w);
      *p1 = std::fabs(*m1 * w);
      *p2 = *p3 = 0.0;
      *m = *m0 + *m1;
      *p = std::fabs(w * *m);
      return;
    // An unknown model leaves the outputs with the values they had on entry.
    default:
      return;
  }
}

double BallBearingDragVariable(double r) {
  auto polynomial = [](double x) {
    return ((((-0.0062 * x + 0.0217) * x - 0.0273) * x + 0.0149) * x - 0.0026) * x + 4e-4;
  };
  constexpr double kPolynomialEnd = 1.15;
  constexpr double kConstantStart = 1.19;
  constexpr double kConstant = 0.00125;
  if (r <= 0.2) return 0.0049 * r * r + 3e-4 * r - 3e-6;
  if (r <= kPolynomialEnd) return polynomial(r);
  if (r > kConstantStart) return kConstant;
  // No published law bridges the two pieces: join them by a straight line.
  const double start = polynomial(kPolynomialEnd);
  // At r = 1.17, halfway along the bridge, the result is the mean of about 0.00108 and 0.00125, or
  // 0.00116.
  return start + (kConstant - start) * (r - kPolynomialEnd) / (kConstantStart - kPolynomialEnd);
}

void trbearingfriction_(double* m, double* mRolling, double* mSliding, double* mSeal, double* mDrag,
                        double* phiIsh, double* phiRs, double* vM, double* phiBl, double* p,
                        double* pRolling, double* pSliding, double* pSeal, double* pDrag,
                        const double* omega, const double* omegaS, const double* meanDiameter,
                        const double* c0, const double* y, const double* r1, const double* r2,
                        const double* r3, const double* r4, const double* s1, const double* s2,
                        const double* s3, const double* s4, const double* s5, const double* muEhl,
                        const double* muBl, const double* fa, const double* fr, const double* ks1,
                        const double* ds, const double* betaS, const double* ks2, const double* krs,
                        const double* kz, const double* outerDiameter, const double* bore,
                        const double* kl, const double* rows, const double* width,
                        const double* oilLevel, const double*, const double* nu, const int* family,
                        const int* radialType, const int* thrustType, const int* sealOption,
                        const int* halveSeal, const int* doubleDrag, const int* scaleDrag,
                        const int* noInletShear, const int* replenishment, const int* dragOption,
                        int* dragRegime) {
  using std::pow;
  const double w = *omega;
  const double n = std::fabs(w) * kRadPerSecToRevPerMin;
  const double nuC = 1e6 * *nu;
  const double s = SmoothSign(w, *omegaS);
  const double bigD = *outerDiameter, d = *bore;
  // Mean diameter in mm, from diameters in m: a bore of 0.03 and an outside diameter of 0.07 give
  // 50. The empirical laws below expect this unit.
  const double dm =
      (*replenishment == 2 || *dragOption == 2) ? 500 * (d + bigD) : 1000 * *meanDiameter;
  const double Fa = *fa, Fr = *fr;
  const bool radial = *family == 1, thrust = *family == 2;

  // An unlisted family or type keeps both bases at 0, which removes the rolling and sliding
  // torques but not the drag term.
  FrictionBases base;
  if (radial) {
    switch (*radialType) {
      case 1:
        // Zero axial load needs its own formula, because alpha would be 0 and Fa / sin(alpha)
        // would become 0 / 0.
        if (Fa == 0) {
          base.rolling = *r1 * pow(dm, 1.96) * pow(Fr, 0.54);
          base.sliding = *s1 * pow(dm, -0.26) * pow(Fr, 5.0 / 3.0);
        } else if (Fa > 0) {
          // The contact angle grows with axial load: Fa / c0 = 0.1 gives about 14.2 degrees,
          // converted to radians for std::sin.
          const double alpha = 24.6 * pow(Fa / *c0, 0.24) * kPi / 180;
          base.rolling = *r1 * pow(dm, 1.96) * pow(Fr + *r2 * Fa / std::sin(alpha), 0.54);
          base.sliding =
              *s1 * pow(dm, -0.145) *
              pow(pow(Fr, 5) + *s2 * pow(dm, 1.5) * pow(Fa, 4) / std::sin(alpha), 1.0 / 3.0);
        }
        break;
      case 2:
        // The n * n term acts as an extra load that grows with the square of the speed, so this
        // base is not a function of the loads alone.
        base.rolling = *r1 * pow(dm, 1.97) * pow(Fr + *r3 * pow(dm, 4) * n * n + *r2 * Fa, 0.54);
        base.sliding = *s1 * pow(dm, 0.26) *
                       (pow(Fr + *s3 * pow(dm, 4) * n * n, 4.0 / 3.0) + *s2 * pow(Fa, 4.0 / 3.0));
        break;
      case 3:
        base.rolling = *r1 * dm * dm * pow(Fr + *r3 * pow(dm, 3.5) * n * n + *r2 * Fa, 0.54);
        base.sliding = *s1 * pow(dm, -0.12) *
                       (pow(Fr + *s3 * pow(dm, 3.5) * n * n, 4.0 / 3.0) + *s2 * pow(Fa, 4.0 / 3.0));
        break;
      case 4:
        base.rolling = *r1 * pow(dm, 2.41) * pow(Fr, 0.31);
        base.sliding = *s1 * pow(dm, 0.9) * Fa + *s2 * dm * Fr;
        break;
      case 5:
        base.rolling = *r1 * pow(dm, 2.38) * pow(Fr + *r2 * *y * Fa, 0.31);
        base.sliding = *s1 * pow(dm, 0.82) * (Fr + *s2 * *y * Fa);
        break;
      case 6:
        // Two load laws are evaluated and the smaller one is taken, separately for rolling and for
        // sliding.
        base.rolling = std::min(*r1 * pow(dm, 1.85) * pow(Fr + *r2 * Fa, 0.54),
                                *r3 * pow(dm, 2.3) * pow(Fr + *r4 * Fa, 0.31));
        base.sliding =
            std::min(*s1 * pow(dm, 0.25) * pow(pow(Fr, 4) + *s2 * pow(Fa, 4), 1.0 / 3.0),
                     *s3 * pow(dm, 0.94) * pow(pow(Fr, 3) + *s4 * pow(Fa, 3), 1.0 / 3.0));
        break;
      case 7:
        base.rolling = Fr < pow(pow(*r2, 1.85) * pow(dm, 0.78) / pow(*r1, 1.85), 2.35)
                           ? *r1 * pow(dm, 1.97) * pow(Fr, 0.54)
                           : *r2 * pow(dm, 2.37) * pow(Fr, 0.31);
        base.sliding = Fr < pow(*s2 * pow(dm, 1.24) / *s1, 2.35)
                           ? *s1 * pow(dm, -0.19) * pow(Fr, 5.0 / 3.0)
                           : *s2 * pow(dm, 1.05) * Fr;
        break;
      default:
        break;
    }
  } else if (thrust) {
    switch (*thrustType) {
      case 1:
        base.rolling = *r1 * pow(dm, 1.83) * pow(Fa, 0.54);
        base.sliding = *s1 * pow(dm, 0.05) * pow(Fa, 4.0 / 3.0);
        break;
      case 2:
        base.rolling = *r1 * pow(dm, 2.38) * pow(Fa, 0.31);
        base.sliding = *s1 * pow(dm, 0.62) * Fa;
        break;
      case 3:
        base.rolling = std::min(*r1 * pow(dm, 1.96) * pow(Fr + *r2 * Fa, 0.54),
                                *r3 * pow(dm, 2.39) * pow(Fr + *r4 * Fa, 0.31));
        // The last term is added outside the minimum. Its divisor is 1 at rest and grows with n
        // nu, so that share fades as speed rises.
        base.sliding =
            std::min(*s1 * pow(dm, -0.35) * (pow(Fr, 5.0 / 3.0) + *s2 * pow(Fa, 5.0 / 3.0)),
                     *s3 * pow(dm, 0.89) * (Fr + Fa)) +
            *s4 * pow(dm, 0.76) * (Fr + *s5 * Fa) / std::exp(1e-6 * pow(n * nuC, 1.4) * dm);
        break;
      default:
        break;
    }
  }

  *phiIsh = *noInletShear == 1 ? 1.0 : 1 / (1 + 1.84e-9 * pow(n * dm, 1.28) * pow(nuC, 0.64));
  *phiRs = *replenishment == 1 ? 1.0
                               : 1 / std::exp(*krs * nuC * n * (1000 * (bigD + d)) *
                                              std::sqrt(*kz / (2000 * (bigD - d))));
  *mRolling = *phiIsh * *phiRs * base.rolling * pow(nuC * n, 0.6) / 1000 * s;
  *phiBl = 1 / std::exp(2.6e-7 * pow(n * nuC, 1.4) * dm);
  // Blends the two friction coefficients by phiBl, which is 1 at rest and tends to 0 at high n nu.
  // With phiBl = 0.25, muBl = 0.15 and muEhl = 0.05 the result is 0.075.
  const double muSl = *phiBl * *muBl + (1 - *phiBl) * *muEhl;
  *mSliding = base.sliding * muSl / 1000 * s;

  *mSeal = 0.0;
  // Thrust bearings, radial type 5 and seal option 1 keep a seal torque of zero.
  if (radial && *radialType != 5 && *sealOption != 1) {
    *mSeal = (*ks1 * pow(1000 * *ds, *betaS) + *ks2) / 1000 * s;
    // Option 3 halves the seal torque, but for radial type 1 only when halveSeal is also 1.
    if (*sealOption == 3 && (*radialType != 1 || *halveSeal == 1)) *mSeal /= 2;
  }

  *mDrag = 0.0;
  if (*dragOption != 1) {
    // The drag term always takes its diameters from bore and outside diameter.
    const double dM = (d + bigD) / 2;
    const double dD = 500 * (d + bigD);
    // The cap keeps the std::acos argument in range: at he = dM it is (0.6 - 1) / 0.6, about
    // -0.67, while an oil level above 1.2 dM would push it below -1 and give NaN.
    const double he = std::min(*oilLevel, dM);
    // An oil level of 0.6 dM makes the argument 0 and t equal to pi, where sin(t / 2) reaches 1;
    // the constant branch of ft therefore continues it without a step.
    const double t = 2 * std::acos((0.6 * dD - 1000 * he) / (0.6 * dD));
    const double ft = (t >= 0 && t <= kPi) ? std::sin(t / 2) : 1.0;
    const double fA = 0.05 * *kz * (bigD + d) / (bigD - d);
    const double rs = 0.36 * dD * dD * fA * (t - std::sin(t));
    const int turning = n > 1e-6 ? 1 : 0;
    if (GetDisconMode() == 0) *dragRegime = turning;
    double mv = 0.0;
    int changed;
    // At zero speed the negative power below would be infinite and its product with n * n NaN, so
    // mv is computed only in the turning regime.
    if (*dragRegime == 1) {
      mv = 1.093e-7 * n * n * pow(dD, 3) * rs * pow(n * ft * dD * dD / nuC, -1.379);
      changed = !turning;
    } else {
      changed = turning;
    }
    ReportDiscontinuity(&changed);
    const double r = he / dM;
    // Ball types use a drag law in dD^5; the remaining types, and unlisted families, use the
    // roller law with the bearing width and dD^4.
    const bool ball =
        (radial && *radialType >= 1 && *radialType <= 3) || (thrust && *thrustType == 1);
    if (ball) {
      *vM = BallBearingDragVariable(r);
      const double kBall = *rows * *kz * (bigD + d) / (bigD - d) * 1e-12;
      *mDrag = (0.4 * *vM * kBall * pow(dD, 5) * n * n + mv) / 1000 * s;
    } else {
      if (r <= 0.178) {
        *vM = 0.0067 * r * r + 5e-4 * r - 1e-6;
      } else if (r <= 1.19) {
        *vM = (((0.0029 * r - 0.0075) * r + 0.0068) * r - 0.0014) * r + 4e-4;
      } else {
        *vM = 0.00145;
      }
      const double lD = 5 * *kl * *width / dM;
      const double cw = 2.789e-10 * pow(lD, 3) - 2.786e-4 * lD * lD + 0.0195 * lD + 0.6439;
      const double kRoll = *kl * *kz * (bigD + d) / (bigD - d) * 1e-12;
      *mDrag = (4 * *vM * kRoll * cw * (1000 * *width) * pow(dD, 4) * n * n + mv) / 1000 * s;
    }
    // Both lengths are in m, so the factor is a plain ratio; he is the capped oil level, not the
    // raw input.
    if (*scaleDrag == 2) *mDrag *= he / *width;
  }
  if (*doubleDrag == 2) *mDrag *= 2;

  *pRolling = std::fabs(*mRolling * w);
  *pSliding = std::fabs(*mSliding * w);
  *pSeal = std::fabs(*mSeal * w);
  *pDrag = std::fabs(*mDrag * w);
  *p = *pRolling + *pSliding + *pSeal + *pDrag;
  *m = *mRolling + *mSliding + *mSeal + *mDrag;
}
