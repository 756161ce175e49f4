// The gas path: the restriction law against the isentropic nozzle, its near-equal pressure
// band, the rigid volume ENGCH07 filled and heated against the integrated energy balance, the
// empty volumes of the pipes and ENGCH07, and the first direction of a pipe's momentum law.
#include "discon.h"
#include "engine_flow.h"
#include "engine_setup.h"
#include "korsystem.h"
#include "runflags.h"

namespace {

// Constant specific heat of the powertrain's air [J/(kg K)] (the compiled-in air file).
constexpr double kAirCp = 1067.4;

// Isentropic flow function of an ideal gas at the pressure ratio pi.
double Psi(double pi, double g, double R) {
  return std::sqrt(2 * g / (R * (g - 1)) *
                   std::fabs(std::pow(pi, 2 / g) - std::pow(pi, (g + 1) / g)));
}

class GasPathTest : public EngTest {
 protected:
  void SetUp() override {
    EngTest::SetUp();
    Ok([] { RegisterPowertrainGasFiles(); });
    Ok([&] { mixtureDef.Pre(); });
    Ok([&] {
      for (int g = 1; g <= 3; ++g) r[g - 1] = enggetr_(&mixture, &g);
    });
    R = r[0];
    gamma = kAirCp / (kAirCp - R);
    capture.Clear();
  }
  int PanicRequests() { return KorRequireSystem("test")->discontinuity->panicRequested; }
  // The first evaluation of a run, where the flow laws set up their tables.
  void FirstCall(int value) { KorRequireSystem("test")->firstCall = value; }

  MixtureDef mixtureDef;
  int mixture = 1;
  double r[3] = {};
  double R = 0, gamma = 0;
};

// One restriction evaluation between side 1 and side 2, both of air.
struct Restriction {
  double p1 = 1e5, T1 = 300, p2 = 1e5, T2 = 300, A = 1e-4, Cq = 0.8, eps = 0.99;
  double y1[3] = {1, 0, 0}, y2[3] = {1, 0, 0};
  double H = 0, m = 0, delivered1[3] = {}, delivered2[3] = {}, cm = -1, velocity = -1;
  int request = 1, mixture = 1;
  using Law = void (*)(double*, double*, const double*, const double*, const double*, const double*,
                       const double*, const double*, const double*, const double*, const double*,
                       double*, double*, int, const int*, double*, double*, const int*,
                       const double*);
  void Run(const double* r, bool linear = false) {
    Run(r, linear ? engrestrfracclin : engrestrfracc);
  }
  void Run(const double* r, Law law) {
    law(&H, &m, &eps, &T1, &p1, &T2, &p2, &A, &Cq, y1, y2, delivered1, delivered2, 3, &mixture, &cm,
        &velocity, &request, r);
  }
};

TEST_F(GasPathTest, ChokedRestrictionFlowIsTheIsentropicNozzleFlow) {
  // Air at 2 bar and 320 K through 1 cm2 into 0.5 bar, both directions.
  const double p0 = 2e5, T0 = 320;
  const double g = gamma;
  const double choked = 0.8 * 1e-4 * p0 / std::sqrt(R * T0) * std::sqrt(g) *
                        std::pow(2 / (g + 1), (g + 1) / (2 * (g - 1)));
  const double criticalSpeed = std::sqrt(2 * g / (g + 1) * R * T0);
  // The second entry of the restriction law gives the same flows.
  for (auto [direction, lawOfEntry] : {std::pair<int, Restriction::Law>{1, engrestrfracc},
                                       {-1, engrestrfracc},
                                       {1, engrestrfracc2},
                                       {-1, engrestrfracc2}}) {
    const Restriction::Law law = lawOfEntry;  // a lambda cannot capture a binding in clang 14
    Restriction f;
    f.y2[0] = 0.5, f.y2[2] = 0.5;  // another composition on side 2, to see it delivered
    if (direction == 1) {
      f.p2 = p0, f.T2 = T0, f.y2[0] = 1, f.y2[2] = 0, f.p1 = 0.5e5;
    } else {
      f.p1 = p0, f.T1 = T0, f.p2 = 0.5e5;
    }
    Ok([&] { f.Run(r, law); });
    EXPECT_REL(f.m, direction * choked, 1e-12);
    EXPECT_REL(f.H, f.m * kAirCp * (T0 - 298.15), 1e-12);
    EXPECT_REL(f.velocity, criticalSpeed, 1e-12);
    const double* upstream = direction == 1 ? f.delivered1 : f.delivered2;
    const double* downstream = direction == 1 ? f.delivered2 : f.delivered1;
    EXPECT_EQ(upstream[0], 1);
    EXPECT_EQ(downstream[0] + downstream[1] + downstream[2], 0);
  }
  // The linear critical ratio chokes at 0.76564 - 0.16896 gamma.
  Restriction lin;
  lin.p2 = p0, lin.T2 = T0, lin.p1 = 0.3e5;
  Ok([&] { lin.Run(r, true); });
  EXPECT_REL(lin.m, 0.8 * 1e-4 * p0 * Psi(0.76564 - 0.16896 * g, g, R) / std::sqrt(T0), 1e-12);
}

TEST_F(GasPathTest, RestrictionFlowPassesThroughZeroInsideTheBand) {
  const double eps = 0.99, edge = Psi(eps, gamma, R);
  auto flux = [&](double pi, double* m = nullptr) {
    Restriction f;
    f.p1 = pi * 1e5;
    Ok([&] { f.Run(r); });
    if (m) *m = f.m;
    return f.m >= 0 ? f.cm : -f.cm;
  };
  // Other runs: the odd cubic meets the flow function at the band edges with its slope.
  EXPECT_REL(flux(eps), edge, 1e-9);
  EXPECT_REL(flux(1 / eps * (1 - 1e-13)), -edge, 1e-9);
  EXPECT_REL(flux(1 / eps), -Psi(eps, gamma, R), 1e-12);  // beyond: flow from side 1 at 1/pi
  double m = 1;
  EXPECT_EQ(flux(1, &m), 0);
  EXPECT_EQ(m, 0);
  for (double pi : {0.992, 0.995, 0.999}) EXPECT_REL(flux(1 / pi), -flux(pi), 1e-9) << pi;
  const double h = 1e-6;
  const double inside = (flux(eps + h) - flux(eps)) / h, outside = (flux(eps) - flux(eps - h)) / h;
  EXPECT_NEAR(inside, outside, 1e-3 * std::fabs(outside));
  // Fixed-step runs: a straight line from the flow function at eps, and from its value at
  // 1/eps on the other side.
  Ok([] { SetFixedStepRun(1); });
  EXPECT_REL(flux((1 + eps) / 2), edge / 2, 1e-9);
  EXPECT_REL(flux((1 + 1 / eps) / 2), -Psi(1 / eps, gamma, R) / 2, 1e-9);
  EXPECT_EQ(flux(1), 0);
  // The second entry of the law on its ramp.
  Restriction f;
  f.p1 = (1 + 1 / eps) / 2 * 1e5;
  Ok([&] { f.Run(r, engrestrfracc2); });
  EXPECT_REL(-f.cm, -Psi(1 / eps, gamma, R) / 2, 1e-9);
}

TEST_F(GasPathTest, OrificeDeliversTheRestrictionFlowInGramsPerSecond) {
  // 50 mm2 with Cq 0.6 between port 2 at 1.5 bar, 330 K and port 1 at 1.4 bar.
  std::vector<double> rp = {50, 0.6, 0.98};
  std::vector<int> ip = {1, 2};
  double rs[4] = {}, H = 0, m = 0, x1[3] = {}, x2[3] = {}, cm = 0, velocity = -1;
  double T1 = 300, p1 = 1.4, rho1[3] = {2, 0, 0}, T2 = 330, p2 = 1.5, rho2[3] = {1, 0, 0};
  int is[2] = {}, instance = 1, flag = 0;
  auto run = [&] {
    engor01_(&instance, &H, &m, x1, &T1, &p1, rho1, x2, &T2, &p2, rho2, &cm, &velocity, rp.data(),
             ip.data(), rs, is, &flag);
  };
  Ok([&] { engor01in_(&instance, rp.data(), ip.data(), rs, is); });
  EXPECT_EQ(rs[0], 0.98);
  Ok(run);
  EXPECT_REL(m, 0.6 * 50e-6 * 1.5e5 * Psi(1.4 / 1.5, gamma, R) / std::sqrt(330.0) * 1000, 1e-12);
  EXPECT_EQ(p1, 1.4);  // the ports keep their units
  EXPECT_EQ(x1[0], 1);
  // Equal pressures: no flow, port 2 counted upstream.
  p1 = p2;
  Ok(run);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(H, 0);
  EXPECT_EQ(x1[0], 1);
  EXPECT_EQ(x2[0], 0);
  // No area: no flow and, with outputs requested, no velocity.
  rp = {0, 0.6, 0.98};
  Ok([&] { engor01in_(&instance, rp.data(), ip.data(), rs, is); });
  p1 = 1;
  SetOutputCall(KorRequireSystem("test"));
  Ok(run);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(velocity, 0);
}

// An ENGCH07 instance with its 33 arguments; ports 1 to 7 enter the volume.
struct Volume {
  std::vector<double> rp = {300, 1, 1, 0, 0};  // T0, V [L], fractions
  std::vector<int> ip = {1};
  double rs[3] = {};
  double T = 0, p = 1, dp = 0, rho[3] = {}, drho[3] = {};
  double H[7] = {}, m[7] = {}, x[7][3] = {};
  double heat = 0, gasMass = 0, y[3] = {};
  int instance = 1;
  void In() { engch07in_(&instance, rp.data(), ip.data(), rs, &p, rho); }
  double Out() { return engch07out_(&instance, &p, rho, rp.data(), ip.data(), rs); }
  void Calc() {
    T = Out();
    engch07_(&instance, &T, &p, &dp, rho, drho, &H[0], &m[0], x[0], &H[1], &m[1], x[1], &H[2],
             &m[2], x[2], &H[3], &m[3], x[3], &H[4], &m[4], x[4], &H[5], &m[5], x[5], &H[6], &m[6],
             x[6], &heat, &gasMass, y, rp.data(), ip.data(), rs);
  }
};

TEST_F(GasPathTest, FilledAndHeatedVolumeFollowsItsEnergyBalance) {
  // 1 L of air at 1 bar and 300 K, fed 2 g/s of air at 350 K through port 3 and heated with
  // 150 W. With constant cp and the enthalpy 0 at 298.15 K the balance
  // d(m cv T)/dt = mdot cp (Tin - 298.15) + mdot cp 298.15 + Q gives the straight line
  // dp/dt = (gamma - 1)(mdot cp Tin + Q) / V.
  Volume v;
  Ok([&] { v.In(); });
  const double mdot = 2e-3, Tin = 350, Q = 150, V = 1e-3;
  v.m[2] = mdot * 1000;
  v.H[2] = mdot * kAirCp * (Tin - 298.15);
  v.x[2][0] = 1;
  v.heat = Q;
  const double rate = (gamma - 1) * (mdot * kAirCp * Tin + Q) / V;  // [Pa/s]
  Ok([&] { v.Calc(); });
  EXPECT_REL(v.dp * 1e5, rate, 1e-10);
  EXPECT_REL(v.drho[0], mdot / V, 1e-12);
  EXPECT_EQ(v.drho[1], 0);
  // RK4 over 0.2 s: the pressure on its line, the temperature from the mass that entered.
  const double h = 0.002;
  for (int step = 0; step < 100; ++step) {
    const double p0 = v.p, rho0 = v.rho[0];
    double kp[4], kr[4];
    for (int s = 0; s < 4; ++s) {
      const double c = s == 0 ? 0 : s == 3 ? h : h / 2;
      v.p = p0 + c * (s == 0 ? 0 : kp[s - 1]);
      v.rho[0] = rho0 + c * (s == 0 ? 0 : kr[s - 1]);
      Ok([&] { v.Calc(); });
      kp[s] = v.dp, kr[s] = v.drho[0];
    }
    v.p = p0 + h / 6 * (kp[0] + 2 * kp[1] + 2 * kp[2] + kp[3]);
    v.rho[0] = rho0 + h / 6 * (kr[0] + 2 * kr[1] + 2 * kr[2] + kr[3]);
  }
  const double t = 0.2, pEnd = 1e5 + rate * t;
  const double mass = 1e5 * V / (R * 300) + mdot * t;
  EXPECT_REL(v.p * 1e5, pEnd, 1e-10);
  EXPECT_REL(v.Out(), pEnd * V / (mass * R), 1e-10);
  EXPECT_EQ(Err(), "");
}

TEST_F(GasPathTest, ZeroFlowsLeaveTheVolumeAtRestAndOutflowCarriesItsGas) {
  Volume v;
  v.rp = {300, 2, 0, 0, 1};  // burned gas
  Ok([&] { v.In(); });
  Ok([&] { v.Calc(); });
  EXPECT_EQ(v.dp, 0);
  for (double d : v.drho) EXPECT_EQ(d, 0);
  // Port 5 draws 1 g/s out while presenting fresh air: burned gas leaves.
  v.m[4] = -1;
  v.x[4][0] = 1;
  Ok([&] { v.Calc(); });
  EXPECT_EQ(v.drho[0], 0);
  EXPECT_REL(v.drho[2], -1e-3 / 2e-3, 1e-12);
}

TEST_F(GasPathTest, EmptyVolumesTakeTheLowTemperatureFloorAndKeepTheirComposition) {
  Volume v;
  v.rp = {300, 1, 0.25, 0, 0.75};
  Ok([&] { v.In(); });
  Ok([&] { v.Calc(); });
  EXPECT_REL(v.y[2], 0.75, 1e-12);
  for (double& d : v.rho) d = 0;
  const int before = PanicRequests();
  double T = 0;
  Ok([&] { T = v.Out(); });
  EXPECT_EQ(T, 10);
  EXPECT_GT(PanicRequests(), before);
  // Gas entering the empty volume: the composition stays, the derivatives are finite.
  v.m[0] = 1;
  v.x[0][0] = 1;
  v.H[0] = 1e-3 * kAirCp * (300 - 298.15);
  Ok([&] { v.Calc(); });
  EXPECT_REL(v.y[0], 0.25, 1e-12);
  EXPECT_REL(v.y[2], 0.75, 1e-12);
  EXPECT_TRUE(std::isfinite(v.dp));
  EXPECT_EQ(v.gasMass, 0);

  // The pipes: the same floor at 100 K.
  std::vector<double> rp = {300, 1, 0, 0, 50, 500, 0};
  std::vector<int> ip = {1};
  double rs[25] = {}, pressure = 1, rho[3] = {}, massFlow = 0;
  int is[2] = {0, 0}, instance = 1, flag = 0;
  Ok([&] { engpi01in_(&instance, rp.data(), ip.data(), rs, is, &massFlow, &pressure, rho); });
  for (double& d : rho) d = 0;
  Ok([&] { T = engpi01out_(&instance, &pressure, rho, rp.data(), ip.data(), rs, is, &flag); });
  EXPECT_EQ(T, 100);
}

TEST_F(GasPathTest, PipeAndVolumeInitialisationsReportEveryBadParameterThenStop) {
  // Every check of the pipes fails at once: no temperature, fractions -1, 0.5, 0.5 (negative and
  // summing to 0), no diameter and length, negative roughness, a mixture outside the registry.
  const std::string pipe =
      "\nInitial temperature must be > 0.\n\nInitial mass fraction must be >= 0.\n"
      "\nAt least one initial mass fraction must be different from zero.\n"
      "\nDiameter of pipe must be > 0.\n\nPipe lenght must be > 0.\n"
      "\nRelative roughness must be >= 0.\n\nmixture index must be in range [1..100].\n";
  for (const char* name : {"ENGPI01", "ENGPI02"}) {
    SCOPED_TRACE(name);
    std::vector<double> rp = {0, -1, 0.5, 0.5, 0, 0, -1};
    std::vector<int> ip = {0};
    double rs[25] = {}, pressure = 1, rho[3] = {}, m = 0;
    int is[2] = {}, instance = 2;
    auto init = [&] {
      if (name[6] == '1')
        engpi01in_(&instance, rp.data(), ip.data(), rs, is, &m, &pressure, rho);
      else
        engpi02in_(&instance, rp.data(), ip.data(), rs, is, &pressure, rho, &m);
    };
    capture.Clear();
    Stops(init);
    EXPECT_EQ(Err(),
              pipe + "\nFatal error in " + name + " instance 2.\nTerminating the program.\n");
    // Densities given before the initialisation are replaced, with the warning.
    rp = {300, 3, 0, 1, 50, 500, 0}, ip = {1};
    rho[0] = 7;
    capture.Clear();
    Ok(init);
    EXPECT_EQ(Err(), std::string("\nWarning in ") + name +
                         " instance 2.\nThe component is not compatible with the 'set final "
                         "values' option.\nThe initial densities will be initialized from mass "
                         "fractions and temperature.\n");
    const double density = 1e5 / ((0.75 * r[0] + 0.25 * r[2]) * 300);
    EXPECT_REL(rho[0], 0.75 * density, 1e-12);
    EXPECT_EQ(rho[1], 0);
    EXPECT_REL(rho[2], 0.25 * density, 1e-12);
  }
  // The volume: the same kinds of checks with its own messages, its pressure state included.
  Volume v;
  v.rp = {0, 0, -1, 0.5, 0.5};
  v.ip = {101};
  v.p = 0;
  capture.Clear();
  Stops([&] { v.In(); });
  EXPECT_EQ(Err(),
            "\nInitial temperature in the volume must be > 0.\n\nInitial pressure must be > 0.\n"
            "\nTotal volume must be > 0.\n\nGas mass fractions must be >0.\n"
            "\nAt least one mass fraction must be different from zero.\n"
            "\nmixture index must be in range [1..100].\n"
            "\nFatal error in ENGCH07 instance 1.\nTerminating the program.\n");
  Volume w;
  w.rho[2] = 1;
  capture.Clear();
  Ok([&] { w.In(); });
  EXPECT_EQ(Err(),
            "\nWarning in ENGCH07 instance 1.\nThe component is not compatible with the 'set "
            "final values' option.\nThe initial densities will be initialized from mass "
            "fractions and temperature.\n");
  EXPECT_REL(w.rho[0], 1e5 / (R * 300), 1e-12);
  EXPECT_EQ(w.rho[2], 0);
  EXPECT_EQ(w.rp[1], 1e-3);
}

TEST_F(GasPathTest, PipeFlowFollowsThePressureDropLessLaminarFriction) {
  // ENGPI02: its volume at port 1 (1 bar, 300 K air), its flow end at port 2 beyond which the
  // gas stands at 1.001 bar and 300 K. D = 10 mm, L = 1 m; 0.01 g/s leaving at port 2 is
  // laminar, where Hagen-Poiseuille gives the friction force 32 mu u A / D^2 with the
  // constant viscosity of the air file.
  std::vector<double> rp = {300, 1, 0, 0, 10, 1000, 0};
  std::vector<int> ip = {1};
  double rs[25] = {}, pressure = 1, rho[3] = {}, m = 0.01, dm = 0;
  int is[2] = {}, instance = 1, flag = 0;
  Ok([&] { engpi02in_(&instance, rp.data(), ip.data(), rs, is, &pressure, rho, &m); });
  double T = 300, dp = 0, drho[3] = {}, Hin = 0, mIn = 0, xIn[3] = {1, 0, 0};
  double H = 0, out[3] = {}, Tb = 300, pb = 1.001, rhoBeyond[3] = {1, 0, 0};
  double gasMass = 0, ff = 0, re = 0, vol = 0;
  FirstCall(1);
  auto run = [&] {
    T = engpi02out_(&instance, &pressure, rho, rp.data(), ip.data(), rs, is, &flag);
    engpi02_(&instance, &T, &pressure, &dp, rho, drho, &Hin, &mIn, xIn, &H, &m, &dm, out, &Tb, &pb,
             rhoBeyond, &gasMass, &ff, &re, &vol, rp.data(), ip.data(), rs, is, &flag);
  };
  Ok(run);
  const double A = kPi * 0.01 * 0.01 / 4, mu = 3.20103e-05;
  const double density = 1.0005e5 / (R * 300);  // at the mean pressure of the two ends
  const double u = 1e-5 / (density * A);
  const double expected = A / 1.0 * (1e5 - 1.001e5) - 32 * mu * u * A / (0.01 * 0.01);
  EXPECT_REL(dm * 1e-3, expected, 1e-9);
  EXPECT_REL(re, u * 0.01 * density / mu, 1e-9);
  EXPECT_REL(ff, 64 / re, 1e-12);
  // The gas leaves the volume: its density falls at m / V.
  EXPECT_REL(drho[0], -1e-5 / (A * 1.0), 1e-12);
  EXPECT_EQ(out[0], 1);
  // No flow and equal pressures: the pipe is at rest.
  m = 0, pb = 1;
  Ok(run);
  EXPECT_EQ(dm, 0);
  EXPECT_EQ(dp, 0);
  for (double d : drho) EXPECT_EQ(d, 0);
}

// One evaluation of the pipe restriction from side 2 at 1 bar and 300 K (air) into side 1.
struct PipeRestriction {
  double p1 = 0, T1 = 300, p2 = 1e5, T2 = 300, eps = 0.9999, D = 0.1, rough = 0, L = 1;
  double y1[3] = {1, 0, 0}, y2[3] = {1, 0, 0};
  double re = 0, lambda = 0, H = 0, m = 0, Hneg = 0, mneg = 0, flux = 0, d1[3], d2[3];
  FrictionScaleBounds bounds{};
  int handle = 0, direction = 1, hold = 0, mixture = 1;
  double Area() const { return kPi * D * D / 4; }
  void Run(const double* r) {
    const double A = Area();
    engpipefracc(&p1, &T1, &p2, &T2, &eps, &D, &rough, &L, &A, &re, &lambda, &H, &m, &Hneg, &mneg,
                 &flux, &bounds, y1, y2, d1, d2, 3, &mixture, &handle, &direction, &hold, r);
  }
};

TEST_F(GasPathTest, PipeFrictionFlowIsTheDarcyWeisbachFlow) {
  // For a small pressure drop the loss-free flow function with the coefficient
  // 1 / sqrt(lambda L / D) is the Darcy-Weisbach pipe flow dp = lambda (L / D) rho u^2 / 2.
  const double mu = 3.20103e-05, rho = 1e5 / (R * 300);
  FirstCall(1);
  // Laminar: the friction of Hagen-Poiseuille, dp = 32 mu u L / D^2, with lambda = 64 / Re.
  PipeRestriction laminar;
  laminar.D = 0.01, laminar.eps = 0.99999, laminar.p1 = 1e5 - 28;
  Ok([&] { laminar.Run(r); });
  const double uLaminar = laminar.m / (rho * laminar.Area());
  EXPECT_LT(laminar.re, 2000);
  EXPECT_REL(laminar.re, uLaminar * laminar.D * rho / mu, 1e-12);
  EXPECT_REL(laminar.lambda, 64 / laminar.re, 1e-12);
  EXPECT_REL(28, 32 * mu * uLaminar * laminar.L / (laminar.D * laminar.D), 1e-3);
  // Turbulent, smooth pipe: the pressure drop that gives Re = 1e5, where the friction diagram
  // of the gas library reads 0.018 and Colebrook-White's smooth-pipe law 0.01799.
  PipeRestriction pipe;
  auto reynolds = [&](double dp) {
    pipe.p1 = 1e5 - dp;
    Ok([&] { pipe.Run(r); });
    FirstCall(0);
    return pipe.re;
  };
  double a = 60, b = 90, ra = reynolds(a) - 1e5, rb = reynolds(b) - 1e5;
  for (int i = 0; i < 30 && rb != 0 && std::fabs(b - a) > 1e-13 * b; ++i) {
    const double c = b - rb * (b - a) / (rb - ra);
    a = b, ra = rb, b = c, rb = reynolds(c) - 1e5;
  }
  const double dp = b;
  reynolds(dp);
  EXPECT_NEAR(pipe.re, 1e5, 1e-6);
  EXPECT_REL(pipe.lambda, 0.018, 1e-9);
  double colebrook = 0.02;
  for (int i = 0; i < 50; ++i)
    colebrook = std::pow(-2 * std::log10(2.51 / (1e5 * std::sqrt(colebrook))), -2);
  EXPECT_REL(pipe.lambda, colebrook, 0.005);
  const double u = pipe.m / (rho * pipe.Area());
  EXPECT_REL(dp, pipe.lambda * pipe.L / pipe.D * rho * u * u / 2, 1e-3);
  EXPECT_REL(pipe.H, pipe.m * kAirCp * (300 - 298.15), 1e-12);
  EXPECT_EQ(pipe.mneg, -pipe.m);
  EXPECT_EQ(pipe.Hneg, -pipe.H);
}

TEST_F(GasPathTest, BendFlowLosesTheIdelchikCoefficient) {
  // A smooth 90-degree bend of radius D: A1 = 1.0 and B1 = 0.21 (Idelchik), so the loss
  // coefficient is 0.21 at every Reynolds number and Cq = 1 / sqrt(0.21). Between the choked
  // ratio and the near-equal band the flow is the isentropic nozzle flow times Cq, from side 1
  // at 1.2 bar into side 2 at 1.14 bar.
  const double p1 = 1.2e5, T1 = 320, p2 = 1.14e5, T2 = 300, eps = 0.99, D = 0.05, rough = 0,
               bend = 0.05, side = 1, A = kPi * D * D / 4;
  double angle = 90, re = 0, cq = 0, H = 0, m = 0, Hneg = 0, mneg = 0, flux = 0, d1[3], d2[3];
  const double y[3] = {1, 0, 0};
  int handle = -1, direction = 1, hold = 0;
  FirstCall(1);
  Ok([&] {
    engpipebendfracc(&p1, &T1, &p2, &T2, &eps, &D, &rough, &bend, &angle, &A, &side, &re, &cq, &H,
                     &m, &Hneg, &mneg, &flux, y, y, d1, d2, 3, &mixture, &handle, &direction, &hold,
                     r);
  });
  EXPECT_REL(cq, 1 / std::sqrt(0.21), 1e-12);
  EXPECT_EQ(direction, 2);
  const double pi = p1 / p2;
  EXPECT_REL(flux, -Psi(1 / pi, gamma, R), 1e-12);
  EXPECT_REL(m, -p1 * A * cq * Psi(1 / pi, gamma, R) / std::sqrt(T1), 1e-12);
  EXPECT_EQ(mneg, -m);
  EXPECT_EQ(d2[0], 1);
  const double rho = p1 / (R * T1);
  EXPECT_REL(re, -m / (A * rho) * D * rho / 3.20103e-05, 1e-12);
  EXPECT_EQ(Err(), "");
}

TEST_F(GasPathTest, PressureSourcePresentsTheNormalisedComposition) {
  std::vector<double> rp = {2, 2, 0};
  std::vector<int> ip = {1};
  double T = 350, p = 2, rho[3] = {};
  int instance = 1;
  Ok([&] { engcs001in_(&instance, rp.data(), ip.data(), &T, &p, rho); });
  const double density = 2e5 / ((r[0] + r[1]) / 2 * 350);
  EXPECT_REL(rho[0], density / 2, 1e-12);
  EXPECT_REL(rho[1], density / 2, 1e-12);
  EXPECT_EQ(rho[2], 0);
  p = 0;
  Stops([&] { engcs001in_(&instance, rp.data(), ip.data(), &T, &p, rho); });
  EXPECT_EQ(Err(),
            "\nThe output pressure must be strictly positive.\n"
            "\nFatal error in ENGCS001 instance 1.\nTerminating the program.\n");
}

TEST_F(GasPathTest, PipeMomentumStartsInTheFirstDirection) {
  // A pipe evaluated first outside the accepted-point mode keeps the direction its
  // initialisation set: gas from its volume (side 2) towards the flow end.
  std::vector<double> rp = {300, 0, 0, 1, 50, 500, 0};  // burned gas in the volume
  std::vector<int> ip = {1};
  double rs[25] = {}, pressure = 1, rho[3] = {}, m = -1, dm = 0;
  int is[2] = {0, 0}, instance = 1, flag = 1;
  Ok([&] { engpi01in_(&instance, rp.data(), ip.data(), rs, is, &m, &pressure, rho); });
  double H = 0, out[3] = {}, Tb = 300, pb = 1, rhoBeyond[3] = {1, 0, 0};
  double T = 300, dp = 0, drho[3] = {}, Hin = 0, mIn = 0, xIn[3] = {1, 0, 0};
  double gasMass = 0, ff = 0, re = 0, vol = 0;
  SetMode(1);
  FirstCall(1);
  Ok([&] {
    T = engpi01out_(&instance, &pressure, rho, rp.data(), ip.data(), rs, is, &flag);
    engpi01_(&instance, &H, &m, &dm, out, &Tb, &pb, rhoBeyond, &T, &pressure, &dp, rho, drho, &Hin,
             &mIn, xIn, &gasMass, &ff, &re, &vol, rp.data(), ip.data(), rs, is, &flag);
  });
  EXPECT_EQ(is[1], 1);
  EXPECT_EQ(out[2], 1);  // the volume's burned gas is delivered at the flow end
  EXPECT_EQ(out[0], 0);
  EXPECT_REL(vol, kPi * 0.05 * 0.05 / 4 * 0.5 * 1000, 1e-12);
}

TEST_F(GasPathTest, HeldPipeDirectionThatWasNeverSetIsTheFirstOne) {
  // A pipe restriction between side 1 at 1.2 bar (fresh air) and side 2 at 1 bar (burned
  // gas), its direction held before any evaluation stored one: gas from side 2.
  const double p1 = 1.2e5, T1 = 300, p2 = 1e5, T2 = 300, eps = 0.99, D = 0.03, rough = 1e-4,
               L = 0.5, A = kPi * D * D / 4;
  const double y1[3] = {1, 0, 0}, y2[3] = {0, 0, 1};
  double re = 0, lambda = 0, H = 0, m = 0, Hneg = 0, mneg = 0, flux = 0, d1[3], d2[3];
  FrictionScaleBounds bounds{};
  int handle = 0, direction = 0, hold = 1;
  FirstCall(1);
  Ok([&] {
    engpipefracc(&p1, &T1, &p2, &T2, &eps, &D, &rough, &L, &A, &re, &lambda, &H, &m, &Hneg, &mneg,
                 &flux, &bounds, y1, y2, d1, d2, 3, &mixture, &handle, &direction, &hold, r);
  });
  EXPECT_EQ(direction, 1);
  EXPECT_EQ(d1[2], 1);  // side 2's burned gas delivered at side 1
  EXPECT_EQ(d2[0] + d2[1] + d2[2], 0);
  EXPECT_EQ(mneg, -m);
  // Released, the direction follows the pressures: side 1 feeds side 2 with its air.
  hold = 0;
  FirstCall(0);
  Ok([&] {
    engpipefracc(&p1, &T1, &p2, &T2, &eps, &D, &rough, &L, &A, &re, &lambda, &H, &m, &Hneg, &mneg,
                 &flux, &bounds, y1, y2, d1, d2, 3, &mixture, &handle, &direction, &hold, r);
  });
  EXPECT_EQ(direction, 2);
  EXPECT_LT(m, 0);
  EXPECT_EQ(d2[0], 1);
  EXPECT_GT(re, 0);
  EXPECT_GT(lambda, 0);
}

}  // namespace
