// VSIN0, the sine source with a variable frequency.
#include <cmath>

#include "driver_sources.h"
#include "submodel.h"

void vsin0in_(const int*, double* rp, double*, double*) { rp[2] *= kDegreeToRadian; }

void vsin0_(const int*, double* output, double* frequency, double* angle, double* derivative,
            double* rp, double*) {
  // The ports stay in their user units: SI values are taken as copies, so the frequency
  // and angle variables are not rounded by a conversion there and back.
  double omega = *frequency * kHertzToRadPerSec;
  double theta = *angle * kDegreeToRadian;
  *derivative = omega / kDegreeToRadian;
  *output = rp[0] + rp[1] * std::sin(theta + rp[2]);
}
