// The block-diagram model of Ostrand: six continuous states, three inputs, three outputs,
// six block signals and 25 parameters, advanced in major steps of 5e-5 s with the classic
// fourth-order Runge-Kutta method.
#pragma once

#include <cstdint>

constexpr int32_t kBlockStateCount = 6;
constexpr int32_t kBlockInputCount = 3;
constexpr int32_t kBlockOutputCount = 3;
constexpr int32_t kBlockSignalCount = 6;
constexpr int32_t kBlockParameterCount = 25;
constexpr int32_t kBlockSampleTimeCount = 2;
constexpr int32_t kBlockBlockCount = 41;
constexpr double kBlockStepSize = 5e-5;
constexpr double kBlockDefaultFinalTime = 10.0;

constexpr int32_t kBlockMinorStep = 0;
constexpr int32_t kBlockMajorStep = 1;

struct BlockModel;

// The model's solver information; every field but the name, the stop time and the fixed
// step points into the model, so the integrator reads the model's own storage.
struct BlockSolverInfo {
  BlockModel* model;
  int32_t* stepKind;
  double** rungeKuttaWork;  // y, f0, f1, f2, f3
  const char* solverName;
  double solverStopTime;  // end of the major step in progress
  double* stepSize;       // step size of task 0
  double fixedStepSize;
  double** derivativeTarget;
  double** timeArray;  // first element: the current time
  int32_t* continuousStateCount;
  double** continuousStates;
  const char** errorStatus;
};

typedef void (*BlockModelMethod)(BlockModel* model);
typedef void (*BlockModelTaskMethod)(BlockModel* model, uint32_t task);
typedef int (*BlockModelTerminateMethod)(BlockModel* model);

struct BlockModelMethods {
  BlockModel* self;  // the argument every method receives
  BlockModelMethod initSizes;
  BlockModelMethod initSampleTimes;
  BlockModelMethod start;
  BlockModelTaskMethod outputs;
  BlockModelTaskMethod update;
  BlockModelMethod unused[4];
  BlockModelTerminateMethod terminate;
};

struct BlockTaskClock {
  uint32_t tickLow;
  uint32_t tickHigh;
  double stepSize;
};

struct BlockModel {
  const char* errorStatus;  // null, or "memory allocation error"
  BlockModelMethods methods;
  BlockSolverInfo* solverInfo;
  BlockSolverInfo* timing;  // the same record
  double* signals;          // B0..B5
  double* parameters;       // P0..P24
  double* states;           // X0..X5
  double* derivativeTarget;
  double* inputs;   // U0..U2
  double* outputs;  // Y0..Y2
  uint8_t ownsParameterCopy;

  double rungeKuttaY[kBlockStateCount];
  double rungeKuttaF0[kBlockStateCount];
  double rungeKuttaF1[kBlockStateCount];
  double rungeKuttaF2[kBlockStateCount];
  double rungeKuttaF3[kBlockStateCount];
  double* rungeKuttaWork[5];

  int32_t continuousStateCount;
  int32_t periodicStateCount;
  int32_t inputCount;
  int32_t outputCount;
  int32_t sampleTimeCount;
  int32_t blockCount;
  int32_t signalCount;
  int32_t parameterCount;

  double fixedStepSize;
  BlockTaskClock clock[kBlockSampleTimeCount];  // 0 continuous, 1 discrete
  double startTime;
  double finalTime;

  int32_t stepKind;
  uint8_t stopRequested;

  double* sampleTimes;
  double* offsetTimes;
  int32_t* taskIds;
  int32_t* sampleHits;
  double* timeArray;  // t0 (continuous task), t1 (discrete task)
  double sampleTimeValues[kBlockSampleTimeCount];
  double offsetTimeValues[kBlockSampleTimeCount];
  int32_t taskIdValues[kBlockSampleTimeCount];
  int32_t sampleHitValues[kBlockSampleTimeCount];
  double timeValues[kBlockSampleTimeCount];
};

// The declared defaults of the parameters, shared by the process and never written: every
// model starts from a copy of its own.
extern const double BlockModelDefaultParameters[kBlockParameterCount];

BlockModel* CreateBlockModel();
BlockModel* GetBlockModel();

void BlockModelInitSizes(BlockModel* model);
void BlockModelInitSampleTimes(BlockModel* model);
void BlockModelStart(BlockModel* model);
void BlockModelOutputs(BlockModel* model, uint32_t task);
void BlockModelDerivatives(BlockModel* model);
void BlockModelUpdate(BlockModel* model, uint32_t task);
int BlockModelTerminate(BlockModel* model);
void Ode4Step(BlockSolverInfo* solverInfo, BlockModel* model);

void BlockSolverCreateHook(BlockSolverInfo* solverInfo);
void BlockSolverDestroyHook(BlockSolverInfo* solverInfo);
void BlockSolverStepHook(BlockSolverInfo* solverInfo);
