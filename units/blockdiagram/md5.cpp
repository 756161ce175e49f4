/*
 * Computes the MD5 digest of a buffer held in memory and prints it as hexadecimal text. ComputeMd5
 * feeds each whole 64-byte block to ProcessBlock, then one or two padded blocks made from the
 * rest. The four words of Md5Digest are the only state passed from block to block, so the blocks
 * must be processed in order.
 */
#include "md5.h"

#include <cstdio>
#include <cstring>

namespace {

// floor(|sin(i + 1)| * 2^32) for i = 0..63.
constexpr uint32_t kSineTable[64] = {
    0xd76aa478u, 0xe8c7b756u, 0x242070dbu, 0xc1bdceeeu, 0xf57c0fafu, 0x4787c62au, 0xa8304613u,
    0xfd469501u, 0x698098d8u, 0x8b44f7afu, 0xffff5bb1u, 0x895cd7beu, 0x6b901122u, 0xfd987193u,
    0xa679438eu, 0x49b40821u, 0xf61e2562u, 0xc040b340u, 0x265e5a51u, 0xe9b6c7aau, 0xd62f105du,
    0x02441453u, 0xd8a1e681u, 0xe7d3fbc8u, 0x21e1cde6u, 0xc33707d6u, 0xf4d50d87u, 0x455a14edu,
    0xa9e3e905u, 0xfcefa3f8u, 0x676f02d9u, 0x8d2a4c8au, 0xfffa3942u, 0x8771f681u, 0x6d9d6122u,
    0xfde5380cu, 0xa4beea44u, 0x4bdecfa9u, 0xf6bb4b60u, 0xbebfbc70u, 0x289b7ec6u, 0xeaa127fau,
    0xd4ef3085u, 0x04881d05u, 0xd9d4d039u, 0xe6db99e5u, 0x1fa27cf8u, 0xc4ac5665u, 0xf4292244u,
    0x432aff97u, 0xab9423a7u, 0xfc93a039u, 0x655b59c3u, 0x8f0ccc92u, 0xffeff47du, 0x85845dd1u,
    0x6fa87e4fu, 0xfe2ce6e0u, 0xa3014314u, 0x4e0811a1u, 0xf7537e82u, 0xbd3af235u, 0x2ad7d2bbu,
    0xeb86d391u,
};

// Left rotations of each round, by position within the round's groups of four.
constexpr unsigned kShifts[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// `n` must lie in 1..31, since a shift by 32 is undefined; the table holds 4 to 23. Rotating
// 0x80000001 by 4 gives 0x18.
constexpr uint32_t RotateLeft(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

void ProcessBlock(Md5Digest* state, const unsigned char block[64]) {
  uint32_t x[16];
  // Words are built from single bytes, lowest first, so neither host byte order nor alignment
  // matters: 01 02 03 04 becomes 0x04030201.
  for (int i = 0; i < 16; ++i)
    x[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
           static_cast<uint32_t>(block[4 * i + 2]) << 16 |
           static_cast<uint32_t>(block[4 * i + 3]) << 24;

  uint32_t a = state->a, b = state->b, c = state->c, d = state->d;
  for (unsigned i = 0; i < 64; ++i) {
    const unsigned round = i / 16;
    uint32_t f;
    unsigned k;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        k = i;
        break;
      case 1:
        f = (b & d) | (c & ~d);
        // Each round reads all 16 words in another order: here i = 16, 17 pick words 1 and 6.
        k = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        k = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        k = (7 * i) % 16;
        break;
    }
    // Computed before the words move, because it needs the old `a`; the sums wrap modulo 2^32 as
    // MD5 requires.
    const uint32_t rotated = RotateLeft(a + f + x[k] + kSineTable[i], kShifts[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = b + rotated;
  }
  // Adding to the incoming state, not replacing it, chains this block to those before it.
  state->a += a;
  state->b += b;
  state->c += c;
  state->d += d;
}

}  // namespace

Md5Digest ComputeMd5(const void* bytes, size_t count) {
  Md5Digest state{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
  const unsigned char* data = static_cast<const unsigned char*>(bytes);
  size_t remaining = count;
  for (; remaining >= 64; remaining -= 64, data += 64) ProcessBlock(&state, data);

  // Padding: a one bit, zeros up to 56 bytes modulo 64, then the bit length, low byte first.
  unsigned char tail[128] = {};
  // Skipped for an empty rest, so memcpy never sees a null pointer when the input is empty.
  if (remaining > 0) std::memcpy(tail, data, remaining);
  tail[remaining] = 0x80;
  // The 0x80 byte and 8 length bytes must fit: 55 bytes left make exactly 64, while 56 would need
  // 65 and take a second block.
  const size_t tailLength = remaining < 56 ? 64 : 128;
  const uint64_t bitCount = static_cast<uint64_t>(count) * 8u;
  for (int i = 0; i < 8; ++i)
    tail[tailLength - 8 + i] = static_cast<unsigned char>(bitCount >> (8 * i));
  ProcessBlock(&state, tail);
  if (tailLength == 128) ProcessBlock(&state, tail + 64);
  return state;
}

void FormatMd5Digest(const Md5Digest& digest, char text[33]) {
  const uint32_t words[4] = {digest.a, digest.b, digest.c, digest.d};
  for (int i = 0; i < 4; ++i) {
    const uint32_t w = words[i];
    // Each call writes 8 digits and a zero that the next call overwrites; the last zero lands at
    // text[32].
    std::snprintf(text + 8 * i, 9, "%2.2x%2.2x%2.2x%2.2x", w & 0xffu, (w >> 8) & 0xffu,
                  (w >> 16) & 0xffu, (w >> 24) & 0xffu);
  }
}
