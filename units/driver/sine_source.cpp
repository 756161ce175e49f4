// VSIN0, the sine source with a variable frequency.
#include <cmath>

#include "driver_sources.h"
#include "submodel.h"

void vsin0in_(const int*, double* rp, double*, double*) { rp[2] *= kDegreeToRadian; }

void vsin0_(const int*, double* output, double* frequency, double* angle, double* derivative,
            double* rp, double*) {
  // Ports are converted to SI in place and back before returning, like every submodel.
  *frequency *= kHertzToRadPerSec;
  *angle *= kDegreeToRadian;
  *derivative = *frequency;
  *output = rp[0] + rp[1] * std::sin(*angle + rp[2]);
  *frequency /= kHertzToRadPerSec;
  *angle /= kDegreeToRadian;
  *derivative /= kDegreeToRadian;
}
