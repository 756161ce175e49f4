// Diagnoses that the variable-step and the implicit integrator print alike, on the error
// stream.
#pragma once

// The latest discontinuity message and the advice on panic step reductions at t, with
// the step size h in use.
void PrintPanicStepReductionAdvice(double t, double h);
// A discontinuity reported by the evaluation after a discrete update at tu that the step
// itself had not reported.
void PrintLateDiscontinuity(double tu);
