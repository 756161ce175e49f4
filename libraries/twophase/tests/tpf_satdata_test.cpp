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
    for (size_t i = 0; i < made.size(); ++i)
      ASSERT_NEAR(made[i], committed[i], 1e-10 * std::fabs(committed[i]))
          << TpfSatTableFile(g) << " value " << i;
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
  // below the critical point the mixture equation's volumes lie 5 % (liquid) and 1 %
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
      {6, 0, true, {344.0, 4851700.0, 4849300.0, 0.00178145901189, 0.00258709231136}, 3e-4, 6e-2},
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
  // mixture variant (19.158 kPa); the table's, from the ideal-solution glide of its
  // pseudo-pure equation, within 1 %.
  EXPECT_EQ(rows[0], 200.0);
  EXPECT_NEAR(rows[1], 19158.05, 1e-2 * 19158.05);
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
