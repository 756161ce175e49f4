#include "integratormessages.h"

#include <cstdio>

#include "disclog.h"
#include "kormessage.h"

void PrintPanicStepReductionAdvice(double t, double h) {
  PrintLastDisconMessage(stderr);
  KorFprintf(stderr, "at t=%g.\nThe integrator indicates that there is a ", t);
  KorFprintf(stderr, "problem with panic step reductions.\n\n");
  KorFprintf(stderr, "With KORVin submodels, this normally means that ");
  KorFprintf(stderr, "a value (such as a pressure or temperature) has ");
  KorFprintf(stderr, "reached a physically impossible value.\n\n");
  KorFprintf(stderr, "Try the Cautious option and/or a severe reduction ");
  KorFprintf(stderr, "in the maximum step size. Currently the step size ");
  KorFprintf(stderr, "used is %g.\n\n", h);
}

void PrintLateDiscontinuity(double tu) {
  KorFprintf(stderr, "Be careful!\n");
  KorFprintf(stderr, "A discontinuity has been registered too late.\n");
  KorFprintf(stderr, "No discontinuities were registered in the step\n");
  KorFprintf(stderr, "but one was registered after a sample was taken\n");
  KorFprintf(stderr, "at time %g\n", tu);
  KorFprintf(stderr, "This message will only be printed once.\n");
}
