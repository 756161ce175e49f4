// The cylinder head of a single-cylinder engine on the valve definition: the cam lifts at the
// engine angle, the valve regime lifts of its store, and the intake and exhaust flows through
// two valves each against the isentropic nozzle through their geometric area.
#include "engine_setup.h"

namespace {

constexpr double kAirCp = 1067.4;  // constant cp of the powertrain's air [J/(kg K)]

double Psi(double pi, double g, double R) {
  return std::sqrt(2 * g / (R * (g - 1)) *
                   std::fabs(std::pow(pi, 2 / g) - std::pow(pi, (g + 1) / g)));
}

// ENGCYLH010 of cylinder 1 on the laws of the valve definition.
struct Cam {
  std::vector<int> ip = {1, 1, 1, 0, 0};
  std::vector<double> rp = std::vector<double>(4, 0.0);
  char* sp[2] = {};
  double rs[10] = {};
  int is[10] = {};
  int instance = 1, flag = 0;
  double intakeLift = 0, exhaustLift = 0, unused = 0;
  void In() { engcylh010in_(&instance, rp.data(), ip.data(), sp, rs, is); }
  void At(double angle) {
    engcylh010_(&instance, &intakeLift, &unused, &unused, &exhaustLift, &angle, &unused, &unused,
                &angle, rp.data(), ip.data(), sp, rs, is, &flag);
  }
};

// ENGCYLH031 in mode 1 with unit gains, without a backflow store; the cylinder's two views
// share one state.
struct Head {
  std::vector<int> ip = {1, 1, 1, 1, 1, 2, 1, 1, 2, 2, 1};
  std::vector<double> rp = std::vector<double>(23, 0.0);
  char* sp[8] = {};
  double rs[33] = {};
  int is[20] = {};
  int instance = 1, flag = 0;
  double Hin = 0, min = 0, xin[3] = {}, vin = 0, tumble = 0;
  double Tcyl = 300, pcyl = 1, rhocyl[3] = {1, 0, 0}, carried = 0;
  double xExBack[3] = {}, vex = 0;
  double Hex = 0, mex = 0, xex[3] = {};
  double Texh = 500, pexh = 0.9, rhoexh[3] = {0, 0, 1};
  double exhaustLift = 0, injection = 0, carriedInjection[3] = {};
  double intakeLift = 0, HinSide = 0, minSide = 0, xInBack[3] = {};
  double Tint = 310, pint = 1.2, rhoint[3] = {1, 0, 0};
  double intakeArea[4] = {}, exhaustArea[4] = {};
  double percentage = 0;
  double* runner[4] = {nullptr, nullptr, nullptr, nullptr};  // masses, rates, enthalpy, rate
  Head() {
    for (int i = 0; i < 4; ++i) rp[i] = 1;
    rp[8] = rp[9] = 0.99;
  }
  void In() {
    engcylh031in_(&instance, rp.data(), ip.data(), sp, rs, is, &carriedInjection[0],
                  &carriedInjection[1], &carriedInjection[2], nullptr, nullptr);
  }
  void Calc() {
    engcylh031_(&instance, &Hin, &min, xin, &vin, &tumble, &Tcyl, &pcyl, rhocyl, &carried, &carried,
                xExBack, &vex, &Tcyl, &pcyl, rhocyl, &Hex, &mex, xex, &Texh, &pexh, rhoexh,
                &exhaustLift, &injection, &injection, &carriedInjection[0], &carriedInjection[1],
                &carriedInjection[2], &intakeLift, &HinSide, &minSide, xInBack, &Tint, &pint,
                rhoint, &intakeArea[0], &intakeArea[1], &intakeArea[2], &intakeArea[3],
                &exhaustArea[0], &exhaustArea[1], &exhaustArea[2], &exhaustArea[3], runner[0],
                runner[1], runner[2], runner[3], &percentage, rp.data(), ip.data(), sp, rs, is,
                &flag);
  }
};

class CylinderHeadTest : public EngTest {
 protected:
  void SetUp() override {
    EngTest::SetUp();
    engine.ints[2] = 1;
    engine.Order("1");
    // The valve definition: flow-coefficient data "0.7" for both valves, two of each with a
    // head of 40 mm, a seat of 3 mm at 45 degrees and a stem of 5 mm.
    valves.ints = {1, 2, 2, 1, 2, 1, 1, 1, 1};
    valves.reals[4] = valves.reals[5] = 40;
    valves.reals[6] = valves.reals[7] = 3;
    valves.reals[8] = valves.reals[9] = 5;
    valves.reals[10] = valves.reals[11] = 45;
    for (int t : {2, 4}) {
      valves.files[t].text = "0.7";
      valves.texts[t] = valves.files[t].get();
    }
    Ok([&] {
      RegisterPowertrainGasFiles();
      RegisterLiftLaw("intake.lift");
      RegisterLiftLaw("exhaust.lift");
      engine.Pre();
      mixture.Pre();
      valves.In();
    });
    capture.Clear();
  }
  EngineDef engine;
  MixtureDef mixture;
  ValveDef valves;
};

TEST_F(CylinderHeadTest, FlowsThroughTwoValvesAreNozzleFlowsThroughTheirArea) {
  Cam cam;
  Head head;
  Ok([&] {
    cam.In();
    head.In();
  });
  EXPECT_EQ(Err(), "");
  // The regime lifts of the valve geometry, in metres.
  EXPECT_NEAR(head.rs[21], 0.006, 1e-15);
  EXPECT_NEAR(head.rs[22], 0.0100284, 5e-8);
  EXPECT_EQ(head.is[0], 2);

  // At 250 degrees both laws read point 25: 1.8 mm.
  Ok([&] { cam.At(250); });
  EXPECT_NEAR(cam.intakeLift, 0.0018, 1e-15);
  EXPECT_NEAR(cam.exhaustLift, 0.0018, 1e-15);
  head.intakeLift = cam.intakeLift;
  head.exhaustLift = cam.exhaustLift;
  Ok([&] { head.Calc(); });

  // Geometric area of one valve at 1.8 mm [m2]: the least of the seat cone, the curtain and
  // the port.
  const double L = 0.0018, w = 0.003, c = std::cos(kPi / 4), s = std::sin(kPi / 4);
  const double Dm = 0.037, Dp = 0.034, Ds = 0.005;
  const double area =
      std::min({kPi * L * c * (Dp + L * c * s), kPi * Dm * std::hypot(L - w * s / c, w),
                kPi / 4 * (Dp * Dp - Ds * Ds)});
  EXPECT_REL(head.intakeArea[0], 2 * area * 1e6, 1e-12);
  EXPECT_REL(head.intakeArea[1], 0.7 * 2 * area * 1e6, 1e-12);
  int m = 1, g = 1;
  const double R = enggetr_(&m, &g), gamma = kAirCp / (kAirCp - R);
  // Intake: from 1.2 bar and 310 K into the cylinder at 1 bar.
  const double intake = 0.7 * 2 * area * 1.2e5 * Psi(1 / 1.2, gamma, R) / std::sqrt(310.0);
  EXPECT_REL(head.min, intake * 1000, 1e-12);
  EXPECT_REL(head.minSide, -intake * 1000, 1e-12);
  EXPECT_REL(head.Hin, intake * kAirCp * (310 - 298.15), 1e-12);
  EXPECT_EQ(head.xin[0], 1);
  // Exhaust: the cylinder's air out to 0.9 bar.
  const double exhaust = 0.7 * 2 * area * 1e5 * Psi(0.9, gamma, R) / std::sqrt(300.0);
  EXPECT_REL(head.mex, exhaust * 1000, 1e-12);
  EXPECT_EQ(head.xex[0], 1);
  EXPECT_EQ(head.xExBack[0] + head.xExBack[1] + head.xExBack[2], 0);
  // Closed valves: no flow.
  head.intakeLift = head.exhaustLift = 0;
  Ok([&] { head.Calc(); });
  EXPECT_EQ(head.min, 0);
  EXPECT_EQ(head.mex, 0);
  EXPECT_EQ(Err(), "");
}

TEST_F(CylinderHeadTest, BackflowIntoAnEmptyRunnerIsStoredThere) {
  // A backflow store of 100 cm3; the cylinder's burned gas at 1.3 bar pushes back through the
  // intake valves into the runner at 1 bar, at an update evaluation.
  Cam cam;
  Head head;
  head.ip[7] = 2;
  head.rp[10] = 100;
  double masses[3] = {0, 0, 0}, rates[3] = {}, enthalpy = 0, enthalpyRate = 0;
  head.runner[0] = masses, head.runner[1] = rates, head.runner[2] = &enthalpy;
  head.runner[3] = &enthalpyRate;
  Ok([&] {
    cam.In();
    head.In();
  });
  EXPECT_DOUBLE_EQ(head.rp[10], 1e-4);
  head.pcyl = 1.3, head.Tcyl = 700;
  head.rhocyl[0] = 0.2, head.rhocyl[2] = 0.8;
  head.pint = 1;
  head.intakeLift = 0.0018;
  Ok([&] { head.Calc(); });
  ASSERT_LT(head.min, 0);
  const double mIn = head.min * 1e-3;  // [kg/s]
  EXPECT_EQ(head.is[14], 0);           // filling
  EXPECT_REL(rates[0], -mIn * 0.2 * 1e6, 1e-12);
  EXPECT_REL(rates[2], -mIn * 0.8 * 1e6, 1e-12);
  EXPECT_EQ(rates[1], 0);
  EXPECT_REL(enthalpyRate, -head.Hin, 1e-12);
  // The intake side sees its own gas go back with its own enthalpy.
  EXPECT_REL(head.minSide, -head.min, 1e-12);
  EXPECT_REL(head.HinSide, -mIn * kAirCp * (310 - 298.15), 1e-12);
  EXPECT_EQ(head.xInBack[0], 1);
  EXPECT_EQ(head.xin[0] + head.xin[1] + head.xin[2], 0);
  EXPECT_EQ(head.percentage, 100);
}

}  // namespace
