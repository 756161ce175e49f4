// ENGOR01, a fixed orifice between two gas ports, and ENGTHROT01, the butterfly throttle of the
// intake whose opening angle follows its control signal through an expression or a table.
// Both pass the restriction law of the flow solvers; neither has states.
//
// ENGOR01: ip[0] the mixture, ip[1] the flow accuracy option (1 library-wide, 2 rp[2]);
// rp[0] the area (mm2, m2 from the initialisation on), rp[1] the flow coefficient. rs[0] the
// flow accuracy in use, rs[1..3] the gas constants.
//
// ENGTHROT01: ip as ENGOR01 with rp[4] the own accuracy; rp[0] the flow coefficient, rp[1]
// the angle at the stop position phi0 (degree, then rad), rp[2] the shaft diameter d and rp[3]
// the bore diameter D (mm, then m); sp[0] the angle alpha [degree] of the control. The pointer
// store holds the state block (angle object, closed and saturated warning flags), the geometry
// block (cos phi0, flow accuracy, d/D, full-opening angle) and the gas-constant block.
#include <cmath>
#include <cstdlib>

#include "engine_flow.h"
#include "engine_globals.h"
#include "engine_library.h"
#include "engine_submodel.h"
#include "expression_object.h"
#include "korcore.h"

namespace {

// Computes the gas flow through an orifice or throttle in the same way: port pressures go from bar
// to Pa, densities become mass fractions, and engrestrfracc returns the flow for an area. The
// orifice area is fixed at initialisation, while the throttle evaluates its angle object and
// derives the area from the plate geometry at each call. Initialisation must come first, since it
// converts the parameters in place to SI units and stores the flow accuracy and gas constants. The
// throttle keeps these in heap blocks that its end function frees.
constexpr double kPi = 3.14159265358979323846;
constexpr double kSquareMillimetreToSquareMetre = 1e-6;
constexpr const char* kThrottle = "ENGTHROT01";

// One block per instance, zeroed at allocation. The two flags are the only members the calculation
// function writes.
struct ThrottleState {
  int32_t angleObject;
  int32_t closedWarned;
  int32_t saturatedWarned;
};

// Values derived once from the converted parameters, so a later change of rp does not reach them.
struct ThrottleGeometry {
  double cosStop;
  double flowAccuracy;
  double diameterRatio;
  double fullOpening;  // [rad]
};

ThrottleState* StateBlock(void** ps) { return static_cast<ThrottleState*>(ps[0]); }
ThrottleGeometry* GeometryBlock(void** ps) { return static_cast<ThrottleGeometry*>(ps[1]); }
// The third slot holds a pointer to the array pointer, not the array itself. The slot must be
// allocated before this is called, because it is dereferenced here.
double*& GasConstantBlock(void** ps) { return *static_cast<double**>(ps[2]); }

// Frees the gas constants before the holder that points to them. Clearing the slots lets
// initialisation and the end function both call this, even repeatedly, but on the first call the
// slots must be null.
void ReleaseThrottle(void** ps) {
  if (ps[2]) std::free(GasConstantBlock(ps));
  for (int i = 0; i < 3; ++i) {
    std::free(ps[i]);
    ps[i] = nullptr;
  }
}

// The explicit exit keeps the noreturn promise even if EngCloseInit comes back.
[[noreturn]] void ThrottleMemoryError(int instance) {
  KorFprintf(stderr, "\nMemory error.\n");
  EngCloseInit(kThrottle, instance, kSubmodelFatal, true);
  KorExit(1);
}

// The fatal stop of an angle outside [0, 180] degrees in an output call.
[[noreturn]] void ThrottleAngleError(const char* text, int instance) {
  KorFprintf(stderr, "%s", text);
  KorFprintf(stderr, "\nPlease check filename or expression for throttle angle alpha.\n");
  EngCloseInit(kThrottle, instance, kSubmodelFatal, true);
  KorExit(1);
}

// Prints once per flag until the next initialisation of the instance, which allocates a zeroed
// block. The second text may be null.
void OnceOnly(int32_t* warned, const char* first, const char* second, int instance) {
  if (*warned) return;
  KorFprintf(stderr, "%s", first);
  if (second) KorFprintf(stderr, "%s", second);
  KorFprintf(stderr,
             "So as not to slow down the simulation, this warning will be displayed only once.\n");
  KorFprintf(stderr, "\nWarning in %s instance %d.\n", kThrottle, instance);
  *warned = 1;
}

}  // namespace

// Gathers the failed checks in one level, so that several messages can appear before EngCloseInit
// acts on it. The area is then converted in place, 100 mm2 becoming 1e-4 m2, so rp must arrive in
// mm2 at each initialisation.
void engor01in_(const int* instance, double* rp, const int* ip, double* rs, int*) {
  const int mixture = ip[0];
  EngCheckWorkingMixture(mixture);
  int level = kSubmodelOk;
  if (rp[0] < 0) EngCheckMessage("\nOrifice area must be >= 0.\n", &level);
  if (rp[1] < 0) EngCheckMessage("\nMaximum flow coefficient must be >= 0.\n", &level);
  CheckIntRange(mixture, 1, 100, "mixture index", &level);
  CheckIntRange(ip[1], 1, 2, "flow accuracy", &level);
  EngCloseInit("ENGOR01", *instance, level);
  rp[0] *= kSquareMillimetreToSquareMetre;
  // The library-wide accuracy is copied here, so an ENGAC01 initialised later does not change this
  // instance.
  rs[0] = ip[1] == 1 ? eng_get_flow_accuracy_() : rp[2];
  EngWorkingGasConstants(mixture, rs + 1);
}

void engor01_(const int*, double* enthalpyFlow1, double* massFlow1, double* massFractionsOut1,
              double* temperature1, double* pressure1, double* densities1,
              double* massFractionsOut2, double* temperature2, double* pressure2,
              double* densities2, double* massFlowParameter, double* gasVelocity, double* rp,
              const int* ip, double* rs, int*, const int*) {
  const double p1 = *pressure1 * kBarToPascal, p2 = *pressure2 * kBarToPascal;
  double y1[kEngGases], y2[kEngGases];
  EngNormalise(densities1, y1);
  EngNormalise(densities2, y2);
  // Passed by address to the flow solver to tell it whether outputs are needed at this call.
  const int request = AreOutputsNeeded();
  double m;
  engrestrfracc(enthalpyFlow1, &m, &rs[0], temperature1, &p1, temperature2, &p2, &rp[0], &rp[1], y1,
                y2, massFractionsOut1, massFractionsOut2, kEngGases, &ip[0], massFlowParameter,
                gasVelocity, &request, rs + 1);
  *massFlow1 = m / kGramToKilogram;
}

// Checks the geometry in degrees and mm, allocates the blocks, checks the options, and only then
// converts and derives values. The limits in the checks therefore apply to the units the user
// enters.
void engthrot01in_(const int* instance, double* rp, const int* ip, char** sp, void** ps) {
  const int mixture = ip[0];
  EngCheckWorkingMixture(mixture);
  const double Cq = rp[0], stop = rp[1], d = rp[2], D = rp[3];
  int level = kSubmodelOk;
  if (Cq < 0 || Cq > 1) EngCheckMessage("\nFlow coefficient must be in range [0..1].\n", &level);
  if (stop < 0)
    EngCheckMessage("\nThrottle angle at stop position (phi0) must be positive.\n", &level);
  // Between 20 and 90 degrees only a warning is given, for example at 25; from 90 on it is an
  // error, since the cosine of the stop angle must stay positive for the area formula.
  if (stop > 20) {
    if (stop >= 90)
      EngCheckMessage("\nThrottle angle at stop position (phi0) must be in range [0..20] degree.\n",
                      &level);
    else
      EngCheckMessage(
          "\nThrottle angle at stop position (phi0) should be in range [0..20] degree.\n", &level,
          kSubmodelWarning);
  }
  // Keeps the ratio d / D below 1, as the square roots and arc functions of the area formula
  // require.
  if (d >= D)
    EngCheckMessage(
        "\nThrottle bore diameter must be strictly greater than throttle shaft diameter.\n",
        &level);
  // Values outside the usual range warn, as 0.5 or 12 mm do, while zero or less is an error. The
  // bore check below follows the same pattern.
  if (d < 1 || d > 10) {
    if (d <= 0)
      EngCheckMessage("\nThrottle shaft diameter (d) must be strictly positive.\n", &level);
    else
      EngCheckMessage("\nThrottle shaft diameter (d) should be in range [1..10] mm.\n", &level,
                      kSubmodelWarning);
  }
  if (D < 0.01 || D > 1e6) {
    if (D <= 0)
      EngCheckMessage("\nThrottle bore diameter (D) must be strictly positive.\n", &level);
    else
      EngCheckMessage("\nThrottle bore diameter (D) should be in range [0.01..1e6] mm.\n", &level,
                      kSubmodelWarning);
  }
  EngCloseInit(kThrottle, *instance, level, true);

  ReleaseThrottle(ps);  // a block left by an earlier initialisation of this instance
  ps[0] = std::calloc(1, sizeof(ThrottleState));
  ps[1] = std::calloc(1, sizeof(ThrottleGeometry));
  // The zeroed holder has a null array pointer, so ReleaseThrottle can handle it before the array
  // exists.
  ps[2] = std::calloc(1, sizeof(double*));
  if (!ps[0] || !ps[1] || !ps[2]) ThrottleMemoryError(*instance);

  CheckIntRange(mixture, 1, 100, "mixture index", &level);
  CheckIntRange(ip[1], 1, 2, "flow accuracy", &level);
  EngCloseInit(kThrottle, *instance, level);

  rp[1] *= kDegreeToRadian;
  rp[2] *= kMillimetreToMetre;
  rp[3] *= kMillimetreToMetre;
  GasConstantBlock(ps) = static_cast<double*>(std::calloc(kEngGases, sizeof(double)));
  if (!GasConstantBlock(ps)) ThrottleMemoryError(*instance);

  // A writable array, since the interpreter takes its variable names as char pointers. The
  // expression in sp[0] refers to the control signal by this name.
  char variable[] = "control";
  char* names[] = {variable};
  const int angle = InterpretExpression(sp[0], 1, names, 1, 1, 1, 1);
  if (angle == -1) {
    KorFprintf(stderr, "Invalid expression/filename for throttle angle alpha = f(control) %s\n",
               sp[0]);
    EngCloseInit(kThrottle, *instance, kSubmodelFatal, true);
  }
  ThrottleState* state = StateBlock(ps);
  state->angleObject = angle;
  ThrottleGeometry* geometry = GeometryBlock(ps);
  geometry->cosStop = std::cos(rp[1]);
  geometry->diameterRatio = rp[2] / rp[3];
  // The angle where cos(psi) falls to a * cos(phi0), beyond which the shaft alone limits the
  // opening. With d = 5 mm, D = 50 mm and phi0 = 0 the ratio is 0.1 and the angle about 84.3
  // degrees. It needs the angle already in radians.
  geometry->fullOpening = std::acos(geometry->diameterRatio * geometry->cosStop);
  geometry->flowAccuracy = ip[1] == 1 ? eng_get_flow_accuracy_() : rp[4];
  EngWorkingGasConstants(mixture, GasConstantBlock(ps));
  state->closedWarned = 0;
  state->saturatedWarned = 0;
}

// Limits the commanded angle, computes the open area and solves the flow from port 2 to port 3.
// The angle it reports is the limited one in degrees, and the area goes out in mm2.
void engthrot01_(const int* instance, double* control, double* enthalpyFlow2, double* massFlow2,
                 double* massFractionsOut2, double* temperature2, double* pressure2,
                 double* densities2, double* massFractionsOut3, double* temperature3,
                 double* pressure3, double* densities3, double* massFlowParameter,
                 double* gasVelocity, double* throttleAngle, double* geometricArea, double* rp,
                 const int* ip, char**, void** ps) {
  ThrottleState* state = StateBlock(ps);
  const ThrottleGeometry* geometry = GeometryBlock(ps);
  const double p2 = *pressure2 * kBarToPascal, p3 = *pressure3 * kBarToPascal;
  double psi = ComputeExpression(state->angleObject, *control, 0) * 2 * kPi / 360;

  const double stop = rp[1], D = rp[3];
  const double a = geometry->diameterRatio, c0 = geometry->cosStop;
  const double bore = kPi * D * D * 0.25;
  double A;
  // At or below the stop the plate is shut. A negative angle is fatal only in an output call; in
  // other calls it is limited to the stop like the rest.
  if (psi <= stop) {
    if (psi < 0) {
      if (isoutputcall()) ThrottleAngleError("\nThrottle angle can not be negative.\n", *instance);
    } else if (isoutputcall()) {
      OnceOnly(&state->closedWarned,
               "\nThrottle angle has been limited to angle at stop position.\n",
               "\nGeometric area is equal to zero.\n", *instance);
    }
    psi = stop;
    A = 0;
  } else if (psi >= geometry->fullOpening) {
    // The area no longer changes in this branch, so limiting psi to 90 degrees affects only the
    // reported angle: a command of 100 is reported as 90. Above 180 degrees an output call stops
    // the run.
    if (psi > kPi / 2) {
      if (psi > kPi && isoutputcall())
        ThrottleAngleError("\nThrottle angle can not be superior to 180 degree.\n", *instance);
      psi = kPi / 2;
      if (isoutputcall())
        OnceOnly(&state->saturatedWarned, "\nThrottle angle has been saturated to 90.0 degrees.\n",
                 nullptr, *instance);
    }
    // Bore disc less the strip hidden by the shaft. For a = 0.1 about 0.873 of the bore stays
    // open, or 1714 mm2 for a 50 mm bore.
    A = bore * (1 - 2 * a / kPi * std::sqrt(1 - a * a) - 2 / kPi * std::asin(a));
  } else {
    // Here c exceeds a * c0, which keeps the root real and the arcsine argument below 1. The
    // formula gives zero at the stop and the shaft-limited area at full opening, so the area has
    // no jump at either end. With a = 0.1, phi0 = 0 and psi = 60 degrees, about 0.499 of the bore
    // is open.
    const double c = std::cos(psi);
    A = bore * (1 - c / c0 +
                2 / kPi *
                    (a / c * std::sqrt(c * c - a * a * c0 * c0) + c / c0 * std::asin(a * c0 / c) -
                     a * std::sqrt(1 - a * a) - std::asin(a)));
  }
  // Just above the stop the terms nearly cancel, and rounding could leave a tiny negative area.
  if (A < 0) A = 0;

  double y2[kEngGases], y3[kEngGases];
  EngNormalise(densities2, y2);
  EngNormalise(densities3, y3);
  const int request = AreOutputsNeeded();
  double m;
  engrestrfracc(enthalpyFlow2, &m, &geometry->flowAccuracy, temperature2, &p2, temperature3, &p3,
                &A, &rp[0], y2, y3, massFractionsOut2, massFractionsOut3, kEngGases, &ip[0],
                massFlowParameter, gasVelocity, &request, GasConstantBlock(ps));
  *massFlow2 = m / kGramToKilogram;
  *throttleAngle = psi / kDegreeToRadian;
  *geometricArea = A / kSquareMillimetreToSquareMetre;
}

void engthrot01end_(const int*, double*, const int*, char**, void** ps) { ReleaseThrottle(ps); }
