/*
 * Runs numbered bodies in forked child processes, so that one that crashes or hangs costs only its
 * own index and not the calling process. The child tells its progress and reports through a pipe
 * as frames, and the parent reads them against a deadline, then reaps the child and turns the way
 * it ended into an outcome. After a crash or a hang a new child goes on from the next index.
 * Passing indices leave no outcome.
 */
#include "forked_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

namespace testmaster {

namespace {

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

namespace {

// Frames of a series child: 'B' and the index when an index begins; 'E', the index, the text's
// length and the text when it ends with a report; 'S' in the same form when the set-up failed.
void WriteFrame(int fd, char kind, size_t index, const std::string& text) {
  std::string frame(1, kind);
  frame.append(reinterpret_cast<const char*>(&index), sizeof index);
  if (kind != 'B') {
    const uint32_t length = static_cast<uint32_t>(text.size());
    frame.append(reinterpret_cast<const char*>(&length), sizeof length);
    frame += text;
  }
  WriteAll(fd, frame);
}

// One child of a series from index first: the index it stopped at (count when it finished),
// with the reports it sent.
struct SeriesChild {
  // Also count when the set-up failed, with crashed set, so that the series ends there.
  size_t next;
  bool crashed = false;
  bool hung = false;
  std::string how;
};

// A folder of the parent's that is the child's TMPDIR, removed when the child has ended: a child
// that a signal ends, as some tests expect, leaves no unpacked unit behind.
class ChildTemporaryFolder {
 public:
  // If mkdtemp fails, folder_ stays empty and the child keeps the TMPDIR it inherited.
  ChildTemporaryFolder() {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary && *temporary ? temporary : "/tmp") + "/forked-child-XXXXXX";
    if (mkdtemp(pattern.data())) folder_ = pattern;
  }
  ~ChildTemporaryFolder() {
    std::error_code error;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
  }
  ChildTemporaryFolder(const ChildTemporaryFolder&) = delete;
  ChildTemporaryFolder& operator=(const ChildTemporaryFolder&) = delete;
  // In the child.
  void Use() const {
    if (!folder_.empty()) setenv("TMPDIR", folder_.c_str(), 1);
  }

 private:
  std::string folder_;
};

SeriesChild RunSeriesChild(size_t first, size_t count, const std::function<void()>& setUp,
                           const std::function<std::string(size_t)>& body, int timeoutSeconds,
                           std::vector<IndexedOutcome>* outcomes) {
  // Made before the fork and destroyed only in the parent, since the child leaves through _exit
  // and runs no destructor of this frame.
  const ChildTemporaryFolder temporary;
  int fds[2];
  if (pipe(fds) != 0) return {first, true, false, std::string("pipe: ") + std::strerror(errno)};
  // Text still buffered at the fork would be copied into the child and printed by both processes.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return {first, true, false, std::string("fork: ") + std::strerror(errno)};
  }
  if (pid == 0) {
    close(fds[0]);
    temporary.Use();
    // Sent before the set-up, so a crash or a hang in the set-up is charged to the first index.
    WriteFrame(fds[1], 'B', first, "");
    try {
      setUp();
    } catch (const std::exception& e) {
      WriteFrame(fds[1], 'S', first, e.what());
      _exit(0);
    }
    for (size_t i = first; i < count; ++i) {
      if (i > first) WriteFrame(fds[1], 'B', i, "");
      std::string text;
      try {
        text = body(i);
        // A text that says nothing would read as a pass.
        if (!text.empty() && text.find_first_not_of(" \n") == std::string::npos)
          text = "(blank report)";
      } catch (const std::exception& e) {
        text = std::string("exception: ") + e.what();
      } catch (...) {
        text = "unknown exception";
      }
      if (!text.empty()) WriteFrame(fds[1], 'E', i, text);
    }
    // The index count marks the end of the series. Without it the parent could not tell a finished
    // child from a body that called exit(0).
    WriteFrame(fds[1], 'B', count, "");
    close(fds[1]);
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit skips the exit handlers and static destructors inherited from the parent, hence the
    // explicit flushes before it.
    _exit(0);
  }
  // While the parent held its own write end open, read would never report the end of the stream
  // after the child's death.
  close(fds[1]);
  std::string pending;
  size_t current = first;
  bool finished = false;
  bool hung = false;
  std::string setUpFailure;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      hung = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    // A timeout or an interrupted poll goes back to the top, where the time left is computed
    // afresh.
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    // One read may bring several frames or stop in the middle of one. Whole frames are taken off
    // the front, and a partial one waits in pending for the next read.
    for (;;) {
      constexpr size_t head = 1 + sizeof(size_t);
      if (pending.size() < head) break;
      size_t index;
      std::memcpy(&index, pending.data() + 1, sizeof index);
      if (pending[0] == 'B') {
        pending.erase(0, head);
        current = index;
        finished = index == count;
        // The timeout is for each index, not for the series: every 'B' frame starts it again.
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        continue;
      }
      uint32_t length;
      if (pending.size() < head + sizeof length) break;
      std::memcpy(&length, pending.data() + head, sizeof length);
      if (pending.size() < head + sizeof length + length) break;
      const std::string text = pending.substr(head + sizeof length, length);
      if (pending[0] == 'S')
        setUpFailure = text;
      else
        outcomes->push_back({index, {ForkedOutcome::kDeviated, text}});
      pending.erase(0, head + sizeof length + length);
    }
  }
  close(fds[0]);
  // The kill must come before waitpid, which would otherwise block on a child that never ends.
  if (hung) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (hung)
    return {current, false, true, "no answer after " + std::to_string(timeoutSeconds) + " s"};
  // Tested before the exit status, because a child whose set-up threw leaves with code 0.
  if (!setUpFailure.empty()) return {count, true, false, "the set-up failed: " + setUpFailure};
  if (finished && WIFEXITED(status) && WEXITSTATUS(status) == 0) return {count, false, false, ""};
  if (WIFSIGNALED(status))
    return {current, true, false, std::string("killed by signal ") + strsignal(WTERMSIG(status))};
  return {current, true, false,
          "ended early, exit code " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1)};
}

}  // namespace

std::vector<IndexedOutcome> RunForkedSeries(size_t count, const std::function<void()>& setUp,
                                            const std::function<std::string(size_t)>& body,
                                            int timeoutSeconds) {
  std::vector<IndexedOutcome> outcomes;
  size_t first = 0;
  while (first < count) {
    SeriesChild child = RunSeriesChild(first, count, setUp, body, timeoutSeconds, &outcomes);
    if (child.next >= count) {
      // Without its set-up no child can go on.
      if (child.crashed) outcomes.push_back({first, {ForkedOutcome::kCrashed, child.how}});
      break;
    }
    // With count 5 and a crash at index 2, index 2 is recorded as crashed and the next child
    // repeats the set-up and runs 3 and 4. When pipe or fork fails, next is first itself, so that
    // index is recorded and the following one tried.
    outcomes.push_back(
        {child.next, {child.hung ? ForkedOutcome::kHung : ForkedOutcome::kCrashed, child.how}});
    first = child.next + 1;
  }
  return outcomes;
}

ForkedOutcome RunForked(const std::function<std::string()>& body, int timeoutSeconds) {
  const std::vector<IndexedOutcome> outcomes = RunForkedSeries(
      1, [] {}, [&body](size_t) { return body(); }, timeoutSeconds);
  return outcomes.empty() ? ForkedOutcome{} : outcomes.front().outcome;
}

std::string Describe(const ForkedOutcome& outcome) {
  switch (outcome.kind) {
    case ForkedOutcome::kPassed:
      return "";
    case ForkedOutcome::kDeviated:
      return "deviated:\n" + outcome.text;
    case ForkedOutcome::kCrashed:
      return "crashed: " + outcome.text;
    case ForkedOutcome::kHung:
      return "hung: " + outcome.text;
  }
  return "?";
}

}  // namespace testmaster
