// Curves at knots, between knots and outside the range for every interpolation kind, with
// slopes, curvatures and time derivatives checked against finite differences of the values.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "curve_fixture.h"

namespace {

using curvetest::ColumnData;
using curvetest::TestCurve;

// The intervals are 1, 1, 1.5 and 1.5 long and the segment slopes -1, 2, -1/3 and 1, so an error
// in the spacing shows and the polyline bends at each interior knot.
const std::vector<double> kX = {-1.0, 0.0, 1.0, 2.5, 4.0};
const std::vector<double> kPoly = {1.0, 0.0, 2.0, 1.5, 3.0};

// The polyline through kX, kPoly, continued by its boundary segments.
double Polyline(double x) {
  // The search stops at the last segment, so i + 1 stays a valid index and points outside extend
  // the nearest segment: x = 5 gives 1.5 + 1.5 * 2.5 / 1.5 = 4.
  size_t i = 0;
  while (i + 2 < kX.size() && x >= kX[i + 1]) ++i;
  return kPoly[i] + (kPoly[i + 1] - kPoly[i]) * (x - kX[i]) / (kX[i + 1] - kX[i]);
}

// Ordinates of x^3, which a cubic with matching end slopes reproduces exactly, so the expected
// values have a closed form.
std::vector<double> Cubed(const std::vector<double>& x) {
  std::vector<double> y;
  for (double v : x) y.push_back(v * v * v);
  return y;
}
// The slopes 3 x^2 that belong to the ordinates from Cubed; the cubic columns take them as their
// c0 coefficients.
std::vector<double> CubedSlopes(const std::vector<double>& x) {
  std::vector<double> y;
  for (double v : x) y.push_back(3 * v * v);
  return y;
}

// Each helper evaluates with a fresh state and no indicator, so a result cannot depend on the
// interval an earlier call found. Tests of state or indicator behaviour call the curve functions
// directly.
class SteeringCurveTest : public curvetest::CurveFixture {
 protected:
  double Value(const NUV_Curve* c, double x, int32_t j = 0) {
    NUV_CurveState s = Fresh();
    return NUV_CurveColumnValue(c, &s, &md(), nullptr, x, j, 0);
  }
  double Slope(const NUV_Curve* c, double x, int32_t j = 0) {
    NUV_CurveState s = Fresh();
    return NUV_CurveColumnSlope(c, &s, &md(), nullptr, x, j, 0);
  }
  double Curvature(const NUV_Curve* c, double x, int32_t j = 0) {
    NUV_CurveState s = Fresh();
    return NUV_CurveColumnCurvature(c, &s, &md(), nullptr, x, j);
  }
  // Slope and curvature against central differences of the value and of the slope.
  void ExpectDerivativesMatchDifferences(const NUV_Curve* c, double x, int32_t j = 0) {
    const double h = 1e-6;
    const double fd1 = (Value(c, x + h, j) - Value(c, x - h, j)) / (2 * h);
    // Differencing the slope rather than the values twice keeps rounding small: a second
    // difference of the values would divide errors near 1e-16 by h * h = 1e-12.
    const double fd2 = (Slope(c, x + h, j) - Slope(c, x - h, j)) / (2 * h);
    // The tolerances grow with the size of the derivative, since the rounding error of the
    // differences does too.
    EXPECT_NEAR(Slope(c, x, j), fd1, 1e-6 * (1 + std::fabs(fd1))) << "slope at " << x;
    EXPECT_NEAR(Curvature(c, x, j), fd2, 1e-5 * (1 + std::fabs(fd2))) << "curvature at " << x;
  }
  std::string Newest() { return nuvtest::NewestText(md()); }
};

TEST_F(SteeringCurveTest, LinearAtKnotsBetweenAndBeyondTheRange) {
  TestCurve curve(kX, {{NUV_INTERP_LINEAR, NUV_RANGE_EXTRAPOLATE, kPoly, {}}});
  // Exact equality is intended: at a knot the stored ordinate is expected without rounding.
  for (size_t i = 0; i < kX.size(); ++i) EXPECT_EQ(Value(curve.get(), kX[i]), kPoly[i]);
  for (double x : {-5.0, -0.4, 0.5, 1.9, 3.1, 4.0, 7.5}) {
    EXPECT_NEAR(Value(curve.get(), x), Polyline(x), 1e-14) << x;
    if (std::fabs(x - 4.0) > 0.1) ExpectDerivativesMatchDifferences(curve.get(), x);
  }
  // At a point the slope of the interval to the right; the curvature is 0 everywhere.
  EXPECT_DOUBLE_EQ(Slope(curve.get(), 1.0), (1.5 - 2.0) / 1.5);
  EXPECT_EQ(Curvature(curve.get(), 0.5), 0.0);
  // Evaluating at -5 and 7.5 leaves no message because the column allows extrapolation.
  EXPECT_EQ(md().messageCount, 0);
}

TEST_F(SteeringCurveTest, CubicReproducesItsCubicAndExtrapolatesAlongTheEndTangent) {
  // Since the column is x^3 itself, value, slope and curvature can be compared with x^3, 3 x^2 and
  // 6 x over the whole range.
  TestCurve curve(kX, {{NUV_INTERP_CUBIC, NUV_RANGE_EXTRAPOLATE, Cubed(kX), CubedSlopes(kX)}});
  for (double x : {-1.0, -0.6, 0.0, 0.3, 1.0, 2.0, 2.5, 3.3, 4.0}) {
    EXPECT_NEAR(Value(curve.get(), x), x * x * x, 1e-12) << x;
    EXPECT_NEAR(Slope(curve.get(), x), 3 * x * x, 1e-12) << x;
    if (x > -1.0 && x < 4.0) {
      EXPECT_NEAR(Curvature(curve.get(), x), 6 * x, 1e-11) << x;
    }
  }
  for (double x : {-0.6, 0.3, 3.3}) ExpectDerivativesMatchDifferences(curve.get(), x);
  // Beyond the last point: the tangent line at x = 4, curvature 0.
  EXPECT_NEAR(Value(curve.get(), 5.0), 64.0 + 48.0, 1e-12);
  EXPECT_DOUBLE_EQ(Slope(curve.get(), 5.0), 48.0);
  EXPECT_EQ(Curvature(curve.get(), 5.0), 0.0);
  // Below the range the tangent at x = -1 has slope 3 and starts from -1, so one unit further left
  // the value is -1 - 3 = -4.
  EXPECT_NEAR(Value(curve.get(), -2.0), -1.0 - 3.0, 1e-12);
}

// An ordinate holds from its knot up to the next one, so 2.4 still reads the ordinate of knot 1,
// while the knot 4.0 already has its own. Beyond the ends the nearest ordinate continues.
TEST_F(SteeringCurveTest, ConstantHoldsTheLeftOrdinateAndHasNoDerivatives) {
  TestCurve curve(kX, {{NUV_INTERP_CONSTANT, NUV_RANGE_EXTRAPOLATE, kPoly, {}}});
  EXPECT_EQ(Value(curve.get(), 1.0), 2.0);
  EXPECT_EQ(Value(curve.get(), 2.4), 2.0);
  EXPECT_EQ(Value(curve.get(), 4.0), 3.0);
  EXPECT_EQ(Value(curve.get(), 9.0), 3.0);
  EXPECT_EQ(Value(curve.get(), -3.0), 1.0);
  // 42 is a marker no evaluation would produce: together with the interval of -1 it shows that the
  // derivatives of a constant column write neither the indicator nor the state.
  double indicator = 42.0;
  NUV_CurveState s = Fresh();
  EXPECT_EQ(NUV_CurveColumnSlope(curve.get(), &s, &md(), &indicator, 0.5, 0, 0), 0.0);
  EXPECT_EQ(NUV_CurveColumnCurvature(curve.get(), &s, &md(), &indicator, 0.5, 0), 0.0);
  EXPECT_EQ(indicator, 42.0);
  EXPECT_EQ(s.interval, -1);
}

// The parameter is the interpolation kind, so one set of expectations covers the three ways of
// rounding a corner.
class SteeringCurveCornerKindTest : public SteeringCurveTest,
                                    public testing::WithParamInterface<int32_t> {};

// TestCurve limits a band to 0.3 times the shorter neighbouring interval. The derivative points
// near the knots 0, 1 and 2.5 keep within that distance, while 0.5 and 3.2 lie beyond it, so both
// the rounded and the straight parts are differenced.
TEST_P(SteeringCurveCornerKindTest, RoundsEveryCornerAndFollowsThePolylineAwayFromIt) {
  TestCurve curve(kX, {{GetParam(), NUV_RANGE_EXTRAPOLATE, kPoly, {}}});
  // Interior knots where the slopes differ: the rounded value, not the stored ordinate.
  for (size_t i = 1; i + 1 < kX.size(); ++i) {
    const double v = Value(curve.get(), kX[i]);
    EXPECT_NE(v, kPoly[i]) << i;
    // A loose bound: the shape of the rounding differs by kind, and this just keeps the value near
    // its corner.
    EXPECT_NEAR(v, kPoly[i], 0.6) << i;
  }
  // Midpoints of the intervals lie outside every band: exactly on the polyline. So do the
  // boundary extensions.
  for (size_t i = 0; i + 1 < kX.size(); ++i) {
    // Half an interval away from both knots exceeds the limit of 0.3 intervals, so no rounding
    // reaches this point.
    const double mid = 0.5 * (kX[i] + kX[i + 1]);
    EXPECT_NEAR(Value(curve.get(), mid), Polyline(mid), 1e-12) << mid;
  }
  for (double x : {-3.0, 6.0}) EXPECT_NEAR(Value(curve.get(), x), Polyline(x), 1e-12) << x;
  // Inside and outside the bands the derivatives are those of the value.
  for (double x : {-0.05, 0.12, 0.93, 1.08, 2.45, 2.6, 0.5, 3.2})
    ExpectDerivativesMatchDifferences(curve.get(), x);
  EXPECT_EQ(md().messageCount, 0);
}

// A further corner kind added here also needs its coefficients derived in TestCurve.
INSTANTIATE_TEST_SUITE_P(Steering, SteeringCurveCornerKindTest,
                         testing::Values(NUV_INTERP_HYPERBOLIC, NUV_INTERP_CIRCULAR,
                                         NUV_INTERP_PARABOLIC));

TEST_F(SteeringCurveTest, OutOfRangeWithoutExtrapolationIsReportedAndContinuesTheBoundaryInterval) {
  TestCurve curve(kX, {{NUV_INTERP_LINEAR, 0, kPoly, {}}}, "beta.curve");
  // The report does not stop the evaluation, because the fixture leaves assertActive at 0: the
  // last segment is continued to 1.5 + 2.5 = 4 as if extrapolation were allowed.
  EXPECT_NEAR(Value(curve.get(), 5.0), 1.5 + 1.5 * 2.5 / 1.5, 1e-14);
  EXPECT_EQ(
      Newest(),
      "Time: 0 s: In  assert failed: beta.curve: x-value 5 is out of range (no extrapolation) assert()");
  // Emptied so that the count below reflects the slope call alone.
  NUV_ClearMessages(&md());
  EXPECT_DOUBLE_EQ(Slope(curve.get(), 5.0), 1.0);  // derivatives never report
  EXPECT_EQ(md().messageCount, 0);

  // With enforced asserts the report ends the guarded model call.
  md().assertActive = 1;
  const int32_t r = NUV_Guarded(&md(), NUV_GUARD_TRAP, [&] {
    NUV_CurveState s{-1, 0, 0, 0};
    NUV_CurveValue(curve.get(), &s, &md(), nullptr, -1.5);
    return int32_t{0};
  });
  // The guarded function itself would return 0, so 1 shows that the report cut the call short.
  EXPECT_EQ(r, 1);
}

TEST_F(SteeringCurveTest, PeriodicColumnsWrapWholePeriods) {
  TestCurve curve(kX, {{NUV_INTERP_LINEAR, NUV_RANGE_PERIODIC, kPoly, {}},
                       {NUV_INTERP_HYPERBOLIC, NUV_RANGE_PERIODIC, kPoly, {}}});
  // The period is the length of the range, 4 - (-1).
  const double P = 5.0;
  // The two ends carry different ordinates, 1 and 3, so this shows that a whole number of periods
  // from the first point lands on the first point and not on the last.
  EXPECT_EQ(Value(curve.get(), -1.0 + 2 * P), 1.0);
  for (double x : {-0.7, 0.4, 2.0, 3.9}) {
    // Points inside the range are compared with their images one period above and three below,
    // which covers both directions and more than one wrap.
    EXPECT_NEAR(Value(curve.get(), x + P), Value(curve.get(), x), 1e-12) << x;
    EXPECT_NEAR(Value(curve.get(), x - 3 * P), Value(curve.get(), x), 1e-12) << x;
  }
  double indicator = 0.0;
  NUV_CurveState s = Fresh();
  NUV_CurveColumnValue(curve.get(), &s, &md(), &indicator, -1.0 + 2 * P, 1, 0);
  // The hyperbolic column writes a constant 1, since it has no point at which the integrator must
  // stop; the 0 set before shows that it was written.
  EXPECT_EQ(indicator, 1.0);
  EXPECT_EQ(md().messageCount, 0);
}

TEST_F(SteeringCurveTest, MirroredColumnsArePointSymmetricAboutTheFirstPoint) {
  // Column 0 is linear and column 1 cubic, both with extrapolation; column 2 lacks it and serves
  // the report at the end. For x = -8 the image is 2 * -1 + 8 = 6, where the polyline is 5, so the
  // mirrored value is 2 * 1 - 5 = -3.
  TestCurve curve(
      kX, {{NUV_INTERP_LINEAR, NUV_RANGE_MIRROR | NUV_RANGE_EXTRAPOLATE, kPoly, {}},
           {NUV_INTERP_CUBIC, NUV_RANGE_MIRROR | NUV_RANGE_EXTRAPOLATE, Cubed(kX), CubedSlopes(kX)},
           {NUV_INTERP_LINEAR, NUV_RANGE_MIRROR, kPoly, {}}});
  for (double d : {0.3, 1.0, 2.2, 4.9}) {
    // The first point is (-1, 1): reflecting through it turns the value at -1 + d into 2 * 1 minus
    // that value at -1 - d.
    EXPECT_NEAR(Value(curve.get(), -1.0 - d), 2 * 1.0 - Value(curve.get(), -1.0 + d), 1e-12) << d;
  }
  // Below 2 x0 - x(n-1) the image lies beyond the last point and is extrapolated.
  EXPECT_NEAR(Value(curve.get(), -8.0), 2 * 1.0 - Polyline(6.0), 1e-12);
  // The derivatives of the mirrored value are those the cores return.
  for (double x : {-1.6, -3.4}) {
    // The images are -0.4 and 1.4, both inside the range, so slope and curvature of the reflected
    // curve are checked without extrapolation.
    ExpectDerivativesMatchDifferences(curve.get(), x, 0);
    ExpectDerivativesMatchDifferences(curve.get(), x, 1);
  }
  EXPECT_EQ(md().messageCount, 0);
  // The image 6 lies beyond the last point. The message names the argument as passed, -8, not its
  // image.
  Value(curve.get(), -8.0, 2);  // no extrapolation flag: reported
  EXPECT_EQ(
      Newest(),
      "Time: 0 s: In  assert failed: testCurve: x-value -8 is out of range (no extrapolation) assert()");
}

// One state is carried through the calls, since the test is about what it remembers. The segment
// from 0 to 1 has slope 2, the next one -1/3, so the values at 1.1 reveal which of them was used.
TEST_F(SteeringCurveTest, LockedLinearSegmentContinuesUntilAnEventMovesOn) {
  TestCurve curve(kX, {{NUV_INTERP_LINEAR, NUV_RANGE_EXTRAPOLATE, kPoly, {}}});
  NUV_CurveState s = Fresh();
  double indicator = 0.0;
  EXPECT_DOUBLE_EQ(NUV_CurveValue(curve.get(), &s, &md(), &indicator, 0.9), 1.8);
  EXPECT_EQ(s.interval, 1);
  // The size is the distance to the nearer end, 1 - 0.9, and the odd interval number 1 makes it
  // negative.
  EXPECT_DOUBLE_EQ(indicator, -0.1);  // nearer end x2, odd interval
  md().event = 0;                     // continuous integration
  // The search is held back while integrating with an indicator, so the old segment gives 2 * 1.1
  // = 2.2 although 1.1 lies in the next one.
  EXPECT_DOUBLE_EQ(NUV_CurveValue(curve.get(), &s, &md(), &indicator, 1.1),
                   2.2);  // segment continued
  EXPECT_EQ(s.interval, 1);
  EXPECT_GT(indicator, 0.0);  // the sign changed at x2
  md().event = 1;
  // With the event the search runs again, and the value comes from the segment that starts at 2
  // and falls by 0.5 over 1.5.
  EXPECT_NEAR(NUV_CurveValue(curve.get(), &s, &md(), &indicator, 1.1), 2.0 - 0.5 * 0.1 / 1.5,
              1e-15);
  EXPECT_EQ(s.interval, 2);
  // Without an indicator the evaluation is free even while integrating.
  md().event = 0;
  EXPECT_DOUBLE_EQ(NUV_CurveValue(curve.get(), &s, &md(), nullptr, 0.5), 1.0);
  EXPECT_EQ(s.interval, 1);
}

// The state starts with distinct non-default numbers so that a write would show. The arguments lie
// far outside a column without the extrapolation flag, and still no message is expected, since a
// single point has no range to leave.
TEST_F(SteeringCurveTest, OnePointCurveIsConstantAndLeavesTheStateAlone) {
  TestCurve curve({2.0}, {{NUV_INTERP_CUBIC, 0, {7.5}, {0.0}}});
  NUV_CurveState s{-1, 3, 1, 1};
  for (double x : {-100.0, 2.0, 1e9})
    EXPECT_EQ(NUV_CurveValue(curve.get(), &s, &md(), nullptr, x), 7.5);
  EXPECT_EQ(s.interval, -1);
  EXPECT_EQ(s.periodCount, 3);
  EXPECT_EQ(NUV_CurveDerivative(curve.get(), &s, &md(), nullptr, 2.0, 1.0), 0.0);
  EXPECT_EQ(md().messageCount, 0);
}

TEST_F(SteeringCurveTest, TimeDerivativesFollowTheChainRule) {
  TestCurve one(kX, {{NUV_INTERP_CUBIC, NUV_RANGE_EXTRAPOLATE, Cubed(kX), CubedSlopes(kX)}});
  // x(t) = 0.2 + 0.7 t - 0.4 t^2 at t = 0.5: y(x(t)) differenced in t.
  auto xOf = [](double t) { return 0.2 + 0.7 * t - 0.4 * t * t; };
  // The step is larger than for first differences alone because the second difference divides
  // rounding errors by h * h.
  const double t = 0.5, h = 1e-4, x = xOf(t), der = 0.7 - 0.8 * t, der2 = -0.8;
  auto y = [&](double tt) { return Value(one.get(), xOf(tt)); };
  NUV_CurveState s = Fresh();
  EXPECT_NEAR(NUV_CurveDerivative(one.get(), &s, &md(), nullptr, x, der),
              (y(t + h) - y(t - h)) / (2 * h), 1e-7);
  EXPECT_NEAR(NUV_CurveSecondDerivative(one.get(), &s, &md(), nullptr, x, der, der2),
              (y(t + h) - 2 * y(t) + y(t - h)) / (h * h), 1e-5);

  // Two columns: no first derivative of the curve, the second derivative uses column 0.
  TestCurve two(kX, {{NUV_INTERP_CUBIC, NUV_RANGE_EXTRAPOLATE, Cubed(kX), CubedSlopes(kX)},
                     {NUV_INTERP_LINEAR, NUV_RANGE_EXTRAPOLATE, kPoly, {}}});
  EXPECT_EQ(NUV_CurveDerivative(two.get(), &s, &md(), nullptr, x, der), 0.0);
  EXPECT_DOUBLE_EQ(NUV_CurveSecondDerivative(two.get(), &s, &md(), nullptr, x, der, der2),
                   3 * x * x * der2 + 6 * x * der * der);
  NUV_CurveState untouched = Fresh();
  // With both rates 0 the result is known without a lookup.
  EXPECT_EQ(NUV_CurveSecondDerivative(two.get(), &untouched, &md(), nullptr, x, 0.0, 0.0), 0.0);
  EXPECT_EQ(untouched.interval, -1);  // nothing was evaluated

  // The markers 9 show that a zero rate still writes its zeros to the output instead of leaving it
  // alone.
  double out[2] = {9.0, 9.0};
  NUV_CurveAllDerivatives(two.get(), &s, &md(), nullptr, x, 0.0, out);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[1], 0.0);
  NUV_CurveAllSecondDerivatives(two.get(), &s, &md(), nullptr, 0.5, 2.0, 1.0, out);
  // Slope 3 * 0.25 times der2 = 1, plus curvature 6 * 0.5 times der squared = 4, gives 12.75.
  EXPECT_DOUBLE_EQ(out[0], 3 * 0.25 * 1.0 + 6 * 0.5 * 4.0);
  EXPECT_DOUBLE_EQ(out[1], 2.0 * 1.0);  // linear: slope times der2, no curvature
  // Column 1 rises with slope 2 between 0 and 1, so a rate of 3 gives 6; the calls after it ask
  // for index 2 of a two-column curve and expect 0.
  EXPECT_DOUBLE_EQ(NUV_CurveDerivativeOfColumn(two.get(), &s, &md(), nullptr, 0.5, 1, 3.0), 6.0);
  EXPECT_EQ(NUV_CurveDerivativeOfColumn(two.get(), &s, &md(), nullptr, 0.5, 2, 3.0), 0.0);
  EXPECT_EQ(NUV_CurveValueOfColumn(two.get(), &s, &md(), nullptr, 0.5, 2), 0.0);
  EXPECT_EQ(NUV_CurveColumnAt(two.get(), &s, &md(), nullptr, 0.5, 2), 0.0);  // no column beyond m
  double all[2];
  NUV_CurveAllValues(two.get(), &s, &md(), nullptr, 0.5, all);
  EXPECT_DOUBLE_EQ(all[0], 0.125);
  EXPECT_DOUBLE_EQ(all[1], 1.0);
  // A missing curve or state is answered with 0 rather than dereferenced.
  EXPECT_EQ(NUV_CurveValue(nullptr, &s, &md(), nullptr, 0.5), 0.0);
  EXPECT_EQ(NUV_CurveValue(two.get(), nullptr, &md(), nullptr, 0.5), 0.0);
}

// The columns are the polyline v at key 0, 2 v + 1 at key 1 and -v at key 3. Expected values
// follow from v alone, and the uneven key spacing shows whether the interpolation uses the keys or
// the column numbers.
TEST_F(SteeringCurveTest, FamiliesInterpolateLinearlyBetweenKeyedColumns) {
  std::vector<double> y1, y3;
  for (double v : kPoly) {
    y1.push_back(2 * v + 1);
    y3.push_back(-v);
  }
  TestCurve fam(kX, {{NUV_INTERP_LINEAR, NUV_RANGE_EXTRAPOLATE, kPoly, {}, 0.0},
                     {NUV_INTERP_LINEAR, NUV_RANGE_EXTRAPOLATE, y1, {}, 1.0},
                     {NUV_INTERP_LINEAR, NUV_RANGE_EXTRAPOLATE, y3, {}, 3.0}});
  NUV_CurveState s = Fresh();
  // The polyline is 0.8 here, so the columns hold 0.8, 2.6 and -0.8.
  const double x = 0.4, base = Polyline(x);
  auto F = [&](double xx, double p) {
    return NUV_CurveParamValue(fam.get(), &s, &md(), nullptr, xx, p);
  };
  EXPECT_DOUBLE_EQ(F(x, 1.0), 2 * base + 1);  // a key: that column
  // A quarter of the way from 0.8 to 2.6, whose difference is base + 1 = 1.8, gives 1.25.
  EXPECT_DOUBLE_EQ(F(x, 0.25), base + 0.25 * (base + 1));
  EXPECT_DOUBLE_EQ(F(x, 5.0), (2 * base + 1) + 2.0 * (-base - (2 * base + 1)));  // beyond: last two
  // Below the first key the first two columns are continued: 0.8 - 1.8 = -1.
  EXPECT_DOUBLE_EQ(F(x, -1.0), base - (base + 1));

  int32_t lo = -1, hi = -1;
  // NaN compares with no key, so no column is found, lo keeps its -1 and the family value is 0.
  NUV_CurveFindColumns(fam.get(), NAN, &lo, &hi);
  EXPECT_EQ(lo, -1);
  EXPECT_EQ(F(x, NAN), 0.0);
  EXPECT_EQ(NUV_CurveColumnKey(fam.get(), 2), 3.0);
  EXPECT_EQ(NUV_CurveColumnKey(fam.get(), 3), -1.0);
  EXPECT_EQ(NUV_CurveFirstKey(fam.get()), 0.0);
  EXPECT_EQ(NUV_CurveLastKey(fam.get()), 3.0);

  // Partials against differences; d2/dxdp is 0 at a key and the slope quotient between keys.
  const double p = 2.2, h = 1e-6;
  // The last argument selects the direction: 0 differentiates along x, 1 along the key. The
  // parameter 2.2 lies well between the keys 1 and 3, so the differences stay within one pair of
  // columns.
  EXPECT_NEAR(NUV_CurveFamilySlope(fam.get(), &s, &md(), nullptr, x, p, 0),
              (F(x + h, p) - F(x - h, p)) / (2 * h), 1e-7);
  EXPECT_NEAR(NUV_CurveFamilySlope(fam.get(), &s, &md(), nullptr, x, p, 1),
              (F(x, p + h) - F(x, p - h)) / (2 * h), 1e-7);
  EXPECT_EQ(NUV_CurveFamilyCurvature(fam.get(), &s, &md(), nullptr, x, 1.0, 1), 0.0);
  // At x = 0.4 the columns of keys 1 and 3 have slopes 4 and -2, and the keys are 2 apart, which
  // gives -3.
  EXPECT_DOUBLE_EQ(NUV_CurveFamilyCurvature(fam.get(), &s, &md(), nullptr, x, p, 1),
                   (-2.0 - 4.0) / 2.0);
  // x(t) = 0.4 + 0.3 t, p(t) = 2.2 - 0.5 t at t = 0.
  auto y = [&](double t) { return F(0.4 + 0.3 * t, 2.2 - 0.5 * t); };
  const double ht = 1e-4;
  EXPECT_NEAR(NUV_CurveParamDerivative(fam.get(), &s, &md(), nullptr, x, p, 0.3, -0.5),
              (y(ht) - y(-ht)) / (2 * ht), 1e-7);
  // Both arguments move at constant rates and the columns are straight here, so the mixed term
  // alone remains: 2 * -3 * 0.3 * -0.5 = 0.9.
  EXPECT_NEAR(
      NUV_CurveParamSecondDerivative(fam.get(), &s, &md(), nullptr, x, p, 0.3, -0.5, 0.0, 0.0),
      (y(ht) - 2 * y(0) + y(-ht)) / (ht * ht), 1e-5);
}

// The model's curve table: nine points, hyperbolic corners, extrapolation allowed.
TEST_F(SteeringCurveTest, SteeringCurveEvaluatesAtItsKnotsCloseToItsOrdinates) {
  const std::vector<double> x = {-0.2, -0.1, -0.05, -0.02, 0.0, 0.02, 0.05, 0.1, 0.2};
  const double deg = M_PI / 180.0;
  // The ordinates are degrees turned into radians. Around x = 0 both segments fall by 5 degrees
  // over 0.02, so that knot is no real corner.
  const std::vector<double> y = {10 * deg,  10 * deg,  8 * deg,   -5 * deg, -10 * deg,
                                 -15 * deg, -18 * deg, -20 * deg, -20 * deg};
  const std::vector<double> c0 = {0.0,      -0.266667, -3.15556,  -4.55556, -3.33333,
                                  -2.33333, -0.933333, -0.266667, 0.0};
  const std::vector<double> c1 = {1.0,     1.01069, 1.00031, 1.0032, 28365300000000.0,
                                  1.00478, 1.01316, 1.01069, 1.0};
  const std::vector<double> c2 = {0.0,     6.75e-06, 6.98075e-08, 3.21322e-07, 8.04591e+22,
                                  4.8e-07, 3e-06,    6.75e-06,    0.0};
  const std::vector<double> c3 = {0.05, 0.025, 0.015, 0.01, 0.01, 0.01, 0.015, 0.025, 0.05};
  // The entries are half the difference of the normalized slopes at a knot. At x = 0 the
  // difference is mere rounding, and c1 and c2 are huge there, so the kernel has to cope with such
  // a combination.
  const std::vector<double> c4 = {0.0, -0.266667, -2.62222, 1.22222, 2.44249e-15,
                                  1.0, 0.4,       0.266667, 0.0};
  const NUV_InterpCoefficients coef{c0.data(), c1.data(), c2.data(), c3.data(),
                                    c4.data(), nullptr,   nullptr};
  const NUV_InterpCoefficients* coefs[] = {&coef};
  const NUV_CurveColumn column{NUV_INTERP_HYPERBOLIC, 0.0, NUV_RANGE_EXTRAPOLATE};
  const double* ys[] = {y.data()};
  const NUV_Curve table{9, 1, &column, x.data(), ys, coefs, "beta.curve", 1, nullptr, {-1, 0}};
  NUV_Curve curve;
  // An assertion rather than an expectation, since everything after it reads the copied curve.
  ASSERT_EQ(NUV_CopyCurves(&curve, &table, 1, nullptr), 0);
  NUV_CurveState s = Fresh();
  // Evaluation counts as continuous integration from here on, but no indicator is passed, so the
  // search stays free and one state can serve knots in sequence.
  md().event = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    // The tolerance leaves room for the rounding of the corners, which moves the curve off its
    // ordinates at the knots.
    EXPECT_NEAR(NUV_CurveValue(&curve, &s, &md(), nullptr, x[i]), y[i], 2e-3) << i;
  }
  EXPECT_EQ(md().messageCount, 0);
  // The evaluations above filled the scale cache of the copy.
  EXPECT_TRUE(curve.scaleCaches[0].computed);
  // Flat ends extrapolate flat; inside, the derivative entry is the difference of values.
  EXPECT_DOUBLE_EQ(NUV_CurveValue(&curve, &s, &md(), nullptr, 0.35), y[8]);
  EXPECT_EQ(NUV_CurveDerivative(&curve, &s, &md(), nullptr, 0.35, 1.0), 0.0);
  for (double xx : {-0.15, -0.06, -0.045, -0.011, 0.003, 0.021, 0.07}) {
    // The step is small compared with the shortest interval, 0.02, so a difference does not smear
    // over a neighbouring corner.
    const double h = 1e-7;
    const double fd = (NUV_CurveValue(&curve, &s, &md(), nullptr, xx + h) -
                       NUV_CurveValue(&curve, &s, &md(), nullptr, xx - h)) /
                      (2 * h);
    // The rate 2 must come out as a factor, so the result is compared with twice the difference
    // quotient.
    EXPECT_NEAR(NUV_CurveDerivative(&curve, &s, &md(), nullptr, xx, 2.0), 2.0 * fd,
                1e-5 * (1 + std::fabs(fd)))
        << xx;
  }
  NUV_ClearCurveScales(&curve, 1);  // each start of initialization fills the caches anew
  EXPECT_FALSE(curve.scaleCaches[0].computed);
  NUV_FreeCurveStates(&curve, 1, nullptr);
  EXPECT_EQ(curve.scaleCaches, nullptr);
}

}  // namespace
