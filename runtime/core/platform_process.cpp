// Child processes and the pipes to them: POSIX pipes, posix_spawn and waitpid.
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform.h"

extern char** environ;

namespace {

// How long a blocked read waits before it looks whether the writing process still lives.
constexpr int kLivenessPollMilliseconds = 100;

// 1 when process pid has ended (it is left to be collected later).
bool HasEnded(int32_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return errno == ECHILD;
  return info.si_pid != 0;
}

// SIGPIPE is blocked around a write, and one raised by it is consumed, so that a reader
// that has gone shows up as EPIPE.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipeSet_);
    sigaddset(&pipeSet_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet_, &previous_);
  }
  ~SigpipeBlock() {
    if (raised_ && !wasPending_) {
      timespec zero{0, 0};
      while (sigtimedwait(&pipeSet_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;
  void Raised() { raised_ = true; }

 private:
  sigset_t pipeSet_{};
  sigset_t previous_{};
  bool wasPending_ = false;
  bool raised_ = false;
};

}  // namespace

int PlatformCreateChildPipe(int fds[2], int childEnd) {
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  int inherited = fds[childEnd == 0 ? 0 : 1];
  if (fcntl(inherited, F_SETFD, 0) != 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  return 0;
}

int PlatformCreatePrivatePipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0 ? 0 : -1; }

int PlatformCloseDescriptor(int fd) { return fd >= 0 ? close(fd) : 0; }

int PlatformSpawn(const char* path, char* const argv[], int searchPath, int stdoutFd, int stderrFd,
                  int32_t* pid) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
  pid_t child = 0;
  int result = searchPath ? posix_spawnp(&child, path, &actions, nullptr, argv, environ)
                          : posix_spawn(&child, path, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (result == 0) *pid = static_cast<int32_t>(child);
  return result;
}

int PlatformWriteAll(int fd, const void* data, size_t count) {
  SigpipeBlock block;
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    ssize_t written = write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) block.Raised();
      return -1;
    }
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return 0;
}

int PlatformReadAll(int fd, void* data, size_t count, int32_t pid) {
  char* bytes = static_cast<char*>(data);
  while (count > 0) {
    pollfd waiting{fd, POLLIN, 0};
    int ready = poll(&waiting, 1, pid > 0 ? kLivenessPollMilliseconds : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (ready == 0) {
      // Nothing yet: a writer that has ended sends nothing more, even when another
      // process still holds the pipe open.
      if (HasEnded(pid) && poll(&waiting, 1, 0) == 0) return -1;
      continue;
    }
    ssize_t got = read(fd, bytes, count);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) return -1;
    bytes += got;
    count -= static_cast<size_t>(got);
  }
  return 0;
}

int PlatformTerminateChild(int32_t pid) {
  if (pid <= 0 || kill(static_cast<pid_t>(pid), SIGKILL) != 0) return -1;
  int status = 0;
  while (waitpid(static_cast<pid_t>(pid), &status, 0) < 0) {
    if (errno != EINTR) return -2;
  }
  return 0;
}

int PlatformWaitChild(int32_t pid) {
  int status = 0;
  while (waitpid(static_cast<pid_t>(pid), &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int PlatformIsReadable(const char* path) { return path && access(path, R_OK) == 0 ? 1 : 0; }
