// The integration layer of the steering unit: the solver instance that owns the integrator,
// the system data of the generated model and the exact time-event counters, and the operations
// that initialize it, advance it by communication steps, iterate events and accept steps.
//
// The generated model is reached only through its function slots and constant tables
// (NUV_ModelFunctions, NUV_ModelTables). Every model pass is followed by a rewind of the
// temporaries pool set.
#pragma once

#include <cstdint>

#include "cv_integrator.h"
#include "nuv_model.h"
#include "nuv_settings.h"
#include "nuv_zero_functions.h"

struct NUV_SolverInstance;

// Results of the layer's operations (the instance's status).
enum {
  NUV_STATUS_STOP = 0,  // stop time reached
  NUV_STATUS_CONTINUE = 1,
  NUV_STATUS_TERMINATE = 2,  // the model asked to terminate
  NUV_STATUS_FAILURE = -1,   // integrator or model failure
  NUV_STATUS_CYCLE = -2,     // cycle in the event iteration
  NUV_STATUS_INIT_FAILURE = -3,
  NUV_STATUS_EVENT_FAILURE = -4,  // output or re-initialization failure after an event
  NUV_STATUS_INPUT_FAILURE = -7,
};

// Phase codes of the layer.
enum {
  NUV_PHASE_ENTER = 0,
  NUV_PHASE_CONSISTENT = 1,
  NUV_PHASE_CREATE_INTEGRATOR = 2,
  NUV_PHASE_STEPPING = 3,
  NUV_PHASE_GRID_OUTPUT = 6,
  NUV_PHASE_STEP_ACCEPTED = 8,
  NUV_PHASE_AFTER_ACCEPT = 9,
  NUV_PHASE_BEFORE_EVENT = 10,
  NUV_PHASE_IN_EVENT = 11,
  NUV_PHASE_EVENT_CONVERGED = 12,
  NUV_PHASE_STEP_DONE = 13,
};

// Output-mask bits (2 << saveMode) and the groups the layer tests.
constexpr int32_t NUV_OUT_EVERY_STEP = 0x2;
constexpr int32_t NUV_OUT_GRID = 0x4;
constexpr int32_t NUV_OUT_STEP_END = 0x8;
constexpr int32_t NUV_OUT_SPACED = 0x78;
constexpr int32_t NUV_OUT_BEFORE_EVENT = 0x60;
constexpr int32_t NUV_OUT_BETWEEN_PASSES = 0x40;
constexpr int32_t NUV_OUT_AFTER_EVENT = 0x70;
constexpr int32_t NUV_OUT_INIT_PASS = 0x62;
constexpr int32_t NUV_OUT_INIT_END = 0x17e;
constexpr int32_t NUV_OUT_FINAL = 0x80;
constexpr int32_t NUV_OUT_COMMUNICATION = 0x100;

// Callbacks of the instance's owner.
typedef void (*NUV_InstanceFn)(NUV_SolverInstance* si);
typedef int32_t (*NUV_InstanceQueryFn)(NUV_SolverInstance* si);
// Writes the model's inputs for the given time; > 0 is a failure.
typedef int32_t (*NUV_InputFn)(NUV_SolverInstance* si, double time, NUV_ValueSet* inputs);

struct NUV_SolverStatistics {
  int32_t lastOrder;
  uint32_t validSteps;
  uint32_t eventPasses;  // in the current communication step
  uint32_t stateEvents;
  uint32_t jacobians;
  uint32_t codeGenerations;
  uint32_t decompositions;
  uint32_t solves;
  double statsScale;
  double statsStep;
  double* zeroData;  // data of vecZero
  uint32_t lastErrTestFails;
  uint32_t discardedSteps;
  uint32_t residualCalls;
  int32_t statsStates;
  uint32_t spare[2];
  uint32_t groups;  // column groups of the Jacobian
  uint32_t timeEvents;
  uint32_t reinitializations;  // validated-event mode
  uint32_t stateSelectEvents;
  uint32_t otherEvents;
  uint32_t rootCalls;
};

// Sparsity pattern of the state Jacobian and its column groups (columns of one group share no
// row, so one right-hand-side evaluation yields all of them).
struct NUV_JacobianPattern {
  int32_t n;
  int32_t nGroups;
  int32_t nElements;
  int32_t* groupSize;     // n
  int32_t* groupColumns;  // n * n: group g at g * n + k
  int32_t* groupOf;       // n
  int32_t* rowsOfColumn;  // n * n: column c at c * n + k
  int32_t* columnCount;   // n
  double* yKept;          // n
  double* increment;      // n
};

struct NUV_SolverInstance {
  // Integrator link and vectors (nv = max(1, n)).
  void* cvodeMem;
  double t;
  double relTol;
  double absTol;
  N_Vector absTolVector;
  N_Vector y;
  N_Vector yDot;
  N_Vector yGrid;
  N_Vector yEvent, spare1, spare2, yDotBefore, yDotAfter, yDotCheck;
  double tStepEnd;
  int16_t* stateChanged;
  N_Vector vecA, vecB, vecZero;

  // Time events, in counts of dtMin.
  NUV_big_uint* samplePeriods;    // nS + 1; entry nS: the stop time
  NUV_big_uint* sampleRemaining;  // nS + 1
  int64_t sampleCounterCount;
  int32_t nextIsStop;
  int32_t phase;
  int32_t status;

  // Callbacks.
  NUV_InstanceFn beginOutput;
  NUV_InstanceFn writeOutput;
  NUV_InstanceFn endOutput;
  NUV_InputFn inputFunction;
  NUV_InstanceQueryFn afterStep;
  NUV_InstanceFn acceptedStep;
  NUV_InstanceFn afterEventIteration;
  NUV_InstanceFn beforeEventIteration;
  NUV_InstanceQueryFn eventQuery;

  // Step and event state.
  int32_t outputStarted;
  int32_t lastCvodeFlag;
  double tNext;
  double tLastOutput;
  double tSaved;
  NUV_big_int gridCount;
  NUV_big_uint gridStep;
  NUV_big_uint gridSpare;
  NUV_big_int timeCount;
  NUV_big_uint stepCount;
  NUV_big_uint stopCount;
  uint32_t eventIterations;
  int32_t eventChanged;
  int32_t timeEvent;
  int32_t stateEvent;
  int32_t stopReached;
  int32_t eventSpare;
  int32_t stateSelection;
  double* yOwnData;
  NUV_JacobianPattern* jacPattern;
  void* component;
  int32_t modelCreated;  // the model's create hook ran, so its free hook is due

  NUV_ModelFunctions modelFunctions;

  // The model's constant tables and which value sets the instance allocated itself.
  NUV_ModelTables tables;
  int32_t ownOutputs;
  int32_t ownInputs;
  int32_t ownParameters;

  NUV_SolverSettings settings;
  NUV_SolverStatistics stats;
  NUV_SystemData sd;
};

// Creation and release. Of the model's slots, the empty hooks (4 to 7, 17, 18), the block
// variables (12) and the pools (13 to 16, the runtime's then serve) may be null; without a
// Jacobian pattern (11) every derivative is taken to depend on every state. Returns 1, or 0
// when an essential slot is missing or memory ran out (nothing is then left over).
int32_t NUV_CreateSolverInstance(NUV_SolverInstance** out, const NUV_ModelFunctions* functions,
                                 const NUV_ModelTables* tables, const NUV_ValueSet* outputs,
                                 const NUV_ValueSet* inputs, const NUV_ValueSet* parameters,
                                 NUV_Logger messageCallback);
void NUV_FreeSolverInstance(NUV_SolverInstance* si);
int32_t NUV_SetSettings(NUV_SolverInstance* si, const NUV_SolverSettings* settings);
void NUV_SetComponent(NUV_SolverInstance* si, void* component);
void* NUV_GetComponent(const NUV_SolverInstance* si);
int32_t NUV_GetInputCount(const NUV_SolverInstance* si);
void NUV_SetInstanceResourceLocation(NUV_SolverInstance* si, const char* text);
int32_t NUV_HasAllBits(int32_t a, int32_t b);
void NUV_SetOutputCallbacks(NUV_SolverInstance* si, NUV_InstanceFn begin, NUV_InstanceFn write,
                            NUV_InstanceFn end);
void NUV_SetInputFunction(NUV_SolverInstance* si, NUV_InputFn function);
void NUV_SetAfterStep(NUV_SolverInstance* si, NUV_InstanceQueryFn function);
void NUV_SetAcceptedStep(NUV_SolverInstance* si, NUV_InstanceFn function);
void NUV_SetAfterEventIteration(NUV_SolverInstance* si, NUV_InstanceFn function);
void NUV_SetBeforeEventIteration(NUV_SolverInstance* si, NUV_InstanceFn function);
void NUV_SetEventQuery(NUV_SolverInstance* si, NUV_InstanceQueryFn function);
// Message callback used when none is given: prints to the standard output.
void NUV_DefaultPrinter(void* ignored, int32_t type, const char* title, const char* text,
                        NUV_MessageData* md);

// Initialization.
int32_t NUV_EnterInitialization(NUV_SolverInstance* si);
// 1 when the tolerances of the instance's settings differ from those the initialization began
// with, else 0.
int32_t NUV_TolerancesChanged(const NUV_SolverInstance* si);
// Starts the initialization again as NUV_EnterInitialization began it, from the settings, the
// parameters and the inputs as they are now: what an earlier computation of the initial values
// left behind (block unknowns, discrete values, zero-function signs, curve states, assertion
// warnings, statistics) is reset, and everything taken from the tolerances is derived anew.
int32_t NUV_RestartInitialization(NUV_SolverInstance* si);
int32_t NUV_ConsistentInitialValues(NUV_SolverInstance* si);
int32_t NUV_ComputeOutputs(NUV_SolverInstance* si);
int32_t NUV_OutputPass(NUV_SolverInstance* si);
int32_t NUV_ExitInitEvents(NUV_SolverInstance* si);
// 1, or -3 when the integrator or its linear-solver module could not be created.
int32_t NUV_ExitInitialization(NUV_SolverInstance* si);
int32_t NUV_InitialValuesAndEvents(NUV_SolverInstance* si);

// Communication step.
int32_t NUV_DoStep(NUV_SolverInstance* si, int32_t hasEnd, double tEnd);
int32_t NUV_NextTimeEvent(NUV_SolverInstance* si);
int32_t NUV_OutputOnMask(NUV_SolverInstance* si, int32_t bits);
int32_t NUV_ReinitIntegrator(NUV_SolverInstance* si);
// Points the system data's state and derivative arrays at the instance's own vectors (the
// integrator's callbacks leave them on the integrator's work vectors).
void NUV_UseOwnVectors(NUV_SolverInstance* si);

// Events, step acceptance, terminate.
int32_t NUV_EventIteration(NUV_SolverInstance* si);
int32_t NUV_AcceptStep(NUV_SolverInstance* si);
int32_t NUV_GridOutput(NUV_SolverInstance* si);
int32_t NUV_Terminate(NUV_SolverInstance* si);

// Statistics.
void NUV_CollectStatistics(NUV_SolverInstance* si);
// The buffers take at least 2000 characters.
void NUV_FormatStatistics(NUV_SolverInstance* si, char* text, size_t capacity);
void NUV_PrintStatistics(NUV_SolverInstance* si);
void NUV_FormatRootStatistics(NUV_SolverInstance* si, char* text, size_t capacity);
int32_t NUV_WriteRootCounters(NUV_SolverInstance* si, const char* fileName = "rootCounter.txt");
void NUV_CountDiscreteChanges(int32_t* counters, const NUV_DiscreteRefs* discrete,
                              const NUV_ValueSet* pre);
void NUV_CountSignChanges(int32_t* counters, const NUV_SystemData* sd);

// Integrator callbacks; the user data is the solver instance (the Jacobians receive the
// integrator memory and find the instance in its user data).
int NUV_CvodeRhs(double t, N_Vector y, N_Vector ydot, void* instance);
int NUV_CvodeRoots(double t, N_Vector y, double* gout, void* instance, int mode);
void NUV_CvodeErrorHandler(int errorCode, const char* module, const char* function, char* message,
                           void* instance);
int NUV_DenseJacobian(int32_t n, steering_cv::DenseMat J, double t, N_Vector y, N_Vector fy,
                      void* cvodeMem, N_Vector tmp1, N_Vector tmp2, N_Vector tmp3);
int NUV_GroupedDenseJacobian(int32_t n, steering_cv::DenseMat J, double t, N_Vector y, N_Vector fy,
                             void* cvodeMem, N_Vector tmp1, N_Vector tmp2, N_Vector tmp3);
int NUV_GroupedSparseJacobian(int32_t n, double t, N_Vector y, N_Vector fy, void* cvodeMem,
                              N_Vector tmp1, N_Vector tmp2, N_Vector tmp3);

// Jacobian pattern. NUV_InitJacobianPattern returns 0, or -1 when memory ran out.
namespace steering_cv {
struct CVSparseMemRec;
}
int32_t NUV_InitJacobianPattern(NUV_JacobianPattern* pattern, int32_t n);
void NUV_FreeJacobianPattern(NUV_JacobianPattern* pattern);
// Returns 0, or -1 when memory ran out.
int32_t NUV_BuildJacobianPattern(steering_cv::CVSparseMemRec* sparse, NUV_JacobianPattern* pattern,
                                 const uint8_t* incidence, int32_t n, int32_t* groups);

// Layer helpers shared by the operations above.
namespace nuv_layer {
// Sends a message of the layer through the instance's message callback.
void Send(NUV_SolverInstance* si, int32_t type, const char* title, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// One model pass: the slot, then a rewind of the temporaries.
int32_t Equations(NUV_SolverInstance* si);
// Calls the input function at the time; true when it failed.
bool InputsFail(NUV_SolverInstance* si, double time);
// Output pass with the output-pass flag around slot 2; > 0 when it failed.
int32_t Output(NUV_SolverInstance* si);
void ResetTemporaries(NUV_SolverInstance* si);
}  // namespace nuv_layer
