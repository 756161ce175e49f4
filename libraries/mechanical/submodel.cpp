/*
 * Reports integer options outside their range and closes an initialisation. A check prints its
 * message and raises the level without stopping, so a caller can collect several messages before
 * CloseSubmodelInit ends the run.
 */
#include "submodel.h"

#include <cmath>

int CheckIntRange(int value, int a, int b, const char* title, int* level) {
  if (value >= a && value <= b) return 1;
  KorFprintf(stderr, "\n%s must be in range [%d..%d].\n", title, a, b);
  RaiseErrorLevel(level, kSubmodelFatal);
  return 0;
}

void CloseSubmodelInit(const char* code, int instance, int level) {
  if (level == kSubmodelWarning) {
    KorFprintf(stderr, "\nWarning in %s instance %d.\n", code, instance);
  } else if (level >= kSubmodelFatal) {
    KorFprintf(stderr, "\nFatal error in %s instance %d.\n", code, instance);
    KorFprintf(stderr, "Terminating the program.\n");
    KorExit(1);
  }
}
