// The protocol that the generated evaluation follows around every submodel call and every
// inline statement: the discontinuity words are set before a call, the submodel's report is
// checked and merged after it, and a computed value is followed by the perturbation hook of
// the linear analysis.
#pragma once

#include <cstdint>

#include "discon.h"
#include "korsystem.h"
#include "linearisation.h"

namespace torkvale {

struct EvaluationFrame {
  // The one instance of the model is the current system, whose discontinuity record holds the
  // mode and flag words a submodel sees; the flag it leaves is read there in place.
  EvaluationFrame(GlobalSystem* system, int* flag)
      : system(system),
        discontinuity(system->discontinuity),
        flag(flag),
        entry(*flag),
        status(*flag),
        quietEntry(*flag >= 0 && *flag <= 2) {
    Requiet();
  }

  GlobalSystem* system;
  DiscontinuityState* discontinuity;
  int* flag;           // the evaluation's flag argument
  int entry;           // its value at entry, never changed
  int status;          // the running discontinuity status
  bool quietEntry;     // the entry is an evaluation kind whose flag a call may leave as is
  int panicNoted = 0;  // set once a step-reduction request has been attributed
  // While the evaluation is quiet (a quiet entry, the status at the entry and no perturbation
  // pending), the flag word a call must leave for the merge to have nothing to do: the entry.
  // Otherwise a number no flag word equals, so that every check takes the full path.
  int64_t quietWord = kNotQuiet;
  static constexpr int64_t kNotQuiet = INT64_MIN;

  // Before a submodel call: the submodel sees the kind of evaluation (or the raised status).
  void Before() { discontinuity->flag = discontinuity->mode = status; }
  // After a submodel call (or the four calls of a selector loop) that has no access to the
  // status. Nearly every call leaves the flag as it found it, with no step reduction pending,
  // in a quiet evaluation: the merge would return from that at once, so it is decided here in
  // one comparison; the status, the entry and the evaluation flag are as they were when the
  // evaluation last became quiet, since only the full path changes them.
  void Check(const char* code, int instance) {
    if (discontinuity->flag != quietWord || discontinuity->panicRequested) [[unlikely]]
      FullCheck(code, instance);
  }
  // After a call that was given the status to raise: the same, with the status compared too.
  void CheckStatus(const char* code, int instance) {
    if (status != quietWord || discontinuity->flag != quietWord || discontinuity->panicRequested)
        [[unlikely]]
      FullCheck(code, instance);
  }
  // After an inline statement or an input copy.
  void Hook() {
    if (*flag == 5) [[unlikely]] {
      LAPerturbVariable(system, flag);
      Requiet();
    }
  }

 private:
  [[gnu::noinline]] void FullCheck(const char* code, int instance) {
    if (status < 3) status = discontinuity->flag;
    const bool quiet =
        status == entry && quietEntry && !discontinuity->panicRequested && *flag != 5;
    if (!quiet) {
      if (*flag == 5)
        LAPerturbVariable(system, flag);
      else if (entry != 5 && !panicNoted)
        CheckSubmodelDisconFlag(system, flag, &status, &entry, code, instance, &panicNoted);
    }
    Requiet();
  }
  void Requiet() { quietWord = quietEntry && status == entry && *flag != 5 ? entry : kNotQuiet; }
};

}  // namespace torkvale
