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
  GlobalSystem* system;
  int* flag;       // the evaluation's flag argument
  int entry;       // its value at entry, never changed
  int status;      // the running discontinuity status
  int panicNoted;  // set once a step-reduction request has been attributed
  int* modeWord;
  int* flagWord;

  // Before a submodel call: the submodel sees the kind of evaluation (or the raised status).
  void Before() { *flagWord = *modeWord = status; }
  // After a submodel call (or the four calls of a selector loop). flagWord is the system's
  // own flag (the one instance of the model is the current system), so it is read in place.
  // Nearly every call leaves the flag as it was, no step reduction pending: that outcome,
  // which the merge would return from at once, is decided here.
  void Check(const char* code, int instance) {
    if (status < 3) status = *flagWord;
    if (*flag == 5)
      LAPerturbVariable(system, flag);
    else if (entry != 5 && !panicNoted &&
             (system->discontinuity->panicRequested || status < entry || status > 2))
      CheckSubmodelDisconFlag(system, flag, &status, &entry, code, instance, &panicNoted);
  }
  // After an inline statement or an input copy.
  void Hook() {
    if (*flag == 5) LAPerturbVariable(system, flag);
  }
};

}  // namespace torkvale
