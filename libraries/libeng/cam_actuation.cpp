// ENGCYLH010, the cam actuation of one cylinder: the intake and exhaust valve lifts at the
// engine angle, from the lift laws of the valve definition or from two lift files of its own,
// shifted by the cylinder's angle relative to cylinder 1.
//
// Parameters, numbered from 0. Integers: 0 the cylinder, 1 the mode (1 the valve definition's
// laws, 2 own files), 2 the angle of the own files (1 crank, 2 camshaft), 3 their spline type
// (0 linear, 1 cubic), 4 the discontinuity handling of linear splines (checked only). Reals
// (mode 2) [degree]: 0/1 the intake and exhaust shifts, 2/3 the intake and exhaust offsets.
// Texts (mode 2): 0/1 the intake and exhaust lift files.
// Stores: rs[0] the period of the laws, rs[3]/rs[4] the intake and exhaust angle shifts;
// is[0] the angle flag (0 crank degrees, 1 camshaft degrees), is[1] the spline kind (0 linear),
// is[2]/is[3] the intake and exhaust spline handles, is[4]/is[5] this cylinder's intervals in
// the linear ones (the cylinders share the tables at different angles).
#include <cstdlib>

#include "engine_globals.h"
#include "engine_library.h"
#include "engine_submodel.h"
#include "korcore.h"
#include "splines.h"
#include "table.h"

namespace {

constexpr const char* kCode = "ENGCYLH010";
constexpr double kPi = 3.14159265358979323846;
const char* const kLiftUnits[] = {"mm", "degree"};

int OwnLiftLaw(const char* file, int splineType, const char* unreadable, const char* invalid,
               int* level) {
  int n = 0;
  double *angle = nullptr, *lift = nullptr;
  rtable1du(file, &n, &angle, &lift, kLiftUnits);
  if (n == -1) {
    EngCheckMessage(unreadable, level);
    return -1;
  }
  const int cyclic = 3, heldCubic = 2;
  const double noSlope = 0;
  const int handle = splineType == 0 ? lsplinit_(&n, angle, lift, &cyclic, &cyclic)
                                     : splinit_(&n, angle, lift, &cyclic, &noSlope, &cyclic,
                                                &noSlope, &heldCubic, &heldCubic);
  std::free(angle);
  std::free(lift);
  if (handle < 0) EngCheckMessage(invalid, level);
  return handle;
}

}  // namespace

void engcylh010in_(const int* instance, double* rp, const int* ip, char** sp, double* rs, int* is) {
  const int nb = ip[0], cylinders = eng_get_nbcyl_();
  int level = kSubmodelOk;
  if (cylinders == 0) {
    EngCheckMessage("\nThe submodel ENGDEF02 must be included in your circuit.\n", &level);
  } else if (cylinders < nb) {
    KorFprintf(stderr,
               "\nThe number of the cylinder, nb = %d, cannot exceed the number of cylinders, "
               "nbcyl = %d, set in ENGDEF.\n",
               nb, cylinders);
    RaiseErrorLevel(&level, kSubmodelFatal);
  }
  if (nb >= 1 && nb <= ENG_MAX_CYLINDERS && eng_declare_cylhead_(nb) != 1) {
    KorFprintf(stderr, "\nThe cylinder head n\260%d is defined twice in the system.\n", nb);
    RaiseErrorLevel(&level, kSubmodelFatal);
  }
  CheckIntRange(nb, 1, 20, "number of the cylinder", &level);
  CheckIntRange(ip[1], 1, 2, "parameter mode", &level);
  CheckIntRange(ip[2], 1, 2, "data file for valve lift, definition of the angle", &level);
  CheckIntRange(ip[3], 0, 1, "spline type: 0 linear 1 cubic", &level);
  CheckIntRange(ip[4], 0, 1, "discontinuity handling for linear splines: 0 inactive 1 active",
                &level);
  EngCloseInit(kCode, *instance, level);
  if (eng_get_valve_model_() == 0) {
    KorFprintf(stderr, "\nThe submodel ENGVDEF03 must be included in your circuit.\n");
    EngCloseInit(kCode, *instance, kSubmodelFatal);
  }

  double timing[5];
  eng_get_valve_timing_(timing, is, nb);
  const double ph = timing[4] * 180 / kPi;
  const double* angles = timing;  // intake shift, exhaust shift, intake offset, exhaust offset
  if (ip[1] == 2) {
    const int intake = OwnLiftLaw(sp[0], ip[3], "\nUnable to read intake valve lift file.\n",
                                  "\nPlease check intake valve lift data.\n", &level);
    const int exhaust = OwnLiftLaw(sp[1], ip[3], "\nUnable to read exhaust valve lift file.\n",
                                   "\nPlease check exhaust valve lift data.\n", &level);
    angles = rp;
    is[0] = ip[2] - 1;
    is[1] = ip[3];
    is[2] = intake;
    is[3] = exhaust;
    EngCloseInit(kCode, *instance, level, true);
  }
  is[4] = is[5] = -2;  // no interval yet
  const int f = is[0];
  rs[0] = f == 1 ? 360 : 720;
  rs[3] = angles[2] + angles[0] + ph / (1 + f);
  rs[4] = angles[3] - angles[1] + ph / (1 + f);
}

void engcylh010_(const int*, double* intakeLift, double*, double*, double* exhaustLift,
                 double* exhaustCamAngle, double*, double*, double* intakeCamAngle, double*,
                 const int*, char**, double* rs, int* is, const int*) {
  const double scale = 1.0 / (1 + is[0]);
  const double xIn = *intakeCamAngle * scale + rs[3];
  const double xEx = *exhaustCamAngle * scale + rs[4];
  double liftIn, liftEx;
  if (is[1] == 0) {
    const int noReport = 0;
    liftIn = getlsplh(&is[2], &xIn, &noReport, &is[4]);
    liftEx = getlsplh(&is[3], &xEx, &noReport, &is[5]);
  } else {
    liftIn = getspl(&is[2], &xIn);
    liftEx = getspl(&is[3], &xEx);
  }
  *intakeLift = liftIn * kMillimetreToMetre;
  *exhaustLift = liftEx * kMillimetreToMetre;
}
