// Valves and throttle: the regime lifts of a poppet valve against the continuity of its flow
// areas, the butterfly throttle area against the projected plate and shaft, and the valve
// clearance taken off a lift law by the valve definition.
#include <algorithm>

#include "engine_globals.h"
#include "engine_setup.h"
#include "engine_valves.h"
#include "korsystem.h"
#include "runflags.h"
#include "splines.h"
#include "table.h"

namespace {

TEST(PoppetValve, RegimeLiftsJoinTheSeatConeCurtainAndPortAreas) {
  // Head 40 mm, stem 5 mm, seat width 3 mm, seat angle 45 degrees.
  const double Dv = 40, Ds = 5, w = 3, beta = kPi / 4;
  const double seat[3] = {std::cos(beta), std::sin(beta), std::tan(beta)};
  double first = 0, second = 0;
  EXPECT_EQ(eng_valve_regime_lifts(Dv, Ds, w, seat, &first, &second), 1);
  EXPECT_NEAR(first, 6, 1e-12);
  EXPECT_NEAR(second, 10.0284, 5e-5);
  // The cone frustum and the curtain meet at the first lift, the curtain reaches the port
  // area at the second.
  const double Dm = Dv - w, Dp = Dv - 2 * w;
  auto cone = [&](double L) { return kPi * L * seat[0] * (Dp + L * seat[0] * seat[1]); };
  auto curtain = [&](double L) { return kPi * Dm * std::hypot(L - w * seat[2], w); };
  const double port = kPi / 4 * (Dp * Dp - Ds * Ds);
  EXPECT_REL(cone(first), curtain(first), 1e-12);
  EXPECT_REL(curtain(second), port, 1e-12);
  // The geometric area is the least of the three.
  const double lifts[] = {0, 2, first, 8, second, 14};
  for (double L : lifts) {
    const double expected = std::min({cone(L), curtain(L), port});
    EXPECT_REL(eng_valve_geometric_area(Dv, Ds, w, seat, &L), expected, 1e-12) << L;
  }
  // A seat so wide that the port closes: no three regimes.
  EXPECT_EQ(eng_valve_regime_lifts(Dv, 35, 2.6, seat, &first, &second), -1);
}

using ValveDataTest = EngTest;

TEST_F(ValveDataTest, ReadersCheckTheDataAtZeroLift) {
  const double lifts[3] = {0, 5, 10}, areas[3] = {0.1, 20, 40}, fromOne[2] = {1, 10};
  const double coefficients[3] = {0.1, 0.5, 0.7}, held[2] = {0, 40};
  Ok([&] {
    rtable1d_add_embedded("offset.seff", 3, lifts, areas);
    rtable1d_add_embedded("late.seff", 2, fromOne, held);
    rtable1d_add_embedded("valve.cq", 3, lifts, coefficients);
  });
  struct Case {
    bool area;
    const char* text;
    int splineType, outOfRange, kind;
    const char* message;
  };
  const Case cases[] = {
      {false, "0.7", 0, 1, kEngValveExpression, ""},
      {false, "0.5+L", 0, 1, kEngValveExpression, ""},
      {false, "1.5", 0, 1, kEngValveDataError,
       "\nFlow coefficient must have a value between 0 and 1.\n"},
      {false, "valve.cq", 0, 1, kEngValveLinearSpline, ""},
      {false, "valve.cq", 1, 1, kEngValveCubicSpline, ""},
      {false, "valve.cq", 2, 1, kEngValveDataError,
       "Choice of linear and cubic splines must be either 0 or 1\n"},
      {true, "0", 0, 1, kEngValveExpression, ""},
      {true, "2*L", 0, 1, kEngValveExpression, ""},
      {true, "1+L", 0, 1, kEngValveDataError, "\nEffective area for no lift must be zero.\n"},
      {true, "offset.seff", 0, 1, kEngValveDataError,
       "\nThe effective area for zero lift must be zero.\n"},
      {true, "late.seff", 0, 2, kEngValveLinearSpline, ""},  // the held end value is 0
  };
  for (const Case& c : cases) {
    const char* message = "";
    int handle = -5, kind = 0;
    Ok([&] {
      kind = (c.area ? eng_read_valve_seff : eng_read_valve_cq)(c.text, c.splineType, c.outOfRange,
                                                                &handle, &message);
    });
    EXPECT_EQ(kind, c.kind) << c.text;
    EXPECT_STREQ(message, c.message) << c.text;
  }
  EXPECT_EQ(Err(), "");
}

// Open area of a bore of diameter D with a shaft of diameter d and a plate that closes the
// bore at the angle stop: the plate projects to an ellipse of half-axes D/2 along the shaft
// and D/2 cos(angle) / cos(stop) across it. Midpoint rule across the shaft.
double ProjectedOpenArea(double D, double d, double stop, double angle) {
  const int n = 200000;
  const double R = D / 2, k = std::cos(angle) / std::cos(stop);
  double area = 0;
  for (int i = 0; i < n; ++i) {
    const double x = -R + (i + 0.5) * D / n;
    if (std::fabs(x) < d / 2) continue;
    const double chord = std::sqrt(R * R - x * x);
    const double plate = std::fabs(x) < R * k ? R * std::sqrt(1 - x * x / (R * k * R * k)) : 0;
    area += 2 * (chord - plate) * D / n;
  }
  return area;
}

class ThrottleTest : public EngTest {
 protected:
  void SetUp() override {
    EngTest::SetUp();
    Ok([] { RegisterPowertrainGasFiles(); });
    Ok([&] { mixture.Pre(); });
    capture.Clear();
  }
  void TearDown() override {
    Ok([&] { engthrot01end_(&instance, rp.data(), ip.data(), sp, ps); });
    EngTest::TearDown();
  }
  // The area [mm2] and angle [degree] at the control value, at equal port pressures.
  void At(double control) {
    double H, m, x2[3], x3[3], T = 300, p = 1, rho[3] = {1, 0, 0}, cm, velocity;
    engthrot01_(&instance, &control, &H, &m, x2, &T, &p, rho, x3, &T, &p, rho, &cm, &velocity,
                &angle, &area, rp.data(), ip.data(), sp, ps);
  }
  MixtureDef mixture;
  // Cq, stop angle 5 degrees, shaft 8 mm, bore 40 mm, own accuracy.
  std::vector<double> rp = {0.8, 5, 8, 40, 0.99};
  std::vector<int> ip = {1, 1};
  Text expression{"control"};
  char* sp[1] = {expression.get()};
  void* ps[3] = {nullptr, nullptr, nullptr};
  int instance = 1;
  double angle = 0, area = 0;
};

TEST_F(ThrottleTest, AreaIsTheBoreLessTheProjectedPlateAndShaft) {
  Ok([&] { engthrot01in_(&instance, rp.data(), ip.data(), sp, ps); });
  const double stop = 5 * kPi / 180;
  for (double degrees : {10.0, 45.0, 70.0, 90.0}) {
    Ok([&] { At(degrees); });
    EXPECT_NEAR(angle, degrees, 1e-9);
    EXPECT_REL(area, ProjectedOpenArea(40, 8, stop, degrees * kPi / 180), 1e-6) << degrees;
  }
  EXPECT_EQ(Err(), "");
  // Below the stop: the stop angle and no area, with the warning once.
  SetOutputCall(KorRequireSystem("test"));
  Ok([&] { At(3); });
  EXPECT_NEAR(angle, 5, 1e-12);
  EXPECT_EQ(area, 0);
  Ok([&] { At(2); });
  EXPECT_EQ(Err(),
            "\nThrottle angle has been limited to angle at stop position.\n"
            "\nGeometric area is equal to zero.\n"
            "So as not to slow down the simulation, this warning will be displayed only once.\n"
            "\nWarning in ENGTHROT01 instance 1.\n");
}

TEST_F(ThrottleTest, AnglesBeyondNinetyDegreesSaturateAndOutOfRangeAnglesStop) {
  Ok([&] { engthrot01in_(&instance, rp.data(), ip.data(), sp, ps); });
  // Fully open the plate stands edge-on: the bore less the shaft.
  const double open = ProjectedOpenArea(40, 8, 5 * kPi / 180, kPi / 2);
  // Outside output calls the angle is clamped silently, also beyond 180 degrees and below 0.
  for (double degrees : {120.0, 200.0}) {
    Ok([&] { At(degrees); });
    EXPECT_NEAR(angle, 90, 1e-12);
    EXPECT_REL(area, open, 1e-6) << degrees;
  }
  Ok([&] { At(-4); });
  EXPECT_NEAR(angle, 5, 1e-12);
  EXPECT_EQ(area, 0);
  EXPECT_EQ(Err(), "");
  // In output calls: the saturation warning once, the stops beyond 180 and below 0 degrees.
  SetOutputCall(KorRequireSystem("test"));
  Ok([&] { At(120); });
  Ok([&] { At(150); });
  EXPECT_NEAR(angle, 90, 1e-12);
  EXPECT_EQ(Err(),
            "\nThrottle angle has been saturated to 90.0 degrees.\n"
            "So as not to slow down the simulation, this warning will be displayed only once.\n"
            "\nWarning in ENGTHROT01 instance 1.\n");
  const std::string stop =
      "\nPlease check filename or expression for throttle angle alpha.\n"
      "\nFatal error in ENGTHROT01 instance 1.\n\nTerminating the program.\n";
  capture.Clear();
  Stops([&] { At(181); });
  EXPECT_EQ(Err(), "\nThrottle angle can not be superior to 180 degree.\n" + stop);
  capture.Clear();
  Stops([&] { At(-1); });
  EXPECT_EQ(Err(), "\nThrottle angle can not be negative.\n" + stop);
}

TEST(ValveClearance, RebuildsTheLawBetweenTheZeroCrossings) {
  struct Case {
    double clearance;
    int shift;  // points the law is rotated by, to open across the start of the cycle
    size_t points;
    int opening, closing;  // positions of the two zero-lift crossings in the rebuilt law
    double Ao, Ac;
  };
  // 0.25 mm: (0, 0), (95, 0), points 10 to 47, (475, 0), (720, 0). Rotated by 30 points, the
  // law opens at 395 and closes at 55 degrees: points 0 to 5, (55, 0), (395, 0), points 40 to
  // 72.
  const Case cases[] = {{0.25, 0, 42, 1, 40, 95, 475}, {0.25, 30, 41, 7, 6, 395, 55}};
  for (const Case& c : cases) {
    LiftLaw law;
    std::rotate(law.lift.begin(), law.lift.begin() + 73 - 1 - c.shift, law.lift.end() - 1);
    law.lift[72] = law.lift[0];
    std::vector<double> angles, lifts;
    ASSERT_TRUE(EngTakeOffValveClearance(73, law.angle.data(), law.lift.data(), c.clearance, 720,
                                         angles, lifts));
    EXPECT_EQ(angles.size(), c.points) << c.shift;
    ASSERT_EQ(lifts.size(), angles.size());
    if (angles.size() != c.points) continue;
    EXPECT_NEAR(angles[c.opening], c.Ao, 1e-9) << c.shift;
    EXPECT_NEAR(angles[c.closing], c.Ac, 1e-9) << c.shift;
    EXPECT_EQ(lifts[c.opening], 0);
    EXPECT_EQ(lifts[c.closing], 0);
    EXPECT_EQ(angles.front(), 0);
    EXPECT_EQ(angles.back(), 720);
    EXPECT_TRUE(std::is_sorted(angles.begin(), angles.end()));
  }
  // A lift that stays above the clearance: never closed.
  LiftLaw law;
  for (double& l : law.lift) l += 1;
  std::vector<double> angles, lifts;
  EXPECT_FALSE(
      EngTakeOffValveClearance(73, law.angle.data(), law.lift.data(), 0.25, 720, angles, lifts));
}

// The handle of the intake lift spline of the stored valve definition.
void IntakeSpline(int* handle) {
  double reals[5];
  int ints[4];
  eng_get_valve_timing_(reals, ints, 1);
  *handle = ints[2];
}

using ValveDefinitionTest = EngTest;

TEST_F(ValveDefinitionTest, ClearanceShiftsTheOpeningAndClosingAngles) {
  struct Case {
    double clearance;
    double opening, closing, peak;
  };
  // The spline carries the rebuilt law (without the points that lie on straight runs).
  // 0.25 mm: open from halfway between points 9 and 10 to halfway between 47 and 48. 0.05 mm:
  // equal reduced lifts before the opening, the crossing between points 7 and 8.
  const Case cases[] = {{0.25, 95, 475, 1.85}, {0.05, 75, 495, 2.05}, {0, -1, -1, 2.1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clearance);
    EngineDef engine;
    Ok([&] {
      engine.Pre();
      RegisterLiftLaw("intake.lift");
      RegisterLiftLaw("exhaust.lift");
    });
    capture.Clear();
    ValveDef def;
    def.reals[20] = c.clearance;
    Ok([&] { def.In(); });
    EXPECT_EQ(Err(), "");
    int handle = 0;
    IntakeSpline(&handle);
    const int disc = 0;
    auto lift = [&](double a) { return getlspl(&handle, &a, &disc); };
    EXPECT_NEAR(lift(280), c.peak, 1e-12);
    if (c.clearance > 0) {
      EXPECT_NEAR(lift(c.opening), 0, 1e-12);
      EXPECT_NEAR(lift(c.closing), 0, 1e-12);
      EXPECT_NEAR(lift(c.opening + 5), 0.05, 1e-12);
      EXPECT_NEAR(lift(c.opening - 5), 0, 1e-12);
    }
    EndRun();
  }
}

TEST_F(ValveDefinitionTest, ClearanceNeedsThreeLiftPoints) {
  EngineDef engine;
  const double angle[2] = {0, 720}, lift[2] = {0, 0};
  Ok([&] {
    engine.Pre();
    RegisterLiftLaw("exhaust.lift");
    rtable1d_add_embedded("short.lift", 2, angle, lift);
  });
  capture.Clear();
  ValveDef def;
  def.files[0].text = "short.lift";
  def.texts[0] = def.files[0].get();
  def.reals[20] = 0.2;
  Stops([&] { def.In(); });
  EXPECT_EQ(Err(),
            "\nIntake valve lift needs at least 3 points to take the valve clearance into "
            "account.\n"
            "\nFatal error in ENGVDEF03 instance 1.\n"
            "Terminating the program.\n");
}

// The valve definition on the engine definition and the two lift laws, with one change made
// to its parameters; returns what it printed on the error stream.
class ValveChecksTest : public EngTest {
 protected:
  void SetUp() override {
    EngTest::SetUp();
    Ok([&] {
      engine.Pre();
      RegisterLiftLaw("intake.lift");
      RegisterLiftLaw("exhaust.lift");
    });
    capture.Clear();
  }
  EngineDef engine;
};

TEST_F(ValveChecksTest, GeometryCoefficientAndLiftChecks) {
  const std::string fatal = "\nFatal error in ENGVDEF03 instance 1.\nTerminating the program.\n";
  struct Case {
    const char* name;
    void (*change)(ValveDef&);
    std::string messages;
  };
  const Case cases[] = {
      {"geometry of the valves",
       [](ValveDef& d) {
         d.ints[5] = 1;  // reference area from the geometry
         d.reals[4] = 40, d.reals[6] = -1, d.reals[8] = -1, d.reals[10] = 0;
         d.reals[5] = 10, d.reals[7] = 3, d.reals[9] = 5, d.reals[11] = 90;
       },
       "\nThe intake valve stem diameter must be positive.\n"
       "\nThe intake seat width must be positive.\n"
       "\nThe intake valve seat angle must be in range ]0, 90[ degree.\n"
       "\nThe exhaust valve head diameter must be greater than twice the seat width plus the stem "
       "diameter.\n\nDvout > 2*wout+Dsout, Dvout > 11.000000.\n"
       "\nThe exhaust valve seat angle must be in range ]0, 90[ degree.\n" +
           fatal},
      {"equivalent diameters", [](ValveDef& d) { d.reals[12] = -1, d.reals[13] = -2; },
       "\nThe intake valve equivalent diameter must be positive.\n"
       "\nThe exhaust valve equivalent diameter must be positive.\n" +
           fatal},
      {"coefficients and lifts",
       [](ValveDef& d) {
         d.ints[8] = 2;  // specific backflow coefficients
         d.reals[16] = 1.5, d.reals[17] = -0.1, d.reals[18] = 2, d.reals[19] = -1;
         d.reals[14] = 0, d.reals[15] = 0.5;
       },
       "\nThe intake valve flow coefficient (inflow) must be in range [0, 1].\n"
       "\nThe exhaust valve flow coefficient (outflow) must be in range [0, 1].\n"
       "\nThe intake valve flow coefficient (backflow) must be in range [0, 1].\n"
       "\nThe exhaust valve flow coefficient (backflow) must be in range [0, 1].\n"
       "\nThe maximum intake valve lift must be strictly positive.\n"
       "\nThe maximum exhasut valve lift should be in range [1..1000] mm.\n" +
           fatal},
      {"effective areas",
       [](ValveDef& d) {
         d.ints[4] = 3, d.ints[8] = 2;    // effective-area data, specific backflow data
         d.ints[5] = 1, d.reals[8] = -1;  // the geometry is not checked
         const char* texts[4] = {"2*L", "1+L", "3", "0"};
         for (int k = 0; k < 4; ++k) {
           d.files[6 + k].text = texts[k];
           d.texts[6 + k] = d.files[6 + k].get();
         }
       },
       "\nError on the exhaust effective area (inflow).\n"
       "\nEffective area for no lift must be zero.\n"
       "\nError on the intake effective area (backflow).\n"
       "\nEffective area for no lift must be zero.\n" +
           fatal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ValveDef def;
    c.change(def);
    capture.Clear();
    Stops([&] { def.In(); });
    EXPECT_EQ(Err(), c.messages);
    EndRun();
    Ok([&] {
      engine.Pre();
      RegisterLiftLaw("intake.lift");
      RegisterLiftLaw("exhaust.lift");
    });
  }
  // A maximum lift below 1 mm only warns.
  ValveDef def;
  def.reals[14] = 0.5;
  capture.Clear();
  Ok([&] { def.In(); });
  EXPECT_EQ(Err(),
            "\nThe maximum intake valve lift should be in range [1..1000] mm.\n"
            "\nWarning in ENGVDEF03 instance 1.\n");
  // A second valve definition stored in the same engine.
  capture.Clear();
  Stops([&] { def.In(); });
  EXPECT_EQ(Err(),
            "\nThe maximum intake valve lift should be in range [1..1000] mm.\n"
            "\nWarning in ENGVDEF03 instance 1.\n"
            "There can not be two ENGVDEF* on the sketch.\n"
            "\nFatal error in ENGVDEF03 instance 1.\n\nTerminating the program.\n");
}

TEST_F(ValveChecksTest, SecondInstanceStops) {
  ValveDef def;
  def.instance = 2;
  Stops([&] { def.In(); });
  EXPECT_EQ(Err(),
            "\nThere can not be two ENGVDEF03 submodels in your sketch.\n"
            "\nFatal error in ENGVDEF03 instance 2.\nTerminating the program.\n");
}

}  // namespace
