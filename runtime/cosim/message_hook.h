// Forwarding of the runtime's messages to the master's logger.
//
// The runtime prints every message through one process-wide print callback; the hook
// installed here sends it to the logger of the instance that owns the current system
// (the first registered instance when no registered instance owns it), with category
// "model": standard-output messages with status OK and only while that instance logs,
// error-stream messages always, as warnings.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "kormessage.h"

struct ComponentInstance;

// Size of the formatted message text; longer messages are cut.
constexpr size_t kModelMessageSize = 16384;

// The print callback.
int ModelMessageToLogger(FILE* stream, const char* format, va_list args);
// Installs function as the runtime's print callback (null removes it). Returns 0.
int SetModelMessageHook(PrintCallback function);

// Routes: one per instance. Freeing an instance removes its own route only.
void RegisterMessageInstance(ComponentInstance* instance);
void UnregisterMessageInstance(ComponentInstance* instance);
int MessageInstanceCount();
