// Messages and asserts: the ring of the last five messages, direct reports, the message list,
// assertions, and the utility functions that external functions of a model call.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "nuv_model.h"

// The current instance: the message record and the temporaries pool set that the utility
// functions, the runtime's own failed checks and the floating-point handler report to, and the
// start time last set for it. While an export runs on a thread, the current instance is the one
// that export made current, kept in a record of that export (NUV_CurrentInstanceScope,
// nuv_current_instance.h): exports on other threads, and an export nested in it from a host
// callback, have their own, and an export that made none has none (a report then takes the way of
// no message record). Outside every export (the runtime used directly, as its tests do) one record
// serves the process.
struct NUV_CurrentInstance {
  NUV_MessageData* messages;
  NUV_WorkMemory* temporaries;
  double startTime;
};
void NUV_SetCurrentInstance(NUV_MessageData* md, NUV_WorkMemory* temporaries);
// Forgets the current instance when it is the one given (call when releasing it).
void NUV_ReleaseCurrentInstance(const NUV_MessageData* md);
NUV_MessageData* NUV_CurrentMessages();
NUV_WorkMemory* NUV_CurrentWorkMemory();
// The record of the current instance and the export's scope of it: nuv_current_instance.h.

// Ring.
void NUV_PushWarning(const char* text, NUV_MessageData* md);
void NUV_PushError(const char* text, NUV_MessageData* md);
void NUV_ClearMessages(NUV_MessageData* md);
void NUV_FlushMessages(NUV_MessageData* md);
void NUV_MoveMessages(NUV_MessageData* from, NUV_MessageData* to);

// Direct reports: the logger, else the message list, else the pending text; without a
// record the text goes to the standard output.
void NUV_ReportError(const char* text, NUV_MessageData* md);
void NUV_ReportWarning(const char* source, const char* text, NUV_MessageData* md);
void NUV_ReportInfo(const char* text, NUV_MessageData* md);
int32_t NUV_RequestTerminate(const char* text, NUV_MessageData* md);
// 1 when termination was requested. The host process is never ended here: the caller stops.
int32_t NUV_ExitIfTerminated(const NUV_MessageData* md);
void NUV_PrintPendingText(NUV_MessageData* md);

// Message list (fallback sink).
void NUV_CreateMessageList(NUV_MessageList** list, int32_t capacity, NUV_AllocFn allocate);
void NUV_AddToMessageList(NUV_MessageList* list, int32_t type, const char* name, const char* text);
int32_t NUV_FindFreeListEntry(const NUV_MessageList* list);
void NUV_ClearMessageList(NUV_MessageList* list);
void NUV_FreeMessageList(NUV_MessageList** list, NUV_ReleaseFn release);

// Assertions. A failed enforced assert raises the assert exception, which ends the guarded model
// call (see nuv_fp_traps.h). Without a message record the report goes to the current instance
// and still ends the call.
int32_t NUV_Assert(int32_t condition, const char* conditionText, const char* message,
                   NUV_MessageData* md, int32_t isWarning, int32_t index, double time,
                   const char* path);
int32_t NUV_AssertMessage(int32_t condition, const char* message, NUV_MessageData* md);
int32_t NUV_AssertTerminate(int32_t condition, const char* text, NUV_MessageData* md);
void NUV_AllocAssertWarnings(NUV_AssertWarnings* warnings, int32_t n, NUV_AllocFn allocate);
void NUV_ResetAssertWarnings(NUV_AssertWarnings* warnings);
int32_t NUV_ReportAssertWarnings(NUV_MessageData* md);
void NUV_FreeAssertWarnings(NUV_AssertWarnings* warnings, NUV_ReleaseFn release);
const char* NUV_GetCalcMode(const NUV_MessageData* md);
const char* NUV_GetDefaultMode(const NUV_MessageData* md);

// Utility functions for external functions of a model (C linkage, as external code expects).
// The error functions end the guarded model call; outside one they report and return.
extern "C" {
char* ModelicaAllocateString(size_t length);
char* ModelicaAllocateStringWithErrorReturn(size_t length);
void ModelicaError(const char* text);
void ModelicaFormatError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ModelicaVFormatError(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
void ModelicaMessage(const char* text);
void ModelicaFormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ModelicaVFormatMessage(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
void NUV_UtilityNoOp(void);
}
