// One cylinder of a single-cylinder engine: the motored closed chamber against the isentropic
// compression, the Wiebe heat release of one burn against its closed form, the cycle angle and
// index, the empty chamber, and Wiebe form factors at and below -1.
#include "discon.h"
#include "engine_combustion.h"
#include "engine_setup.h"
#include "korsystem.h"
#include "runflags.h"

namespace {

constexpr double kAirCp = 1067.4;  // constant cp of the powertrain's air [J/(kg K)]

// An ENGCCSI10 instance with the storage of its 54 arguments. Geometry of its own (parameters
// mode 2): bore and stroke 80 mm, compression ratio 11; one Wiebe law; no wall heat.
struct Chamber {
  std::vector<double> rp = std::vector<double>(20, 0.0);
  std::vector<int> ip = {1, 1, 2, 2};
  char* sp[5] = {};
  double rs[51] = {};
  int is[37] = {};
  double H1 = 0, m1 = 0, x1[3] = {}, force = 0, v = 0, x = 0;
  double heatPiston = 0, Tpiston = 100, heatLiner = 0, Tliner = 100, heatHead = 0, Thead = 100;
  double T = 0, p = 1, dp = 0, rho[3] = {}, drho[3] = {};
  double Hex = 0, mex = 0, xex[3] = {}, injection = 0, Hinjection = 0;
  double Hin = 0, min = 0, xin[3] = {};
  double spark = 0, globalAngle = 180, speed = 2000, cycleAngle = 0;
  double volume = 0, gasMass = 0, masses[3] = {}, y[3] = {}, rich = 0, voleff = 0, fracBG = 0;
  double fb = 0, qv = 0, dqv = 0, qvdot2 = 0, dhw = 0, ignd = 0, combd = 0, wa = 0, wf = 0;
  double speedCopy = 0, time = 0;
  int instance = 1, flag = 1;
  Chamber() {
    rp[0] = 300, rp[1] = 1;                           // 300 K, fresh air
    rp[4] = 80, rp[5] = 80, rp[6] = 11, rp[7] = 1;    // bore, stroke, CR, squish height
    rp[8] = 5027, rp[9] = 6000;                       // piston and head surfaces
    rp[13] = 0, rp[14] = 40, rp[15] = 5, rp[17] = 2;  // delay, duration, a, f
  }
  void In() { engccsi10in_(&instance, rp.data(), ip.data(), sp, rs, is, &p, rho, &qv); }
  double Temperature() {
    return engccsi10out2_(&instance, &p, rho, rp.data(), ip.data(), sp, rs, is, &flag, &time);
  }
  double CycleAngle(double angle) {
    return engccsi10out3_(&instance, &angle, rp.data(), ip.data(), sp, rs, is, &flag, &time);
  }
  void Calc() {
    T = Temperature();
    cycleAngle = CycleAngle(globalAngle);
    engccsi10_(&instance, &H1, &m1, x1, &force, &v, &x, &heatPiston, &Tpiston, &heatLiner, &Tliner,
               &heatHead, &Thead, &T, &p, &dp, rho, drho, &Hex, &mex, xex, &injection, &Hinjection,
               &Hin, &min, xin, &spark, &globalAngle, &speed, &cycleAngle, &volume, &gasMass,
               masses, y, &rich, &voleff, &fracBG, &fb, &qv, &dqv, &qvdot2, &dhw, &ignd, &combd,
               &wa, &wf, &speedCopy, rp.data(), ip.data(), sp, rs, is, &flag, &time);
  }
};

class ChamberTest : public EngTest {
 protected:
  void SetUp() override {
    EngTest::SetUp();
    engine.ints[2] = 1;  // one cylinder
    engine.ints[6] = 1;  // no wall heat exchange
    engine.Order("1");
    Ok([] { RegisterPowertrainGasFiles(); });
    Ok([&] {
      engine.Pre();
      mixture.Pre();
    });
    capture.Clear();
  }
  void FirstCall(int value) { KorRequireSystem("test")->firstCall = value; }
  int PanicRequests() { return KorRequireSystem("test")->discontinuity->panicRequested; }
  double AirR() {
    int m = 1, g = 1;
    return enggetr_(&m, &g);
  }

  // Classic RK4 of the pressure, the three densities and the heat released from t0 to t1,
  // with set(t) placing the piston and the crank before each evaluation.
  template <class Set>
  void Integrate(Chamber& c, double t0, double t1, int steps, Set set) {
    const double h = (t1 - t0) / steps;
    auto rates = [&](double t, double* k) {
      set(t);
      Ok([&] { c.Calc(); });
      FirstCall(0);
      k[0] = c.dp, k[1] = c.drho[0], k[2] = c.drho[1], k[3] = c.drho[2], k[4] = c.dqv;
    };
    auto state = [&]() {
      return std::vector<double*>{&c.p, &c.rho[0], &c.rho[1], &c.rho[2], &c.qv};
    };
    for (int i = 0; i < steps; ++i) {
      const double t = t0 + i * h;
      double y0[5], k[4][5];
      std::vector<double*> s = state();
      for (int j = 0; j < 5; ++j) y0[j] = *s[j];
      const double at[4] = {0, h / 2, h / 2, h};
      for (int stage = 0; stage < 4; ++stage) {
        for (int j = 0; j < 5; ++j) *s[j] = y0[j] + (stage == 0 ? 0 : at[stage] * k[stage - 1][j]);
        rates(t + at[stage], k[stage]);
      }
      for (int j = 0; j < 5; ++j)
        *s[j] = y0[j] + h / 6 * (k[0][j] + 2 * k[1][j] + 2 * k[2][j] + k[3][j]);
    }
  }

  // A lean charge at top dead centre, the crank turning at 2000 rev/min from 300 degrees of the
  // cycle to just before the end of the burn: ignition 10 degrees before 360, a 40-degree burn.
  // The angle reached.
  double BurnAlmostToTheEnd(Chamber& c) {
    c.rp[1] = 0.97, c.rp[2] = 0.03;
    c.spark = 10;
    Ok([&] { c.In(); });
    const double last = 389.99, omega = 2000 * kPi / 30;
    const double t1 = (last - 300) * kPi / 180 / omega;
    FirstCall(1);
    c.flag = 0;
    Integrate(c, 0, t1, 360, [&](double t) { c.globalAngle = 300 + (last - 300) * (t / t1); });
    c.globalAngle = last;
    return last;
  }

  EngineDef engine;
  MixtureDef mixture;
};

TEST_F(ChamberTest, MotoredClosedCylinderCompressesIsentropically) {
  // From bottom dead centre at 1 bar and 300 K to top dead centre, piston displacement
  // x = -S (1 + cos(pi t)) / 2 over one second, valves closed, no combustion.
  Chamber c;
  Ok([&] { c.In(); });
  EXPECT_EQ(Err(), "");
  const double S = 0.08;
  FirstCall(1);
  Integrate(c, 0, 1, 2000, [&](double t) {
    c.x = -S * (1 + std::cos(kPi * t)) / 2;
    c.v = S * kPi * std::sin(kPi * t) / 2;
  });
  const double R = AirR(), gamma = kAirCp / (kAirCp - R);
  EXPECT_NEAR(gamma, 1.369817, 5e-7);
  c.x = 0, c.v = 0;
  Ok([&] { c.Calc(); });
  EXPECT_REL(c.p, std::pow(11.0, gamma), 1e-7);
  EXPECT_REL(c.T, 300 * std::pow(11.0, gamma - 1), 1e-7);
  // The clearance volume A S / (CR - 1) [cm3], the mass kept, no wall heat, no release.
  EXPECT_REL(c.volume, kPi * 0.04 * 0.04 * S / 10 * 1e6, 1e-12);
  EXPECT_REL(c.gasMass, 1e5 * kPi * 0.04 * 0.04 * S * 1.1 / (R * 300) * 1000, 1e-9);
  EXPECT_EQ(c.dhw, 0);
  EXPECT_EQ(c.qv, 0);
  EXPECT_EQ(Err(), "");
}

TEST_F(ChamberTest, WiebeHeatReleaseOfOneBurnIntegratesToItsClosedForm) {
  // A burn with a = 5, f = 2, whose burned fraction is x(u) = 1 - exp(-a u^(f + 1)).
  Chamber c;
  const double last = BurnAlmostToTheEnd(c);
  SetOutputCall(KorRequireSystem("test"));
  Ok([&] { c.Calc(); });
  EXPECT_NEAR(c.ignd, 0, 1e-12);
  EXPECT_NEAR(c.combd, 40, 1e-12);
  const double fuelMass = 0.03 * c.gasMass * 1e-3;  // the total mass does not change
  const double burned = 1 - std::exp(-5 * std::pow((last - 350) / 40, 3));
  EXPECT_REL(c.qv, fuelMass * 44300e3 * burned, 1e-6);
  EXPECT_REL(c.fb, burned, 1e-6);
  // Beyond the burn the release is over and its state is reset.
  c.globalAngle = 391;
  Ok([&] { c.Calc(); });
  EXPECT_EQ(c.qv, 0);
  EXPECT_EQ(c.dqv, 0);
  EXPECT_EQ(Err(), "");
}

TEST_F(ChamberTest, CycleAngleAndIndexFromTheGlobalAngle) {
  Chamber c;
  Ok([&] { c.In(); });
  struct Case {
    double global, angle, index;
  };
  // Exact negative multiples of the cycle start a cycle at 0 degrees.
  const Case cases[] = {{725, 5, 1},   {0, 0, 0},     {719, 719, 0},  {720, 0, 1},    {1440, 0, 2},
                        {-1, 719, -1}, {-720, 0, -1}, {-1440, 0, -2}, {-360, 360, -1}};
  for (const Case& k : cases) {
    EXPECT_NEAR(c.CycleAngle(k.global), k.angle, 1e-9) << k.global;
    EXPECT_EQ(c.rs[44], k.index) << k.global;
  }
}

TEST_F(ChamberTest, EmptyChamberTakesTheTemperatureFloorAndKeepsItsComposition) {
  Chamber c;
  c.rp[1] = 0.9, c.rp[3] = 0.1;
  Ok([&] { c.In(); });
  FirstCall(1);
  Ok([&] { c.Calc(); });
  FirstCall(0);
  EXPECT_REL(c.y[2], 0.1, 1e-12);
  for (double& d : c.rho) d = 0;
  const int before = PanicRequests();
  Ok([&] { c.Calc(); });
  EXPECT_EQ(c.T, 100);
  EXPECT_GT(PanicRequests(), before);
  EXPECT_REL(c.y[0], 0.9, 1e-12);
  EXPECT_REL(c.y[2], 0.1, 1e-12);
  EXPECT_TRUE(std::isfinite(c.dp));
  for (double d : c.drho) EXPECT_EQ(d, 0);
}

TEST_F(ChamberTest, WiebeFormFactorsOnlyWarnOutsideTheirRange) {
  // Form factors at or below -1 are taken; only values outside [-100, 100] warn.
  Chamber c;
  c.ip[3] = 3;
  c.rp[17] = -1, c.rp[18] = -1.5, c.rp[19] = 0.5;
  Ok([&] { c.In(); });
  EXPECT_EQ(Err(), "");
}

TEST_F(ChamberTest, AFormFactorBelowMinusOneHundredWarns) {
  Chamber c;
  c.rp[17] = -150;
  Ok([&] { c.In(); });
  EXPECT_NE(Err().find("\nThe first Wiebe's f coefficient should be in range [-100..100].\n"
                       "\nWarning in ENGCCSI10 instance 1.\n"),
            std::string::npos)
      << Err();
}

TEST_F(ChamberTest, WiebeLawsAtAndBelowMinusOne) {
  // Below -1 the law's rate is negative after the start; at the start, where u^f is
  // infinite, it is 0. Here (a / dtheta)(f + 1) u^f exp(-a u^(f + 1)) at u = 1/4.
  const double a = 3, duration = 1;
  double f = -1.5, rate = -1, theta = 0;
  eng_wiebe_rate(&theta, &a, &f, &duration, &rate);
  EXPECT_EQ(rate, 0);
  theta = 0.25;
  eng_wiebe_rate(&theta, &a, &f, &duration, &rate);
  EXPECT_REL(rate, 3 * -0.5 * 8 * std::exp(-6.0), 1e-14);
  f = -1;
  for (double at : {0.0, 0.5}) {
    theta = at;
    eng_wiebe_rate(&theta, &a, &f, &duration, &rate);
    EXPECT_EQ(rate, 0) << at;
  }
  // A form factor above -1 but below 0: the rate is 0 at the start, finite after it, and the
  // law integrates to 1 - exp(-a) over the burn (midpoint rule on u^f, integrable at 0).
  f = -0.5, theta = 0;
  eng_wiebe_rate(&theta, &a, &f, &duration, &rate);
  EXPECT_EQ(rate, 0);
  const int n = 400000;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    theta = (i + 0.5) / n;
    eng_wiebe_rate(&theta, &a, &f, &duration, &rate);
    sum += rate / n;
  }
  EXPECT_NEAR(sum, 1 - std::exp(-a), 2e-3);
}

TEST_F(ChamberTest, ABurnWithAFormFactorBelowMinusOneStaysFinite) {
  Chamber burn;
  burn.rp[17] = -1.5;
  BurnAlmostToTheEnd(burn);
  EXPECT_TRUE(std::isfinite(burn.p));
  EXPECT_TRUE(std::isfinite(burn.qv));
  EXPECT_LT(burn.qv, 0);  // a negative rate releases negative heat
}

// A 3-D table of the chamber's format over (x, y, z), two points a slice, two slices a part and
// two parts, whose value runs linearly in x from v0 at x0 to v1 at x1 and does not depend on y
// and z.
void RegisterLinearTable(const char* name, double x0, double x1, double v0, double v1, double y0,
                         double y1, double z0, double z1) {
  const int points[4] = {2, 2, 2, 2}, slices[2] = {2, 2};
  const double x[8] = {x0, x1, x0, x1, x0, x1, x0, x1}, y[4] = {y0, y1, y0, y1}, z[2] = {z0, z1};
  const double v[8] = {v0, v1, v0, v1, v0, v1, v0, v1};
  rtablem3d_add_embedded(name, 2, 4, points, slices, x, y, z, v, nullptr);
}

TEST_F(ChamberTest, WiebeTablesFixTheCycleAtItsOperatingPoint) {
  // Axis codes: 1 volumetric efficiency, 2 equivalence ratio, 3 burned-gas fraction, 4 spark
  // advance [degree], 5 speed [rev/min]; another code reads 0. Delay = advance / 2 over
  // (4, 5, 1), duration = speed / 50 over (5, 2, 3), a = 4 + ratio over (2, 7, 4), f = 2 + 10
  // burned fraction over (3, 1, 5).
  const double codes[12] = {4, 5, 1, 5, 2, 3, 2, 7, 4, 3, 1, 5};
  Ok([&] {
    RegisterLinearTable("delay.t3d", 0, 100, 0, 50, 0, 10000, -1, 2);
    RegisterLinearTable("duration.t3d", 0, 10000, 0, 200, 0, 10, 0, 1);
    RegisterLinearTable("a.t3d", 0, 10, 4, 14, -1, 1, 0, 100);
    RegisterLinearTable("f.t3d", 0, 1, 2, 12, -1, 2, 0, 10000);
    rtable0d_add_embedded("wiebe.codes", 12, codes);
  });
  Chamber c;
  c.ip[3] = 1;
  Text t1("delay.t3d"), t2("duration.t3d"), t3("a.t3d"), t4("f.t3d"), t5("wiebe.codes");
  c.sp[0] = t1.get(), c.sp[1] = t2.get(), c.sp[2] = t3.get(), c.sp[3] = t4.get();
  c.sp[4] = t5.get();
  c.rp[1] = 0.92, c.rp[2] = 0.03, c.rp[3] = 0.05;
  c.spark = 10;
  Ok([&] { c.In(); });
  EXPECT_EQ(Err(), "");
  EXPECT_NE(Out().find("\nNumber of values read from file wiebe.codes: 12.\n"), std::string::npos);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(c.is[23 + k], codes[k]);
  // A new cycle at 300 degrees, ignition at 350: the cycle is fixed at 351.
  c.flag = 0;
  FirstCall(1);
  for (double angle : {300.0, 301.0, 351.0}) {
    c.globalAngle = angle;
    Ok([&] { c.Calc(); });
    FirstCall(0);
  }
  SetOutputCall(KorRequireSystem("test"));
  c.globalAngle = 365;
  Ok([&] { c.Calc(); });
  EXPECT_NEAR(c.ignd, 5, 1e-12);
  EXPECT_NEAR(c.combd, 40, 1e-12);
  EXPECT_NEAR(c.wa, 4 + c.rich, 1e-12);
  EXPECT_NEAR(c.wf, 2.5, 1e-12);
  EXPECT_NEAR(c.fracBG, 0.05, 1e-12);
  // Combustion from 355 degrees over 40 with these coefficients: the heat rate of the law.
  const double a = c.wa, f = c.wf, duration = 40 * kPi / 180, u = 10.0 / 40;
  const double omega = 2000 * kPi / 30, fuel = 0.03 * c.gasMass * 1e-3;
  const double law = a / duration * (f + 1) * std::pow(u, f) * std::exp(-a * std::pow(u, f + 1));
  EXPECT_LT(c.rich, 1);
  EXPECT_REL(c.dqv, omega * law * fuel * 44300e3, 1e-9);
}

// Engine definition, mixture and chamber set up in the test itself.
using ChamberSetUpTest = EngTest;

TEST_F(ChamberSetUpTest, TheChamberNeedsTheEngineDefinitionAndItsOwnCylinder) {
  MixtureDef mixture;
  Ok([&] {
    RegisterPowertrainGasFiles();
    mixture.Pre();
  });
  capture.Clear();
  const std::string fatal = "\nFatal error in ENGCCSI10 instance 1.\nTerminating the program.\n";
  Chamber alone;
  Stops([&] { alone.In(); });
  EXPECT_EQ(Err(), "\nThe submodel ENGDEF01 must be included in your circuit.\n" + fatal);
  EndRun();

  EngineDef engine;
  engine.ints[2] = 1;
  engine.Order("1");
  Ok([&] {
    RegisterPowertrainGasFiles();
    engine.Pre();
    mixture.Pre();
  });
  capture.Clear();
  Chamber second;
  second.ip[0] = 2;
  Stops([&] { second.In(); });
  EXPECT_EQ(Err(),
            "\nThe number of the cylinder, nb = 2, can not exceed the number of cylinders, nbcyl "
            "= 1, set in ENGDEF01.\n" +
                fatal);
  Chamber first, twice;
  twice.instance = 2;
  capture.Clear();
  Ok([&] { first.In(); });
  Stops([&] { twice.In(); });
  EXPECT_EQ(Err(),
            "\nThe combustion chamber n\2601 is defined twice in the system.\n"
            "\nFatal error in ENGCCSI10 instance 2.\nTerminating the program.\n");
}

TEST_F(ChamberSetUpTest, WallHeatOfEachCorrelationOnPistonLinerAndHead) {
  // Air at 20 bar and 800 K, 2000 rev/min, the piston 30 mm below top dead centre; walls at
  // 200, 120 and 160 degC; corrections 1.1, 0.9 and 1.3 on piston, liner and head.
  const double p = 20e5, T = 800, x = -0.03, B = 0.08, S = 0.08;
  const double omega = 2000 * kPi / 30, cm = S * omega / kPi;
  const double walls[3] = {473.15, 393.15, 433.15};
  const double areas[3] = {5027e-6, kPi * B * (0.001 - x), 6000e-6};
  const double corrections[3] = {1.1, 0.9, 1.3};
  const double sigma = 5.67e-8;
  struct Case {
    const char* name;
    int model;  // the engine definition's heat exchange model
  };
  for (Case k : {Case{"mean piston speed", 2}, Case{"Annand", 3}, Case{"Woschni", 4}}) {
    SCOPED_TRACE(k.name);
    EngineDef engine;
    MixtureDef mixture;
    engine.ints[2] = 1;
    engine.ints[6] = k.model;
    engine.reals[11] = 1.7;  // coefficient of the mean-speed correlation
    engine.Order("1");
    Ok([&] {
      RegisterPowertrainGasFiles();
      engine.Pre();
      mixture.Pre();
    });
    int m = 1, g = 1;
    const double R = enggetr_(&m, &g);
    Chamber c;
    c.rp[10] = 1.1, c.rp[11] = 0.9, c.rp[12] = 1.3;
    c.Tpiston = 200, c.Tliner = 120, c.Thead = 160;
    Ok([&] { c.In(); });
    c.p = p * 1e-5;
    c.rho[0] = p / (R * T);
    c.x = x;
    KorRequireSystem("test")->firstCall = 1;
    Ok([&] { c.Calc(); });
    EXPECT_REL(c.T, T, 1e-12);
    double h = 0;
    if (k.model == 2) h = 1.7 * cm * std::sqrt(T * p / 1e5);
    if (k.model == 3) {
      const double nu = 3.20103e-05 * R * T / p;
      h = 0.49 * std::pow(cm * B / nu, 0.7) * 0.0480227 / B;
    }
    // Compression phase: C1 is the second wall coefficient, no combustion term.
    if (k.model == 4) h = 130 * std::pow(p * 1e-5 * 2.28 * cm * B, 0.8) / std::pow(T, 0.53) / B;
    const double* flows[3] = {&c.heatPiston, &c.heatLiner, &c.heatHead};
    double total = 0;
    for (int i = 0; i < 3; ++i) {
      const double radiation =
          k.model == 3 ? 0.075 * sigma * (std::pow(T, 4) - std::pow(walls[i], 4)) : 0;
      const double q = (h * (T - walls[i]) + radiation) * areas[i] * corrections[i];
      EXPECT_REL(*flows[i], q, 1e-12) << i;
      total += q;
    }
    EXPECT_REL(c.dhw, total, 1e-12);
    EndRun();
  }
}

}  // namespace
