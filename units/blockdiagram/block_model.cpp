#include "block_model.h"

#include "block_fmu.h"
#include "instance_lines.h"
#include "non_finite.h"
#include "non_finite_word.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const double BlockModelDefaultParameters[kBlockParameterCount] = {
    0.0,               // P0  initial value of X0
    -1.0,              // P1  gain from X0 to Y0
    -1.0,              // P2  gain of U1 in B0
    0.0,               // P3  initial value of X1
    75.6939756606051,  // P4  proportional gain of Y1
    0.0,               // P5  initial value of X2
    57295.779513082,   // P6  integral gain of Y1
    -1.0,              // P7  gain of U2 in B1
    0.0,               // P8  initial value of X3
    75.6939756606051,  // P9  proportional gain of Y2
    0.0,               // P10 initial value of X4
    57295.779513082,   // P11 integral gain of Y2
    0.0,               // P12 initial value of X5
    -1.0,              // P13 gain of X1 in B2
    -1.0,              // P14 gain of X3 in B2
    0.5,               // P15 first gain on the sum in B2
    4.83333,           // P16 second gain on the sum in B2
    75.6939756606051,  // P17 proportional gain of the third controller
    57295.779513082,   // P18 integral gain of the third controller
    4.83333,           // P19 gain from the third controller to d
    0.5,               // P20 share of d in B3
    0.5,               // P21 share of d in B4
    0.05,              // P22 time constant of X1
    0.05,              // P23 time constant of X3
    0.05,              // P24 time constant of X0
};

namespace {

constexpr double kTwoTo32 = 4294967296.0;
const char kMemoryAllocationError[] = "memory allocation error";

template <typename T>
T* AllocateZeroed(size_t count) {
  return static_cast<T*>(AllocateInstanceLines(count, sizeof(T)));
}

// Every model starts from the declared defaults in a block of its own: what one instance sets
// never becomes the start of another, alive or freed.
double* TakeParameterBlock(BlockModel* model) {
  double* copy = AllocateZeroed<double>(kBlockParameterCount);
  if (copy) std::memcpy(copy, BlockModelDefaultParameters, sizeof BlockModelDefaultParameters);
  model->ownsParameterCopy = 1;
  return copy;
}

void FillSolverInfo(BlockModel* model) {
  BlockSolverInfo* info = model->solverInfo;
  info->model = model;
  info->stepKind = &model->stepKind;
  info->rungeKuttaWork = model->rungeKuttaWork;
  info->solverName = "ode4";
  info->solverStopTime = 0.0;
  info->stepSize = &model->clock[0].stepSize;
  info->fixedStepSize = kBlockStepSize;
  info->derivativeTarget = &model->derivativeTarget;
  info->timeArray = &model->timeArray;
  info->continuousStateCount = &model->continuousStateCount;
  info->continuousStates = &model->states;
  info->errorStatus = &model->errorStatus;
}

void AdvanceClock(BlockTaskClock* clock) {
  if (++clock->tickLow == 0) ++clock->tickHigh;
}

}  // namespace

BlockModel* CreateBlockModel() {
  BlockModel* model = AllocateZeroed<BlockModel>(1);
  if (!model) return nullptr;

  model->solverInfo = AllocateZeroed<BlockSolverInfo>(1);
  model->signals = AllocateZeroed<double>(kBlockSignalCount);
  model->parameters = TakeParameterBlock(model);
  model->states = AllocateZeroed<double>(kBlockStateCount);
  model->inputs = AllocateZeroed<double>(kBlockInputCount);
  model->outputs = AllocateZeroed<double>(kBlockOutputCount);
  if (!model->solverInfo || !model->signals || !model->parameters || !model->states ||
      !model->inputs || !model->outputs)
    model->errorStatus = kMemoryAllocationError;

  model->methods.self = model;
  model->methods.initSizes = BlockModelInitSizes;
  model->methods.initSampleTimes = BlockModelInitSampleTimes;
  model->methods.start = BlockModelStart;
  model->methods.outputs = BlockModelOutputs;
  model->methods.update = BlockModelUpdate;
  model->methods.terminate = BlockModelTerminate;

  model->stepKind = kBlockMajorStep;
  model->timing = model->solverInfo;
  if (model->solverInfo) FillSolverInfo(model);
  model->rungeKuttaWork[0] = model->rungeKuttaY;
  model->rungeKuttaWork[1] = model->rungeKuttaF0;
  model->rungeKuttaWork[2] = model->rungeKuttaF1;
  model->rungeKuttaWork[3] = model->rungeKuttaF2;
  model->rungeKuttaWork[4] = model->rungeKuttaF3;

  model->continuousStateCount = kBlockStateCount;
  model->periodicStateCount = 0;
  model->inputCount = kBlockInputCount;
  model->outputCount = kBlockOutputCount;
  model->sampleTimeCount = kBlockSampleTimeCount;
  model->blockCount = kBlockBlockCount;
  model->signalCount = kBlockSignalCount;
  model->parameterCount = kBlockParameterCount;

  model->sampleTimes = model->sampleTimeValues;
  model->offsetTimes = model->offsetTimeValues;
  model->taskIds = model->taskIdValues;
  model->sampleHits = model->sampleHitValues;
  model->timeArray = model->timeValues;
  model->sampleTimeValues[0] = 0.0;
  model->sampleTimeValues[1] = kBlockStepSize;
  model->offsetTimeValues[0] = 0.0;
  model->offsetTimeValues[1] = 0.0;
  model->taskIdValues[0] = 0;
  model->taskIdValues[1] = 1;
  model->sampleHitValues[0] = 1;
  model->sampleHitValues[1] = 1;

  model->fixedStepSize = kBlockStepSize;
  for (BlockTaskClock& clock : model->clock) {
    clock.tickLow = 0;
    clock.tickHigh = 0;
    clock.stepSize = kBlockStepSize;
  }
  model->startTime = 0.0;
  model->finalTime = kBlockDefaultFinalTime;
  // Signals, states, inputs and outputs are zero from their allocation.
  return model;
}

BlockModel* GetBlockModel() { return CreateBlockModel(); }

void BlockModelInitSizes(BlockModel*) {}
void BlockModelInitSampleTimes(BlockModel*) {}

void BlockModelStart(BlockModel* model) {
  const double* p = model->parameters;
  double* x = model->states;
  x[0] = p[0];
  x[1] = p[3];
  x[2] = p[5];
  x[3] = p[8];
  x[4] = p[10];
  x[5] = p[12];
}

namespace {

constexpr int32_t kN = kBlockStateCount;

// The model equations in the order of the block diagram. The arrays are distinct
// allocations, which lets the Runge-Kutta stages keep their values in registers.
inline void EvaluateEquations(const double* __restrict__ p, const double* __restrict__ x,
                              const double* __restrict__ u, double* __restrict__ y,
                              double* __restrict__ b) {
  y[0] = p[1] * x[0];
  b[0] = p[2] * u[1] + x[1];
  y[1] = p[4] * b[0] + p[6] * x[2];
  b[1] = p[7] * u[2] + x[3];
  y[2] = p[9] * b[1] + p[11] * x[4];
  b[2] = ((p[13] * x[1] + p[14] * x[3]) * p[15]) * p[16] + x[0];
  const double c = p[17] * b[2] + p[18] * x[5];
  const double d = p[19] * c;
  b[3] = (p[20] * d - y[1]) / p[22];
  b[4] = (p[21] * d - y[2]) / p[23];
  b[5] = (u[0] - c) / p[24];
}

inline void WriteDerivatives(const double* __restrict__ b, double* __restrict__ dx) {
  dx[0] = b[5];
  dx[1] = b[3];
  dx[2] = b[0];
  dx[3] = b[4];
  dx[4] = b[1];
  dx[5] = b[2];
}

// The stage values pass from one stage to the next in local arrays, which the compiler
// holds in registers, and are stored into the model's arrays as they are formed. Reading
// them back from the model's arrays instead costs a stall at every stage: vectorised code
// loads as pairs what was just stored one by one, which the processor cannot forward. The
// loops are unrolled and the stages inlined for the same reason at every optimisation level.
struct Stage {
  double v[kN];
};

inline void StoreStage(const Stage& from, double* __restrict__ to) {
#pragma GCC unroll 6
  for (int32_t i = 0; i < kN; ++i) to[i] = from.v[i];
}

// One stage after the first: X = y + a f, the outputs pass, the derivatives into `target`
// and into the result.
__attribute__((always_inline)) inline Stage RungeKuttaStage(BlockModel* model, const Stage& y,
                                                            const Stage& f, double a,
                                                            double* __restrict__ target) {
  Stage x;
#pragma GCC unroll 6
  for (int32_t i = 0; i < kN; ++i) x.v[i] = y.v[i] + a * f.v[i];
  StoreStage(x, model->states);
  double b[kBlockSignalCount];
  EvaluateEquations(model->parameters, x.v, model->inputs, model->outputs, b);
  double* __restrict__ signals = model->signals;
#pragma GCC unroll 6
  for (int32_t i = 0; i < kBlockSignalCount; ++i) signals[i] = b[i];
  Stage dx;
  WriteDerivatives(b, dx.v);
  StoreStage(dx, target);
  return dx;
}

void RaiseNonFinite(const char* kind, char letter, int32_t index, double value, double time) {
  char message[160];
  std::snprintf(message, sizeof message,
                "%s %c%d of the model is no longer a finite number (%s) at time %g", kind, letter,
                index, NonFiniteWord(value), time);
  BlockModelSetError(message);
}

// Raises the model error, naming the first state, else the first output, that is no longer a
// finite number and the time of the major step. The first such error is the one kept: once a
// state is lost every later step would report it again.
void CheckValuesAreFinite(const BlockModel* model) {
  if (BlockModelCurrentError()->flag) return;
  const double t = model->timeArray[0];
  for (int32_t i = 0; i < kN; ++i)
    if (!std::isfinite(model->states[i]))
      return RaiseNonFinite("State", 'X', i, model->states[i], t);
  for (int32_t i = 0; i < kBlockOutputCount; ++i)
    if (!std::isfinite(model->outputs[i]))
      return RaiseNonFinite("Output", 'Y', i, model->outputs[i], t);
}

}  // namespace

void BlockModelOutputs(BlockModel* model, uint32_t) {
  const bool major = model->stepKind == kBlockMajorStep;
  if (major) {
    const BlockTaskClock& clock = model->clock[0];
    const double h = clock.stepSize;
    model->solverInfo->solverStopTime =
        clock.tickLow == 0xffffffffu ? (static_cast<double>(clock.tickHigh) + 1.0) * h * kTwoTo32
                                     : static_cast<double>(clock.tickLow + 1u) * h +
                                           static_cast<double>(clock.tickHigh) * h * kTwoTo32;
  }
  EvaluateEquations(model->parameters, model->states, model->inputs, model->outputs,
                    model->signals);
  // Inputs and parameters are taken as they come; what they did to the run is seen here.
  if (major) CheckValuesAreFinite(model);
}

void BlockModelDerivatives(BlockModel* model) {
  WriteDerivatives(model->signals, model->derivativeTarget);
}

// The model's continuous-state count is its constant kBlockStateCount, which the stage
// arithmetic below is written for.
void Ode4Step(BlockSolverInfo* solverInfo, BlockModel* model) {
  double* time = *solverInfo->timeArray;
  const double t = time[0];
  const double stopTime = solverInfo->solverStopTime;
  const double h = *solverInfo->stepSize;
  double* x = *solverInfo->continuousStates;
  double** work = solverInfo->rungeKuttaWork;
  const double halfStep = 0.5 * h;

  *solverInfo->stepKind = kBlockMinorStep;
  Stage y;
#pragma GCC unroll 6
  for (int32_t i = 0; i < kN; ++i) y.v[i] = x[i];
  StoreStage(y, work[0]);

  // The first stage takes the signals the outputs pass of the last major step left; inputs
  // and parameters written since then reach the later stages.
  *solverInfo->derivativeTarget = work[1];
  Stage f0;
  WriteDerivatives(model->signals, f0.v);
  StoreStage(f0, work[1]);

  time[0] = t + halfStep;
  *solverInfo->derivativeTarget = work[2];
  const Stage f1 = RungeKuttaStage(model, y, f0, halfStep, work[2]);

  *solverInfo->derivativeTarget = work[3];
  const Stage f2 = RungeKuttaStage(model, y, f1, halfStep, work[3]);

  time[0] = stopTime;
  *solverInfo->derivativeTarget = work[4];
  const Stage f3 = RungeKuttaStage(model, y, f2, h, work[4]);

  const double sixthStep = h / 6.0;
#pragma GCC unroll 6
  for (int32_t i = 0; i < kN; ++i)
    x[i] = y.v[i] + sixthStep * (((f0.v[i] + 2.0 * f1.v[i]) + 2.0 * f2.v[i]) + f3.v[i]);
  *solverInfo->stepKind = kBlockMajorStep;
}

void BlockModelUpdate(BlockModel* model, uint32_t) {
  if (model->stepKind == kBlockMajorStep) Ode4Step(model->solverInfo, model);
  AdvanceClock(&model->clock[0]);
  model->timeArray[0] = model->solverInfo->solverStopTime;
  BlockTaskClock& discrete = model->clock[1];
  AdvanceClock(&discrete);
  // From the counter, never accumulated.
  model->timeArray[1] = static_cast<double>(discrete.tickLow) * discrete.stepSize +
                        static_cast<double>(discrete.tickHigh) * discrete.stepSize * kTwoTo32;
}

int BlockModelTerminate(BlockModel* model) {
  std::free(model->solverInfo);
  std::free(model->signals);
  std::free(model->states);
  std::free(model->inputs);
  std::free(model->outputs);
  if (model->ownsParameterCopy) std::free(model->parameters);
  std::free(model);
  return 0;
}

void BlockSolverCreateHook(BlockSolverInfo*) {}
void BlockSolverDestroyHook(BlockSolverInfo*) {}
void BlockSolverStepHook(BlockSolverInfo*) {}
