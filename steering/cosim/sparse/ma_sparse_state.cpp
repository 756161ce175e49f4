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
#include <vector>

#include "cv_state_bytes.h"
#include "ma_sparse.h"

namespace steering_cv {

namespace {

// Seven int32 words make 28 bytes. The reader uses this as the offset of the values, so a word
// added to the header must change it, the writer and the peeked offsets together.
constexpr int MATRIX_HEADER = 7 * 4;
constexpr int CODE_INTS = 16;
// 16 words and four doubles make 96 bytes, present even when no lists follow.
constexpr int CODE_HEADER = CODE_INTS * 4 + 4 * 8;

// This count is not stored. Writer and reader both derive it from the rank: with nlin 5, ncol 4
// and rank 3, k is 4 and one line follows. If the two derivations differed, the kernel code behind
// it would be read from the wrong place.
int32_t ZeroLineCount(const MA_SparseCode* code, int32_t nlin, int32_t ncol) {
  const int32_t k = nlin < ncol ? nlin : ncol;
  return k > code->rank ? k - code->rank : 0;
}

// Size and writer both ask this, so they agree on whether lists follow the header.
bool CodePresent(const MA_SparseCode* code) {
  return code->isort != nullptr && code->jsort != nullptr;
}

// Reads a list of count int32 at the cursor into a new array (or only checks) and tests every
// entry with ok(index, entries).
template <typename Check>
bool TakeList(char** cursor, int32_t count, int32_t** out, Check ok) {
  // raw stays at the start of the list while i runs, so a check can look at i + 1 and i + 2 when
  // entries form triples. Such a list needs a count divisible by three.
  const auto* raw = *cursor;
  // All entries are tested before anything is allocated. A refused list therefore leaves *out and
  // the cursor as they were.
  for (int32_t i = 0; i < count; ++i)
    if (!ok(i, raw)) return false;
  // An empty list still gets room for one entry, because malloc of zero bytes may return null and
  // would then look like a failed allocation.
  if (out != nullptr) {
    *out = static_cast<int32_t*>(
        std::malloc(sizeof(int32_t) * static_cast<size_t>(count > 0 ? count : 1)));
    if (*out == nullptr) return false;
    std::memcpy(*out, raw, sizeof(int32_t) * static_cast<size_t>(count));
  }
  *cursor += 4 * count;
  return true;
}

}  // namespace

// Each element costs 12 bytes, 8 for its value and 4 for its column. With nel 10, nlin 4 and line
// starts present, the size is 28 + 120 + 20 = 168. The sum must match what MA_WriteSparseState
// puts out.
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
  // Only the nel used entries are written, not the nmax allocated ones.
  PutBytes(cursor, a->value, sizeof(double) * static_cast<size_t>(a->nel));
  PutBytes(cursor, a->col, sizeof(int32_t) * static_cast<size_t>(a->nel));
  PutBytes(cursor, a->startline, sizeof(int32_t) * static_cast<size_t>(starts));
}

// Returns 0 when the block is accepted and 1 when it is refused; a refusal leaves both the record
// and the cursor unchanged. With commit false an accepted block is only checked and stepped over.
// The arrays are filled in place, so the record must already have the same nlin and ncol and room
// for nel elements.
int MA_ReadSparseState(MA_SparseMatrix* a, char** cursor, bool commit) {
  const char* at = *cursor;
  const int32_t dim = PeekInt32(at);
  const int32_t nlin = PeekInt32(at + 4);
  const int32_t ncol = PeekInt32(at + 8);
  const int32_t nel = PeekInt32(at + 12);
  const int32_t flags = PeekInt32(at + 20);
  // The stored nmax at offset 16 is passed over, since the room that counts is that of the
  // receiving record.
  const int32_t starts = PeekInt32(at + 24);
  if (nlin != a->nlin || ncol != a->ncol || nel < 0 || nel > a->nmax ||
      (starts != 0 && starts != nlin + 1) || (flags & ~(MA_FULL_FLAG | MA_DECOMPOSED_FLAG)) != 0)
    return 1;
  // Null arrays are accepted only where the block has nothing to put in them.
  if ((nel > 0 && (a->value == nullptr || a->col == nullptr)) ||
      (starts > 0 && a->startline == nullptr))
    return 1;
  // Column indices (complemented once consumed) and line starts must stay inside the matrix.
  const char* cols = at + MATRIX_HEADER + 8 * nel;
  for (int32_t k = 0; k < nel; ++k) {
    const int32_t c = PeekInt32(cols + 4 * k);
    // Complementing undoes the mark: column 3 is kept as -4 once consumed, and ~(-4) is 3 again.
    // Unlike negation, it can also mark column 0 and cannot overflow.
    if ((c < 0 ? ~c : c) >= ncol) return 1;
  }
  const char* lineStarts = cols + 4 * nel;
  for (int32_t i = 0; i < starts; ++i) {
    const int32_t v = PeekInt32(lineStarts + 4 * i);
    // A start equal to nel is valid; it is where a line without elements at the end begins.
    if (v < 0 || v > nel) return 1;
  }
  if (!commit) {
    *cursor += MATRIX_HEADER + 12 * nel + 4 * starts;
    return 0;
  }
  *cursor += MATRIX_HEADER;
  // From here nothing can be refused. nlin and ncol already agree, and nmax stays the record's own
  // because it describes its arrays.
  a->dim = dim;
  a->nel = nel;
  a->flags = flags;
  GetBytes(cursor, a->value, sizeof(double) * static_cast<size_t>(nel));
  GetBytes(cursor, a->col, sizeof(int32_t) * static_cast<size_t>(nel));
  GetBytes(cursor, a->startline, sizeof(int32_t) * static_cast<size_t>(starts));
  return 0;
}

// With nlin and ncol 3, rank 2 and lengths 6, 9 and 3 for decomposition, solution and kernel, the
// lists hold 6 + 9 + 4 + 4 + 1 + 3 = 27 words, so the size is 96 + 108 = 204.
int MA_SparseCodeStateSize(const MA_SparseCode* code, int32_t nlin, int32_t ncol) {
  int size = CODE_HEADER;
  if (CodePresent(code))
    size += 4 * (code->decLength + code->solLength + (nlin + 1) + (ncol + 1) +
                 ZeroLineCount(code, nlin, ncol) + code->kerLength);
  return size;
}

void MA_WriteSparseCodeState(const MA_SparseCode* code, int32_t nlin, int32_t ncol, char** cursor) {
  const bool present = CodePresent(code);
  // The order of these sixteen words fixes the indices h[0] to h[15] that both readers use; the
  // presence word is h[13].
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
  PutBytes(cursor, code->zeroLines,
           sizeof(int32_t) * static_cast<size_t>(ZeroLineCount(code, nlin, ncol)));
  PutBytes(cursor, code->ker, sizeof(int32_t) * static_cast<size_t>(code->kerLength));
}

// Works in two stages: everything is tested and, on commit, copied into new lists; only then is
// the old code replaced. nlin, ncol and nmax bound the indices inside the lists, so they must be
// those of the matrix the code will run on.
int MA_ReadSparseCodeState(MA_SparseCode* code, int32_t nlin, int32_t ncol, int32_t nmax,
                           char** cursor, bool commit) {
  // A local cursor is advanced, so the caller's moves only on success.
  char* at = *cursor;
  int32_t h[CODE_INTS];
  for (int32_t& word : h) word = GetInt32(&at);
  const int32_t decLength = h[0], solLength = h[1], solForwardEnd = h[2], kerLength = h[3],
                nelAfter = h[4];
  const int32_t rank = h[5], present = h[13];
  const int32_t k = nlin < ncol ? nlin : ncol;
  // The codes are made of triples, hence the tests for divisibility by three. Keeping rank within
  // 0 to k also keeps zeroCount and ncol - rank from going negative.
  if (h[14] != nlin || h[15] != ncol || decLength < 0 || decLength % 3 != 0 || solLength < 0 ||
      solLength % 3 != 0 || solForwardEnd < 0 || solForwardEnd > solLength ||
      solForwardEnd % 3 != 0 || kerLength < 0 || kerLength % 3 != 0 || rank < 0 || rank > k ||
      nelAfter < 0 || nelAfter > nmax || (present != 0 && present != 1))
    return 1;
  double tolerances[4];
  for (double& t : tolerances) t = GetDouble(&at);

  // Null marks a list not built, which makes the common cleanup below valid after a failure at any
  // point. It is also what an absent code installs.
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
    // The lists are taken in the order they were written, each starting where the last one ended,
    // and the chain stops at the first refusal. In isort and jsort the extra last entry is carried
    // without a range test.
    ok = TakeList(&at, decLength, commit ? &dec : nullptr,
                  [&](int32_t i, const char* raw) {
                    if (i % 3 != 0) return true;
                    const int32_t x = entry(raw, i), y = entry(raw, i + 1), z = entry(raw, i + 2);
                    if (!in(x, 0, nmax)) return false;
                    if (y == -1) return z == -1;
                    // The third word has three forms: -1, a position, or a position p kept as -p -
                    // 2. So -2 stands for 0 and -7 for 5, which leaves -1 free as a mark.
                    return in(y, 0, nmax) &&
                           (z == -1 || in(z, 0, nmax) || (z <= -2 && in(-z - 2, 0, nmax)));
                  }) &&
         TakeList(&at, solLength, commit ? &sol : nullptr,
                  [&](int32_t i, const char* raw) {
                    if (i % 3 != 0) return true;
                    const int32_t line = entry(raw, i), p = entry(raw, i + 1),
                                  e = entry(raw, i + 2);
                    if (!in(line, 0, nlin)) return false;
                    // The third word decides what the second one is: with -1 it is an element
                    // position, otherwise it is a line and the third word is the position.
                    return e == -1 ? in(p, 0, nmax) : (in(p, 0, nlin) && in(e, 0, nmax));
                  }) &&
         TakeList(
             &at, nlin + 1, commit ? &isort : nullptr,
             [&](int32_t i, const char* raw) { return i == nlin || in(entry(raw, i), 0, nlin); }) &&
         TakeList(
             &at, ncol + 1, commit ? &jsort : nullptr,
             [&](int32_t i, const char* raw) { return i == ncol || in(entry(raw, i), 0, ncol); }) &&
         TakeList(&at, zeroCount, commit ? &zero : nullptr,
                  [&](int32_t i, const char* raw) { return in(entry(raw, i), 0, nlin); }) &&
         TakeList(&at, kerLength, commit ? &ker : nullptr, [&](int32_t i, const char* raw) {
           if (i % 3 != 0) return true;
           // The middle word is bounded by ncol - rank: with 5 columns and rank 3 it can be 0 or
           // 1.
           return in(entry(raw, i), 0, nmax) && in(entry(raw, i + 1), 0, ncol - rank) &&
                  in(entry(raw, i + 2), 0, nlin);
         });
  }
  if (!ok) {
    // Lists built before the failure are released; free ignores those still null.
    for (int32_t* list : {dec, sol, isort, jsort, zero, ker}) std::free(list);
    return 1;
  }
  if (!commit) {
    *cursor = at;
    return 0;
  }
  // The old lists go only after the new ones are complete, so a refused block leaves the code
  // usable. The fields are set after this call, so whatever it resets is given its value again.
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
  // Ownership of the new lists passes to the code here.
  code->dec = dec;
  code->sol = sol;
  code->isort = isort;
  code->jsort = jsort;
  code->zeroLines = zero;
  code->ker = ker;
  *cursor = at;
  return 0;
}

namespace {

// The two pointers refer to bytes handed out by the reader and own nothing. They are char pointers
// because stored words need not be aligned for int32.
struct MatrixBlock {
  int32_t dim, nlin, ncol, nel, nmax, flags, starts;
  const char* cols;   // nel int32
  const char* lines;  // starts int32
};

bool TakeMatrixBlock(BlockReader* r, MatrixBlock* m) {
  for (int32_t* word : {&m->dim, &m->nlin, &m->ncol, &m->nel, &m->nmax, &m->flags, &m->starts})
    *word = r->Int();
  // The counts are tested before they become sizes, as a negative one would turn into a huge
  // size_t.
  if (!r->ok() || m->nel < 0 || m->nel > m->nmax || m->starts < 0) return false;
  r->Skip(sizeof(double) * static_cast<size_t>(m->nel));
  m->cols = r->Skip(sizeof(int32_t) * static_cast<size_t>(m->nel));
  m->lines = r->Skip(sizeof(int32_t) * static_cast<size_t>(m->starts));
  return r->ok();
}

bool SameInts(const char* stored, const int32_t* live, int32_t count) {
  // A count of zero is answered first, so that memcmp is not handed a null pointer for an empty
  // list.
  return count == 0 || std::memcmp(stored, live, sizeof(int32_t) * static_cast<size_t>(count)) == 0;
}

// The stored block has the live record's shape and, but for the values, its structure.
bool SameStructure(const MatrixBlock& m, const MA_SparseMatrix* live) {
  // Counts are compared before the lists, because the comparisons run to the live lengths. Flags
  // are left to the caller.
  return m.dim == live->dim && m.nlin == live->nlin && m.ncol == live->ncol &&
         m.nmax == live->nmax && m.nel == live->nel && m.starts == live->nlin + 1 &&
         SameInts(m.cols, live->col, live->nel) &&
         SameInts(m.lines, live->startline, live->nlin + 1);
}

}  // namespace

// Takes three blocks in a fixed order: the matrix, the pattern, then the code. Returns 0 when they
// fit the live records, which are only read, and 1 otherwise. *codePresent is set before the later
// tests, so it has meaning only with a result of 0.
int MA_CheckSparseStates(const MA_SparseMatrix* liveA, const MA_SparseMatrix* liveS,
                         const MA_SparseCode* liveCode, BlockReader* r, bool* codePresent) {
  MatrixBlock a{}, p{};
  if (!TakeMatrixBlock(r, &a) || !TakeMatrixBlock(r, &p)) return 1;
  // The pattern is the one this instance built: its block is the live one but for the values.
  if (!SameStructure(p, liveS) || p.flags != liveS->flags) return 1;
  const int32_t nlin = liveS->nlin, ncol = liveS->ncol;
  // a.nel is not compared here, since elimination can change the number of elements. It is tested
  // later, against the pattern or against the replayed count.
  if (a.dim != liveA->dim || a.nlin != nlin || a.ncol != ncol || a.nmax != liveA->nmax ||
      a.starts != nlin + 1 || (a.flags != 0 && a.flags != MA_DECOMPOSED_FLAG))
    return 1;

  int32_t h[CODE_INTS];
  for (int32_t& word : h) word = r->Int();
  const char* tolerances = r->Skip(4 * sizeof(double));
  if (!r->ok() || h[8] != liveCode->SparseDebug || h[14] != nlin || h[15] != ncol ||
      (h[13] != 0 && h[13] != 1))
    return 1;
  const double live[4] = {liveCode->piv_abs_tol, liveCode->piv_rel_tol, liveCode->gener_piv_scope,
                          liveCode->decomp_piv_scope};
  // The tolerances are compared bit for bit, so even 0.0 and -0.0 count as different.
  if (std::memcmp(tolerances, live, sizeof live) != 0) return 1;
  *codePresent = h[13] == 1;
  if (!*codePresent) {
    // No elimination yet: the code record as made, the matrix the pattern.
    const int32_t fresh[CODE_INTS] = {0, 0, 0, 0, 0, 0, -1, -1, h[8], 0, 0, 0, 0, 0, nlin, ncol};
    return std::memcmp(h, fresh, sizeof h) == 0 && a.flags == p.flags && SameStructure(a, liveS)
               ? 0
               : 1;
  }

  // The recorded elimination must be the one its pivot sequence gives on the pattern: it is
  // derived anew and compared, lists, factored structure and statistics alike.
  const int32_t decLength = h[0], solLength = h[1], kerLength = h[3], rank = h[5];
  const int32_t k = nlin < ncol ? nlin : ncol;
  if (decLength < 0 || solLength < 0 || kerLength < 0 || rank < 0 || rank > k) return 1;
  const char* dec = r->Skip(sizeof(int32_t) * static_cast<size_t>(decLength));
  const char* sol = r->Skip(sizeof(int32_t) * static_cast<size_t>(solLength));
  // The pivot orders are copied into vectors because the replay needs real int32 arrays; the other
  // lists are only compared as bytes.
  const std::vector<int32_t> isort = r->Ints(static_cast<size_t>(nlin) + 1);
  const std::vector<int32_t> jsort = r->Ints(static_cast<size_t>(ncol) + 1);
  const char* zero = r->Skip(sizeof(int32_t) * static_cast<size_t>(k - rank));
  const char* ker = r->Skip(sizeof(int32_t) * static_cast<size_t>(kerLength));
  if (!r->ok()) return 1;
  // The critical line and column are not among the replayed results compared below, so they get a
  // range test alone, with -1 allowed as in a fresh record.
  if (h[6] < -1 || h[6] >= nlin || h[7] < -1 || h[7] >= ncol) return 1;

  MA_SparseMatrix scratch;
  // Both records are initialised before any allocation, so the frees at the end are valid even if
  // an allocation or the replay fails.
  MA_InitSparse(&scratch);
  MA_SparseCode code;
  MA_InitSparseCode(&code);
  const size_t capacity = static_cast<size_t>(liveS->nmax > 0 ? liveS->nmax : 1);
  // The values stay zero when the replay starts: only positions, lists and counts are compared
  // afterwards.
  scratch.value = static_cast<double*>(std::calloc(capacity, sizeof(double)));
  scratch.col = static_cast<int32_t*>(std::calloc(capacity, sizeof(int32_t)));
  scratch.startline =
      static_cast<int32_t*>(std::calloc(static_cast<size_t>(nlin) + 1, sizeof(int32_t)));
  // The result starts as a refusal, so a failed allocation or replay is reported like a mismatch.
  int result = 1;
  if (scratch.value && scratch.col && scratch.startline) {
    scratch.dim = liveS->dim;
    scratch.nlin = nlin;
    scratch.ncol = ncol;
    scratch.nel = liveS->nel;
    scratch.nmax = liveS->nmax;
    // The replay works on a copy because it rewrites the structure, and the live pattern must stay
    // as built.
    std::memcpy(scratch.col, liveS->col, sizeof(int32_t) * static_cast<size_t>(liveS->nel));
    std::memcpy(scratch.startline, liveS->startline,
                sizeof(int32_t) * (static_cast<size_t>(nlin) + 1));
    if (MA_LequSparseReplay(&scratch, &code, isort.data(), jsort.data(), rank) == 0 && code.isort &&
        code.jsort) {
      // Lengths come before lists in this chain, so no comparison runs past a replayed list. The
      // statistics h[10], h[11] and h[12] must repeat the element count after elimination and the
      // two code lengths, while h[9] must be the pattern's own count.
      const bool same =
          code.decLength == decLength && code.solLength == solLength &&
          code.solForwardEnd == h[2] && code.kerLength == kerLength && code.nelAfter == h[4] &&
          code.rank == rank && h[9] == liveS->nel && h[10] == code.nelAfter && h[11] == decLength &&
          h[12] == solLength && SameInts(dec, code.dec, decLength) &&
          SameInts(sol, code.sol, solLength) &&
          std::memcmp(isort.data(), code.isort, sizeof(int32_t) * isort.size()) == 0 &&
          std::memcmp(jsort.data(), code.jsort, sizeof(int32_t) * jsort.size()) == 0 &&
          (rank == k || SameInts(zero, code.zeroLines, k - rank)) &&
          SameInts(ker, code.ker, kerLength) && a.flags == MA_DECOMPOSED_FLAG &&
          a.nel == code.nelAfter && SameInts(a.cols, scratch.col, a.nel) &&
          SameInts(a.lines, scratch.startline, nlin + 1);
      result = same ? 0 : 1;
    }
  }
  MA_FreeSparse(&scratch);
  MA_FreeSparseCode(&code);
  return result;
}

}  // namespace steering_cv
