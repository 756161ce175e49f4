// Fixed-step integration of an explicit model: Adams-Bashforth and Runge-Kutta schemes
// of order 1 to 4, the fitting of the communication interval to the step, and a whole
// fixed-step run with outputs.
//
// The model is reached through system->evaluateSlot. d is the system's explicitWork
// (blocks of n doubles): block 0 holds f(t, y) at the start of each step. The caller
// evaluates the model at the new (t, y) into block 0 after every step; the step
// functions evaluate at the start themselves only on the first step after
// InitFixedStepState. Runge-Kutta writes its stages into blocks 1 to 3 and its trial
// state into block `order` (order + 1 blocks); Adams-Bashforth keeps its derivative
// history in blocks 1 to order - 1.
#pragma once

#include "fixedstepstate.h"

struct GlobalSystem;

// Creates the system's record when it has none; resets variant, inStage and stepCounter.
FixedStepState* InitFixedStepState(GlobalSystem* system);
// One step; t advances by h. Orders above 3 act as 4.
void AdamsBashforthStep(GlobalSystem* system, int n, int order, double* t, double h, double* y,
                        double* d);
void RungeKuttaStep(GlobalSystem* system, int n, int order, double* t, double h, double* y,
                    double* d);

// min(t + a, tFinal) with a = AlignIntervalToFixedStep(h, printInterval) stored in
// *adjustedInterval: the next output time of the export layer's fixed-step loop.
double NextFixedStepTime(double* adjustedInterval, double t, double tFinal, double printInterval,
                         double h);
// The run's communication interval fitted to the step h.
double AlignIntervalToFixedStep(double h, double currentInterval);

// 1, or 0 when the system has no record.
int SetFixedStepInStage(GlobalSystem* system, int value);
// On the current system's record; null / 0 when it has none.
FixedStepState* SetFixedStepVariant(int value);
int GetFixedStepVariant();

// A whole run from t to tFinal with outputs at the print times; scheme 1 is
// Adams-Bashforth, any other value Runge-Kutta. Returns 1.
int FixedStepIntegrate(GlobalSystem* system, int n, double t, double tFinal, double printInterval,
                       double* y, double* d, int scheme, int order, double h);
void WarnStepNotSubmultiple(double h, double interval);
