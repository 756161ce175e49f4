// Engine-wide running data: ENGGLBAS21, the global crankshaft angle and velocity, and
// ENGAC01 with the process-wide flow accuracy of the flow submodels.
#include <cmath>

#include "engine_globals.h"
#include "engine_library.h"
#include "korcore.h"
#include "submodel.h"

namespace {

// Pressure ratio below 1 bounding the near-equal pressure band of the flow solvers. One value
// for the whole process: the last ENGAC01 initialised wins, across runs and instances.
double flowAccuracy = 0.99;

constexpr double kPi = 3.14159265358979323846;

}  // namespace

void eng_set_flow_accuracy_(const double* value) { flowAccuracy = *value; }
double eng_get_flow_accuracy_() { return flowAccuracy; }

void engac01in_(const int*, double* rp) { eng_set_flow_accuracy_(&rp[0]); }

void engglbas21in_(const int* instance, double* angle) {
  const bool fatal = *instance >= 2;
  if (fatal) KorFprintf(stderr, "Only one ENGGLBAS21 submodel is requested.");
  *angle = eng_get_first_cyl_angle_() * 180 / kPi;
  if (fatal) CloseSubmodelInit("ENGGLBAS21", *instance, kSubmodelFatal);
}

double engglbas21out_(const int*, double* crankSpeed) {
  double velocity = std::fabs(*crankSpeed * kRevPerMinToRadPerSec) / kRevPerMinToRadPerSec;
  eng_set_engine_speed_(&velocity);
  return velocity;
}

void engglbas21_(const int*, double*, double*, double* dAngle, double*, double* crankSpeed) {
  *dAngle = *crankSpeed * kRevPerMinToRadPerSec / kDegreeToRadian;
}
