// The rest of the sparse toolkit: sums, the product with a vector, conversions between
// row storage and the coordinate, column, dense, band and diagonal forms, bandwidths, and
// the partition of the matrix graph into stripes of level sets.
#include <algorithm>

#include "sparskit.h"

namespace {

// C = A + s B by merging rows sorted by column (the sentinel ncol + 1 stands for an
// exhausted row). A row empty in both gives an empty row. The capacity is tested after
// each store, so a result of exactly nzmax entries is refused.
void MergeRows(int nrow, int ncol, bool values, const double* a, const int* ja, const int* ia,
               double s, const double* b, const int* jb, const int* ib, double* c, int* jc, int* ic,
               int nzmax, int* ierr) {
  *ierr = 0;
  int kc = 1;
  ic[0] = kc;
  // The merge needs both rows in increasing column order. Columns 1, 3 of A and 3, 4 of B give 1,
  // 3, 4, with column 3 summed. A sum that cancels to zero stays stored.
  for (int i = 1; i <= nrow; ++i) {
    int ka = ia[i - 1], kb = ib[i - 1];
    const int kamax = ia[i] - 1, kbmax = ib[i] - 1;
    while (ka <= kamax || kb <= kbmax) {
      int j1 = ka <= kamax ? ja[ka - 1] : ncol + 1;
      int j2 = kb <= kbmax ? jb[kb - 1] : ncol + 1;
      if (j1 == j2) {
        if (values) c[kc - 1] = a[ka - 1] + s * b[kb - 1];
        jc[kc - 1] = j1;
        ++ka;
        ++kb;
      } else if (j1 < j2) {
        if (values) c[kc - 1] = a[ka - 1];
        jc[kc - 1] = j1;
        ++ka;
      } else {
        if (values) c[kc - 1] = s * b[kb - 1];
        jc[kc - 1] = j2;
        ++kb;
      }
      ++kc;
      // kc is already the next free position here. On this exit ic has been filled only up to the
      // start of row i, so the pointers of the later rows must not be used.
      if (kc > nzmax) {
        *ierr = i;
        return;
      }
    }
    ic[i] = kc;
  }
}

}  // namespace

void aplb(const int* nrow, const int* ncol, const int* job, const double* a, const int* ja,
          const int* ia, const double* b, const int* jb, const int* ib, double* c, int* jc, int* ic,
          const int* nzmax, int* iw, int* ierr) {
  const bool values = *job != 0;
  *ierr = 0;
  int len = 0;
  ic[0] = 1;
  // iw(j) holds the position in c of column j within the current row, 0 while the row has no such
  // column. It lets the rows be unsorted, where aplb1 needs them sorted.
  for (int j = 1; j <= *ncol; ++j) iw[j - 1] = 0;
  for (int ii = 1; ii <= *nrow; ++ii) {
    for (int ka = ia[ii - 1]; ka <= ia[ii] - 1; ++ka) {
      ++len;
      int jcol = ja[ka - 1];
      // Tested before the store, so exactly nzmax entries still fit, unlike in MergeRows. The
      // early return leaves iw with the marks of the unfinished row.
      if (len > *nzmax) {
        *ierr = ii;
        return;
      }
      jc[len - 1] = jcol;
      if (values) c[len - 1] = a[ka - 1];
      iw[jcol - 1] = len;
    }
    for (int kb = ib[ii - 1]; kb <= ib[ii] - 1; ++kb) {
      int jcol = jb[kb - 1];
      int jpos = iw[jcol - 1];
      if (jpos == 0) {
        ++len;
        if (len > *nzmax) {
          *ierr = ii;
          return;
        }
        jc[len - 1] = jcol;
        if (values) c[len - 1] = b[kb - 1];
        iw[jcol - 1] = len;
      } else if (values) {
        c[jpos - 1] += b[kb - 1];
      }
    }
    // Only the columns this row touched are cleared, so the cost follows the entries and not nrow
    // times ncol. A mark left behind would make the next row add into this row's entries.
    for (int k = ic[ii - 1]; k <= len; ++k) iw[jc[k - 1] - 1] = 0;
    ic[ii] = len + 1;
  }
}

void aplb1(const int* nrow, const int* ncol, const int* job, const double* a, const int* ja,
           const int* ia, const double* b, const int* jb, const int* ib, double* c, int* jc,
           int* ic, const int* nzmax, int* ierr) {
  MergeRows(*nrow, *ncol, *job != 0, a, ja, ia, 1.0, b, jb, ib, c, jc, ic, *nzmax, ierr);
}

void aplsb1(const int* nrow, const int* ncol, const double* a, const int* ja, const int* ia,
            const double* s, const double* b, const int* jb, const int* ib, double* c, int* jc,
            int* ic, const int* nzmax, int* ierr) {
  MergeRows(*nrow, *ncol, true, a, ja, ia, *s, b, jb, ib, c, jc, ic, *nzmax, ierr);
}

// Existing diagonal entries are raised in place. Only when some are absent are the rows shifted,
// by as many places as there are absent diagonals in total, so the structure stays unchanged for a
// full diagonal.
void aplsca(const int* nrow, double* a, int* ja, int* ia, const double* scal, int* iw) {
  diapos(nrow, ja, ia, iw);
  int missing = 0;
  for (int j = 1; j <= *nrow; ++j) {
    if (iw[j - 1] == 0)
      ++missing;
    else
      a[iw[j - 1] - 1] += *scal;
  }
  if (missing == 0) return;
  // Rows are moved towards the end, the last first, making room for the new diagonals.
  int ko = ia[*nrow] + missing;
  for (int ii = *nrow; ii >= 1; --ii) {
    // Both bounds are read before ia(ii+1) is overwritten with the new end of the row. The row
    // above still finds its own old bounds, since only pointers behind it have changed.
    const int k1 = ia[ii - 1], k2 = ia[ii] - 1;
    ia[ii] = ko;
    bool insert = iw[ii - 1] == 0;
    for (int k = k2; k >= k1; --k) {
      int j = ja[k - 1];
      // Walking backwards, the diagonal goes in just before the first entry met with a smaller
      // column, which keeps a sorted row sorted: in row 2 with columns 1, 3, entry 3 moves first,
      // then 2 is inserted, then 1 moves.
      if (insert && j < ii) {
        insert = false;
        --ko;
        a[ko - 1] = *scal;
        ja[ko - 1] = ii;
        iw[ii - 1] = ko;
      }
      --ko;
      a[ko - 1] = a[k - 1];
      ja[ko - 1] = j;
    }
    // No entry lies left of the diagonal, or the row is empty, so the new entry becomes the first
    // of the row.
    if (insert) {
      --ko;
      a[ko - 1] = *scal;
      ja[ko - 1] = ii;
      iw[ii - 1] = ko;
    }
  }
  ia[0] = ko;
}

void diapos(const int* n, const int* ja, const int* ia, int* idiag) {
  for (int i = 1; i <= *n; ++i) idiag[i - 1] = 0;
  for (int i = 1; i <= *n; ++i)
    for (int k = ia[i - 1]; k <= ia[i] - 1; ++k)
      if (ja[k - 1] == i) idiag[i - 1] = k;
}

void amux(const int* n, const double* x, double* y, const double* a, const int* ja, const int* ia) {
  for (int i = 1; i <= *n; ++i) {
    // The row sum is gathered in t and stored at once, but later rows still read x, so y must not
    // be the same array as x. An empty row gives 0.
    double t = 0.0;
    for (int k = ia[i - 1]; k <= ia[i] - 1; ++k) t += a[k - 1] * x[ja[k - 1] - 1];
    y[i - 1] = t;
  }
}

void csrdns(const int* nrow, const int* ncol, const double* a, const int* ja, const int* ia,
            double* dns, const int* ndns, int* ierr) {
  *ierr = 0;
  auto at = [&](int i, int j) -> double& {
    // The column offset is widened to long before the multiplication. With ndns = 5, entry (2, 3)
    // lands at 1 + 2 * 5 = 11.
    return dns[(i - 1) + static_cast<long>(j - 1) * *ndns];
  };
  for (int i = 1; i <= *nrow; ++i)
    for (int j = 1; j <= *ncol; ++j) at(i, j) = 0.0;
  for (int i = 1; i <= *nrow; ++i)
    for (int k = ia[i - 1]; k <= ia[i] - 1; ++k) {
      int j = ja[k - 1];
      // The copy stops at the first such entry; entries before it are already in dns and the rest
      // stay zero.
      if (j > *ncol) {
        *ierr = i;
        return;
      }
      at(i, j) = a[k - 1];
    }
}

// Permutes the entries by following cycles, so iwk (n + 1 integers) is the only work array. ia
// changes meaning on the way, from row indexes to row pointers, and needs room for the larger of
// nnz and n + 1. The order of entries within a row is not kept.
void coicsr(const int* n, const int* nnz, const int* job, double* a, int* ja, int* ia, int* iwk) {
  const bool values = *job == 1;
  for (int i = 1; i <= *n + 1; ++i) iwk[i - 1] = 0;
  // The count of row r goes to iwk(r + 1), so the running sum below turns iwk(i) into the first
  // position of row i. Row indexes 2, 1, 1 give starts 1 and 3.
  for (int k = 1; k <= *nnz; ++k) ++iwk[ia[k - 1]];
  iwk[0] = 1;
  for (int i = 2; i <= *n; ++i) iwk[i - 1] += iwk[i - 2];
  // Each entry goes to the next free place of its row and the entry it displaces is
  // moved next; a closed cycle restarts at the next unmarked entry.
  int init = 1, moved = 0;
  bool done = *nnz < 1;
  while (!done) {
    double t = values ? a[init - 1] : 0.0;
    int i = ia[init - 1], j = ja[init - 1];
    // A negative row index marks a place whose entry has been picked up. Reaching such a place
    // closes the cycle, because nothing is left there to move on.
    ia[init - 1] = -1;
    for (;;) {
      ++moved;
      int ipos = iwk[i - 1];
      double tnext = values ? a[ipos - 1] : 0.0;
      int inext = ia[ipos - 1], jnext = ja[ipos - 1];
      if (values) a[ipos - 1] = t;
      ja[ipos - 1] = j;
      iwk[i - 1] = ipos + 1;
      if (inext < 0) break;
      t = tnext;
      i = inext;
      j = jnext;
      ia[ipos - 1] = -1;
      if (moved >= *nnz) {
        done = true;
        break;
      }
    }
    if (done) break;
    do {
      ++init;
    } while (init <= *nnz && ia[init - 1] < 0);
    done = init > *nnz;
  }
  // Each iwk(i) has advanced past the last entry of row i, which is the start of row i + 1.
  for (int i = 1; i <= *n; ++i) ia[i] = iwk[i - 1];
  ia[0] = 1;
}

void csrcoo(const int* nrow, const int* job, const int* nzmax, const double* a, const int* ja,
            const int* ia, int* nnz, double* ao, int* ir, int* jc, int* ierr) {
  *ierr = 0;
  *nnz = ia[*nrow] - 1;
  // nnz is set even on this exit, so the caller can learn the room needed; the output arrays are
  // untouched.
  if (*nnz > *nzmax) {
    *ierr = 1;
    return;
  }
  if (*job != 1 && *job != 2)
    for (int k = 1; k <= *nnz; ++k) ao[k - 1] = a[k - 1];
  if (*job != 1)
    for (int k = 1; k <= *nnz; ++k) jc[k - 1] = ja[k - 1];
  // Backwards, so that ir may be the array of ia.
  for (int i = *nrow; i >= 1; --i) {
    int k1 = ia[i] - 1, k2 = ia[i - 1];
    for (int k = k1; k >= k2; --k) ir[k - 1] = i;
  }
}

void csrcsc(const int* n, const int* job, const int* ipos, const double* a, const int* ja,
            const int* ia, double* ao, int* jao, int* iao) {
  csrcsc2(n, n, job, ipos, a, ja, ia, ao, jao, iao);
}

void csrcsc2(const int* n, const int* ncol, const int* job, const int* ipos, const double* a,
             const int* ja, const int* ia, double* ao, int* jao, int* iao) {
  for (int i = 1; i <= *ncol + 1; ++i) iao[i - 1] = 0;
  // Column j is counted in iao(j + 1), so that the running sum from ipos gives the column starts.
  // Columns 1, 3 in row 1 and 3 in row 2 give iao = 1, 2, 2, 4 for three columns.
  for (int i = 1; i <= *n; ++i)
    for (int k = ia[i - 1]; k <= ia[i] - 1; ++k) ++iao[ja[k - 1]];
  iao[0] = *ipos;
  for (int i = 1; i <= *ncol; ++i) iao[i] += iao[i - 1];
  // iao(j) serves as the next free position of column j. Rows are visited in increasing order, so
  // the row indexes in each output column come out sorted even when the input rows are not.
  for (int i = 1; i <= *n; ++i)
    for (int k = ia[i - 1]; k <= ia[i] - 1; ++k) {
      int j = ja[k - 1];
      int next = iao[j - 1];
      if (*job == 1) ao[next - 1] = a[k - 1];
      jao[next - 1] = i;
      iao[j - 1] = next + 1;
    }
  // After the scatter iao(j) holds the start of column j + 1. The shift runs from the end so that
  // no pointer is overwritten before it is copied.
  for (int i = *ncol; i >= 1; --i) iao[i] = iao[i - 1];
  iao[0] = *ipos;
}

void infdia(const int* n, const int* ja, const int* ia, int* ind, int* idiag) {
  const int n2 = 2 * *n - 1;
  for (int i = 1; i <= n2; ++i) ind[i - 1] = 0;
  // Diagonal j - i is counted in slot n + j - i, the main one in slot n. For n = 4, entry (3, 1)
  // counts in slot 2, offset -2.
  for (int i = 1; i <= *n; ++i)
    for (int k = ia[i - 1]; k <= ia[i] - 1; ++k) ++ind[*n + ja[k - 1] - i - 1];
  *idiag = 0;
  for (int k = 1; k <= n2; ++k)
    if (ind[k - 1] != 0) ++*idiag;
}

void csrdia(const int* n, int* idiag, const int* job, const double* a, const int* ja, const int* ia,
            const int* ndiag, double* diag, int* ioff, double* ao, int* jao, int* iao, int* ind) {
  // For example job 11 selects diagonals and keeps the rest, 10 selects and discards the rest, and
  // 1 takes the offsets in ioff as given by the caller.
  const int job1 = *job / 10, job2 = *job - job1 * 10;
  if (job1 != 0) {
    const int n2 = 2 * *n - 1;
    // The count of non-empty diagonals goes to a throwaway variable, because idiag still holds the
    // number of diagonals asked for.
    int ignored = 0;
    infdia(n, ja, ia, ind, &ignored);
    int taken = 0;
    while (taken < *idiag) {
      int jmax = 0, best = 0;
      // The strict comparison gives ties to the lowest offset. A chosen diagonal has its count
      // negated below and so cannot win again; the search ends early when no non-empty one
      // remains.
      for (int k = 1; k <= n2; ++k)
        if (ind[k - 1] > jmax) {
          best = k;
          jmax = ind[k - 1];
        }
      if (jmax <= 0) break;
      ++taken;
      ioff[taken - 1] = best - *n;
      ind[best - 1] = -jmax;
    }
    *idiag = taken;
  }
  for (int l = 1; l <= *idiag; ++l)
    for (int i = 1; i <= *n; ++i) diag[(i - 1) + static_cast<long>(l - 1) * *ndiag] = 0.0;
  int ko = 1;
  for (int i = 1; i <= *n; ++i) {
    for (int k = ia[i - 1]; k <= ia[i] - 1; ++k) {
      int j = ja[k - 1];
      bool onDiagonal = false;
      for (int l = 1; l <= *idiag; ++l)
        if (j - i == ioff[l - 1]) {
          diag[(i - 1) + static_cast<long>(l - 1) * *ndiag] = a[k - 1];
          onDiagonal = true;
          break;
        }
      if (onDiagonal || job2 == 0) continue;
      ao[ko - 1] = a[k - 1];
      jao[ko - 1] = j;
      ++ko;
    }
    // Row pointers are collected in ind, whose counts are no longer needed, and copied to iao
    // after the loop. ia is thus still intact while being read, even if iao is the same array.
    if (job2 != 0) ind[i] = ko;
  }
  if (job2 == 0) return;
  iao[0] = 1;
  for (int i = 2; i <= *n + 1; ++i) iao[i - 1] = ind[i - 1];
}

// Starting from -n lets a width become negative when all entries lie on one side. With entries
// only on offset 2, ml = -2 and mu = 2, and ml + mu + 1 is still the one diagonal in use.
void getbwd(const int* n, const double*, const int* ja, const int* ia, int* ml, int* mu) {
  *ml = -*n;
  *mu = -*n;
  for (int i = 1; i <= *n; ++i)
    for (int k = ia[i - 1]; k <= ia[i] - 1; ++k) {
      int distance = i - ja[k - 1];
      *ml = std::max(*ml, distance);
      *mu = std::max(*mu, -distance);
    }
}

void csrbnd(const int* n, const double* a, const int* ja, const int* ia, const int* job,
            double* abd, const int* nabd, int* lowd, int* ml, int* mu, int* ierr) {
  if (*job == 1) getbwd(n, a, ja, ia, ml, mu);
  const int m = *ml + *mu + 1;
  if (*lowd == 0) *lowd = m;
  *ierr = 0;
  // When both conditions hold, the later test wins and ierr is -1. Either way abd is left
  // untouched.
  if (m > *lowd) *ierr = -2;
  if (*lowd > *nabd || *lowd < 0) *ierr = -1;
  if (*ierr < 0) return;
  auto at = [&](int i, int j) -> double& {
    return abd[(i - 1) + static_cast<long>(j - 1) * *nabd];
  };
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= *n; ++j) at(*lowd - i + 1, j) = 0.0;
  // This is the band row of the main diagonal. With ml = 1, mu = 2 and lowd = 4 it is 3, so entry
  // (2, 1) goes to row 4 and entry (1, 3) to row 1. A larger lowd leaves the rows above the band
  // unwritten.
  const int mdiag = *lowd - *ml;
  for (int i = 1; i <= *n; ++i)
    for (int k = ia[i - 1]; k <= ia[i] - 1; ++k) {
      int j = ja[k - 1];
      at(i - j + mdiag, j) = a[k - 1];
    }
}

int maskdeg(const int* ja, const int* ia, const int* nod, const int* mask, const int* maskval) {
  int degree = 0;
  for (int k = ia[*nod - 1]; k <= ia[*nod] - 1; ++k)
    if (mask[ja[k - 1] - 1] == *maskval) ++degree;
  return degree;
}

// Each pass builds the level sets from init and moves init to a node of least masked degree in the
// last level. It stops once the number of levels no longer grows, so riord and levels belong to
// the init returned.
void perphn(const int* n, const int* ja, const int* ia, int* init, int* mask, const int* maskval,
            int* nlev, int* riord, int* levels) {
  const int naturalOrder[1] = {0};
  const int nfirst = 1;
  int previousLevels = 0;
  for (;;) {
    riord[0] = *init;
    BFS(n, ja, ia, &nfirst, naturalOrder, mask, maskval, riord, levels, nlev);
    if (*nlev <= previousLevels) return;
    int degree = *n + 1;
    for (int j = levels[*nlev - 1]; j <= levels[*nlev] - 1; ++j) {
      int node = riord[j - 1];
      int d = maskdeg(ja, ia, &node, mask, maskval);
      if (d < degree) {
        *init = node;
        degree = d;
      }
    }
    previousLevels = *nlev;
  }
}

void stripes(const int* nlev, const int* riord, const int* levels, const int* ip, int* map,
             int* mapptr, int* ndom) {
  *ndom = 1;
  int ib = 1;
  const int nsiz = levels[*nlev] - levels[0];
  // The nodes left, nsiz - ib + 1, divided by the domains left and rounded up. Ten nodes with ip =
  // 3 give sizes 4, 3, 3. The lower bound of 1 matters after the last domain is closed, when none
  // are left.
  auto targetSize = [&] { return (nsiz - ib) / std::max(1, *ip - *ndom + 1) + 1; };
  int psiz = targetSize();
  mapptr[*ndom - 1] = ib;
  int count = 0;
  for (int ilev = 1; ilev <= *nlev; ++ilev)
    for (int j = levels[ilev - 1]; j <= levels[ilev] - 1; ++j) {
      map[ib - 1] = riord[j - 1];
      ++ib;
      ++count;
      // Domains are cut by node count, also in the middle of a level. The second test closes the
      // last domain at the final node; it compares a position with a size and so relies on
      // levels(1) = 1.
      if (count >= psiz || j >= nsiz) {
        ++*ndom;
        mapptr[*ndom - 1] = ib;
        psiz = targetSize();
        count = 0;
      }
    }
  // The last close opened one domain too many. Its pointer stays as the end marker, so mapptr
  // needs ndom + 1 places.
  --*ndom;
}

void dblstr(const int* n, const int* ja, const int* ia, const int* ip1, const int* ip2,
            const int* nfirst, int* riord, int* ndom, int* map, int* mapptr, int* mask, int* levels,
            int* iwk) {
  int maskval = 1;
  for (int j = 1; j <= *n; ++j) mask[j - 1] = maskval;
  // A zero first element tells BFS to enter further components in natural order.
  iwk[0] = 0;
  int nlev = 0;
  BFS(n, ja, ia, nfirst, iwk, mask, &maskval, riord, levels, &nlev);
  stripes(&nlev, riord, levels, ip1, map, mapptr, ndom);
  if (*ip2 == 1) return;
  const int ndp1 = *ndom + 1;
  // The first partition is saved in iwk, since map and mapptr are rebuilt below. The pointers come
  // first and index iwk itself: mapptr 1, 4, 6 becomes 4, 7, 9, with the nodes from iwk(4) on.
  for (int j = 1; j <= *ndom + 1; ++j) iwk[j - 1] = ndp1 + mapptr[j - 1];
  for (int j = 1; j <= mapptr[*ndom] - 1; ++j) iwk[ndp1 + j - 1] = map[j - 1];
  // Each node is labelled with its first-level domain, so that passing d as maskval confines the
  // searches below to that domain.
  for (int d = 1; d <= *ndom; ++d)
    for (int k = iwk[d - 1]; k <= iwk[d] - 1; ++k) mask[iwk[k - 1] - 1] = d;
  int jdom = 1;
  mapptr[0] = 1;
  for (int d = 1; d <= *ndom; ++d) {
    maskval = d;
    int numnod = iwk[d] - iwk[d - 1];
    int init = iwk[iwk[d - 1] - 1];
    // Read before the call to stripes, which writes 1 into this very pointer.
    int nextdom = mapptr[jdom - 1];
    int parts = 0;
    perphn(&numnod, ja, ia, &init, mask, &maskval, &nlev, riord, levels);
    stripes(&nlev, riord, levels, ip2, map + nextdom - 1, mapptr + jdom - 1, &parts);
    mapptr[jdom - 1] = nextdom;
    // stripes numbers its pointers from 1, so they are shifted to the place of this domain in map:
    // with nextdom = 5, pointers 3 and 5 become 7 and 9. The last one is the start of the next
    // domain.
    for (int j = jdom; j <= jdom + parts - 1; ++j) mapptr[j] = nextdom + mapptr[j] - 1;
    jdom += parts;
  }
  *ndom = jdom - 1;
}
