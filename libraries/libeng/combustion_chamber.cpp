// ENGCCSI10, the combustion chamber of one spark-ignition cylinder: a gas volume closed by the
// piston, filled and emptied through its ports, heated by a Wiebe heat release fixed once per
// cycle at the ignition angle and cooled through the piston, the liner and the head.
//
// Parameters, numbered from 0. Reals: 0 the initial temperature [K], 1 to 3 the initial mass
// fractions, 4 bore, 5 stroke [mm], 6 compression ratio, 7 squish height [mm], 8 piston and 9
// head surfaces [mm2] (parameters mode 2), 10 to 12 the corrections of the wall heat flows
// (piston, liner, head), 13 ignition delay and 14 combustion duration [degree], 15/16 the a and
// 17/18 the f coefficients of the first and second Wiebe laws, 19 the heat fraction of the
// first law. Integers: 0 the cylinder, 1 the mixture, 2 the parameters mode (1 geometry of the
// engine definition, 2 reals 4 to 9), 3 the Wiebe parameters (1 four tables, 2 one law, 3 two
// laws). Texts (Wiebe 1): 0 to 3 the 3-D tables of the ignition delay, duration, a and f, 4 the
// file of their twelve axis codes.
#include <cmath>
#include <cstdlib>

#include "crank_slider.h"
#include "engine_combustion.h"
#include "engine_globals.h"
#include "engine_library.h"
#include "engine_submodel.h"
#include "korcore.h"
#include "splines.h"
#include "table.h"

namespace {

constexpr const char* kCode = "ENGCCSI10";
constexpr double kPi = 3.14159265358979323846;
// Geometry is held in m3, so the volume output divides by this factor to come out in cm3.
constexpr double kCubicCentimetreToCubicMetre = 1e-6;

// Real store positions (slot numbers from 1 minus 1).
namespace real {
constexpr int kHeatAvailable = 2;
constexpr int kBurnableFuel = 3;
constexpr int kPistonArea = 4;
constexpr int kClearanceVolume = 5;
constexpr int kEquivalenceRatio = 6;
constexpr int kIgnitionAngle = 7;
constexpr int kAmbientPressure = 8;
constexpr int kCombustionStart = 9;
// Takes three consecutive slots, 10 to 12, so the next free slot is 13.
constexpr int kWoschniReference = 10;  // p1, T1, V1
// Air mass in the chamber just before the intake flow of the cycle began; FixCycle subtracts it to
// find the fresh air taken in.
constexpr int kAirBeforeIntake = 13;
constexpr int kBurnedFraction = 14;
constexpr int kVolumetricEfficiency = 15;
constexpr int kIgnitionDelay = 16;
constexpr int kDuration = 17;
constexpr int kWiebeA = 18;
constexpr int kWiebeF = 19;
// From the engine definition: the phase, stroke, bore, compression ratio, squish height,
// piston and head surfaces, four wall coefficients.
constexpr int kPhase = 20;
constexpr int kStroke = 21;
constexpr int kBore = 22;
constexpr int kCompressionRatio = 23;
constexpr int kSquishHeight = 24;
constexpr int kPistonSurface = 25;
constexpr int kHeadSurface = 26;
// Slots 27 to 30. Their meaning depends on the wall model: a single factor for the mean speed law,
// two values for Annand, four for Woschni.
constexpr int kWallCoefficients = 27;
constexpr int kFuelAtFixing = 34;
constexpr int kSecondLaw = 36;  // a2, f2 and the weight w of the first law, in spare slots
constexpr int kSpeed = 35;
constexpr int kReferenceAir = 39;
// One gas constant per gas from slot 40 on, in the order of the densities: fresh air, fuel, burned
// gas.
constexpr int kGasConstants = 40;
// Written by engccsi10out3_ and compared with kCycleSeen in engccsi10_; a difference between the
// two is how a change of cycle is noticed.
constexpr int kCycleIndex = 44;
constexpr int kCycleSeen = 45;
constexpr int kAirPrevious = 46;
constexpr int kHeatingValue = 47;
constexpr int kAirFuelRatio = 48;
constexpr int kStrokes = 50;
}  // namespace real

// Integer store positions.
namespace integer {
constexpr int kCombustion = 3;  // 0 not burning, 1 burning, 99 frozen cycle
constexpr int kIgnitionPassed = 7;
constexpr int kCycleFixed = 8;
constexpr int kIntakeSnapshot = 12;
constexpr int kWoschniPhase = 13;
// Slots 19 to 22, directly followed by the twelve axis codes in 23 to 34; a further table would
// run into them.
constexpr int kTables = 19;     // ignition delay, duration, a, f
constexpr int kAxisCodes = 23;  // three per table
constexpr int kWallModel = 35;  // 0 none, 1 mean speed, 2 Annand, 3 Woschni
}  // namespace integer

// Stored in the per-cycle flags when the engine turns back. Being neither 0 nor 1, it stops the
// tests for 0 that would fix the combustion or take the intake snapshot.
constexpr int kFrozen = 99;

void Warn(const char* text, int* level) { EngCheckMessage(text, level, kSubmodelWarning); }

// value in ]0, upper] warns outside, 0 or below is fatal.
void CheckPositiveRange(double value, double upper, const char* range, const char* fatal,
                        int* level) {
  // A bore of 12000 mm passes the first test only and warns, while 0 goes to the fatal text. A NaN
  // fails both comparisons and is handled like 0.
  if (value > 0 && value <= upper) return;
  if (value > 0)
    Warn(range, level);
  else
    EngCheckMessage(fatal, level);
}

// Both bounds are allowed values, and leaving the range only warns. It also serves the wall heat
// corrections, not just the Wiebe values.
void CheckWiebeRange(double value, double lo, double hi, const char* text, int* level) {
  if (value < lo || value > hi) Warn(text, level);
}

// Expects the parameters as entered, in mm, mm2 and degrees, so it has to run before the
// initialization converts them in place. Findings are collected in level and do not stop the
// checks that follow.
void CheckParameters(const double* rp, const int* ip, double pressure, int* level) {
  if (pressure <= 0)
    EngCheckMessage("\nThe initial pressure should be strictly positive.\n", level);
  if (rp[0] < 253.15 || rp[0] > 3000) {
    if (rp[0] > 0)
      Warn("\nThe initial temperature should be in range [253.15 .. 3000] K.\n", level);
    else
      EngCheckMessage("\nThe initial temperature must be higher than 0 K.\n", level);
  }
  // The initialization divides by this sum, so the fractions need not add up to 1: 2, 0 and 2
  // become 0.5, 0 and 0.5.
  if (rp[1] + rp[2] + rp[3] == 0)
    EngCheckMessage("\nAt least one gas mass fraction must be different from zero.\n", level);
  if (rp[1] < 0) EngCheckMessage("\nThe fresh air mass fraction should positive.\n", level);
  if (rp[2] < 0) EngCheckMessage("\nThe fuel mass fraction should be positive.\n", level);
  if (rp[3] < 0) EngCheckMessage("\nThe burned gas mass fraction should be positive.\n", level);
  // In mode 1 the geometry comes from the engine definition and reals 4 to 9 are not used, so they
  // are left unchecked.
  if (ip[2] == 2) {
    CheckPositiveRange(rp[4], 10000, "\nThe cylinder bore should be in range ]0..10000] mm.\n",
                       "\nThe cylinder bore must be greater than 0 mm.\n", level);
    CheckPositiveRange(rp[5], 10000, "\nThe cylinder stroke should be in range ]0..10000] mm.\n",
                       "\nThe cylinder stroke must be greater than 0 mm.\n", level);
    if (rp[6] < 1 || rp[6] > 100) {
      if (rp[6] > 0)
        Warn("\nThe cylinder compression ratio should be in range [1..100].\n", level);
      else
        EngCheckMessage("\nThe cylinder compression ratio must be greater than 0.\n", level);
    }
    if (rp[9] <= 0)
      EngCheckMessage("\nThe cylinder head surface must be striclty positive.\n", level);
    if (rp[7] < 0 || rp[7] > 1000)
      EngCheckMessage("\nThe squish height must be in range [0..1000] mm.\n", level);
    if (rp[8] <= 0) EngCheckMessage("\nThe piston surface must be strictly positive.\n", level);
  }
  CheckWiebeRange(
      rp[12], 0, 100,
      "\nThe correction on heat exchange (cylinder head) should be in range [0..100].\n", level);
  CheckWiebeRange(
      rp[11], 0, 100,
      "\nThe correction on heat exchange (cylinder wall) should be in range [0..100].\n", level);
  CheckWiebeRange(rp[10], 0, 100,
                  "\nThe correction on heat exchange (piston) should be in range [0..100].\n",
                  level);
  // With tables the delay, duration and coefficients are looked up at ignition, which makes these
  // reals irrelevant.
  if (ip[3] != 1) {
    if (rp[13] < 0 || rp[13] > 100)
      EngCheckMessage(
          "\nThe ignition delay after spark advance should be in range [0..100] degree.\n", level);
    CheckWiebeRange(rp[14], 0, 500,
                    "\nThe combustion duration should be in range [0..500] degree.\n", level);
    CheckWiebeRange(rp[15], -100, 100,
                    "\nThe first Wiebe's a coefficient should be in range [-100..100].\n", level);
    CheckWiebeRange(rp[17], -100, 100,
                    "\nThe first Wiebe's f coefficient should be in range [-100..100].\n", level);
    if (ip[3] == 3) {
      CheckWiebeRange(rp[16], -100, 100,
                      "\nThe second Wiebe's a coefficient should be in range [-100..100].\n",
                      level);
      CheckWiebeRange(rp[18], -100, 100,
                      "\nThe second Wiebe's f coefficient should be in range [-100..100].\n",
                      level);
      CheckWiebeRange(rp[19], 0, 1,
                      "\nThe fraction of heat value for first Wiebe should be in range [0..1].\n",
                      level);
    }
  }
}

[[noreturn]] void TableFailure(int instance) {
  KorFprintf(stderr, "\n%s instance %d terminating the program.\n", kCode, instance);
  KorExit(1);
}

// The four 3-D tables of Wiebe mode 1 and their axis codes.
void ReadWiebeTables(char** sp, int* is, int instance) {
  // The order of the texts fixes the meaning of the handles: delay, duration, a, f. FixCycle reads
  // its results back by the same index.
  for (int t = 0; t < 4; ++t) {
    int parts = 0, *points = nullptr, *slices = nullptr;
    double *x = nullptr, *y = nullptr, *z = nullptr, *values = nullptr;
    const int count = rtablem3du(sp[t], &parts, &points, &slices, &x, &y, &z, &values, nullptr);
    if (count < 1) TableFailure(instance);
    const int held = 2, natural = 1, linear = 0;
    const double noSlope = 0;
    const int handle = m3dsplinit_(&parts, &count, points, slices, x, y, z, values, &held, &held,
                                   &natural, &noSlope, &natural, &noSlope, &held, &held, &linear);
    // The arrays are released before the handle is tested, so a failed set-up takes the same path
    // and only the handle outlives the loop.
    for (void* block :
         {static_cast<void*>(points), static_cast<void*>(slices), static_cast<void*>(x),
          static_cast<void*>(y), static_cast<void*>(z), static_cast<void*>(values)})
      std::free(block);
    if (handle < 0) TableFailure(instance);
    is[integer::kTables + t] = handle;
  }
  int count = 0;
  double* codes = nullptr;
  rtable0du(sp[4], &count, &codes, nullptr);
  KorFprintf(stdout, "\nNumber of values read from file %s: %d.\n", sp[4], count);
  // Four tables with three axes each need exactly twelve codes; another count would leave some
  // axis without its quantity.
  if (count != 12) {
    KorFprintf(stdout, "\nThe number of values read from file %s is unsuitable.\n", sp[4]);
    std::free(codes);
    KorExit(1);
  }
  // Codes are read as reals and truncated to integers. Axis k of table t lands at 23 + 3t + k, so
  // the second axis of the duration table is slot 27.
  for (int i = 0; i < 12; ++i) is[integer::kAxisCodes + i] = static_cast<int>(codes[i]);
  std::free(codes);
}

// Half of the cycle, in radians: 180 of 360 degrees with two strokes, 360 of 720 otherwise. The
// spark advance is counted back from this angle, so an advance of 20 degrees in a four-stroke
// engine ignites at 340.
double CycleStart(const double* rs) { return rs[real::kStrokes] == 2 ? kPi : 2 * kPi; }

// Fixes the combustion of the cycle at the ignition angle.
void FixCycle(const double* rp, const int* ip, double* rs, int* is, const double* m, double M,
              double omega) {
  const double afr = rs[real::kAirFuelRatio];
  // The small term keeps the ratio finite when there is no air, and the cap then bounds it to 10.
  // With an air-fuel ratio of 14.5, 0.5 g of air and 0.04 g of fuel give 14.5 * 0.04 / 0.5 = 1.16.
  double rich = afr * m[1] / (m[0] + 1e-9);
  if (rich > 10) rich = 10;
  rs[real::kEquivalenceRatio] = rich;
  // A lean or exact mixture burns all its fuel; a rich one only what the air allows. In the
  // example of 1.16, 0.5 / 14.5 = 0.0345 g of the 0.04 g can burn.
  rs[real::kBurnableFuel] = rich <= 1 ? m[1] : m[0] / afr;
  rs[real::kHeatAvailable] = rs[real::kBurnableFuel] * rs[real::kHeatingValue];
  rs[real::kFuelAtFixing] = m[1];
  rs[real::kBurnedFraction] = m[2] / M;
  // Air gained during the intake over the air that would fill the swept volume at reference
  // conditions: from 0.05 g to 0.45 g with a reference of 0.5 g gives 0.8.
  rs[real::kVolumetricEfficiency] = (m[0] - rs[real::kAirBeforeIntake]) / rs[real::kReferenceAir];
  double* second = rs + real::kSecondLaw;
  if (ip[3] == 1) {
    // The position in this array is the axis code minus 1: 1 volumetric efficiency, 2 equivalence
    // ratio, 3 burned fraction, 4 spark advance in degrees, 5 speed in rev/min. The advance is
    // recovered from the ignition angle, so it is the one in force for this cycle.
    const double q[5] = {rs[real::kVolumetricEfficiency], rich, m[2] / M,
                         (CycleStart(rs) - rs[real::kIgnitionAngle]) / kDegreeToRadian,
                         omega / kRevPerMinToRadPerSec};
    double table[4];
    const int noReport = 0;
    for (int t = 0; t < 4; ++t) {
      double at[3];
      for (int k = 0; k < 3; ++k) {
        const int code = is[integer::kAxisCodes + 3 * t + k];
        // A code outside 1 to 5 feeds a constant 0 to that axis, which suits a table that does not
        // depend on it.
        at[k] = code >= 1 && code <= 5 ? q[code - 1] : 0;
      }
      table[t] = getm3dspl_(&is[integer::kTables + t], &at[0], &at[1], &at[2], &noReport);
    }
    // Table values are in degrees and are converted here, unlike the reals of the other branch,
    // which the initialization has already turned into radians.
    rs[real::kIgnitionDelay] = table[0] * kDegreeToRadian;
    rs[real::kDuration] = table[1] * kDegreeToRadian;
    rs[real::kWiebeA] = table[2];
    rs[real::kWiebeF] = table[3];
    // A weight of 1 for the first law makes the two-law rate call serve a single law too.
    second[0] = 0;
    second[1] = 0;
    second[2] = 1;
  } else {
    rs[real::kIgnitionDelay] = rp[13];
    rs[real::kDuration] = rp[14];
    rs[real::kWiebeA] = rp[15];
    // The a coefficients are reals 15 and 16 and the f coefficients 17 and 18, so the first law
    // takes 15 with 17 and the second 16 with 18.
    rs[real::kWiebeF] = rp[17];
    const bool two = ip[3] == 3;
    second[0] = two ? rp[16] : 0;
    second[1] = two ? rp[18] : 0;
    second[2] = two ? rp[19] : 1;
  }
  rs[real::kCombustionStart] = rs[real::kIgnitionAngle] + rs[real::kIgnitionDelay];
  // Later calls in the same cycle see this flag and keep the values, although the masses they came
  // from change as the fuel burns.
  is[integer::kCycleFixed] = 1;
}

}  // namespace

// Checks the parameters, converts them to SI units in place, fills the stores and derives the
// initial densities from pressure, temperature and mass fractions. A second run on the same rp
// would convert the lengths and angles twice.
void engccsi10in_(const int* instance, double* rp, const int* ip, char** sp, double* rs, int* is,
                  double* pressure, double* densities, double*) {
  const int nb = ip[0], mixture = ip[1];
  int level = kSubmodelOk;
  CheckParameters(rp, ip, *pressure, &level);
  const int cylinders = eng_get_nbcyl_();
  if (cylinders == 0) {
    EngCheckMessage("\nThe submodel ENGDEF01 must be included in your circuit.\n", &level);
  } else if (cylinders < nb) {
    KorFprintf(stderr,
               "\nThe number of the cylinder, nb = %d, can not exceed the number of cylinders, "
               "nbcyl = %d, set in ENGDEF01.\n",
               nb, cylinders);
    RaiseErrorLevel(&level, kSubmodelFatal);
  }
  // The declaration is attempted only for numbers the engine data can hold; the range check
  // further down looks at the number on its own. A result other than 1 means that the cylinder
  // already has a chamber.
  if (nb >= 1 && nb <= ENG_MAX_CYLINDERS && eng_declare_chamber_(nb) != 1) {
    KorFprintf(stderr, "\nThe combustion chamber n\260%d is defined twice in the system.\n", nb);
    RaiseErrorLevel(&level, kSubmodelFatal);
  }
  for (int g = 1; g <= kEngGases; ++g) {
    int gas = g;
    engcheckmixture_(&mixture, &gas);
  }
  CheckIntRange(nb, 1, 30, "number of the cylinder", &level);
  CheckIntRange(mixture, 1, 100, "mixture index", &level);
  CheckIntRange(ip[2], 1, 2, "parameters mode", &level);
  CheckIntRange(ip[3], 1, 3, "Wiebe's parameters", &level);
  EngCloseInit(kCode, *instance, level);

  // From here on rp holds metres, square metres and radians, which FixCycle and engccsi10_ rely
  // on.
  rp[4] *= kMillimetreToMetre;
  rp[5] *= kMillimetreToMetre;
  rp[7] *= kMillimetreToMetre;
  rp[8] *= 1e-6;
  rp[9] *= 1e-6;
  rp[13] *= kDegreeToRadian;
  rp[14] *= kDegreeToRadian;

  // Has to be stored before CycleStart is called below, since that function reads it.
  rs[real::kStrokes] = eng_get_nbstrokes_();
  EngWorkingGasConstants(mixture, rs + real::kGasConstants);
  int chamberInts[2];
  // Fills a run of slots from kPhase on, so the constants from kPhase to kWallCoefficients must
  // keep the order of that data. Mode 2 then overwrites the geometry alone; the phase and the wall
  // coefficients still come from the engine definition.
  eng_get_chamber_data_(rs + real::kPhase, chamberInts, nb);
  is[integer::kWallModel] = chamberInts[1];
  if (ip[2] == 2) {
    rs[real::kStroke] = rp[5];
    rs[real::kBore] = rp[4];
    rs[real::kCompressionRatio] = rp[6];
    rs[real::kSquishHeight] = rp[7];
    rs[real::kPistonSurface] = rp[8];
    rs[real::kHeadSurface] = rp[9];
  }
  const double B = rs[real::kBore], S = rs[real::kStroke], CR = rs[real::kCompressionRatio];
  const double A = kPi * B * B / 4;
  rs[real::kPistonArea] = A;
  // Equals the swept volume A * S over CR - 1: 500 cm3 at a compression ratio of 11 leaves 50 cm3.
  rs[real::kClearanceVolume] = kPi * B * B * (S / 2) / (2 * (CR - 1));
  rs[real::kEquivalenceRatio] = 0;
  // No spark advance is known yet, so ignition sits at the middle of the cycle until engccsi10_
  // meets its first new cycle.
  rs[real::kIgnitionAngle] = CycleStart(rs);
  rs[real::kAmbientPressure] = eng_get_patm();
  rs[real::kCombustionStart] = rs[real::kIgnitionAngle];
  // Starting reference state in Pa, K and m3, the volume being the largest one, swept plus
  // clearance.
  rs[real::kWoschniReference] = 101300;
  rs[real::kWoschniReference + 1] = 293.15;
  rs[real::kWoschniReference + 2] = S * A + rs[real::kClearanceVolume];
  rs[real::kBurnedFraction] = 0;
  rs[real::kVolumetricEfficiency] = 0;
  // Clears delay, duration, a and f in one go, which depends on these four slots staying adjacent.
  for (int i = real::kIgnitionDelay; i <= real::kWiebeF; ++i) rs[i] = 0;
  rs[real::kSpeed] = 0;
  // Lies below cycle 0, so that cycle counts as new and gets its ignition angle from the spark
  // advance.
  rs[real::kCycleSeen] = -1;
  // Ideal gas mass of the swept volume at 1e5 Pa and 298.15 K. For 500 cm3 and a gas constant of
  // 287 J/(kg K) this is 50 / 85569, about 0.58 g.
  rs[real::kReferenceAir] = 100000 * A * S / (rs[real::kGasConstants] * 298.15);
  rs[real::kSecondLaw] = 0;
  rs[real::kSecondLaw + 1] = 0;
  rs[real::kSecondLaw + 2] = 1;
  is[integer::kCombustion] = 0;
  is[integer::kIgnitionPassed] = 0;
  is[integer::kCycleFixed] = 0;
  is[integer::kIntakeSnapshot] = 0;
  is[integer::kWoschniPhase] = 3;

  if (ip[3] == 1) ReadWiebeTables(sp, is, *instance);
  EngCloseInit(kCode, *instance, level);

  // Densities supplied from outside are overwritten below in every case; the message only tells
  // the user so.
  if (densities[0] + densities[1] + densities[2] != 0) {
    KorFprintf(stderr, "\nWarning in %s instance %d.\n", kCode, *instance);
    KorFprintf(stderr, "\nThe component is not compatible with 'set/use final values'.\n");
    KorFprintf(
        stderr,
        "\nThe initial densities will be initialized from mass fractions and temperature.\n");
  }
  const double sum = rp[1] + rp[2] + rp[3];
  const double* r = rs + real::kGasConstants;
  double R = 0, y[kEngGases];
  for (int k = 0; k < kEngGases; ++k) {
    y[k] = rp[1 + k] / sum;
    R += y[k] * r[k];
  }
  // Ideal gas law with the mass-weighted constant of the mixture: 1e5 Pa, 287 J/(kg K) and 300 K
  // give 1.16 kg/m3, which is then shared out by mass fraction.
  const double rho = *pressure * kBarToPascal / (R * rp[0]);
  for (int k = 0; k < kEngGases; ++k) densities[k] = y[k] * rho;
}

// Gas force on the piston from the pressure above ambient, so it turns negative when the chamber
// is below ambient. An excess of 1e6 Pa on 0.005 m2 gives 5000 N.
double engccsi10out1_(const int*, double* pressure, double*, const int*, char**, double* rs, int*,
                      const int*, const double*) {
  return (*pressure * kBarToPascal - rs[real::kAmbientPressure]) * rs[real::kPistonArea];
}

// Pressure and the partial densities are the states of the chamber; the temperature is not
// integrated but recovered from them.
double engccsi10out2_(const int*, double* pressure, double* densities, double*, const int*, char**,
                      double* rs, int*, const int*, const double*) {
  return EngVolumeTemperature(*pressure * kBarToPascal, densities, rs + real::kGasConstants, 100);
}

// Wraps the global angle, shifted by the cylinder's phase, into one cycle in degrees. It also
// stores the cycle index, so it must be evaluated before engccsi10_, which detects new cycles from
// that store.
double engccsi10out3_(const int*, double* globalAngle, double*, const int*, char**, double* rs,
                      int*, const int*, const double*) {
  // pi as 180 degrees of the angle conversion, so that whole cycles of the global angle are
  // whole multiples of n pi; floor, so that an exact negative multiple starts a cycle at 0.
  constexpr double pi = 3.141592653589794;
  const double n = rs[real::kStrokes];
  // Moves the two-stroke cycle by half a turn: a global angle of 0 without phase becomes 180
  // degrees, the angle CycleStart returns for two strokes.
  const double b = n == 2 ? pi : 0;
  const double u = *globalAngle * kDegreeToRadian + rs[real::kPhase] + b;
  // For four strokes without phase, -90 degrees gives floor(-0.125) = -1 and hence a cycle angle
  // of 630.
  const double k = std::floor(u / pi / n);
  rs[real::kCycleIndex] = k;
  return (u - n * pi * k) / kDegreeToRadian;
}

// Computes the rates of pressure and densities. The steps build on each other: volume and
// composition, then the cycle and ignition flags, the heat release, the port flows, the wall heat
// and finally the balances. The stores carry what was fixed at ignition from one call to the next.
void engccsi10_(const int* instance, double* enthalpyFlow1, double* massFlow1,
                double* massFractions1, double*, double* pistonVelocity, double* pistonDisplacement,
                double* heatFlowPiston, double* temperaturePiston, double* heatFlowLiner,
                double* temperatureLiner, double* heatFlowHead, double* temperatureHead,
                double* temperature, double* pressure, double* dPressure, double* densities,
                double* dDensities, double* exhaustEnthalpyFlow, double* exhaustMassFlow,
                double* exhaustMassFractions, double* injectionMassFlow,
                double* injectionEnthalpyFlow, double* intakeEnthalpyFlow, double* intakeMassFlow,
                double* intakeMassFractions, double* sparkAdvance, double*, double* engineSpeed,
                double* cycleAngle, double* volume, double* gasMass, double* gasMasses,
                double* massFractions, double* equivalenceRatio, double* volumetricEfficiency,
                double* burnedFractionBefore, double* burnedFraction, double* heatReleased,
                double* dHeatReleased, double* heatReleaseRate, double* wallHeat,
                double* ignitionDelay, double* combustionDuration, double* wiebeA, double* wiebeF,
                double* engineSpeedCopy, double* rp, const int* ip, char**, double* rs, int* is,
                const int* flag, const double*) {
  using namespace real;
  using namespace integer;
  const int mixture = ip[1];
  const double* r = rs + kGasConstants;
  const double m1 = *massFlow1 * kGramToKilogram;
  const double mEx = *exhaustMassFlow * kGramToKilogram;
  const double mIn = *intakeMassFlow * kGramToKilogram;
  const double p = *pressure * kBarToPascal, T = *temperature;
  const double spark = *sparkAdvance * kDegreeToRadian;
  const double theta = *cycleAngle * kDegreeToRadian;
  const double omega = *engineSpeed * kRevPerMinToRadPerSec;
  rs[kSpeed] = omega;
  *engineSpeedCopy = *engineSpeed;

  const double A = rs[kPistonArea], x = *pistonDisplacement;
  // The displacement is 0 at the clearance volume and negative as the chamber opens: 50 cm3 of
  // clearance, 50 cm2 of piston and x = -0.1 m give 550 cm3.
  const double V = rs[kClearanceVolume] - A * x, dV = -A * *pistonVelocity;
  double* y = massFractions;
  // Also fills y, the mass fractions, which the port flows, the Annand law and the pressure rate
  // use further down.
  const double rho = EngVolumeComposition(densities, y);
  double m[kEngGases];
  for (int k = 0; k < kEngGases; ++k) m[k] = densities[k] * V;
  const double M = V * rho;

  const bool firstCall = IsFirstCall();
  if (firstCall) {
    // There is no earlier call to take an air mass from, so both records start at the present one.
    rs[kAirPrevious] = rs[kAirBeforeIntake] = m[0];
    double carbon, hydrogen, oxygen;
    int status = 0;
    const int one = 1;
    // The heating value and the air-fuel ratio are kept in the store, since FixCycle needs them in
    // later calls. This has to stay ahead of the combustion block.
    fuel_ret_Oz_(&mixture, &carbon, &hydrogen, &oxygen, &rs[kHeatingValue], &rs[kAirFuelRatio],
                 &status, &one);
  }
  const double ignition = rs[kIgnitionAngle];
  // The branch changes only in calls with flag 0. In between, the same equations stay in force and
  // a passed ignition angle shows up only in cross.
  if (*flag == 0) is[kIgnitionPassed] = theta >= ignition;

  double c1[kEngGases], cEx[kEngGases], cIn[kEngGases];
  engupwindcopy_(kEngGases, &m1, massFractions1, y, c1);
  engupwindcopy_(kEngGases, &mEx, exhaustMassFractions, y, cEx);
  engupwindcopy_(kEngGases, &mIn, intakeMassFractions, y, cIn);
  double source[kEngGases] = {0, *injectionMassFlow, 0};

  if (*flag == 0 && !firstCall) {
    // A new forward cycle clears the per-cycle flags and takes the current spark advance, so a
    // change of advance during a cycle acts from the next one.
    if (rs[kCycleIndex] > rs[kCycleSeen]) {
      is[kCombustion] = is[kCycleFixed] = is[kIntakeSnapshot] = 0;
      rs[kIgnitionAngle] = CycleStart(rs) - spark;
      rs[kCycleSeen] = rs[kCycleIndex];
    } else if (rs[kCycleIndex] < rs[kCycleSeen]) {
      // The engine has turned back into an earlier cycle. The nonzero marks keep FixCycle and the
      // intake snapshot from running until a forward change of cycle clears them.
      is[kCombustion] = is[kCycleFixed] = is[kIntakeSnapshot] = kFrozen;
      rs[kIgnitionAngle] = 0;
      rs[kCycleSeen] = rs[kCycleIndex];
    }
  }
  // The first nonzero intake flow of the cycle records the air mass of the preceding call. It must
  // come before kAirPrevious is overwritten, or the record would already include the present mass.
  if (mIn != 0 && is[kIntakeSnapshot] == 0) {
    rs[kAirBeforeIntake] = rs[kAirPrevious];
    is[kIntakeSnapshot] = 1;
  }
  rs[kAirPrevious] = m[0];

  *heatReleaseRate = 0;
  *dHeatReleased = 0;
  int cross;
  if (is[kIgnitionPassed] == 1) {
    // Must precede the reading of the start angle and duration below, because it sets both.
    if (is[kCycleFixed] == 0) FixCycle(rp, ip, rs, is, m, M, omega);
    const double ignitionAngle = rs[kIgnitionAngle], start = rs[kCombustionStart];
    const double end = start + rs[kDuration];
    // Burning needs the angle window, at least 1e-9 kg of both fuel and air, and no flow at all
    // through intake and exhaust. A start at 345 degrees with a duration of 50 burns up to 395.
    if (start <= theta && theta <= end && m[1] >= 1e-9 && m[0] >= 1e-9 && mEx == 0 && mIn == 0) {
      is[kCombustion] = 1;
      if (*injectionMassFlow > 0 && isoutputcall())
        KorFprintf(stderr, "\nInjection during the combustion process in %s instance %d.\n", kCode,
                   *instance);
      double rate = 0;
      // A zero duration releases no heat; the Wiebe routines are not called with it.
      if (rs[kDuration] != 0) {
        const double since = theta - start, *second = rs + kSecondLaw;
        // With a first-law weight of 0 the second law alone describes the burn, so the single-law
        // routine gets its a and f.
        if (second[2] > 0)
          eng_wiebe2_rate(&since, &rs[kWiebeA], &rs[kWiebeF], &second[0], &second[1], &second[2],
                          &rs[kDuration], &rate);
        else
          eng_wiebe_rate(&since, &second[0], &second[1], &rs[kDuration], &rate);
      }
      // The rate is per radian of crank angle; multiplying by the speed in rad/s turns heat and
      // burned fuel into flows per second.
      const double dQ = rate * rs[kHeatAvailable];
      const double burned = rate * rs[kBurnableFuel];
      const double afr = rs[kAirFuelRatio];
      // One part of fuel consumes afr parts of air and yields afr + 1 parts of burned gas, so the
      // three terms add up to zero and combustion changes no total mass. At 14.5, 1 g of fuel
      // makes 15.5 g.
      source[0] -= burned * afr * omega;
      source[1] -= burned * omega;
      source[2] += burned * (afr + 1) * omega;
      *dHeatReleased = omega * dQ;
      *burnedFraction = 1 - m[1] / rs[kFuelAtFixing];
      *heatReleaseRate = *dHeatReleased;
    } else {
      is[kCombustion] = 0;
      *heatReleased = 0;
      *dHeatReleased = 0;
      *heatReleaseRate = 0;
      *burnedFraction = 0;
    }
    // Nonzero when the angle lies before ignition although the held branch is the one after it;
    // the other branch tests the opposite case.
    cross = ignitionAngle > theta;
  } else {
    cross = theta >= ignition;
  }
  ReportDiscontinuity(&cross);

  // Flows count as positive into the chamber, so an outflow lowers the densities through the same
  // sum.
  for (int k = 0; k < kEngGases; ++k) source[k] += cEx[k] * mEx + cIn[k] * mIn + c1[k] * m1;

  if (AreOutputsNeeded()) {
    *equivalenceRatio = rs[kEquivalenceRatio];
    *volumetricEfficiency = rs[kVolumetricEfficiency];
    *burnedFractionBefore = rs[kBurnedFraction];
    *ignitionDelay = rs[kIgnitionDelay] / kDegreeToRadian;
    *combustionDuration = rs[kDuration] / kDegreeToRadian;
    *wiebeA = rs[kWiebeA];
    *wiebeF = rs[kWiebeF];
  }

  // Wall heat flows, gas to wall.
  const double Tp = *temperaturePiston + 273.15, Tl = *temperatureLiner + 273.15,
               Th = *temperatureHead + 273.15;
  const double B = rs[kBore], S = rs[kStroke];
  // The exposed liner is a cylinder as high as the squish height minus the displacement, so it
  // grows as the piston moves away: 1 mm of squish and x = -0.1 m give 101 mm.
  const double Ap = rs[kPistonSurface], Al = kPi * B * (rs[kSquishHeight] - x),
               Ah = rs[kHeadSurface];
  const double* K = rs + kWallCoefficients;
  double Qp = 0, Ql = 0, Qh = 0;
  // The model was chosen by the engine definition; a value without a case leaves the three heat
  // flows at 0.
  switch (is[kWallModel]) {
    case 1:
      eng_heat_meanspeed3(&T, &p, &S, &omega, &Tp, &Tl, &Th, &Ap, &Al, &Ah, &Qp, &Ql, &Qh);
      Qp *= K[0];
      Ql *= K[0];
      Qh *= K[0];
      break;
    case 2: {
      const int n = kEngGases, gases[kEngGases] = {1, 2, 3};
      eng_heat_annand3(&T, &p, &S, &omega, &B, &K[0], &K[1], y, &n, &mixture, gases, &Tp, &Tl, &Th,
                       &Ap, &Al, &Ah, &Qp, &Ql, &Qh, r);
      break;
    }
    case 3: {
      double C1, C2, p0;
      double* reference = rs + kWoschniReference;
      // Has to run first, as it supplies C1, C2 and p0 for the heat flow call. It also receives
      // the combustion flag set above, so the wall heat must stay behind the combustion block.
      eng_woschni_phase(&mEx, &mIn, &V, &p, &T, &K[0], &K[1], &K[2], &K[3], &C1, &C2, &reference[0],
                        &reference[1], &reference[2], &p0, &is[kCombustion], &is[kWoschniPhase]);
      eng_heat_woschni3(&T, &p, &S, &omega, &B, &C1, &C2, &p0, &reference[0], &reference[1],
                        &reference[2], &Tp, &Tl, &Th, &Ap, &Al, &Ah, &Qp, &Ql, &Qh);
      break;
    }
    default:
      break;
  }
  *heatFlowPiston = Qp * rp[10];
  *heatFlowLiner = Ql * rp[11];
  *heatFlowHead = Qh * rp[12];
  *wallHeat = *heatFlowPiston + *heatFlowLiner + *heatFlowHead;

  // Wall heat is counted from gas to wall and is therefore subtracted from the heat release.
  const double heat = *heatReleaseRate - *wallHeat;
  const double mdot = mEx + *injectionMassFlow + mIn + m1;
  const double hdot =
      *exhaustEnthalpyFlow + *injectionEnthalpyFlow + *intakeEnthalpyFlow + *enthalpyFlow1;
  double drho[kEngGases];
  // Derivative of m / V: the net source over the volume, minus the effect of the changing volume.
  // Without sources, 0.5 g in 500 cm3 shrinking by 0.01 m3/s gains 20 kg/m3 per second.
  for (int k = 0; k < kEngGases; ++k) drho[k] = source[k] / V - m[k] * dV / (V * V);
  // Works in SI units on the total flows of mass and enthalpy, the net heat and the density rates
  // just found; the result in Pa/s is converted to bar afterwards.
  const double dp =
      EngVolumePressureRate(T, p, densities, rho, y, M, V, dV, mdot, hdot, heat, drho, mixture, r);
  for (int k = 0; k < kEngGases; ++k) {
    dDensities[k] = drho[k];
    gasMasses[k] = m[k] / kGramToKilogram;
  }
  *dPressure = dp / kBarToPascal;
  *volume = V / kCubicCentimetreToCubicMetre;
  *gasMass = M / kGramToKilogram;
}
