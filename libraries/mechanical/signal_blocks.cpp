/*
 * Passes signal matrices through unchanged for a transmitter and a receiver, and checks their
 * display label at initialisation. Both calculations share one copy loop and ignore the label, and
 * neither block keeps any state.
 */
#include "signal_blocks.h"

#include "submodel.h"

void cons00in_(const int*, double*) {}
void ga00in_(const int*, double*) {}
void mul00in_(const int*) {}
void jun3pin_(const int*) {}
void jun3min_(const int*) {}
void ssinkin_(const int*) {}
void splt0in_(const int*) {}
void twsg01in_(const int*) {}

namespace {

// Accepts labels 1 to 13. A label of 14 raises the level to fatal, so the closing call prints its
// texts and calls KorExit(1).
void CheckDisplayLabel(const char* code, const int* instance, const int* ip) {
  int level = kSubmodelOk;
  CheckIntRange(ip[0], 1, 13, "display label", &level);
  CloseSubmodelInit(code, *instance, level);
}

// Treats the matrix as one flat run: 2 rows by 3 columns copy 6 values, and a zero dimension
// copies none.
void CopySignal(const int* rows, const int* columns, double* output, const double* input) {
  const int n = *rows * *columns;
  for (int i = 0; i < n; ++i) output[i] = input[i];
}

}  // namespace

void sigtrans0in_(const int* instance, const int*, const int*, const int* ip) {
  CheckDisplayLabel("SIGTRANS0", instance, ip);
}

void sigrecei0in_(const int* instance, const int*, const int*, const int* ip) {
  CheckDisplayLabel("SIGRECEI0", instance, ip);
}

void sigtrans0_(const int*, const int* rows, const int* columns, double* output,
                const double* input, const int*) {
  CopySignal(rows, columns, output, input);
}

void sigrecei0_(const int*, const int* rows, const int* columns, double* output,
                const double* input, const int*) {
  CopySignal(rows, columns, output, input);
}
