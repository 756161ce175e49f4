// Generator of the built-in saturation tables of the two-phase library. Each table is made
// with the library's own equations: for a pure fluid, equal pressure and equal Gibbs energy
// of the two phases at every temperature of the table's grid; for the blends and mixtures,
// bubble and dew pressures from the published bubble- and dew-point equations where the
// library carries them (R410A and R407C), otherwise of the ideal solution of their components
// (each component's saturation pressure from its own equation), with the liquid density at
// the bubble point and the vapour density at the dew point from the blend's own equation.
// Rows quoted in the library's documentation are kept as quoted.
//
// Needs a current system after tpf_init_globals; every call declares one fluid slot.
#pragma once

#include <string>
#include <vector>

struct TpfSatGrid {
  int kind;  // equation-of-state kind: 1, 3, 5 or 6
  int n;     // table number
  int count;
  double first, last;  // K
};

// The tables the library carries, with their row counts and temperature ranges.
const std::vector<TpfSatGrid>& TpfSatGrids();
// The temperatures of a table.
std::vector<double> TpfSatTemperatures(const TpfSatGrid& grid);
// The rows (count x 5: T, bubble p, dew p, liquid v, vapour v) of a table; keepQuoted puts
// the quoted rows in place of the computed ones.
std::vector<double> TpfGenerateSatTable(const TpfSatGrid& grid, bool keepQuoted = true);
// The table as the library's data file holds it.
std::string TpfFormatSatTable(const std::vector<double>& rows);
// Data file name of a table, e.g. "helmholtz_11.tbl".
std::string TpfSatTableFile(const TpfSatGrid& grid);
