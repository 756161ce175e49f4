// Byte blocks of a sparse matrix and of its elimination code for the state image.
//
// Matrix: int32 dim, nlin, ncol, nel, nmax, flags, line-start count s; nel values, nel column
// indices, s line starts.
// Code: int32 lengths and counts (dec, sol, forward end, kernel, elements after, rank),
// critical line and column, trace level, the four statistics, a presence word, nlin, ncol;
// four tolerances; when present, the decomposition code, the solution code, isort (nlin + 1),
// jsort (ncol + 1), the zero-check lines and the kernel code. Capacities are not carried: a
// read list is made to its length.
#include <cstdlib>
#include <cstring>

#include "cv_state_bytes.h"
#include "ma_sparse.h"

namespace steering_cv {

namespace {

constexpr int MATRIX_HEADER = 7 * 4;
constexpr int CODE_INTS = 16;
constexpr int CODE_HEADER = CODE_INTS * 4 + 4 * 8;

int32_t ZeroLineCount(const MA_SparseCode* code, int32_t nlin, int32_t ncol) {
  const int32_t k = nlin < ncol ? nlin : ncol;
  return k > code->rank ? k - code->rank : 0;
}

bool CodePresent(const MA_SparseCode* code) { return code->isort != nullptr && code->jsort != nullptr; }

// Reads a list of count int32 at the cursor into a new array (or only checks) and tests every
// entry with ok(index, entries).
template <typename Check>
bool TakeList(char** cursor, int32_t count, int32_t** out, Check ok) {
  const auto* raw = *cursor;
  for (int32_t i = 0; i < count; ++i)
    if (!ok(i, raw)) return false;
  if (out != nullptr) {
    *out = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(count > 0 ? count : 1)));
    if (*out == nullptr) return false;
    std::memcpy(*out, raw, sizeof(int32_t) * static_cast<size_t>(count));
  }
  *cursor += 4 * count;
  return true;
}

}  // namespace

int MA_SparseStateSize(const MA_SparseMatrix* a) {
  const int32_t starts = a->startline != nullptr ? a->nlin + 1 : 0;
  return MATRIX_HEADER + 12 * a->nel + 4 * starts;
}

void MA_WriteSparseState(const MA_SparseMatrix* a, char** cursor) {
  const int32_t starts = a->startline != nullptr ? a->nlin + 1 : 0;
  PutInt32(cursor, a->dim);
  PutInt32(cursor, a->nlin);
  PutInt32(cursor, a->ncol);
  PutInt32(cursor, a->nel);
  PutInt32(cursor, a->nmax);
  PutInt32(cursor, a->flags);
  PutInt32(cursor, starts);
  PutBytes(cursor, a->value, sizeof(double) * static_cast<size_t>(a->nel));
  PutBytes(cursor, a->col, sizeof(int32_t) * static_cast<size_t>(a->nel));
  PutBytes(cursor, a->startline, sizeof(int32_t) * static_cast<size_t>(starts));
}

int MA_ReadSparseState(MA_SparseMatrix* a, char** cursor, bool commit) {
  const char* at = *cursor;
  const int32_t dim = PeekInt32(at);
  const int32_t nlin = PeekInt32(at + 4);
  const int32_t ncol = PeekInt32(at + 8);
  const int32_t nel = PeekInt32(at + 12);
  const int32_t flags = PeekInt32(at + 20);
  const int32_t starts = PeekInt32(at + 24);
  if (nlin != a->nlin || ncol != a->ncol || nel < 0 || nel > a->nmax || (starts != 0 && starts != nlin + 1) ||
      (flags & ~(MA_FULL_FLAG | MA_DECOMPOSED_FLAG)) != 0)
    return 1;
  if ((nel > 0 && (a->value == nullptr || a->col == nullptr)) || (starts > 0 && a->startline == nullptr)) return 1;
  // Column indices (complemented once consumed) and line starts must stay inside the matrix.
  const char* cols = at + MATRIX_HEADER + 8 * nel;
  for (int32_t k = 0; k < nel; ++k) {
    const int32_t c = PeekInt32(cols + 4 * k);
    if ((c < 0 ? ~c : c) >= ncol) return 1;
  }
  const char* lineStarts = cols + 4 * nel;
  for (int32_t i = 0; i < starts; ++i) {
    const int32_t v = PeekInt32(lineStarts + 4 * i);
    if (v < 0 || v > nel) return 1;
  }
  if (!commit) {
    *cursor += MATRIX_HEADER + 12 * nel + 4 * starts;
    return 0;
  }
  *cursor += MATRIX_HEADER;
  a->dim = dim;
  a->nel = nel;
  a->flags = flags;
  GetBytes(cursor, a->value, sizeof(double) * static_cast<size_t>(nel));
  GetBytes(cursor, a->col, sizeof(int32_t) * static_cast<size_t>(nel));
  GetBytes(cursor, a->startline, sizeof(int32_t) * static_cast<size_t>(starts));
  return 0;
}

int MA_SparseCodeStateSize(const MA_SparseCode* code, int32_t nlin, int32_t ncol) {
  int size = CODE_HEADER;
  if (CodePresent(code))
    size += 4 * (code->decLength + code->solLength + (nlin + 1) + (ncol + 1) + ZeroLineCount(code, nlin, ncol) +
                 code->kerLength);
  return size;
}

void MA_WriteSparseCodeState(const MA_SparseCode* code, int32_t nlin, int32_t ncol, char** cursor) {
  const bool present = CodePresent(code);
  PutInt32(cursor, code->decLength);
  PutInt32(cursor, code->solLength);
  PutInt32(cursor, code->solForwardEnd);
  PutInt32(cursor, code->kerLength);
  PutInt32(cursor, code->nelAfter);
  PutInt32(cursor, code->rank);
  PutInt32(cursor, code->criticalLine);
  PutInt32(cursor, code->criticalColumn);
  PutInt32(cursor, code->SparseDebug);
  PutInt32(cursor, code->statNelBefore);
  PutInt32(cursor, code->statNelAfter);
  PutInt32(cursor, code->statDecLength);
  PutInt32(cursor, code->statSolLength);
  PutInt32(cursor, present ? 1 : 0);
  PutInt32(cursor, nlin);
  PutInt32(cursor, ncol);
  PutDouble(cursor, code->piv_abs_tol);
  PutDouble(cursor, code->piv_rel_tol);
  PutDouble(cursor, code->gener_piv_scope);
  PutDouble(cursor, code->decomp_piv_scope);
  if (!present) return;
  PutBytes(cursor, code->dec, sizeof(int32_t) * static_cast<size_t>(code->decLength));
  PutBytes(cursor, code->sol, sizeof(int32_t) * static_cast<size_t>(code->solLength));
  PutBytes(cursor, code->isort, sizeof(int32_t) * (static_cast<size_t>(nlin) + 1));
  PutBytes(cursor, code->jsort, sizeof(int32_t) * (static_cast<size_t>(ncol) + 1));
  PutBytes(cursor, code->zeroLines, sizeof(int32_t) * static_cast<size_t>(ZeroLineCount(code, nlin, ncol)));
  PutBytes(cursor, code->ker, sizeof(int32_t) * static_cast<size_t>(code->kerLength));
}

int MA_ReadSparseCodeState(MA_SparseCode* code, int32_t nlin, int32_t ncol, int32_t nmax, char** cursor, bool commit) {
  char* at = *cursor;
  int32_t h[CODE_INTS];
  for (int32_t& word : h) word = GetInt32(&at);
  const int32_t decLength = h[0], solLength = h[1], solForwardEnd = h[2], kerLength = h[3], nelAfter = h[4];
  const int32_t rank = h[5], present = h[13];
  const int32_t k = nlin < ncol ? nlin : ncol;
  if (h[14] != nlin || h[15] != ncol || decLength < 0 || decLength % 3 != 0 || solLength < 0 ||
      solLength % 3 != 0 || solForwardEnd < 0 || solForwardEnd > solLength || solForwardEnd % 3 != 0 ||
      kerLength < 0 || kerLength % 3 != 0 || rank < 0 || rank > k || nelAfter < 0 || nelAfter > nmax ||
      (present != 0 && present != 1))
    return 1;
  double tolerances[4];
  for (double& t : tolerances) t = GetDouble(&at);

  int32_t* dec = nullptr;
  int32_t* sol = nullptr;
  int32_t* isort = nullptr;
  int32_t* jsort = nullptr;
  int32_t* zero = nullptr;
  int32_t* ker = nullptr;
  auto in = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v < hi; };
  const int32_t zeroCount = k - rank;
  bool ok = true;
  if (present) {
    auto entry = [](const char* raw, int32_t i) { return PeekInt32(raw + 4 * i); };
    ok = TakeList(&at, decLength, commit ? &dec : nullptr,
                  [&](int32_t i, const char* raw) {
                    if (i % 3 != 0) return true;
                    const int32_t x = entry(raw, i), y = entry(raw, i + 1), z = entry(raw, i + 2);
                    if (!in(x, 0, nmax)) return false;
                    if (y == -1) return z == -1;
                    return in(y, 0, nmax) && (z == -1 || in(z, 0, nmax) || (z <= -2 && in(-z - 2, 0, nmax)));
                  }) &&
         TakeList(&at, solLength, commit ? &sol : nullptr,
                  [&](int32_t i, const char* raw) {
                    if (i % 3 != 0) return true;
                    const int32_t line = entry(raw, i), p = entry(raw, i + 1), e = entry(raw, i + 2);
                    if (!in(line, 0, nlin)) return false;
                    return e == -1 ? in(p, 0, nmax) : (in(p, 0, nlin) && in(e, 0, nmax));
                  }) &&
         TakeList(&at, nlin + 1, commit ? &isort : nullptr,
                  [&](int32_t i, const char* raw) { return i == nlin || in(entry(raw, i), 0, nlin); }) &&
         TakeList(&at, ncol + 1, commit ? &jsort : nullptr,
                  [&](int32_t i, const char* raw) { return i == ncol || in(entry(raw, i), 0, ncol); }) &&
         TakeList(&at, zeroCount, commit ? &zero : nullptr,
                  [&](int32_t i, const char* raw) { return in(entry(raw, i), 0, nlin); }) &&
         TakeList(&at, kerLength, commit ? &ker : nullptr, [&](int32_t i, const char* raw) {
           if (i % 3 != 0) return true;
           return in(entry(raw, i), 0, nmax) && in(entry(raw, i + 1), 0, ncol - rank) && in(entry(raw, i + 2), 0, nlin);
         });
  }
  if (!ok) {
    for (int32_t* list : {dec, sol, isort, jsort, zero, ker}) std::free(list);
    return 1;
  }
  if (!commit) {
    *cursor = at;
    return 0;
  }
  MA_FreeSparseCode(code);
  code->decLength = decLength;
  code->solLength = solLength;
  code->solForwardEnd = solForwardEnd;
  code->kerLength = kerLength;
  code->nelAfter = nelAfter;
  code->rank = rank;
  // The lists were made to their lengths; their capacities are those lengths.
  code->decCapacity = present ? decLength : 0;
  code->solCapacity = present ? solLength : 0;
  code->kerCapacity = present ? kerLength : 0;
  code->criticalLine = h[6];
  code->criticalColumn = h[7];
  code->SparseDebug = h[8];
  code->statNelBefore = h[9];
  code->statNelAfter = h[10];
  code->statDecLength = h[11];
  code->statSolLength = h[12];
  code->piv_abs_tol = tolerances[0];
  code->piv_rel_tol = tolerances[1];
  code->gener_piv_scope = tolerances[2];
  code->decomp_piv_scope = tolerances[3];
  code->dec = dec;
  code->sol = sol;
  code->isort = isort;
  code->jsort = jsort;
  code->zeroLines = zero;
  code->ker = ker;
  *cursor = at;
  return 0;
}

}  // namespace steering_cv
