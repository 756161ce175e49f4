// Discontinuity messages as text, and the per-system tally of discontinuities by
// submodel instance (the DiscLog) that the performance file writes out as DISC events.
// All operations act on the current system.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int KOR_DISCLOG_NAME_SIZE = 80;
constexpr int KOR_DISCLOG_DEFAULT_CAPACITY = 20;
// Room that FormatDisconMessage needs in its text buffer.
constexpr int KOR_DISCON_TEXT_SIZE = 160;

struct DiscLogEntry {
  int32_t entryKind;  // 0 discontinuity, 2 user-triggered
  char submodelName[KOR_DISCLOG_NAME_SIZE];
  int32_t submodelInstance;
  int32_t eventCount;  // since the last clear
};

struct DiscLog {
  int32_t capacity;
  int32_t entryCount;
  DiscLogEntry** sortedEntries;  // by name (byte order), then instance
  DiscLogEntry* entries;         // in the order they were added
  int32_t loggingOn;
};

// Text (at least KOR_DISCON_TEXT_SIZE bytes), kind, name (at least 63 bytes) and
// instance of the message at that position of the ring; returns kind. Name and
// instance are left alone for a message without a submodel.
int* FormatDisconMessage(int position, char* text, int* kind, char* name, int* instance);
// All recorded messages on standard error, oldest first, followed by advice.
void PrintDisconMessages(int advice);
void PrintLastDisconMessage(FILE* stream);
void LogLastDiscontinuity();

DiscLog* NewDiscLog();
void DISCLOG_SetParam(int mode);
int IsDiscLogOn();
void InitDiscLog(DiscLog* log, int capacity);
void ClearDiscLog(DiscLog* log);
// Releases the current system's log and clears the system's pointer.
void FreeDiscLog();
int LogDiscontinuity(int kind, const char* name, int instance);
// Releases a log and what it holds (null is accepted); FreeGlobalSystem calls it.
void ReleaseDiscLog(DiscLog* log);
