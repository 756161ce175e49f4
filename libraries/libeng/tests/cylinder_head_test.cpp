// The cylinder head of a single-cylinder engine on the valve definition: the cam lifts at the
// engine angle, the valve regime lifts of its store, and the intake and exhaust flows through
// two valves each against the isentropic nozzle through their geometric area.
#include "engine_setup.h"
#include "korsystem.h"
#include "runflags.h"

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
    StartEngine();
    Ok([&] { valves.In(); });
    capture.Clear();
  }
  // The gas files, the lift laws, the engine definition and the gas mixture.
  void StartEngine() {
    Ok([&] {
      RegisterPowertrainGasFiles();
      RegisterLiftLaw("intake.lift");
      RegisterLiftLaw("exhaust.lift");
      engine.Pre();
      mixture.Pre();
    });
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

// A model that gives the head no runner variables (the powertrain's) with the store chosen:
// the first calculation stops with its reason before touching a port, valves open or closed.
TEST_F(CylinderHeadTest, BackflowWithoutRunnerStatesInTheModelStops) {
  Head head;
  head.ip[7] = 2;
  head.rp[10] = 150;
  Ok([&] { head.In(); });
  EXPECT_EQ(Err(), "");
  for (double lift : {0.0, 0.0018}) {
    SCOPED_TRACE(lift);
    head.intakeLift = lift;
    capture.Clear();
    Stops([&] { head.Calc(); });
    EXPECT_EQ(Err(),
              "\nAccounting for backflow is not possible in this model: it has no states for the "
              "gas held in the intake runner.\n"
              "\nFatal error in ENGCYLH031 instance 1.\nTerminating the program.\n");
    EXPECT_EQ(head.pcyl, 1);
    EXPECT_EQ(head.percentage, 0);
  }
}

TEST_F(CylinderHeadTest, OwnDataChecksReportEveryBadParameterThenStop) {
  const std::string fatal = "\nFatal error in ENGCYLH031 instance 1.\nTerminating the program.\n";
  // Mode 2, constant coefficients, geometry of the head, a backflow store without volume: every
  // check of the own data fails.
  Head head;
  head.ip = {1, 2, 1, 1, 1, 1, 1, 2, 2, 2, 2};
  head.rp[0] = 0, head.rp[2] = -1, head.rp[1] = -1, head.rp[3] = -1;  // gains
  head.rp[4] = 2.5, head.rp[6] = -1, head.rp[5] = 3, head.rp[7] = 2.1;
  head.rp[10] = 0;
  head.rp[11] = 40, head.rp[17] = -1, head.rp[19] = -1, head.rp[21] = 0;
  head.rp[12] = 10, head.rp[18] = 3, head.rp[20] = 5, head.rp[22] = 90;
  head.rp[15] = head.rp[16] = 8;
  Stops([&] { head.In(); });
  EXPECT_EQ(Err(),
            "\nThe intake valve stem diameter must be positive.\n"
            "\nThe intake seat width must be positive.\n"
            "\nThe intake valve seat angle must be in range ]0..90[ degree.\n"
            "\nThe exhaust valve head diameter must be greater than twice the seat width plus the "
            "stem diameter.\n\ndvout > 2*wout+dsout, dvout > 11.000000.\n"
            "\nThe exhaust valve seat angle must be in range ]0..90[ degree.\n"
            "\nThe intake valve inflow coefficient must be in range [0..2].\n"
            "\nThe exhaust valve outflow coefficient must be in range [0..2].\n"
            "\nThe intake valve backflow coefficient must be in range [0..2].\n"
            "\nThe exhaust valve backflow coefficient must be in range [0..2].\n"
            "\nThe volume of the intake runner must be strictly positive.\n"
            "\nThe additional gain on the intake valve inflow effective area must be strictly "
            "positive.\n"
            "\nThe additional gain on the exhaust valve outflow effective area must be strictly "
            "positive.\n"
            "\nThe additional gain on the intake valve backflow effective area must be positive.\n"
            "\nThe additional gain on the exhaust valve backflow effective area must be "
            "positive.\n" +
                fatal);
  // Every integer parameter out of its range.
  Head ranges;
  ranges.ip = {0, 3, 3, 3, 3, 4, 3, 3, 0, 101, 3};
  capture.Clear();
  Stops([&] { ranges.In(); });
  EXPECT_EQ(Err(),
            "\nmixture index must be in range [1..100].\n\nparameter mode must be in range "
            "[1..2].\n\nflow accuracy must be in range [1..2].\n\nspline type must be in range "
            "[1..2].\n\ndata out of range mode for linear splines must be in range [1..2].\n"
            "\nmodel for valve flow must be in range [1..3].\n\nvalves reference area must be in "
            "range [1..2].\n\naccounting for backflow must be in range [1..2].\n\nnumber of "
            "intake valves must be in range [1..100].\n\nnumber of exhaust valves must be in range "
            "[1..100].\n\nuse specific data for backflow must be in range [1..2].\n" +
                fatal);
  // A valve that cannot pass through its three flow regimes only warns.
  Head wide;
  wide.ip = {1, 2, 1, 1, 1, 1, 1, 1, 2, 2, 1};
  wide.rp[4] = wide.rp[6] = 0.7;
  wide.rp[11] = wide.rp[12] = 40, wide.rp[15] = wide.rp[16] = 8;
  wide.rp[17] = 3, wide.rp[19] = 33, wide.rp[18] = 3, wide.rp[20] = 5;  // a thick stem
  wide.rp[21] = wide.rp[22] = 45;
  capture.Clear();
  Ok([&] { wide.In(); });
  EXPECT_EQ(Err(),
            "\nIt is not possible to observe the 3 flow regime with this intake valve geometry.\n"
            "\nWarning in ENGCYLH031 instance 1.\n");
}

// ENGCYLH031 in mode 2 with constant coefficients: two valves of the definition's geometry,
// maximum lift 8 mm, coefficients 0.7 (intake) and 1.5 (exhaust).
Head OwnConstantHead() {
  Head head;
  head.ip = {1, 2, 1, 1, 1, 1, 1, 1, 2, 2, 1};
  head.rp[4] = head.rp[5] = 0.7, head.rp[6] = head.rp[7] = 1.5;
  head.rp[11] = head.rp[12] = 40, head.rp[15] = head.rp[16] = 8;
  head.rp[17] = head.rp[18] = 3, head.rp[19] = head.rp[20] = 5;
  head.rp[21] = head.rp[22] = 45;
  return head;
}

TEST_F(CylinderHeadTest, ConstantCoefficientsScaleWithTheLiftLawOfTheMaximumLift) {
  Head head = OwnConstantHead();
  Ok([&] { head.In(); });
  EXPECT_EQ(Err(), "");
  int m = 1, g = 1;
  const double R = enggetr_(&m, &g), gamma = kAirCp / (kAirCp - R);
  auto area = [](double L) {  // one valve [m2]
    const double w = 0.003, c = std::cos(kPi / 4), s = std::sin(kPi / 4);
    const double Dm = 0.037, Dp = 0.034, Ds = 0.005;
    return std::min({kPi * L * c * (Dp + L * c * s), kPi * Dm * std::hypot(L - w * s / c, w),
                     kPi / 4 * (Dp * Dp - Ds * Ds)});
  };
  // At the maximum lift the factor x (2 - x) is 1, at half of it 0.75.
  for (auto [lift, factor] : {std::pair{0.008, 1.0}, std::pair{0.004, 0.75}}) {
    head.intakeLift = lift;
    Ok([&] { head.Calc(); });
    const double S = 2 * area(lift) * factor * 0.7;
    EXPECT_REL(head.intakeArea[1], S * 1e6, 1e-12) << lift;
    EXPECT_REL(head.min, S * 1.2e5 * Psi(1 / 1.2, gamma, R) / std::sqrt(310.0) * 1000, 1e-12);
  }
  // Output calls: the over-lift warning once, the coefficient above 1 at every call.
  SetOutputCall(KorRequireSystem("test"));
  head.intakeLift = 0;
  head.exhaustLift = 0.009;
  Ok([&] { head.Calc(); });
  const double x = 9.0 / 8;
  EXPECT_REL(head.exhaustArea[1], 2 * area(0.009) * x * (2 - x) * 1.5 * 1e6, 1e-12);
  head.exhaustLift = 0.0085;
  Ok([&] { head.Calc(); });
  const std::string cq =
      "\nThe current flow coefficient Cq is > 1.0. Check the parameter's value.\n"
      "\nWarning in ENGCYLH031 instance 1.\n";
  EXPECT_EQ(Err(),
            "\nThe exhaust actual lift is superior to the parameter for max lift.\n"
            "\nWarning in ENGCYLH031 instance 1.\n" +
                cq + cq);
  // Beyond twice the maximum lift the effective area would be negative.
  head.exhaustLift = 0.0161;
  capture.Clear();
  Stops([&] { head.Calc(); });
  EXPECT_EQ(Err(),
            "\nNegative exhaust valve effective area.\n"
            "\nMaximum exhaust valve lift is too small.\n"
            "\nFatal error in ENGCYLH031 instance 1.\nTerminating the program.\n");
}

TEST_F(CylinderHeadTest, EffectiveAreaDataGiveTheFlowArea) {
  // Mode 2, effective areas of 10 L and 5 L mm2 per valve at the lift L [mm], two valves each.
  Head head;
  head.ip = {1, 2, 1, 1, 1, 3, 1, 1, 2, 2, 1};
  Text intake("10*L"), exhaust("5*L");
  head.sp[4] = intake.get(), head.sp[6] = exhaust.get();
  Ok([&] { head.In(); });
  EXPECT_EQ(head.is[0], 3);
  EXPECT_EQ(head.is[6], 1);
  head.intakeLift = head.exhaustLift = 0.0018;
  Ok([&] { head.Calc(); });
  EXPECT_EQ(head.intakeArea[0], 0);
  EXPECT_REL(head.intakeArea[1], 36, 1e-12);
  EXPECT_REL(head.exhaustArea[1], 18, 1e-12);
  int m = 1, g = 1;
  const double R = enggetr_(&m, &g), gamma = kAirCp / (kAirCp - R);
  EXPECT_REL(head.min, 36e-6 * 1.2e5 * Psi(1 / 1.2, gamma, R) / std::sqrt(310.0) * 1000, 1e-12);
  EXPECT_REL(head.mex, 18e-6 * 1e5 * Psi(0.9, gamma, R) / std::sqrt(300.0) * 1000, 1e-12);
  EXPECT_EQ(Err(), "");
}

TEST_F(CylinderHeadTest, OwnCamshaftLawsAreReadAtHalfTheCrankAngle) {
  // Mode 2: laws of the instance over 360 camshaft degrees, 0 at 0 and 360 and 3.6 mm at 180;
  // intake shift 10 and offset 5, exhaust shift 4 and offset 20 degrees.
  const double angle[3] = {0, 180, 360}, lift[3] = {0, 3.6, 0};
  Ok([&] {
    rtable1d_add_embedded("cam.intake", 3, angle, lift);
    rtable1d_add_embedded("cam.exhaust", 3, angle, lift);
  });
  Cam cam;
  cam.ip = {1, 2, 2, 0, 0};
  cam.rp = {10, 4, 5, 20};
  Text intake("cam.intake"), exhaust("cam.exhaust");
  cam.sp[0] = intake.get(), cam.sp[1] = exhaust.get();
  Ok([&] { cam.In(); });
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(cam.is[0], 1);
  // Intake at 200 / 2 + 15 = 115, exhaust at 100 + 16 = 116 camshaft degrees; at 560 crank
  // degrees the intake reads 295.
  Ok([&] { cam.At(200); });
  EXPECT_NEAR(cam.intakeLift, 0.0023, 1e-15);
  EXPECT_NEAR(cam.exhaustLift, 0.00232, 1e-15);
  Ok([&] { cam.At(560); });
  EXPECT_NEAR(cam.intakeLift, 0.0013, 1e-15);
}

// The engine without a valve definition.
class CylinderHeadSetUpTest : public CylinderHeadTest {
 protected:
  void SetUp() override {
    EngTest::SetUp();
    engine.ints[2] = 1;
    engine.Order("1");
    StartEngine();
    capture.Clear();
  }
};

TEST_F(CylinderHeadSetUpTest, TheHeadNeedsAValveDefinitionOfTheEngineLibraryPath) {
  // Without any valve definition, even with own data.
  Head own = OwnConstantHead();
  Stops([&] { own.In(); });
  EXPECT_EQ(Err(),
            "\nENGCYLH031: The submodel ENGVDEF03 must be included in your circuit.\n"
            "\nFatal error in ENGCYLH031 instance 1.\nTerminating the program.\n");
  // A valve definition for the one-dimensional CFD pipes cannot feed mode 1.
  ValveDef cfd;
  cfd.ints[0] = 2;
  Ok([&] { cfd.In(); });
  Head head;
  capture.Clear();
  Stops([&] { head.In(); });
  EXPECT_EQ(Err(),
            "\nUse local mode or set air path library to ENG in ENGVDEF03.\n"
            "\nFatal error in ENGCYLH031 instance 1.\nTerminating the program.\n");
}

}  // namespace
