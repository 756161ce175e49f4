// Matrix utilities of the sparse package and the null-space basis from the kernel code.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "ma_sparse.h"
#include "ma_sparse_trace.h"

namespace steering_cv {

namespace {

// Builds, copies, transposes and multiplies matrices stored either line by line, where startline
// bounds each line's run of value and col, or as full arrays marked by MA_FULL_FLAG. The kernel
// routine needs a decomposed matrix together with its MA_SparseCode: it takes values from the
// matrix, replays part of the recorded solve steps on them and leaves the basis in a full matrix.
// Routines that produce a matrix free the target's old arrays first, except where
// MA_SparseComplexToReal finds them reusable, so pointers into a target do not survive a call.
template <typename T>
T* AllocArray(int32_t count, bool zero) {
  // A count of zero or less still asks for one element, because malloc(0) may return null and
  // callers read null as out of memory.
  const size_t n = static_cast<size_t>(count > 0 ? count : 1);
  return static_cast<T*>(zero ? std::calloc(n, sizeof(T)) : std::malloc(n * sizeof(T)));
}

// On failure the arrays already obtained are released through MA_FreeSparse. The dimensions, nel
// and nmax are left for the caller to set. The follower array is not zeroed, so a caller has to
// fill what it will read.
bool AllocSparseArrays(MA_SparseMatrix* t, int32_t nmax, int32_t startCount, bool followers) {
  t->value = AllocArray<double>(nmax, true);
  t->col = AllocArray<int32_t>(nmax, true);
  t->startline = AllocArray<int32_t>(startCount, true);
  t->follower = followers ? AllocArray<int32_t>(nmax, false) : nullptr;
  if (t->value == nullptr || t->col == nullptr || t->startline == nullptr ||
      (followers && t->follower == nullptr)) {
    MA_FreeSparse(t);
    return false;
  }
  return true;
}

}  // namespace

// Returns 1 for a dimension below 1 and 2 when memory runs out. The old contents are gone and the
// full flag is set in either case. On success the elements are zero, so the caller needs to write
// nonzero ones only.
int MA_MakeFullMatrix(MA_SparseMatrix* a, int32_t lines, int32_t columns) {
  MA_FreeSparse(a);
  a->flags |= MA_FULL_FLAG;
  if (lines < 1 || columns < 1) return 1;
  a->nlin = lines;
  a->ncol = columns;
  a->nmax = lines * columns;
  a->nel = 0;
  a->value = static_cast<double*>(
      std::calloc(static_cast<size_t>(lines) * static_cast<size_t>(columns), sizeof(double)));
  if (a->value == nullptr) {
    // With zero dimensions MA_FullMatrixValues answers null and no caller walks an array that was
    // not allocated.
    a->nlin = a->ncol = a->nmax = 0;
    return 2;
  }
  return 0;
}

double* MA_FullMatrixValues(MA_SparseMatrix* a) {
  if (!(a->flags & MA_FULL_FLAG) || a->nlin < 1 || a->ncol < 1) return nullptr;
  return a->value;
}

int32_t MA_SparseLines(const MA_SparseMatrix* a) { return a->nlin; }
int32_t MA_SparseColumns(const MA_SparseMatrix* a) { return a->ncol; }
int32_t MA_SparseCodeElements(const MA_SparseCode* code) { return code->nelAfter; }
int MA_SparseDimensionIsZero(const MA_SparseMatrix* a) { return a->dim == 0; }

// Computes one basis vector per free unknown: the values at the first rank pivot positions come
// from backward elimination, the rest are a unit vector. Returns 0 with the basis in k, 1 if the
// kernel is only the zero vector, 2 for a full matrix, 3 for one not decomposed, 4 for unusable
// dimensions and 5 for lack of memory.
int MA_LequSparseKernel(MA_SparseMatrix* a, MA_SparseCode* code, MA_SparseMatrix* k, FILE* stream) {
  if (code->SparseDebug != 0) MA_Trace(stream, "LequSparseKernel \n");
  if (a->flags & MA_FULL_FLAG) {
    MA_Trace(stream, "MA_LequSparseKernel: System matrix is not a sparse one  \n");
    return 2;
  }
  if (!(a->flags & MA_DECOMPOSED_FLAG)) {
    MA_Trace(stream, "MA_LequSparseKernel: System matrix is not decomposed  \n");
    return 3;
  }
  const int32_t ncol = a->ncol;
  const int32_t rank = code->rank;
  const int32_t d = ncol - rank;
  if (code->SparseDebug == 2 || code->SparseDebug == 5)
    MA_Trace(stream, "Dimension of the kernel space:  %d \n", d);
  // Full column rank leaves no free unknowns. Only k's dimensions are cleared here, which is
  // enough for MA_FullMatrixValues to return null.
  if (d == 0) {
    k->nlin = 0;
    k->ncol = 0;
    return 1;
  }
  const int made = MA_MakeFullMatrix(k, ncol, d);
  if (made == 1) return 4;
  if (made == 2) return 5;
  std::vector<double> u, column;
  std::vector<int32_t> position;
  try {
    u.assign(static_cast<size_t>(ncol), 0.0);
    column.assign(static_cast<size_t>(ncol), 0.0);
    position.assign(static_cast<size_t>(a->nlin), 0);
  } catch (const std::bad_alloc&) {
    return 5;
  }
  double* kv = k->value;
  // The basis is stored column after column, each ncol long: with ncol = 5, K(3, 1) is kv[8].
  auto K = [kv, ncol](int32_t line, int32_t column) -> double& { return kv[column * ncol + line]; };

  // The ker list holds triples of element index, basis column and pivot position; the values are
  // read from the decomposed matrix, so the same list serves new numbers.
  for (int32_t i = 0; i + 2 < code->kerLength; i += 3) {
    const int32_t e = code->ker[i];
    const int32_t c = code->ker[i + 1];
    const int32_t line = code->ker[i + 2];
    if (code->SparseDebug > 3) std::printf(" pos %d colN %d linN %d \n", e, c, line);
    // Entries of lines beyond the unknowns are not part of the basis.
    if (line < ncol) K(line, c) = a->value[e];
  }

  // Pivot position of every line.
  for (int32_t p = 0; p < a->nlin; ++p) position[code->isort[p]] = p;

  // Each pass solves for one basis column. The vector u must be zero on entry, which is why its
  // first rank entries are cleared once they have been copied out.
  for (int32_t i = 0; i < d; ++i) {
    for (int32_t p = 0; p < rank; ++p) u[p] = K(p, i);
    // Starting at solForwardEnd skips the forward part of the recorded solve, so only the backward
    // steps are replayed, in their recorded order.
    for (int32_t t = code->solForwardEnd; t + 2 < code->solLength; t += 3) {
      const int32_t l = code->sol[t];
      const int32_t j = code->sol[t + 1];
      const int32_t e = code->sol[t + 2];
      const int32_t pl = position[l];
      if (pl >= ncol) continue;
      if (code->SparseDebug > 3) MA_Trace(stream, "u[%d] \n", l);
      // An e of -1 marks a scaling step, and then j is an element index; in the other steps j is a
      // line and e the element that multiplies its u.
      if (e == -1) {
        if (code->SparseDebug > 3) {
          std::printf(" ++++   u[%d] = u[%d] * a[%d]\n", pl, pl, j);
          std::printf(" u = %e  a=%e \n", u[pl], a->value[j]);
        }
        u[pl] = a->value[j] * u[pl];
      } else {
        const int32_t pj = position[j];
        if (pj >= ncol) continue;
        if (code->SparseDebug > 3) {
          std::printf("    u[%d] = u[%d]  - u[%d] * a[%d]\n", pl, pl, pj, e);
          std::printf(" u = %e  ul+1=%e  a=%e \n", u[pl], u[pj], a->value[e]);
        }
        u[pl] = u[pl] - a->value[e] * u[pj];
      }
    }
    for (int32_t p = 0; p < rank; ++p) {
      K(p, i) = -u[p];
      u[p] = 0.0;
    }
    // The free unknowns form a unit block: for ncol = 4, rank = 2 and i = 1, K(2, 1) is 0 and K(3,
    // 1) is 1. This makes the columns linearly independent.
    for (int32_t p = rank; p < ncol; ++p) K(p, i) = (p == rank + i) ? 1.0 : 0.0;
  }

  // From pivot positions to unknowns.
  for (int32_t i = 0; i < d; ++i) {
    // The reordering goes through a separate column because writing in place could overwrite
    // entries not yet read.
    for (int32_t p = 0; p < ncol; ++p) column[code->jsort[p]] = K(p, i);
    for (int32_t p = 0; p < ncol; ++p) K(p, i) = column[p];
  }
  return 0;
}

// Writes the real form of alpha * A + i * beta * B, the block matrix [[alpha A, -beta B], [beta B,
// alpha A]], for square sparse inputs of equal size. The target must be neither input, since its
// arrays may be freed before the inputs are read.
int MA_SparseComplexToReal(MA_SparseMatrix* r, const MA_SparseMatrix* a, const MA_SparseMatrix* b,
                           double alpha, double beta) {
  if ((a->flags & MA_FULL_FLAG) || (b->flags & MA_FULL_FLAG)) return 1;
  const int32_t n = a->nlin;
  if (n < 1 || a->ncol != n || b->nlin != n || b->ncol != n || a->startline == nullptr ||
      b->startline == nullptr)
    return 1;
  const int32_t nel = 2 * (a->nel + b->nel);
  const int32_t nmax = nel + 20;
  // Matching sizes are enough for reuse, because values, columns and line starts are all rewritten
  // below. With n = 2, 3 elements in a and 2 in b, nel is 10 and nmax 30.
  const bool reuse = !(r->flags & MA_FULL_FLAG) && r->nlin == 2 * n && r->ncol == 2 * n &&
                     r->nel == nel && r->value != nullptr && r->col != nullptr &&
                     r->startline != nullptr && r->nmax >= nmax;
  if (!reuse) {
    MA_FreeSparse(r);
    if (!AllocSparseArrays(r, nmax, 2 * n + 1, false)) return 2;
    r->nmax = nmax;
  }
  r->nlin = 2 * n;
  r->ncol = 2 * n;
  r->nel = nel;
  int32_t e = 0;
  // The running index e is shared by all calls, so lines must be appended in ascending order with
  // their start recorded first.
  auto appendLine = [&](const MA_SparseMatrix* m, int32_t line, double factor, int32_t offset) {
    for (int32_t k = m->startline[line]; k < m->startline[line + 1]; ++k) {
      r->value[e] = factor * m->value[k];
      r->col[e] = m->col[k] + offset;
      ++e;
    }
  };
  for (int32_t l = 0; l < n; ++l) {
    r->startline[l] = e;
    appendLine(a, l, alpha, 0);
    appendLine(b, l, -beta, n);
  }
  for (int32_t l = 0; l < n; ++l) {
    r->startline[n + l] = e;
    appendLine(b, l, beta, 0);
    appendLine(a, l, alpha, n);
  }
  r->startline[2 * n] = e;
  return 0;
}

// The source and target must be different matrices, as the target is freed before the source is
// read. A full source returns 1, but only after that release.
int MA_TransposeSparse(const MA_SparseMatrix* s, MA_SparseMatrix* t) {
  if (s->nlin < 1 || s->ncol < 1 || s->nmax < 1 || s->nmax < s->nel) return 1;
  MA_FreeSparse(t);
  if (s->flags & MA_FULL_FLAG) return 1;
  if (!AllocSparseArrays(t, s->nmax, s->nlin + 2, false)) return 2;
  t->nlin = s->nlin;
  t->ncol = s->ncol;
  t->nmax = s->nmax;
  t->flags = (t->flags & ~(MA_FULL_FLAG | MA_DECOMPOSED_FLAG)) |
             (s->flags & (MA_FULL_FLAG | MA_DECOMPOSED_FLAG));
  // Counting sort by column keeps the storage order within every new line.
  std::vector<int32_t> count;
  try {
    count.assign(static_cast<size_t>(s->nlin) + 1, 0);
  } catch (const std::bad_alloc&) {
    MA_FreeSparse(t);
    return 2;
  }
  for (int32_t l = 0; l < s->nlin; ++l)
    for (int32_t k = s->startline[l]; k < s->startline[l + 1]; ++k)
      if (s->col[k] >= 0 && s->col[k] < s->nlin) count[s->col[k] + 1]++;
  // The prefix sums turn counts into line starts. Columns 1, 0, 1 of a 2 by 2 matrix count as {0,
  // 1, 2} and become {0, 1, 3}.
  for (int32_t i = 0; i < s->nlin; ++i) count[i + 1] += count[i];
  for (int32_t i = 0; i <= s->nlin; ++i) t->startline[i] = count[i];
  for (int32_t l = 0; l < s->nlin; ++l)
    for (int32_t k = s->startline[l]; k < s->startline[l + 1]; ++k) {
      const int32_t c = s->col[k];
      if (c < 0 || c >= s->nlin) continue;
      // The count array now serves as a write cursor for each new line; startline was copied
      // beforehand and keeps the starts.
      const int32_t at = count[c]++;
      t->value[at] = s->value[k];
      t->col[at] = l;
    }
  // Counted anew rather than taken from s, because elements skipped by the range test occupy no
  // place.
  t->nel = t->startline[s->nlin];
  return 0;
}

// The extra argument is a wanted total capacity, not an addition: for nmax = 50, extra = 100 gives
// 102 and extra = 40 leaves 50. It has no effect on a full matrix.
int MA_CopySparse(const MA_SparseMatrix* s, MA_SparseMatrix* t, int32_t extra) {
  const bool full = (s->flags & MA_FULL_FLAG) != 0;
  if (s->nlin < 1 || s->ncol < 1) return 1;
  if (!full && (s->nmax < 1 || s->nmax < s->nel)) return 1;
  MA_FreeSparse(t);
  if (full) {
    const int32_t count = s->nlin * s->ncol;
    t->value = AllocArray<double>(count, false);
    if (t->value == nullptr) return 2;
    std::memcpy(t->value, s->value, sizeof(double) * static_cast<size_t>(count));
    t->nmax = count;
  } else {
    const int32_t nmax = (extra > 0 && extra > s->nmax) ? extra + 2 : s->nmax;
    if (!AllocSparseArrays(t, nmax, s->nlin + 2, s->follower != nullptr)) return 2;
    std::memcpy(t->value, s->value, sizeof(double) * static_cast<size_t>(s->nmax));
    std::memcpy(t->col, s->col, sizeof(int32_t) * static_cast<size_t>(s->nmax));
    std::memcpy(t->startline, s->startline, sizeof(int32_t) * (static_cast<size_t>(s->nlin) + 1));
    if (s->follower != nullptr)
      std::memcpy(t->follower, s->follower, sizeof(int32_t) * static_cast<size_t>(s->nmax));
    t->nmax = nmax;
  }
  t->nlin = s->nlin;
  t->ncol = s->ncol;
  t->nel = s->nel;
  t->flags = (t->flags & ~(MA_FULL_FLAG | MA_DECOMPOSED_FLAG)) |
             (s->flags & (MA_FULL_FLAG | MA_DECOMPOSED_FLAG));
  return 0;
}

// The arrays x and y must not overlap, since y[i] is stored while later lines still read x.
int MA_SparseMultiply(const MA_SparseMatrix* a, const double* x, double* y) {
  if (a->nlin < 1 || a->ncol < 1 || a->nmax < 1 || (a->flags & MA_FULL_FLAG) ||
      a->startline == nullptr)
    return 1;
  for (int32_t i = 0; i < a->nlin; ++i) {
    double sum = 0.0;
    for (int32_t k = a->startline[i]; k < a->startline[i + 1]; ++k)
      sum += a->value[k] * x[a->col[k]];
    y[i] = sum;
  }
  return 0;
}

// Scans the line, so its columns need not be sorted. Null also means that the element is not in
// the pattern and therefore zero; the address holds only as long as the value array does.
double* MA_SparseElementAddress(MA_SparseMatrix* a, int32_t line, int32_t column) {
  if (a->nlin < 0 || a->ncol < 1 || a->nmax < 1 || (a->flags & MA_FULL_FLAG) ||
      a->startline == nullptr)
    return nullptr;
  if (line < 0 || line >= a->nlin || column < 0 || column >= a->ncol) return nullptr;
  const int32_t first = a->startline[line];
  const int32_t end = a->startline[line + 1];
  if (first == end) return nullptr;
  for (int32_t k = first; k < end; ++k)
    if (a->col[k] == column) return &a->value[k];
  return nullptr;
}

}  // namespace steering_cv
