// Physics routines of the cylinders: the Woschni phase and motored pressure, the wall heat
// correlations' symmetries, the two-law Wiebe weights, the matrix inverse, the rotations, the
// runs of equal keys, and the wall heat exchange ENGTHCV06.
#include <array>

#include "engine_combustion.h"
#include "engine_setup.h"
#include "korsystem.h"

namespace {

using Matrix = std::array<double, 9>;  // column by column

Matrix Product(const Matrix& a, const Matrix& b) {
  Matrix c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c[3 * j + i] += a[3 * k + i] * b[3 * j + k];
  return c;
}

Matrix Transpose(const Matrix& a) {
  Matrix t{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[3 * j + i] = a[3 * i + j];
  return t;
}

// The matrix of w = f(v), column k the image of the unit vector k.
template <class F>
Matrix Columns(F f) {
  Matrix m{};
  for (int k = 0; k < 3; ++k) {
    double v[3] = {0, 0, 0}, w[3];
    v[k] = 1;
    f(v, w);
    for (int i = 0; i < 3; ++i) m[3 * k + i] = w[i];
  }
  return m;
}

class CylinderLawsTest : public EngTest {
 protected:
  void FirstCall(int value) { KorRequireSystem("test")->firstCall = value; }
};

TEST_F(CylinderLawsTest, WoschniPhaseFollowsTheValvesAndFreezesTheReferenceAtCombustion) {
  const double K[4] = {2.28, 6.18, 3.24e-3, 0.5};
  double C1 = 0, C2 = 0, p1 = 0, T1 = 0, V1 = 0, p0 = 0;
  int phase = 3, burning = 0;
  FirstCall(0);
  auto step = [&](double ex, double in, double V, double p, bool gap = false) {
    const double T = 600;
    (gap ? eng_woschni_phase_gap : eng_woschni_phase)(&ex, &in, &V, &p, &T, &K[0], &K[1], &K[2],
                                                      &K[3], &C1, &C2, &p1, &T1, &V1, &p0, &burning,
                                                      &phase);
  };
  step(0, 0, 5e-4, 1e6);  // compression: the reference follows the gas
  EXPECT_EQ(phase, 3);
  EXPECT_EQ(C1, K[1]);
  EXPECT_EQ(C2, K[3]);
  EXPECT_EQ(p1, 1e6);
  burning = 1;
  step(0, 0, 4e-4, 1.4e6);  // combustion: frozen reference, motored pressure from it
  EXPECT_EQ(phase, 0);
  EXPECT_EQ(C2, K[2]);
  step(0, 0, 8e-4, 9e5);
  EXPECT_EQ(p1, 1e6);
  EXPECT_EQ(V1, 5e-4);
  EXPECT_REL(p0, 1e6 * std::pow(5.0 / 8.0, 1.3), 1e-14);
  burning = 0;
  step(1, 0, 9e-4, 3e5);
  EXPECT_EQ(phase, 1);
  EXPECT_EQ(C1, K[0]);
  step(1, -1, 9e-4, 2e5);  // valve overlap: intake
  EXPECT_EQ(phase, 2);
  step(0, 0, 9e-4, 1e5);  // both closed after the intake: compression
  EXPECT_EQ(phase, 3);
  // Exhaust closed before the intake opens: the gap form moves on to the intake.
  phase = 1;
  step(0, 0, 9e-4, 1e5);
  EXPECT_EQ(phase, 1);
  step(0, 0, 9e-4, 1e5, true);
  EXPECT_EQ(phase, 2);
  step(0, 0, 9e-4, 1e5, true);
  EXPECT_EQ(phase, 3);
}

TEST_F(CylinderLawsTest, WallHeatCorrelationsTakeTheSpeedByItsMagnitude) {
  const double T = 900, p = 3e6, S = 0.08, B = 0.08, Tw = 450, A = 5e-3;
  double Qplus = 0, Qminus = 0, Qp, Ql, Qh;
  for (double omega : {300.0, -300.0}) {
    eng_heat_meanspeed(&T, &p, &S, &omega, &Tw, &A, omega > 0 ? &Qplus : &Qminus);
  }
  EXPECT_GT(Qplus, 0);
  EXPECT_EQ(Qplus, Qminus);
  const double omega = 300;
  eng_heat_meanspeed3(&T, &p, &S, &omega, &Tw, &Tw, &T, &A, &A, &A, &Qp, &Ql, &Qh);
  EXPECT_REL(Qplus, 2.43 * Qp, 1e-14);
  EXPECT_EQ(Qh, 0);  // a wall at the gas temperature
  // Woschni below the motored pressure: only the piston-speed term is left.
  const double C1 = 2.28, C2 = 3.24e-3, p1 = 1e6, T1 = 600, V1 = 5e-4;
  double Qmotored, Qbelow, Qalone;
  const double zero = 0, above = 3.5e6;
  eng_heat_woschni(&T, &p, &S, &omega, &B, &C1, &C2, &above, &p1, &T1, &V1, &Tw, &A, &Qbelow);
  eng_heat_woschni(&T, &p, &S, &omega, &B, &C1, &zero, &above, &p1, &T1, &V1, &Tw, &A, &Qalone);
  EXPECT_EQ(Qbelow, Qalone);
  eng_heat_woschni(&T, &p, &S, &omega, &B, &C1, &C2, &p, &p1, &T1, &V1, &Tw, &A, &Qmotored);
  EXPECT_EQ(Qmotored, Qalone);
  // The three-surface form is the one-surface form, however the powers are grouped.
  eng_heat_woschni3(&T, &p, &S, &omega, &B, &C1, &C2, &zero, &p1, &T1, &V1, &Tw, &Tw, &Tw, &A, &A,
                    &A, &Qp, &Ql, &Qh);
  double Q1;
  eng_heat_woschni(&T, &p, &S, &omega, &B, &C1, &C2, &zero, &p1, &T1, &V1, &Tw, &A, &Q1);
  EXPECT_REL(Qp, Q1, 1e-13);
}

TEST(WiebeLaws, TwoLawsWeighTheirRates) {
  const double a1 = 5, f1 = 2, a2 = 3, f2 = 0.5, dtheta = 0.8;
  for (double theta : {0.0, 0.2, 0.5, 0.8}) {
    double one, two, both;
    eng_wiebe_rate(&theta, &a1, &f1, &dtheta, &one);
    eng_wiebe_rate(&theta, &a2, &f2, &dtheta, &two);
    for (double w : {0.0, 0.3, 1.0}) {
      eng_wiebe2_rate(&theta, &a1, &f1, &a2, &f2, &w, &dtheta, &both);
      EXPECT_NEAR(both, w * one + (1 - w) * two, 1e-14) << theta << " " << w;
    }
  }
  // At the end of the burn: (a / dtheta)(f + 1) exp(-a).
  double rate, theta = dtheta;
  eng_wiebe_rate(&theta, &a1, &f1, &dtheta, &rate);
  EXPECT_REL(rate, a1 / dtheta * 3 * std::exp(-a1), 1e-14);
  // At the start: 0 with f > 0, a / dtheta with f = 0 (u^0 = 1).
  theta = 0;
  eng_wiebe_rate(&theta, &a1, &f1, &dtheta, &rate);
  EXPECT_EQ(rate, 0);
  const double flat = 0;
  eng_wiebe_rate(&theta, &a1, &flat, &dtheta, &rate);
  EXPECT_REL(rate, a1 / dtheta, 1e-15);
  const double w = 0.25;
  eng_wiebe2_rate(&theta, &a1, &flat, &a2, &flat, &w, &dtheta, &rate);
  EXPECT_REL(rate, (0.25 * a1 + 0.75 * a2) / dtheta, 1e-15);
}

TEST(WiebeLaws, PeakLawIsPlacedByItsHalfPointAndScaledByItsPeakRate) {
  // Form factor m = 2, total a = 1.2, half point at 370 degrees, peak 0.05 per degree. The
  // rate is per radian of crank angle; a x = a (1 - exp(-t^(m+1))) from the law's start.
  const double m = 2, a = 1.2, half = 370, k = 0.05, deg = kPi / 180;
  auto rate = [&](double degrees) {
    const double theta = degrees * deg;
    double r = 0;
    eng_wiebe_rate_peak(&theta, &m, &a, &half, &k, &r);
    return r;
  };
  // Simpson's rule from 350 degrees, where the law has started, up to the half point and on to
  // 460 degrees, against the closed form of the burned fraction.
  const double t0 = std::cbrt(std::log(1 / (1 - 0.5 / a)));
  const double g = m / (m + 1), o = k / (a * (m + 1) * std::pow(g, g) * std::exp(-g));
  auto burned = [&](double degrees) {
    return a * (1 - std::exp(-std::pow(o * (degrees - half) + t0, m + 1)));
  };
  ASSERT_GT(o * (350 - half) + t0, 0);
  auto simpson = [&](double from, double to) {
    const int n = 2000;
    const double h = (to - from) / n;
    double sum = rate(from) + rate(to);
    for (int i = 1; i < n; ++i) sum += (i % 2 ? 4 : 2) * rate(from + i * h);
    return sum * h * deg / 3;
  };
  EXPECT_NEAR(burned(half), 0.5, 1e-14);
  EXPECT_NEAR(simpson(350, half), 0.5 - burned(350), 1e-10);
  EXPECT_NEAR(simpson(half, 460), burned(460) - 0.5, 1e-10);
  // The largest rate on a 0.01-degree grid is k per degree.
  double peak = 0;
  for (double d = 350; d < 460; d += 0.01) peak = std::max(peak, rate(d));
  EXPECT_NEAR(peak * deg, k, 1e-7);
}

TEST(EngineMatrices, InverseTimesMatrixIsTheIdentity) {
  const int n = 4;
  // Column by column; the first column needs a row exchange.
  const double A[16] = {0, 1, 4, 2, 1, 0, 3, 1, 0, 3, 5, 1, 2, 1, 1, 0.01};
  double inverse[16];
  ASSERT_EQ(eng_matrix_inverse(n, A, inverse), 1);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double sum = 0;
      for (int k = 0; k < n; ++k) sum += A[k * n + i] * inverse[j * n + k];
      EXPECT_NEAR(sum, i == j ? 1 : 0, 1e-12) << i << " " << j;
    }
  const double singular[4] = {1, 2, 0, 0};  // zero second column
  double out[4];
  EXPECT_EQ(eng_matrix_inverse(2, singular, out), 0);
  const double small[1] = {1e-7};
  EXPECT_EQ(eng_matrix_inverse(1, small, out), 1);
  EXPECT_REL(out[0], 1e7, 1e-12);
}

TEST(EngineMatrices, RotationsAreOrthogonalAndTheInertiaKeepsItsTrace) {
  const double a1 = 0.3, a2 = -1.1, a3 = 2.0;
  const double c1 = std::cos(a1), s1 = std::sin(a1), c2 = std::cos(a2), s2 = std::sin(a2),
               c3 = std::cos(a3), s3 = std::sin(a3);
  const Matrix E = Columns(
      [&](const double* v, double* w) { eng_rotate_euler(&c1, &s1, &c2, &s2, &c3, &s3, v, w); });
  const Matrix G = Columns(
      [&](const double* v, double* w) { eng_rotate_cardan(&c1, &s1, &c2, &s2, &c3, &s3, v, w); });
  Matrix written;
  eng_cardan_matrix(&c1, &s1, &c2, &s2, &c3, &s3, written.data());
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(written[i], G[i], 1e-15);
  for (const Matrix& R : {E, G}) {
    const Matrix I = Product(R, Transpose(R));
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(I[i], i % 4 == 0 ? 1 : 0, 1e-14);
  }
  // The z-x-z matrix with only the first angle turns the frame about z.
  const double one = 1, none = 0;
  const Matrix Z = Columns([&](const double* v, double* w) {
    eng_rotate_euler(&c1, &s1, &one, &none, &one, &none, v, w);
  });
  const Matrix expected = {c1, -s1, 0, s1, c1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(Z[i], expected[i], 1e-15);
  // M = D E^T I E D, whose trace is that of I.
  const double Ixx = 3, Iyy = 2, Izz = 1.5, Iyz = 0.1, Ixz = -0.2, Ixy = 0.3;
  Matrix M;
  eng_rotate_inertia(&c1, &s1, &c2, &s2, &c3, &s3, &Ixx, &Iyy, &Izz, &Iyz, &Ixz, &Ixy, M.data());
  const Matrix I = {Ixx, Ixy, Ixz, Ixy, Iyy, Iyz, Ixz, Iyz, Izz};
  Matrix reference = Product(Product(Transpose(E), I), E);
  for (int k : {2, 5, 6, 7}) reference[k] = -reference[k];
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(M[i], reference[i], 1e-14) << i;
  EXPECT_NEAR(M[0] + M[4] + M[8], Ixx + Iyy + Izz, 1e-14);
}

TEST(EngineTables, RunsOfEqualKeysAreMerged) {
  // Keys 1, 1, 2 with values 10, 20, 30 in columns 2 and 3 of a 6-column table.
  double table[18] = {};
  const double keys[3] = {1, 1, 2}, values[3] = {10, 20, 30};
  for (int r = 0; r < 3; ++r) table[6 * r + 2] = keys[r], table[6 * r + 3] = values[r];
  eng_merge_equal_keys(table, 3, 2);
  const double mergedKeys[3] = {1.5, 1.5, 99999}, mergedValues[3] = {15, 9999, 9999};
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(table[6 * r + 2], mergedKeys[r]) << r;
    EXPECT_EQ(table[6 * r + 3], mergedValues[r]) << r;
  }
}

TEST_F(CylinderLawsTest, AnnandHeatFlowIsTheReynoldsCorrelationPlusRadiation) {
  // Air of the powertrain's constant gas file (viscosity 3.20103e-5 Pa s, conductivity
  // 0.0480227 W/(m K)) at 900 K and 30 bar; h = a Re^0.7 lambda / B with Re = |cm| B / nu.
  MixtureDef mixture;
  Ok([&] {
    RegisterPowertrainGasFiles();
    mixture.Pre();
  });
  int mix = 1, n = 3;
  const int gases[3] = {1, 2, 3};
  double r[3];
  for (int g = 1; g <= 3; ++g) r[g - 1] = enggetr_(&mix, &g);
  const double T = 900, p = 3e6, S = 0.08, omega = -300, B = 0.08, a = 0.49, c = 0.075;
  const double y[3] = {1, 0, 0}, Tw = 450, A = 5e-3;
  const double cm = S * 300 / kPi, nu = 3.20103e-05 * r[0] * T / p;
  const double h = a * std::pow(cm * B / nu, 0.7) * 0.0480227 / B;
  const double radiation = c * 5.67e-8 * (std::pow(T, 4) - std::pow(Tw, 4)) * A;
  double convection = 0, radiated = 0;
  Ok([&] {
    eng_heat_annand(&T, &p, &S, &omega, &B, &a, &c, y, &n, &mix, gases, &Tw, &A, &convection,
                    &radiated, r);
  });
  EXPECT_REL(convection, h * (T - Tw) * A, 1e-12);
  EXPECT_REL(radiated, radiation, 1e-12);
  // Three surfaces: each its convection plus radiation; a wall at the gas temperature gets
  // neither.
  const double Tp = 500, Ap = 4e-3, Ah = 6e-3;
  double Qp = 0, Ql = 0, Qh = 0;
  Ok([&] {
    eng_heat_annand3(&T, &p, &S, &omega, &B, &a, &c, y, &n, &mix, gases, &Tp, &Tw, &T, &Ap, &A, &Ah,
                     &Qp, &Ql, &Qh, r);
  });
  EXPECT_REL(Qp, h * (T - Tp) * Ap + c * 5.67e-8 * (std::pow(T, 4) - std::pow(Tp, 4)) * Ap, 1e-12);
  EXPECT_REL(Ql, h * (T - Tw) * A + radiation, 1e-12);
  EXPECT_EQ(Qh, 0);
}

TEST_F(CylinderLawsTest, ConvectiveExchangeCarriesHeatToTheColderPort) {
  std::vector<double> rp = {2000, 50};  // 2000 mm2, 50 W/(m2 K)
  int instance = 1;
  Ok([&] { engthcv06in_(&instance, rp.data()); });
  EXPECT_EQ(rp[0], 2e-3);
  double q = 0, T1 = 80, T2 = 20;
  engthcv06_(&instance, &q, &T1, &T2, rp.data());
  EXPECT_REL(q, 50 * 2e-3 * -60, 1e-14);
  rp = {0, 50};
  Ok([&] { engthcv06in_(&instance, rp.data()); });
  EXPECT_EQ(Err(),
            "\nConvective exchange area is equal to zero.\n\nWarning in ENGTHCV06 instance 1.\n");
  capture.Clear();
  rp = {-1, 0};
  Stops([&] { engthcv06in_(&instance, rp.data()); });
  EXPECT_EQ(Err(),
            "\nConvective exchange area must be positive.\n"
            "\nConvective exchange coefficient is equal to zero.\n"
            "\nFatal error in ENGTHCV06 instance 1.\nTerminating the program.\n");
}

}  // namespace
