// 96-bit exact time counts.
#include "nuv_big_uint.h"

#include <cfloat>
#include <cmath>

namespace {

// Only Fail writes this pointer and a successful call doesn't clear it, so
// NUV_big_uint_failed_check is meaningful only right after a call has reported failure.
const char* g_failedCheck = nullptr;

// Adjacent string literals are joined at compile time, so the argument has to be a literal. The
// result has static storage, which Fail needs because it keeps only the pointer.
#define NUV_CHECK_TEXT(condition) "NUV_big_uint: " condition

// Returning 0 lets a caller record the check and leave with its failure code in one statement.
int32_t Fail(const char* check) {
  g_failedCheck = check;
  return 0;
}

constexpr double kWord = 4294967296.0;  // 2^32

// Magnitude arithmetic on three words; false when the result leaves 96 bits.
bool AddWords(uint32_t* a, const uint32_t* b) {
  uint64_t carry = 0;
  // The sum is built apart from a, so a keeps its old value when the carry leaves the top word.
  uint32_t sum[NUV_big_uint_size];
  for (int i = 0; i < NUV_big_uint_size; ++i) {
    const uint64_t s = static_cast<uint64_t>(a[i]) + b[i] + carry;
    sum[i] = static_cast<uint32_t>(s);
    // Word 0 is the lowest: 0xFFFFFFFF + 1 gives s = 2^32, so sum[0] becomes 0 and 1 is carried
    // into word 1.
    carry = s >> 32;
  }
  if (carry) return false;
  for (int i = 0; i < NUV_big_uint_size; ++i) a[i] = sum[i];
  return true;
}

// Computes a - b. If b is larger, the final borrow makes it return false with a unchanged.
bool SubWords(uint32_t* a, const uint32_t* b) {
  int64_t borrow = 0;
  uint32_t diff[NUV_big_uint_size];
  for (int i = 0; i < NUV_big_uint_size; ++i) {
    // The signed 64-bit difference may go negative, and the cast then wraps it modulo 2^32: 0 - 1
    // gives -1, stored as 0xFFFFFFFF with a borrow of 1.
    const int64_t d = static_cast<int64_t>(a[i]) - b[i] - borrow;
    diff[i] = static_cast<uint32_t>(d);
    borrow = d < 0 ? 1 : 0;
  }
  if (borrow) return false;
  for (int i = 0; i < NUV_big_uint_size; ++i) a[i] = diff[i];
  return true;
}

int CompareWords(const uint32_t* a, const uint32_t* b) {
  // The highest differing word decides, so the scan has to run from the top down.
  for (int i = NUV_big_uint_size - 1; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// Adds 2^(32k). The loop looks for the first word that can take the carry before it writes
// anything, so v is unchanged when all words from k upward are full.
int32_t CarryWords(uint32_t* v, int32_t k) {
  if (k < 0 || k >= NUV_big_uint_size) return Fail(NUV_CHECK_TEXT("0"));
  for (int32_t i = k; i < NUV_big_uint_size; ++i) {
    if (v[i] != NUV_big_uint_max) {
      ++v[i];
      // The words passed over were all at the maximum and wrap to 0: {max, 5, 0} with k = 0
      // becomes {0, 6, 0}.
      for (int32_t j = k; j < i; ++j) v[j] = 0;
      return 1;
    }
  }
  return Fail(NUV_CHECK_TEXT("0"));
}

// Subtracts 2^(32k), the mirror image of CarryWords: {0, 5, 0} with k = 0 becomes {max, 4, 0}.
// With no nonzero word from k upward it fails and leaves v alone.
int32_t BorrowWords(uint32_t* v, int32_t k) {
  if (k < 0 || k >= NUV_big_uint_size) return Fail(NUV_CHECK_TEXT("0"));
  for (int32_t i = k; i < NUV_big_uint_size; ++i) {
    if (v[i] != 0) {
      --v[i];
      for (int32_t j = k; j < i; ++j) v[j] = NUV_big_uint_max;
      return 1;
    }
  }
  return Fail(NUV_CHECK_TEXT("0"));
}

bool IsZeroWords(const uint32_t* v) { return v[0] == 0 && v[1] == 0 && v[2] == 0; }

// Count of a / b for a >= 0 into three words (steps 2 to 6 of the conversion).
int32_t RatioWords(uint32_t* out, double a, double b, const char* rangeCheck) {
  // Filled locally and copied to out at the end, so a failure halfway leaves the caller's words
  // untouched.
  uint32_t w[NUV_big_uint_size] = {0, 0, 0};
  // A ratio below one counts as 0 without rounding: 3/4 gives 0, whereas 7/4 goes through the
  // rounding below and gives 2.
  if (a == 0.0 || b > a) {
    for (int i = 0; i < NUV_big_uint_size; ++i) out[i] = 0;
    return 1;
  }
  if (a == b) {
    out[0] = 1;
    out[1] = out[2] = 0;
    return 1;
  }
  // Makes sure that a / b cannot overflow for a finite a. An infinite a passes when b >= 1 and is
  // stopped by the word count loop instead.
  if (!((b >= 1.0) || ((b < 1.0) && (a <= b * DBL_MAX)))) return Fail(rangeCheck);
  double q = a / b;
  int imax = 0;
  // Finds the highest word needed. For q = 2^40 the first test sees 2^40 >= 2^32 and the second
  // sees 2^8, so imax is 1. A q of 2^96 or more fails.
  while (std::ldexp(q, -32 * imax) >= kWord) {
    ++imax;
    if (!(imax < NUV_big_uint_size)) return Fail(NUV_CHECK_TEXT("imax < NUV_big_uint_size"));
  }
  // Peels off one word at a time from the top, leaving a remainder below d: q = 2^33 + 5 gives
  // w[1] = 2 and leaves 5 for the low word.
  for (int k = imax; k >= 1; --k) {
    const double d = std::ldexp(1.0, 32 * k);
    const double quo = q / d;
    if (!(quo < static_cast<double>(NUV_big_uint_max) + 1.0)) {
      return Fail(NUV_CHECK_TEXT("quo / base < (NUV_real)(NUV_big_uint_max)+1.0"));
    }
    const double word = std::floor(quo);
    w[k] = static_cast<uint32_t>(word);
    q -= word * d;
  }
  // For example 2.5 gives ceil(2.0) = 2 and 2.6 gives ceil(2.1) = 3.
  const double rounded = std::ceil(q - 0.5);  // halves round down
  // Rounding can reach 2^32, which no longer fits the word: 4294967295.75 rounds to 4294967296.
  // Setting the word to its maximum and adding one turns it into 0 with a carry into word 1.
  if (rounded > 4294967295.0) {
    w[0] = NUV_big_uint_max;
    if (!CarryWords(w, 0)) return 0;
  } else {
    w[0] = static_cast<uint32_t>(rounded < 0.0 ? 0.0 : rounded);
  }
  for (int i = 0; i < NUV_big_uint_size; ++i) out[i] = w[i];
  return 1;
}

double WordsToReal(const uint32_t* v, double base, int32_t* ok) {
  if (ok) *ok = 1;
  // Written as a negated comparison so that NaN is refused too. A failure returns DBL_MAX, and ok
  // may be null.
  if (!(base >= 0.0)) {
    Fail(NUV_CHECK_TEXT("res >= 0.0"));
    if (ok) *ok = 0;
    return DBL_MAX;
  }
  double val = 0.0;
  bool big = false;
  double scale = base;
  for (int i = 0; i < NUV_big_uint_size; ++i) {
    const double word = static_cast<double>(v[i]);
    // Once big is set, scale has stopped growing and no longer fits the word index, so only zero
    // words may follow.
    if (!(!big || v[i] == 0)) {
      Fail(NUV_CHECK_TEXT("(big == 0) || (v1->v[i] == 0)"));
      if (ok) *ok = 0;
      return DBL_MAX;
    }
    // Tests for overflow before adding. With scale >= 1 the product itself could overflow, hence
    // the division; below 1 the product stays under 2^32.
    if (!(((scale >= 1.0) && (word <= (DBL_MAX - val) / scale)) ||
          ((scale < 1.0) && (val + word * scale <= DBL_MAX)))) {
      Fail(NUV_CHECK_TEXT(
          "((base >= 1.0) && ((NUV_real)v1->v[i] <= (DBL_MAX - val) / base)) || ((base < 1.0) && "
          "(val + (NUV_real)v1->v[i] * base <= DBL_MAX))"));
      if (ok) *ok = 0;
      return DBL_MAX;
    }
    if (scale > DBL_MAX / kWord) big = true;
    val += word * scale;
    if (!big) scale *= kWord;
  }
  return val;
}

}  // namespace

const char* NUV_big_uint_failed_check() { return g_failedCheck; }

void NUV_big_uint_zero(NUV_big_uint* v) { v->v[0] = v->v[1] = v->v[2] = 0; }

void NUV_big_uint_set_max(NUV_big_uint* v) { v->v[0] = v->v[1] = v->v[2] = NUV_big_uint_max; }

void NUV_big_uint_copy(NUV_big_uint* dst, const NUV_big_uint* src) { *dst = *src; }

int32_t NUV_big_uint_is_zero(const NUV_big_uint* v) { return IsZeroWords(v->v) ? 1 : 0; }

int32_t NUV_big_uint_above_one(const NUV_big_uint* v) {
  return (v->v[1] != 0 || v->v[2] != 0 || v->v[0] > 1) ? 1 : 0;
}

int32_t NUV_big_uint_equal(const NUV_big_uint* a, const NUV_big_uint* b) {
  return CompareWords(a->v, b->v) == 0 ? 1 : 0;
}

int32_t NUV_big_uint_less(const NUV_big_uint* a, const NUV_big_uint* b) {
  return CompareWords(a->v, b->v) < 0 ? 1 : 0;
}

int32_t NUV_big_uint_greater(const NUV_big_uint* a, const NUV_big_uint* b) {
  return CompareWords(a->v, b->v) > 0 ? 1 : 0;
}

int32_t NUV_big_uint_add(NUV_big_uint* a, const NUV_big_uint* b) {
  return AddWords(a->v, b->v) ? 1 : Fail(NUV_CHECK_TEXT("i+1 < NUV_big_uint_size"));
}

// An exact sum returns 3, not 1. On overflow a is set to the maximum and 0 is returned, without
// recording a failed check.
int32_t NUV_big_uint_add_saturate(NUV_big_uint* a, const NUV_big_uint* b) {
  if (AddWords(a->v, b->v)) return 3;
  NUV_big_uint_set_max(a);
  return 0;
}

int32_t NUV_big_uint_sub(NUV_big_uint* a, const NUV_big_uint* b) {
  return SubWords(a->v, b->v) ? 1 : Fail(NUV_CHECK_TEXT("i+1 < NUV_big_uint_size"));
}

int32_t NUV_big_uint_increment(NUV_big_uint* v) { return CarryWords(v->v, 0); }
int32_t NUV_big_uint_decrement(NUV_big_uint* v) { return BorrowWords(v->v, 0); }
int32_t NUV_big_uint_carry(NUV_big_uint* v, int32_t k) { return CarryWords(v->v, k); }
int32_t NUV_big_uint_borrow(NUV_big_uint* v, int32_t k) { return BorrowWords(v->v, k); }

int32_t NUV_big_uint_from_ratio(NUV_big_uint* v, NUV_real a, NUV_real b) {
  if (!(a >= 0.0)) return Fail(NUV_CHECK_TEXT("v2 >= 0.0"));
  if (!(b > 0.0)) return Fail(NUV_CHECK_TEXT("res > 0.0"));
  return RatioWords(v->v, a, b,
                    NUV_CHECK_TEXT("(res >= 1.0) || ((res < 1.0) && (v2 <= res * DBL_MAX))"));
}

NUV_real NUV_big_uint_to_real(const NUV_big_uint* v, NUV_real base, int32_t* ok) {
  return WordsToReal(v->v, base, ok);
}

// Works through a double, so large counts lose their low bits. The result follows the rounding of
// RatioWords: 7 divided by 2 gives 3.5, stored as 3. On failure v keeps its value.
int32_t NUV_big_uint_div_real(NUV_big_uint* v, NUV_real x) {
  if (!(x > 0.0)) return Fail(NUV_CHECK_TEXT("res > 0.0"));
  int32_t ok = 1;
  const double value = WordsToReal(v->v, 1.0 / x, &ok);
  if (!ok) return 0;
  return NUV_big_uint_from_ratio(v, value, 1.0);
}

NUV_real NUV_big_uint_max_real(NUV_real base) {
  // The top word is one below its maximum on purpose. With base 1 the sum rounds to (2^32 - 1) *
  // 2^64, which still converts back, while three full words would round to 2^96 and be refused.
  const NUV_big_uint largest = {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFEu}};
  return WordsToReal(largest.v, base, nullptr);
}

void NUV_big_int_zero(NUV_big_int* v) {
  v->v[0] = v->v[1] = v->v[2] = 0;
  v->sign = 1;
}

void NUV_big_int_set_max(NUV_big_int* v) {
  v->v[0] = v->v[1] = v->v[2] = NUV_big_uint_max;
  v->sign = 1;
}

void NUV_big_int_from_uint(NUV_big_int* dst, const NUV_big_uint* src) {
  for (int i = 0; i < NUV_big_uint_size; ++i) dst->v[i] = src->v[i];
  dst->sign = 1;
}

namespace {

// magnitude := u - magnitude with the given sign (sign 1 when the difference is 0).
void ReverseDifference(NUV_big_int* v, const NUV_big_uint* u, int32_t sign) {
  uint32_t diff[NUV_big_uint_size] = {u->v[0], u->v[1], u->v[2]};
  // Both callers come here only when the magnitude is at most u, so the subtraction cannot fail
  // and its result needs no test.
  SubWords(diff, v->v);
  for (int i = 0; i < NUV_big_uint_size; ++i) v->v[i] = diff[i];
  v->sign = IsZeroWords(v->v) ? 1 : sign;
}

}  // namespace

int32_t NUV_big_int_add_uint(NUV_big_int* v, const NUV_big_uint* u) {
  if (v->sign >= 0)
    return AddWords(v->v, u->v) ? 1 : Fail(NUV_CHECK_TEXT("i+1 < NUV_big_uint_size"));
  // For v = -5 and u = 3 the magnitude shrinks to 2 and the sign stays, giving -2. For v = -3 and
  // u = 5 the operands are swapped, giving +2.
  if (CompareWords(v->v, u->v) > 0) {
    SubWords(v->v, u->v);
  } else {
    ReverseDifference(v, u, 1);
  }
  return 1;
}

int32_t NUV_big_int_sub_uint(NUV_big_int* v, const NUV_big_uint* u) {
  if (v->sign < 0)
    return AddWords(v->v, u->v) ? 1 : Fail(NUV_CHECK_TEXT("i+1 < NUV_big_uint_size"));
  if (CompareWords(v->v, u->v) > 0) {
    SubWords(v->v, u->v);
  } else {
    // For v = 3 and u = 5 this stores 2 with sign -1. Equal operands come here too and end as 0
    // with sign 1.
    ReverseDifference(v, u, -1);
  }
  return 1;
}

// Carry and borrow act on the magnitude alone, so a carry moves a negative value further from
// zero.
int32_t NUV_big_int_carry(NUV_big_int* v, int32_t k) { return CarryWords(v->v, k); }
int32_t NUV_big_int_borrow(NUV_big_int* v, int32_t k) { return BorrowWords(v->v, k); }

int32_t NUV_big_int_from_ratio(NUV_big_int* v, NUV_real a, NUV_real b) {
  if (std::isnan(a)) return Fail(NUV_CHECK_TEXT("v2 >= 0.0"));
  if (!(b > 0.0)) return Fail(NUV_CHECK_TEXT("res > 0.0"));
  uint32_t words[NUV_big_uint_size];
  if (!RatioWords(words, std::fabs(a), b,
                  NUV_CHECK_TEXT("(res >= 1.0) || ((res < 1.0) && (v <= res * DBL_MAX))"))) {
    return 0;
  }
  for (int i = 0; i < NUV_big_uint_size; ++i) v->v[i] = words[i];
  // The ratio is rounded as a magnitude, so -2.5 becomes -2. A result of 0 gets sign 1 even when a
  // was negative.
  v->sign = (a >= 0.0 || IsZeroWords(words)) ? 1 : -1;
  return 1;
}

NUV_real NUV_big_int_to_real(const NUV_big_int* v, NUV_real base, int32_t* ok) {
  const double value = WordsToReal(v->v, base, ok);
  // The sign is applied after a failed conversion too, so a negative v then yields -DBL_MAX.
  return v->sign < 0 ? -value : value;
}
