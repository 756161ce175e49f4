// A solver instance of the stand-in model driven directly, as the wrapper drives it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "nuv_solver.h"
#include "standin_model.h"

namespace standin {

// Messages the instances sent through their message callback, as "title: text".
inline std::vector<std::string>& Messages() {
  // A local static of an inline function is one object for the whole program, so all instances
  // share this list.
  static std::vector<std::string> messages;
  return messages;
}

// Matches substrings of the joined "title: text", so part may span both.
inline bool Sent(const std::string& part) {
  for (const std::string& m : Messages())
    if (m.find(part) != std::string::npos) return true;
  return false;
}

// Null texts become empty ones, because a std::string must not be built from a null pointer.
inline void Collect(void*, int32_t, const char* title, const char* text, NUV_MessageData*) {
  Messages().push_back(std::string(title ? title : "") + ": " + (text ? text : ""));
}

// Owns the solver instance from construction to destruction; copying is deleted because two owners
// would free it twice.
class Layer {
 public:
  explicit Layer(const std::function<void(NUV_SolverSettings&)>& tweak = {}) {
    // Cleared before creation, so messages sent while creating the instance are kept and those of
    // an earlier Layer are gone.
    Messages().clear();
    NUV_CreateSolverInstance(&si, &Functions(), &Tables(), nullptr, nullptr, nullptr, Collect);
    NUV_DefaultSettings(&settings);
    settings.saveMode = 7;
    settings.stopTimeDefined = 0;
    settings.tStop = -1.0;
    // Runs after the defaults, so a test's changes win; an empty function is skipped.
    if (tweak) tweak(settings);
    NUV_SetSettings(si, &settings);
  }
  ~Layer() { NUV_FreeSolverInstance(si); }
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // The wrapper's initialization sequence; the last layer result.
  int32_t Initialize() {
    int32_t r = NUV_EnterInitialization(si);
    if (r < 0) return r;
    // Passed again so that edits to settings made since construction reach the instance.
    NUV_SetSettings(si, &settings);
    r = NUV_ConsistentInitialValues(si);
    if (r < 0) return r;
    NUV_ComputeOutputs(si);
    r = NUV_ExitInitEvents(si);
    if (r < 0) return r;
    return NUV_ExitInitialization(si);
  }

  // Outputs are computed only after a step that did not fail; a negative result is returned
  // directly.
  int32_t Step(double tEnd) {
    const int32_t r = NUV_DoStep(si, 1, tEnd);
    if (r >= 0) NUV_OutputPass(si);
    return r;
  }

  // Returns a reference into the instance's own array, so a test can assign through it; the index
  // is not checked.
  double& Input(int i) { return si->sd.u.reals[i]; }
  double& Parameter(int i) { return si->sd.p.reals[i]; }
  double Output(int i) const { return si->sd.y.reals[i]; }
  double State(int i) const { return N_VGetArrayPointer(si->y)[i]; }
  double Time() const { return si->sd.time; }

  NUV_SolverInstance* si = nullptr;
  NUV_SolverSettings settings{};
};

}  // namespace standin
