// The checksum that closes a state image: the published 64-bit FNV-1a digest, written apart from
// the unit's, so that tests can mend an image they changed and reach the checks behind it.
#ifndef TESTS_SUPPORT_IMAGE_CHECKSUM_H
#define TESTS_SUPPORT_IMAGE_CHECKSUM_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace imagechecksum {

constexpr size_t kChecksumBytes = sizeof(uint64_t);

inline uint64_t Fnv1a(const char* bytes, size_t size) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i)
    hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 0x100000001b3ull;
  return hash;
}

// The image's last bytes made the digest of the bytes before them.
inline void FixChecksum(std::vector<char>& image) {
  const uint64_t sum = Fnv1a(image.data(), image.size() - kChecksumBytes);
  std::memcpy(image.data() + image.size() - kChecksumBytes, &sum, sizeof sum);
}

}  // namespace imagechecksum

#endif  // TESTS_SUPPORT_IMAGE_CHECKSUM_H
