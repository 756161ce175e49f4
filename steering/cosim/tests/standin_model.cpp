/*
 * Implements a three-state model as plain functions and constant tables that the integration layer
 * reaches through NUV_ModelFunctions and NUV_ModelTables. Start values, initialization and
 * equation passes all end in Body, which turns states, inputs and parameters in NUV_SystemData
 * into derivatives, relations and discrete values; Outputs works from the states and the gain. The
 * sizes, the table rows and the indices used in Body describe the same arrays, so they have to
 * change together.
 */
#include "standin_model.h"

#include <cmath>

#include "nuv_runtime.h"

namespace standin {

namespace {

enum { kStates = 3, kZeroFunctions = 2 };

void Relation(NUV_SystemData* sd, double a, double b, int32_t i) {
  NUV_SetZeroFunction(a, b, i, sd);
  sd->zfEvaluated[i] = 1;
  sd->zfActive[i] = 1;
}

// Derivatives, relations and discrete values from the states and inputs.
int32_t Body(NUV_SystemData* sd) {
  const double* x = sd->x;
  const double* u = sd->u.reals;
  const double* p = sd->p.reals;
  // Checked before anything is written, so a refused pass leaves derivatives and relation flags as
  // they were.
  if (!std::isfinite(u[0]) || !std::isfinite(u[1])) return 1;
  Relation(sd, x[1], p[kStop], 0);
  Relation(sd, u[1], 0.0, 1);
  // Holding needs both relations: beyond the stop, force 2 gives xdot[1] = 0, while force -1
  // clears the second relation and gives xdot[1] = -1, so the rack can leave the stop.
  const bool engaged = sd->zfSignInUse[0] > 0 && sd->zfSignInUse[1] > 0;
  sd->z.ints[0] = engaged ? 1 : 0;
  // Flips from the pre value, so passes that share a pre value agree: 0 gives 1, and once 1 is the
  // pre value the next event pass gives 0. The event iteration therefore cannot settle.
  if (p[kChatter] > 0.0 && sd->messages.event) sd->z.ints[1] = 1 - sd->pre_z.ints[1];
  // As an external function of a model reports a failure: to the current instance.
  if (p[kChatter] < 0.0) ModelicaFormatError("The chatter %g is negative.", p[kChatter]);
  sd->xdot[0] = p[kRate] * (u[0] - x[0]);
  sd->xdot[1] = engaged ? 0.0 : u[1];
  sd->xdot[2] = u[0];
  sd->v.reals[0] = p[kGain] * x[0];
  sd->v.reals[2] = sd->xdot[0];
  sd->w[1] = sd->xdot[0];
  if (x[2] > p[kStopAt]) sd->messages.terminateRequested = 1;
  return 0;
}

int32_t TrappedBody(void* context) { return Body(static_cast<NUV_SystemData*>(context)); }

int32_t StartValues(NUV_SystemData* sd) {
  return NUV_GuardedCall(
      &sd->messages, NUV_GUARD_MASK,
      [](void* c) -> int32_t {
        auto* data = static_cast<NUV_SystemData*>(c);
        // The integral's start value goes here for the state table to pick up; x[2] itself is not
        // assigned by the model functions.
        data->v.reals[1] = kStartX2;
        data->z.ints[0] = 0;
        data->startValuesWord = 0;
        return Body(data);
      },
      sd);
}

int32_t InitEquations(NUV_SystemData* sd) {
  return NUV_GuardedCall(
      &sd->messages, NUV_GUARD_TRAP,
      [](void* c) -> int32_t {
        auto* data = static_cast<NUV_SystemData*>(c);
        // Must come before Body, which derives from the states. With x[0] = u[0] the lag's
        // derivative is 0; an input of 0.4 then gives the torque 3 * 0.4 = 1.2.
        data->x[0] = data->u.reals[0];
        data->x[1] = 0.0;
        return Body(data);
      },
      sd);
}

int32_t Outputs(NUV_SystemData* sd) {
  return NUV_GuardedCall(
      &sd->messages, NUV_GUARD_TRAP,
      [](void* c) -> int32_t {
        auto* data = static_cast<NUV_SystemData*>(c);
        // Computed from x[0] rather than taken from v.reals[0], so it fits the present states even
        // when Body last ran at others.
        data->y.reals[0] = data->p.reals[kGain] * data->x[0];
        data->y.reals[1] = data->x[1];
        return 0;
      },
      sd);
}

int32_t Equations(NUV_SystemData* sd) {
  return NUV_GuardedCall(&sd->messages, NUV_GUARD_TRAP, TrappedBody, sd);
}

void NoHook(NUV_SystemData*) {}
int32_t StateCount() { return kStates; }
int32_t BlockCount() { return 1; }

void GetSizes(NUV_ModelSizes* s) {
  s->nx = kStates;
  s->nw = 2;
  s->wFirst = 1;
  s->nry = 2;
  s->nrp = kRealParameters;
  s->nsp = 1;
  s->nru = 2;
  s->niz = 2;
  s->niv = 1;
  s->nrv = 3;
  s->nzf = kZeroFunctions;
  s->homotopyIndex = -1;
}

// Only xdot[0] depends continuously on a state, with slope -rate on x[0]; x[1] acts on xdot[1]
// through a relation alone. The other bytes are not written, so the array has to arrive zeroed.
void JacobianPattern(uint8_t* pattern) { pattern[0] = 1; }

void BlockVariables(NUV_Block* blocks) {
  blocks[0].varNames[0] = "standin.guess";
  blocks[0].xNominal[0] = 1.0;
}

// The real rows must keep the order of the enum from kRate to kChatter, by which Body indexes
// p.reals. The text row is counted apart, in string slot 0.
const NUV_ParameterEntry kParameters[] = {
    {"lag.rate", "Rate of the angle lag", kStartRate, "-", "", 0, NUV_TYPE_REAL},
    {"gain.k", "Torque per angle", kStartGain, "-", "", 0, NUV_TYPE_REAL},
    {"stop.L", "Position of the end stop", kStartStop, "-", "", 0, NUV_TYPE_REAL},
    {"stopAt", "Integral above which the model terminates", 1e30, "-", "", 0, NUV_TYPE_REAL},
    {"chatter", "1: a discrete value flips at every event pass", 0.0, "-", "", 0, NUV_TYPE_REAL},
    {"label", "A text parameter", 0.0, kStartLabel, "", 0, NUV_TYPE_STRING},
};
const NUV_OutputEntry kOutputs[] = {
    {"torque", "'output Real' as connector", "-", "", NUV_TYPE_REAL, 0},
    {"position", "'output Real' as connector", "-", "", NUV_TYPE_REAL, 1},
};
const NUV_InputEntry kInputs[] = {
    {"angle", "'input Real' as connector", 0.0, {0, 0, 1, 0}, 0, "", 0, NUV_TYPE_REAL, 0},
    {"force", "'input Real' as connector", 0.0, {0, 0, 1, 0}, 0, "", 0, NUV_TYPE_REAL, 1},
};
const NUV_ZeroCrossingEntry kZeroCrossings[] = {
    {"position>stop.L", 0, "stop", 2, 1},
    {"force>0", 1, "stop", 2, 1},
};
const NUV_StateEntry kStatesTable[] = {
    {0, 0, -1, -1, -1, -1, -1, -1, -1, {-1}, -1, -1},
    {1, -1, -1, -1, -1, -1, -1, -1, -1, {-1}, -1, -1},
    {2, 1, -1, -1, -1, -1, -1, -1, -1, {1}, -1, -1},
};
const NUV_BlockInfo kBlocks[] = {{1, 1, 0, 0, 0, 0, -1, 0}};
const int32_t kBlockColumns[] = {0, 0};

const NUV_ModelFunctions kFunctions = {
    StartValues, InitEquations, Outputs,    Equations, NoHook,          NoHook,         NoHook,
    NoHook,      StateCount,    BlockCount, GetSizes,  JacobianPattern, BlockVariables, nullptr,
    nullptr,     nullptr,       nullptr,    NoHook,    NoHook,
};

const NUV_ModelTables kTables = {kParameters, kOutputs,      kInputs, nullptr,      kZeroCrossings,
                                 nullptr,     nullptr,       kBlocks, kStatesTable, nullptr,
                                 nullptr,     kBlockColumns, nullptr};

// NUV_TheUnitModel in standin_unit.cpp copies this during start-up, so it must consist of
// constants: the order of run-time initializers across source files is not fixed.
const NUV_UnitModel kUnitModel = {kGuid, &kFunctions, &kTables};

}  // namespace

const NUV_ModelFunctions& Functions() { return kFunctions; }
const NUV_ModelTables& Tables() { return kTables; }
const NUV_UnitModel& UnitModel() { return kUnitModel; }

}  // namespace standin
