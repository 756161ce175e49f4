// ENGTHCV06, a convective heat exchange between two thermal ports, and ENGGLBA11, the relay of
// the engine's global angle and speed, whose copies the model evaluation makes itself.
//
// ENGTHCV06: rp[0] the exchange area (mm2, m2 from the initialisation on), rp[1] the
// coefficient [W/(m2 K)]. dh1 = h A (T2 - T1), positive when port 2 is warmer.
#include "engine_library.h"
#include "engine_submodel.h"
#include "korcore.h"

void engthcv06in_(const int* instance, double* rp) {
  int level = kSubmodelOk;
  if (rp[0] < 0)
    EngCheckMessage("\nConvective exchange area must be positive.\n", &level);
  else if (rp[0] == 0)
    EngCheckMessage("\nConvective exchange area is equal to zero.\n", &level, kSubmodelWarning);
  if (rp[1] < 0)
    EngCheckMessage("\nConvective exchange coefficient must be positive.\n", &level);
  else if (rp[1] == 0)
    EngCheckMessage("\nConvective exchange coefficient is equal to zero.\n", &level,
                    kSubmodelWarning);
  EngCloseInit("ENGTHCV06", *instance, level);
  rp[0] *= 1e-6;
}

void engthcv06_(const int*, double* heatFlow1, double* temperature1, double* temperature2,
                double* rp) {
  *heatFlow1 = rp[1] * rp[0] * (*temperature2 - *temperature1);
}

void engglba11in_(const int*, double*, int*) {}

void engglba11_(const int*, double*, double*, double*, int*) {}
