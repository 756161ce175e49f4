/*
 * Checks the slider-crank kinematics against positions written independently from the linkage.
 * Geometry holds one parameter set, whose Coordinates gives the reference positions and whose Eval
 * passes the same numbers to the routine under test. The tests difference those positions
 * numerically to get the expected velocity coefficients, inertia and inertia torque, then cover
 * dead centres, the reduced evaluation and the inline form. The frame rotations are compared with
 * products of elementary matrices built here.
 */
#include "crank_slider.h"

#include <array>
#include <cmath>

#include "mechanical_test_support.h"

namespace {

struct Geometry {
  double r = 0.045, l = 0.145, a = 0.04, f = 0.03, phit = 2.8, e = 0.004;
  // By their use in the energy sum below: throw mass, crank inertia, rod mass, rod inertia, piston
  // mass.
  double masses[5] = {3, 0.01, 0.6, 0.002, 0.4};

  // The six coordinates from the positions of the bodies, written from the linkage itself:
  // crank pin at (r cos, r sin), piston pin at the offset e across the cylinder axis, the
  // rod's centre of gravity at a from the crank pin towards the piston pin.
  std::array<double, 6> Coordinates(double theta) const {
    // Sine of the rod's tilt to the cylinder axis. Its magnitude peaks at (0.045 + 0.004) / 0.145
    // = 0.34, so the root stays real; the positive root puts the piston beyond the crank pin.
    const double sb = (r * std::sin(theta) - e) / l, cb = std::sqrt(1 - sb * sb);
    // The order must match V and D: throw x and y, rod x and y, rod angle, piston position.
    return {f * std::cos(theta + phit),
            f * std::sin(theta + phit),
            r * std::cos(theta) + a * cb,
            r * std::sin(theta) - a * sb,
            -std::asin(sb),
            r * std::cos(theta) + l * cb};
  }

  struct Result {
    double g, j, k, xp, v[6], d[6], s, c, kk, sb;
  };
  Result Eval(double theta, double omega, int flag = 1) const {
    // Zeroed because flag 0 leaves v and d unwritten.
    Result out{};
    crank_slider_kinematics_(&theta, &omega, masses, &r, &l, &a, &f, &phit, &e, &out.g, &out.j,
                             &out.k, &out.xp, out.v, out.d, &out.s, &out.c, &out.kk, &out.sb,
                             &flag);
    return out;
  }
};

TEST(CrankSliderTest, VelocityCoefficientsAreDerivativesOfThePositions) {
  const Geometry geo;
  for (double theta : {-2.9, -1.0, 0.0, 0.4, 1.7, 3.0}) {
    // Speed zero is enough here, since V and D are derivatives by angle, not by time.
    const Geometry::Result k = geo.Eval(theta, 0);
    const double h = 1e-4;
    const auto xm = geo.Coordinates(theta - h), x0 = geo.Coordinates(theta),
               xp = geo.Coordinates(theta + h);
    for (int j = 0; j < 6; ++j) {
      EXPECT_NEAR(k.v[j], (xp[j] - xm[j]) / (2 * h), 1e-9) << "V" << j << " at " << theta;
      // Dividing by h squared magnifies rounding, hence a wider tolerance than for V.
      EXPECT_NEAR(k.d[j], (xp[j] - 2 * x0[j] + xm[j]) / (h * h), 2e-6) << "D" << j;
    }
    EXPECT_NEAR(k.xp, x0[5], 1e-15);
    // g counts positive when the piston moves towards the crank, opposite to the sixth coordinate.
    EXPECT_NEAR(k.g, -k.v[5], 1e-15);
    EXPECT_NEAR(k.kk, -std::cos(std::asin(k.sb)), 1e-15);
  }
}

// J is twice the kinetic energy per omega squared; K is omega dJ/dtheta / 2, the term that
// the angle dependence of J adds to the equation of motion.
TEST(CrankSliderTest, EquivalentInertiaAndItsInertiaTorque) {
  const Geometry geo;
  const double omega = 250, h = 1e-5;
  for (double theta : {-1.3, 0.2, 2.2}) {
    const auto xm = geo.Coordinates(theta - h), xp = geo.Coordinates(theta + h);
    double v[6];
    for (int j = 0; j < 6; ++j) v[j] = (xp[j] - xm[j]) / (2 * h);
    const double* m = geo.masses;
    // m[1] has no velocity factor because its part turns with the crank at coefficient 1, so it
    // adds its 0.01 to J unchanged.
    const double energy =
        0.5 * omega * omega *
        (m[0] * (v[0] * v[0] + v[1] * v[1]) + m[1] + m[2] * (v[2] * v[2] + v[3] * v[3]) +
         m[3] * v[4] * v[4] + m[4] * v[5] * v[5]);
    const Geometry::Result k = geo.Eval(theta, omega);
    EXPECT_NEAR(k.j, 2 * energy / (omega * omega), 1e-10);
    const double djdtheta = (geo.Eval(theta + h, omega).j - geo.Eval(theta - h, omega).j) / (2 * h);
    EXPECT_NEAR(k.k, omega * djdtheta / 2, 1e-7);
  }
}

TEST(CrankSliderTest, DeadCentresAndTheCoefficientFreeEvaluation) {
  Geometry geo;
  geo.e = 0;
  const Geometry::Result top = geo.Eval(0, 10);
  // Exact comparison works because sin(0) and the offset are both exactly zero.
  EXPECT_EQ(top.sb, 0);
  EXPECT_EQ(top.kk, -1);
  EXPECT_NEAR(top.xp, geo.r + geo.l, 1e-15);
  EXPECT_NEAR(top.g, 0, 1e-15);
  // At 90 degrees the rod's tilt is momentarily stationary, so the piston moves at the full crank
  // radius, 0.045 per radian.
  EXPECT_NEAR(geo.Eval(M_PI / 2, 10).g, geo.r, 1e-15);

  // Flag 0: g only, V and D untouched, J = K = 0.
  double theta = 0.7, omega = 3, g, j = 1, k = 1, xp, v[6], d[6], s, c, kk, sb;
  // The 42 reveals any write to V or D, while j and k start at 1 so that their zeros must come
  // from the call.
  for (int i = 0; i < 6; ++i) v[i] = d[i] = 42;
  const int flag = 0;
  crank_slider_kinematics_(&theta, &omega, geo.masses, &geo.r, &geo.l, &geo.a, &geo.f, &geo.phit,
                           &geo.e, &g, &j, &k, &xp, v, d, &s, &c, &kk, &sb, &flag);
  EXPECT_EQ(j, 0);
  EXPECT_EQ(k, 0);
  EXPECT_EQ(v[3], 42);
  EXPECT_EQ(d[5], 42);
  EXPECT_NEAR(g, geo.Eval(theta, omega).g, 1e-15);
}

TEST(CrankSliderTest, ThrowCentreOppositeTheCrankPinAndTheInlineForm) {
  Geometry geo;
  geo.phit = M_PI;
  const double theta = 0.9;
  const Geometry::Result k = geo.Eval(theta, 0);
  // With phit = pi the throw lies at (-f cos, -f sin), whose derivative by angle is (f sin, -f
  // cos).
  EXPECT_NEAR(k.v[0], geo.f * std::sin(theta), 1e-15);
  EXPECT_NEAR(k.v[1], -geo.f * std::cos(theta), 1e-15);

  // The inline form takes no phit argument, so it is compared with the general routine at phit =
  // 0, to the last bit.
  geo.phit = 0;
  const Geometry::Result full = geo.Eval(theta, 40);
  double omega = 40, g, j, kt, xp, v[6], d[6], s, c, kk, sb;
  const int flag = 1;
  crank_slider_kinematics_inline_(&theta, &omega, geo.masses, &geo.r, &geo.l, &geo.a, &geo.f,
                                  &geo.e, &g, &j, &kt, &xp, v, d, &s, &c, &kk, &sb, &flag);
  EXPECT_EQ(j, full.j);
  EXPECT_EQ(kt, full.k);
  EXPECT_EQ(v[0], full.v[0]);
}

using Matrix = std::array<std::array<double, 3>, 3>;

Matrix Multiply(const Matrix& a, const Matrix& b) {
  // Must start at zero because the loop accumulates into it.
  Matrix m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
  return m;
}

Matrix Rx(double t) {
  return {{{1, 0, 0}, {0, std::cos(t), -std::sin(t)}, {0, std::sin(t), std::cos(t)}}};
}
Matrix Ry(double t) {
  // The minus sign sits in the lower left, unlike in Rx and Rz, because a positive turn about y
  // carries z towards x.
  return {{{std::cos(t), 0, std::sin(t)}, {0, 1, 0}, {-std::sin(t), 0, std::cos(t)}}};
}
Matrix Rz(double t) {
  return {{{std::cos(t), -std::sin(t), 0}, {std::sin(t), std::cos(t), 0}, {0, 0, 1}}};
}

void ExpectApplies(const Matrix& m, const double* in, const double* out) {
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(out[i], m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2], 1e-14);
}

TEST(CrankSliderTest, FrameRotationsAreProductsOfElementaryRotations) {
  const double in[3] = {0.3, -1.2, 2.5};
  for (auto [a, b, c] : {std::array<double, 3>{0.4, -1.1, 2.9}, {M_PI, M_PI / 2, M_PI / 2}}) {
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b),
                 cc = std::cos(c), sc = std::sin(c);
    double out[3];
    eng_rotate_euler_inv(&ca, &sa, &cb, &sb, &cc, &sc, in, out);
    // The rightmost factor acts first: the vector turns by c, then b, then a.
    ExpectApplies(Multiply(Multiply(Rz(a), Rx(b)), Rz(c)), in, out);
    eng_rotate_cardan_inv(&ca, &sa, &cb, &sb, &cc, &sc, in, out);
    ExpectApplies(Multiply(Multiply(Rz(a), Ry(b)), Rx(c)), in, out);
  }
  // Piston frame to block frame: x to z, y to x, z to y; with psi = pi/2: x to z, y to -y,
  // z to x.
  const double axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // Indexed by psi case, input axis and output component. For psi = pi, x turns to y by the first
  // 90 degrees, to z by the second, and stays there.
  const double expected[2][3][3] = {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
                                    {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}}};
  // The computed cosine is a tiny nonzero number, so the images are compared with a tolerance.
  const double c90 = std::cos(M_PI / 2), s90 = 1;
  for (int o = 0; o < 2; ++o) {
    const double psi = o == 0 ? M_PI : M_PI / 2, cp = std::cos(psi), sp = std::sin(psi);
    for (int i = 0; i < 3; ++i) {
      double out[3];
      eng_rotate_euler_inv(&cp, &sp, &c90, &s90, &c90, &s90, axes[i], out);
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(out[j], expected[o][i][j], 1e-15);
    }
  }
  const double one = 1, zero = 0;
  double same[3];
  eng_rotate_cardan_inv(&one, &zero, &one, &zero, &one, &zero, in, same);
  // Ones and zeros multiply without rounding, so equality is exact; the vectors make it compare
  // contents rather than pointers.
  EXPECT_EQ(std::vector<double>(same, same + 3), std::vector<double>(in, in + 3));
}

// Pins the rounded value in pascals, not 101325.
TEST(CrankSliderTest, StandardAtmosphere) { EXPECT_EQ(eng_get_patm(), 101300); }

}  // namespace
