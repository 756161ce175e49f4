/*
 * Writes fixed diagnostic texts to stderr, filling in only the time, step size, target time or
 * submodel family that the caller passes. The functions hold no state and return nothing, so
 * reacting to the failure is left to the calling integrator.
 */
#include "integratormessages.h"

#include <cstdio>

#include "disclog.h"
#include "kormessage.h"

// One message is built from several calls, so a sentence that runs on into the next call must keep
// its trailing space.
void PrintPanicStepReductionAdvice(double t, double h, const char* family) {
  PrintLastDisconMessage(stderr);
  KorFprintf(stderr, "at t=%g.\nThe integrator indicates that there is a ", t);
  KorFprintf(stderr, "problem with panic step reductions.\n\n");
  KorFprintf(stderr, "With %s submodels, this normally means that ", family);
  KorFprintf(stderr, "a value (such as a pressure or temperature) has ");
  KorFprintf(stderr, "reached a physically impossible value.\n\n");
  KorFprintf(stderr, "Try the Cautious option and/or a severe reduction ");
  KorFprintf(stderr, "in the maximum step size. Currently the step size ");
  KorFprintf(stderr, "used is %g.\n\n", h);
}

// Prints on each call, so the caller has to keep the guard that makes the last line true.
void PrintLateDiscontinuity(double tu) {
  KorFprintf(stderr, "Be careful!\n");
  KorFprintf(stderr, "A discontinuity has been registered too late.\n");
  KorFprintf(stderr, "No discontinuities were registered in the step\n");
  KorFprintf(stderr, "but one was registered after a sample was taken\n");
  KorFprintf(stderr, "at time %g\n", tu);
  KorFprintf(stderr, "This message will only be printed once.\n");
}

// The 500000 is part of the text, so it has to match the step limit of the calling integrator.
void PrintStepLimitReached(double t, double tout) {
  KorFprintf(stderr, "At t=%g 500000 steps taken without reaching %g.\n\n", t, tout);
}

void PrintTooMuchAccuracy() {
  KorFprintf(stderr, "Too much accuracy requested for precision of machine.\n\n");
  KorFprintf(stderr, "Try again with a increased tolerance.\n\n");
}

// %g keeps six significant digits: t = 12.3456789 is printed as 12.3457.
void PrintInvalidNumber(double t) {
  KorFprintf(stderr, "At t=%g an invalid number has been generated.\n", t);
  KorFprintf(stderr,
             "This is usually the result of an invalid operation like a division by zero.\n\n");
}

void PrintCorrectorFailures(double t, double h) {
  KorFprintf(stderr,
             "At t=%g and step size h=%g the corrector has failed to converge repeatedly.\n\n", t,
             h);
}

void PrintRepeatedlySingular(double t, double h) {
  KorFprintf(stderr, "At t=%g and step size h=%g the Jacobian matrix is repeatedly singular\n", t,
             h);
  KorFprintf(stderr, "This means the equations being solved are badly conditioned.\n");
  KorFprintf(stderr, "A system of differential algebraic equations is being solved\n");
  KorFprintf(stderr, "and such systems do not always have a solution.\n");
  KorFprintf(stderr, "Check the parameters of the submodels.\n");
  KorFprintf(stderr, "If you have just added a new submodel, check the code.\n\n");
}
