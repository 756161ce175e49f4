// ENGDEF02, the engine definition: cylinders, cycle, crank-train geometry, heat-exchange data
// and firing order. The pre-initialisation checks the parameters, phases the cylinders,
// prints the phasing table and stores everything in EngGlobals; the calculation publishes
// the stroke and TDC delay and, at the first evaluation, checks the declarations.
//
// Parameters, numbered from 1 below (index minus 1 in the arrays): reals 1 initial angle of
// cylinder 1 and 2 bank angle [degree], 3 bore, 4 crank radius, 5 rod length, 6 pin offset,
// 7 crankshaft offset [mm], 8 compression ratio, 9 squish height [mm], 10 piston and 11 head
// surface [mm2], 12 to 18 wall heat coefficients, 19 to 37 manual firing angles of cylinders
// 2 to 20 [degree]; integers 1 timing (1 automatic, 2 manual), 2 strokes, 3 cylinders,
// 4 banks, 5 offsets (1 none, 2 given), 6 crank pin type (2 paired throws), 7 wall heat
// model; text 1 the firing order. The real parameters are read, never changed.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine_globals.h"
#include "engine_library.h"
#include "korcore.h"
#include "submodel.h"

namespace {

constexpr const char* kCode = "ENGDEF02";
constexpr double kPi = 3.14159265358979323846;

[[noreturn]] void Fatal(int instance, const char* message) {
  if (message) KorFprintf(stderr, "%s", message);
  KorFprintf(stderr, "\nFatal error in %s instance %d.\n", kCode, instance);
  KorFprintf(stderr, "\nTerminating the program.\n");
  KorExit(1);
}

// Range check of a real given in the units of the parameter: outside [low, high] it is an
// error when not strictly positive, else a warning.
void CheckPositiveInRange(double value, double low, double high, const char* error,
                          const char* warning, int* level) {
  if (value >= low && value <= high) return;
  if (value <= 0) {
    KorFprintf(stderr, "%s", error);
    RaiseErrorLevel(level, kSubmodelFatal);
  } else {
    KorFprintf(stderr, "%s", warning);
    RaiseErrorLevel(level, kSubmodelWarning);
  }
}

void Error(const char* message, int* level) {
  KorFprintf(stderr, "%s", message);
  RaiseErrorLevel(level, kSubmodelFatal);
}

void Warning(const char* message, int* level) {
  KorFprintf(stderr, "%s", message);
  RaiseErrorLevel(level, kSubmodelWarning);
}

void CheckGeometry(int instance, const double* rp, const int* ip) {
  int level = kSubmodelOk;
  const double bore = rp[2], crank = rp[3], rod = rp[4], pin = rp[5], shaft = rp[6];
  CheckPositiveInRange(bore, 10, 5000, "\nThe cylinder bore must be strictly positive.\n",
                       "\nThe cylinder bore should be in range [10..5000] mm.\n", &level);
  CheckPositiveInRange(crank, 5, 5000, "\nThe crank radius must be strictly positive.\n",
                       "\nThe crank radius should be in range [5..5000] mm.\n", &level);
  CheckPositiveInRange(rod, 10, 10000, "\nThe connecting rod length must be strictly positive.\n",
                       "\nThe connecting rod length should be in range [10..10000] mm.\n", &level);
  if (ip[4] == 2) {
    if (!(std::fabs(pin) < bore / 2))
      Error("\nThe piston pin offset must be strictly smaller than half of the bore.\n", &level);
    if (pin < -5000 || pin > 5000)
      Warning("\nThe piston pin offset should be in range [-5000..5000] mm.\n", &level);
    const double total = std::fabs(shaft - pin);
    if (!(total < rod + crank))
      Error("\nThe total offset can not exceed (L + crankrad).\n", &level);
    else if (total > std::fabs(rod - crank))
      Error("\nThe total offset can not exceed abs(L - crankrad).\n", &level);
    if (shaft < -5000 || shaft > 5000)
      Warning("\nThe crankshaft offset should be in range [-5000..5000] mm.\n", &level);
  }
  if (rp[7] < 1)
    Error("\nThe cylinder compression ratio must be greater than 1.\n", &level);
  else if (rp[7] > 100)
    Warning("\nThe cylinder compression ratio should be in range [1..100].\n", &level);
  if (ip[6] != 1) {
    if (rp[10] <= 0)
      Error("\nThe cylinder head surface for heat exchange must be strictly positive.\n", &level);
    if (rp[8] < 0)
      Error("\nThe squish height for heat exchange must be positive.\n", &level);
    else if (rp[8] > 1000)
      Warning("\nThe squish height for heat exchange should be in range [0..1000] mm.\n", &level);
    if (rp[9] <= 0)
      Error("\nThe piston surface for heat exchange must be strictly positive.\n", &level);
  }
  if (level == kSubmodelWarning)
    KorFprintf(stderr, "\nWarning in %s instance %d.\n", kCode, instance);
  if (level == kSubmodelFatal) Fatal(instance, nullptr);
}

void CheckIntegers(int instance, const int* ip) {
  int level = kSubmodelOk;
  CheckIntRange(ip[0], 1, 2, "engine timing", &level);
  CheckIntRange(ip[1], 2, 4, "number of strokes", &level);
  CheckIntRange(ip[2], 1, 20, "number of cylinders", &level);
  CheckIntRange(ip[3], 1, 2, "engine architecture", &level);
  CheckIntRange(ip[4], 1, 2, "crankshaft/piston offset", &level);
  CheckIntRange(ip[5], 1, 2, "crank pin type", &level);
  CheckIntRange(ip[6], 1, 4, "cylinder wall heat exchange model", &level);
  CloseSubmodelInit(kCode, instance, level);
}

void* AllocateOrStop(size_t size, int instance) {
  void* block = std::calloc(1, size);
  if (!block) Fatal(instance, "\nMemory error.\n");
  return block;
}

// Frees the three pointer-store blocks and the firing-order array, each where present.
void FreeStore(void** ps) {
  std::free(ps[0]);
  std::free(ps[1]);
  if (ps[2]) std::free(*static_cast<int**>(ps[2]));
  std::free(ps[2]);
  ps[0] = ps[1] = ps[2] = nullptr;
}

// Automatic timing: the angle of every cylinder [degree] from the firing order.
void PhaseFromFiringOrder(int instance, const double* rp, const int* ip, const char* text,
                          int* order, std::vector<double>& angle) {
  const int n = ip[2];
  int found = 0, status = 0;
  eng_parse_firing_order_(text ? text : "", order, &n, &found, &status);
  if (status == 2)
    Fatal(instance, "\nNumbers must be separated by ' ', ';', '-' or '_' in firing order.\n");
  if (found != n) {
    KorFprintf(stderr, "\nFiring order contains %d items for %d cylinders.\n", found, n);
    Fatal(instance, nullptr);
  }
  const int half = (n + 1) / 2;
  auto bank = [half](int cylinder) { return cylinder <= half ? 1 : 2; };
  const bool twoBanks = ip[3] == 2, paired = twoBanks && ip[5] == 2;
  if (paired) {
    int previous = 1;
    for (int p = 1; p < n; ++p) {
      if (bank(order[p]) == previous)
        Fatal(instance, "\nFiring order not compatible with paired crank throws.\n");
      previous = bank(order[p]);
    }
  }
  if (order[0] != 1) Fatal(instance, "\nFiring order must start on cylinder 1.\n");
  // The sum test; a number outside 1..n would index outside the angle table, so it fails
  // too. A repeated number that keeps the sum passes and leaves the missing cylinder at 0.
  long sum = 0;
  bool inRange = true;
  for (int p = 0; p < n; ++p) {
    sum += (p + 1) - static_cast<long>(order[p]);
    if (order[p] < 1 || order[p] > n) inRange = false;
  }
  if (sum != 0 || !inRange)
    Fatal(instance, "\nAt least one cylinder number is incorrect in firing order.\n");

  const double q = 4.0 / ip[1], bankAngle = rp[1];
  const double interval = 720.0 / n / q;
  double theta = rp[0];
  angle[1] = theta;
  int previous = 1;
  for (int p = 1; p < n; ++p) {
    const int c = order[p], b = bank(c);
    if (!twoBanks) {
      theta -= interval;
      angle[c] = theta;
    } else if (paired) {
      theta -= b == 1 ? bankAngle / q : (1440.0 / n - bankAngle) / q;
      angle[c] = theta;
    } else {
      if (b == previous)
        theta -= interval;
      else if (previous == 1)
        theta -= interval - bankAngle;
      else
        theta -= interval + bankAngle;
      angle[c] = b == 2 ? theta - bankAngle : theta;
      previous = b;
    }
  }
}

}  // namespace

void engdef02pre_(const int* instance, double* rp, const int* ip, char** sp, void** ps) {
  const int inst = *instance;
  if (inst > 1) {
    KorFprintf(stderr, "\nThere can not be two %s submodels on the sketch.\n", kCode);
    Fatal(inst, nullptr);
  }
  const int n = ip[2];
  if (n > ENG_MAX_CYLINDERS && ip[0] == 1)
    Fatal(inst, "\nThe number of cylinder can not exceed 20 (automatic mode).\n");
  if (n > ENG_MAX_CYLINDERS && ip[0] == 2)
    Fatal(inst, "\nThe number of cylinder not exceed 20 (manual mode).\n");
  CheckGeometry(inst, rp, ip);

  FreeStore(ps);
  ps[0] = AllocateOrStop(sizeof(int), inst);
  ps[1] = AllocateOrStop(2 * sizeof(double), inst);
  ps[2] = AllocateOrStop(sizeof(int*), inst);
  CheckIntegers(inst, ip);

  *static_cast<int*>(ps[0]) = n;
  int* order = static_cast<int*>(AllocateOrStop(sizeof(int) * n, inst));
  *static_cast<int**>(ps[2]) = order;
  std::vector<double> angle(n + 1, 0.0), position(n + 1, 0.0);  // by cylinder number

  const bool automatic = ip[0] == 1;
  if (automatic) {
    PhaseFromFiringOrder(inst, rp, ip, sp ? sp[0] : nullptr, order, angle);
  } else {
    angle[1] = rp[0];
    for (int k = 2; k <= n; ++k) angle[k] = rp[0] - rp[16 + k];
  }

  // Crank geometry in m and rad.
  const double rod = rp[4] * kMillimetreToMetre, crank = rp[3] * kMillimetreToMetre;
  const double offset = ip[4] == 2 ? (rp[6] - rp[5]) * kMillimetreToMetre : 0.0;
  const double stroke = std::sqrt((rod + crank) * (rod + crank) - offset * offset) -
                        std::sqrt((rod - crank) * (rod - crank) - offset * offset);
  const double beta = std::asin(offset / (crank + rod));
  double* strokeAndDelay = static_cast<double*>(ps[1]);
  strokeAndDelay[0] = stroke;
  strokeAndDelay[1] = beta;
  // Piston position below TDC, -(L + r) cos b + r cos(t + b) + sqrt(L^2 - (r sin(t + b) - e)^2),
  // summed so that it is exactly 0 at top dead centre.
  for (int k = 1; k <= n; ++k) {
    const double phi = angle[k] * kPi / 180 + beta;
    const double across = crank * std::sin(phi) - offset;
    position[k] = (crank * std::cos(phi) - crank * std::cos(beta)) +
                  (std::sqrt(rod * rod - across * across) - rod * std::cos(beta));
  }

  KorFprintf(stdout, "\n--------------- Engine Phasing ---------------\n");
  KorFprintf(stdout, "\nInitial phasing of the crankshaft :\n");
  for (int p = 0; p < n; ++p) {
    const int c = automatic ? order[p] : p + 1;
    KorFprintf(stdout, "\nCyl %d - angle = %.2f\260.\n", c, angle[c]);
    KorFprintf(stdout, "\nPiston %d - posi. = %f m.\n", c, position[c]);
  }
  KorFprintf(stdout, "\n------------------------------------------------\n");

  eng_clear_index_claims_();
  std::vector<double> radians(n), positions(n);
  for (int k = 1; k <= n; ++k) {
    radians[k - 1] = angle[k] * kPi / 180;
    positions[k - 1] = position[k];
  }
  double reals[17] = {stroke,
                      rp[2] * kMillimetreToMetre,
                      rod,
                      rp[7],
                      rp[8] * kMillimetreToMetre,
                      rp[9] * 1e-6,
                      rp[10] * 1e-6,
                      rp[11],
                      rp[12],
                      rp[13],
                      rp[14],
                      rp[15],
                      rp[16],
                      rp[17],
                      beta,
                      offset,
                      crank};
  const int ints[3] = {ip[1], ip[6] - 1, 2};
  eng_set_engine_def2_(&n, reals, ints, radians.data(), positions.data());
  if (eng_check_engdef_count_() == 2) Fatal(inst, "There can not be two ENGDEF* on the sketch.\n");
}

void engdef02in_(const int*, double*, const int*, char**, void**) {}

void engdef02_(const int* instance, double* stroke, double* tdcDelay, double*, const int*, char**,
               void** ps) {
  if (!ps[0] || !ps[1]) return;
  const double* strokeAndDelay = static_cast<const double*>(ps[1]);
  *stroke = strokeAndDelay[0] / kMillimetreToMetre;
  *tdcDelay = strokeAndDelay[1] / kDegreeToRadian;
  if (!IsFirstCall()) return;
  const int n = *static_cast<const int*>(ps[0]);
  struct Declared {
    int (*count)();
    const char* message;
  };
  const Declared checks[3] = {
      {eng_count_crankshafts_, "\nAll the %d crankshafts are not defined.\n"},
      {eng_count_cylheads_, "\nAll the %d cylinder heads are not defined.\n"},
      {eng_count_chambers_, "\nAll the %d chambers are not defined.\n"},
  };
  for (const Declared& check : checks) {
    if (check.count() == n) continue;
    KorFprintf(stderr, check.message, n);
    KorFprintf(stderr, "\nProblems might occur during simulation.\n");
    KorFprintf(stderr, "\nWarning in %s instance %d.\n", kCode, *instance);
  }
}

void engdef02end_(const int*, double*, const int*, char**, void** ps) { FreeStore(ps); }
