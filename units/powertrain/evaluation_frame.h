// The protocol that the generated evaluation follows around every submodel call and every
// inline statement: the discontinuity words are set before a call, the submodel's report is
// checked and merged after it, and a computed value is followed by the perturbation hook of
// the linear analysis.
#pragma once

#include "discon.h"
#include "korsystem.h"
#include "linearisation.h"

namespace torkvale {

struct EvaluationFrame {
  // flagWord is the system's own flag and mode its mode (the one instance of the model is
  // the current system), so the flag a submodel leaves is read in place.
  EvaluationFrame(GlobalSystem* system, int* flag, int* modeWord, int* flagWord)
      : system(system),
        discontinuity(system->discontinuity),
        flag(flag),
        entry(*flag),
        status(*flag),
        quietEntry(*flag >= 0 && *flag <= 2),
        modeWord(modeWord),
        flagWord(flagWord) {}

  GlobalSystem* system;
  const DiscontinuityState* discontinuity;
  int* flag;           // the evaluation's flag argument
  int entry;           // its value at entry, never changed
  int status;          // the running discontinuity status
  bool quietEntry;     // the entry is an evaluation kind whose flag a call may leave as is
  int panicNoted = 0;  // set once a step-reduction request has been attributed
  int* modeWord;
  int* flagWord;

  // Before a submodel call: the submodel sees the kind of evaluation (or the raised status).
  void Before() { *flagWord = *modeWord = status; }
  // After a submodel call (or the four calls of a selector loop). Nearly every call leaves
  // the flag as it found it, with no step reduction pending, in an evaluation that is no
  // perturbation: the merge would return from that at once, so it is decided here.
  void Check(const char* code, int instance) {
    if (status < 3) status = *flagWord;
    const bool quiet =
        status == entry && quietEntry && !discontinuity->panicRequested && *flag != 5;
    if (!quiet) [[unlikely]]
      Merge(code, instance);
  }
  [[gnu::noinline]] void Merge(const char* code, int instance) {
    if (*flag == 5)
      LAPerturbVariable(system, flag);
    else if (entry != 5 && !panicNoted)
      CheckSubmodelDisconFlag(system, flag, &status, &entry, code, instance, &panicNoted);
  }
  // After an inline statement or an input copy.
  void Hook() {
    if (*flag == 5) LAPerturbVariable(system, flag);
  }
};

}  // namespace torkvale
