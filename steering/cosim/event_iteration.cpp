// Around the integrator's steps: the event iteration until discrete values and relation signs
// are stable, the acceptance of a step, equidistant output by interpolation, and terminate.
#include <cstring>

#include "nuv_runtime.h"
#include "nuv_solver.h"

using namespace steering_cv;
using nuv_layer::Send;

namespace {

// Runs the model equations around the integrator's steps, choosing each evaluation's mode by flags
// in the message record and leaving failures in si->status. NUV_AcceptStep has NUV_GridOutput
// write the output points the step passed over, then evaluates the model at the step's end. A
// terminate request seen there is handed on through stopReached and timeEvent, and
// NUV_EventIteration turns it into stepFlag. NUV_Terminate makes a final evaluation only while
// stepFlag is still 0, then ends the output and rewinds the model's memory.
constexpr const char* kEventOutputError =
    "Error in computation of outputs during reinitialization after an Event";

int32_t Fail(NUV_SolverInstance* si, int32_t status) {
  NUV_FlushMessages(&si->sd.messages);
  si->status = status;
  return status;
}

// Flushes the queued messages first, so that they come out ahead of the general error sent here.
int32_t EventOutputFailure(NUV_SolverInstance* si, const char* title) {
  NUV_FlushMessages(&si->sd.messages);
  Send(si, NUV_MSG_ERROR, title, kEventOutputError);
  si->status = NUV_STATUS_EVENT_FAILURE;
  return si->status;
}

// writeOutput switches all of it off; otherwise one matching bit of the mask is enough.
bool OutputOn(NUV_SolverInstance* si, int32_t bits) {
  return si->writeOutput && (si->settings.outputMask & bits);
}

// The first pass of the initial event sees the samples due at the start time.
void InitialSamples(NUV_SolverInstance* si) {
  NUV_SystemData* sd = &si->sd;
  for (int32_t i = 0; i < sd->size.isv; ++i) {
    NUV_big_uint_from_ratio(&si->samplePeriods[i], sd->sampleTimes[i].period, si->settings.dtMin);
    // Nothing left to wait means the sample is due now: its countdown is reloaded with a full
    // period and its flag raised. The others keep their remaining count.
    if (NUV_big_uint_is_zero(&si->sampleRemaining[i])) {
      NUV_big_uint_copy(&si->sampleRemaining[i], &si->samplePeriods[i]);
      sd->sampleFlags[i] = 1;
    }
  }
}

// Shared end of a converged event and of an accepted step. It runs once for each, not once per
// pass of the event loop, so repeated passes at one time do not advance the delay buffers.
void ValidStepBookkeeping(NUV_SolverInstance* si) {
  NUV_SystemData* sd = &si->sd;
  si->modelFunctions.validStepHook(sd);
  NUV_AdvanceDelayBuffers(sd->delays, sd->size.ndelay);
  NUV_ShiftValueRecords(sd->hysteresis, sd->size.nvr);
  NUV_ReportAssertWarnings(&sd->messages);
}

}  // namespace

// Returns continue or terminate once the values have settled, without writing si->status; a
// failure is both stored there and returned.
int32_t NUV_EventIteration(NUV_SolverInstance* si) {
  NUV_SystemData* sd = &si->sd;
  NUV_MessageData* md = &sd->messages;
  const int32_t n = sd->size.nx;
  si->phase = NUV_PHASE_BEFORE_EVENT;
  int32_t reinit = 0;
  if (si->beforeEventIteration) si->beforeEventIteration(si);
  // The event at the start has no earlier point: it writes no output before the event, saves no
  // previous real values and begins with hysteresis off.
  const bool initialEvent = md->initialization != 0;
  if (!initialEvent && OutputOn(si, NUV_OUT_BEFORE_EVENT) && nuv_layer::Output(si) > 0)
    return EventOutputFailure(si, "CVODE Error");

  si->eventIterations = 0;
  si->eventChanged = 0;
  md->selectionRequest = md->selectionChanged = 0;
  si->stateSelection = 0;
  md->calcModeName = "event";
  md->eventMode = 1;
  md->outputPass = 1;
  md->event = 1;
  // Despite its name it is 1 during the first pass only; the loop clears it after the first call
  // of the equations.
  md->secondEvent = 1;
  if (!initialEvent) {
    si->modelFunctions.eventStepHook(sd);
    NUV_SavePreRealValues(sd);
    sd->hysteresisActive = 1;
  } else {
    sd->hysteresisActive = 0;
  }
  NUV_CommitZeroSigns(sd);
  // Relations use zfSign during the iteration; the pointer goes back to zfOldSign once the loop
  // has converged.
  sd->zfSignInUse = sd->zfSign;
  NUV_ClearZeroEvaluated(sd);
  md->stepSize = 0.0;
  si->phase = NUV_PHASE_IN_EVENT;

  do {
    si->stats.residualCalls++;
    si->stats.eventPasses++;
    // Cleared for every pass, while reinit remembers a request from any of them for the caller.
    md->reinitRequest = 0;
    if (nuv_layer::InputsFail(si, sd->time)) return Fail(si, NUV_STATUS_INPUT_FAILURE);
    const int32_t r = nuv_layer::Equations(si);
    md->secondEvent = 0;
    if (!md->initialization) {
      // Cleared after the equations ran, so the first pass still sees the time event and its
      // sample flags and later passes do not.
      if (si->timeEvent) {
        si->timeEvent = 0;
        for (int32_t i = 0; i < sd->size.isv; ++i) sd->sampleFlags[i] = 0;
      }
    } else {
      md->initialization = 0;
      // Here timeEvent stays set, so eventChanged becomes 1 below and a second pass follows, whose
      // equations see the flags raised now.
      if (si->timeEvent) InitialSamples(si);
    }
    if (r > 0) {
      NUV_FlushMessages(md);
      Send(si, NUV_MSG_ERROR, "CVODE Error", "Error during Reinitialization after an Event");
      si->status = NUV_STATUS_EVENT_FAILURE;
      return si->status;
    }
    if (md->selectionChanged) si->stateSelection = 1;
    if (md->reinitRequest) {
      md->reinitRequest = 0;
      reinit = 1;
      for (int32_t i = 0; i < n; ++i) {
        if (!sd->stateSideInts[i]) continue;
        si->stateChanged[i] = 1;
        sd->stateSideInts[i] = 0;
      }
    }
    // The tests are joined with |= so that each one runs, even when an earlier one has already
    // found a change.
    si->eventChanged = si->timeEvent;
    si->modelFunctions.eventStepHook(sd);
    si->eventChanged |= NUV_DiscreteValuesChanged(sd, si->absTol, si->relTol);
    NUV_UpdateZeroActive(sd);
    si->eventChanged |= NUV_DetectZeroCrossing(sd);
    // Counted from 0, so this first holds in pass 12. It matters for the initial event, which
    // started without hysteresis; other events have it on already.
    if (si->eventChanged && si->eventIterations > 10) {
      sd->hysteresisActive = 1;
      NUV_UpdateHysteresis(sd);
    } else if (sd->hysteresisActive) {
      NUV_UpdateHysteresis(sd);
    }
    // Traces passes 997 to 1000, the last ones before the cycle error, and does so before
    // NUV_SavePreValues replaces the values of the pass before.
    if (si->eventIterations > 995)
      NUV_TraceDiscreteChanges(sd, static_cast<int32_t>(si->eventIterations), si->absTol,
                               si->relTol);
    NUV_SavePreValues(sd);
    si->eventIterations++;
    // A stop handed on by NUV_AcceptStep sets stepFlag and leaves eventChanged alone. A terminate
    // request raised in a pass forces one more pass with stepFlag set, and the middle branch then
    // ends the loop after it, even if values still change.
    if (si->stopReached) {
      md->stepFlag = 1;
      si->stopReached = 0;
    } else if (md->stepFlag == 1) {
      si->eventChanged = 0;
    } else if (md->terminateRequested == 1) {
      md->stepFlag = 1;
      si->eventChanged = 1;
    }
    if (si->eventIterations > 999) {
      NUV_FlushMessages(md);
      Send(si, NUV_MSG_ERROR, "CVODE Error", "Cycle in Event Iteration");
      si->status = NUV_STATUS_CYCLE;
      return si->status;
    }
    if (si->eventChanged && OutputOn(si, NUV_OUT_BETWEEN_PASSES) && nuv_layer::Output(si) > 0)
      return EventOutputFailure(si, "CVODE ERROR");
  } while (si->eventChanged);

  si->phase = NUV_PHASE_EVENT_CONVERGED;
  if (OutputOn(si, NUV_OUT_AFTER_EVENT) && nuv_layer::Output(si) > 0)
    return EventOutputFailure(si, "CVODE ERROR");

  if (si->afterEventIteration) si->afterEventIteration(si);
  sd->zfSignInUse = sd->zfOldSign;
  md->outputPass = 0;
  NUV_CopyReals(sd->zf, sd->zfSaved, sd->size.nzf);
  NUV_ResetHysteresis(sd);
  ValidStepBookkeeping(si);
  // An initial event that settled without hysteresis gets it switched on here for the integration
  // that follows.
  if (sd->hysteresisActive == 0) {
    sd->hysteresisActive = 1;
    NUV_UpdateHysteresis(sd);
  }
  md->eventMode = 0;
  md->selectionChanged = 0;
  si->stateSelection = 0;
  md->reinitRequest = static_cast<int16_t>(reinit);
  si->phase = NUV_PHASE_STEP_DONE;
  return md->terminateRequested == 1 ? NUV_STATUS_TERMINATE : NUV_STATUS_CONTINUE;
}

int32_t NUV_AcceptStep(NUV_SolverInstance* si) {
  NUV_SystemData* sd = &si->sd;
  NUV_MessageData* md = &sd->messages;
  const NUV_SolverSettings& s = si->settings;
  si->phase = NUV_PHASE_STEP_ACCEPTED;
  // Comes before the evaluation below, so that the model's variables are left at the step's end
  // and not at a grid point.
  if ((s.outputMask & NUV_OUT_GRID) && NUV_GridOutput(si) > 0) return Fail(si, NUV_STATUS_FAILURE);

  NUV_CopyReals(sd->zfSaved, sd->zf, sd->size.nzf);
  si->stats.residualCalls++;
  md->outputPass = 1;
  md->selectionRequest = 0;
  md->otherEvent = 0;
  md->terminateRequested = 0;
  if (nuv_layer::InputsFail(si, sd->time)) return Fail(si, NUV_STATUS_INPUT_FAILURE);
  md->calcModeName = "validStep";
  // Asserts are muted for a step that ended in a state event; both ways out put the setting back.
  if (si->stateEvent) md->assertActive = 0;
  if (si->modelFunctions.equations(sd) >= 1) {
    nuv_layer::ResetTemporaries(si);
    md->assertActive = md->assertReport;
    return Fail(si, NUV_STATUS_FAILURE);
  }
  nuv_layer::ResetTemporaries(si);
  md->assertActive = md->assertReport;
  md->calcModeName = "residuals";
  NUV_UpdateHysteresis(sd);

  int32_t failed = 0;
  // With dtProtMin 0.1 and the last output at 1.0, a step ending at 1.05 writes nothing and one
  // ending at 1.25 does.
  if ((s.outputMask & NUV_OUT_SPACED) && si->tLastOutput + s.dtProtMin <= si->t) {
    si->tLastOutput = si->t;
    failed = NUV_OutputOnMask(si, NUV_OUT_SPACED);
  }
  if (!failed) failed = NUV_OutputOnMask(si, NUV_OUT_EVERY_STEP);
  if (failed) return Fail(si, NUV_STATUS_FAILURE);

  const bool terminateAsked = md->terminateRequested != 0;
  if (si->acceptedStep) si->acceptedStep(si);
  si->stats.validSteps++;
  md->outputPass = 0;
  ValidStepBookkeeping(si);
  if (terminateAsked) {
    si->stopReached = 1;
    si->timeEvent = 1;
  }
  return si->status;
}

int32_t NUV_GridOutput(NUV_SolverInstance* si) {
  // After an earlier call tLastOutput holds the next grid point, not the last one written. With a
  // grid of 0.1 and a step to 0.25, points 0.1 and 0.2 are written and 0.3 is kept, so a step to
  // 0.28 returns here.
  if (si->tLastOutput > si->t) return 0;
  NUV_SystemData* sd = &si->sd;
  NUV_MessageData* md = &sd->messages;
  const NUV_ModelSizes& size = sd->size;
  const double dtMin = si->settings.dtMin;
  si->phase = NUV_PHASE_GRID_OUTPUT;
  NUV_CopyRealRange(sd->w, sd->wSaved, size.wFirst, size.nw);
  double* states = sd->x;
  si->tSaved = sd->time;
  // The model reads the interpolated states from yGrid and writes its derivatives to a buffer, so
  // the integrator's own vectors stay untouched.
  sd->x = N_VGetArrayPointer(si->yGrid);
  sd->xdot = sd->xdotBuffer;

  int32_t result = 0;
  // Each time is computed from an integer count of dtMin, so rounding errors do not add up over a
  // long run.
  double tGrid = NUV_big_int_to_real(&si->gridCount, dtMin);
  while (tGrid <= si->t) {
    // CVODE can interpolate only within its last step, so this has to run before the next step is
    // taken.
    CVodeGetDky(si->cvodeMem, tGrid, 0, si->yGrid);
    si->stats.residualCalls++;
    sd->time = tGrid;
    nuv_layer::InputsFail(si, tGrid);
    md->assertActive = 0;
    const int32_t r = nuv_layer::Equations(si);
    md->assertActive = md->assertReport;
    if (r > 0 || (OutputOn(si, NUV_OUT_GRID) && nuv_layer::Output(si) > 0)) {
      result = 1;
      // Leaves the loop instead of returning, because time, states and variables must be put back
      // below.
      break;
    }
    NUV_big_int_add_uint(&si->gridCount, &si->gridStep);
    tGrid = NUV_big_int_to_real(&si->gridCount, dtMin);
    si->tLastOutput = tGrid;
  }
  sd->time = si->tSaved;
  sd->x = states;
  sd->xdot = N_VGetArrayPointer(si->yDot);
  NUV_CopyRealRange(sd->wSaved, sd->w, size.wFirst, size.nw);
  si->phase = NUV_PHASE_STEP_ACCEPTED;
  return result;
}

int32_t NUV_Terminate(NUV_SolverInstance* si) {
  NUV_SystemData* sd = &si->sd;
  NUV_MessageData* md = &sd->messages;
  const NUV_ModelSizes& size = sd->size;
  // After a raised model error no model function is called any more and the memory is left as it
  // is.
  if (md->modelicaErrorRaised) return si->status;
  md->defaultModeName = "residuals";
  md->event = md->secondEvent = 1;
  md->initialization = md->terminateRequested = 0;
  md->calcModeName = "event";
  md->eventMode = 1;
  md->selectionRequest = 0;
  md->reinitRequest = 0;
  md->outputPass = 1;
  // Skipped when the event iteration has already made its final pass with stepFlag set.
  if (md->stepFlag == 0 && si->status >= 0 && sd->initialized) {
    si->stats.residualCalls++;
    md->stepFlag = 1;
    NUV_UseOwnVectors(si);
    if (nuv_layer::InputsFail(si, sd->time)) return Fail(si, NUV_STATUS_INPUT_FAILURE);
    if (nuv_layer::Equations(si) != 0) {
      si->status = NUV_STATUS_FAILURE;
      return si->status;
    }
  }
  if (sd->initialized) {
    md->stepFlag = 1;
    si->modelFunctions.terminate(sd);
    // A second call then does not run the model's terminate again.
    sd->initialized = 0;
    if (si->afterEventIteration) si->afterEventIteration(si);
  }
  if (si->outputStarted && si->endOutput) si->endOutput(si);
  si->outputStarted = 0;
  si->modelFunctions.resetWorkMemory(&sd->workMemory);
  si->modelFunctions.resetWorkMemory(&sd->persistentMemory);
  if (sd->terminateInts && size.nterm > 0)
    std::memset(sd->terminateInts, 0, sizeof(int32_t) * static_cast<size_t>(size.nterm));
  // Those strings lived in the persistent pool set, which has just been rewound.
  auto clearCapacities = [](NUV_ValueSet& set, int32_t count) {
    for (int32_t i = 0; set.capacities && i < count; ++i) set.capacities[i] = 0;
  };
  clearCapacities(sd->v, size.nsv);
  clearCapacities(sd->z, size.nsz);
  clearCapacities(sd->pre_z, size.nsz);
  return NUV_STATUS_CONTINUE;
}
