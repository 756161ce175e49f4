// The sparse element pattern of the state Jacobian (every diagonal included) and the column
// groups of its finite differences: columns of one group share no row.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cv_sparse.h"
#include "nuv_solver.h"

using namespace steering_cv;

namespace {

// Lays out the non-zero entries of an n by n incidence table row by row in the sparse matrix and
// puts the columns into groups that can share one finite-difference evaluation.
// NUV_BuildJacobianPattern starts from arrays freshly zeroed by NUV_InitJacobianPattern, fills the
// rows, counts the conflicts between columns, sorts the columns by that count and then groups them
// greedily. Diagonals added for the iteration matrix take a place in the matrix but stay out of
// rowsOfColumn and of the conflicts.
template <class T>
T* Zeroed(size_t n) {
  // At least one element is requested, because calloc may return null for size zero, which would
  // look like a failed allocation.
  return static_cast<T*>(std::calloc(n > 0 ? n : 1, sizeof(T)));
}

}  // namespace

void NUV_FreeJacobianPattern(NUV_JacobianPattern* p) {
  if (!p) return;
  std::free(p->groupSize);
  std::free(p->groupColumns);
  std::free(p->groupOf);
  std::free(p->rowsOfColumn);
  std::free(p->columnCount);
  std::free(p->yKept);
  std::free(p->increment);
  *p = NUV_JacobianPattern{};
}

int32_t NUV_InitJacobianPattern(NUV_JacobianPattern* p, int32_t n) {
  // Frees what p holds first, so p must be zeroed or set up earlier; the build relies on nGroups
  // and the counts starting at zero.
  NUV_FreeJacobianPattern(p);
  const size_t nn = static_cast<size_t>(n) * static_cast<size_t>(n);
  const size_t n1 = static_cast<size_t>(n);
  p->n = n;
  p->rowsOfColumn = Zeroed<int32_t>(nn);
  p->columnCount = Zeroed<int32_t>(n1);
  p->groupSize = Zeroed<int32_t>(n1);
  p->groupColumns = Zeroed<int32_t>(nn);
  p->groupOf = Zeroed<int32_t>(n1);
  p->increment = Zeroed<double>(n1);
  p->yKept = Zeroed<double>(n1);
  if (!p->rowsOfColumn || !p->columnCount || !p->groupSize || !p->groupColumns || !p->groupOf ||
      !p->increment || !p->yKept) {
    NUV_FreeJacobianPattern(p);
    return -1;
  }
  return 0;
}

int32_t NUV_BuildJacobianPattern(CVSparseMemRec* sparse, NUV_JacobianPattern* p,
                                 const uint8_t* incidence, int32_t n, int32_t* groups) {
  if (groups) *groups = 0;
  // Room for a full n by n matrix is demanded up front, so e needs no check in the loops.
  if (!sparse || !p || !incidence || n < 1 || sparse->A.nmax < n * n) return -1;
  if (NUV_InitJacobianPattern(p, n) != 0) return -1;
  const size_t nn = static_cast<size_t>(n) * static_cast<size_t>(n);
  std::vector<uint8_t> added(nn, 0);
  std::vector<int32_t> degree(static_cast<size_t>(n), 0);
  std::vector<uint8_t> conflict(nn, 0);
  std::vector<int32_t> order(static_cast<size_t>(n), 0);

  MA_SparseMatrix& A = sparse->A;
  A.dim = n;
  A.nlin = n;
  A.ncol = n;
  A.startline[0] = 0;
  int32_t e = 0;
  int32_t nAdded = 0;
  for (int32_t r = 0; r < n; ++r) {
    for (int32_t c = 0; c < n; ++c) {
      const bool present = incidence[static_cast<size_t>(r) * n + c] != 0;
      if (r == c && !present) {
        // The iteration matrix needs its identity even where the model has no dependence.
        A.col[e] = c;
        added[e] = 1;
        sparse->diagPos[r] = e;
        sparse->addedDiag[nAdded++] = e;
        ++e;
      } else if (present) {
        p->rowsOfColumn[static_cast<size_t>(c) * n + p->columnCount[c]++] = r;
        A.col[e] = c;
        if (r == c) sparse->diagPos[r] = e;
        ++e;
      }
    }
    A.startline[r + 1] = e;
  }
  A.nel = e;
  p->nElements = e;
  sparse->nAddedDiag = nAdded;

  // Conflicts: two columns conflict when some row has an element in both.
  std::vector<int32_t> mark(static_cast<size_t>(n), 0);
  for (int32_t i = 0; i + 1 < n; ++i) {
    // n is at least i + 1 in every pass, so this bars column i from pairing with itself now and
    // with later columns again: each pair is counted once.
    mark[i] = n;
    for (int32_t k = 0; k < p->columnCount[i]; ++k) {
      const int32_t r = p->rowsOfColumn[static_cast<size_t>(i) * n + k];
      for (int32_t el = A.startline[r]; el < A.startline[r + 1]; ++el) {
        if (added[el]) continue;
        const int32_t b = A.col[el];
        if (mark[b] >= i + 1) continue;
        degree[b]++;
        degree[i]++;
        conflict[static_cast<size_t>(i) + static_cast<size_t>(b) * n] = 1;
        conflict[static_cast<size_t>(b) + static_cast<size_t>(i) * n] = 1;
        mark[b] = i + 1;
      }
    }
  }

  // Stable counting sort of the columns by ascending degree.
  int32_t maxDegree = 0;
  for (int32_t c = 0; c < n; ++c) maxDegree = degree[c] > maxDegree ? degree[c] : maxDegree;
  std::vector<int32_t> start(static_cast<size_t>(maxDegree) + 2, 0);
  // Counts go one place up so that the sums turn start[d] into the first slot of degree d. With
  // columns 0 and 2 of three in conflict the degrees are 1, 0, 1, start becomes 0, 1, 3 and order
  // 1, 0, 2.
  for (int32_t c = 0; c < n; ++c) start[degree[c] + 1]++;
  for (int32_t d = 0; d <= maxDegree; ++d) start[d + 1] += start[d];
  for (int32_t c = 0; c < n; ++c) order[start[degree[c]]++] = c;

  // Greedy grouping, highest degree first; the forbidden row grows by each joined column's
  // conflicts (only its zero entries matter, so the rows are merged by "or").
  std::vector<uint8_t> used(static_cast<size_t>(n), 0);
  // A column i still unused joins in pass i, because whatever joins before it does not conflict
  // with it; so each column ends in one group.
  for (int32_t i = 0; i < n; ++i) {
    uint8_t* forbidden = &conflict[static_cast<size_t>(i) * n];
    int32_t joined = 0;
    for (int32_t k = n - 1; k >= 0; --k) {
      const int32_t c = order[k];
      if (forbidden[c] != 0 || used[c]) continue;
      used[c] = 1;
      p->groupColumns[static_cast<size_t>(p->nGroups) * n + joined] = c;
      p->groupSize[p->nGroups]++;
      p->groupOf[c] = p->nGroups;
      ++joined;
      if (c == i) continue;
      uint8_t* own = &conflict[static_cast<size_t>(c) * n];
      for (int32_t l = 0; l < n; ++l) {
        own[l] |= forbidden[l];
        forbidden[l] = own[l];
      }
    }
    // A pass can join nothing. With columns 0 and 2 of three in conflict, pass 0 groups 0 and 1,
    // pass 1 finds no column and leaves nGroups alone, and pass 2 gives column 2 its own group.
    if (joined > 0) p->nGroups++;
  }
  if (groups) *groups = p->nGroups;
  return 0;
}
