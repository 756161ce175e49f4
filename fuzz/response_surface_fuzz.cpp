// Response-surface files: read, checked against what the reader promises, made into a
// surface and evaluated with its derivatives, then released as the objects do.
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "korstring.h"
#include "response_surface.h"

namespace {

void Surface(const char* path) {
  int factors = 0, responses = 0, type = -1;
  char **factorNames = nullptr, **responseNames = nullptr, **unusedNames = nullptr,
       **unusedValues = nullptr;
  double*** matrices = nullptr;
  int read = rsmread(path, &factors, &responses, &factorNames, &responseNames, &matrices,
                     &unusedNames, &unusedValues, &type);
  if (read) {
    FUZZ_CHECK(factors >= 1 && responses >= 1 && matrices && factorNames && responseNames);
    // Up to type 2 a response has a square matrix, 4 by 4 for 3 factors; above that it has a
    // single column of rsmnterms + 1 rows.
    int rows = type <= 2 ? factors + 1 : rsmnterms(factors, type) + 1;
    int columns = type <= 2 ? factors + 1 : 1;
    for (int r = 0; r < responses; ++r) {
      FUZZ_CHECK(matrices[r] != nullptr);
      for (int i = 0; i < rows; ++i) FuzzTouch(matrices[r][i], columns);
    }
    FuzzTouch(factorNames, factors);
    FuzzTouch(responseNames, responses);
    // The limit bounds the output buffer below: 512 factors and 512 responses already need
    // 134218240 doubles, about 1 GiB.
    if (factors <= 512 && responses <= 512) {
      int handle = rsminit(&type, &factors, &responses, matrices, factorNames, responseNames);
      if (handle >= 0) {
        std::vector<double> x(static_cast<size_t>(factors), 0.25);
        // Sized for a value for each response and each pair of factors, plus one more for each
        // response: 3 factors and 2 responses give 20. The cast comes first so that the product is
        // formed in size_t.
        std::vector<double> out(static_cast<size_t>(responses) * factors * factors + responses);
        // The two axes are the first and the last factor, the same one when there is only one.
        int all = -1, first = 1, axis = 1, axes[] = {1, factors};
        rsmeval(&handle, &all, x.data(), out.data());
        rsmevald(&handle, &first, &axis, x.data(), out.data());
        rsmevald2(&handle, &all, axes, x.data(), out.data());
        rsmevalalld(&handle, &all, x.data(), out.data());
        rsmevalalld2(&handle, &first, x.data(), out.data());
        rsmfree(&handle);
      }
    }
  }
  // The caller owns whatever was handed out, also after a failure.
  for (char** list : {unusedNames, unusedValues}) {
    // These lists come without a count; a null pointer ends them.
    if (!list) continue;
    for (char** p = list; *p; ++p) std::free(*p);
    std::free(list);
  }
  // Runs after the surface's handle is freed, so the matrices outlive the surface made from them.
  // A failed read gets here too, with the pointer and counts as the reader left them.
  rsmfreematrices(&type, &factors, &responses, matrices);
  if (factorNames) FreeStringList(factorNames, factors);
  if (responseNames) FreeStringList(responseNames, responses);
}

}  // namespace

int FuzzResponseSurface(const uint8_t* data, size_t size) {
  std::string path = FuzzWriteFile("surface.rsm", data, size);
  FuzzRun([&] { Surface(path.c_str()); });
  return 0;
}
