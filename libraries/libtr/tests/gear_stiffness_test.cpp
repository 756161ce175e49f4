/*
 * Checks the stiffness of a gear mesh and the force of a tooth flank contact. Profile gives one
 * tooth pair's stiffness along its contact, Mesh sums the pairs touching at a position, and the
 * mean is the average of that sum over a period. Contact turns penetration and speed into a force,
 * optionally with a Hertz stiffness in series. The caller keeps the pair count and flank state: a
 * normal evaluation updates them, while mode 2 holds them and raises the flag to 3 if they would
 * change.
 */
#include "gear_stiffness.h"

#include <cmath>

#include "gear_test_support.h"

namespace {

using GearStiffnessTest = GearTest;

double Profile(double x, double km, double ke, double eps) {
  return trstiffnessprofile(&x, &km, &ke, &eps);
}

// pairs is read as well as written: in mode 2 the value passed in selects the law, so it must hold
// the last accepted count.
double Mesh(double p, double km, double ke, double eps, double c2, int* pairs) {
  return trmeshstiffness_(&p, &km, &ke, &eps, &c2, pairs);
}

TEST_F(GearStiffnessTest, PairsInContactAlongTheMeshPeriod) {
  const double km = 3e8, ke = 1e8;
  EXPECT_EQ(Profile(0, km, ke, 1.5), ke);
  EXPECT_EQ(Profile(1.5, km, ke, 1.5), ke);
  EXPECT_EQ(Profile(0.75, km, ke, 1.5), km);
  // Only the fraction of p counts, so 7.3 behaves as 0.3. Below eps - 1 a second pair touches one
  // period further on: 0.3 < 0.5 gives pairs = 1 and the sum at 0.3 and 1.3 scaled by c2, while
  // 0.6 leaves a single, unscaled pair.
  const struct {
    double p, eps, c2;
    int pairs;
    double stiffness;
  } cases[] = {
      {0.3, 1.5, 0.9, 1, 0.9 * (Profile(0.3, km, ke, 1.5) + Profile(1.3, km, ke, 1.5))},
      {0.6, 1.5, 0.9, 0, Profile(0.6, km, ke, 1.5)},
      {7.3, 1.5, 0.9, 1, 0.9 * (Profile(0.3, km, ke, 1.5) + Profile(1.3, km, ke, 1.5))},
      {4.0, 1.4, 1.0, 1, ke + Profile(1, km, ke, 1.4)},  // a whole number of periods
      {0.0, 1.0, 1.0, 0, ke},                            // epsilon 1: never two pairs
      {0.99, 1.0, 1.0, 0, Profile(0.99, km, ke, 1.0)},
  };
  for (const auto& c : cases) {
    int pairs = -1;
    EXPECT_NEAR(Mesh(c.p, km, ke, c.eps, c.c2, &pairs), c.stiffness, 1e-6) << c.p;
    EXPECT_EQ(pairs, c.pairs) << c.p;
  }
}

TEST_F(GearStiffnessTest, LocatingKeepsThePairsAndReportsTheChange) {
  const double km = 3e8, ke = 1e8;
  int pairs = 1;  // two pairs at the last accepted point
  SetMode(2);
  // At 0.6 one pair would touch, but the held count still adds the second at 1.6, beyond the
  // contact length of 1.5. This keeps the law smooth while the change is located.
  const double k = Mesh(0.6, km, ke, 1.5, 0.9, &pairs);
  EXPECT_EQ(pairs, 1);
  EXPECT_NEAR(k, 0.9 * (Profile(0.6, km, ke, 1.5) + Profile(1.6, km, ke, 1.5)), 1e-6);
  EXPECT_EQ(Flag(), 3);
  // Setting the mode again also takes the flag back from 3 to 2.
  SetMode(2);
  Mesh(0.3, km, ke, 1.5, 0.9, &pairs);
  EXPECT_EQ(Flag(), 2) << "no change, no report";
  SetMode(0);
  Mesh(0.6, km, ke, 1.5, 0.9, &pairs);
  EXPECT_EQ(pairs, 0);
}

TEST_F(GearStiffnessTest, MeanStiffnessIsTheAverageOverAPeriod) {
  const struct {
    double km, ke, eps, c2;
  } cases[] = {
      {3e8, 1e8, 1.6, 1.0}, {3e8, 1e8, 1.3, 0.8}, {2e8, 2.5e8, 1.9, 0.7}, {3e8, 1e8, 1.0, 0.5}};
  for (const auto& c : cases) {
    // The mean of the stiffness law by the midpoint rule over one period.
    const int n = 200000;
    double sum = 0;
    int pairs = 0;
    // Half steps keep the samples off the jumps in stiffness: for eps 1.6 the jump is at 0.6 n =
    // 120000, a whole step.
    for (int i = 0; i < n; ++i) sum += Mesh((i + 0.5) / n, c.km, c.ke, c.eps, c.c2, &pairs);
    const double mean = trmeanmeshstiffness_(&c.km, &c.ke, &c.eps, &c.c2);
    EXPECT_NEAR(mean, sum / n, 1e-6 * mean) << c.eps;
  }
  const double km = 3e8, ke = 1e8, eps = 1.6, c2 = 1;
  // With c2 = 1 the mean is one pair's profile integrated over its contact length. A parabola from
  // ke up to km averages ke + 2/3 (km - ke) = 2.3333e8, and times 1.6 this is 3.7333e8.
  EXPECT_NEAR(trmeanmeshstiffness_(&km, &ke, &eps, &c2), 3.7333333e8, 1e2);
}

// force and hertz are results, while state is carried from call to call, so reusing a Flank
// continues its contact history.
struct Flank {
  double force = 0, hertz = 0;
  int state = 0;
};

void Contact(double x, double v, double k, double c, double xd, double e, double d, int hertz,
             Flank* f) {
  const double nu = 0;
  trcontactforce_(&x, &v, &k, &c, &xd, &e, &nu, &d, &hertz, &f->force, &f->hertz, &f->state);
}

TEST_F(GearStiffnessTest, HertzContactInSeriesWithTheToothStiffness) {
  // Two steel gears; the callers pass 2 / ((1 - nu1^2)/E1 + (1 - nu2^2)/E2).
  const double e1 = 2.1e11, nu1 = 0.3, e2 = 2.0e11, nu2 = 0.29;
  const double reduced = 1 / ((1 - nu1 * nu1) / e1 + (1 - nu2 * nu2) / e2);  // E*
  const double equivalent = 2 * reduced;
  const double size = 0.02, k = 5e8;
  for (double delta : {1e-7, 1e-6, 2e-5}) {
    // Hertz: F = (4/3) E* sqrt(R) delta^(3/2) for a contact of radius R = d/2.
    const double hertzForce = 4.0 / 3.0 * reduced * std::sqrt(size / 2) * std::pow(delta, 1.5);
    // This is force over penetration, not the slope. For 1e-6 the Hertz force is about 14.96 N, kh
    // about 1.5e7, and in series with k the force drops to about 14.5 N.
    const double kh = hertzForce / delta;
    Flank f;
    Contact(delta, 0, k, 0, 1e-6, equivalent, size, 1, &f);
    EXPECT_NEAR(f.hertz, kh, 1e-9 * kh);
    EXPECT_NEAR(f.force, delta / (1 / k + 1 / kh), 1e-9 * f.force);
    // A stiff tooth leaves the Hertz law alone.
    Contact(delta, 0, 1e300, 0, 1e-6, equivalent, size, 1, &f);
    EXPECT_NEAR(f.force, hertzForce, 1e-9 * hertzForce);
  }
  Flank f;
  // With no penetration the Hertz stiffness is 0 and its reciprocal is undefined; the result must
  // be 0, not NaN.
  Contact(0, 1.0, k, 100, 1e-6, equivalent, size, 1, &f);
  EXPECT_EQ(f.hertz, 0);
  EXPECT_EQ(f.force, 0) << "first touch: no stiffness, no damping yet";
}

TEST_F(GearStiffnessTest, LinearFlankContactAndItsState) {
  const double k = 1e8, c = 2000, xd = 1e-5;
  Flank f;
  Contact(-1e-6, 0.1, k, c, xd, 0, 0, 0, &f);
  EXPECT_EQ(f.state, kFlankFree);
  EXPECT_EQ(f.force, 0);
  Contact(0, 0.1, k, c, xd, 0, 0, 0, &f);
  EXPECT_EQ(f.state, kFlankInContact) << "zero penetration counts as contact";
  EXPECT_EQ(f.force, 0);
  // The damping builds up over a few xd.
  for (double x : {1e-6, 1e-5, 1e-4}) {
    Contact(x, 0.1, k, c, xd, 0, 0, 0, &f);
    // At x = xd the spring gives 1000 N and the damper 200 * (1 - 1/e), about 126 N.
    EXPECT_NEAR(f.force, k * x + c * 0.1 * (1 - std::exp(-x / xd)), 1e-9);
  }
  // While locating, a flank that opens keeps its contact law and reports.
  SetMode(2);
  // The state is still in contact from the loop, so the held law gives a pulling force of -200 N.
  Contact(-2e-6, 0.1, k, c, xd, 0, 0, 0, &f);
  EXPECT_EQ(f.state, kFlankInContact);
  EXPECT_EQ(f.force, -k * 2e-6);
  EXPECT_EQ(Flag(), 3);
  SetMode(2);
  f.hertz = 0;
  // Zero speed removes the damping, leaving only the series stiffness times 2e-6, which is
  // positive despite the negative x.
  Contact(-2e-6, 0.0, k, c, xd, 2e11, 0.02, 1, &f);
  EXPECT_GT(f.force, 0) << "the Hertz term acts on the magnitude";
  EXPECT_NEAR(f.force, SeriesStiffness(k, f.hertz) * 2e-6, 1e-12);
}

}  // namespace
