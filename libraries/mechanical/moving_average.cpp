/*
 * Forms a running mean from the integral of the input and the same integral one period earlier,
 * supplied by a delay line that init sets up.
 */
#include "moving_average.h"

#include "delay_lines.h"
#include "submodel.h"

void sigmovavg0in_(const int* instance, double* rp, const int* ip, double* rs, int* is,
                   double* integral) {
  int level = kSubmodelOk;
  const double period = rp[0];
  if (period <= 0) {
    KorFprintf(stderr, "\nThe period must be strictly positive.\n");
    RaiseErrorLevel(&level, kSubmodelFatal);
  }
  CheckIntRange(ip[0], 1, 2, "starting value", &level);
  CloseSubmodelInit("SIGMOVAVG0", *instance, level);
  if (!isfixedsteprun() && setmaxstep(&period) == 1)
    KorFprintf(stdout, "\nSIGMOVAVG0 instance %d reduced the maximum time step to %gs.\n",
               *instance, period);
  is[0] = delinitdefault(&period);
  *integral = 0;
  rs[0] = 0;
  // Starting the integral at u0 T makes the first mean equal u0, because the delayed part is still
  // zero at the start time.
  if (ip[0] == 1) {
    *integral = rp[1] * period;
    rs[0] = rp[1] * period;
  }
  rs[1] = GetStartTime();
}

// With T = 0.5, a start integral of 1 and a constant input of 2, the integral after 0.25 s is 1.5,
// the delayed part is 0.5 and the mean is 1 / 0.5 = 2.
void sigmovavg0_(const int*, double* average, const double* u, double* integral, double* dintegral,
                 double* delayed, const double* rp, const int* ip, double* rs, const int* is,
                 const int*, const double* t) {
  const double period = rp[0];
  if (ip[0] == 2 && IsFirstCall() && initnec()) {
    *integral = *u * period;
    rs[0] = *u * period;
  }
  *dintegral = *u;
  *delayed = delay(&is[0], t, integral);
  if (isstabrun()) {
    *average = *u;
    *dintegral = 0;
    return;
  }
  // Before a full period of history, the time before the start counts as a period with
  // the constant mean I0 / T.
  if (*t < rs[1] + period) *delayed = (*t - rs[1]) / period * rs[0];
  *average = (*integral - *delayed) / period;
}
