/*
 * Merges port vectors into one, splits one back into ports, and gates output values by a gear
 * table. The init routines print their complaints, raise a common error level and pass it to
 * CloseSubmodelInit, so several faults can be reported before the program stops. The merge and
 * split inits leave the item count in is[0]; the gear block keeps the last accepted gear there
 * instead, and compares later gears with it to report a discontinuity.
 */
#include "vector_blocks.h"

#include <climits>
#include <cmath>

#include "submodel.h"

namespace {

// Number of variables of dimension e that hold t items: t / e in floating point, at least
// 1, rounded. A zero or negative e gives 1, so that the consistency check reports it
// instead of converting a non-finite quotient.
int VariableCount(int t, int e) {
  if (e <= 0) return 1;
  double m = static_cast<double>(t) / e;
  if (m <= 1) m = 1;
  // Halves go up once the sum is truncated: 6 / 4 = 1.5 gives 2, and the caller then finds 2 * 4 =
  // 8 against 6 and refuses.
  m += 0.5;
  // Converting a double beyond the int range is undefined. For t = INT_MAX and e = 1 the added 0.5
  // passes the limit, and INT_MAX is returned directly.
  return m < static_cast<double>(INT_MAX) ? static_cast<int>(m) : INT_MAX;
}

// m * e as the message prints it, without overflowing int.
long long Items(int m, int e) { return static_cast<long long>(m) * e; }

void CheckMergeMethod(const int* ip, int* level) {
  CheckIntRange(ip[0], 1, 2, "merge vector method", level);
}

}  // namespace

void dynmux2in_(const int* instance, const int* np, const int* nv, const int* d, const int* e,
                const int* ip, int* is) {
  int level = kSubmodelOk;
  const int t = *np * *nv * *d;
  const int m = VariableCount(t, *e);
  // Equality holds only when t is an exact positive multiple of e, because m is a whole number of
  // at least 1.
  if (t != Items(m, *e)) {
    KorFprintf(stderr, "\n\nInconsistent number of input and output items (%d against %d):\n", t,
               static_cast<int>(Items(m, *e)));
    KorFprintf(stderr, "\n  %d input ports", *np);
    KorFprintf(stderr, "\n  %d input variables per port", *nv);
    if (*d > 1) KorFprintf(stderr, " of dimension %d", *d);
    KorFprintf(stderr, "\n  %d output variables", m);
    if (*e > 1) KorFprintf(stderr, " of dimension %d", *e);
    KorFprintf(stderr, "\n");
    RaiseErrorLevel(&level, kSubmodelFatal);
  }
  // Checked even after a count mismatch, so one run reports both mistakes.
  CheckMergeMethod(ip, &level);
  CloseSubmodelInit("DYNMUX2", *instance, level);
  // With matching counts m * e equals t, so the product fits an int.
  is[0] = m * *e;
}

void dynmux2_(const int*, const int* np, const int* nv, const int* d, const int*, double* output,
              const double* input, const int* ip, const int* is) {
  if (ip[0] == 1) {
    for (int k = 0; k < is[0]; ++k) output[k] = input[k];
    return;
  }
  // Method 2 takes one element from each port in turn. With 2 ports of 3 scalars, output[1] comes
  // from input[3], the first variable of the second port.
  int k = 0;
  for (int v = 0; v < *nv; ++v)
    for (int j = 0; j < *d; ++j)
      for (int p = 0; p < *np; ++p) output[k++] = input[(p * *nv + v) * *d + j];
}

void dyndmux2in_(const int* instance, const int* np, const int* nv, const int* d, const int* e,
                 const int* ip, int* is) {
  int level = kSubmodelOk;
  const int t = *np * *nv * *d;
  const int m = VariableCount(t, *e);
  // The roles are swapped against dynmux2in_: here m and e describe the input vector, and t is
  // what the ports take, so the message gives Items(m, *e) first.
  if (Items(m, *e) != t) {
    KorFprintf(stderr, "\n\nInconsistent number of input and output items (%d against %d):\n",
               static_cast<int>(Items(m, *e)), t);
    KorFprintf(stderr, "\n  %d input variables", m);
    if (*e > 1) KorFprintf(stderr, " of dimension %d", *e);
    KorFprintf(stderr, "\n  %d output ports", *np);
    KorFprintf(stderr, "\n  %d output variables per port", *nv);
    if (*d > 1) KorFprintf(stderr, " of dimension %d", *d);
    KorFprintf(stderr, "\n");
    RaiseErrorLevel(&level, kSubmodelFatal);
  }
  CheckMergeMethod(ip, &level);
  CloseSubmodelInit("DYNDMUX2", *instance, level);
  is[0] = m * *e;
}

void dyndmux2_(const int*, const int* np, const int* nv, const int* d, const int*, double* output,
               const double* input, const int* ip, const int*) {
  const int ports = *np;
  int i = 0;
  // Output position of element j of variable v for port p, with the ports laid out from last to
  // first. For 3 ports of 2 scalars, port 0, variable 1 goes to (2 * 2 + 1) = 5.
  auto slot = [&](int p, int v, int j) { return ((ports - 1 - p) * *nv + v) * *d + j; };
  if (ip[0] == 1) {
    for (int p = 0; p < ports; ++p)
      for (int v = 0; v < *nv; ++v)
        for (int j = 0; j < *d; ++j) output[slot(p, v, j)] = input[i++];
  } else {
    // The same loop order as method 2 of dynmux2_, so it undoes that merge except for the reversed
    // ports.
    for (int v = 0; v < *nv; ++v)
      for (int j = 0; j < *d; ++j)
        for (int p = 0; p < ports; ++p) output[slot(p, v, j)] = input[i++];
  }
}

void dyntrttin_(const int* instance, const int* no, const int* ng, const double*, const int* ip,
                int*) {
  int level = kSubmodelOk;
  const int entries = *no * *ng;
  for (int k = 0; k < entries; ++k) {
    if (ip[k] < 0 || ip[k] > 1) {
      KorFprintf(stderr, "\ntruth table index value %d must be in range [0..1].\n", k + 1);
      RaiseErrorLevel(&level, kSubmodelFatal);
    }
  }
  CloseSubmodelInit("DYNTRTT", *instance, level);
}

namespace {
// Does not return, which is what lets dyntrtt_ convert and index after its two range checks.
[[noreturn]] void StopOnGear(int instance, const char* reason) {
  KorFprintf(stderr, "\nFatal error in %s instance %d.\n", "DYNTRTT", instance);
  KorFprintf(stderr, "%s", reason);
  KorFprintf(stderr, "Terminating the program.\n");
  KorExit(1);
}
}  // namespace

void dyntrtt_(const int* instance, const int* no, const int* ng, double* output, const double* gear,
              const double* rp, const int* ip, int* is, const int* flag) {
  // The range is tested on the rounded real, so that a NaN or a huge input never reaches
  // the conversion to int; a NaN counts as negative.
  const double rounded = roundnearest(gear);
  // An input such as -0.4 rounds to zero and passes; -0.6 rounds to -1 and stops.
  if (std::isnan(rounded) || rounded < 0)
    StopOnGear(*instance, "Input gear ratio is negative. It should be >=0.\n");
  if (rounded > *ng)
    StopOnGear(*instance, "Input gear ratio is higher than number of gear ratio.\n");
  const int g = static_cast<int>(rounded);
  // Storing comes before the comparison, so with flag 0 no change is reported. With other flags
  // the stored gear stays, and changed is 1 as long as the current gear differs from it.
  if (*flag == 0) is[0] = g;
  const int changed = g != is[0];
  ReportDiscontinuity(&changed);
  // Gear 0 has no row, and the test for it also keeps the index (g - 1) * no + i from going
  // negative. With 3 outputs, gear 2 reads ip[3] to ip[5].
  for (int i = 0; i < *no; ++i) output[i] = g == 0 ? 0.0 : rp[i] * ip[(g - 1) * *no + i];
}
