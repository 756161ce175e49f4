// Creation and setup of a unit's GlobalSystem: the model's sizes and slots, the input and
// output directories, the compiled-in run lines and the model's parameters.
#pragma once

#include <cstdint>

struct GlobalSystem;

// 0 with the new system (STATE_CREATED) in *reference; -2 when the system could not be
// allocated; -1000 after a fatal stop during creation (nothing is left allocated).
int32_t CreateModelSystem(GlobalSystem** reference);
// Operation OP_SETUP: run lines, then (with readParameters) the model's parameters.
int32_t SetupModelSystem(GlobalSystem* system, int readParameters);
// Declares, evaluates and reads the global and submodel parameters; a submodel parameter
// that cannot be read stops the run with exit code 1.
void ReadModelParameters(GlobalSystem* system);
// The two readers write their failure texts into their own message buffers (each of at
// least the size their readers require). Always 1.
int ReadModelParameterValues(GlobalSystem* system, int* globalStatus, int* parameterStatus,
                             char* globalMessage, char* parameterMessage);
void PrepareGlobalParameters(GlobalSystem* system, char* message);
int32_t GetModelSizes(GlobalSystem* system, int32_t* inputs, int32_t* outputs, int32_t* states);
int32_t SetModelInputDirectory(GlobalSystem* system, const char* path);
int32_t SetModelOutputDirectory(GlobalSystem* system, const char* path);
// The variable-descriptions slot.
const char** GetVariableDescriptions(int* count);

// Room of the parameter message that reaches the master (characters, without the zero).
constexpr int kParameterMessageRoom = 639;
