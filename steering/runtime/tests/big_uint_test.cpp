// 96-bit time counts checked against 128-bit integer arithmetic of the compiler.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "nuv_big_uint.h"

namespace {

using u128 = unsigned __int128;
using i128 = __int128;

// The first value that no longer fits into three 32-bit words. The expected results compare with
// it to decide whether an operation must overflow.
constexpr u128 kTop = static_cast<u128>(1) << 96;

// Splits x into words with the least significant first; bits from 96 upwards are lost, so x must
// stay below kTop.
NUV_big_uint Big(u128 x) {
  return {
      {static_cast<uint32_t>(x), static_cast<uint32_t>(x >> 32), static_cast<uint32_t>(x >> 64)}};
}
u128 Value(const NUV_big_uint& b) {
  return static_cast<u128>(b.v[0]) | static_cast<u128>(b.v[1]) << 32 |
         static_cast<u128>(b.v[2]) << 64;
}
// The magnitude is below 2^96, so it fits a signed 128-bit integer and can be negated without
// overflow.
i128 Value(const NUV_big_int& b) {
  const i128 m =
      static_cast<i128>(b.v[0]) | static_cast<i128>(b.v[1]) << 32 | static_cast<i128>(b.v[2]) << 64;
  return b.sign < 0 ? -m : m;
}
// Zero gets the sign 1, the same form that the signed tests below expect of a zero result.
NUV_big_int BigSigned(i128 x) {
  NUV_big_int r;
  const u128 m = static_cast<u128>(x < 0 ? -x : x);
  const NUV_big_uint w = Big(m);
  for (int i = 0; i < 3; ++i) r.v[i] = w.v[i];
  r.sign = x < 0 ? -1 : 1;
  return r;
}

// The weight of one word, 2^32: word i counts in units of W to the power i.
constexpr u128 W = static_cast<u128>(1) << 32;
// Values around every word boundary, so that sums and differences carry and borrow across all
// three words.
const u128 kValues[] = {
    0,
    1,
    2,
    W - 1,
    W,
    W + 1,
    W* W - 1,  // words max, max, 0
    W* W,      // 0, 0, 1
    W* W + W - 1,
    (W - 1) * W* W,   // 0, 0, max
    kTop - 1,         // max, max, max
    kTop - W* W - 1,  // the largest time count
    0x123456789ABCDEF0ull,
    (static_cast<u128>(0xDEADBEEFu) << 64) | 0x0123456789ABCDEFull,
};

// Runs every pair of values in both orders. The sum of two 96-bit values stays below 2^97, so the
// reference arithmetic cannot wrap. The comparisons come first because the addition changes x, and
// the later operations start from fresh copies of a.
TEST(BigUint, AddSubtractAndCompareMatchWideIntegers) {
  for (u128 a : kValues) {
    for (u128 b : kValues) {
      NUV_big_uint x = Big(a);
      const NUV_big_uint y = Big(b);
      EXPECT_EQ(NUV_big_uint_less(&x, &y), a < b ? 1 : 0);
      EXPECT_EQ(NUV_big_uint_greater(&x, &y), a > b ? 1 : 0);
      EXPECT_EQ(NUV_big_uint_equal(&x, &y), a == b ? 1 : 0);

      const bool fits = a + b < kTop;
      EXPECT_EQ(NUV_big_uint_add(&x, &y), fits ? 1 : 0);
      EXPECT_TRUE(Value(x) == (fits ? a + b : a));  // an overflow leaves the operand alone

      NUV_big_uint s = Big(a);
      // Success is reported as 3 here, not 1. On overflow the result is 0 and the operand becomes
      // the largest 96-bit value, whereas the plain addition keeps it.
      EXPECT_EQ(NUV_big_uint_add_saturate(&s, &y), fits ? 3 : 0);
      EXPECT_TRUE(Value(s) == (fits ? a + b : kTop - 1));

      NUV_big_uint d = Big(a);
      EXPECT_EQ(NUV_big_uint_sub(&d, &y), a >= b ? 1 : 0);
      EXPECT_TRUE(Value(d) == (a >= b ? a - b : a));
    }
  }
  // The smallest overflow: adding 1 to three full words carries through all of them and out of the
  // top.
  NUV_big_uint m = Big(kTop - 1);
  const NUV_big_uint one = Big(1);
  EXPECT_EQ(NUV_big_uint_add(&m, &one), 0);
  EXPECT_STREQ(NUV_big_uint_failed_check(), "NUV_big_uint: i+1 < NUV_big_uint_size");
}

TEST(BigUint, IncrementDecrementCarryAndBorrow) {
  for (u128 a : kValues) {
    NUV_big_uint x = Big(a);
    // Only the largest value, kTop - 1, has no successor, and only 0 has no predecessor below. In
    // these two cases just the return value is checked, not what is left in the operand.
    EXPECT_EQ(NUV_big_uint_increment(&x), a + 1 < kTop ? 1 : 0);
    if (a + 1 < kTop) {
      EXPECT_TRUE(Value(x) == a + 1);
    }
    NUV_big_uint y = Big(a);
    EXPECT_EQ(NUV_big_uint_decrement(&y), a > 0 ? 1 : 0);
    if (a > 0) {
      EXPECT_TRUE(Value(y) == a - 1);
    }
    NUV_big_uint z = Big(a);
    if (a + W < kTop) {
      // The carry enters at word 1, so it adds 2^32 instead of 1.
      EXPECT_EQ(NUV_big_uint_carry(&z, 1), 1);
      EXPECT_TRUE(Value(z) == a + W);
    }
    // x has been incremented by now, so the expectation reads it back instead of using a.
    EXPECT_EQ(NUV_big_uint_above_one(&x), Value(x) > 1 ? 1 : 0);
  }
  // A carry into the top word fails when that word is already full, as no fourth word can take it.
  NUV_big_uint top = Big(kTop - 1);
  EXPECT_EQ(NUV_big_uint_carry(&top, 2), 0);
  EXPECT_STREQ(NUV_big_uint_failed_check(), "NUV_big_uint: 0");
}

// Round half down of an exact double, by wide integers.
u128 RoundHalfDown(double q) {
  // The fraction q - f is exact for doubles, so a half is recognised as such: 2.5 gives 2 and 2.6
  // gives 3.
  const double f = std::floor(q);
  const u128 whole = static_cast<u128>(f);
  return q - f > 0.5 ? whole + 1 : whole;
}

// The ratios cover halves, quotients below 1 and results that need one, two or three words.
// 4294967295.7 is a special case, as rounding up lifts it from the largest one-word value to 2^32,
// which needs the second word.
TEST(BigUint, CountOfARatioRoundsToNearestWithHalvesDown) {
  const double kRatios[][2] = {
      {2.5, 1},
      {3.5, 1},
      {2.6, 1},
      {0.7, 1},
      {1, 1},
      {4294967296.4, 1},
      {4294967295.7, 1},
      {18446744073709551616.0, 1},
      {1.5 * 18446744073709551616.0, 1},
      {79228162514264337593543950335.0 / 2, 1},
      {3.0, 2},
      {12345.0, 0.25},
      {9.0e15 + 1.0, 1},
      {0.0, 5.0},
  };
  for (const auto& r : kRatios) {
    NUV_big_uint v = Big(99);
    ASSERT_EQ(NUV_big_uint_from_ratio(&v, r[0], r[1]), 1) << r[0];
    const double q = r[0] / r[1];
    // Quotients below 1 are not rounded but give 0, so 0.7 yields 0 although 1 is nearer.
    const u128 expected = q < 1.0 ? 0 : RoundHalfDown(q);
    EXPECT_TRUE(Value(v) == expected) << r[0] << "/" << r[1];
  }
  // A time of 0.3 s in steps of 1e-8 s.
  NUV_big_uint steps;
  // Neither 0.3 nor 1e-8 is exact in binary, so the quotient may miss the integer slightly.
  // Rounding to nearest absorbs that, while truncation could lose a step.
  NUV_big_uint_from_ratio(&steps, 0.3, 1e-8);
  EXPECT_TRUE(Value(steps) == 30000000u);
}

// Each case violates one check and expects its text. NAN fails the first one because comparisons
// with it are false, 1e300 / 1e-300 would exceed the range of a double, and 2^96 needs a fourth
// word.
TEST(BigUint, CountChecksFailWithTheirNames) {
  const struct {
    double a, b;
    const char* check;
  } cases[] = {
      {-1.0, 1.0, "NUV_big_uint: v2 >= 0.0"},
      {1.0, 0.0, "NUV_big_uint: res > 0.0"},
      {NAN, 1.0, "NUV_big_uint: v2 >= 0.0"},
      {1e300, 1e-300, "NUV_big_uint: (res >= 1.0) || ((res < 1.0) && (v2 <= res * DBL_MAX))"},
      {79228162514264337593543950336.0, 1.0, "NUV_big_uint: imax < NUV_big_uint_size"},
  };
  for (const auto& c : cases) {
    NUV_big_uint v = Big(7);
    EXPECT_EQ(NUV_big_uint_from_ratio(&v, c.a, c.b), 0);
    EXPECT_STREQ(NUV_big_uint_failed_check(), c.check);
    // The starting value 7 must survive, which shows that a failed conversion does not write to
    // the result.
    EXPECT_TRUE(Value(v) == 7u);
  }
}

// The distance from |x| to the next larger double, used as a tolerance that scales with the
// result. For 0 it is the smallest subnormal number, so the check there is practically exact.
double Ulp(double x) { return std::nextafter(std::fabs(x), INFINITY) - std::fabs(x); }

TEST(BigUint, TimeOfACountMatchesTheWideProduct) {
  const double kBases[] = {1.0, 0.5, 1e-8, 3.0, 0.001, 1024.0};
  for (u128 a : kValues) {
    for (double base : kBases) {
      int32_t ok = 0;
      const NUV_big_uint v = Big(a);
      const double got = NUV_big_uint_to_real(&v, base, &ok);
      EXPECT_EQ(ok, 1);
      const long double exact = static_cast<long double>(a) * base;
      // Two units are allowed because both the computed result and the reference product are
      // rounded.
      EXPECT_LE(std::fabs(got - static_cast<double>(exact)), 2 * Ulp(static_cast<double>(exact)))
          << static_cast<double>(a) << " * " << base;
    }
  }
  // The words 5 and 1 stand for 5 + 2^32. This product is exact in a double, so it can be compared
  // without a tolerance.
  const NUV_big_uint spec = {{5, 1, 0}};
  EXPECT_EQ(NUV_big_uint_to_real(&spec, 0.5), (5.0 + 4294967296.0) * 0.5);
  int32_t ok = 1;
  // A negative step is refused: DBL_MAX is returned and ok is cleared, which is why ok starts at 1
  // here.
  EXPECT_EQ(NUV_big_uint_to_real(&spec, -1.0, &ok), DBL_MAX);
  EXPECT_EQ(ok, 0);
  EXPECT_STREQ(NUV_big_uint_failed_check(), "NUV_big_uint: res >= 0.0");
  const double largest = NUV_big_uint_max_real(1e-8);
  EXPECT_NEAR(largest, static_cast<double>(static_cast<long double>(kTop - W * W - 1) * 1e-8L),
              Ulp(largest) * 2);
}

// The divisors are powers of two, so the expected quotient can be formed exactly with shifts.
TEST(BigUint, DivisionByARealRoundsTheQuotient) {
  const u128 kCounts[] = {0, 1, 7, 8, 9, 1000003, W + 5, (W * 1000) + 3};
  const int kShifts[] = {0, 1, 2, 3, 10};
  for (u128 a : kCounts) {
    for (int k : kShifts) {
      NUV_big_uint v = Big(a);
      ASSERT_EQ(NUV_big_uint_div_real(&v, std::ldexp(1.0, k)), 1);
      // Adding half - 1 before the shift rounds halves down: 7 / 2 gives (7 + 0) >> 1 = 3, and 7 /
      // 4 gives (7 + 1) >> 2 = 2. A shift of 0 has no half and is handled separately, as the
      // formula would give a - 1.
      const u128 half = k > 0 ? (static_cast<u128>(1) << (k - 1)) : 0;
      // Halves round down; a quotient below 1 gives 0.
      const u128 expected = a < (static_cast<u128>(1) << k) ? 0 : k == 0 ? a : (a + half - 1) >> k;
      EXPECT_TRUE(Value(v) == expected) << static_cast<double>(a) << " / 2^" << k;
    }
  }
  NUV_big_uint v = Big(10);
  EXPECT_EQ(NUV_big_uint_div_real(&v, 0.0), 0);
}

// The pairs include sums that keep the sign, change it and cancel to zero, such as -5 + 7 and -5 +
// 5, partly with borrows across words.
TEST(BigInt, SignedSumsMatchWideIntegers) {
  const i128 kSigned[] = {0,
                          5,
                          -5,
                          7,
                          -7,
                          static_cast<i128>(W),
                          -static_cast<i128>(W) - 3,
                          static_cast<i128>(W * W) + 1,
                          -static_cast<i128>(W * W)};
  const u128 kUnsigned[] = {0, 5, 7, W - 1, W, W * W};
  for (i128 a : kSigned) {
    for (u128 u : kUnsigned) {
      const NUV_big_uint b = Big(u);
      NUV_big_int x = BigSigned(a);
      ASSERT_EQ(NUV_big_int_add_uint(&x, &b), 1);
      EXPECT_TRUE(Value(x) == a + static_cast<i128>(u));
      // A zero result must carry the sign 1, because Value maps both signs of zero to 0 and could
      // not show the difference.
      if (Value(x) == 0) {
        EXPECT_EQ(x.sign, 1);
      }
      NUV_big_int y = BigSigned(a);
      ASSERT_EQ(NUV_big_int_sub_uint(&y, &b), 1);
      EXPECT_TRUE(Value(y) == a - static_cast<i128>(u));
      if (Value(y) == 0) {
        EXPECT_EQ(y.sign, 1);
      }
    }
  }
  NUV_big_int m5 = BigSigned(-5);
  const NUV_big_uint five = Big(5);
  NUV_big_int_add_uint(&m5, &five);
  EXPECT_EQ(m5.sign, 1);
}

TEST(BigInt, SignedCountAndTime) {
  NUV_big_int v;
  ASSERT_EQ(NUV_big_int_from_ratio(&v, -2.6, 1.0), 1);
  // The magnitude is rounded and the sign kept apart, so -2.6 becomes 3 with sign -1 and reads
  // back as -3.
  EXPECT_EQ(v.v[0], 3u);
  EXPECT_EQ(v.sign, -1);
  EXPECT_EQ(NUV_big_int_to_real(&v, 1.0), -3.0);
  ASSERT_EQ(NUV_big_int_from_ratio(&v, -0.2, 1.0), 1);
  EXPECT_EQ(v.sign, 1);  // zero is positive
  NUV_big_int_set_max(&v);
  EXPECT_EQ(v.v[2], 0xFFFFFFFFu);
  NUV_big_int_zero(&v);
  EXPECT_EQ(NUV_big_int_to_real(&v, 2.0), 0.0);
}

}  // namespace
