// Row and column scaling, coordinate-to-row conversion, permutations, the matrix copy and
// the breadth-first level sets from which the preconditioner builds its reverse
// Cuthill-McKee ordering.
#include <algorithm>
#include <cmath>
#include <utility>

#include "sparskit.h"

namespace {

void CopyStructure(int nrow, const int* ja, const int* ia, int* jb, int* ib) {
  for (int i = 1; i <= nrow + 1; ++i) ib[i - 1] = ia[i - 1];
  for (int k = ia[0]; k <= ia[nrow] - 1; ++k) jb[k - 1] = ja[k - 1];
}

// Cycle-following permutation in place, perm marked by negation while walking.
template <class T>
void PermuteVector(int n, T* x, int* perm) {
  // Moves x(i) to position perm(i). With perm = 2, 3, 1 the values a, b, c end as c, a, b: a is
  // carried to 2, the b found there to 3, the c found there to 1. The marks need 1-based entries,
  // as a zero could not carry a sign.
  if (n < 1) return;
  int init = 1;
  T tmp = x[init - 1];
  int ii = perm[init - 1];
  perm[init - 1] = -perm[init - 1];
  int k = 0;
  for (;;) {
    ++k;
    T chased = x[ii - 1];
    x[ii - 1] = tmp;
    int next = perm[ii - 1];
    if (next < 0) {
      // The cycle is closed: the next unmarked position starts another.
      do {
        ++init;
      } while (init <= n && perm[init - 1] < 0);
      if (init > n) break;
      tmp = x[init - 1];
      ii = perm[init - 1];
      perm[init - 1] = -perm[init - 1];
      continue;
    }
    // With a true permutation each pass places one element, so the walk ends by itself within n
    // passes; this bound ends it otherwise.
    if (k > n) break;
    tmp = chased;
    perm[ii - 1] = -perm[ii - 1];
    ii = next;
  }
  for (int j = 1; j <= n; ++j) perm[j - 1] = -perm[j - 1];
}

}  // namespace

void rnrms(const int* nrow, const int* nrm, const double* a, const int*, const int* ia,
           double* diag) {
  // A row holding 3 and -4 gives 4 for nrm 0, 7 for nrm 1 and 5 for nrm 2; an empty row gives 0.
  for (int ii = 1; ii <= *nrow; ++ii) {
    double scal = 0.0;
    for (int k = ia[ii - 1]; k <= ia[ii] - 1; ++k) {
      double v = a[k - 1];
      if (*nrm == 0)
        scal = std::max(scal, std::fabs(v));
      else if (*nrm == 1)
        scal += std::fabs(v);
      else
        scal += v * v;
    }
    if (*nrm == 2) scal = std::sqrt(scal);
    diag[ii - 1] = scal;
  }
}

void diamua(const int* nrow, const int* job, const double* a, const int* ja, const int* ia,
            const double* diag, double* b, int* jb, int* ib) {
  for (int ii = 1; ii <= *nrow; ++ii) {
    double scal = diag[ii - 1];
    for (int k = ia[ii - 1]; k <= ia[ii] - 1; ++k) b[k - 1] = a[k - 1] * scal;
  }
  if (*job != 0) CopyStructure(*nrow, ja, ia, jb, ib);
}

void amudia(const int* nrow, const int* job, const double* a, const int* ja, const int* ia,
            const double* diag, double* b, int* jb, int* ib) {
  for (int ii = 1; ii <= *nrow; ++ii)
    for (int k = ia[ii - 1]; k <= ia[ii] - 1; ++k) b[k - 1] = a[k - 1] * diag[ja[k - 1] - 1];
  if (*job != 0) CopyStructure(*nrow, ja, ia, jb, ib);
}

void roscal(const int* nrow, const int* job, const int* nrm, const double* a, const int* ja,
            const int* ia, double* diag, double* b, int* jb, int* ib, int* ierr) {
  rnrms(nrow, nrm, a, ja, ia, diag);
  *ierr = 0;
  // diag holds norms on entry to this loop and reciprocals after it. A zero row puts its number in
  // ierr and returns before b is written, with the rows above it already inverted in diag.
  for (int j = 1; j <= *nrow; ++j) {
    if (diag[j - 1] == 0.0) {
      *ierr = j;
      return;
    }
    diag[j - 1] = 1.0 / diag[j - 1];
  }
  diamua(nrow, job, a, ja, ia, diag, b, jb, ib);
}

void coocsr(const int* nrow, const int* nnz, const double* a, const int* ir, const int* jc,
            double* ao, int* jao, int* iao) {
  for (int k = 1; k <= *nrow + 1; ++k) iao[k - 1] = 0;
  // Counts go to the row's own slot, and the running sum below turns them into row starts: counts
  // 2, 0, 1 become 1, 3, 3, 4.
  for (int k = 1; k <= *nnz; ++k) ++iao[ir[k - 1] - 1];
  int k = 1;
  for (int j = 1; j <= *nrow + 1; ++j) {
    int k0 = iao[j - 1];
    iao[j - 1] = k;
    k += k0;
  }
  // iao(i) serves as the next free place of row i, so entries keep their input order within a row
  // and duplicates stay separate.
  for (int e = 1; e <= *nnz; ++e) {
    int i = ir[e - 1];
    int iad = iao[i - 1];
    ao[iad - 1] = a[e - 1];
    jao[iad - 1] = jc[e - 1];
    iao[i - 1] = iad + 1;
  }
  // The fill moved each row pointer to the start of the following row; shifting from the top down
  // restores them without overwriting one still to be read.
  for (int j = *nrow; j >= 1; --j) iao[j] = iao[j - 1];
  iao[0] = 1;
}

void dvperm(const int* n, double* x, int* perm) { PermuteVector(*n, x, perm); }
void ivperm(const int* n, int* ix, int* perm) { PermuteVector(*n, ix, perm); }

void rperm(const int* nrow, const double* a, const int* ja, const int* ia, double* ao, int* jao,
           int* iao, const int* perm, const int* job) {
  const bool values = *job == 1;
  for (int j = 1; j <= *nrow; ++j) iao[perm[j - 1]] = ia[j] - ia[j - 1];
  iao[0] = 1;
  for (int j = 1; j <= *nrow; ++j) iao[j] += iao[j - 1];
  for (int ii = 1; ii <= *nrow; ++ii) {
    int ko = iao[perm[ii - 1] - 1];
    for (int k = ia[ii - 1]; k <= ia[ii] - 1; ++k) {
      jao[ko - 1] = ja[k - 1];
      if (values) ao[ko - 1] = a[k - 1];
      ++ko;
    }
  }
}

void cperm(const int* nrow, const double* a, const int* ja, const int* ia, double* ao, int* jao,
           int* iao, const int* perm, const int* job) {
  const int nnz = ia[*nrow] - 1;
  for (int k = 1; k <= nnz; ++k) jao[k - 1] = perm[ja[k - 1] - 1];
  if (*job != 1) return;
  for (int i = 1; i <= *nrow + 1; ++i) iao[i - 1] = ia[i - 1];
  for (int k = 1; k <= nnz; ++k) ao[k - 1] = a[k - 1];
}

// An odd job moves the values too, and a job above 2 takes the column order from qperm. rperm has
// already placed values and row pointers, so cperm runs in place with job 0 and just renames the
// columns.
void dperm(const int* nrow, const double* a, const int* ja, const int* ia, double* ao, int* jao,
           int* iao, const int* perm, const int* qperm, const int* job) {
  int local = *job % 2;
  rperm(nrow, a, ja, ia, ao, jao, iao, perm, &local);
  local = 0;
  cperm(nrow, ao, jao, iao, ao, jao, iao, *job <= 2 ? perm : qperm, &local);
}

void atob(const int* n, const double* a, const int* ja, const int* ia, double* ao, int* jao,
          int* iao) {
  for (int i = 1; i <= ia[*n] - 1; ++i) {
    ao[i - 1] = a[i - 1];
    jao[i - 1] = ja[i - 1];
  }
  for (int i = 1; i <= *n + 1; ++i) iao[i - 1] = ia[i - 1];
}

void BFS(const int* n, const int* ja, const int* ia, const int* nfirst, const int* iperm, int* mask,
         const int* maskval, int* riord, int* levels, int* nlev) {
  const bool permuted = iperm[0] != 0;
  *nlev = 0;
  int istart = 0, iend = *nfirst, ii = 0;
  // A mask entry equal to maskval means not visited, 0 means already in riord; maskval must
  // therefore differ from 0. Levels are position ranges: level k fills riord from levels(k) up to
  // levels(k + 1) - 1.
  for (int j = 1; j <= *nfirst; ++j) mask[riord[j - 1] - 1] = 0;
  for (;;) {
    // The levels grown from the current one.
    do {
      ++*nlev;
      levels[*nlev - 1] = istart + 1;
      add_lvst(&istart, &iend, nlev, riord, ja, ia, mask, maskval);
    } while (istart < iend);
    // The next node not yet visited starts a level of its own.
    int node = 0;
    // ii is never set back, so the search passes over the nodes once in the whole call.
    while (++ii <= *n) {
      int candidate = permuted ? iperm[ii - 1] : ii;
      if (mask[candidate - 1] == *maskval) {
        node = candidate;
        break;
      }
    }
    if (node == 0) break;
    istart = iend;
    ++iend;
    riord[iend - 1] = node;
    mask[node - 1] = 0;
  }
  levels[*nlev] = iend + 1;
  for (int j = 1; j <= iend; ++j) mask[riord[j - 1] - 1] = *maskval;
}

void add_lvst(int* istart, int* iend, const int*, int* riord, const int* ja, const int* ia,
              int* mask, const int* maskval) {
  int nod = *iend;
  for (int ir = *istart + 1; ir <= *iend; ++ir) {
    int i = riord[ir - 1];
    for (int k = ia[i - 1]; k <= ia[i] - 1; ++k) {
      int j = ja[k - 1];
      if (mask[j - 1] == *maskval) {
        ++nod;
        // Marking a node when it is found, not when it is expanded, keeps a neighbour of two nodes
        // from being entered twice.
        mask[j - 1] = 0;
        riord[nod - 1] = j;
      }
    }
  }
  *istart = *iend;
  *iend = nod;
}

void rversp(const int* n, int* riord) {
  for (int j = 1; j <= *n / 2; ++j) std::swap(riord[j - 1], riord[*n - j]);
}
