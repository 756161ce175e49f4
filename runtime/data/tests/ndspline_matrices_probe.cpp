// The cubic coefficient matrices in a library of their own, which ndspline_matrices_unload_test
// loads and unloads again and again: each loaded copy builds them on its first request, as a
// unit does when one of its splines is cubic.
#include "ndspline_internal.h"
#include "sparse.h"

// Asks for the matrix of every dimension: the number of their entries, or -1 when one is
// missing.
extern "C" __attribute__((visibility("default"))) long long probe_build_coef_matrices() {
  long long entries = 0;
  for (int d = 1; d <= kNdSplineMaxCubicDimension; ++d) {
    const SparseMatrix* m = NCubicCoefMatrix(d);
    if (!m) return -1;
    for (int c = 0; c < m->nColumns; ++c) entries += m->columnCount[c];
  }
  return entries;
}
