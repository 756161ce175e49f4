// MD5 message digest (RFC 1321).
#pragma once

#include <cstddef>
#include <cstdint>

struct Md5Digest {
  uint32_t a, b, c, d;
};

Md5Digest ComputeMd5(const void* bytes, size_t count);

// The 32 lowercase hexadecimal digits of the digest, bytes of A from least to most
// significant, then B, C and D; `text` receives 33 bytes with the terminating zero.
void FormatMd5Digest(const Md5Digest& digest, char text[33]);
