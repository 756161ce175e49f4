// Jacobian files of the linear analysis and state-space files.
#include <cstdlib>

#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "response_surface.h"

namespace {

using Reader = int (*)(const char*, int*, int*, int*, double**, double**, double**, double**,
                       double**);

void Read(Reader reader, const char* path) {
  // The sizes start at -1, so a reader that reports success without setting one fails the check
  // below.
  int n = -1, m = -1, p = -1;
  double *A = nullptr, *B = nullptr, *C = nullptr, *D = nullptr, *x = nullptr;
  if (reader(path, &n, &m, &p, &A, &B, &C, &D, &x)) {
    FUZZ_CHECK(n >= 1 && m >= 1 && p >= 1 && A && B && C && D);
    // The 1LL makes the product 64 bits wide: n = 50000 gives 2500000000, more than an int holds.
    FuzzTouch(A, 1LL * n * n);
    FuzzTouch(B, 1LL * n * m);
    FuzzTouch(C, 1LL * p * n);
    FuzzTouch(D, 1LL * p * m);
    // x may be missing even on success, and then nothing is read.
    FuzzTouch(x, x ? n : 0);
  } else {
    // A failed read must hand out no array at all.
    FUZZ_CHECK(!A && !B && !C && !D && !x);
  }
  for (double* array : {A, B, C, D, x}) std::free(array);
}

}  // namespace

int FuzzJacobianFiles(const uint8_t* data, size_t size) {
  std::string path = FuzzWriteFile("model.jac", data, size);
  FuzzRun([&] { Read(korreadjac, path.c_str()); });
  FuzzRun([&] { Read(korreadssp, path.c_str()); });
  return 0;
}
