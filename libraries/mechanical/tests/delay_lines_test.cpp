#include "delay_lines.h"

#include <fenv.h>

#include <cmath>
#include <utility>

#include "signal_test_support.h"

namespace {

class DelayLineTest : public SignalTest {
 protected:
  void SetUp() override {
    SignalTest::SetUp();
    SetFixedStepRun(204);
  }
  // The stored points of a line, oldest first.
  static std::vector<std::pair<double, double>> Points(int index) {
    const DelayLine& line = GetDelayLineTable()->lines[index];
    std::vector<std::pair<double, double>> points;
    for (int k = 0; k < line.pointCount; ++k) {
      const int slot = (line.startIndex + k) % line.capacity;
      points.emplace_back(line.times[slot], line.values[slot]);
    }
    return points;
  }
  static const DelayLine& Line(int index) { return GetDelayLineTable()->lines[index]; }
};

// Linear interpolation over samples sorted by time, held constant beyond both ends.
double Interpolate(const std::vector<std::pair<double, double>>& s, double x) {
  if (x <= s.front().first) return s.front().second;
  if (x >= s.back().first) return s.back().second;
  size_t k = 1;
  while (s[k].first < x) ++k;
  const auto& [t0, v0] = s[k - 1];
  const auto& [t1, v1] = s[k];
  return v0 + (v1 - v0) * (x - t0) / (t1 - t0);
}

TEST_F(DelayLineTest, FixedStepRampIsDelayedAndMergedToThreePoints) {
  const double d = 1;
  const int line = delinitdefault(&d);
  EXPECT_EQ(line, 0);
  const double h = 0.125;  // exact in binary, so the collinear slopes are equal
  for (int k = 0; k <= 24; ++k) {
    const double t = k * h;
    const double read = delay(&line, &t, &t);
    EXPECT_NEAR(read, t < 1 ? 0.0 : t - 1, 1e-14) << t;
    if (k >= 2) {
      const auto points = Points(line);
      ASSERT_EQ(points.size(), 3u) << t;
      EXPECT_EQ(points[0].first, 0);
      EXPECT_EQ(points[1].first, h);
      EXPECT_EQ(points[2].first, t);
    }
  }
}

TEST_F(DelayLineTest, ReadsInterpolateTheStoredSamples) {
  const double d = 0.5;
  const int line = delinitdefault(&d);
  std::vector<std::pair<double, double>> samples;
  for (int k = 0; k <= 40; ++k) {
    const double t = 0.037 * k, v = std::sin(3 * t) + 0.2 * t * t;
    const double requested[] = {0.5, 0.21, 0.05, 0.9, 0.0, -1.0};
    double reads[6];
    for (int r = 0; r < 6; ++r) {
      reads[r] = vdelay(&line, &t, &v, &requested[r]);
      if (r == 0) samples.emplace_back(t, v);
    }
    // Every call on a fixed-step line stores its pair: each sample six times over.
    const auto points = Points(line);
    ASSERT_EQ(points.size(), 6 * samples.size());
    std::vector<std::pair<double, double>> distinct;
    for (const auto& p : points)
      if (distinct.empty() || distinct.back() != p) distinct.push_back(p);
    ASSERT_EQ(distinct, samples) << "no point merged for a curved signal";
    EXPECT_NEAR(reads[0], Interpolate(samples, t - 0.5), 1e-14);
    EXPECT_NEAR(reads[1], Interpolate(samples, t - 0.21), 1e-14);
    EXPECT_NEAR(reads[2], Interpolate(samples, t - 0.05), 1e-14);
    EXPECT_NEAR(reads[3], Interpolate(samples, t - 0.5), 1e-14);  // at most the line's delay
    EXPECT_EQ(reads[4], v);                                       // no delay: the current value
    EXPECT_EQ(reads[5], v);
  }
}

TEST_F(DelayLineTest, InterpolationCornerCases) {
  const double times[] = {2, 3, 4, 1};  // oldest at slot 3: 1, 2, 3, 4
  const double values[] = {20, 20, 50, 10};
  const struct {
    double x, expected;
  } cases[] = {{0, 10}, {1, 10}, {1.5, 15}, {2, 20}, {2.7, 20}, {3.5, 35}, {4, 50}, {9, 50}};
  for (const auto& c : cases) EXPECT_EQ(delinterp(3, 4, 4, c.x, times, values), c.expected) << c.x;
}

TEST_F(DelayLineTest, RepeatedTimesAreKeptAndEarlierTimesDropped) {
  using Points_ = std::vector<std::pair<double, double>>;
  const struct {
    const char* name;
    Points_ feed, expected;
  } cases[] = {
      // A second value at the newest time is appended (a jump); an earlier time is dropped.
      {"jump",
       {{0, 1}, {0.5, 4}, {0.5, 2}, {0.25, 9}, {1, 0}},
       {{0, 1}, {0.5, 4}, {0.5, 2}, {1, 0}}},
      // Three values at one time: the slopes towards the last two are both +inf, so the
      // collinear merge replaces the newest point; downwards both are -inf.
      {"merged", {{0, 0}, {1, 1}, {2, 2}, {2, 3}, {2, 4}}, {{0, 0}, {1, 1}, {2, 2}, {2, 4}}},
      {"merged down", {{0, 0}, {1, 1}, {2, 2}, {2, 1}, {2, 0}}, {{0, 0}, {1, 1}, {2, 2}, {2, 0}}},
      // A repeated pair has no slope (0/0): it never merges, nor does the pair after it.
      {"repeated",
       {{0, 0}, {1, 1}, {2, 2}, {2, 2}, {3, 5}},
       {{0, 0}, {1, 1}, {2, 2}, {2, 2}, {3, 5}}},
      // An infinite slope before a finite one: no merge.
      {"after a jump", {{0, 0}, {1, 1}, {1, 3}, {2, 5}}, {{0, 0}, {1, 1}, {1, 3}, {2, 5}}},
  };
  for (const auto& c : cases) {
    const double d = 1;
    const int line = delinitdefault(&d);
    // A host with traps would stop at a division by the zero width of a jump.
    feclearexcept(FE_ALL_EXCEPT);
    for (const auto& [t, v] : c.feed) delay(&line, &t, &v);
    EXPECT_EQ(fetestexcept(FE_DIVBYZERO | FE_INVALID), 0) << c.name;
    EXPECT_EQ(Points(line), c.expected) << c.name;
  }
  // Reads on either side of the jump use its left and its right value.
  const int jump = 0;
  const double t = 1, v = 0;
  const struct { double requested, expected; } reads[] = {{0.25, 1}, {0.75, 2.5}};
  for (const auto& r : reads)
    EXPECT_DOUBLE_EQ(vdelay(&jump, &t, &v, &r.requested), r.expected) << r.requested;
}

TEST_F(DelayLineTest, FullBufferDropsOldPointsOrDoubles) {
  const double d = 1;
  const int small = 2;
  const int line = delinit2(&d, &small);
  EXPECT_EQ(capture.Err(),
            "\n\nIn call to delinit2 number of data points is unsuitable\nSupplied value 2 "
            "changed to 4\n");
  ASSERT_EQ(Line(line).capacity, 4);
  // Alternating values: nothing is collinear.
  std::vector<std::pair<double, double>> expected;
  int fed = 0;
  auto feed = [&](double t) {
    const double v = (fed++ % 2 ? -1 : 1) * (1 + t);
    delay(&line, &t, &v);
    expected.emplace_back(t, v);
  };
  for (double t : {0.0, 0.25, 0.5, 0.75}) feed(t);
  EXPECT_EQ(Line(line).pointCount, 4);
  // 1.0 - 0 reaches the delay: the oldest point goes, the capacity stays.
  feed(1.0);
  expected.erase(expected.begin());
  EXPECT_EQ(Line(line).capacity, 4);
  EXPECT_EQ(Line(line).startIndex, 1);
  EXPECT_EQ(Points(line), expected);
  // 1.125 - 0.25 is within the delay: the buffer doubles although its points wrap.
  feed(1.125);
  EXPECT_EQ(Line(line).capacity, 8);
  EXPECT_EQ(Line(line).startIndex, 5);
  EXPECT_EQ(Points(line), expected);
  for (double t : {1.25, 1.375, 1.5}) feed(t);
  EXPECT_EQ(Line(line).pointCount, 8);
  // Full again, and 1.625 - 0.25 exceeds the delay: one point goes.
  feed(1.625);
  expected.erase(expected.begin());
  EXPECT_EQ(Line(line).capacity, 8);
  EXPECT_EQ(Points(line), expected);
  const double t = 1.7, v = 0.3, requested = 0.8;
  expected.erase(expected.begin());
  expected.emplace_back(t, v);
  EXPECT_NEAR(vdelay(&line, &t, &v, &requested), Interpolate(expected, t - requested), 1e-14);
  EXPECT_EQ(Points(line), expected);
}

TEST_F(DelayLineTest, MinimumSpacingDropsClosePoints) {
  const double d = 1, spacing = 0.1;
  const int n = 1000, owner = 3;
  const int line = delinit3(&d, &n, &spacing, "SIGX", &owner);
  EXPECT_STREQ(Line(line).ownerName, "SIGX");
  std::vector<double> kept;
  for (double t : {0.0, 0.02, 0.05, 0.07, 0.2, 0.25, 0.31, 0.35}) {
    const double v = t * t;
    delay(&line, &t, &v);
  }
  for (const auto& p : Points(line)) kept.push_back(p.first);
  // The first three are always stored; then a point must lie 0.1 past the newest one.
  EXPECT_EQ(kept, (std::vector<double>{0.0, 0.02, 0.05, 0.2, 0.31}));
}

TEST_F(DelayLineTest, VariableStepLineFollowsTheEvaluationModes) {
  SetFixedStepRun(0);
  const double d = 1;
  const int line = delinitdefault(&d);
  EXPECT_EQ(Line(line).fixedStep, 0);
  auto read = [&](int mode, double t, double v) {
    SetMode(mode);
    return delay(&line, &t, &v);
  };
  // Nothing stored yet: the current value, whatever the mode.
  EXPECT_EQ(read(0, 0, 5), 5);
  EXPECT_EQ(Line(line).pointCount, -1);
  EXPECT_EQ(Line(line).startEventTime, 1);
  EXPECT_EQ(read(2, 0.05, 6), 6);
  // An output evaluation after the pending time stores the pending pair as the first
  // point and answers its value.
  EXPECT_EQ(read(1, 0.1, 7), 6);
  EXPECT_EQ(Line(line).pointCount, 1);
  EXPECT_EQ(read(0, 0.1, 7), 6);
  EXPECT_EQ(read(1, 0.1, 7), 6);  // not later than the pending time: nothing stored
  EXPECT_EQ(Line(line).pointCount, 1);
  EXPECT_EQ(read(1, 0.2, 9), 6);
  EXPECT_EQ(Line(line).pointCount, 2);
  EXPECT_EQ(read(0, 1.3, 3), Interpolate({{0.05, 6}, {0.1, 7}}, 0.3));
}

TEST_F(DelayLineTest, StartEventLandsOnAFullDelayOfHistory) {
  SetFixedStepRun(0);
  const double d = 1;
  const int line = delinitdefault(&d);
  const double v = 1;
  double t = 0;
  SetMode(0);
  delay(&line, &t, &v);
  // Locating over (0.5, 1.2]: the start event at 1 lies inside and raises the flag to 6.
  BeginDisconStep(0.5);
  SetDisconTime(1.2);
  SetMode(2);
  t = 1.2;
  delay(&line, &t, &v);
  EXPECT_EQ(Flag(), 6);
  EXPECT_EQ(GetTimeDiscon(), 1);
  // Accepted at the event: cleared, no more reports.
  SetMode(0);
  t = 1;
  delay(&line, &t, &v);
  EXPECT_EQ(Line(line).startEventPending, 0);
  BeginDisconStep(1);
  SetDisconTime(1.5);
  SetMode(2);
  t = 1.5;
  delay(&line, &t, &v);
  EXPECT_EQ(Flag(), 2);
  // A line with no delay has no start event.
  const double none = 0;
  EXPECT_EQ(Line(delinitdefault(&none)).startEventPending, 0);
}

TEST_F(DelayLineTest, BadIndexStopsTheRun) {
  const double d = 1, t = 0, v = 0;
  delinitdefault(&d);
  delinitdefault(&d);
  for (int index : {-1, 2}) {
    capture.Clear();
    EXPECT_EQ(Run([&] { vdelay(&index, &t, &v, &d); }), 1);
    EXPECT_EQ(capture.Err(), "\n\nIllegal call to vdelay with index (" + std::to_string(index) +
                                 ")\nValue of index must be in range 0,...,1\nTerminating "
                                 "program\n\n");
    capture.Clear();
    EXPECT_EQ(Run([&] { delay(&index, &t, &v); }), 1);
    EXPECT_EQ(capture.Err(), "\n\nIllegal call to delay with index (" + std::to_string(index) +
                                 ")\nValue of index must be in range 0,...,1\nTerminating "
                                 "program\n\n");
  }
}

TEST_F(DelayLineTest, DirectStoringRefusesTimesThatDoNotIncrease) {
  const double d = 1;
  const int line = delinitdefault(&d);
  const double pairs[][2] = {{0, 1}, {0.5, 3}, {0.5, 8}, {0.25, 8}, {1, 2}};
  for (const auto& p : pairs) delayf(&line, &p[0], &p[1]);
  const std::vector<std::pair<double, double>> expected = {{0, 1}, {0.5, 3}, {1, 2}};
  EXPECT_EQ(Points(line), expected);
  EXPECT_EQ(capture.Err(),
            "\n\nAttempt to add an illegal data pair in delayf\nTime value is 0.5 should be "
            "greater than last entry time 0.5\n\n"
            "\n\nAttempt to add an illegal data pair in delayf\nTime value is 0.25 should be "
            "greater than last entry time 0.5\n\n");
}

TEST_F(DelayLineTest, EachRunReleasesOnlyItsOwnLines) {
  const double d = 1, t = 2, v = 4;
  const int first = delinitdefault(&d);
  delay(&first, &t, &v);
  // A second system (a second run in the same process) adds its line to the table.
  GlobalSystem* other = MakeCurrent(1, 1, 1, 0);
  KorGuard([] { SetRunType(8); });
  SetFixedStepRun(204);
  const int second = delinitdefault(&d);
  EXPECT_EQ(second, 1);
  delay(&second, &t, &v);
  // A third run that never created a line ends without touching the table.
  GlobalSystem* idle = MakeCurrent(1, 1, 1, 0);
  KorGuard([] { KorcallAtEnd(0); });
  EXPECT_EQ(GetDelayLineTable()->count, 2);
  // The first run ends: its line is released, the other run's line stays readable.
  SetGlobalSystem(system);
  KorGuard([] { KorcallAtEnd(0); });
  SetGlobalSystem(other);
  EXPECT_EQ(Run([&] { EXPECT_EQ(delay(&second, &t, &v), 4); }), std::nullopt);
  capture.Clear();
  EXPECT_EQ(Run([&] { delay(&first, &t, &v); }), 1);
  EXPECT_NE(capture.Err().find("Illegal call to delay with index (0)"), std::string::npos);
  // The last owner ends: the table is empty and the next creation starts at 0 again.
  KorGuard([] { KorcallAtEnd(0); });
  EXPECT_EQ(GetDelayLineTable()->count, 0);
  EXPECT_EQ(GetDelayLineTable()->lines, nullptr);
  SetGlobalSystem(system);
  EXPECT_EQ(delinitdefault(&d), 0);
  (void)idle;
}

TEST_F(DelayLineTest, EndOfRunCallbackIsSafeWithoutLines) {
  delfreeall(0, 12345);
  EXPECT_EQ(GetDelayLineTable()->count, 0);
  const double d = 1;
  EXPECT_EQ(delinitdefault(&d), 0);
  delfreeall(0, 12345);  // not the owner's run: nothing released
  EXPECT_EQ(GetDelayLineTable()->count, 1);
  KorGuard([] { KorcallAtEnd(0); });
  EXPECT_EQ(GetDelayLineTable()->count, 0);
}

}  // namespace
