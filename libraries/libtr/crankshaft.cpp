/*
 * Simulates a crank train whose shaft is driven by port torques, gas forces and friction, and
 * derives the loads on the engine block. Initialisation checks the parameters in user units,
 * converts them to SI in place and stores fixed trigonometric values and total offsets, so it has
 * to run before the evaluation. Each evaluation passes over the pistons twice: the first pass
 * fills the real store with kinematics and sums torque and inertia into one shaft acceleration,
 * the second turns that acceleration into joint forces and block loads. The block loads are then
 * rotated to the ground frame, and powers are computed on request.
 */
#include "crankshaft.h"

#include <cmath>
#include <cstdio>

#include "crank_slider.h"
#include "matrix_utils.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = kPi / 2;

// Positions in the real parameters and the real store of a crank train of n pistons.
struct CrankLayout {
  // The per-piston blocks shift with n, so parameters and store must be indexed with the same
  // count. For n = 4 the throw masses are at 9..12, the bearing Coulomb level at 21 and the last
  // axial position at 51. In the store, the velocity coefficients take 30..53 and the derivatives
  // 54..77.
  int n;
  static constexpr int radius = 0, pistonMass = 1, rodLength = 2, rodMass = 3, rodCg = 4,
                       origin = 5, rodInertia = 8;
  int throwMass(int i) const { return 9 + i; }
  int throwRadius(int i) const { return 9 + n + i; }
  int throwCgAngle(int i) const { return 9 + 2 * n + i; }
  int bearingCoulomb() const { return 9 + 3 * n; }
  int bearingViscousZero() const { return 10 + 3 * n; }
  int bearingViscous() const { return 11 + 3 * n; }
  int pistonCoulomb() const { return 12 + 3 * n; }
  int pistonViscousZero() const { return 13 + 3 * n; }
  int pistonViscous() const { return 14 + 3 * n; }
  int displacement(int i) const { return 15 + 3 * n + i; }
  int offset(int i) const { return 15 + 4 * n + i; }
  int extraOffset(int i) const { return 15 + 5 * n + i; }
  int shaftInertia() const { return 15 + 6 * n; }
  int cylinderAngle(int i) const { return 16 + 6 * n + i; }
  int throwAngle(int i) const { return 16 + 7 * n + i; }
  int axialPosition(int i) const { return 16 + 8 * n + i; }
  // Real store.
  int totalOffset(int i) const { return 6 + i; }
  int sinTheta(int i) const { return 6 + n + i; }
  int cosTheta(int i) const { return 6 + 2 * n + i; }
  int sinBeta(int i) const { return 6 + 3 * n + i; }
  int rodCosine(int i) const { return 6 + 4 * n + i; }
  int pistonPosition(int i) const { return 6 + 5 * n + i; }
  int velocityCoefficients(int i) const { return 6 + 6 * n + 6 * i; }
  int derivatives(int i) const { return 6 + 12 * n + 6 * i; }
};

// Prints and records the failure but returns, so the checks that follow can report too.
void Refuse(const char* text, int* level) {
  KorFprintf(stderr, "%s", text);
  RaiseErrorLevel(level, kSubmodelFatal);
}

// Coulomb friction smoothed by the extra viscous factor near zero speed, plus viscous
// friction, opposing the speed v; the Coulomb part is absent when its level is 0.
double ViscousCoulomb(double coulomb, double viscousZero, double viscous, double v) {
  // Near zero speed tanh is almost linear, so the total slope is viscousZero; far from it the
  // Coulomb part levels off. With coulomb 10, viscousZero 1000 and viscous 50, a speed of 0.1
  // gives tanh(9.5), about 1, and a result of about -15. The test for 0 avoids a division by zero.
  const double smooth =
      coulomb != 0 ? coulomb * std::tanh(v * (viscousZero - viscous) / coulomb) : 0;
  return -(smooth + viscous * v);
}

}  // namespace

void trcs005in_(const int* instance, const int* n, double* rp, const int* ip, double* rs,
                const void*, const void*, const void*, const void*, const void*, const void*,
                const void*, const void*, const void*, const void*, const void*, const void*) {
  int level = kSubmodelOk;
  const int count = *n;
  // The layout of the parameters depends on the piston count: nothing else can be read.
  if (count < 1) {
    Refuse("\nThe number of pistons must be >= 1.\n", &level);
    // The store length 18 * count + 6 is 6 for a count of 0 and -12 for -1, so this message
    // appears only for negative counts.
    if (18 * count + 6 < 0) Refuse("Size of real store array must be positive.\n", &level);
    CloseSubmodelInit("TRCS005", *instance, level);
  }
  const CrankLayout p{count};
  // ViscousCoulomb uses the difference of the two factors as a slope; a negative one would make
  // the Coulomb part push along with the motion.
  if (rp[p.bearingViscousZero()] < rp[p.bearingViscous()] ||
      rp[p.pistonViscousZero()] < rp[p.pistonViscous()]) {
    KorFprintf(stderr, "\nThe viscous factor for zero relative velocity");
    Refuse("\ncan not be lower than the standard viscous factor.\n", &level);
  }
  if (rp[p.radius] <= 0 || rp[p.rodCg] <= 0 || rp[p.rodLength] <= 0) {
    Refuse("\nThe geometrical length must be > 0.0\n", &level);
  } else {
    // The rod angle has a real value at every crank angle only when R + |e + h| < L.
    bool reachable = true;
    // Equality is refused too: the rod would then stand square to the cylinder axis at some angle,
    // and the kinematics would divide by a zero rod cosine. Both sides are still in millimetres
    // here.
    for (int i = 0; i < count; ++i)
      if (rp[p.radius] + std::fabs(rp[p.offset(i)] + rp[p.extraOffset(i)]) >= rp[p.rodLength])
        reachable = false;
    if (!reachable)
      Refuse(
          "\nThe connecting-rod length must be greater than the crank radius plus the "
          "piston offset.\n",
          &level);
  }
  // The shaft inertia starts the sum that later divides the torque, and the rod and piston terms
  // add masses times squares to it.
  if (rp[p.shaftInertia()] <= 0 || rp[p.rodMass] <= 0 || rp[p.pistonMass] <= 0 ||
      rp[p.rodInertia] <= 0)
    Refuse("\nThe mass and inertia length must be > 0.0\n", &level);
  CheckIntRange(ip[0], 1, 2, "crankshaft orientation", &level);
  char title[48];
  if (count == 1)
    std::snprintf(title, sizeof title, "icon enum for 1 piston 1");
  else if (count <= 6)
    std::snprintf(title, sizeof title, "icon enum for %d pistons 1", count);
  else
    std::snprintf(title, sizeof title, "icon enum for more that 6 pistons 1");
  CheckIntRange(ip[1], 1, 1, title, &level);
  CloseSubmodelInit("TRCS005", *instance, level);

  // Conversion follows the checks, which compare user units, and overwrites rp, so it must happen
  // once per parameter set: a radius of 40 becomes 0.04, and a second pass would scale it again.
  for (int i : {p.radius, p.rodLength, p.rodCg, p.origin, p.origin + 1, p.origin + 2})
    rp[i] *= kMillimetreToMetre;
  rp[p.bearingViscousZero()] *= kPerRevPerMinToPerRadPerSec;
  rp[p.bearingViscous()] *= kPerRevPerMinToPerRadPerSec;
  for (int i = 0; i < count; ++i) {
    rp[p.throwRadius(i)] *= kMillimetreToMetre;
    rp[p.throwCgAngle(i)] *= kDegreeToRadian;
    rp[p.displacement(i)] *= kMillimetreToMetre;
    rp[p.offset(i)] *= kMillimetreToMetre;
    rp[p.extraOffset(i)] *= kMillimetreToMetre;
    rp[p.cylinderAngle(i)] *= kDegreeToRadian;
    rp[p.throwAngle(i)] *= kDegreeToRadian;
    rp[p.axialPosition(i)] *= kMillimetreToMetre;
  }
  // Selects the block axis along which the crankshaft lies: rotating (0, 0, 1) with these angles
  // gives the block y axis for pi and the x axis for pi/2.
  const double psi = ip[0] == 2 ? kHalfPi : kPi;
  rs[2] = std::cos(psi);
  rs[3] = std::sin(psi);
  rs[4] = std::cos(kHalfPi);
  rs[5] = std::sin(kHalfPi);
  // Summed after the conversion, so the stored offsets are in metres as the kinematics expects.
  for (int i = 0; i < count; ++i) rs[p.totalOffset(i)] = rp[p.offset(i)] + rp[p.extraOffset(i)];
}

void trcs005_(const int*, const int* n, const void*, const double* t1, double* vrel, double* x,
              const double* fgas, const void*, const double* t3, double* ftotOR0, double* mtotOR0,
              const void*, const void*, const double* eulerAngles, const double* ogridG1Ri,
              const void*, const double* nvel, double* dnvel, const double* angle, double* dangle,
              double* tfbearing, double* tinertia, double* tpressure, double* ffpiston,
              double* tfpiston, PowerRequest flagA, double* frictionPowerAbs, const void*,
              double* kineticPowerAbs, double* fcrankx, double* fcranky, double* fconx,
              double* fcony, double* fpisx, double* fpisy, double* frictionPowerHidden,
              PowerRequest flagB, double* frictionPower, double* kineticPowerHidden, const void*,
              double* kineticPower, const double* rp, const void*, double* rs, const void*) {
  const int count = *n;
  const CrankLayout p{count};
  const double omega = *nvel * kRevPerMinToRadPerSec;
  const double theta = *angle * kDegreeToRadian;
  const double r = rp[p.radius], l = rp[p.rodLength], a = rp[p.rodCg];
  const double rodMass = rp[p.rodMass], rodInertia = rp[p.rodInertia];
  const double pistonMass = rp[p.pistonMass];
  const int withCoefficients = 1;

  double torque = *t1 - *t3, inertia = rp[p.shaftInertia()];
  double sumFrictionTorque = 0, sumInertiaTorque = 0;
  for (int i = 0; i < count; ++i) {
    const double thetaI = theta + rp[p.cylinderAngle(i)] + rp[p.throwAngle(i)];
    // The throw inertia is passed as 0; a throw contributes its mass times radius squared, on top
    // of the shaft inertia that starts the sum.
    const double masses[5] = {rp[p.throwMass(i)], 0, rodMass, rodInertia, pistonMass};
    double gi, ji, ki;
    crank_slider_kinematics_(&thetaI, &omega, masses, &r, &l, &a, &rp[p.throwRadius(i)],
                             &rp[p.throwCgAngle(i)], &rs[p.totalOffset(i)], &gi, &ji, &ki,
                             &rs[p.pistonPosition(i)], &rs[p.velocityCoefficients(i)],
                             &rs[p.derivatives(i)], &rs[p.sinTheta(i)], &rs[p.cosTheta(i)],
                             &rs[p.rodCosine(i)], &rs[p.sinBeta(i)], &withCoefficients);
    // Without a pin offset, xp is l + r at crank angle 0, so x equals the displacement offset
    // there. With r = 0.04 and l = 0.13, half a turn later xp is 0.09 and x is 0.08 lower.
    x[i] = rp[p.displacement(i)] - (l + r) + rs[p.pistonPosition(i)];
    const double v = gi * omega;
    vrel[i] = v;
    tpressure[i] = gi * fgas[i];
    ffpiston[i] =
        ViscousCoulomb(rp[p.pistonCoulomb()], rp[p.pistonViscousZero()], rp[p.pistonViscous()], v);
    tfpiston[i] = gi * ffpiston[i];
    // The train's inertia varies with angle, so part of the torque goes into changing it: ki *
    // omega is half of dj/dtheta times omega squared.
    tinertia[i] = -ki * omega;
    inertia += ji;
    torque += tpressure[i] + tinertia[i] + tfpiston[i];
    sumFrictionTorque += tfpiston[i];
    sumInertiaTorque += tinertia[i];
  }
  tfbearing[0] = ViscousCoulomb(rp[p.bearingCoulomb()], rp[p.bearingViscousZero()],
                                rp[p.bearingViscous()], omega);
  torque += tfbearing[0];
  const double alpha = torque / inertia;
  *dnvel = alpha / kRevPerMinToRadPerSec;
  *dangle = omega / kDegreeToRadian;

  // The joint forces need the acceleration that results from all pistons together, so this loop
  // cannot be merged with the one above.
  double blockForce[3] = {0, 0, 0}, blockMoment[3] = {0, 0, 0};
  RecentSinCos<1> trig;
  const double ca = a / l;
  for (int i = 0; i < count; ++i) {
    const double* v = &rs[p.velocityCoefficients(i)];
    const double* d = &rs[p.derivatives(i)];
    double q[6];
    // Differentiating v * omega by time gives v * alpha plus d * omega squared, the acceleration
    // of each mass.
    for (int j = 0; j < 6; ++j) q[j] = v[j] * alpha + d[j] * omega * omega;
    const double mt = rp[p.throwMass(i)];
    const double ax = mt * q[0], ay = mt * q[1], rx = rodMass * q[2], ry = rodMass * q[3];
    const double rtheta = rodInertia * q[4], px = pistonMass * q[5];
    const double fp = fgas[i] + ffpiston[i];
    const double k = rs[p.rodCosine(i)];
    const double t = rs[p.sinBeta(i)] / k;
    // The gas and friction force fp enters fcrankx negatively and fpisx positively, so it cancels
    // in forceX and leaves inertia terms; it still acts on the block through moment[2].
    fcrankx[i] = -(ax + rx + px + fp);
    // The rod's cross force is shared by lever arm: with a = 0.04 and l = 0.16, ca is 0.25, so the
    // crank side takes 0.75 of ry and the piston side 0.25.
    fcony[i] = -(ca * t * rx + (1 - ca) * ry + rtheta / (k * l) + t * px + t * fp);
    fcranky[i] = fcony[i] - ay;
    fconx[i] = -(rx + px + fp);
    fpisx[i] = fp;
    fpisy[i] = ca * t * rx - ca * ry + rtheta / (k * l) + t * px + t * fp;

    const double z = rp[p.axialPosition(i)];
    const double forceX = fcrankx[i] + fpisx[i], forceY = fcranky[i] + fpisy[i];
    const double force[3] = {forceX, forceY, 0};
    double moment[3] = {-z * forceY, z * forceX,
                        -fpisx[i] * rp[p.offset(i)] + fpisy[i] * rs[p.pistonPosition(i)]};
    // The bearing friction reacts on the block once, with the last piston.
    if (i == count - 1) moment[2] -= tfbearing[0];
    // Turns cylinder axes into block axes. A cylinder at angle 0 has phi = 90 degrees, which
    // carries its axis (1, 0, 0) to the block's z axis.
    const double phi = kHalfPi - rp[p.cylinderAngle(i)];
    double cphi, sphi;
    trig.Of(phi, &sphi, &cphi);
    double rotated[3];
    eng_rotate_euler_inv(&rs[2], &rs[3], &rs[4], &rs[5], &cphi, &sphi, force, rotated);
    for (int j = 0; j < 3; ++j) blockForce[j] += rotated[j];
    eng_rotate_euler_inv(&rs[2], &rs[3], &rs[4], &rs[5], &cphi, &sphi, moment, rotated);
    for (int j = 0; j < 3; ++j) blockMoment[j] += rotated[j];
    // The sign is turned last, so vrel leaves as -gi * omega, the rate of change of x.
    vrel[i] = -vrel[i];
  }

  // Into the ground frame: z-y-x rotation by the block's Euler angles.
  const double gx = eulerAngles[0] * kDegreeToRadian, gy = eulerAngles[1] * kDegreeToRadian,
               gz = eulerAngles[2] * kDegreeToRadian;
  double cgz, sgz, cgy, sgy, cgx, sgx;
  trig.Of(gz, &sgz, &cgz);
  trig.Of(gy, &sgy, &cgy);
  trig.Of(gx, &sgx, &cgx);
  eng_rotate_cardan_inv(&cgz, &sgz, &cgy, &sgy, &cgx, &sgx, blockForce, ftotOR0);
  eng_rotate_cardan_inv(&cgz, &sgz, &cgy, &sgy, &cgx, &sgx, blockMoment, mtotOR0);
  // The force acts at the crank-train origin p0, not at the block's reference point.
  const int three = 3, one = 1;
  double lever[3], leverGround[3], transport[3];
  // The lever is taken in the block frame, in metres, then rotated like the force. The cross
  // product needs ftotOR0 already in ground axes.
  matsub(&rp[p.origin], ogridG1Ri, &three, &one, lever);
  eng_rotate_cardan_inv(&cgz, &sgz, &cgy, &sgy, &cgx, &sgx, lever, leverGround);
  crossprod3(leverGround, ftotOR0, transport);
  for (int j = 0; j < 3; ++j) mtotOR0[j] += transport[j];

  const PowerOutputs wanted = RequestedPowers(flagA, flagB);
  if (!wanted.Any()) return;
  // Friction torques oppose omega, so the minus signs make the dissipated power positive: -2 Nm at
  // 100 rad/s gives 200 W.
  const double friction = -tfbearing[0] * omega - sumFrictionTorque * omega;
  // Adds the power that changes the inertia to that of the acceleration; together they are the
  // time derivative of inertia * omega^2 / 2.
  const double kinetic = inertia * alpha * omega - sumInertiaTorque * omega;
  wanted.Write(friction, frictionPowerAbs, frictionPowerHidden, frictionPower);
  wanted.Write(kinetic, kineticPowerAbs, kineticPowerHidden, kineticPower);
}

double trcs005out1_(const int*, const int*, const double* nvel, const void*, const void*,
                    const void*, const void*, const void*) {
  return -*nvel;
}

double trcs005out2_(const int*, const int*, const double* nvel, const void*, const void*,
                    const void*, const void*, const void*) {
  return *nvel;
}
