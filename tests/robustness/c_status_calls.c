/* The status queries called as a master written in C calls them: there the status kind is a
   plain enumeration, and any integer of its type may be passed. */
#include "c_status_calls.h"

typedef enum { kDoStepStatus, kPendingStatus, kLastSuccessfulTime, kTerminated } CStatusKind;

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
