#include "communication_step.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CosimIntegrate.h"
#include "component_instance.h"
#include "cosim_internal.h"
#include "cosim_unit.h"
#include "discon.h"
#include "fixedstep.h"
#include "initialisation.h"
#include "korexit.h"
#include "kormessage.h"
#include "korsystem.h"
#include "non_finite_word.h"
#include "runflags.h"
#include "runparams.h"
#include "simoptions.h"
#include "system_state.h"

namespace {

void EvaluateAt(GlobalSystem* system, double t) {
  int flag = 0;
  system->evaluateSlot(system, system->explicitWork, system->y, t, &flag);
}

// The variable-step integrator stops at every print time and steps no further than the maximum
// step: a step that would take more of either than the fixed-step loop may take fixed steps is
// stopped as that one is, before it starts.
void RefuseEndlessVariableStep(GlobalSystem* system, double endTime) {
  const double span = endTime - system->time;
  double unit = system->simOptions->maxStep;
  const double interval = GetCommunicationInterval();
  if (interval > 0 && (!(unit > 0) || interval < unit)) unit = interval;
  if (!(unit > 0) || span / unit <= kMaxFixedStepsPerCall) return;
  KorFprintf(stderr,
             "\nA step of %g s would take more than %.0f integrator steps of at most %g s.\n", span,
             kMaxFixedStepsPerCall, unit);
  KorExit(1);
}

// The distance between |t| and the next double above it.
double Ulp(double t) {
  const double a = std::fabs(t);
  return std::nextafter(a, HUGE_VAL) - a;
}

// The name under which the master knows output i.
std::string OutputName(int i) {
  const char* const* names = CosimUnit().outputNames;
  return names ? names[i] : "output_" + std::to_string(i);
}

// The shortest %g text that reads back as t: two times an ulp apart print apart.
std::string ShortestText(double t) {
  char text[32];
  for (int digits = 1; digits < 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, t);
    if (std::strtod(text, nullptr) == t) return text;
  }
  std::snprintf(text, sizeof text, "%.17g", t);
  return text;
}

[[noreturn]] void StopOnNonFinite(const std::string& name, double value, double t) {
  KorFprintf(stderr, "\nThe %s is no longer a finite number (%s) at time %g s.\n", name.c_str(),
             NonFiniteWord(value), t);
  KorExit(1);
}

}  // namespace

void StopOnNonFiniteValues(GlobalSystem* system) {
  for (int i = 0; i < system->nStates; ++i)
    if (!std::isfinite(system->y[i]))
      StopOnNonFinite("state state_" + std::to_string(i), system->y[i], system->time);
  for (int i = 0; i < system->nOutputs; ++i)
    if (!std::isfinite(system->outputs[i]))
      StopOnNonFinite("output " + OutputName(i), system->outputs[i], system->time);
}

fmi2Status CosimDoStep(fmi2Component c, fmi2Real t, fmi2Real h, fmi2Boolean) {
  ComponentInstance* instance = LiveInstance(c);
  if (!instance) return fmi2Error;
  const char* id = ModelIdentifier();
  double tolerance = instance->realSettings[kRealSettingTolerance];
  if (!std::isfinite(t) || !std::isfinite(h)) {
    CosimLog(instance, fmi2Error, "stepping",
             "%sfmi2DoStep: the communication point (%f) and the step size (%f) must be finite", id,
             t, h);
    return fmi2Error;
  }
  // A relative bound: at last time 0 only t = 0 passes. Its size, so that a run from a
  // negative start time can take its own communication points.
  if (std::fabs(t - instance->lastTime) > std::fabs(instance->lastTime) * tolerance) {
    CosimLog(
        instance, fmi2Error, "stepping",
        "%sfmi2DoStep: Current communication point (%f) does not match last evaluation time (%f) "
        "within tolerance %f. Time rollback is not allowed",
        id, t, instance->lastTime, tolerance);
    return fmi2Error;
  }
  if (t > instance->stopTime) {
    CosimLog(instance, fmi2Error, "stepping",
             "%sfmi2DoStep: Evaluate at %f, beyond the prescribed final time (%f) is not allowed\n",
             id, t, instance->stopTime);
    return fmi2Error;
  }
  double endTime = t + h;
  fmi2Status status = fmi2OK;
  if (instance->stopTime < endTime) {
    CosimLog(
        instance, fmi2Warning, "stepping",
        "%sfmi2DoStep: Going beyond the final time (%f) is not allowed. Step size reduced to %f\n",
        id, instance->stopTime, instance->stopTime - t);
    endTime = instance->stopTime;
    instance->finalTimeFlag = 1;
    status = fmi2Discard;
  }
  return GuardedExport(instance, "fmi2DoStep", fmi2Error, [&] {
    int32_t r = StepModelSystem(instance->system, 1, endTime, instance->inputs, instance->outputs);
    if (r != kSystemOk) {
      CosimLog(instance, fmi2Error, "stepping", "%sfmi2DoStep failed at %f", id, t);
      return fmi2Error;
    }
    instance->lastTime = endTime;
    // A step shorter than the fixed step leaves the model where it was; the master is told,
    // since the outputs belong to that earlier time until a later step covers a fixed step.
    // (A model that stopped the run stays where it stopped.)
    const GlobalSystem* system = instance->system;
    if ((system->simOptions->runType & KOR_RUN_FIXED_STEP) && system->time < endTime &&
        !(SystemStateWord(system) & STATE_STOPPED)) {
      CosimLog(instance, fmi2Warning, "stepping",
               "%sfmi2DoStep: the step to %s is shorter than the fixed step (%g s); the model "
               "stays at %s until a later step covers a fixed step",
               id, ShortestText(endTime).c_str(), system->simOptions->fixedStepSize,
               ShortestText(system->time).c_str());
      if (status == fmi2OK) status = fmi2Warning;
    }
    if (instance->loggingOn)
      CosimLog(instance, fmi2OK, "debug", "%sfmi2DoStep called at %f with step size %f", id, t, h);
    return status;
  });
}

fmi2Status CosimTerminate(fmi2Component c) { return LiveInstance(c) ? fmi2OK : fmi2Error; }

fmi2Status CosimCancelStep(fmi2Component c) { return LiveInstance(c) ? fmi2OK : fmi2Error; }

int32_t StepModelSystem(GlobalSystem* system, int inputsFirst, double endTime, const double* inputs,
                        double* outputs) {
  return RunSystemOperation(system, OP_STEP, [&] {
    const CosimUnitDescription& unit = CosimUnit();
    int ok = inputsFirst
                 ? StepWithInputsBefore(system, endTime, unit.inputs, unit.outputs, inputs, outputs)
                 : StepWithInputsAfter(system, endTime, unit.inputs, unit.outputs, inputs, outputs);
    return ok ? kSystemOk : kSystemStepFailed;
  });
}

int StepWithInputsBefore(GlobalSystem* system, double endTime, int inputCount, int outputCount,
                         const double* inputs, double* outputs) {
  SetGlobalSystem(system);
  if (!KORInputs(system, inputCount, inputs)) return 0;
  if (!KOROutputs(system, endTime, outputCount, outputs)) return 0;
  ++system->stepCounter;
  return 1;
}

int StepWithInputsAfter(GlobalSystem* system, double endTime, int inputCount, int outputCount,
                        const double* inputs, double* outputs) {
  SetGlobalSystem(system);
  // The step runs with the inputs of the previous call; the new ones serve the next.
  if (inputCount > 0 && system->inputs && inputs)
    HaveInputsChanged(system->inputs, inputs, inputCount, system->stepCounter,
                      &system->inputsChanged);
  if (!KOROutputs(system, endTime, outputCount, outputs)) return 0;
  if (!KORInputs(system, inputCount, inputs)) return 0;
  ++system->stepCounter;
  return 1;
}

int KOROutputs(GlobalSystem* system, double endTime, int count, double* outputs) {
  if (count != system->nOutputs) {
    char text[96];
    std::snprintf(text, sizeof text, "KOROutputs> Expected %d outputs but got %d\n",
                  system->nOutputs, count);
    KorFatalError(text);
    return 0;
  }
  // A stabilizing run alone integrates nothing: the master's flags word was exactly 4. The
  // bits it does not set (the Runge-Kutta bit) keep their compiled-in values and do not count.
  SimOptions* o = system->simOptions;
  constexpr int32_t kMasterBits = KOR_RUN_CONTINUATION | KOR_RUN_OLD_FINAL_VALUES |
                                  KOR_RUN_STABILIZING | KOR_RUN_DYNAMIC | KOR_RUN_HOLD_INPUTS |
                                  KOR_RUN_FIXED_STEP | KOR_RUN_FULL_JACOBIAN;
  if ((o->runType & kMasterBits) == KOR_RUN_STABILIZING) return 1;
  if (endTime < system->time) {
    KorFatalError("trying to integrate backwards\n");
    return 0;
  }
  SetFinalTime(endTime);
  system->integrationEndTime = endTime;
  if (isfixedsteprun()) {
    FixedStepLoop(system, endTime);
  } else {
    RefuseEndlessVariableStep(system, endTime);
    if (!IntegrateStep(system, system->time, endTime)) {
      KorFatalError("IntegrateStep failed");
      return 0;
    }
    system->time = endTime;
  }
  StopOnNonFiniteValues(system);
  CopySystemOutputs(system, outputs);
  return 1;
}

FixedSteps FixedStepsOver(double runStart, double start, double end, double h) {
  const double span = end - start;
  const double ratio = span / h;
  // Masters compute their points as t0 + n H or by adding H, each rounded to the double
  // nearest: a span the master means as N fixed steps misses N h by a few ulps of its ends
  // (or of the run's start, where n H is larger than the point), however long the run is.
  // Such a span runs those N steps; rounded up to N + 1 shorter steps, it would make the
  // outputs follow the master's rounding.
  const double nearest = std::round(ratio);
  constexpr double kRoundingUlps = 4;
  const double rounding = kRoundingUlps * (Ulp(runStart) + Ulp(start) + Ulp(end));
  if (nearest >= 1 && std::fabs(span - nearest * h) <= rounding)
    return {static_cast<long long>(nearest), span / nearest};
  // Otherwise the span is divided into the steps nearest h: as many as cover it when they
  // are within 0.1 % of h, else as many as fit in it, so that a span of 1.2 h is one step.
  const auto up = static_cast<long long>(std::ceil(ratio));
  const double length = span / static_cast<double>(up);
  if (std::fabs(length - h) <= 0.001 * h) return {up, length};
  const auto down = static_cast<long long>(std::floor(ratio));
  if (down == 0) return {0, 0.0};
  return {down, span / static_cast<double>(down)};
}

void FixedStepLoop(GlobalSystem* system, double endTime) {
  const SimOptions* o = system->simOptions;
  int n = system->nStates;
  double* y = system->y;
  double* work = system->explicitWork;
  // Later steps start from the evaluation at the last accepted point: the scheme's first
  // stage takes its derivatives, which saw the inputs of that time.
  if (system->firstCall) {
    OutputCallMark mark(system);
    EvaluateAt(system, system->time);
  }
  double span = endTime - system->time;
  if (!(span > 0)) return;
  double h = o->fixedStepSize;
  FixedSteps steps{1, span};
  if (h > 0) {
    double ratio = span / h;
    if (!(ratio <= kMaxFixedStepsPerCall)) {
      KorFprintf(stderr,
                 "\nA step of %g s would take %g fixed steps of %g s; at most %.0f are allowed.\n",
                 span, std::ceil(ratio), h, kMaxFixedStepsPerCall);
      KorExit(1);
    }
    // A step this short is left for the next call, which covers the accumulated span.
    steps = FixedStepsOver(GetStartTime(), system->time, endTime, h);
    if (steps.count == 0) return;
  }
  for (long long i = 0; i < steps.count && !system->stopRequest; ++i) {
    if (o->adamsBashforth == 1)
      AdamsBashforthStep(system, n, o->fixedStepOrder, &system->time, steps.length, y, work);
    else
      RungeKuttaStep(system, n, o->fixedStepOrder, &system->time, steps.length, y, work);
    EvaluateAt(system, system->time);  // the model at the accepted point
  }
  system->time = endTime;
  KeepFixedStepDerivatives(system);
}
