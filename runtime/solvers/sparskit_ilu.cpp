// Threshold incomplete LU factorisations (with and without column pivoting), their
// triangular solve and the partial sort that picks the largest entries of a row.
//
// Both factorisations work row by row on a working row held in w and jw: positions
// 1..lenl the L part (columns < ii), position ii the diagonal, ii + 1 .. ii + lenu - 1 the
// U part; jw(n + j) is the position of column j in the working row (0 when absent).
#include <algorithm>
#include <cmath>
#include <utility>

#include "sparskit.h"

namespace {

// The parts that ILUT and ILUTP share: one row is unpacked, eliminated with the rows
// already factored and reduced to its largest entries. permuted: column c of A and of
// the stored U rows is read as iperm(n + c).
struct RowFactor {
  int n;
  const double* a;
  const int* ja;
  const int* ia;
  int lfil;
  double droptol;
  double* alu;
  int* jlu;
  int* ju;
  int iwk;
  double* w;
  int* jw;
  const int* iperm;  // null: no column permutation

  int Column(int c) const { return iperm ? iperm[n + c - 1] : c; }
  double& W(int k) { return w[k - 1]; }
  int& JW(int k) { return jw[k - 1]; }

  // The row's mean magnitude, or 0 for an empty or zero row. The count is converted to a
  // single-precision real in the unpivoted form.
  double MeanMagnitude(int ii, bool singleCount) const {
    int j1 = ia[ii - 1], j2 = ia[ii] - 1;
    double tnorm = 0.0;
    for (int k = j1; k <= j2; ++k) tnorm += std::fabs(a[k - 1]);
    if (tnorm == 0.0) return 0.0;
    int count = j2 - j1 + 1;
    return tnorm / (singleCount ? static_cast<double>(static_cast<float>(count))
                                : static_cast<double>(count));
  }

  // Unpacks row ii, eliminates it with the earlier rows and leaves the kept multipliers
  // in positions 1..len. Returns false on a row of more than n entries.
  bool Eliminate(int ii, int* lenlOut, int* lenuOut) {
    int lenu = 1, lenl = 0;
    JW(ii) = ii;
    W(ii) = 0.0;
    JW(n + ii) = ii;
    for (int j = ia[ii - 1]; j <= ia[ii] - 1; ++j) {
      int k = Column(ja[j - 1]);
      double t = a[j - 1];
      if (k < ii) {
        ++lenl;
        JW(lenl) = k;
        W(lenl) = t;
        JW(n + k) = lenl;
      } else if (k == ii) {
        W(ii) = t;
      } else {
        ++lenu;
        int jpos = ii + lenu - 1;
        JW(jpos) = k;
        W(jpos) = t;
        JW(n + k) = jpos;
      }
    }
    int len = 0;
    for (int jj = 1; jj <= lenl; ++jj) {
      // The remaining L entry with the smallest column goes first.
      int jrow = JW(jj), k = jj;
      for (int j = jj + 1; j <= lenl; ++j)
        if (JW(j) < jrow) {
          jrow = JW(j);
          k = j;
        }
      if (k != jj) {
        int j = JW(jj);
        JW(jj) = JW(k);
        JW(k) = j;
        JW(n + jrow) = jj;
        JW(n + j) = k;
        std::swap(W(jj), W(k));
      }
      JW(n + jrow) = 0;
      double fact = W(jj) * alu[jrow - 1];
      if (std::fabs(fact) <= droptol) continue;
      for (int p = ju[jrow - 1]; p <= jlu[jrow] - 1; ++p) {
        double s = fact * alu[p - 1];
        int j = Column(jlu[p - 1]);
        int jpos = JW(n + j);
        if (j >= ii) {
          if (jpos == 0) {
            ++lenu;
            if (lenu > n) return false;
            int i = ii + lenu - 1;
            JW(i) = j;
            JW(n + j) = i;
            W(i) = -s;
          } else {
            W(jpos) -= s;
          }
        } else if (jpos == 0) {
          ++lenl;
          if (lenl > n) return false;
          JW(lenl) = j;
          JW(n + j) = lenl;
          W(lenl) = -s;
        } else {
          W(jpos) -= s;
        }
      }
      // Kept multipliers overwrite positions already passed.
      ++len;
      W(len) = fact;
      JW(len) = jrow;
    }
    for (int k = 1; k <= lenu; ++k) JW(n + JW(ii + k - 1)) = 0;
    *lenlOut = len;
    *lenuOut = lenu;
    return true;
  }

  // Stores the min(lenl, lfil) largest multipliers at *next; false when L overflows.
  bool StoreL(int ii, int lenl, int* next) {
    int len = std::min(lenl, lfil);
    qsplit(w, jw, &lenl, &len);
    for (int k = 1; k <= len; ++k) {
      if (*next > iwk) return false;
      alu[*next - 1] = W(k);
      jlu[*next - 1] = iperm ? iperm[JW(k) - 1] : JW(k);
      ++*next;
    }
    ju[ii - 1] = *next;
    return true;
  }

  // Drops the small U entries and brings the largest to the front; the number to store
  // (the diagonal included) is returned in len.
  void SelectU(int ii, int lenu, double tnorm, int* len) {
    int kept = 0;
    for (int k = 1; k <= lenu - 1; ++k)
      if (std::fabs(W(ii + k)) > droptol * tnorm) {
        ++kept;
        W(ii + kept) = W(ii + k);
        JW(ii + kept) = JW(ii + k);
      }
    int count = kept;
    *len = std::min(kept + 1, lfil);
    qsplit(w + ii, jw + ii, &count, len);
  }
};

}  // namespace

void ILUT(const int* n, const double* a, const int* ja, const int* ia, const int* lfil,
          const double* droptol, double* alu, int* jlu, int* ju, const int* iwk, double* w, int* jw,
          int* ierr) {
  if (*lfil < 0) {
    *ierr = -4;
    return;
  }
  RowFactor f{*n, a, ja, ia, *lfil, *droptol, alu, jlu, ju, *iwk, w, jw, nullptr};
  int next = *n + 2;
  jlu[0] = next;
  for (int j = 1; j <= *n; ++j) f.JW(*n + j) = 0;
  for (int ii = 1; ii <= *n; ++ii) {
    double tnorm = f.MeanMagnitude(ii, true);
    if (tnorm == 0.0) {
      *ierr = -5;
      return;
    }
    int lenl = 0, lenu = 0, len = 0;
    if (!f.Eliminate(ii, &lenl, &lenu)) {
      *ierr = -1;
      return;
    }
    if (!f.StoreL(ii, lenl, &next)) {
      *ierr = -2;
      return;
    }
    f.SelectU(ii, lenu, tnorm, &len);
    if (len + next > *iwk) {
      *ierr = -3;
      return;
    }
    for (int k = ii + 1; k <= ii + len - 1; ++k) {
      jlu[next - 1] = f.JW(k);
      alu[next - 1] = f.W(k);
      ++next;
    }
    // A missing diagonal is replaced; the constant is a single-precision 1e-4.
    if (f.W(ii) == 0.0) f.W(ii) = (static_cast<double>(0.0001f) + *droptol) * tnorm;
    alu[ii - 1] = 1.0 / f.W(ii);
    jlu[ii] = next;
  }
  *ierr = 0;
}

void ILUTP(const int* n, const double* a, int* ja, const int* ia, const int* lfil,
           const double* droptol, const double* permtol, const int* mbloc, double* alu, int* jlu,
           int* ju, const int* iwk, double* w, int* jw, int* iperm, int* ierr) {
  if (*lfil < 0) {
    *ierr = -4;
    return;
  }
  const int nn = *n;
  RowFactor f{nn, a, ja, ia, *lfil, *droptol, alu, jlu, ju, *iwk, w, jw, iperm};
  int next = nn + 2;
  jlu[0] = next;
  for (int j = 1; j <= nn; ++j) {
    f.JW(nn + j) = 0;
    iperm[j - 1] = j;
    iperm[nn + j - 1] = j;
  }
  for (int ii = 1; ii <= nn; ++ii) {
    double tnorm = f.MeanMagnitude(ii, false);
    if (tnorm == 0.0) {
      *ierr = -5;
      return;
    }
    int lenl = 0, lenu = 0, len = 0;
    if (!f.Eliminate(ii, &lenl, &lenu)) {
      *ierr = -1;
      return;
    }
    if (!f.StoreL(ii, lenl, &next)) {
      *ierr = -2;
      return;
    }
    f.SelectU(ii, lenu, tnorm, &len);
    // The pivot: the largest kept entry of the block of columns holding ii, when it is
    // large enough against the diagonal.
    int imax = ii;
    double xmax = std::fabs(f.W(imax));
    const double xmax0 = xmax;
    const int icut = ii - 1 + *mbloc - ((ii - 1) % *mbloc);
    for (int k = ii + 1; k <= ii + len - 1; ++k) {
      double t = std::fabs(f.W(k));
      if (t > xmax && t * *permtol > xmax0 && f.JW(k) <= icut) {
        imax = k;
        xmax = t;
      }
    }
    std::swap(f.W(ii), f.W(imax));
    int j = f.JW(imax);
    std::swap(iperm[ii - 1], iperm[j - 1]);
    iperm[nn + iperm[ii - 1] - 1] = ii;
    iperm[nn + iperm[j - 1] - 1] = j;
    if (len + next > *iwk) {
      *ierr = -3;
      return;
    }
    for (int k = ii + 1; k <= ii + len - 1; ++k) {
      jlu[next - 1] = iperm[f.JW(k) - 1];
      alu[next - 1] = f.W(k);
      ++next;
    }
    if (f.W(ii) == 0.0) f.W(ii) = (1.0e-4 + *droptol) * tnorm;
    alu[ii - 1] = 1.0 / f.W(ii);
    jlu[ii] = next;
  }
  // Factors and matrix in the new column numbering.
  for (int k = jlu[0]; k <= jlu[nn] - 1; ++k) jlu[k - 1] = iperm[nn + jlu[k - 1] - 1];
  for (int k = ia[0]; k <= ia[nn] - 1; ++k) ja[k - 1] = iperm[nn + ja[k - 1] - 1];
  *ierr = 0;
}

void qsplit(double* a, int* ind, const int* n, const int* ncut) {
  int first = 1, last = *n;
  if (*ncut < first || *ncut > last) return;
  for (;;) {
    int mid = first;
    double abskey = std::fabs(a[mid - 1]);
    for (int j = first + 1; j <= last; ++j)
      if (std::fabs(a[j - 1]) > abskey) {
        ++mid;
        std::swap(a[mid - 1], a[j - 1]);
        std::swap(ind[mid - 1], ind[j - 1]);
      }
    std::swap(a[mid - 1], a[first - 1]);
    std::swap(ind[mid - 1], ind[first - 1]);
    if (mid == *ncut) return;
    if (mid > *ncut)
      last = mid - 1;
    else
      first = mid + 1;
  }
}

void lusol(const int* n, const double* y, double* x, const double* alu, const int* jlu,
           const int* ju) {
  for (int i = 1; i <= *n; ++i) {
    double s = y[i - 1];
    for (int k = jlu[i - 1]; k <= ju[i - 1] - 1; ++k) s -= alu[k - 1] * x[jlu[k - 1] - 1];
    x[i - 1] = s;
  }
  for (int i = *n; i >= 1; --i) {
    double s = x[i - 1];
    for (int k = ju[i - 1]; k <= jlu[i] - 1; ++k) s -= alu[k - 1] * x[jlu[k - 1] - 1];
    x[i - 1] = alu[i - 1] * s;
  }
}
