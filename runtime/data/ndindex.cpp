/*
 * Turns grid indices into a table position by Horner's scheme.
 */
#include "ndindex.h"

int NdLinearIndex(const int* indices, const int* sizes, int dimension) {
  int position = 0;
  for (int k = dimension - 1; k >= 0; --k) position = position * sizes[k] + indices[k];
  return position;
}
