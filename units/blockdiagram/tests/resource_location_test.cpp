/*
 * Checks DecodeResourceLocation, which turns a file URI into a plain path in the caller's buffer
 * and returns 1, or returns 0 for a location it refuses. The tests go from accepted forms through
 * malformed ones to the length limit. Buffers are filled beforehand, so a write during a refusal
 * shows.
 */
#include "block_fmu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(OstrandResourceLocation, DecodesFileLocations) {
  const struct {
    const char* location;
    const char* path;
  } cases[] = {
      {"file:///tmp/a%20b/resources/", "/tmp/a b/resources"},
      {"file:///tmp/resources", "/tmp/resources"},
      {"file:///D:/work/resources/", "D:/work/resources"},
      {"file:///D:/my%20dir/resources", "D:/my dir/resources"},
      {"file://\\D:\\x\\", "D:\\x"},
      {"file:///%7e%7Euser", "/~~user"},
      {"file:////", "/"},
  };
  for (const auto& c : cases) {
    char path[kBlockResourcePathSize] = "unchanged";
    EXPECT_EQ(DecodeResourceLocation(path, sizeof path, c.location), 1) << c.location;
    EXPECT_STREQ(path, c.path) << c.location;
  }
}

TEST(OstrandResourceLocation, RefusesMalformedLocationsWithoutWriting) {
  // The scheme must be in lower case with two slashes after its colon, and an escape needs two hex
  // digits: %2, %g0 and %0g are refused.
  for (const char* location :
       {"file:/D:/x", "http:///tmp/x", "FILE:///tmp/x", "file://", "file:///", "file:///D:/a%2",
        "file:///D:/a%", "file:///a%g0", "file:///a%0g", "/tmp/resources", ""}) {
    char path[kBlockResourcePathSize] = "unchanged";
    EXPECT_EQ(DecodeResourceLocation(path, sizeof path, location), 0) << location;
    EXPECT_STREQ(path, "unchanged") << location;
  }
  char path[kBlockResourcePathSize] = "unchanged";
  EXPECT_EQ(DecodeResourceLocation(path, sizeof path, nullptr), 0);
  EXPECT_STREQ(path, "unchanged");
}

TEST(OstrandResourceLocation, RefusesAPathLongerThanItsBuffer) {
  // The decoded path with its terminating zero must fit into the 260 bytes.
  const std::string fits = "file:///" + std::string(258, 'a');     // "/" + 258 = 259 chars
  const std::string tooLong = "file:///" + std::string(259, 'a');  // 260 chars
  // The 16 bytes behind the size passed in reveal a write past the limit.
  char path[kBlockResourcePathSize + 16];
  std::memset(path, 'x', sizeof path);
  ASSERT_EQ(DecodeResourceLocation(path, kBlockResourcePathSize, fits.c_str()), 1);
  EXPECT_EQ(std::strlen(path), 259u);
  // A trailing separator is dropped before the length counts.
  ASSERT_EQ(DecodeResourceLocation(path, kBlockResourcePathSize, (fits + "/").c_str()), 1);
  EXPECT_EQ(std::strlen(path), 259u);

  std::memset(path, 'x', sizeof path);
  // The empty string in front and the x bytes after it make a partly written path visible at any
  // position.
  path[0] = '\0';
  EXPECT_EQ(DecodeResourceLocation(path, kBlockResourcePathSize, tooLong.c_str()), 0);
  EXPECT_EQ(path[0], '\0');
  for (size_t i = 1; i < sizeof path; ++i) ASSERT_EQ(path[i], 'x') << "byte " << i << " written";

  // The decoded length counts, not the length of the location: 530 bytes of location
  // decode to 261 characters.
  std::string longEscapes = "file:///";
  // Each %41 is three bytes that decode to one A, so the slash, 130 A's and 130 b's make 261
  // characters, two more than fit.
  for (int i = 0; i < 130; ++i) longEscapes += "%41";
  longEscapes += std::string(130, 'b');
  EXPECT_EQ(DecodeResourceLocation(path, kBlockResourcePathSize, longEscapes.c_str()), 0);
}

}  // namespace
