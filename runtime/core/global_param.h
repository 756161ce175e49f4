// The global-parameter record of a system: the declared numeric and text parameters with
// their value texts, evaluated values and status. The operations on it (declaration,
// evaluation through expressions, setters by name, the global-parameter file) are in
// the runtime_params library (params/global_params.h); the core only creates and
// releases the record with the system.
#pragma once

#include <cstdint>

struct GlobalSystem;

// Status of one parameter.
enum GlobalParamStatus : int32_t {
  kGPDeclared = 0,
  kGPEvaluated = 1,
  kGPSetFromOutside = 2,
  kGPBeingEvaluated = 3,
};

// Parameter types as declared by the generated model.
enum GlobalParamType : int32_t {
  kGPReal = 1,
  kGPInteger = 2,  // kept as a double in the numeric list, without rounding
  kGPText = 3,
};

struct GlobalParams {
  // Numeric parameters (real and integer alike), in declaration order.
  int32_t numCount;
  int32_t numCapacity;
  int32_t* numStatus;
  char** numNames;
  char** numTexts;  // value texts (expressions)
  double* numValues;
  // Text parameters, in declaration order.
  int32_t textCount;
  int32_t textCapacity;
  int32_t* textStatus;
  char** textNames;
  char** textTexts;   // value texts as declared
  char** textValues;  // expanded values; null until evaluated or set
  // A master's global-parameter file to be read before the circuit's own.
  int32_t masterPending;
  char* master_path;
  char* master_extension;  // "." followed by the master's run suffix, or null
  int32_t readDone;        // 1: KorReadGPFile reads nothing
};

// Zero-filled record; stops through memoryerror when memory is short.
GlobalParams* CreateKORGlobalParams();
// Releases both lists with all their texts, sets counts and capacities to 0, clears
// readDone and masterPending and releases the master's path and extension. The record
// itself stays.
void ClearKORGlobalParams(GlobalParams* params);
// Releases the record and everything it holds (null is accepted).
void ReleaseGlobalParams(GlobalParams* params);
