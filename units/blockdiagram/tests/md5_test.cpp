/*
 * Checks ComputeMd5 and FormatMd5Digest against fixed digests, against two raw digest words and
 * against the md5sum command on generated texts. Md5Hex chains the two functions into a hex
 * string. SystemMd5 passes the same bytes to md5sum through a temporary file, so both results
 * compare as strings.
 */
#include "md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string Md5Hex(const std::string& text) {
  char hex[33];
  FormatMd5Digest(ComputeMd5(text.data(), text.size()), hex);
  return hex;
}

// The digest of the same bytes by the system's md5sum, an implementation of its own.
std::string SystemMd5(const std::string& text) {
  // A writable array, because mkstemp puts the chosen name in place of the X's.
  char path[] = "/tmp/ostrand-md5-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  std::FILE* file = fdopen(fd, "wb");
  std::fwrite(text.data(), 1, text.size(), file);
  // Closing flushes the buffered bytes, so md5sum reads the whole text.
  std::fclose(file);
  const std::string command = std::string("md5sum ") + path;
  std::FILE* pipe = popen(command.c_str(), "r");
  char digest[33] = {};
  if (pipe) {
    // The digest comes before the file name; the width of 32 leaves room for the zero. No output
    // gives an empty string.
    if (std::fscanf(pipe, "%32s", digest) != 1) digest[0] = '\0';
    pclose(pipe);
  }
  std::remove(path);
  return digest;
}

TEST(OstrandMd5, ReproducesTheTestSuiteOfRfc1321) {
  const struct {
    const char* text;
    const char* digest;
  } suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : suite) EXPECT_EQ(Md5Hex(c.text), c.digest) << '"' << c.text << '"';
}

TEST(OstrandMd5, DigestWordsHoldTheBytesLowFirst) {
  // d41d8cd9... : the first printed byte is the low byte of A.
  const Md5Digest empty = ComputeMd5("", 0);
  // The printed bytes d4 1d 8c d9, taken low byte first, make 0xd98c1dd4.
  EXPECT_EQ(empty.a, 0xd98c1dd4u);
  EXPECT_EQ(empty.d, 0x7e42f8ecu);
}

TEST(OstrandMd5, AgreesWithTheSystemDigestAcrossBlockAndPaddingBoundaries) {
  if (SystemMd5("a") != "0cc175b9c0f1b6a831c399e269772661") GTEST_SKIP() << "md5sum not usable";
  // Padding takes at least 9 bytes, a marker and an 8-byte length: 55 + 9 = 64 fills one block, 56
  // needs a second; 119 and 120 do the same one block later.
  for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 129u, 1000u}) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char>((i * 37 + 11) & 0xff));
    EXPECT_EQ(Md5Hex(text), SystemMd5(text)) << "length " << length;
  }
}

}  // namespace
