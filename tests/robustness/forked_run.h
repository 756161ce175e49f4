// Runs a piece of a test in a forked child, so that a crash or a hang of the code under test
// is seen as such instead of ending or blocking the test program.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testmaster {

struct ForkedOutcome {
  enum Kind { kPassed, kDeviated, kCrashed, kHung };
  Kind kind = kPassed;
  std::string text;  // what the child reported, or how it ended
};

// Runs body in a child process. The child's answer is the text body returns: empty when all
// its checks held, else what deviated. A child that dies on a signal or exits by itself
// (a sanitizer report, abort) is a crash; one that has not answered after timeoutSeconds is
// killed and reported as hung.
ForkedOutcome RunForked(const std::function<std::string()>& body, int timeoutSeconds);

// Runs body(i) for every i of [0, count) in forked children, set up by setUp (in the child)
// before the first i each takes. A crash or a hang at i (no answer timeoutSeconds after i
// began) is recorded, and a new child goes on at i + 1; a set-up that throws ends the series
// with a crash at the i it was to begin. The outcome of every i that did not pass, in order.
struct IndexedOutcome {
  size_t index;
  ForkedOutcome outcome;
};
std::vector<IndexedOutcome> RunForkedSeries(size_t count, const std::function<void()>& setUp,
                                            const std::function<std::string(size_t)>& body,
                                            int timeoutSeconds);

// The outcome for a failure message: "" for a pass.
std::string Describe(const ForkedOutcome& outcome);

}  // namespace testmaster
