// Fixture of the n-dimensional spline tests: grids built from a function, and short
// forms of the creations and evaluations.
#pragma once

#include <utility>
#include <vector>

#include "ndspline.h"
#include "spline_test_support.h"

// A grid of D axes with its values f(point), first axis fastest.
struct Grid {
  std::vector<std::vector<double>> axes;
  std::vector<double> values;
  std::vector<int> sizes;
  // These point into the inner buffers of axes, so a copied Grid would still refer to the source's
  // axes and must not outlive it.
  std::vector<const double*> pointers;

  template <class F>
  Grid(std::vector<std::vector<double>> a, F f) : axes(std::move(a)) {
    size_t total = 1;
    for (auto& axis : axes) {
      sizes.push_back(static_cast<int>(axis.size()));
      pointers.push_back(axis.data());
      total *= axis.size();
    }
    std::vector<double> point(axes.size());
    for (size_t p = 0; p < total; ++p) {
      // The flat index is split into one digit per axis, first axis first. With sizes 2 and 3, p =
      // 3 gives 3 % 2 = 1, then rest = 1 and 1 % 3 = 1, so the point is (axes[0][1], axes[1][1]).
      size_t rest = p;
      for (size_t k = 0; k < axes.size(); ++k) {
        point[k] = axes[k][rest % axes[k].size()];
        rest /= axes[k].size();
      }
      values.push_back(f(point));
    }
  }
  // Takes the values as given and checks no count: the caller supplies one per grid point, first
  // axis fastest.
  Grid(std::vector<std::vector<double>> a, std::vector<double> v)
      : axes(std::move(a)), values(std::move(v)) {
    for (auto& axis : axes) {
      sizes.push_back(static_cast<int>(axis.size()));
      pointers.push_back(axis.data());
    }
  }
  int dimension() const { return static_cast<int>(axes.size()); }
};

class NdSplineTest : public SplineTest {
 protected:
  int Linear(const Grid& g, std::vector<int> codes, int disc = 0) {
    int d = g.dimension();
    return lsplinitnd(&d, g.sizes.data(), g.pointers.data(), g.values.data(), codes.data(), &disc);
  }
  int Stairs(const Grid& g, std::vector<int> codes, int disc = 0) {
    int d = g.dimension();
    return csplinitnd(&d, g.sizes.data(), g.pointers.data(), g.values.data(), codes.data(), &disc);
  }
  int Cubic(const Grid& g, std::vector<int> codes, std::vector<int> modes, int method = 1,
            std::vector<double> slopes = {}) {
    int d = g.dimension(), disc = 0;
    // Two slope entries per axis are passed, whatever the caller gave: missing ones become 0 and
    // surplus ones are cut off.
    slopes.resize(2 * g.axes.size(), 0.0);
    return korsplinitnd(&method, &d, g.sizes.data(), g.pointers.data(), g.values.data(),
                        codes.data(), slopes.data(), modes.data(), &disc);
  }
  double Value(int h, std::vector<double> x) {
    // The start value makes an unwritten result stand out. EXPECT_EQ is needed here because
    // ASSERT_EQ cannot be used in a function that returns a value.
    double v = -999;
    EXPECT_EQ(spleval(&h, x.data(), &v), 1);
    return v;
  }
  double D1(int h, int direction, std::vector<double> x) {
    double v = -999;
    EXPECT_EQ(splevald(&h, &direction, x.data(), &v), 1);
    return v;
  }
  double D2(int h, int a, int b, std::vector<double> x) {
    int directions[] = {a, b};
    double v = -999;
    EXPECT_EQ(splevald2(&h, directions, x.data(), &v), 1);
    return v;
  }
  // The handle is used directly as an index, so it must come from a creation that succeeded.
  const NdSpline& Record(int h) { return GetNdSplineRegistry()->records[h]; }
};
