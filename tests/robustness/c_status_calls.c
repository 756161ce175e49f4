/* The status queries and the instantiation called as a master written in C calls them: there
   the status kind and the type are plain enumerations, and any integer of their type may be
   passed. */
#include "c_status_calls.h"

typedef enum { kDoStepStatus, kPendingStatus, kLastSuccessfulTime, kTerminated } CStatusKind;
typedef enum { kModelExchange, kCoSimulation } CType;

int CallStatus(CStatusQuery query, void* c, int kind, int* value) {
  return ((int (*)(void*, CStatusKind, int*))query)(c, (CStatusKind)kind, value);
}

int CallRealStatus(CStatusQuery query, void* c, int kind, double* value) {
  return ((int (*)(void*, CStatusKind, double*))query)(c, (CStatusKind)kind, value);
}

int CallIntegerStatus(CStatusQuery query, void* c, int kind, int* value) {
  return ((int (*)(void*, CStatusKind, int*))query)(c, (CStatusKind)kind, value);
}

int CallBooleanStatus(CStatusQuery query, void* c, int kind, int* value) {
  return ((int (*)(void*, CStatusKind, int*))query)(c, (CStatusKind)kind, value);
}

int CallStringStatus(CStatusQuery query, void* c, int kind, const char** value) {
  return ((int (*)(void*, CStatusKind, const char**))query)(c, (CStatusKind)kind, value);
}

void* CallInstantiate(CInstantiate instantiate, const char* name, int type, const char* guid,
                      const char* resources, const void* callbacks, int visible, int loggingOn) {
  return (
      (void* (*)(const char*, CType, const char*, const char*, const void*, int, int))instantiate)(
      name, (CType)type, guid, resources, callbacks, visible, loggingOn);
}
