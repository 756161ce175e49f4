// Companion records of the system data: value sets and parameters, state limits, permutation
// sets, array variables, the resource location and two small record helpers.
#pragma once

#include "nuv_model.h"

// Value sets and parameters.
void NUV_SetStringValue(NUV_ValueSet* valueSet, const char* text, int32_t i, NUV_AllocFn allocate);
void NUV_AllocValueSet(NUV_ValueSet* valueSet, const NUV_ParameterEntry* variableTable,
                       const double* values, int32_t nReal, int32_t nInt, int32_t nString);
void NUV_LoadParameters(NUV_SystemData* sd, const NUV_ParameterEntry* parameterTable,
                        const double* values, int32_t nGiven, int32_t nTotal);
void NUV_LoadParametersFrom(NUV_SystemData* sd, const NUV_ParameterEntry* parameterTable,
                            const NUV_ValueSet* valueSet, int32_t nGiven, int32_t nTotal);
void NUV_FreeValueSet(NUV_ValueSet* valueSet, NUV_ReleaseFn release);
void NUV_FreeValueSetIfAny(NUV_ValueSet* valueSet);

// State limits.
void NUV_AllocStateLimits(NUV_StateLimits* limits, int32_t n);
// Takes the four arrays over (the record releases them); n becomes the number of lower limits.
void NUV_SetStateLimits(NUV_StateLimits* limits, int32_t n, int32_t* lowerStates,
                        int32_t* upperStates, double* lowerValues, double* upperValues);
void NUV_InitStateLimits(NUV_SystemData* sd, const NUV_StateEntry* stateTable, int32_t n,
                         double absTol);
void NUV_FreeStateLimits(NUV_StateLimits* limits);

// Permutation sets.
int32_t NUV_PermutationSize(const NUV_PermutationEntry* table, int32_t count);
void NUV_AllocPermutations(NUV_PermutationSet* sets, int32_t** indexArray,
                           const NUV_PermutationEntry* table, int32_t count, NUV_AllocFn allocate);
void NUV_ResetPermutations(NUV_PermutationSet* sets, const NUV_PermutationEntry* table,
                           int32_t count);
void NUV_FreePermutations(NUV_PermutationSet* sets, int32_t** indexArray, int32_t count,
                          NUV_ReleaseFn release);

// Array variables.
void NUV_AllocArrayVariables(NUV_Array* arrays, int32_t count, const NUV_ArrayVariableEntry* table,
                             NUV_AllocFn allocate);
void NUV_AllocArrayVariablesOf(NUV_SystemData* sd, int32_t count,
                               const NUV_ArrayVariableEntry* table, NUV_AllocFn allocate);
void NUV_ClearArrayVariables(NUV_SystemData* sd, int32_t count,
                             const NUV_ArrayVariableEntry* table);
// Storage that lies in the pool set is left to the pool.
void NUV_FreeArrayVariables(const NUV_WorkMemory* pool, NUV_Array* arrays, int32_t count,
                            NUV_ReleaseFn release);
void NUV_FreeArrayVariablesOf(NUV_SystemData* sd, int32_t count, NUV_ReleaseFn release);

// Resource location: "fmu://resources/<rest>" resolves to the location followed by <rest>, in
// storage of the persistent pool set (null when the pool has no room); other uris come back.
void NUV_SetResourceLocation(NUV_SystemData* sd, const char* text);
const char* NUV_ResolveResourceUri(NUV_SystemData* sd, const char* uri);

// Record helpers.
int32_t NUV_AllocIndexPair(NUV_IndexPair* record, int32_t count1, int32_t count2,
                           NUV_AllocFn allocate);
void NUV_ClearIndexPair(NUV_IndexPair* record, int32_t count1, int32_t count2);
int32_t NUV_FreeIndexPair(NUV_IndexPair* record, NUV_ReleaseFn release);
void NUV_FreeFiveArrays(NUV_FiveArrays* record, NUV_ReleaseFn release);
