// Linux services of the runtime core: clocks, environment, file status and temporary
// directories. Every operating-system call of the core goes through here.
#pragma once

#include <cstdint>

// Status of a path as the runtime needs it.
struct KorFileStatus {
  int32_t isDirectory;
  int32_t isRegularFile;
  int64_t size;              // bytes
  int64_t modificationTime;  // seconds since the epoch
};

// User plus system CPU time of this process, in 100-nanosecond units.
int64_t PlatformProcessCpuTicks();
// Monotonic tick counter in milliseconds (not related to the calendar).
int64_t PlatformTickMilliseconds();
// The same clock in 100-nanosecond units.
int64_t PlatformTick100Nanoseconds();
// Sleeps for the given number of milliseconds, resuming after interrupting signals.
void PlatformSleepMilliseconds(int64_t milliseconds);
// Calendar time in whole seconds.
int64_t PlatformWallClockSeconds();

// Value of an environment variable, or null when it is not set.
const char* PlatformGetEnv(const char* name);

// 0 and the status of the path, or -1 when it does not exist or cannot be queried.
int PlatformStat(const char* path, KorFileStatus* status);
// 0 when the file was removed, -1 otherwise.
int PlatformRemoveFile(const char* path);
// Creates a new directory "<parent>/<prefix><unique>" readable only by this user and
// returns its name (malloc'ed, the caller frees it), or null on any failure.
char* PlatformMakeTempDirectory(const char* parent, const char* prefix);
