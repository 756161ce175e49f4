// The built-in saturation tables: lookups, their agreement with a fresh run of the generator,
// the rows quoted for them, and saturation states of loaded fluids against published values.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "tpf_satgen.h"
#include "twophase_test_support.h"

namespace {

using SatData = int (*)(const int*, int*, const double**, double*, double*, double*);

SatData LookupOf(int kind) {
  switch (kind) {
    case 1:
      return mbwr_sat_data_;
    case 3:
      return helmholtz_sat_data_;
    case 5:
      return peng_robinson_sat_data_;
    default:
      return cpexp_mix_sat_data_;
  }
}

}  // namespace

class SatDataTest : public TwoPhaseDataTest {};

TEST_F(SatDataTest, TableNumbersOutsideTheTablesGiveNoRows) {
  const struct {
    SatData f;
    int n;
  } cases[] = {{helmholtz_sat_data_, 47},     {peng_robinson_sat_data_, 13}, {mbwr_sat_data_, 14},
               {cpexp_mix_sat_data_, 4},      {helmholtz_sat_data_, -1},     {mbwr_sat_data_, -1},
               {peng_robinson_sat_data_, -1}, {cpexp_mix_sat_data_, -1}};
  for (const auto& c : cases) {
    int count = 7;
    const double* rows = nullptr;
    double Tc = -5, pc = -5, rhoc = -5;
    EXPECT_EQ(c.f(&c.n, &count, &rows, &Tc, &pc, &rhoc), 2);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Tc, -5);
    EXPECT_EQ(rows, nullptr);
  }
}

TEST_F(SatDataTest, CriticalDataAndQuotedRows) {
  int count = 0;
  const double* rows = nullptr;
  double Tc, pc, rhoc;
  for (int n : {0, 1}) {
    ASSERT_EQ(helmholtz_sat_data_(&n, &count, &rows, &Tc, &pc, &rhoc), 0);
    EXPECT_EQ(rhoc, 15.6173762);
  }
  const int water = 11;
  ASSERT_EQ(helmholtz_sat_data_(&water, &count, &rows, &Tc, &pc, &rhoc), 0);
  EXPECT_EQ(count, 748);
  const double first[] = {273.5, 629.457360719, 629.457360719, 0.00100061550786, 200.421624767};
  const double last[] = {647.0, 22037459.3914, 22037459.3914, 0.00279031961844, 0.00347815792002};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(rows[i], first[i]);
    EXPECT_EQ(rows[5 * (count - 1) + i], last[i]);
  }
  EXPECT_EQ(Tc, 647.096);
  EXPECT_EQ(pc, 22064);
  const int prWater = 5;
  ASSERT_EQ(peng_robinson_sat_data_(&prWater, &count, &rows, &Tc, &pc, &rhoc), 0);
  EXPECT_EQ(count, 368);
  EXPECT_EQ(rows[0], 273.2);
  EXPECT_EQ(rows[1], 486.44);
  EXPECT_EQ(rows[5 * 367 + 4], 0.0053019);
}

TEST_F(SatDataTest, EveryTableLiesBelowItsCriticalPointInRisingOrder) {
  for (const TpfSatGrid& g : TpfSatGrids()) {
    int count = 0;
    const double* rows = nullptr;
    double Tc, pc, rhoc;
    ASSERT_EQ(LookupOf(g.kind)(&g.n, &count, &rows, &Tc, &pc, &rhoc), 0);
    EXPECT_EQ(count, g.count) << TpfSatTableFile(g);
    EXPECT_EQ(rows[0], g.first) << TpfSatTableFile(g);
    EXPECT_EQ(rows[5 * (count - 1)], g.last) << TpfSatTableFile(g);
    EXPECT_LT(rows[5 * (count - 1)], Tc);
    for (int i = 1; i < count; ++i) {
      const double* a = rows + 5 * (i - 1);
      const double* b = rows + 5 * i;
      ASSERT_LT(a[0], b[0]) << TpfSatTableFile(g) << " row " << i;
      ASSERT_LT(a[1], b[1]) << TpfSatTableFile(g) << " row " << i;
      ASSERT_LT(a[2], b[2]) << TpfSatTableFile(g) << " row " << i;
      ASSERT_GE(a[1], a[2]) << TpfSatTableFile(g) << " row " << i;
    }
    EXPECT_LT(rows[5 * (count - 1) + 1], 1000 * pc) << TpfSatTableFile(g);
  }
}

TEST_F(SatDataTest, RegeneratingEveryTableGivesTheCommittedRows) {
  for (const TpfSatGrid& g : TpfSatGrids()) {
    std::vector<double> made;
    KorGuard([&] { made = TpfGenerateSatTable(g); });
    std::string path = TWOPHASE_DATA_DIR;
    path += "/saturation/";
    path += TpfSatTableFile(g);
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    // The committed text against the new rows read back at the precision written.
    const std::string fresh = TpfFormatSatTable(made);
    if (fresh == text.str()) continue;
    std::vector<double> committed;
    std::string cell;
    for (char ch : text.str()) {
      if (ch == '{' || ch == '}' || ch == '\n' || ch == ' ') continue;
      if (ch == ',') {
        if (!cell.empty()) committed.push_back(std::stod(cell));
        cell.clear();
      } else {
        cell += ch;
      }
    }
    ASSERT_EQ(committed.size(), made.size()) << TpfSatTableFile(g);
    // The rows are reproducible only as far as the mathematical functions of the C library
    // are, which are not correctly rounded and differ by processor (by an ulp or two), times
    // the condition of each value. A pressure is the equation's at the liquid density, where
    // terms of the size of rho_L R T (about p v_V / v_L) cancel to p: it differs by up to
    // 6e-12 of that size between processors. Near the critical point the equilibrium
    // densities move by up to 5e-14 / gap^3, gap = (v_V - v_L) / (v_V + v_L) (7e-7 in the
    // last CO2 MBWR rows). Bounds of 1e-10 and 1e-12 / gap^3 leave a factor of 20 to those.
    double worst = 0;
    size_t worstIndex = 0;
    for (size_t i = 0; i + 4 < made.size(); i += 5) {
      const double* c = &committed[i];
      const double gap = (c[4] - c[3]) / (c[4] + c[3]);
      const double pressureScale = 1e-10 * c[4] / c[3];
      const double volumeScale = 1e-10 + 1e-12 / (gap * gap * gap);
      const double bound[5] = {1e-10, pressureScale, pressureScale, volumeScale, volumeScale};
      for (size_t k = 0; k < 5; ++k) {
        const double deviation = std::fabs(made[i + k] - c[k]) / (bound[k] * std::fabs(c[k]));
        if (deviation > worst) {
          worst = deviation;
          worstIndex = i + k;
        }
      }
    }
    EXPECT_LE(worst, 1) << TpfSatTableFile(g) << " value " << worstIndex << ": " << made[worstIndex]
                        << " against " << committed[worstIndex];
  }
}

TEST_F(SatDataTest, TheGeneratorReproducesTheQuotedRows) {
  struct Case {
    int kind, n;
    bool last;
    double row[5];
    double tolerance;
    double volumeTolerance = 0;  // 0: as the pressures
  };
  // Water on its 16-term equation and water on Peng-Robinson at 273.2 K within the digits
  // quoted; the R410A rows on its pseudo-pure equation with the ideal-solution glide, and on
  // its mixture equation with the published bubble- and dew-point pressures, where 0.5 K
  // below the critical point the mixture equation's volumes lie 1.6 % (liquid) and 0.14 %
  // (vapour) from the quoted ones.
  const Case cases[] = {
      {3, 11, false, {273.5, 629.457360719, 629.457360719, 0.00100061550786, 200.421624767}, 1e-5},
      {3,
       11,
       true,
       {647.0, 22037459.3914, 22037459.3914, 0.00279031961844, 0.00347815792002},
       1e-5},
      {5, 5, false, {273.2, 486.44, 486.44, 0.00091912, 259.18}, 3e-5},
      {3, 34, false, {200.0, 29163.0, 29008.0, 0.000706139358007, 0.774243196532}, 2e-3},
      {3, 34, true, {344.0, 4851700.0, 4849300.0, 0.00178145901189, 0.00258709231136}, 2e-2},
      {6, 0, false, {200.0, 29163.0, 29008.0, 0.000706139358007, 0.774243196532}, 1e-4},
      {6, 0, true, {344.0, 4851700.0, 4849300.0, 0.00178145901189, 0.00258709231136}, 3e-4, 2e-2},
  };
  for (const Case& c : cases) {
    const TpfSatGrid* grid = nullptr;
    for (const TpfSatGrid& g : TpfSatGrids())
      if (g.kind == c.kind && g.n == c.n) grid = &g;
    ASSERT_NE(grid, nullptr);
    std::vector<double> made;
    KorGuard([&] { made = TpfGenerateSatTable(*grid, false); });
    const double* row = c.last ? &made[made.size() - 5] : &made[0];
    for (int i = 0; i < 5; ++i) {
      const double tolerance = i > 2 && c.volumeTolerance > 0 ? c.volumeTolerance : c.tolerance;
      EXPECT_NEAR(row[i], c.row[i], tolerance * c.row[i]) << c.kind << "/" << c.n << " " << i;
    }
  }
}

TEST_F(SatDataTest, BlendMixtureTablesCarryTheirCriticalDataAndBubblePoints) {
  int count = 0;
  const double* rows = nullptr;
  double Tc, pc, rhoc;
  const struct {
    int n, count;
    double Tc, pc;
  } tables[] = {{0, 289, 344.49, 4901.2}, {1, 319, 359.29, 4639.4}};
  for (const auto& t : tables) {
    ASSERT_EQ(cpexp_mix_sat_data_(&t.n, &count, &rows, &Tc, &pc, &rhoc), 0);
    EXPECT_EQ(count, t.count);
    EXPECT_EQ(Tc, t.Tc);
    EXPECT_EQ(pc, t.pc);
    EXPECT_EQ(rhoc, 6.325237719);
  }
  // R407C at 200 K: the fluid database's pressure at the lower temperature limit of the
  // mixture variant, 19.158 kPa from the published bubble-point equation, as the table's.
  EXPECT_EQ(rows[0], 200.0);
  EXPECT_NEAR(rows[1], 19158.05451544979, 1e-9 * 19158.05);
}

namespace {

// The density (kg/m3) of a fluid at (p, T) on the branch of the start, by Newton's method on
// its single-phase pressure.
double DensityAt(double p, double T, double start, int slot) {
  double rho = start;
  for (int pass = 0; pass < 50; ++pass) {
    double step = 0;
    KorGuard([&] { step = (tpf_p_2_(&rho, &T, &slot) - p) / tpf_dpdrho_2_(&rho, &T, &slot); });
    rho -= step;
    if (std::fabs(step) < 1e-13 * rho) break;
  }
  return rho;
}

// How closely the blends' mixture equation meets their pseudo-pure equations of state at
// the published bubble and dew pressures up to 340 K: R410A 4e-4 (liquid, at 310 K) and
// 9e-4 (vapour, at 340 K), R407C 8e-5 and 6e-4; 9 K below its critical point (R407C at
// 350 K) 8e-4 (liquid) and 4e-4 (vapour).
constexpr double kMixtureLiquidAgreement = 5e-4;
constexpr double kMixtureVapourAgreement = 1e-3;
constexpr double kMixtureNearCriticalAgreement = 1e-3;

const double* RowAt(const double* rows, int count, double T) {
  for (int i = 0; i < count; ++i)
    if (rows[5 * i] == T) return rows + 5 * i;
  return nullptr;
}

}  // namespace

TEST_F(SatDataTest, BlendMixtureTablesMeetThePublishedBubbleAndDewPoints) {
  // E. W. Lemmon, Int. J. Thermophys. 24, 991-1006 (2003): bubble and dew pressures (Pa) from
  // its bubble- and dew-point equations, the saturated liquid density at the bubble pressure
  // and the vapour density at the dew pressure (mol/L) from its pseudo-pure equations of
  // state. The tables' pressures are those of the equations; the first R410A row is the one
  // the library's documentation quotes, 1e-4 from them.
  const struct {
    int n;
    double T, pBubble, pDew, rhoLiquid, rhoVapour, pressureTolerance;
  } cases[] = {
      {0, 200, 29160.3354, 29009.7816, 19.50973, 0.01779677, 1e-4},
      {0, 280, 990480.517, 987288.072, 15.73151, 0.5235693, 1e-6},
      {0, 340, 4455605.58, 4450406.43, 9.841328, 3.797438, 1e-6},
      {1, 200, 19158.0545, 11311.5112, 17.03636, 0.006864256, 1e-6},
      {1, 280, 705403.649, 581725.669, 14.0454, 0.2873921, 1e-6},
      {1, 340, 3203810.56, 2962692.0, 10.43495, 1.764225, 1e-6},
  };
  for (const auto& c : cases) {
    int count = 0, row = 0, variant = 0;
    const double* rows = nullptr;
    double Tc, pc, rhoc;
    ASSERT_EQ(cpexp_mix_sat_data_(&c.n, &count, &rows, &Tc, &pc, &rhoc), 0);
    ASSERT_TRUE(FindVariant(6, c.n, &row, &variant));
    const double M = tpf_get_first_eos(Declare(row, variant))->molarMass;
    const double* r = RowAt(rows, count, c.T);
    ASSERT_NE(r, nullptr) << c.n << " " << c.T;
    EXPECT_NEAR(r[1], c.pBubble, c.pressureTolerance * c.pBubble) << c.n << " " << c.T;
    EXPECT_NEAR(r[2], c.pDew, c.pressureTolerance * c.pDew) << c.n << " " << c.T;
    const double rhoLiquid = 1 / (r[3] * M), rhoVapour = 1 / (r[4] * M);
    EXPECT_NEAR(rhoLiquid, c.rhoLiquid, kMixtureLiquidAgreement * c.rhoLiquid) << c.n << " " << c.T;
    EXPECT_NEAR(rhoVapour, c.rhoVapour, kMixtureVapourAgreement * c.rhoVapour) << c.n << " " << c.T;
  }
}

TEST_F(SatDataTest, BlendMixtureTablesMeetThePublishedEquationsEveryTenKelvin) {
  // At every whole ten kelvin below the critical point: the tabulated pressures against the
  // bubble- and dew-point equations of Lemmon (2003), ln(p / pc) = (Tc / T) sum N theta^t
  // with theta = 1 - T / Tc, and the tabulated densities (the mixture equation's) against the
  // blend's pseudo-pure equation of state of the same paper at those pressures.
  struct Equation {
    double N[4], t[4];
  };
  const struct {
    int mixture, pseudoPure;
    double Tc, pc, lastT;
    Equation bubble, dew;
    bool firstQuoted;  // R410A: the quoted first row, 1e-4 from the equations
  } blends[] = {
      {0,
       34,
       344.494,
       4901.2e3,
       340,
       {{-7.2818, 2.5093, -3.2695, -2.8022}, {1.0, 1.8, 2.4, 4.9}},
       {{-7.4411, 1.9883, -2.4925, -3.2633}, {1.0, 1.6, 2.4, 5.0}},
       true},
      {1,
       33,
       359.345,
       4631.7e3,
       350,
       {{0.48722, -6.6959, -1.4165, -2.5109}, {0.54, 0.925, 2.7, 4.7}},
       {{-0.086077, -6.6364, -2.4648, -3.4776}, {0.4, 0.965, 3.1, 5.0}},
       false},
  };
  for (const auto& b : blends) {
    int count = 0, row = 0, variant = 0;
    const double* rows = nullptr;
    double Tc, pc, rhoc;
    ASSERT_EQ(cpexp_mix_sat_data_(&b.mixture, &count, &rows, &Tc, &pc, &rhoc), 0);
    ASSERT_TRUE(FindVariant(3, b.pseudoPure, &row, &variant));
    const int slot = Declare(row, variant);
    auto pressure = [&](const Equation& q, double T) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += q.N[k] * std::pow(1 - T / b.Tc, q.t[k]);
      return b.pc * std::exp(b.Tc / T * sum);
    };
    for (double T = 200; T <= b.lastT; T += 10) {
      const double* r = RowAt(rows, count, T);
      ASSERT_NE(r, nullptr) << b.mixture << " " << T;
      const double pBubble = pressure(b.bubble, T), pDew = pressure(b.dew, T);
      const double pressureTolerance = T == 200 && b.firstQuoted ? 1e-4 : 1e-6;
      EXPECT_NEAR(r[1], pBubble, pressureTolerance * pBubble) << b.mixture << " " << T;
      EXPECT_NEAR(r[2], pDew, pressureTolerance * pDew) << b.mixture << " " << T;
      const double liquid = DensityAt(pBubble, T, 1 / r[3], slot);
      const double vapour = DensityAt(pDew, T, 1 / r[4], slot);
      const double liquidBound = T <= 340 ? kMixtureLiquidAgreement : kMixtureNearCriticalAgreement;
      const double vapourBound = T <= 340 ? kMixtureVapourAgreement : kMixtureNearCriticalAgreement;
      EXPECT_NEAR(1 / r[3], liquid, liquidBound * liquid) << b.mixture << " " << T;
      EXPECT_NEAR(1 / r[4], vapour, vapourBound * vapour) << b.mixture << " " << T;
    }
  }
}

TEST_F(SatDataTest, LoadedBlendMixturesGiveTheirTablePressuresAtTheTableVolumes) {
  // The library takes a mixture's saturation pressures from its equation at the tabulated
  // volumes: loaded, the mixture equation reproduces every tabulated bubble and dew pressure
  // (the two quoted R410A rows within 4e-4, all other rows to rounding).
  for (int n : {0, 1}) {
    int row = 0, variant = 0, count = 0;
    const double* rows = nullptr;
    double Tc, pc, rhoc;
    ASSERT_TRUE(FindVariant(6, n, &row, &variant));
    ASSERT_EQ(cpexp_mix_sat_data_(&n, &count, &rows, &Tc, &pc, &rhoc), 0);
    const int slot = Load(row, variant);
    ASSERT_EQ(tpf_get_first_eos(slot)->eosKind, TPF_EOS_HELMHOLTZ_MIX);
    for (int i = 0; i < count; ++i) {
      const double* r = rows + 5 * i;
      const double tolerance = n == 0 && (i == 0 || i == count - 1) ? 4e-4 : 1e-7;
      double pL = 0, pV = 0;
      KorGuard([&] {
        pL = tpf_p_(&r[3], &r[0], &slot);
        pV = tpf_p_(&r[4], &r[0], &slot);
      });
      ASSERT_NEAR(pL, r[1], tolerance * r[1]) << n << " row " << i;
      ASSERT_NEAR(pV, r[2], tolerance * r[2]) << n << " row " << i;
    }
  }
}

TEST_F(SatDataTest, SaturationOfLoadedFluidsMatchesPublishedValues) {
  // Published saturation states; each within the deviation of the fluid's equation from
  // the reference data.
  const struct {
    int row, variant;
    double T, p, rhoL, tolerance;
    const char* source;
  } cases[] = {
      // Normal boiling point of water (IAPWS-95: 373.124 K at 101.325 kPa, 958.37 kg/m3); the
      // 16-term equation lies 0.18 % low in pressure there.
      {5, 1, 373.124, 101325, 958.37, 3e-3, "water, IAPWS-95"},
      {2, 3, 77.355, 101325, 806.08, 1e-4, "nitrogen, Span et al. 2000"},
      {12, 2, 273.15, 292800, 1294.8, 1e-3, "R134a, Tillner-Roth and Baehr 1994"},
      {4, 2, 273.15, 3485100, 927.43, 5e-3, "carbon dioxide, Span and Wagner 1996"},
      {28, 1, 111.67, 101325, 422.4, 5e-3, "methane, Younglove and Ely 1987"},
  };
  for (const auto& c : cases) {
    const int slot = Load(c.row, c.variant);
    double vV = 0, vL = 0, p = 0;
    KorGuard([&] { tpf_sat_t_(&c.T, &vV, &vL, &p, &slot); });
    EXPECT_NEAR(p, c.p, c.tolerance * c.p) << c.source;
    EXPECT_NEAR(1 / vL, c.rhoL, 3 * c.tolerance * c.rhoL) << c.source;
    // The state is an equilibrium of the equation: equal pressure and equal density part of
    // the Gibbs energy (the ideal-gas functions may use the row's header gas constant).
    double pV = 0, pL = 0, gV = 0, gL = 0;
    KorGuard([&] {
      const double rhoV = 1 / vV, rhoL = 1 / vL;
      pV = tpf_p_(&vV, &c.T, &slot);
      pL = tpf_p_(&vL, &c.T, &slot);
      gV = pV * vV - tpf_minus_a_2_(&rhoV, &c.T, &slot);
      gL = pL * vL - tpf_minus_a_2_(&rhoL, &c.T, &slot);
    });
    EXPECT_NEAR(pV, pL, 1e-6 * p) << c.source;
    EXPECT_NEAR(gV, gL, 1e-7 * std::fabs(tpf_get_first_eos(slot)->specificGasConstant * c.T))
        << c.source;
  }
}
