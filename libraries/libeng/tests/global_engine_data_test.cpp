// ENGGLBAS21, the global crankshaft angle and velocity, and ENGAC01 with the process-wide
// flow accuracy.
#include "engine_test_support.h"

namespace {

using GlobalEngineDataTest = EngTest;

// Stores a one-cylinder definition whose cylinder 1 starts at `degrees`.
void DefineFirstAngle(double degrees) {
  const int n = 1;
  double reals[17] = {};
  const int ints[3] = {4, 0, 2};
  // The definition takes the start angle in radians while engglbas21in_ reports degrees, so 30
  // goes in as about 0.5236 and must come back as 30 within rounding.
  const double angle = degrees * 3.14159265358979323846 / 180, position = 0;
  eng_set_engine_def2_(&n, reals, ints, &angle, &position);
}

TEST_F(GlobalEngineDataTest, InitialAngleIsThatOfCylinderOne) {
  const int one = 1;
  double angle = -1;
  Ok([&] {
    // With no engine definition stored yet, the start angle falls back to exactly 0, replacing the
    // -1 preset.
    engglbas21in_(&one, &angle);
    EXPECT_EQ(angle, 0.0);
    DefineFirstAngle(30);
    engglbas21in_(&one, &angle);
  });
  EXPECT_NEAR(angle, 30, 1e-12);
  EXPECT_EQ(Err(), "");
}

TEST_F(GlobalEngineDataTest, AngleRunsAtSixDegreesPerSecondForEachRevPerMinute) {
  const int one = 1;
  struct Case {
    double speed, derivative, velocity;
  };
  // One revolution per minute is 360 degrees in 60 s, hence the factor 6. The derivative keeps the
  // sign of the speed, but the velocity is its magnitude: -1000 gives -6000 and 1000.
  for (const Case& c : {Case{1000, 6000, 1000}, Case{-1000, -6000, 1000}, Case{0, 0, 0}}) {
    double speed = c.speed, torque = 5, angle = 12, dAngle = 0, velocity = -7;
    Ok([&] {
      velocity = engglbas21out_(&one, &speed);
      engglbas21_(&one, &torque, &angle, &dAngle, &velocity, &speed);
      EXPECT_NEAR(eng_get_engine_speed_(), c.velocity, 1e-9);
    });
    EXPECT_NEAR(dAngle, c.derivative, 1e-9);
    EXPECT_NEAR(velocity, c.velocity, 1e-9);
    EXPECT_EQ(speed, c.speed);
    EXPECT_EQ(angle, 12);
    EXPECT_EQ(torque, 5);
  }
}

TEST_F(GlobalEngineDataTest, OneGlobalAngleOnly) {
  const int two = 2;
  double angle = 0;
  // The instance number alone triggers the stop; no instance 1 was initialised here.
  Stops([&] { engglbas21in_(&two, &angle); });
  EXPECT_EQ(Err(),
            "Only one ENGGLBAS21 submodel is requested."
            "\nFatal error in ENGGLBAS21 instance 2.\nTerminating the program.\n");
}

TEST_F(GlobalEngineDataTest, FlowAccuracyIsOneValueForTheProcess) {
  // The process starts with 0.99; the last ENGAC01 initialised wins, across systems and runs.
  EXPECT_EQ(eng_get_flow_accuracy_(), 0.99);
  const int one = 1, two = 2;
  double first = 0.9, second = 0.95;
  Ok([&] { engac01in_(&one, &first); });
  EXPECT_EQ(eng_get_flow_accuracy_(), 0.9);
  EndRun();
  MakeCurrent(3, 10, 3, 1);
  EXPECT_EQ(eng_get_flow_accuracy_(), 0.9);
  // Going 0.99, 0.9, 0.95 moves the value down and then up, which rules out a minimum or maximum
  // being kept.
  Ok([&] { engac01in_(&two, &second); });
  EXPECT_EQ(eng_get_flow_accuracy_(), 0.95);
  // The value outlives the run, so without this reset later tests in the process would start from
  // 0.95.
  const double restore = 0.99;
  eng_set_flow_accuracy_(&restore);
}

}  // namespace
