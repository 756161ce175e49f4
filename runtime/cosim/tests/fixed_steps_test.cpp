// How the fixed-step loop divides a communication step into fixed steps: a step a master means
// as N fixed steps, whatever its ends' rounding and however far from t = 0, and a span with a
// remainder of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "communication_step.h"
#include "decimal_time.h"

namespace {

// The ends of the first 50 steps of a grid of perSecond steps a second from t0, in the three
// ways masters compute them: t0 + n H, t += H, and the decimal times.
std::vector<std::vector<double>> GridsFrom(double t0, int perSecond) {
  const double step = 1.0 / perSecond;
  std::vector<std::vector<double>> grids(3);
  double summed = t0;
  for (int n = 0; n <= 50; ++n) {
    grids[0].push_back(t0 + n * step);
    grids[1].push_back(summed);
    grids[2].push_back(DecimalTime(t0, n, perSecond));
    summed += step;
  }
  return grids;
}

constexpr const char* kGridNames[] = {"t0 + n H", "t += H", "decimal"};

// Every communication step of those grids is H / h fixed steps of h, also with its end a few
// ulps away, from t = 0 to where an ulp of the time is a few hundred-thousandths of h.
TEST(FixedStepCount, AStepOfNFixedStepsRunsNOfThemWhereverItsEndsAreRounded) {
  struct Grid {
    double h;
    int perSecond;
    long long count;  // fixed steps in one communication step
  };
  constexpr Grid kGrids[] = {{5e-5, 20, 1000},  {5e-5, 10, 2000}, {5e-5, 5, 4000}, {5e-5, 2, 10000},
                             {5e-5, 100, 200},  {5e-5, 1000, 20}, {1e-3, 10, 100}, {1e-3, 1, 1000},
                             {2.5e-4, 4, 1000}, {1e-4, 100, 100}, {5e-5, 1, 20000}};
  const double starts[] = {0.0, 0.3, 1.0, -1.0, -0.25, 7.0 / 3, 1e3, 1e5, 123456.789, 1e8};
  int failures = 0;
  for (const Grid& g : kGrids) {
    for (double t0 : starts) {
      const std::vector<std::vector<double>> grids = GridsFrom(t0, g.perSecond);
      for (size_t k = 0; k < grids.size(); ++k) {
        const std::vector<double>& t = grids[k];
        for (size_t n = 0; n + 1 < t.size(); ++n) {
          double end = t[n + 1];
          for (int ulp = 0; ulp < 3; ++ulp) end = std::nextafter(end, -HUGE_VAL);
          for (int ulp = -3; ulp <= 3; ++ulp, end = std::nextafter(end, HUGE_VAL)) {
            const FixedSteps s = FixedStepsOver(t0, t[n], end, g.h);
            if (s.count == g.count && std::fabs(s.length - g.h) <= 1e-4 * g.h) continue;
            if (++failures <= 10)
              ADD_FAILURE() << "h " << g.h << ", H 1/" << g.perSecond << ", " << kGridNames[k]
                            << " from " << t0 << ", step " << n << ", end " << ulp
                            << " ulps off: " << s.count << " steps of " << s.length;
          }
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// A span of N h and a remainder more than rounding: as many steps as cover it when they are
// within 0.1 % of h, else as many as fit in it, and none when not even one fits. Worked by
// hand: 2000.3 h is 2001 steps of 0.99965 h; 500.3 h as 501 would be 0.14 % short of h.
TEST(FixedStepCount, ASpanWithARemainderOfItsOwnTakesTheStepsNearestTheFixedStep) {
  constexpr double h = 5e-5;
  const struct {
    double multiple;  // the span in fixed steps
    long long count;
  } rows[] = {{200, 200},
              {0.3, 0},
              {0.9995, 1},
              {0.998, 0},
              {1.2, 1},
              {1.0005, 1},
              {2.7, 2},
              {500.3, 500},
              {999.5, 1000},
              {999.7, 1000},
              {1000.3, 1001},
              {2000.3, 2001},
              {2000 + 1e-6, 2001},
              {2000 - 1e-6, 2000},
              {1000 + 1e-5, 1001}};
  for (double start : {0.0, 0.3, 1.0, -1.0, 1e3}) {
    for (const auto& row : rows) {
      const double end = start + row.multiple * h;
      const FixedSteps s = FixedStepsOver(start, start, end, h);
      EXPECT_EQ(s.count, row.count) << row.multiple << " h from " << start;
      if (s.count > 0) {
        EXPECT_NEAR(s.length * s.count, end - start, 1e-12 * (end - start));
      }
    }
  }
}

}  // namespace
