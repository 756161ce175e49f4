/*
 * Computes a friction torque from a sliding speed and a scaling signal with one of four models
 * chosen by ip[0]. InitRotaryFriction checks the parameters, converts them in place and derives
 * the signal limits and normal-force factors in rs. FrictionTorque clamps the signal, turns it
 * into Coulomb and stiction levels, runs the chosen law and returns the torque while filling that
 * law's state derivatives. The public pairs differ in name and sliding speed: the sum of two port
 * speeds or one shaft speed. Init has to run once before evaluation, which relies on the converted
 * values.
 */
#include "rotary_friction.h"

#include <cmath>

#include "friction_laws.h"

namespace {

constexpr int kTanh = 1, kStickSlip = 2, kDahl = 3, kLuGre = 4;
// The signal is read as a fraction of the torques in rp, as a normal force multiplied by the
// factors in rs, or as the friction torque itself.
constexpr int kFraction = 1, kNormalForce = 2, kTorque = 3;
// Widens the signal range for models 1 and 2, so that exactly 0 or exactly 1 still lies inside it,
// and sets the smallest signal for models 3 and 4.
constexpr double kSignalMargin = 1e-10;
constexpr double kNoUpperLimit = 1e30;
constexpr double kBristleScale = 1e-6;  // the z state holds 1e6 z

// Carries the level through a list of checks, so that several messages can be printed before
// CloseSubmodelInit receives the result.
struct Checker {
  int level = kSubmodelOk;
  // Prints text and raises the level when failed holds.
  void Check(bool failed, const char* text, int to = kSubmodelFatal) {
    if (!failed) return;
    KorFprintf(stderr, "%s", text);
    RaiseErrorLevel(&level, to);
  }
  void Warn(bool failed, const char* text) { Check(failed, text, kSubmodelWarning); }
};

// Checks are tied to the model m and the signal reading s, so a bad value for another model does
// not stop the run: a negative rp[12], for example, is ignored with stick-slip.
void InitRotaryFriction(const char* code, int instance, double* rp, const int* ip, double* rs) {
  const int m = ip[0], s = ip[1];
  const bool stiction = m == kStickSlip || m == kLuGre;
  Checker c;
  // A direct torque is handled by the tanh branch alone; in the other models fc and fs would stay
  // 0.
  c.Check(s == kTorque && m >= kStickSlip && m <= kLuGre,
          "\nthe signal input can be taken as 'friction torque Nm' only when the friction "
          "model is set at 'hyperbolic tangent'");
  if (s == kFraction) {
    // LuGre divides by its Stribeck curve, which equals the stiction level at zero speed, so zero
    // is refused here but accepted for stick-slip.
    c.Check(rp[5] <= 0 && m == kLuGre,
            "\nThe maximum stiction force (static) must be strictly positive.");
    c.Check(rp[5] < 0 && m == kStickSlip,
            "\nThe maximum stiction force (static) must be positive.");
    c.Check(rp[0] < 0, "\nThe maximum Coulomb friction force (dynamic) must be positive.");
    // Dahl divides by the Coulomb torque.
    c.Check(rp[0] == 0 && m == kDahl,
            "\nThe maximum Coulomb friction force (dynamic) must be strictly positive.");
    c.Warn(rp[0] > rp[5] && stiction,
           "\nThe maximum stiction force should be higher than the maximum Coulomb friction "
           "force.");
  }
  if (s == kNormalForce) {
    c.Check(rp[6] < 0 && m == kStickSlip, "\nThe stiction coefficient (static) must be positive.");
    c.Check(rp[6] <= 0 && m == kLuGre,
            "\nThe stiction coefficient (static) must be strictly positive.");
    c.Check(rp[1] < 0, "\nThe Coulomb friction coefficient (dynamic) must be positive.");
    c.Check(rp[1] == 0 && m == kDahl,
            "\nThe Coulomb friction coefficient (dynamic) must be strictly positive.");
    c.Warn(rp[6] > 1 && stiction, "\nThe stiction coefficient (static) should be lower than 1.");
    c.Warn(rp[1] > 1, "\nThe Coulomb friction coefficient (dynamic) should be lower than 1.");
    c.Warn(rp[1] > rp[6] && stiction,
           "\nThe stiction coefficient should be higher than the Coulomb friction coefficient.");
    c.Check(rp[3] <= 0, "\nThe diameter must be strictly positive.");
  }
  // Stick-slip needs the Stribeck speed just when the effect is switched on; LuGre divides by it
  // in any case.
  c.Check(rp[7] <= 0 && (s == kFraction || s == kNormalForce) &&
              ((ip[3] == 2 && m == kStickSlip) || m == kLuGre),
          "\nThe Stribeck constant must be strictly positive.");
  // ip[4] decides which of stiffness and threshold angle defines sticking; the other is derived by
  // the law and so is not checked.
  c.Check(rp[9] <= 0 && ip[4] == 1 && m == kStickSlip,
          "\nThe stick stiffness must be strictly positive.");
  c.Check(rp[8] <= 0 && ip[4] == 2 && m == kStickSlip,
          "\nThe stick displacement threshold must be strictly positive.");
  c.Check(rp[10] < 0 && m == kStickSlip,
          "\nThe equivalent viscous friction during stiction must be positive.");
  c.Check(rp[4] <= 0 && m == kTanh, "\nStick velocity threshold must be strictly positive.");
  // An alpha of 0.5 gives a warning and goes on, while 0 or less also raises the fatal level.
  c.Warn(rp[11] < 1 && m == kDahl, "\nDahl alpha coefficient is normally greater than 1.");
  c.Check(rp[11] <= 0 && m == kDahl, "\nDahl alpha coefficient must be positive.");
  if (m == kDahl || m == kLuGre) {
    c.Check(rp[13] < 0, "\nDamping coefficient must be positive.");
    // The threshold is a divisor in the fading damping term, so it matters once the damping is
    // above zero.
    c.Check(rp[14] <= 0 && rp[13] > 0, "\nDamping velocity threshold must be strictly positive.");
    c.Check(rp[12] < 0, "\nContact stiffness must be positive.");
  }
  if (m == kLuGre) {
    c.Check(rp[15] < 0, "\nCoefficient for viscous friction must be positive.");
    c.Check(rp[2] < 0, "\nCoulomb friction offset must be positive.");
  }
  c.Check(rp[16] <= 0 && m == kLuGre, "\nalpha coefficient for Stribeck must be positive.");
  CheckIntRange(m, 1, 4, "friction model", &c.level);
  CheckIntRange(s, 1, 3, "signal input taken as", &c.level);
  CheckIntRange(ip[2], 1, 2, "invalid signal input", &c.level);
  CheckIntRange(ip[3], 1, 2, "Stribeck effect", &c.level);
  CheckIntRange(ip[4], 1, 2, "stiction domain definition", &c.level);
  CloseSubmodelInit(code, instance, c.level);

  // Conversion follows the checks and precedes the factors below, which need the diameter rp[3] in
  // metres.
  rp[3] *= kMillimetreToMetre;
  rp[4] *= kRevPerMinToRadPerSec;
  rp[7] *= kRevPerMinToRadPerSec;
  rp[8] *= kDegreeToRadian;
  rp[9] *= kPerDegreeToPerRadian;
  rp[14] *= kRevPerMinToRadPerSec;
  // Models 3 and 4 keep the signal strictly positive: their laws divide by the levels.
  const bool smooth = m == kDahl || m == kLuGre;
  // With a fraction signal, models 1 and 2 accept -1e-10 to 1 + 1e-10, and models 3 and 4 accept
  // 1e-10 to 1. The other signal readings have no practical upper limit.
  rs[0] = smooth ? kSignalMargin : -kSignalMargin;
  rs[1] = s == kFraction ? (smooth ? 1.0 : 1 + kSignalMargin) : kNoUpperLimit;
  // Torque per newton is coefficient times radius, and 0.5 turns the diameter into the radius. A
  // coefficient of 0.3 on 100 mm gives 0.3 * 0.1 * 0.5 = 0.015, so 200 N yields 3 Nm.
  rs[2] = stiction ? rp[6] * rp[3] * 0.5 : 0;
  rs[3] = rp[1] * rp[3] * 0.5;
}

// The friction torque at sliding speed omega [rad/s]; writes the states of the model.
double FrictionTorque(const char* code, int instance, double omega, const double* signal,
                      double* tetdif, double* dtetdif, double* z, double* dz, const double* f,
                      double* df, const double* rp, const int* ip, const double* rs, int* is) {
  const int m = ip[0], s = ip[1];
  // A model built for one friction law passes null for the states of the others, and a master
  // may still choose another law through the parameter.
  if ((m == kStickSlip && (!tetdif || !dtetdif)) || (m == kDahl && (!f || !df)) ||
      (m == kLuGre && (!z || !dz))) {
    KorFprintf(stderr,
               "\nFriction model %d is not possible in this model: it has no state for it.\n", m);
    CloseSubmodelInit(code, instance, kSubmodelFatal);
  }
  // dlimit leaves a non-zero is[2] when a limit is active. With ip[2] = 1 the clamped value is
  // then used silently; with 2 it is reported as a fatal error.
  const double level = dlimit(signal, &rs[0], &rs[1], &is[2]);
  if (is[2] != 0 && ip[2] == 2) {
    KorFprintf(stderr, s == kFraction ? "\nSignal input should be between 0 and 1."
                                      : "\nSignal input should not be negative.");
    CloseSubmodelInit(code, instance, kSubmodelFatal);
  }
  double fc = 0, fs = 0;
  if (s == kFraction) {
    fc = level * rp[0];
    fs = level * rp[5];
  } else if (s == kNormalForce) {
    fc = level * rs[3];
    fs = level * rs[2];
  }

  double t = 0;
  if (m == kTanh) {
    // The torque rises smoothly through zero speed and never quite reaches the bound: at omega =
    // rp[4] it is tanh(2), about 96 percent of it.
    const double bound = s == kFraction ? level * rp[0] : s == kNormalForce ? level * rs[3] : level;
    t = bound * std::tanh(2 * omega / rp[4]);
  } else if (m == kStickSlip) {
    *dtetdif = 0;
    const int stribeck = ip[3] - 1;
    // Local copies, because resetstrib_ overwrites the one of the two that ip[4] does not select,
    // while rp must stay unchanged.
    double k = rp[9], thetas = rp[8];
    const double entry = *tetdif * kDegreeToRadian;
    double theta = entry, dtheta = 0;
    resetstrib_(&fs, &fc, &stribeck, &rp[7], &ip[4], &k, &thetas, &rp[10], &omega, &theta, &dtheta,
                &t, &is[0], &is[1]);
    // The state is written back just when the law has reset the angle. Otherwise the trip from
    // degree to radian and back could disturb it by rounding.
    if (theta != entry) *tetdif = theta / kDegreeToRadian;
    *dtetdif = dtheta / kDegreeToRadian;
  } else if (m == kDahl) {
    *df = 0;
    // In the Dahl model the friction torque is itself the state, so the law returns its derivative
    // and the torque is read from f.
    dahlfriction_(&rp[11], &rp[12], &fc, &omega, f, df);
    t = *f;
    // Extra damping that fades with speed: at omega = rp[14] the factor is exp(-3), about 0.05.
    if (rp[13] != 0) t += rp[13] * omega * std::exp(-std::fabs(3 * omega) / rp[14]);
  } else if (m == kLuGre) {
    // The state is scaled up by 1e6, so a deflection of 2e-6 rad is stored as 2.
    double deflection = *z * kBristleScale, rate = 0;
    // Stiction above the Coulomb level, the part that dies away with speed. It is a local because
    // lugrefriction_ writes shifted values back to both fc and df0.
    double df0 = fs - fc;
    // Start at the steady deflection of the sliding shaft. Bristles without stiffness have
    // none (and their deflection does not reach the torque): the start value is kept.
    if (IsFirstCall() && omega != 0 && rp[12] != 0) {
      // Setting dz/dt to zero gives the Stribeck torque divided by the stiffness, signed like the
      // speed. With fc = 2, df0 = 1, omega = rp[7] and stiffness 1e5, that is 2.368 / 1e5 rad,
      // stored as about 23.7.
      deflection = (omega >= 0 ? 1 : -1) *
                   (fc + df0 * std::exp(-std::pow(std::fabs(omega / rp[7]), rp[16]))) / rp[12];
      *z = deflection / kBristleScale;
    }
    lugrefriction_(&fc, &df0, &rp[15], &rp[12], &rp[13], &t, &deflection, &rate, &omega, &rp[7],
                   &rp[14], &rp[16], &rp[2]);
    *dz = rate / kBristleScale;
  }
  return t;
}

}  // namespace

void mecfr2r0ain_(const int* instance, double* rp, const int* ip, double* rs, const void*,
                  const void*, const void*, const void*, const void*, const void*) {
  InitRotaryFriction("MECFR2R0A", *instance, rp, ip, rs);
}

void mecfr1r0ain_(const int* instance, double* rp, const int* ip, double* rs, const void*,
                  const void*, const void*, const void*, const void*, const void*) {
  InitRotaryFriction("MECFR1R0A", *instance, rp, ip, rs);
}

void mecfr2r0a_(const int* instance, double* torq1, const double* w1, const double* signal,
                const double* w3, double* tetdif, double* dtetdif, double* z, double* dz,
                const double* f, double* df, PowerRequest flagA, double* powerAbs,
                double* powerHidden, PowerRequest flagB, double* power, const double* rp,
                const int* ip, const double* rs, int* is) {
  const double omega = (*w1 + *w3) * kRevPerMinToRadPerSec;
  *torq1 = FrictionTorque("MECFR2R0A", *instance, omega, signal, tetdif, dtetdif, z, dz, f, df, rp,
                          ip, rs, is);
  // The power is positive while torque and speed share a sign. Just after a reversal the stored
  // deflection can still push the other way and make it negative.
  const PowerOutputs wanted = RequestedPowers(flagA, flagB);
  if (wanted.Any()) wanted.Write(*torq1 * omega, powerAbs, powerHidden, power);
}

void mecfr1r0a_(const int* instance, double* frict, const double* w, const double* signal,
                double* tetdif, double* dtetdif, double* z, double* dz, const double* f, double* df,
                PowerRequest flagA, double* powerAbs, double* powerHidden, PowerRequest flagB,
                double* power, const double* rp, const int* ip, const double* rs, int* is) {
  // One shaft against a fixed housing, so its own speed is the sliding speed.
  const double omega = *w * kRevPerMinToRadPerSec;
  *frict = FrictionTorque("MECFR1R0A", *instance, omega, signal, tetdif, dtetdif, z, dz, f, df, rp,
                          ip, rs, is);
  const PowerOutputs wanted = RequestedPowers(flagA, flagB);
  if (wanted.Any()) wanted.Write(*frict * omega, powerAbs, powerHidden, power);
}
