/* The status queries of a unit called from C with any integer as the status kind (in C++ an
   integer outside the enumeration's range cannot be passed as one). The query is the unit's
   export, as resolved by the master. */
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

#ifdef __cplusplus
}
#endif
