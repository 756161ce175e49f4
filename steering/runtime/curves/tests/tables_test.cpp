// Tables at grid points, between them and outside the grid, for each first-axis kind, with
// partials and time derivatives checked against closed forms the interpolation reproduces
// exactly (multilinear, or cubic along the first axis) and against finite differences.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <vector>

#include "curve_fixture.h"
#include "nuv_tables.h"

namespace {

using Fn = std::function<double(double, double, double)>;

// Builds one table from closed-form functions and owns the arrays its source description points
// to. The constructor fills the members, describes them in a local NUV_Table2D and hands that to
// NUV_CopyTables2D; the destructor releases what the copy set up. The pointer from get() is valid
// only while this object lives.
class TestTable {
 public:
  // f gives the values; fx (for a cubic first axis) the exact slopes along x.
  TestTable(std::vector<double> x, std::vector<double> y, std::vector<double> z,
            std::array<NUV_TableAxis, 3> axes, const Fn& f, const Fn& fx = nullptr)
      : x_(std::move(x)), y_(std::move(y)), z_(std::move(z)), axes_(axes) {
    const size_t nx = x_.size(), ny = y_.size(), nz = z_.size();
    // x runs fastest, then y, then z, so point (i, j, k) sits at (k * ny + j) * nx + i. With four
    // x and three y points, (2, 1, 0) is value 6.
    for (size_t k = 0; k < nz; ++k)
      for (size_t j = 0; j < ny; ++j)
        for (size_t i = 0; i < nx; ++i) values_.push_back(f(x_[i], y_[j], z_[k]));
    // Sized once, before any address is taken: coef_ keeps raw pointers into these vectors, so
    // resizing or reassigning them later would leave it dangling.
    arrays_.resize(ny * nz);
    for (size_t line = 0; line < ny * nz; ++line) {
      auto& a = arrays_[line];
      for (auto& v : a) v.assign(nx, 0.0);
      const double yj = y_[line % ny], zk = z_[line / ny];
      const double* v = &values_[line * nx];
      // Exact slopes take precedence over corner data; a table that needs neither keeps its three
      // arrays at zero.
      if (fx) {
        for (size_t i = 0; i < nx; ++i) a[0][i] = fx(x_[i], yj, zk);
      } else if (axes_[0].method == NUV_INTERP_PARABOLIC) {
        std::vector<double> lineValues(v, v + nx);
        // One scale per line, taken from that line's own values; both slopes below are stored
        // divided by it.
        const double s = curvetest::TestCurve::Scale(x_, lineValues);
        for (size_t i = 0; i < nx; ++i) {
          // Indices of the segments left and right of point i. An end point has one neighbour, so
          // both fall on the same segment: with four points, i = 0 gives 0 and 0, and i = 3 gives
          // 2 and 2.
          const size_t l = i == 0 ? 0 : i - 1, r = i + 1 < nx ? i : nx - 2;
          a[0][i] = (v[l + 1] - v[l]) / (x_[l + 1] - x_[l]) / s;
          a[1][i] = (v[r + 1] - v[r]) / (x_[r + 1] - x_[r]) / s;
          // 1e300 stands in for the missing neighbour of an end point, so fmin picks the side that
          // exists. For kX the stored results are 0.3, 0.3, 0.45 and 0.45.
          const double hl = i == 0 ? 1e300 : x_[i] - x_[i - 1],
                       hr = i + 1 < nx ? x_[i + 1] - x_[i] : 1e300;
          a[2][i] = 0.3 * std::fmin(hl, hr);
        }
      }
      coef_.push_back({a[0].data(), a[1].data(), a[2].data(), nullptr, nullptr, nullptr, nullptr});
    }
    // Runs only once coef_ is complete, because a push_back may move its elements and invalidate
    // addresses taken earlier.
    for (auto& c : coef_) coefPtrs_.push_back(&c);
    NUV_Table2D source{};
    source.nx = static_cast<uint32_t>(nx);
    source.ny = static_cast<uint32_t>(ny);
    source.nz = static_cast<int32_t>(nz);
    source.axes = axes_.data();
    source.xAxis = x_.data();
    source.yAxis = y_.data();
    source.zAxis = z_.data();
    source.values = values_.data();
    source.coefficients = coefPtrs_.data();
    source.scaleCacheCount = static_cast<uint32_t>(ny * nz);
    NUV_CopyTables2D(&table_, &source, 1, nullptr);
  }
  ~TestTable() { NUV_FreeTableStates(&table_, 1, nullptr); }
  const NUV_Table2D* get() const { return &table_; }

 private:
  std::vector<double> x_, y_, z_, values_;
  std::array<NUV_TableAxis, 3> axes_;
  std::vector<std::array<std::vector<double>, 3>> arrays_;
  std::vector<NUV_InterpCoefficients> coef_;
  std::vector<const NUV_InterpCoefficients*> coefPtrs_;
  NUV_Table2D table_{};
};

// Extrapolation is the default, so a test that wants an axis without any range flag has to pass 0
// explicitly.
constexpr NUV_TableAxis Axis(int32_t method, int32_t flags = NUV_RANGE_EXTRAPOLATE) {
  return {method, flags};
}

// The x cells are 1, 1.5 and 1.5 wide, so a result that assumed even spacing would not match. The
// y grid starts at -1, which keeps mirroring about the first grid point distinct from mirroring
// about zero.
const std::vector<double> kX = {0.0, 1.0, 2.5, 4.0};
const std::vector<double> kY = {-1.0, 0.0, 2.0};
const std::vector<double> kZ = {0.0, 1.0, 3.0};

// Short wrappers around the table functions. Each one evaluates with a new state, so a result
// cannot depend on the interval an earlier call found; tests about remembered intervals keep their
// own state and call the NUV functions directly.
class SteeringTableTest : public curvetest::CurveFixture {
 protected:
  // Interval -1 on each axis means that none has been located yet.
  NUV_TableState Fresh3() { return NUV_TableState{{{-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}}}; }
  double V2(const NUV_Table2D* t, double x, double y) {
    NUV_TableState s = Fresh3();
    return NUV_Table2DValue(x, y, t, &s, nullptr, &md());
  }
  double V3(const NUV_Table2D* t, double x, double y, double z) {
    NUV_TableState s = Fresh3();
    return NUV_Table3DValue(t, &s, &md(), nullptr, x, y, z);
  }
  // The two flags select the axis to differentiate by: (1, 0) is d/dx and (0, 1) is d/dy.
  double P2(const NUV_Table2D* t, double x, double y, int16_t dx, int16_t dy) {
    NUV_TableState s = Fresh3();
    return NUV_Table2DPartial(t, &s, &md(), nullptr, x, y, dx, dy);
  }
  // Here (1, 0) means the second derivative along x and (1, 1) the mixed one, unlike in P2, where
  // the flags name a first derivative.
  double S2(const NUV_Table2D* t, double x, double y, int16_t a, int16_t b) {
    NUV_TableState s = Fresh3();
    return NUV_Table2DSecondPartial(t, &s, &md(), nullptr, x, y, a, b);
  }
  double P3(const NUV_Table2D* t, double x, double y, double z, int16_t a, int16_t b, int16_t c) {
    NUV_TableState s = Fresh3();
    return NUV_Table3DPartial(t, &s, &md(), nullptr, x, y, z, a, b, c);
  }
  double S3(const NUV_Table2D* t, double x, double y, double z, int16_t a, int16_t b, int16_t c) {
    NUV_TableState s = Fresh3();
    return NUV_Table3DSecondPartial(t, &s, &md(), nullptr, x, y, z, a, b, c);
  }
};

// Linear in x for fixed y and the reverse, so one formula holds in every cell and beyond the grid.
// Its partials are 2 + 0.5y and -1 + 0.5x, and the mixed one is 0.5.
double Bilinear(double x, double y, double) { return 1 + 2 * x - y + 0.5 * x * y; }

TEST_F(SteeringTableTest, BilinearTableIsReproducedEverywhereWithItsPartials) {
  TestTable t(kX, kY, {0.0},
              {Axis(NUV_INTERP_LINEAR), Axis(NUV_INTERP_LINEAR), Axis(NUV_INTERP_LINEAR)},
              Bilinear);
  for (double x : kX)
    for (double y : kY) EXPECT_DOUBLE_EQ(V2(t.get(), x, y), Bilinear(x, y, 0)) << x << "," << y;
  // The x values lie below the grid, inside a cell, on a grid point, in the last cell and above
  // the grid; the y values likewise include both outsides.
  for (double x : {-2.0, 0.4, 1.0, 3.3, 6.0})
    for (double y : {-3.0, -0.5, 1.2, 5.0}) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      EXPECT_NEAR(V2(t.get(), x, y), Bilinear(x, y, 0), 1e-12);
      EXPECT_NEAR(P2(t.get(), x, y, 1, 0), 2 + 0.5 * y, 1e-12);
      EXPECT_NEAR(P2(t.get(), x, y, 0, 1), -1 + 0.5 * x, 1e-12);
      EXPECT_EQ(S2(t.get(), x, y, 1, 0), 0.0);
      EXPECT_NEAR(S2(t.get(), x, y, 1, 1), 0.5, 1e-12);  // the cell's twist
    }
  // With no flag set the first partial is 0, and so is the second partial along y alone, since y
  // is interpolated linearly.
  EXPECT_EQ(P2(t.get(), 0.4, 1.2, 0, 0), 0.0);
  EXPECT_EQ(S2(t.get(), 0.4, 1.2, 0, 1), 0.0);

  // x(t) = 0.4 + 0.6 t - 0.2 t^2, y(t) = 1.2 - t + 0.3 t^2: exact chain rule at t = 0.
  NUV_TableState s = Fresh3();
  const double h = 1e-4;
  // Moves along the path through V2, so the differences below do not use the derivative code under
  // test. By hand, fx = 2.6 and fy = -0.8 at the start, giving a first derivative of 2.6 * 0.6 +
  // 0.8 = 2.36 and a second of -1.04 - 0.48 - 0.6 = -2.12, where the last term is twice the twist
  // times both speeds.
  auto T = [&](double tt) {
    return V2(t.get(), 0.4 + 0.6 * tt - 0.2 * tt * tt, 1.2 - tt + 0.3 * tt * tt);
  };
  EXPECT_NEAR(NUV_Table2DDerivative(t.get(), &s, &md(), nullptr, 0.4, 1.2, 0.6, -1.0),
              (T(h) - T(-h)) / (2 * h), 1e-8);
  EXPECT_NEAR(
      NUV_Table2DSecondDerivative(t.get(), &s, &md(), nullptr, 0.4, 1.2, 0.6, -1.0, -0.4, 0.6),
      (T(h) - 2 * T(0) + T(-h)) / (h * h), 1e-5);
  // With all rates zero the result is 0 and no interval is searched for, which the state still
  // holding -1 shows.
  NUV_TableState untouched = Fresh3();
  EXPECT_EQ(NUV_Table2DSecondDerivative(t.get(), &untouched, &md(), nullptr, 0.4, 1.2, 0, 0, 0, 0),
            0.0);
  EXPECT_EQ(untouched.axes[0].interval, -1);
  EXPECT_EQ(untouched.axes[1].interval, -1);
}

TEST_F(SteeringTableTest, WithoutExtrapolationTheBoundaryCellContinuesSilently) {
  TestTable t(kX, kY, {0.0},
              {Axis(NUV_INTERP_LINEAR, 0), Axis(NUV_INTERP_LINEAR, 0), Axis(NUV_INTERP_LINEAR)},
              Bilinear);
  // Both arguments lie outside at once, so the four corner regions are covered. The values still
  // follow the boundary cell, and no message is counted although the axes lack the extrapolation
  // flag.
  for (double x : {-3.0, 7.0})
    for (double y : {-4.0, 9.0}) EXPECT_NEAR(V2(t.get(), x, y), Bilinear(x, y, 0), 1e-12);
  EXPECT_EQ(md().messageCount, 0);
}

// Cubic in x and linear in y. A cubic segment given exact end values and slopes reproduces it
// without error, so the tolerances below cover rounding alone.
double Cubic2(double x, double y, double) { return x * x * x * (1 + y) + y; }
double Cubic2x(double x, double y, double) { return 3 * x * x * (1 + y); }

TEST_F(SteeringTableTest, CubicFirstAxisGivesExactPartialsAndTangentExtrapolation) {
  TestTable t(kX, kY, {0.0},
              {Axis(NUV_INTERP_CUBIC), Axis(NUV_INTERP_LINEAR), Axis(NUV_INTERP_LINEAR)}, Cubic2,
              Cubic2x);
  for (double x : {0.0, 0.7, 1.0, 2.2, 3.9})
    for (double y : {-1.0, -0.3, 1.5}) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      EXPECT_NEAR(V2(t.get(), x, y), Cubic2(x, y, 0), 1e-11);
      EXPECT_NEAR(P2(t.get(), x, y, 1, 0), 3 * x * x * (1 + y), 1e-11);
      EXPECT_NEAR(P2(t.get(), x, y, 0, 1), x * x * x + 1, 1e-11);
      EXPECT_NEAR(S2(t.get(), x, y, 1, 0), 6 * x * (1 + y), 1e-10);
      EXPECT_NEAR(S2(t.get(), x, y, 1, 1), 3 * x * x, 1e-10);
    }
  // Beyond x = 4 the tangent line of each grid line; no curvature.
  EXPECT_NEAR(V2(t.get(), 5.0, 0.5), Cubic2(4, 0.5, 0) + 48 * 1.5, 1e-10);
  EXPECT_NEAR(P2(t.get(), 5.0, 0.5, 1, 0), 48 * 1.5, 1e-10);
  EXPECT_EQ(S2(t.get(), 5.0, 0.5, 1, 0), 0.0);
}

TEST_F(SteeringTableTest, CubicAndCornerMethodsOffTheFirstAxisInterpolateLinearly) {
  auto square = [](double, double y, double) { return y * y; };
  for (int32_t method : {NUV_INTERP_CUBIC, NUV_INTERP_PARABOLIC}) {
    TestTable t(kX, kY, {0.0}, {Axis(NUV_INTERP_LINEAR), Axis(method), Axis(NUV_INTERP_LINEAR)},
                square);
    // y = 1 is midway between the grid values 0 at y = 0 and 4 at y = 2, which makes both the
    // value and the slope 2.
    EXPECT_DOUBLE_EQ(V2(t.get(), 1.5, 1.0), 2.0) << method;  // the chord, not y^2 = 1
    EXPECT_DOUBLE_EQ(P2(t.get(), 1.5, 1.0, 0, 1), 2.0) << method;
  }
}

// Cubic in x, linear in y and in z, so the closed-form partials checked below hold in every cell.
// z = 4.0 lies above the z grid and exercises extrapolation there.
double Cubic3(double x, double y, double z) { return x * x * x * (1 + y) * (2 - z) + y * z + z; }
double Cubic3x(double x, double y, double z) { return 3 * x * x * (1 + y) * (2 - z); }

TEST_F(SteeringTableTest, ThreeAxesGiveEveryPartialAndTheChainRule) {
  TestTable t(kX, kY, kZ,
              {Axis(NUV_INTERP_CUBIC), Axis(NUV_INTERP_LINEAR), Axis(NUV_INTERP_LINEAR)}, Cubic3,
              Cubic3x);
  for (double x : {0.3, 1.0, 3.1})
    for (double y : {-0.6, 0.9})
      for (double z : {0.2, 1.0, 2.4, 4.0}) {
        SCOPED_TRACE(testing::Message() << x << "," << y << "," << z);
        EXPECT_NEAR(V3(t.get(), x, y, z), Cubic3(x, y, z), 1e-10);
        EXPECT_NEAR(P3(t.get(), x, y, z, 1, 0, 0), 3 * x * x * (1 + y) * (2 - z), 1e-10);
        EXPECT_NEAR(P3(t.get(), x, y, z, 0, 1, 0), x * x * x * (2 - z) + z, 1e-10);
        EXPECT_NEAR(P3(t.get(), x, y, z, 0, 0, 1), -x * x * x * (1 + y) + y + 1, 1e-10);
        EXPECT_NEAR(S3(t.get(), x, y, z, 1, 0, 0), 6 * x * (1 + y) * (2 - z), 1e-9);
        EXPECT_NEAR(S3(t.get(), x, y, z, 1, 1, 0), 3 * x * x * (2 - z), 1e-9);
        EXPECT_NEAR(S3(t.get(), x, y, z, 1, 0, 1), -3 * x * x * (1 + y), 1e-9);
        EXPECT_NEAR(S3(t.get(), x, y, z, 0, 1, 1), -x * x * x + 1, 1e-9);
      }
  // A first partial accepts one axis flag; two set flags yield 0 instead of a mixed derivative.
  EXPECT_EQ(P3(t.get(), 0.3, 0.9, 1.0, 1, 1, 0), 0.0);  // two flags
  EXPECT_EQ(P3(t.get(), 0.3, 0.9, 1.0, 0, 1, 1), 0.0);
  EXPECT_DOUBLE_EQ(P3(t.get(), 0.3, 0.9, 1.2, 0, 0, 0),
                   P3(t.get(), 0.3, 0.9, 1.2, 0, 0, 1));  // none: d/dz
  EXPECT_EQ(S3(t.get(), 0.3, 0.9, 1.2, 1, 1, 1), 0.0);

  NUV_TableState s = Fresh3();
  // The rates passed below are the derivatives of these paths at 0: first 0.5, -0.7 and 0.3,
  // second 0.2, 0 and -1. Change them together.
  auto X = [](double tt) { return 1.2 + 0.5 * tt + 0.1 * tt * tt; };
  auto Y = [](double tt) { return 0.4 - 0.7 * tt; };
  auto Z = [](double tt) { return 1.6 + 0.3 * tt - 0.5 * tt * tt; };
  auto T = [&](double tt) { return V3(t.get(), X(tt), Y(tt), Z(tt)); };
  const double h = 1e-4;
  EXPECT_NEAR(NUV_Table3DDerivative(t.get(), &s, &md(), nullptr, X(0), Y(0), Z(0), 0.5, -0.7, 0.3),
              (T(h) - T(-h)) / (2 * h), 1e-7);
  EXPECT_NEAR(NUV_Table3DSecondDerivative(t.get(), &s, &md(), nullptr, X(0), Y(0), Z(0), 0.5, -0.7,
                                          0.3, 0.2, 0.0, -1.0),
              (T(h) - 2 * T(0) + T(-h)) / (h * h), 1e-4);

  // One layer: a 2-D table; one line: a 1-D table.
  TestTable flat(kX, kY, {0.5},
                 {Axis(NUV_INTERP_CUBIC), Axis(NUV_INTERP_LINEAR), Axis(NUV_INTERP_LINEAR)}, Cubic3,
                 Cubic3x);
  // With a single z layer the z argument has no effect, so 9.0 gives the layer at 0.5. The
  // expected curvature therefore uses 2 - 0.5 = 1.5 as its z factor, and the mixed x-z derivative
  // is 0.
  EXPECT_DOUBLE_EQ(V3(flat.get(), 1.7, 0.2, 9.0), V2(flat.get(), 1.7, 0.2));
  EXPECT_EQ(S3(flat.get(), 1.7, 0.2, 9.0, 1, 0, 1), 0.0);
  EXPECT_NEAR(S3(flat.get(), 1.7, 0.2, 9.0, 1, 0, 0), 6 * 1.7 * 1.2 * 1.5, 1e-10);
  TestTable line(kX, {0.0}, {0.0},
                 {Axis(NUV_INTERP_CUBIC), Axis(NUV_INTERP_LINEAR), Axis(NUV_INTERP_LINEAR)}, Cubic2,
                 Cubic2x);
  NUV_TableState s1 = Fresh3();
  // A single y line likewise ignores y = 123, leaving the plain curve along x.
  EXPECT_DOUBLE_EQ(V2(line.get(), 1.7, 123.0),
                   NUV_Table1DValue(1.7, line.get(), &s1, nullptr, &md()));
  EXPECT_NEAR(S2(line.get(), 1.7, 123.0, 1, 0), 6 * 1.7, 1e-10);
  EXPECT_EQ(S2(line.get(), 1.7, 123.0, 1, 1), 0.0);
}

TEST_F(SteeringTableTest, ConstantFirstAxisHoldsValuesAndIsHeldWhileIntegrating) {
  TestTable t(kX, kY, {0.0},
              {Axis(NUV_INTERP_CONSTANT), Axis(NUV_INTERP_LINEAR), Axis(NUV_INTERP_LINEAR)},
              Bilinear);
  // A constant axis holds the value of the grid point at or below the argument: 2.4 still gives
  // the value at 1.0, and past the end the last point's value stays.
  EXPECT_EQ(V2(t.get(), 1.0, 0.0), Bilinear(1.0, 0.0, 0));
  EXPECT_EQ(V2(t.get(), 2.4, 0.0), Bilinear(1.0, 0.0, 0));
  EXPECT_EQ(V2(t.get(), 4.0, 0.0), Bilinear(4.0, 0.0, 0));
  EXPECT_EQ(V2(t.get(), 8.0, 0.0), Bilinear(4.0, 0.0, 0));
  EXPECT_EQ(P2(t.get(), 1.7, 0.5, 1, 0), 0.0);
  // This state is shared by the calls down to the end of the test, because the interval it
  // remembers is what is being checked. Their order matters.
  NUV_TableState s = Fresh3();
  double ind[3] = {0, 0, 0};
  NUV_Table2DValue(8.0, 0.5, t.get(), &s, ind, &md());
  EXPECT_EQ(ind[0], 1.0);  // last point of a constant axis
  // While integrating with indicators the constant axis keeps its interval; its indicator
  // changes sign where the argument crossed the next abscissa.
  NUV_Table2DValue(1.5, 0.5, t.get(), &s, ind, &md());
  EXPECT_EQ(s.axes[0].interval, 1);
  EXPECT_DOUBLE_EQ(ind[0], -(0.5 * 1.0));
  // With event at 0 the interval stays at 1 although 2.7 is past 2.5, so the value of x = 1.0 is
  // kept. The indicator becomes -(1.7 * -0.2) = 0.34, positive where it was -0.5 before. Setting
  // event to 1 then lets the interval move to 2.
  md().event = 0;
  EXPECT_DOUBLE_EQ(NUV_Table2DValue(2.7, 0.5, t.get(), &s, ind, &md()), Bilinear(1.0, 0.5, 0));
  EXPECT_EQ(s.axes[0].interval, 1);
  EXPECT_GT(ind[0], 0.0);
  md().event = 1;
  EXPECT_DOUBLE_EQ(NUV_Table2DValue(2.7, 0.5, t.get(), &s, ind, &md()), Bilinear(2.5, 0.5, 0));
  EXPECT_EQ(s.axes[0].interval, 2);
}

TEST_F(SteeringTableTest, IndicatorsAreSignedDistanceProductsPerAxis) {
  TestTable t(kX, kY, {0.0},
              {Axis(NUV_INTERP_LINEAR), Axis(NUV_INTERP_LINEAR), Axis(NUV_INTERP_LINEAR)},
              Bilinear);
  NUV_TableState s = Fresh3();
  double ind[3] = {0, 0, 0};
  NUV_Table2DValue(0.5, 1.0, t.get(), &s, ind, &md());
  // Inside the grid the indicator is the product of the distances to both ends of the interval,
  // negated in odd intervals. It therefore passes through zero and changes sign when the argument
  // crosses a grid point.
  EXPECT_DOUBLE_EQ(ind[0], 0.5 * 0.5);     // interval 0
  EXPECT_DOUBLE_EQ(ind[1], -(1.0 * 1.0));  // interval 1, odd
  NUV_Table2DValue(6.0, -3.0, t.get(), &s, ind, &md());
  EXPECT_DOUBLE_EQ(ind[0], 4.0 - 6.0);    // above, four points
  EXPECT_DOUBLE_EQ(ind[1], -3.0 - -1.0);  // below
}

TEST_F(SteeringTableTest, PeriodicFirstAxisWrapsExactMultiplesToTheLastAbscissa) {
  TestTable t(kX, kY, {0.0},
              {Axis(NUV_INTERP_LINEAR, NUV_RANGE_PERIODIC), Axis(NUV_INTERP_LINEAR),
               Axis(NUV_INTERP_LINEAR)},
              Bilinear);
  // The period is 4. Both 5.5 and -2.5 wrap to 1.5, while 8.0 lands on the last abscissa, where
  // the value is 9.5; the first one would give 0.5.
  EXPECT_NEAR(V2(t.get(), 8.0, 0.5), Bilinear(4.0, 0.5, 0), 1e-12);
  EXPECT_NEAR(V2(t.get(), 5.5, 0.5), Bilinear(1.5, 0.5, 0), 1e-12);
  EXPECT_NEAR(V2(t.get(), -2.5, 0.5), Bilinear(1.5, 0.5, 0), 1e-12);
}

TEST_F(SteeringTableTest, MirroredAxesArePointSymmetricWithConsistentDerivatives) {
  TestTable tx(kX, kY, {0.0},
               {Axis(NUV_INTERP_CUBIC, NUV_RANGE_MIRROR | NUV_RANGE_EXTRAPOLATE),
                Axis(NUV_INTERP_LINEAR), Axis(NUV_INTERP_LINEAR)},
               Cubic2, Cubic2x);
  TestTable ty(
      kX, kY, {0.0},
      {Axis(NUV_INTERP_CUBIC), Axis(NUV_INTERP_LINEAR, NUV_RANGE_MIRROR | NUV_RANGE_EXTRAPOLATE),
       Axis(NUV_INTERP_LINEAR)},
      Cubic2, Cubic2x);
  const double h = 1e-6;
  for (double d : {0.4, 1.3}) {
    // Mirroring reflects through the first grid point: f(first - d) = 2 f(first) - f(first + d).
    // For d = 0.4 and y = 0.5 that is 2 * 0.5 - 0.596 = 0.404. The next check does the same about
    // y = -1.
    EXPECT_NEAR(V2(tx.get(), -d, 0.5), 2 * Cubic2(0, 0.5, 0) - Cubic2(d, 0.5, 0), 1e-11);
    EXPECT_NEAR(V2(ty.get(), 1.5, -1 - d), 2 * Cubic2(1.5, -1, 0) - Cubic2(1.5, -1 + d, 0), 1e-11);
  }
  for (const NUV_Table2D* t : {tx.get(), ty.get()}) {
    // Each point lies in the mirrored region of one table and in the plain extrapolated region of
    // the other.
    for (auto p : std::vector<std::pair<double, double>>{{-0.7, 0.5}, {1.5, -2.2}}) {
      const double x = p.first, y = p.second;
      SCOPED_TRACE(testing::Message() << x << "," << y);
      EXPECT_NEAR(P2(t, x, y, 1, 0), (V2(t, x + h, y) - V2(t, x - h, y)) / (2 * h), 1e-6);
      EXPECT_NEAR(P2(t, x, y, 0, 1), (V2(t, x, y + h) - V2(t, x, y - h)) / (2 * h), 1e-6);
      // Differences the first partial rather than the values: a second difference would divide
      // rounding errors by h * h = 1e-12 and drown the result.
      EXPECT_NEAR(S2(t, x, y, 1, 0), (P2(t, x + h, y, 1, 0) - P2(t, x - h, y, 1, 0)) / (2 * h),
                  1e-5);
      EXPECT_NEAR(S2(t, x, y, 1, 1), (P2(t, x, y + h, 1, 0) - P2(t, x, y - h, 1, 0)) / (2 * h),
                  1e-5);
    }
  }
}

TEST_F(SteeringTableTest, CornerFirstAxisHasDerivativesOfItsValues) {
  TestTable t(kX, kY, {0.0},
              {Axis(NUV_INTERP_PARABOLIC), Axis(NUV_INTERP_LINEAR), Axis(NUV_INTERP_LINEAR)},
              [](double x, double y, double) { return std::fabs(x - 1.0) * (1 + y) + 0.3 * x; });
  EXPECT_NE(V2(t.get(), 1.0, 0.0), 0.3);  // rounded corner at the knot
  NUV_Table2D* copy = const_cast<NUV_Table2D*>(t.get());
  EXPECT_TRUE(copy->scaleCaches[1].computed);  // line (1, 0), the one at y = 0
  NUV_ClearTableScales(copy, 1);
  EXPECT_FALSE(copy->scaleCaches[1].computed);
  EXPECT_NEAR(V2(t.get(), 1.75, 0.0), 0.75 + 0.525, 1e-12);  // outside every band
  const double h = 1e-6;
  // 0.9 and 1.05 lie close to the bend at x = 1, the others away from it or near the knot at 2.5,
  // where the data run straight.
  for (double x : {0.9, 1.05, 1.75, 2.6, 3.5}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(P2(t.get(), x, 0.7, 1, 0),
                (V2(t.get(), x + h, 0.7) - V2(t.get(), x - h, 0.7)) / (2 * h), 1e-6);
    EXPECT_NEAR(S2(t.get(), x, 0.7, 1, 0),
                (P2(t.get(), x + h, 0.7, 1, 0) - P2(t.get(), x - h, 0.7, 1, 0)) / (2 * h), 1e-4);
  }
}

TEST_F(SteeringTableTest, AccessorsAndMissingInputs) {
  TestTable t(kX, kY, kZ,
              {Axis(NUV_INTERP_LINEAR), Axis(NUV_INTERP_LINEAR), Axis(NUV_INTERP_LINEAR)}, Cubic3);
  EXPECT_EQ(NUV_TableAxisFirst(t.get(), 1), -1.0);
  EXPECT_EQ(NUV_TableAxisLast(t.get(), 2), 3.0);
  EXPECT_EQ(NUV_TableAxisCount(t.get(), 0), 4);
  EXPECT_EQ(NUV_TableAxisPoint(t.get(), 0, 2), 2.5);
  // An index past the last point yields 0, and a bad axis or missing table yields limits that form
  // an empty range, DBL_MAX first and -DBL_MAX last.
  EXPECT_EQ(NUV_TableAxisPoint(t.get(), 0, 4), 0.0);
  EXPECT_EQ(NUV_TableAxisFirst(t.get(), 3), DBL_MAX);
  EXPECT_EQ(NUV_TableAxisLast(nullptr, 0), -DBL_MAX);
  EXPECT_EQ(NUV_TableAxisCount(nullptr, 0), 0);
  const double r0[] = {1, 2, 3}, r1[] = {4, 5, 6};
  const double* rows[] = {r0, r1};
  // The arguments (2, 1) reach rows[1][1], so the first counts from one and the second from zero.
  EXPECT_EQ(NUV_TableRowElement(2, 1, rows), 5.0);
  EXPECT_EQ(NUV_TableRowElement(1, 1, nullptr), 0.0);
  NUV_TableAxisState as{};
  as.method = NUV_INTERP_CIRCULAR;
  EXPECT_TRUE(NUV_TableAxisIsCorner(&as));
  as.flags = NUV_RANGE_PERIODIC;
  EXPECT_TRUE(NUV_TableAxisIsPeriodicOnly(&as));
  // Periodic-only means that no extrapolation flag accompanies the periodic one.
  as.flags |= NUV_RANGE_EXTRAPOLATE;
  EXPECT_FALSE(NUV_TableAxisIsPeriodicOnly(&as));
  NUV_TableState s = Fresh3();
  // A missing table, state or message data each gives 0 instead of a crash.
  EXPECT_EQ(NUV_Table2DValue(1.0, 1.0, nullptr, &s, nullptr, &md()), 0.0);
  EXPECT_EQ(NUV_Table3DValue(t.get(), nullptr, &md(), nullptr, 1, 1, 1), 0.0);
  EXPECT_EQ(NUV_Table2DPartial(t.get(), &s, nullptr, nullptr, 1, 1, 1, 0), 0.0);
}

}  // namespace
