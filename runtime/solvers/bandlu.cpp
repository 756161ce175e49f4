/*
 * Factors a band matrix with partial pivoting inside its own storage and solves with the factors,
 * for the matrix or its transpose; small helpers measure the rounding unit and keep two message
 * settings. bandlufactor must run first and report info 0, since bandlusolve divides by its pivots
 * and replays its row swaps from ipvt. The settings are state shared by all callers.
 */
#include "bandlu.h"

#include <algorithm>

#include "blas1.h"

namespace {

int messageUnit = -1;
int printFlag = 1;

}  // namespace

void bandlufactor(double* abd, const int* ldap, const int* np, const int* mlp, const int* mup,
                  int* ipvt, int* info) {
  const int lda = *ldap, n = *np, ml = *mlp, mu = *mup;
  const int m = ml + mu + 1;
  // 1-based element (i, j) of abd.
  auto at = [&](int i, int j) -> double& { return abd[(i - 1) + static_cast<long>(j - 1) * lda]; };
  *info = 0;
  // Zero the initial fill-in columns.
  int j0 = mu + 2;
  int j1 = std::min(n, m) - 1;
  for (int jz = j0; jz <= j1; ++jz)
    for (int i = m + 1 - jz; i <= ml; ++i) at(i, jz) = 0.0;
  int jz = j1;
  int ju = 0;
  for (int k = 1; k <= n - 1; ++k) {
    // Zero the next fill-in column.
    ++jz;
    if (jz <= n)
      for (int i = 1; i <= ml; ++i) at(i, jz) = 0.0;
    int lm = std::min(ml, n - k);
    // The offset from idamax counts from 0. With m = 4 and k = 3, offset 1 gives band row l = 5,
    // which is matrix row 5 + 3 - 4 = 4 in ipvt.
    int l = blas1::idamax(lm + 1, &at(m, k)) + m;
    ipvt[k - 1] = l + k - m;
    if (at(l, k) == 0.0) {
      *info = k;  // this column is already triangular
      continue;
    }
    if (l != m) std::swap(at(l, k), at(m, k));
    // Multipliers are stored negated, so the elimination here and the solve can simply add.
    blas1::dscal(lm, -1.0 / at(m, k), &at(m + 1, k));
    // A swapped-in row reaches mu columns past its own diagonal, so ju is the last column that the
    // swaps so far can have filled.
    ju = std::min(std::max(ju, mu + ipvt[k - 1]), n);
    int mm = m;
    for (int j = k + 1; j <= ju; ++j) {
      // One column to the right, the same matrix row lies one band row higher.
      --l;
      --mm;
      double t = at(l, j);
      if (l != mm) {
        at(l, j) = at(mm, j);
        at(mm, j) = t;
      }
      blas1::daxpy(lm, t, &at(m + 1, k), &at(mm + 1, j));
    }
  }
  ipvt[n - 1] = n;
  if (at(m, n) == 0.0) *info = n;
}

void bandlusolve(const double* abd, const int* ldap, const int* np, const int* mlp, const int* mup,
                 const int* ipvt, double* b, const int* job) {
  const int lda = *ldap, n = *np, ml = *mlp, mu = *mup;
  const int m = mu + ml + 1;
  auto at = [&](int i, int j) { return abd + (i - 1) + static_cast<long>(j - 1) * lda; };
  double* x = b - 1;  // 1-based view
  if (*job == 0) {
    // L y = b, then U x = y.
    if (ml != 0) {
      // Swaps and elimination alternate, because later pivots did not reorder the multipliers
      // already stored.
      for (int k = 1; k <= n - 1; ++k) {
        int lm = std::min(ml, n - k);
        int l = ipvt[k - 1];
        double t = x[l];
        if (l != k) {
          x[l] = x[k];
          x[k] = t;
        }
        blas1::daxpy(lm, t, at(m + 1, k), &x[k + 1]);
      }
    }
    for (int k = n; k >= 1; --k) {
      x[k] /= *at(m, k);
      int lm = std::min(k, m) - 1;
      int la = m - lm;
      int lb = k - lm;
      blas1::daxpy(lm, -x[k], at(la, k), &x[lb]);
    }
    return;
  }
  // U' y = b, then L' x = y.
  for (int k = 1; k <= n; ++k) {
    int lm = std::min(k, m) - 1;
    int la = m - lm;
    int lb = k - lm;
    double t = blas1::ddot(lm, at(la, k), &x[lb]);
    x[k] = (x[k] - t) / *at(m, k);
  }
  if (ml != 0) {
    for (int k = n - 1; k >= 1; --k) {
      int lm = std::min(ml, n - k);
      x[k] += blas1::ddot(lm, at(m + 1, k), &x[k + 1]);
      int l = ipvt[k - 1];
      if (l != k) std::swap(x[l], x[k]);
    }
  }
}

// Out of line and through memory, so that the sum is rounded to a stored double.
__attribute__((noinline)) void forcedsum(const double* a, const double* b, double* c) {
  volatile double sum = *a + *b;
  *c = sum;
}

double unitroundoff(const double*) {
  double u = 1.0;
  const double one = 1.0;
  double c = 0.0;
  do {
    // Ends at u = 2^-53, where 1 + u is a tie that rounds to 1; doubling gives back the last u
    // that still made a difference.
    u *= 0.5;
    forcedsum(&one, &u, &c);
  } while (c != 1.0);
  return 2.0 * u;
}

int msgsetting(const int* which, const int* value, const int* set) {
  int* setting = nullptr;
  if (*which == 1) {
    // The marker -1 for a unit not yet set is replaced first, so callers never receive it as the
    // previous value.
    if (messageUnit == -1) messageUnit = 6;
    setting = &messageUnit;
  } else if (*which == 2) {
    setting = &printFlag;
  } else {
    return 0;
  }
  int current = *setting;
  if (*set) *setting = *value;
  return current;
}

void setmsgflag(const int* flag) {
  if (*flag != 0 && *flag != 1) return;
  const int which = 2, set = 1;
  msgsetting(&which, flag, &set);
}

void setmsgunit(const int* unit) {
  if (*unit <= 0) return;
  const int which = 1, set = 1;
  msgsetting(&which, unit, &set);
}
