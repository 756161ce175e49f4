// Exact time counts: unsigned and signed integers of 96 bits (three 32-bit words, least
// significant first), and their conversion from and to times.
//
// Operations with checks return 1 on success and 0 when a check failed; then the operand is
// left as it was and NUV_big_uint_failed_check() names the check ("NUV_big_uint: <condition>").
#pragma once

#include "nuv_model.h"

void NUV_big_uint_zero(NUV_big_uint* v);
void NUV_big_uint_set_max(NUV_big_uint* v);
void NUV_big_uint_copy(NUV_big_uint* dst, const NUV_big_uint* src);
int32_t NUV_big_uint_is_zero(const NUV_big_uint* v);
int32_t NUV_big_uint_above_one(const NUV_big_uint* v);
int32_t NUV_big_uint_equal(const NUV_big_uint* a, const NUV_big_uint* b);
int32_t NUV_big_uint_less(const NUV_big_uint* a, const NUV_big_uint* b);
int32_t NUV_big_uint_greater(const NUV_big_uint* a, const NUV_big_uint* b);
int32_t NUV_big_uint_add(NUV_big_uint* a, const NUV_big_uint* b);
// a := a + b; on a carry out of the top word a := the maximum and the result is 0, else 3.
int32_t NUV_big_uint_add_saturate(NUV_big_uint* a, const NUV_big_uint* b);
int32_t NUV_big_uint_sub(NUV_big_uint* a, const NUV_big_uint* b);  // requires a >= b
int32_t NUV_big_uint_increment(NUV_big_uint* v);
int32_t NUV_big_uint_decrement(NUV_big_uint* v);
int32_t NUV_big_uint_carry(NUV_big_uint* v, int32_t k);   // adds 1 to word k, carrying upward
int32_t NUV_big_uint_borrow(NUV_big_uint* v, int32_t k);  // subtracts 1 from word k
// v := a / b rounded to the nearest count (halves down); ratios below 1 give 0.
int32_t NUV_big_uint_from_ratio(NUV_big_uint* v, NUV_real a, NUV_real b);
// v * base as a double; *ok (optional) is 0 when a check failed, and the result is then DBL_MAX.
NUV_real NUV_big_uint_to_real(const NUV_big_uint* v, NUV_real base, int32_t* ok = nullptr);
int32_t NUV_big_uint_div_real(NUV_big_uint* v, NUV_real x);  // v := v / x rounded; x > 0
NUV_real NUV_big_uint_max_real(NUV_real base);

void NUV_big_int_zero(NUV_big_int* v);
void NUV_big_int_set_max(NUV_big_int* v);
void NUV_big_int_from_uint(NUV_big_int* dst, const NUV_big_uint* src);
int32_t NUV_big_int_add_uint(NUV_big_int* v, const NUV_big_uint* u);
int32_t NUV_big_int_sub_uint(NUV_big_int* v, const NUV_big_uint* u);
int32_t NUV_big_int_carry(NUV_big_int* v, int32_t k);
int32_t NUV_big_int_borrow(NUV_big_int* v, int32_t k);
int32_t NUV_big_int_from_ratio(NUV_big_int* v, NUV_real a, NUV_real b);
NUV_real NUV_big_int_to_real(const NUV_big_int* v, NUV_real base, int32_t* ok = nullptr);

// The last failed check, or null when none failed since the start.
const char* NUV_big_uint_failed_check();
