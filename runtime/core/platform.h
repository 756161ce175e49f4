// Linux services of the runtime core: clocks, environment, file status and temporary
// directories. Every operating-system call of the core goes through here.
#pragma once

#include <cstddef>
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

// ---- Child processes and pipes ------------------------------------------------------

// A pipe to or from a child process (fds[0] the read end, fds[1] the write end). The end
// the child uses (childEnd 0: read, 1: write) is inherited by spawned programs, the other
// is not. 0, or -1 with nothing created.
int PlatformCreateChildPipe(int fds[2], int childEnd);
// A pipe that no spawned program inherits. 0 or -1.
int PlatformCreatePrivatePipe(int fds[2]);
int PlatformCloseDescriptor(int fd);
// Starts the program without waiting: argv is null-terminated, searchPath looks the
// program up on PATH; stdoutFd and stderrFd (>= 0) become the child's standard output
// and error. 0 with the process id, or the errno value of the failure.
int PlatformSpawn(const char* path, char* const argv[], int searchPath, int stdoutFd, int stderrFd,
                  int32_t* pid);
// Exactly count bytes. A reader that has gone gives -1, never a signal. 0 or -1.
int PlatformWriteAll(int fd, const void* data, size_t count);
// Exactly count bytes; -1 at the end of the stream, on an error, or when process pid
// (when > 0) has ended with nothing left to read, so that a dead peer never blocks.
int PlatformReadAll(int fd, void* data, size_t count, int32_t pid);
// Ends process pid and collects it: 0, -1 when it could not be ended, -2 when it could
// not be collected.
int PlatformTerminateChild(int32_t pid);
// Waits for process pid to end and collects it; its exit status, or -1.
int PlatformWaitChild(int32_t pid);
// 1 when the file exists and may be read.
int PlatformIsReadable(const char* path);
