// The generated model of the steering unit: a rack-and-pinion steering mechanism (transfer
// function on the steering angle, torsion bar, column inertia, cardan joint, helical pinion on
// a rack with variable helix angle, tooth backlash, Coulomb friction with stiction, rack end
// stops) that turns the steering angle and the rack force into the steering torque and the
// rack position.
//
// How the integration layer reaches it:
//   const NUV_ModelFunctions* f = NUV_SteeringModelFunctions();   // the 19 slots, slot order
//   const NUV_ModelTables* t = NUV_SteeringModelTables();         // the 13 table pointers
//   NUV_SteeringModelGuid()                                       // "{...}", 38 characters
// Sizes: f->getSizes(&sd->size) writes every sizes field except nperm and the reserved ones.
// Variables for the model description: the input, output and parameter tables below; the
// value reference of a table row is kind << 28 | index (inputs kind 2, outputs 4, parameters
// 6, states 8, derivatives 9), the index being the row's index field (parameters: the row).
//
// What the slots expect of the system data sd:
// - 0 start values: value sets, w, zero functions (full set), curves with their interval
//   states, the two array variables, work memory, message record (calculation mode set).
//   Writes constants, start variables, every state, z[0] and z[3] with their pre values.
// - 1 initialization equations: as slot 0 after it ran, plus the three blocks (allocated by
//   NUV_AllocBlocks from the tables, named by slot 12, tolerance set by NUV_SetBlockSettings);
//   zfSignInUse on the current signs; event and initialization flags of the message record set
//   and its initEquations flag set around the call. Never writes xdot or y.
// - 2 outputs: after an equation pass; writes y and the output-only variables.
// - 3 equations: x, u, z, pre_z, it as left by the last pass; writes xdot, the variables, the
//   zero functions and, in event passes (event flag set, sign view on the current signs), z.
// - 4 to 7, 17, 18: empty. 8, 9: counts (8 states, 3 blocks). 11: an 8 x 8 byte matrix,
//   cleared by the caller. 12: the three block records.
// Slots 0 to 3 return 0 on success and 1 on failure (a trapped floating-point exception, an
// assertion, a block that failed); the caller's floating-point environment is kept.
#pragma once

#include <cstdint>

#include "nuv_model.h"

const NUV_ModelFunctions* NUV_SteeringModelFunctions();
const NUV_ModelTables* NUV_SteeringModelTables();
const char* NUV_SteeringModelGuid();
const char* NUV_SteeringModelIdentifier();  // "Quellmark"

// Slot functions.
int32_t NUV_ModelStartValues(NUV_SystemData* sd);
int32_t NUV_ModelInitEquations(NUV_SystemData* sd);
int32_t NUV_ModelOutputs(NUV_SystemData* sd);
int32_t NUV_ModelEquations(NUV_SystemData* sd);
void NUV_ModelExitInitHook(NUV_SystemData* sd);
void NUV_ModelValidStepHook(NUV_SystemData* sd);
void NUV_ModelEventStepHook(NUV_SystemData* sd);
void NUV_ModelTerminate(NUV_SystemData* sd);
int32_t NUV_ModelStateCount();
int32_t NUV_ModelBlockCount();
void NUV_ModelGetSizes(NUV_ModelSizes* size);
void NUV_ModelJacobianPattern(uint8_t* pattern);
void NUV_ModelBlockVariables(NUV_Block* blocks);
void NUV_ModelCreateHook(NUV_SystemData* sd);
void NUV_ModelFreeHook(NUV_SystemData* sd);

// Constant tables (read-only, shared by all instances).
extern const NUV_ParameterEntry NUV_ParameterTable[4];
extern const NUV_InputEntry NUV_InputTable[2];
extern const NUV_OutputEntry NUV_OutputTable[2];
extern const NUV_ZeroCrossingEntry NUV_ZeroCrossingTable[67];
extern const NUV_Curve NUV_CurveTable[3];
extern const int32_t NUV_CurveColumnCounts[3];
extern const NUV_StateEntry NUV_StateTable[8];
extern const NUV_BlockEntry NUV_BlockTable[3];
extern const int32_t NUV_BlockIndexLists[14];
extern const NUV_ArrayVariableEntry NUV_ArrayVariableTable[2];
