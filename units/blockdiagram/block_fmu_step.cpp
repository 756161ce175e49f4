/*
 * Starts the block model and moves it forward in whole fixed steps towards the master's
 * communication points. SetupBlockModel checks the times, prepares the model and hands over to
 * StartBlockModelRun, which makes the first outputs pass. DoBlockFmuStep then refuses unusable
 * requests and repeats a single-rate or multi-rate major step until the next one would end after
 * the target. BlockFmuStepState carries the end of the last communication step and the remainder
 * from call to call.
 */
#include "block_fmu.h"

#include <cmath>

namespace {

constexpr double kMachineEpsilon = 2.220446049250313e-16;
// Most model steps one communication step may take: 50 s of model time, five times the whole
// default experiment, done in well under a second; a step of hours would hold the call for
// minutes.
constexpr double kMaxModelStepsPerCall = 1000000.0;

// The work after an update common to single- and multi-rate steps.
bool ContinuousTaskStep(ModelOperationsTable* table, BlockFmuLogger* logger) {
  BlockModel* model = table->model;
  // A first sample time that is not continuous leaves nothing to do here, which counts as success.
  if (table->getSampleTime(model, 0) != table->continuousSampleTime) return true;
  if (table->continuousStateCount > 0) {
    table->continuousStepHook(model);
    return !BlockFmuModelErrorRaised(logger);
  }
  // Without continuous states the solver hook is not called, so the time is moved to the end of
  // the step here.
  table->setTime(model, table->getSolverStopTime(model));
  return true;
}

// The outputs pass comes after the update, so the outputs read afterwards belong to the end of the
// step just made. A raised model error ends the step at once with false.
bool SingleRateMajorStep(ModelOperationsTable* table, BlockFmuLogger* logger) {
  BlockModel* model = table->model;
  table->update(model, 0);
  if (BlockFmuModelErrorRaised(logger)) return false;
  if (!ContinuousTaskStep(table, logger)) return false;
  // A placeholder: on a major pass BlockModelOutputs works out the next stop time from its tick
  // counter and overwrites this value before the next update uses it.
  table->setSolverStopTime(model, -1.0);
  table->outputs(model, 0);
  return !BlockFmuModelErrorRaised(logger);
}

// A non-finite or negative request would keep the step loop below from ever ending.
bool IsUsableStepRequest(double communicationPoint, double stepSize) {
  return std::isfinite(communicationPoint) && std::isfinite(stepSize) &&
         communicationPoint >= 0.0 && stepSize >= 0.0;
}

fmi2Status RefuseStepRequest(BlockFmuLogger* logger, double communicationPoint, double stepSize) {
  BlockFmuLog(logger, fmi2Error,
              "Invalid communication step: communication point %e and step size %e must be "
              "finite and not negative",
              communicationPoint, stepSize);
  return BlockFmuTakeHighestStatus(logger);
}

}  // namespace

// Returns true when the call must be refused. The error is only logged here; its status stays in
// the logger for the caller to take.
bool BlockFmuRefusedAfterStart(const BlockFmuStepState* stepState, BlockFmuLogger* logger,
                               const char* call) {
  if (!stepState->firstStepDone) return false;
  BlockFmuLog(logger, fmi2Error,
              "Invalid call to %s. The simulation has already run to time %g and cannot start "
              "again: fmi2Reset is not supported, a new run needs a new instance.",
              call, stepState->communicationEnd);
  return true;
}

int SetupBlockModel(BlockFmuStepState* stepState, BlockFmuLogger* logger,
                    ModelOperationsTable* table, double startTime, fmi2Boolean stopTimeDefined,
                    double stopTime) {
  BlockModel* model = table->model;
  // NaN is not equal to zero, so it is refused here as well.
  if (!(startTime == 0.0)) {
    BlockFmuLog(logger, fmi2Error,
                "Only start time %e is supported. Cannot start with star time set to %e", 0.0,
                startTime);
    return 0;
  }
  if (stopTimeDefined && stopTime < 0.0) {
    BlockFmuLog(logger, fmi2Error, "Stop time cannot be negative %e", stopTime);
    return 0;
  }
  // -1.0 marks a run without a stop time. A negative stop time was refused above, so the two
  // cannot be confused.
  table->setFinalTime(model, stopTimeDefined ? stopTime : -1.0);
  table->initializeSizes(model);
  if (BlockFmuModelErrorRaised(logger)) return 0;
  table->initializeSampleTimes(model);
  if (BlockFmuModelErrorRaised(logger)) return 0;
  if (table->getStartTime(model) != 0.0) {
    BlockFmuLog(logger, fmi2Error, "Start time must be zero for real-time systems.");
    return 0;
  }
  if (BlockFmuModelErrorRaised(logger)) return 0;
  if (table->continuousStateCount > 0) {
    table->createIntegrationData(model);
    if (BlockFmuModelErrorRaised(logger)) return 0;
    // Set as soon as the creation has raised no model error, so it is already 1 if the error
    // status checked next ends the setup.
    stepState->integrationDataCreated = 1;
    if (table->getErrorStatus(model)) {
      BlockFmuLog(logger, fmi2Error, "Error creating integration data");
      return 0;
    }
  } else {
    table->setSolverName(model, "FixedStepDiscrete");
  }
  return StartBlockModelRun(logger, table);
}

// RefreshOutputs also calls this to look ahead, so it may run several times for one instance;
// BlockModelStart, for one, sets the states from the current parameters each time. Errors arrive
// in two ways, as the model's error status text and as a raised model error, and both are checked
// after the start and again after the outputs pass.
int StartBlockModelRun(BlockFmuLogger* logger, ModelOperationsTable* table) {
  BlockModel* model = table->model;
  table->start(model);
  if (const char* error = table->getErrorStatus(model)) {
    BlockFmuLog(logger, fmi2Error, "%s", error);
    return 0;
  }
  if (BlockFmuModelErrorRaised(logger)) return 0;
  if (table->multiRate) {
    table->getNextStopTime(model);
    if (BlockFmuModelErrorRaised(logger)) return 0;
    table->setSolverStopTime(model, -1.0);
    table->outputs(model, table->baseTask);
  } else {
    table->setSolverStopTime(model, -1.0);
    table->outputs(model, 0);
  }
  if (BlockFmuModelErrorRaised(logger)) return 0;
  if (const char* error = table->getErrorStatus(model)) {
    BlockFmuLog(logger, fmi2Error, "%s", error);
    return 0;
  }
  return 1;
}

// The base task is updated first, then each later task with a sample hit runs its outputs before
// its update, and the base task's outputs come last, for the new time. With baseTask 0 and four
// sample times, tasks 1 to 3 are looked at and those without a hit are skipped. Returns 0 at the
// first model error.
int BlockModelMajorStep(ModelOperationsTable* table, BlockFmuLogger* logger) {
  BlockModel* model = table->model;
  const int32_t* sampleHits = table->getSampleHits(model);
  const int32_t sampleTimeCount = table->getSampleTimeCount(model);
  table->update(model, table->baseTask);
  if (BlockFmuModelErrorRaised(logger)) return 0;
  if (!ContinuousTaskStep(table, logger)) return 0;
  for (int32_t task = static_cast<int32_t>(table->baseTask) + 1; task < sampleTimeCount; ++task) {
    if (!sampleHits[task]) continue;
    table->outputs(model, static_cast<uint32_t>(task));
    if (BlockFmuModelErrorRaised(logger)) return 0;
    table->update(model, static_cast<uint32_t>(task));
    if (BlockFmuModelErrorRaised(logger)) return 0;
  }
  const double nextStop = table->getNextStopTime(model);
  if (BlockFmuModelErrorRaised(logger)) return 0;
  table->setSolverStopTime(model, nextStop);
  table->outputs(model, table->baseTask);
  return BlockFmuModelErrorRaised(logger) ? 0 : 1;
}

fmi2Status DoBlockFmuStep(BlockFmuStepState* stepState, BlockFmuLogger* logger,
                          ModelOperationsTable* table, double communicationPoint, double stepSize) {
  if (!stepState->firstStepDone) {
    // These refusals come first: they already cover a first point that is not finite.
    if (communicationPoint != 0.0) {
      BlockFmuLog(logger, fmi2Error,
                  "First step (Current communication point) %e must be set to start time %e",
                  communicationPoint, 0.0);
      return BlockFmuTakeHighestStatus(logger);
    }
    // Refused for the first step only; a later call may pass a step size of zero.
    if (stepSize == 0.0) {
      BlockFmuLog(logger, fmi2Error,
                  "This FMU cannot handle events. Communication step size set to zero is not "
                  "supported");
      return BlockFmuTakeHighestStatus(logger);
    }
  }
  if (!IsUsableStepRequest(communicationPoint, stepSize))
    return RefuseStepRequest(logger, communicationPoint, stepSize);
  // The model cannot go back: a step from a point the run has passed would run no model step
  // and report the old outputs as those of the new point. Half a model step covers how masters
  // round their points.
  if (stepState->firstStepDone &&
      communicationPoint < stepState->communicationEnd - 0.5 * table->fixedStepSize) {
    // With a fixed step of 1 and a last end of 3, a point of 2.6 is still accepted and 2.4 is
    // refused here.
    BlockFmuLog(logger, fmi2Error,
                "Invalid communication step: communication point %e is before %e, where the last "
                "communication step ended",
                communicationPoint, stepState->communicationEnd);
    return BlockFmuTakeHighestStatus(logger);
  }

  BlockModel* model = table->model;
  const double target = communicationPoint + stepSize;
  const double carried = stepState->firstStepDone ? stepState->correction : 0.0;
  double reached = table->getNextStepEndTime(model);
  // The next model step ends at `reached`, each later one a fixed step after it.
  const double steps = (target + carried - reached) / table->fixedStepSize + 1.0;
  // The negated test also refuses NaN, and an infinite target from an overflowing sum fails it
  // too. With a fixed step of 0.00005, a target of 0.001 and a first step ending at 0.00005, steps
  // is 0.00095 / 0.00005 + 1 = 20.
  if (!(steps <= kMaxModelStepsPerCall)) {
    BlockFmuLog(
        logger, fmi2Error,
        "Invalid communication step: a step of %e s would take %.0f model steps of %e s; at most %.0f "
        "are allowed",
        stepSize, steps, table->fixedStepSize, kMaxModelStepsPerCall);
    return BlockFmuTakeHighestStatus(logger);
  }
  if (!stepState->firstStepDone) {
    BlockFmuLog(logger, fmi2OK, "Fixed step size used by FMU is %e", table->fixedStepSize);
    // Set only after the refusals above, so a refused first call can be repeated from time zero.
    stepState->firstStepDone = 1;
    stepState->correction = 0.0;
  }

  bool stepped = false;
  for (;;) {
    // Whole model steps that end before the target, within a relative margin.
    const double stepEnd = table->getNextStepEndTime(model);
    // The margin grows with the time, about 2.2e-15 at a step end of 1, so that rounding in the
    // target does not cost a model step.
    if (target + stepState->correction < stepEnd - stepEnd * 10.0 * kMachineEpsilon) break;
    reached = stepEnd;
    const bool ok = table->multiRate ? BlockModelMajorStep(table, logger) != 0
                                     : SingleRateMajorStep(table, logger);
    // communicationEnd keeps its old value when a model step fails.
    if (!ok) return fmi2Error;
    stepped = true;
  }
  // If no step was made, reached is the end of a step still to come, so the old correction must
  // stay.
  if (stepped) {
    // The remainder, folded into (-h, h), carries into the next call.
    const double h = table->fixedStepSize;
    // With h = 1, reaching 2 for a target of 2.5 gives -0.5, and a next target of 3.5 then runs
    // the step that ends at 3. Reaching 4 for a target of 5.8 gives -1.8, which is folded to -0.8.
    double correction = reached - target;
    if (correction <= -h)
      correction += h;
    else if (correction >= h)
      correction -= h;
    stepState->correction = correction;
  }
  // This is the end the master asked for, not the time the model reached, because the next
  // communication point is compared with it.
  stepState->communicationEnd = target;
  if (table->getStopRequested(model)) {
    BlockFmuLog(logger, fmi2Discard,
                "Simulation stop requested by the model at time %g, could for example be caused "
                "by a Stop Simulation block.",
                reached);
    return BlockFmuTakeHighestStatus(logger);
  }
  return fmi2OK;
}
