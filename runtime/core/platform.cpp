/*
 * Wraps POSIX clocks, sleeping, the environment and file calls in plain functions with fixed-width
 * results. Failures come back as 0, -1 or null, without a message or an exit. The functions share
 * no state and can be called in any order.
 */
#include "platform.h"

#include <cerrno>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

int64_t PlatformProcessCpuTicks() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  // Seconds and microseconds are brought to units of 100 ns: 1 s and 250000 us give 12500000.
  auto ticks = [](const timeval& tv) {
    return static_cast<int64_t>(tv.tv_sec) * 10000000 + static_cast<int64_t>(tv.tv_usec) * 10;
  };
  return ticks(usage.ru_utime) + ticks(usage.ru_stime);
}

int64_t PlatformTickMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t PlatformTick100Nanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
}

void PlatformSleepMilliseconds(int64_t milliseconds) {
  if (milliseconds <= 0) return;
  timespec request{static_cast<time_t>(milliseconds / 1000),
                   static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep stores the time left in request, so an interrupted sleep continues with the
  // remainder instead of starting over. Any other error ends the wait.
  while (nanosleep(&request, &request) != 0 && errno == EINTR) {
  }
}

int64_t PlatformWallClockSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

const char* PlatformGetEnv(const char* name) { return name ? std::getenv(name) : nullptr; }

int PlatformStat(const char* path, KorFileStatus* status) {
  struct stat st {};
  if (!path || stat(path, &st) != 0) return -1;
  // A null status makes this a plain test of existence.
  if (status) {
    status->isDirectory = S_ISDIR(st.st_mode) ? 1 : 0;
    status->isRegularFile = S_ISREG(st.st_mode) ? 1 : 0;
    status->size = static_cast<int64_t>(st.st_size);
    status->modificationTime = static_cast<int64_t>(st.st_mtime);
  }
  return 0;
}

int PlatformRemoveFile(const char* path) { return (path && unlink(path) == 0) ? 0 : -1; }

char* PlatformMakeTempDirectory(const char* parent, const char* prefix) {
  if (!parent) return nullptr;
  if (!prefix) prefix = "";
  // mkdtemp picks the unique name and creates the directory in one step, so no other
  // process can take the name in between.
  size_t length = std::strlen(parent) + 1 + std::strlen(prefix) + 6 + 1;
  // The length covers the slash, six X characters and the terminator: parent "/tmp" with prefix
  // "kor" needs 4 + 1 + 3 + 6 + 1 = 15 bytes.
  char* name = static_cast<char*>(std::malloc(length));
  if (!name) return nullptr;
  std::snprintf(name, length, "%s/%sXXXXXX", parent, prefix);
  if (!mkdtemp(name)) {
    std::free(name);
    return nullptr;
  }
  return name;
}
