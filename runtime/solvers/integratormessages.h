// Diagnoses that the variable-step and the implicit integrator print alike, on the error
// stream.
#pragma once

// The latest discontinuity message and the advice on panic step reductions at t, with
// the step size h in use; family names the submodels as the integrator's text does.
void PrintPanicStepReductionAdvice(double t, double h, const char* family = "KORVin");
// A discontinuity reported by the evaluation after a discrete update at tu that the step
// itself had not reported.
void PrintLateDiscontinuity(double tu);

// The diagnoses of a failed call that the implicit integrators print alike after their
// own heading: the step limit of one call, too much accuracy, an invalid number, repeated
// corrector failures and a repeatedly singular matrix, at t with the step h.
void PrintStepLimitReached(double t, double tout);
void PrintTooMuchAccuracy();
void PrintInvalidNumber(double t);
void PrintCorrectorFailures(double t, double h);
void PrintRepeatedlySingular(double t, double h);
