// System operations on submodel parameters (by ParamSet index) and global parameters
// (by name). Each makes the system current and checks the operation; none sets a guard
// or moves the state word. Results: 0, -1 refused, -10 a read or store failed.
#pragma once

#include <cstdint>

struct GlobalSystem;

int32_t GetModelRealParameters(GlobalSystem* system, int count, const int* indices, double* values);
int32_t GetModelIntegerParameters(GlobalSystem* system, int count, const int* indices,
                                  int32_t* values);
// The texts are the parameter set's own.
int32_t GetModelStringParameters(GlobalSystem* system, int count, const int* indices,
                                 char** values);

int32_t SetModelRealParameters(GlobalSystem* system, int count, const int* indices,
                               const double* values);
int32_t SetModelIntegerParameters(GlobalSystem* system, int count, const int* indices,
                                  const int32_t* values);
int32_t SetModelStringParameters(GlobalSystem* system, int count, const int* indices,
                                 const char* const* values);

int32_t SetModelRealGlobalParameters(GlobalSystem* system, int count, const char* const* names,
                                     const double* values);
int32_t SetModelIntegerGlobalParameters(GlobalSystem* system, int count, const char* const* names,
                                        const int32_t* values);
int32_t SetModelTextGlobalParameters(GlobalSystem* system, int count, const char* const* names,
                                     const char* const* values);
