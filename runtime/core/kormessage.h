// Message output. Every runtime, library and submodel message goes through KorFprintf
// to one process-wide print callback; without a callback messages are dropped. The
// stream is stdout for information and stderr for warnings and errors: the callback
// decides what each means.
//
// Messages that name a submodel as "<name> instance <number>" are shown under the name
// and number of the process-wide instance-alias table when an alias exists.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

// (stream, format, arguments) -> result handed back to the message's caller.
using PrintCallback = int (*)(FILE* stream, const char* format, va_list args);

// Installs the callback (null silences every message).
void SetPrintCallback(PrintCallback callback);
PrintCallback GetPrintCallback();

int KorVfprintf(FILE* stream, const char* format, va_list args);
int KorVfprintfForward(FILE* stream, const char* format, va_list args);
int KorFprintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
int KorPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int KorPrintfOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
int KorPrintfErr(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Maps (name, instance) to (displayName, displayInstance); entries may chain.
struct InstanceAlias {
  char* displayName;
  char* name;
  int32_t displayInstance;
  int32_t instance;
};

// Returns the existing alias of (name, instance), else appends a new entry.
InstanceAlias* AddInstanceAlias(const char* displayName, const int* displayInstance,
                                const char* name, const int* instance);
// Appends copies; the first entry of a run registers FreeInstanceAliases as an
// end-of-run callback of the current system. The entry stays valid until the next append.
InstanceAlias* AppendInstanceAlias(const char* displayName, int displayInstance, const char* name,
                                   int instance);
// Last entry of the alias chain that starts at (name, instance), or null.
InstanceAlias* FindInstanceAlias(const char* name, int instance);
// 1 with a new copy of the shown name (the caller frees it) and the shown number; else 0.
int GetInstanceAlias(const char* name, char** displayName, int instance, int* displayInstance);
// End-of-run callback: empties the table.
void FreeInstanceAliases(int code, int ignored);
int GetInstanceAliasCount();
