/* The status queries and the instantiation of a unit called from C with any integer as the
   status kind or the type (in C++ an integer outside the enumeration's range cannot be passed
   as one). The function is the unit's export, as resolved by the master. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*CStatusQuery)(void);

int CallStatus(CStatusQuery query, void* c, int kind, int* value);
int CallRealStatus(CStatusQuery query, void* c, int kind, double* value);
int CallIntegerStatus(CStatusQuery query, void* c, int kind, int* value);
int CallBooleanStatus(CStatusQuery query, void* c, int kind, int* value);
int CallStringStatus(CStatusQuery query, void* c, int kind, const char** value);

typedef void (*CInstantiate)(void);
/* fmi2Instantiate; callbacks is the master's fmi2CallbackFunctions record. */
void* CallInstantiate(CInstantiate instantiate, const char* name, int type, const char* guid,
                      const char* resources, const void* callbacks, int visible, int loggingOn);

#ifdef __cplusplus
}
#endif
