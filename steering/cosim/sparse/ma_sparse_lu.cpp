// Sparse LU with elimination-code generation: Markowitz-type pivoting with a threshold test in
// each line, fill-in in linked line chains, and every operation recorded as integer triples.
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "ma_sparse.h"
#include "ma_sparse_trace.h"

namespace steering_cv {

namespace {

// Factors a sparse matrix in place and records the work as integer triples that later runs replay
// without searching for pivots. Eliminate picks the pivots, links fill-in into line chains and
// writes three lists: decomposition, solution and kernel code. MA_LequSparseDecomp then applies
// the first list to new values at the same positions, and MA_LequSparseSolve applies the second to
// a right-hand side. The lists name elements by position in the value array, so they fit only a
// matrix with the storage order they were generated on.
constexpr int32_t DEC_GROWTH = 1000;
constexpr int32_t SOL_GROWTH = 300;
constexpr int32_t KER_GROWTH = 300;

// The complement marks an element as consumed and keeps its column readable: 3 becomes -4, and
// column 0 becomes -1, which a plain minus sign could not mark.
inline int32_t DecodeColumn(int32_t c) { return c < 0 ? ~c : c; }

// Adds one triple and returns 1 when memory runs out, with the old list, length and capacity
// intact.
int Append(int32_t** list, int32_t* length, int32_t* capacity, int32_t growth, int32_t a, int32_t b,
           int32_t c) {
  if (*list == nullptr || *length + 3 > *capacity) {
    // The capacity grows by a fixed amount: a full list of 60 integers with growth 1000 gets room
    // for 1060.
    const int32_t wanted = (*list == nullptr ? 0 : *capacity) + (growth > 3 ? growth : 3);
    auto* grown =
        static_cast<int32_t*>(std::realloc(*list, sizeof(int32_t) * static_cast<size_t>(wanted)));
    // The old pointer is replaced only after success, since a failed realloc leaves the old block
    // allocated.
    if (grown == nullptr) return 1;
    *list = grown;
    *capacity = wanted;
  }
  (*list)[*length] = a;
  (*list)[*length + 1] = b;
  (*list)[*length + 2] = c;
  *length += 3;
  return 0;
}

// Work arrays of one elimination, named as in the trace.
struct Elimination {
  // Matrix, code record and stream are borrowed; the vectors belong to this object and go with it.
  MA_SparseMatrix* a;
  MA_SparseCode* code;
  FILE* stream;
  // ip and jp give the line and the column at each pivot position; is counts a column's elements
  // in lines not yet used as pivot; jz is the cost of a line's candidate and ik its element
  // position, or -1 for none.
  std::vector<int32_t> ip, jp, is, jz, ik;
  // Filled after the last pivot step, when jp no longer changes.
  std::vector<int32_t> columnPosition;  // inverse of jp
  // Needed because the start of an empty line is the first element of a following line, which
  // would be taken for its own. Such a line gets no fill-in, having nothing in a pivot column.
  std::vector<char> emptyLine;          // lines without any element from the start

  // The start of a line's chain, or -1. Fill-in ahead of the first element changes it, so it is
  // read anew for each walk.
  int32_t head(int32_t line) const { return emptyLine[line] ? -1 : a->startline[line]; }
  int level() const { return code->SparseDebug; }
  bool traceAt(std::initializer_list<int> levels) const {
    for (int l : levels)
      if (level() == l) return true;
    return false;
  }

  void dumpTables() const {
    if (stream == nullptr) return;
    for (int32_t p = 0; p < a->nlin; ++p) std::fprintf(stream, "%6d  ip %6d \n", p, ip[p]);
    // jz and ik have one entry per line, so they are read only while p is below nlin.
    for (int32_t p = 0; p < a->ncol; ++p)
      std::fprintf(stream, "%6d  jp %6d   is %6d   jz %6d     ik %6d \n", p, jp[p], is[p],
                   p < a->nlin ? jz[p] : 0, p < a->nlin ? ik[p] : 0);
  }
  void dumpMatrix(const char* title) const {
    MA_Trace(stream, "%s", title);
    MA_PrintSparse(a, stream);
    dumpTables();
  }

  // Notes a line that offers no pivot in this step. The -1 keeps it out of the pivot choice while
  // other lines go on, and the last line noted is the one that remains as critical.
  void singular(const char* kind, int32_t step, int32_t p, int32_t line) {
    ik[line] = -1;
    jz[line] = 0;
    code->criticalLine = line;
    // A line beyond the last column has no column of its own.
    code->criticalColumn = p < a->ncol ? jp[p] : -1;
    if (traceAt({1, 5})) {
      MA_Trace(stream, "%s singular in decomposition step %d  \n", kind, step);
      MA_Trace(stream, "in line:  %6d  no pivot candidate \n", line);
      MA_Trace(stream, "already decomposed:  \n");
      for (int32_t q = 0; q < step; ++q)
        MA_Trace(stream, "line:  %6d  column:  %6d\n", ip[q], jp[q]);
    }
    if (code->variableName != nullptr && code->equationName != nullptr && p < a->ncol)
      MA_Trace(stream, "%s singular at variable: %s,  equation: %s", kind,
               code->variableName(jp[p]), code->equationName(line));
  }
};

}  // namespace

// A null stream silences the trace, which is how MA_LequSparseReplay runs quietly.
void MA_Trace(FILE* stream, const char* format, ...) {
  if (stream == nullptr) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stream, format, ap);
  va_end(ap);
}

// The three append functions differ in list and growth step and return nonzero when memory runs
// out.
int MA_AppendDecCode(MA_SparseCode* code, int32_t a, int32_t b, int32_t c) {
  return Append(&code->dec, &code->decLength, &code->decCapacity, DEC_GROWTH, a, b, c);
}

int MA_AppendSolCode(MA_SparseCode* code, int32_t a, int32_t b, int32_t c) {
  return Append(&code->sol, &code->solLength, &code->solCapacity, SOL_GROWTH, a, b, c);
}

int MA_AppendKerCode(MA_SparseCode* code, int32_t a, int32_t b, int32_t c) {
  return Append(&code->ker, &code->kerLength, &code->kerCapacity, KER_GROWTH, a, b, c);
}

namespace {

// The pivots of an elimination that replays a recorded one: line and column of each step.
struct PivotSequence {
  // The arrays stay the caller's; entry i is the pivot of step i, and steps may be smaller than
  // the full rank.
  const int32_t* lines;
  const int32_t* columns;
  int32_t steps;
};

// The elimination of MA_LequSparseCodegen; with a pivot sequence it takes those pivots instead
// of choosing them (result 6 when one is not in the pattern).
int Eliminate(MA_SparseMatrix* a, MA_SparseCode* code, FILE* stream, const PivotSequence* given) {
  if (a->flags & MA_FULL_FLAG) {
    MA_Trace(stream, "System matrix used as a full description  \n");
    return 5;
  }
  a->flags |= MA_DECOMPOSED_FLAG;
  if (a->nlin < 1 || a->ncol < 1) return 2;
  if (a->nel < 1) return 1;

  const int32_t nlin = a->nlin;
  const int32_t ncol = a->ncol;
  // The braces follow the member order of Elimination; the vectors start empty and are sized
  // below.
  Elimination e{a, code, stream, {}, {}, {}, {}, {}, {}, {}};
  int result = 0;
  bool failed = false;

  try {
    e.ip.assign(nlin, 0);
    e.jp.assign(ncol, 0);
    e.is.assign(ncol, 0);
    e.jz.assign(nlin, 0);
    e.ik.assign(nlin, 0);
    e.columnPosition.assign(ncol, 0);
    e.emptyLine.assign(nlin, 0);
  } catch (const std::bad_alloc&) {
    // Returns before the lists of an earlier elimination are released, so those are still in
    // place.
    return 3;
  }

  // The chains need one entry per storable element, fill-in included, hence nmax and not nel.
  std::free(a->follower);
  a->follower = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(a->nmax)));
  // Code is rebuilt from nothing. The old lists go first, so a later failure cannot bring the
  // previous elimination back.
  std::free(code->dec);
  std::free(code->sol);
  std::free(code->isort);
  std::free(code->jsort);
  std::free(code->ker);
  std::free(code->zeroLines);
  // Allocated again only when the rank falls short, so the old pointer must not survive.
  code->zeroLines = nullptr;
  // A first guess of two triples per element for each of these two lists; Append enlarges them
  // when it is not enough.
  code->decCapacity = 6 * a->nel;
  code->solCapacity = 6 * a->nel;
  code->kerCapacity = 3 * a->nel;
  code->dec =
      static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(code->decCapacity)));
  code->sol =
      static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(code->solCapacity)));
  code->ker =
      static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(code->kerCapacity)));
  code->isort = static_cast<int32_t*>(std::calloc(static_cast<size_t>(nlin) + 1, sizeof(int32_t)));
  code->jsort = static_cast<int32_t*>(std::calloc(static_cast<size_t>(ncol) + 1, sizeof(int32_t)));
  code->decLength = code->solLength = code->kerLength = 0;
  code->solForwardEnd = 0;
  code->rank = 0;
  code->criticalLine = code->criticalColumn = -1;
  code->statNelBefore = a->nel;
  if (a->follower == nullptr || code->dec == nullptr || code->sol == nullptr ||
      code->ker == nullptr || code->isort == nullptr || code->jsort == nullptr) {
    // A capacity must describe its own list, so a list that was not obtained gets zero.
    if (code->dec == nullptr) code->decCapacity = 0;
    if (code->sol == nullptr) code->solCapacity = 0;
    if (code->ker == nullptr) code->kerCapacity = 0;
    result = 3;
    failed = true;
  }

  // A cached pointer; it has to be reloaded whenever MA_GrowSparse may have moved the array.
  double* v = a->value;
  if (!failed) {
    // Chain every line in storage order; count the elements per column.
    for (int32_t i = 0; i < nlin; ++i) {
      // Within a line the columns must ascend, because the merge during elimination walks two
      // chains side by side.
      const int32_t first = a->startline[i];
      const int32_t end = a->startline[i + 1];
      e.emptyLine[i] = (first == end);
      for (int32_t k = first; k < end; ++k) {
        a->follower[k] = (k + 1 < end) ? k + 1 : -1;
        e.is[a->col[k]]++;
      }
      e.ip[i] = i;
    }
    for (int32_t j = 0; j < ncol; ++j) e.jp[j] = j;
    if (e.traceAt({5})) {
      MA_Trace(stream, "\n start lequsparse_codegen");
      MA_PrintSparse(a, stream);
      e.dumpMatrix("\n before first step \n");
    }

    // There can be at most min(nlin, ncol) pivots; niz counts those still to find, so the current
    // step is niz2 - niz.
    const int32_t niz2 = nlin < ncol ? nlin : ncol;
    int32_t niz = niz2;
    if (e.traceAt({5})) MA_Trace(stream, "n %d \n", niz2);
    while (niz >= 1 && !failed) {
      const int32_t step = niz2 - niz;
      // Kept up to date here so that leaving the loop early still records how many steps were
      // done.
      code->rank = step;
      if (e.traceAt({3, 4, 5})) MA_Trace(stream, "\n\n\n pivot step, niz = %d  \n\n", niz);

      // Candidates: the best admissible element of each remaining line (the given pivot alone
      // in a replay).
      if (given) {
        // A shorter sequence ends here with niz above zero and thus gives a reduced rank.
        if (step == given->steps) break;
        const int32_t line = given->lines[step];
        const int32_t column = given->columns[step];
        int32_t found = -1;
        const bool inside = line >= 0 && line < nlin && column >= 0 && column < ncol;
        // Clears the candidate of each remaining line, so the choice below can fall only on the
        // given one. A line used earlier lies before step and is not found, which ends in result
        // 6.
        for (int32_t p = step; p < nlin && inside; ++p) {
          const int32_t other = e.ip[p];
          e.ik[other] = -1;
          if (other != line) continue;
          for (int32_t k = e.head(line); k != -1; k = a->follower[k])
            if (a->col[k] == column) found = k;
        }
        if (found < 0) {
          result = 6;
          failed = true;
          break;
        }
        e.ik[line] = found;
        // The cost plays no part with a single candidate; it is set so that the choice reads a
        // defined value.
        e.jz[line] = 0;
      }
      for (int32_t p = step; p < nlin && !given; ++p) {
        const int32_t line = e.ip[p];
        // A line empty from the start can never supply a pivot, so the matrix is singular by
        // structure whatever its values are.
        if (e.emptyLine[line]) {
          result = 1;
          e.singular("structural", step, p, line);
          continue;
        }
        int32_t m = 0;
        double vmax = 0.0;
        int32_t largest = -1;
        for (int32_t k = e.head(line); k != -1; k = a->follower[k]) {
          // Consumed elements are factors already and must not compete as pivots.
          if (a->col[k] < 0) continue;
          ++m;
          if (largest < 0 || std::fabs(v[k]) > vmax) {
            vmax = std::fabs(v[k]);
            largest = k;
          }
        }
        // Nothing left in the line, or nothing as large as piv_abs_tol: the line counts as zero in
        // this step.
        if (m == 0 || vmax < code->piv_abs_tol) {
          result = 1;
          e.singular("numerical", step, p, line);
          continue;
        }
        if (m == 1) {
          e.ik[line] = largest;
          // The general cost below with m = 1: 1 * (is + 1) - 1 = is.
          e.jz[line] = e.is[a->col[largest]];
          continue;
        }
        int32_t best = -1;
        double bestCost = 0.0;
        for (int32_t k = e.head(line); k != -1; k = a->follower[k]) {
          if (a->col[k] < 0) continue;
          const double mag = std::fabs(v[k]);
          // Rejects elements too small beside the line's largest. At the default scope 0.1 and a
          // largest value of 5, an element of 0.4 gives 12.5, above 10, and is refused; 0.6 gives
          // 8.3 and stays. The negated comparison also refuses a NaN.
          if (!(mag > code->piv_abs_tol) || vmax / mag > 1.0 / code->gener_piv_scope) continue;
          // Favors short lines and sparse columns, which tend to cause less fill-in: 3 elements in
          // the line and 2 in the column give 3 * 3 - 1 = 8. At the default tolerances the first
          // term is at most about 1e-9, so it merely settles ties in favor of the larger element.
          const double cost = (vmax / mag) * code->piv_rel_tol + (m * (e.is[a->col[k]] + 1) - 1);
          if (best < 0 || cost < bestCost) {
            best = k;
            bestCost = cost;
          }
        }
        // No element passed the threshold: the line offers its largest one.
        if (best < 0) best = largest;
        e.ik[line] = best;
        // Stored without the tie term, since lines are compared by the whole-number cost.
        e.jz[line] = m * (e.is[a->col[best]] + 1) - 1;
      }
      if (e.traceAt({5})) e.dumpMatrix("after finding pivot candidates \n");

      int32_t w = -1;
      for (int32_t p = step; p < nlin; ++p) {
        const int32_t line = e.ip[p];
        if (e.ik[line] < 0) continue;
        // The strict comparison keeps the earliest position among equal costs, so the same input
        // yields the same code.
        if (w < 0 || e.jz[line] < e.jz[e.ip[w]]) w = p;
      }
      // No remaining line has a candidate; the steps done so far stand as the rank.
      if (step >= nlin || w < 0) {
        if (e.traceAt({5})) {
          MA_Trace(stream, "after  %d successfull decomposition steps", step);
          MA_Trace(stream, " no further pivot element found \n");
        }
        break;
      }

      const int32_t pivotLine = e.ip[w];
      const int32_t pivot = e.ik[pivotLine];
      const int32_t pivotColumn = a->col[pivot];
      // Lines are not moved in storage; only their positions are exchanged. The loop below does
      // the same for the column.
      std::swap(e.ip[w], e.ip[step]);
      if (e.jp[step] != pivotColumn) {
        for (int32_t q = step + 1; q < ncol; ++q)
          if (e.jp[q] == pivotColumn) {
            e.jp[q] = e.jp[step];
            e.jp[step] = pivotColumn;
            break;
          }
      }
      double vstar = v[pivot];
      if (e.traceAt({4, 5})) {
        MA_Trace(stream, "pivot is: %e in line %d, column %d ", vstar, pivotLine, pivotColumn);
        MA_Trace(stream, "list number %d \n  first el. in pivot line is %d\n", pivot,
                 e.head(pivotLine));
      }
      // A pivot chosen above is no smaller than the tolerance, so this acts on a given sequence,
      // where the values may be anything, even zero.
      if (std::fabs(vstar) < code->piv_abs_tol) vstar = std::copysign(code->piv_abs_tol, vstar);
      // The reciprocal is kept in place of the pivot, so replay and solve multiply instead of
      // dividing.
      v[pivot] = 1.0 / vstar;
      if (MA_AppendDecCode(code, pivot, -1, -1)) failed = true;

      // Scales the rest of the pivot line, which gives the upper factor a unit diagonal; the lower
      // factor keeps the pivots.
      for (int32_t k = e.head(pivotLine); k != -1 && !failed; k = a->follower[k]) {
        if (k == pivot || a->col[k] < 0) continue;
        v[k] = v[k] * v[pivot];
        if (MA_AppendDecCode(code, k, pivot, -1)) failed = true;
      }
      // Stands for r[pivotLine] *= v[pivot]; the -1 marks this kind of step in the solution code.
      if (!failed && MA_AppendSolCode(code, pivotLine, pivot, -1)) failed = true;
      if (e.traceAt({5})) e.dumpMatrix("after modifikation pivot line  \n");

      // Eliminate the pivot column from the lines below.
      for (int32_t p = step + 1; p < nlin && !failed; ++p) {
        const int32_t line = e.ip[p];
        if (e.traceAt({5})) MA_Trace(stream, "\n actual nonpivot line %d \n", line);
        int32_t f = -1;
        // Finds the line's element in the pivot column. A line without one needs no work and
        // records nothing.
        for (int32_t k = e.head(line); k != -1; k = a->follower[k])
          if (a->col[k] == pivotColumn) {
            f = k;
            break;
          }
        if (f < 0) continue;
        if (e.traceAt({5})) MA_Trace(stream, "line %d has a nonzero in the pivot column\n", line);
        // The value stays as the multiplier of the lower factor; the complement takes it out of
        // later pivot searches.
        a->col[f] = ~pivotColumn;
        if (MA_AppendSolCode(code, line, pivotLine, f)) {
          failed = true;
          break;
        }
        // prev and cur move only forward over this line while k walks the pivot line, so both
        // chains are merged in one pass.
        int32_t prev = -1;
        int32_t cur = e.head(line);
        for (int32_t k = e.head(pivotLine); k != -1; k = a->follower[k]) {
          if (k == pivot || a->col[k] < 0) continue;
          const int32_t c = a->col[k];
          // Compares decoded columns, because consumed elements keep their place in the chain.
          while (cur != -1 && DecodeColumn(a->col[cur]) < c) {
            prev = cur;
            cur = a->follower[cur];
          }
          if (cur != -1 && DecodeColumn(a->col[cur]) == c) {
            if (e.traceAt({5})) MA_Trace(stream, " el. in piv and nonpiv line, col. %d \n", c);
            // Both lines have this column, so the update needs no new storage. The triple reads:
            // target, multiplier, pivot line element.
            v[cur] -= v[f] * v[k];
            if (MA_AppendDecCode(code, cur, f, k)) {
              failed = true;
              break;
            }
            continue;
          }
          // Fill-in at the end of the storage, linked into the line's chain before cur.
          if (a->nel + 1 > a->nmax && MA_GrowSparse(a) != 0) {
            failed = true;
            break;
          }
          // Growing may have moved the array, so the cached pointer is fetched again before its
          // next use.
          v = a->value;
          const int32_t g = a->nel;
          a->nel++;
          // The last start is the end of storage and must keep step with nel.
          a->startline[nlin]++;
          a->col[g] = c;
          a->follower[g] = cur;
          if (prev == -1) {
            if (e.traceAt({5})) MA_Trace(stream, " new fill in before first element \n");
            // The new element comes before all others, so the line now starts at the end of the
            // storage.
            a->startline[line] = g;
          } else {
            if (e.traceAt({5})) {
              if (cur == -1)
                MA_Trace(stream, " new fill in after last element, col. %d \n", c);
              else
                MA_Trace(stream, " new fill after element col %d \n", DecodeColumn(a->col[prev]));
            }
            a->follower[prev] = g;
          }
          // cur stays where it is, as the next pivot column may still fall before it; prev must be
          // the new element or the chain would lose it.
          prev = g;
          v[g] = -(v[f] * v[k]);
          e.is[c]++;
          // The offset -k - 2 marks an assignment rather than a subtraction: k = 0 becomes -2,
          // leaving -1 free for the scaling step. Replay thereby overwrites whatever the slot
          // held.
          if (MA_AppendDecCode(code, g, f, -k - 2)) {
            failed = true;
            break;
          }
        }
      }
      // Appending code and growing the matrix fail here for want of memory, hence the common
      // result.
      if (failed) {
        result = 3;
        break;
      }
      if (e.traceAt({5})) e.dumpMatrix("after modifikation non pivot lines  \n");

      // Retires the pivot line: its elements leave the column counts and are marked consumed. This
      // has to wait until the other lines are done, since their loop skips consumed elements.
      for (int32_t k = e.head(pivotLine); k != -1; k = a->follower[k]) {
        if (a->col[k] < 0) continue;
        e.is[a->col[k]]--;
        a->col[k] = ~a->col[k];
      }
      --niz;
    }

    if (!failed) {
      code->rank = niz2 - niz;
      // Separates forward from backward steps, so a rank-deficient solve can test the right-hand
      // side between them.
      code->solForwardEnd = code->solLength;
      if (code->rank < niz2) {
        code->zeroLines = static_cast<int32_t*>(
            std::malloc(sizeof(int32_t) * static_cast<size_t>(niz2 - code->rank)));
        if (code->zeroLines == nullptr) {
          result = 3;
          failed = true;
        } else {
          // Positions from rank up have no pivot; the lines there must be left with zero after the
          // forward part.
          for (int32_t p = code->rank; p < niz2; ++p) code->zeroLines[p - code->rank] = e.ip[p];
          if (e.traceAt({5})) {
            MA_Trace(stream, "after decomposition the following positions ");
            MA_Trace(stream, "of the solution vector have to be zero  \n");
            for (int32_t p = code->rank; p < niz2; ++p) MA_Trace(stream, "n = %6d  ", e.ip[p]);
            MA_Trace(stream, " \n");
          }
        }
      }
    }

    if (!failed) {
      if (e.traceAt({5})) e.dumpMatrix("before start backward decomposition  \n");
      // Lets the code below ask for the pivot position of a column without searching jp.
      for (int32_t q = 0; q < ncol; ++q) e.columnPosition[e.jp[q]] = q;
      // Every later position that has a line takes part, those without a pivot too: their lines
      // hold what the forward part left of the right-hand side, zero for a consistent system.
      const int32_t positions = nlin < ncol ? nlin : ncol;
      // Runs from the bottom up, so each value a line subtracts is already final. In a full 3 x 3
      // matrix, position 1 adds one triple and position 0 adds two; the last position has nothing
      // after it.
      for (int32_t p = nlin - 2; p >= 0 && !failed; --p) {
        const int32_t line = e.ip[p];
        for (int32_t g = e.head(line); g != -1; g = a->follower[g]) {
          const int32_t q = e.columnPosition[DecodeColumn(a->col[g])];
          if (q > p && q < positions && MA_AppendSolCode(code, line, e.ip[q], g)) {
            result = 3;
            failed = true;
            break;
          }
        }
      }
    }

    if (!failed) {
      // Replay sets the element count from this and checks the capacity against it.
      code->nelAfter = a->nel;
      std::memcpy(code->isort, e.ip.data(), sizeof(int32_t) * static_cast<size_t>(nlin));
      std::memcpy(code->jsort, e.jp.data(), sizeof(int32_t) * static_cast<size_t>(ncol));
      code->statNelAfter = a->nel;
      code->statDecLength = code->decLength;
      code->statSolLength = code->solLength;

      // Also true for a matrix of full rank with more columns than lines. Each triple holds an
      // element in a column without pivot, the number of that column counted from rank, and the
      // position of its line.
      if (code->rank < ncol) {
        if (code->SparseDebug > 0) {
          MA_Trace(stream, "\n stepping through matrix for filling ker code\n");
          MA_PrintSparse(a, stream);
        }
        for (int32_t k = 0; k < nlin && !failed; ++k) {
          const int32_t line = e.ip[k];
          for (int32_t g = e.head(line); g != -1; g = a->follower[g]) {
            const int32_t c = DecodeColumn(a->col[g]);
            const int32_t q = e.columnPosition[c];
            if (q < code->rank) continue;
            if (code->SparseDebug > 0) {
              MA_Trace(stream, " lin %d  col %d a %e ", line, c, v[g]);
              MA_Trace(stream, "   --->> to add: pos %d  colN %d linN %d  \n", g, q - code->rank,
                       k);
            }
            if (MA_AppendKerCode(code, g, q - code->rank, k)) {
              result = 3;
              failed = true;
              break;
            }
          }
        }
      }
    }
  }

  // Also reached after a failure, so the lists are tested before they are printed.
  if (e.traceAt({2, 5}) && code->dec != nullptr && code->sol != nullptr && code->isort != nullptr &&
      code->jsort != nullptr) {
    MA_Trace(stream, "matrix at the end of decomposition \n");
    MA_PrintSparse(a, stream);
    e.dumpTables();
    MA_Trace(stream, "decomposition code \n");
    for (int32_t i = 0; i + 2 < code->decLength; i += 3)
      MA_Trace(stream, " %8d %8d %8d \n", code->dec[i], code->dec[i + 1], code->dec[i + 2]);
    MA_Trace(stream, "solution code \n");
    for (int32_t i = 0; i + 2 < code->solLength; i += 3)
      MA_Trace(stream, " %8d %8d %8d \n", code->sol[i], code->sol[i + 1], code->sol[i + 2]);
    MA_Trace(stream, "vector for back permutation of solution: isort \n");
    for (int32_t i = 0; i < nlin; ++i) MA_Trace(stream, "  %8d ", code->isort[i]);
    MA_Trace(stream, "\n vector for back permutation of solution: jsort \n");
    for (int32_t i = 0; i < ncol; ++i) MA_Trace(stream, "  %8d ", code->jsort[i]);
    MA_Trace(stream, "\n end of lequsparse_codegen \n\n");
  }
  // The chains end with the elimination. From here on startline holds chain heads, so lines cannot
  // be walked again; replay and solve go by position instead.
  std::free(a->follower);
  a->follower = nullptr;
  return result;
}

}  // namespace

// Gives 0 when no singularity was met, 1 for a singular or empty matrix, 2 for missing dimensions,
// 3 for lack of memory and 5 for a full matrix. After a singular elimination the code covers the
// pivots that were found and can still be used for solving.
int MA_LequSparseCodegen(MA_SparseMatrix* a, MA_SparseCode* code, FILE* stream) {
  return Eliminate(a, code, stream, nullptr);
}

int MA_LequSparseReplay(MA_SparseMatrix* a, MA_SparseCode* code, const int32_t* lines,
                        const int32_t* columns, int32_t steps) {
  const PivotSequence given{lines, columns, steps};
  const int32_t k = a->nlin < a->ncol ? a->nlin : a->ncol;
  // Checked before Eliminate, so a bad sequence length leaves the matrix and the old code alone.
  if (steps < 0 || steps > k || (steps > 0 && (!lines || !columns))) return 6;
  return Eliminate(a, code, nullptr, &given);
}

// Expects new values at the positions the code was generated on. Result 1 means a pivot was too
// small and the values are partly overwritten, so the caller has to refill them before another
// attempt.
int MA_LequSparseDecomp(MA_SparseMatrix* a, MA_SparseCode* code) {
  if (a->flags & MA_FULL_FLAG) {
    std::fputs("System matrix used as a full description  \n", stdout);
    return 3;
  }
  a->flags |= MA_DECOMPOSED_FLAG;
  if (a->nlin < 1 || a->ncol < 1 || a->nel < 1 || a->nmax < code->nelAfter || code->dec == nullptr)
    return 2;
  // Takes the fill-in slots into the count; their values come from the assignment triples.
  a->nel = code->nelAfter;
  double* v = a->value;
  const int32_t* dec = code->dec;
  const double threshold = code->decomp_piv_scope;
  // For [4 2; 2 3] stored as {4, 2, 2, 3} the code is (0, -1, -1), (1, 0, -1), (3, 2, 1), (3, -1,
  // -1). The values become 0.25, then 0.5, then 3 - 0.5 * 2 = 2, and last 1 / 2 = 0.5.
  for (int32_t i = 0; i + 2 < code->decLength; i += 3) {
    const int32_t x = dec[i];
    const int32_t y = dec[i + 1];
    const int32_t z = dec[i + 2];
    if (y == -1) {
      // An absolute limit on the pivot, not one relative to its line. A small pivot suggests that
      // the recorded order no longer suits the values.
      if (std::fabs(v[x]) < threshold) return 1;
      v[x] = 1.0 / v[x];
    } else if (z == -1) {
      v[x] = v[y] * v[x];
    } else if (z >= 0) {
      v[x] -= v[z] * v[y];
    } else {
      // Undoes the -k - 2 offset and assigns, so the fill-in slot needs no clearing beforehand.
      v[x] = -(v[-z - 2] * v[y]);
    }
  }
  return 0;
}

namespace {

// Works in place on r, indexed by line. For the example [4 2; 2 3] with r = {8, 8}: 8 * 0.25 = 2,
// 8 - 2 * 2 = 4, 4 * 0.5 = 2, then backward 2 - 2 * 0.5 = 1.
void RunSolutionCode(const double* v, const int32_t* sol, int32_t from, int32_t to, double* r) {
  for (int32_t i = from; i + 2 < to; i += 3) {
    const int32_t line = sol[i];
    const int32_t other = sol[i + 1];
    const int32_t element = sol[i + 2];
    if (element == -1)
      r[line] = v[other] * r[line];
    else
      r[line] -= r[other] * v[element];
  }
}

}  // namespace

// Destroys r and needs values factored by the same code. Result 1 reports missing code or a
// right-hand side that a singular matrix cannot meet.
int MA_LequSparseSolve(MA_SparseMatrix* a, MA_SparseCode* code, double* r, double* x) {
  // Without a recorded elimination there is nothing to replay.
  if (code->isort == nullptr || code->jsort == nullptr ||
      (code->solLength > 0 && code->sol == nullptr)) {
    // x is still defined when there is no code, so the caller does not read old contents.
    for (int32_t j = 0; j < a->ncol; ++j) x[j] = 0.0;
    return 1;
  }
  const int32_t k = a->nlin < a->ncol ? a->nlin : a->ncol;
  int result = 0;
  if (code->rank == k) {
    RunSolutionCode(a->value, code->sol, 0, code->solLength, r);
  } else {
    // The lines without pivot must be tested after the forward part and before the backward part
    // changes r further.
    RunSolutionCode(a->value, code->sol, 0, code->solForwardEnd, r);
    if (code->zeroLines != nullptr)
      for (int32_t i = 0; i < k - code->rank; ++i)
        if (std::fabs(r[code->zeroLines[i]]) > code->piv_abs_tol) result = 1;
    // Runs even after a failed test, so x is filled in either case.
    RunSolutionCode(a->value, code->sol, code->solForwardEnd, code->solLength, r);
  }
  // Unknowns without a pivot keep this zero, which picks one solution among many when the rank is
  // short.
  for (int32_t j = 0; j < a->ncol; ++j) x[j] = 0.0;
  // r is ordered by line and x by column; the two sort lists pair them through the pivot position.
  for (int32_t p = 0; p < code->rank; ++p) x[code->jsort[p]] = r[code->isort[p]];
  return result;
}

// Returns a grade and not the result itself: 1 for singularity and tolerances, 2 for dimensions,
// memory and matrix kind. For any other value it returns 0 and does not touch *text.
int MA_LequSparseMessage(int result, const char** text) {
  switch (result) {
    case 0:
      *text = "";
      return 0;
    case 1:
      *text = "MA_LequSparseCodegen: matrix singular";
      return 1;
    case 2:
      *text = "MA_LequSparseCodegen: line or column < 1";
      return 2;
    case 3:
      *text = "MA_LequSparseCodegen: not enough memory";
      return 2;
    case 4:
      *text = "MA_LequSparseCodegen: tolerances not suitable";
      return 1;
    case 5:
      *text = "MA_LequSparseCodegen: no sparse matrix";
      return 2;
    default:
      return 0;
  }
}

void MA_InitSparseCode(MA_SparseCode* code) {
  // Forgets the lists without freeing them, so use it on a new or already freed record.
  std::memset(code, 0, sizeof *code);
  // Zero is a valid line, so -1 has to stand for none.
  code->criticalLine = -1;
  code->criticalColumn = -1;
  code->piv_abs_tol = 1e-15;
  code->piv_rel_tol = 1e-10;
  code->gener_piv_scope = 0.1;
  // Compared with the pivot's own magnitude in replay: 5e-5 sends the caller back to a new
  // elimination, though generation accepts pivots down to piv_abs_tol.
  code->decomp_piv_scope = 1e-4;
}

// Releases the lists but keeps tolerances, name functions and statistics, so the record can be
// used for another elimination with the same settings.
void MA_FreeSparseCode(MA_SparseCode* code) {
  std::free(code->dec);
  std::free(code->sol);
  std::free(code->isort);
  std::free(code->jsort);
  std::free(code->zeroLines);
  std::free(code->ker);
  code->dec = code->sol = code->isort = code->jsort = code->zeroLines = code->ker = nullptr;
  code->decLength = code->solLength = code->solForwardEnd = code->rank = 0;
  code->decCapacity = code->solCapacity = code->kerCapacity = code->kerLength = 0;
}

// Drops the pointers without freeing them, and reads flags to clear two bits, so the record must
// hold defined memory. dim is left as it is.
void MA_InitSparse(MA_SparseMatrix* a) {
  a->flags &= ~(MA_FULL_FLAG | MA_DECOMPOSED_FLAG);
  a->nlin = a->ncol = a->nel = a->nmax = 0;
  a->value = nullptr;
  a->col = nullptr;
  a->startline = nullptr;
  a->follower = nullptr;
}

// Frees the arrays but not the record, which may be embedded in another one. The nulled pointers
// make a repeated call harmless.
void MA_FreeSparse(MA_SparseMatrix* a) {
  a->nlin = a->ncol = a->nel = a->nmax = 0;
  std::free(a->value);
  std::free(a->col);
  std::free(a->startline);
  std::free(a->follower);
  a->value = nullptr;
  a->col = nullptr;
  a->startline = nullptr;
  a->follower = nullptr;
  a->flags &= ~(MA_FULL_FLAG | MA_DECOMPOSED_FLAG);
}

// Works only during an elimination, as it requires the follower chain; without one it returns 1.
int MA_GrowSparse(MA_SparseMatrix* a) {
  if (a->value == nullptr || a->col == nullptr || a->startline == nullptr || a->follower == nullptr)
    return 1;
  // Grows with the matrix size: 10 x 10 with capacity 100 becomes 20 + 20 + 100 + 10 = 150.
  const int32_t nmax = 2 * a->nlin + 2 * a->ncol + a->nmax + 10;
  const size_t count = static_cast<size_t>(nmax);
  auto* value = static_cast<double*>(std::realloc(a->value, sizeof(double) * count));
  if (value == nullptr) return 2;
  // Each moved array is stored at once. If a later one fails, the record still has valid pointers
  // and the old nmax, which all arrays can hold.
  a->value = value;
  auto* col = static_cast<int32_t*>(std::realloc(a->col, sizeof(int32_t) * count));
  if (col == nullptr) return 2;
  a->col = col;
  auto* startline = static_cast<int32_t*>(std::realloc(a->startline, sizeof(int32_t) * count));
  if (startline == nullptr) return 2;
  a->startline = startline;
  auto* follower = static_cast<int32_t*>(std::realloc(a->follower, sizeof(int32_t) * count));
  if (follower == nullptr) return 2;
  a->follower = follower;
  a->nmax = nmax;
  return 0;
}

int MA_IsFullMatrix(const MA_SparseMatrix* a) { return a->flags & MA_FULL_FLAG; }

// The singularity message with names appears only when both name functions are set.
void MA_SetVariableNameFn(MA_SparseCode* code, MA_NameFn fn) { code->variableName = fn; }
void MA_SetEquationNameFn(MA_SparseCode* code, MA_NameFn fn) { code->equationName = fn; }

// Takes the debug level from ivalue and the tolerances from rvalue, each under either of two keys.
// An unknown key or a missing value returns 1 and changes nothing; the value's range is not
// checked.
int MA_SetSparseOption(MA_SparseCode* code, const char* key, const int32_t* ivalue,
                       const double* rvalue) {
  if (code == nullptr || key == nullptr) return 1;
  if (std::strcmp(key, "SparseDebug") == 0) {
    if (ivalue == nullptr) return 1;
    code->SparseDebug = *ivalue;
    return 0;
  }
  double* target = nullptr;
  if (std::strcmp(key, "piv_abs_tol") == 0 || std::strcmp(key, "egpiva") == 0)
    target = &code->piv_abs_tol;
  else if (std::strcmp(key, "piv_rel_tol") == 0 || std::strcmp(key, "egpivr") == 0)
    target = &code->piv_rel_tol;
  else if (std::strcmp(key, "gener_piv_scope") == 0 || std::strcmp(key, "egpivsw") == 0)
    target = &code->gener_piv_scope;
  else if (std::strcmp(key, "decomp_piv_scope") == 0 || std::strcmp(key, "egpivl") == 0)
    target = &code->decomp_piv_scope;
  if (target == nullptr || rvalue == nullptr) return 1;
  *target = *rvalue;
  return 0;
}

void MA_PrintSparseSettings(const MA_SparseCode* code, FILE* stream) {
  if (code == nullptr || stream == nullptr) return;
  std::fprintf(stream, "\n  sparse matrix solver");
  std::fprintf(stream,
               "\n  piv_abs_tol  piv_rel_tol  gener_piv_scope  decomp_piv_scope  SparseDebug");
  std::fprintf(stream, "\n  % 11.1e  % 11.1e  % 15.1e  % 16.1e  %11ld", code->piv_abs_tol,
               code->piv_rel_tol, code->gener_piv_scope, code->decomp_piv_scope,
               static_cast<long>(code->SparseDebug));
}

void MA_PrintSparse(const MA_SparseMatrix* a, FILE* stream) {
  // A full matrix has no column or start arrays to list, so nothing is printed for it.
  if (stream == nullptr || (a->flags & MA_FULL_FLAG)) return;
  if (a->value == nullptr || a->col == nullptr || a->startline == nullptr ||
      (a->nlin < 1 && a->ncol < 1 && a->nel < 1) || a->nmax < 1) {
    std::fprintf(stream, "\n MA_PrintSparse:  matrix empty\n");
    return;
  }
  std::fprintf(stream,
               "\n    line (nlin):  %d  column (ncol): %d elements (nel):  %d   nmax: %d \n",
               a->nlin, a->ncol, a->nel, a->nmax);
  std::fprintf(stream, (a->flags & MA_DECOMPOSED_FLAG) ? " decomposed \n" : " not decomposed\n");
  const bool followers = a->follower != nullptr;
  std::fprintf(stream, "                value         col");
  if (followers) std::fprintf(stream, "    follower");
  std::fprintf(stream, "  startline\n");
  // Elements and line starts share the table, so it runs to the longer of the two. Consumed
  // elements appear with a negative column.
  const int32_t rows = a->nel > a->nlin + 1 ? a->nel : a->nlin + 1;
  for (int32_t i = 0; i < rows; ++i) {
    if (i < a->nel) {
      std::fprintf(stream, "%8d  %15e  %6d  ", i, a->value[i], a->col[i]);
      if (followers) std::fprintf(stream, "  %8d ", a->follower[i]);
    } else {
      std::fprintf(stream, "%35s", "");
      if (followers) std::fprintf(stream, "%11s", "");
    }
    if (i < a->nlin + 1) std::fprintf(stream, "  %7d   ", a->startline[i]);
    std::fprintf(stream, "\n");
  }
}

void MA_PrintSparseStatistics(const MA_SparseCode* code, FILE* stream) {
  if (stream == nullptr) return;
  std::fprintf(stream, "\n  sparse matrix solver");
  std::fprintf(stream, "\n  fill_ins  dec_code_length  sol_code_length  fill_ins_after_dec");
  std::fprintf(stream, "\n %9ld  %15ld  %15ld  %18ld", static_cast<long>(code->statNelBefore),
               static_cast<long>(code->statDecLength), static_cast<long>(code->statSolLength),
               static_cast<long>(code->statNelAfter));
  std::fprintf(stream, "\n  sec_nonzero_elements      rank");
  std::fprintf(stream, "\n %21ld %9ld \n",
               static_cast<long>(code->statNelAfter - code->statNelBefore),
               static_cast<long>(code->rank));
  // The position is printed only if the last elimination met a line without a pivot candidate.
  if (code->criticalLine != -1) {
    std::fprintf(stream, "\n  critical position in case of singularity");
    std::fprintf(stream, "\n  line:   %10d            column:   %10d \n", code->criticalLine,
                 code->criticalColumn);
  }
}

}  // namespace steering_cv
