// A model evaluation that follows the generated models' contract with the discontinuity
// protocol: the "_Cosimulation" check first, then each submodel followed by its check.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "discon.h"
#include "korsystem.h"

struct TestSubmodel {
  std::string code;
  int instance;
  std::function<void()> calculate;
};

// Takes the mode in through evaluationFlag and gives the merged flag back in it. The step end is
// reported before the submodels run, so a submodel's time event can replace its 8 with 6.
inline void EvaluateTestModel(GlobalSystem* system, double t, int* evaluationFlag,
                              const std::vector<TestSubmodel>& submodels) {
  int* mode = nullptr;
  int* flag = nullptr;
  GetDisconFlagPointers(&mode, &flag);
  // Clears a request left by an earlier evaluation, which would otherwise switch off the checks of
  // this one.
  TestPanicStepReduction();
  if (*evaluationFlag == 2) DropDisconMessagesAfter(t);
  SetDisconTime(t);
  int entry = *evaluationFlag;
  int current = entry;
  int panicRecorded = 0;
  *mode = *flag = current;
  ReportStepEndEvent(&system->integrationEndTime);
  if (current < 3) current = GetDisconFlag();
  // An evaluation entered with 5 merges nothing, so its flag comes back unchanged.
  if (entry != 5)
    CheckSubmodelDisconFlag(system, evaluationFlag, &current, &entry, "_Cosimulation", 1,
                            &panicRecorded);
  for (const TestSubmodel& submodel : submodels) {
    *mode = *flag = current;
    submodel.calculate();
    if (current < 3) current = GetDisconFlag();
    if (entry != 5)
      CheckSubmodelDisconFlag(system, evaluationFlag, &current, &entry, submodel.code.c_str(),
                              submodel.instance, &panicRecorded);
  }
  system->firstCall = 0;
}
