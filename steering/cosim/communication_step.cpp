// The communication step: the integrator in one-step mode up to the end of the step, with time
// events counted exactly in multiples of dtMin, state events, model events, the event iteration
// and the re-initialization of the integrator after each event.
#include <cmath>

#include "nuv_runtime.h"
#include "nuv_solver.h"

using namespace steering_cv;

namespace {

// Most integrator steps one communication step may take, as many as the modelling-tool units
// allow fixed steps: a step that needs more (one far too long for the maximum step, or a
// solution the integrator can only crawl along) ends in an error instead of running on without
// a bound. Steps of seconds at rest take some 30000.
constexpr long kMaxStepsPerCommunicationStep = 1000000;
// A solution that runs away (from a restored state far off, say) has the integrator crawl in
// steps below the minimum step dtMin: so many of them end the communication step long before
// the bound above.
constexpr long kMaxStepsBelowDtMin = 20000;

// Lowers every sample counter by the counts of the step to the time event just reached; due
// samples are reloaded and raise a time event, and so does the stop time.
void CountDownSamples(NUV_SolverInstance* si) {
  NUV_SystemData* sd = &si->sd;
  const int32_t nS = sd->size.isv;
  for (int32_t i = 0; i < nS; ++i) {
    NUV_big_uint_sub(&si->sampleRemaining[i], &si->stepCount);
    if (NUV_big_uint_is_zero(&si->sampleRemaining[i])) {
      NUV_big_uint_copy(&si->sampleRemaining[i], &si->samplePeriods[i]);
      sd->sampleFlags[i] = 1;
      si->timeEvent = 1;
    }
  }
  if (si->settings.stopTimeDefined) {
    NUV_big_uint_sub(&si->sampleRemaining[nS], &si->stepCount);
    if (NUV_big_uint_is_zero(&si->sampleRemaining[nS])) {
      NUV_big_uint_zero(&si->stepCount);
      si->stopReached = 1;
      si->timeEvent = 1;
    }
  }
}

// True before the integrator's first step since it was last (re)started.
bool IntegratorFresh(NUV_SolverInstance* si) {
  long steps = 0;
  CVodeGetNumSteps(si->cvodeMem, &steps);
  return steps == 0;
}

void TakeLastStep(NUV_SolverInstance* si) {
  double h = 0.0;
  CVodeGetLastStep(si->cvodeMem, &h);
  si->sd.messages.stepSize = h;
}

// True when some derivative moved by more than the tolerances; marks the states that did.
bool Compare(NUV_SolverInstance* si, N_Vector a, N_Vector b) {
  const double* x = N_VGetArrayPointer(a);
  const double* z = N_VGetArrayPointer(b);
  bool changed = false;
  for (int32_t i = 0; i < si->sd.size.nx; ++i) {
    const double d = x[i] - z[i];
    if (std::fabs(d) > si->absTol || (x[i] != 0.0 && std::fabs(d / x[i]) > si->relTol)) {
      si->stateChanged[i] = 1;
      changed = true;
    }
  }
  return changed;
}

// Was the event visible in the dynamics (validated-event mode)?
bool EventChangedDynamics(NUV_SolverInstance* si) {
  NUV_SystemData* sd = &si->sd;
  NUV_MessageData* md = &sd->messages;
  const bool requested = md->reinitRequest != 0;
  md->reinitRequest = 0;
  const bool before = Compare(si, si->yDotBefore, si->yDotAfter);
  si->t = sd->time = si->tStepEnd;
  sd->x = N_VGetArrayPointer(si->y);
  sd->xdot = N_VGetArrayPointer(si->yDotCheck);
  nuv_layer::InputsFail(si, si->tStepEnd);
  si->stats.residualCalls++;
  const int32_t r = nuv_layer::Equations(si);
  bool result;
  if (r < 1) {
    result = Compare(si, si->yDot, si->yDotCheck) || before || requested;
  } else {
    for (int32_t i = 0; i < sd->size.nx; ++i) si->stateChanged[i] = 1;
    result = true;
  }
  if (si->stateEvent) return true;
  return result || NUV_ZeroSignsChanged(sd) != 0;
}

// One integrator step of the validated-event mode: the time events inside it are handled at
// their exact times by interpolation. Returns the status; negative ends the step.
int32_t ValidatedEventStep(NUV_SolverInstance* si) {
  NUV_SystemData* sd = &si->sd;
  NUV_MessageData* md = &sd->messages;
  const int32_t n = sd->size.nx;
  si->tStepEnd = si->t;
  if (si->t < si->tNext) {
    sd->time = sd->lastAcceptedTime = si->t;
    TakeLastStep(si);
    NUV_UseOwnVectors(si);
    return NUV_AcceptStep(si);
  }
  while (si->tNext <= si->tStepEnd) {
    if (sd->size.nzf == 0) {
      si->stats.residualCalls++;
      sd->xdot = N_VGetArrayPointer(si->yDot);
      nuv_layer::Equations(si);
    }
    si->stats.timeEvents++;
    for (int32_t i = 0; i < n; ++i) si->stateChanged[i] = 0;
    sd->x = N_VGetArrayPointer(si->yEvent);
    sd->xdot = N_VGetArrayPointer(si->yDotBefore);
    CVodeGetDky(si->cvodeMem, si->tNext, 0, si->yEvent);
    si->t = sd->time = si->tNext;
    if (nuv_layer::InputsFail(si, si->tNext)) {
      NUV_FlushMessages(md);
      si->status = NUV_STATUS_INPUT_FAILURE;
      return si->status;
    }
    md->stepSize = si->t - sd->lastAcceptedTime;
    if (NUV_AcceptStep(si) < 0) return si->status;
    if (si->eventQuery && si->eventQuery(si) > 0) md->otherEvent = 1;
    if (md->otherEvent) si->stats.otherEvents++;
    sd->xdot = N_VGetArrayPointer(si->yDotAfter);
    CountDownSamples(si);
    bool reinit = false;
    if (si->timeEvent) {
      si->status = NUV_EventIteration(si);
      if (si->status != NUV_STATUS_CONTINUE) return si->status;
      reinit = md->stepFlag ? true : EventChangedDynamics(si);
      if (reinit) {
        si->stats.reinitializations++;
        si->t = sd->time = si->tNext;
        N_VScale(1.0, si->yEvent, si->y);
        NUV_UseOwnVectors(si);
        NUV_ReinitIntegrator(si);
        si->stateEvent = 0;
      }
      sd->lastAcceptedTime = si->tNext;
    }
    NUV_NextTimeEvent(si);
    si->timeEvent = 0;
    if (reinit) return si->status;
    if (md->stepFlag) break;
  }
  CVodeSetRootValues(si->cvodeMem, sd->zf);
  si->t = sd->time = si->tStepEnd;
  md->stepSize = si->tStepEnd - sd->lastAcceptedTime;
  sd->lastAcceptedTime = si->t;
  NUV_UseOwnVectors(si);
  return NUV_AcceptStep(si);
}

}  // namespace

void NUV_UseOwnVectors(NUV_SolverInstance* si) {
  si->sd.x = N_VGetArrayPointer(si->y);
  si->sd.xdot = N_VGetArrayPointer(si->yDot);
  si->sd.xdotBuffer = si->sd.xdot;
}

int32_t NUV_NextTimeEvent(NUV_SolverInstance* si) {
  if (si->sd.messages.stepFlag) return -1;
  const double dtMin = si->settings.dtMin;
  if (si->sampleCounterCount == 0) {
    si->tNext = NUV_big_uint_to_real(&si->stopCount, dtMin);
    return -1;
  }
  NUV_big_uint_copy(&si->stepCount, &si->stopCount);
  int32_t chosen = -1;
  for (int64_t i = 0; i < si->sampleCounterCount; ++i) {
    if (NUV_big_uint_less(&si->sampleRemaining[i], &si->stepCount)) {
      NUV_big_uint_copy(&si->stepCount, &si->sampleRemaining[i]);
      chosen = static_cast<int32_t>(i);
    }
  }
  NUV_big_int_add_uint(&si->timeCount, &si->stepCount);
  si->tNext = NUV_big_int_to_real(&si->timeCount, dtMin);
  si->nextIsStop =
      (si->settings.stopTimeDefined && chosen >= 0 && chosen == si->sampleCounterCount - 1) ? 1 : 0;
  return chosen;
}

int32_t NUV_OutputOnMask(NUV_SolverInstance* si, int32_t bits) {
  if (!si->writeOutput || !(si->settings.outputMask & bits)) return 0;
  return nuv_layer::Output(si) > 0 ? 1 : 0;
}

int32_t NUV_ReinitIntegrator(NUV_SolverInstance* si) {
  double* own = N_VGetArrayPointer(si->y);
  N_VSetArrayPointer(si->sd.x, si->y);
  CVodeReInit(si->cvodeMem, NUV_CvodeRhs, si->t, si->y, CV_SV, si->relTol, si->absTolVector);
  N_VSetArrayPointer(own, si->y);
  return 0;
}

int32_t NUV_DoStep(NUV_SolverInstance* si, int32_t hasEnd, double tEnd) {
  NUV_SystemData* sd = &si->sd;
  NUV_MessageData* md = &sd->messages;
  const NUV_SolverSettings& s = si->settings;
  const int32_t nS = sd->size.isv;
  const bool validated = s.EventHandlingMode == 1;

  si->timeEvent = 0;
  if (s.stopTimeDefined && s.tStart == s.tStop) {
    si->status = NUV_STATUS_STOP;
    return NUV_STATUS_STOP;
  }
  si->status = NUV_STATUS_CONTINUE;
  md->outputPass = 0;
  // A fresh integrator handed an empty interval would cut its first step to zero length and
  // never move again: a step of length 0 there has nothing to integrate. Every other step goes
  // to the integrator, which also refuses one that ends behind its time.
  if (hasEnd && tEnd == si->t && IntegratorFresh(si)) return si->status;
  if (hasEnd && s.dtMax > 0.0 && !((tEnd - si->t) / s.dtMax < kMaxStepsPerCommunicationStep)) {
    nuv_layer::Send(
        si, NUV_MSG_ERROR, "CVODE Error",
        "The communication step from t = %g s to %g s would take more than %ld steps of at most %g s.",
        si->t, tEnd, kMaxStepsPerCommunicationStep, s.dtMax);
    si->status = NUV_STATUS_FAILURE;
    return NUV_STATUS_FAILURE;
  }
  bool done = false;
  bool stopped = false;
  long steps = 0;
  long stepsBelowDtMin = 0;
  while (!done) {
    if (++steps > kMaxStepsPerCommunicationStep) {
      nuv_layer::Send(
          si, NUV_MSG_ERROR, "CVODE Error",
          "At t = %g s, %ld steps were taken before reaching the end of the communication step.",
          si->t, kMaxStepsPerCommunicationStep);
      si->status = NUV_STATUS_FAILURE;
      return NUV_STATUS_FAILURE;
    }
    md->event = md->secondEvent = md->eventMode = md->reinitRequest = 0;
    si->stats.eventPasses = 0;
    md->calcModeName = "residuals";
    si->timeEvent = si->stateEvent = 0;
    NUV_ClearMessages(md);

    double stop;
    if (hasEnd) {
      stop = validated ? tEnd : (tEnd > si->tNext ? si->tNext : tEnd);
    } else if (validated) {
      stop = (s.stopTimeDefined && si->nextIsStop) ? s.tStop : 1e300;
    } else {
      stop = si->tNext;
    }
    CVodeSetStopTime(si->cvodeMem, stop);
    si->lastCvodeFlag = CVode(si->cvodeMem, stop, si->y, &si->t, CV_ONE_STEP_TSTOP);
    long failures = 0;
    CVodeGetNumErrTestFails(si->cvodeMem, &failures);
    si->stats.discardedSteps += static_cast<uint32_t>(failures);
    si->stats.lastErrTestFails = static_cast<uint32_t>(failures);
    if (si->lastCvodeFlag < 0) {
      si->status = NUV_STATUS_FAILURE;
      return NUV_STATUS_FAILURE;
    }
    double lastStep = 0.0;
    CVodeGetLastStep(si->cvodeMem, &lastStep);
    if (std::fabs(lastStep) < s.dtMin && ++stepsBelowDtMin > kMaxStepsBelowDtMin) {
      nuv_layer::Send(si, NUV_MSG_ERROR, "CVODE Error",
                      "At t = %g s, %ld steps shorter than dtMin (%g s) were taken before reaching "
                      "the end of the communication step.",
                      si->t, kMaxStepsBelowDtMin, s.dtMin);
      si->status = NUV_STATUS_FAILURE;
      return NUV_STATUS_FAILURE;
    }
    NUV_ClearMessages(md);
    if (si->lastCvodeFlag == CV_ROOT_RETURN) si->stateEvent = 1;
    if (s.zeros == 0 && NUV_ZeroSignsChanged(sd)) si->stateEvent = 1;

    if (validated) {
      if (ValidatedEventStep(si) < 0) return si->status;
    } else {
      sd->time = sd->lastAcceptedTime = si->t;
      TakeLastStep(si);
      NUV_UseOwnVectors(si);
      if (NUV_AcceptStep(si) < 0) return si->status;
      si->phase = NUV_PHASE_AFTER_ACCEPT;
      if (si->t == si->tNext) {
        CountDownSamples(si);
        NUV_NextTimeEvent(si);
      }
    }
    if (si->eventQuery && si->eventQuery(si) > 0) md->otherEvent = 1;

    if (si->stateEvent || md->selectionChanged || si->timeEvent || md->otherEvent) {
      if (si->stateEvent) si->stats.stateEvents++;
      if (si->timeEvent) si->stats.timeEvents++;
      if (md->otherEvent) si->stats.otherEvents++;
      if (md->selectionChanged) si->stats.stateSelectEvents++;
      NUV_UseOwnVectors(si);
      si->status = NUV_EventIteration(si);
      NUV_ReinitIntegrator(si);
      si->timeEvent = si->stateEvent = 0;
      if (si->status < 1) return si->status;
    }

    si->phase = NUV_PHASE_STEP_DONE;
    if (hasEnd && si->t == tEnd) {
      if (si->writeOutput && (s.outputMask & NUV_OUT_COMMUNICATION) && nuv_layer::Output(si) > 0) {
        NUV_FlushMessages(md);
        si->status = NUV_STATUS_FAILURE;
        return NUV_STATUS_FAILURE;
      }
      done = true;
      si->status = NUV_STATUS_CONTINUE;
      si->phase = NUV_PHASE_STEPPING;
    }
    if (s.stopTimeDefined && NUV_big_uint_is_zero(&si->sampleRemaining[nS])) {
      done = stopped = true;
      si->status = NUV_STATUS_STOP;
      si->phase = NUV_PHASE_STEPPING;
    } else if (!stopped && md->terminateRequested == 1) {
      done = true;
      NUV_FlushMessages(md);
      si->status = NUV_STATUS_TERMINATE;
    } else {
      si->phase = NUV_PHASE_STEPPING;
    }
    if (si->afterStep && si->afterStep(si) != 0) return si->status;
  }
  if (si->status >= 0) {
    const bool stepEnd = (s.outputMask & NUV_OUT_STEP_END) && si->tLastOutput != si->t;
    if (NUV_OutputOnMask(si, stepEnd ? NUV_OUT_STEP_END : NUV_OUT_FINAL) > 0) {
      NUV_FlushMessages(md);
      si->status = NUV_STATUS_FAILURE;
      return NUV_STATUS_FAILURE;
    }
  }
  nuv_layer::ResetTemporaries(si);
  return si->status;
}
