/*
 * Stores the sign a rotary sensor applies to its measurement and picks single elements out of the
 * vectors of a multi-element port. The sensor init functions differ in the code they report and
 * the sign they pass to InitSensor, which checks the convention and fills rs[0].
 */
#include "mechanical_sensors.h"

#include "submodel.h"

namespace {

// sign1 is the sign stored for convention 1; convention 2 stores its opposite.
void InitSensor(const char* code, const int* instance, const int* ip, double* rs, double sign1) {
  int level = kSubmodelOk;
  CheckIntRange(ip[0], 1, 2, "sign convention: positive from", &level);
  CloseSubmodelInit(code, *instance, level);
  // A sensor with sign1 = -1 therefore stores -1 for convention 1 and +1 for convention 2.
  rs[0] = ip[0] == 1 ? sign1 : -sign1;
}

}  // namespace

void mecads1ain_(const int* instance, const double*, const int* ip, double* rs) {
  InitSensor("MECADS1A", instance, ip, rs, -1.0);
}

void mecads1bin_(const int* instance, const double*, const int* ip, double* rs) {
  InitSensor("MECADS1B", instance, ip, rs, +1.0);
}

void mecrss0ain_(const int* instance, const double*, const int* ip, double* rs) {
  InitSensor("MECRSS0A", instance, ip, rs, -1.0);
}

void mects0ain_(const int* instance, const double*, const int* ip, double* rs) {
  InitSensor("MECTS0A", instance, ip, rs, +1.0);
}

void lmechmux0in_(const int* instance, const int*, const int* ip, const void*) {
  int level = kSubmodelOk;
  CheckIntRange(ip[0], 1, 1, "merge forces method", &level);
  CloseSubmodelInit("LMECHMUX0", *instance, level);
}

// *index must lie in 0..n-1, as it is used directly; index 2 returns the third force.
double lmechmux0out1_(const int*, const int*, const double* forces, const int*, const int* index) {
  return forces[*index];
}

double lmechmux0out2_(const int*, const int*, const int* index, const double* velocities,
                      const int*, const void*) {
  return velocities[*index];
}

double lmechmux0out3_(const int*, const int*, const int* index, const double* displacements,
                      const int*, const void*) {
  return displacements[*index];
}
